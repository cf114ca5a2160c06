// The facts read from an exchange of a capture: the pump a request names, the wall clock of an
// event, the path of what is made of a capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/capture_texts.h"
#include "trace/exchange_facts.h"

namespace {

TEST(ExchangeFacts, PumpClockAndOutput)
{
    struct {
        std::string request;
        uint8_t letter;
        int32_t sequence;
        int32_t pump;
    } pumps[] = {
        {vRequest, 'V', -1, 0},
        {framed(":03V  080 081 082 083 084 085 086 087\x04"), 'V', ' ', 8},
        {framed(":13S05\x04"), 'S', -1, 5},
        {framed(":03M 15\x04"), 'M', -1, 15},
        {framed(":03Z\x04"), 'Z', -1, -1},
        {framed(":03P\x04"), 'P', -1, -1},
    };
    for (auto &p : pumps)
        EXPECT_EQ(xfact_pump((const uint8_t *)p.request.data(), (int32_t)p.request.size(), p.letter, p.sequence),
                  p.pump)
            << p.request;
    char clock[64];
    ASSERT_EQ(xfact_clock("2026-12-31T23:59:59+01:00", 1.5, 1, clock, sizeof clock), 1);
    EXPECT_STREQ(clock, "2027-01-01 00:00:00.500");
    EXPECT_EQ(xfact_clock("yesterday", 1, 0, clock, sizeof clock), 0);
    EXPECT_EQ(xfact_output("/a/site.log", nullptr, ".html"), "/a/site.html");
    EXPECT_EQ(xfact_output("/a.b/site", nullptr, ".csv"), "/a.b/site.csv");
    EXPECT_EQ(xfact_output("site.log", "-", ".csv"), "-");
}

}  // namespace
