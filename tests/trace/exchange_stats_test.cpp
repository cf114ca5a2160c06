// Exchange statistics: counts per address and overall, percentiles read from the fixed
// histogram to its resolution, and the summary fields.
#include <gtest/gtest.h>

#include <string>

#include "trace/exchange_stats.h"

namespace {

TEST(LineStats, CountsPerAddressAndOverall)
{
    exstat_clear();
    exstat_request(3, 'V');
    exstat_reply(3, 1, 120.4);
    exstat_request(3, 'V');
    exstat_timeout(3);
    exstat_request(13, 'Z');
    exstat_reply(13, 0, 30);
    ExstatFigures f;
    ASSERT_EQ(exstat_figures(3, &f), 1);
    EXPECT_EQ(f.requests, 2);
    EXPECT_EQ(f.replies, 1);
    EXPECT_EQ(f.timeouts, 1);
    EXPECT_EQ(f.checkBad, 0);
    ASSERT_EQ(exstat_figures(EXSTAT_OVERALL, &f), 1);
    EXPECT_EQ(f.requests, 3);
    EXPECT_EQ(f.replies, 2);
    EXPECT_EQ(f.checkBad, 1);
    EXPECT_DOUBLE_EQ(f.minMs, 30);
    EXPECT_DOUBLE_EQ(f.maxMs, 120.4);
    EXPECT_EQ(exstat_next_address(-1), 3);
    EXPECT_EQ(exstat_next_address(3), 13);
    EXPECT_EQ(exstat_next_address(13), -1);
    EXPECT_EQ(exstat_figures(100, &f), 0);
}

TEST(LineStats, Percentiles)
{
    struct Case {
        std::vector<double> times;
        double median, p95;
    } cases[] = {
        {{5}, 5, 5},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 10, 19},
        {{100.9, 100.1, 100.5}, 100.1, 100.1},  // one 1 ms bin: its edge, kept inside min and max
        {{2000, 2010, 2030}, 2000, 2016},       // 16 ms bins from 1024 ms on: 2000-2015, 2016-2031
        {{10, 10, 10, 9000}, 10, 9000},         // past 5119 ms only the maximum is known
    };
    for (const Case &c : cases) {
        exstat_clear();
        for (double t : c.times) {
            exstat_request(5, 'V');
            exstat_reply(5, 1, t);
        }
        ExstatFigures f;
        exstat_figures(5, &f);
        EXPECT_DOUBLE_EQ(f.medianMs, c.median) << c.times.size();
        EXPECT_DOUBLE_EQ(f.p95Ms, c.p95) << c.times.size();
    }
}

TEST(LineStats, SummaryFields)
{
    exstat_clear();
    char fields[400];
    ASSERT_EQ(exstat_fields(EXSTAT_OVERALL, fields, sizeof fields), 1);
    EXPECT_STREQ(fields, "requests=0 V=0 T=0 S=0 Z=0 P=0 L=0 R=0 M=0 F=0 Y=0 O=0 replies=0 timeouts=0 check-bad=0 "
                         "echoes=0 refused=0 min-ms=- median-ms=- p95-ms=- max-ms=-");
    exstat_request(3, 'Z');
    exstat_reply(3, 1, 41.7);
    exstat_request(3, 'P');
    exstat_timeout(3);
    exstat_echo(3);
    ASSERT_EQ(exstat_fields(3, fields, sizeof fields), 1);
    EXPECT_STREQ(fields, "requests=2 replies=1 timeouts=1 check-bad=0 echoes=1 refused=0 min-ms=42 median-ms=42 "
                         "p95-ms=42 max-ms=42");
    EXPECT_EQ(exstat_fields(3, fields, 20), 0);
}

// A refusal is a reply (it has a reply time) and counted as refused; it is no good reply.
// The latest good reply's time is kept per address and overall.
TEST(LineStats, RefusalsAndTheLatestGoodReply)
{
    exstat_clear();
    ExstatFigures f;
    exstat_figures(3, &f);
    EXPECT_EQ(f.lastGoodS, -1);
    exstat_request(3, 'V');
    exstat_reply(3, 1, 40);
    exstat_good(3, 12.5);
    exstat_request(3, 'V');
    exstat_reply(3, 1, 20);
    exstat_refused(3);
    exstat_request(13, 'V');
    exstat_reply(13, 1, 40);
    exstat_good(13, 14.0);
    exstat_request(13, 'V');
    exstat_timeout(13);
    exstat_figures(3, &f);
    EXPECT_EQ(f.replies, 2);
    EXPECT_EQ(f.refused, 1);
    EXPECT_DOUBLE_EQ(f.lastGoodS, 12.5);
    EXPECT_DOUBLE_EQ(f.minMs, 20);
    exstat_figures(13, &f);
    EXPECT_EQ(f.refused, 0);
    EXPECT_DOUBLE_EQ(f.lastGoodS, 14.0);
    exstat_figures(EXSTAT_OVERALL, &f);
    EXPECT_EQ(f.refused, 1);
    EXPECT_DOUBLE_EQ(f.lastGoodS, 14.0);
    char fields[400];
    ASSERT_EQ(exstat_fields(3, fields, sizeof fields), 1);
    EXPECT_NE(std::string(fields).find(" refused=1 "), std::string::npos) << fields;
}

}  // namespace
