// The statistics' columns in one table: each column found by its heading and by its key, its
// heading split in two where the page allows, its figure written in its format and taken back
// from a summary line.
#include <gtest/gtest.h>

#include <cstring>

#include "trace/exchange_stats.h"
#include "trace/stats_columns.h"

namespace {

// The table itself: every column found by its heading and by its key, a heading that the
// page splits in two where it allows, counts in groups of three for the report, a figure
// taken back from a summary line.
TEST(StatsColumns, OneEntryGivesHeadingKeyAndFigure)
{
    for (int32_t n = 0; n < excol_count(); n++) {
        const ExcolColumn &c = excol_at(n);
        EXPECT_EQ(excol_find(c.heading), n);
        EXPECT_EQ(c.key ? excol_find(c.key) : n, n) << c.heading;
        char top[EXCOL_TEXT_SIZE], bottom[EXCOL_TEXT_SIZE];
        excol_split(c, c.width, top, bottom, EXCOL_TEXT_SIZE);
        EXPECT_LE(strlen(top), (size_t)c.width) << c.heading;
        EXPECT_LE(strlen(bottom), (size_t)c.width) << c.heading << " does not fit its width";
    }
    EXPECT_EQ(excol_find("no such column"), -1);
    const ExcolColumn &timeouts = excol_at(excol_find("Time-outs"));
    char top[EXCOL_TEXT_SIZE], bottom[EXCOL_TEXT_SIZE];
    excol_split(timeouts, 5, top, bottom, EXCOL_TEXT_SIZE);
    EXPECT_STREQ(top, "Time-");
    EXPECT_STREQ(bottom, "outs");
    excol_split(excol_at(excol_find("check-bad")), 5, top, bottom, EXCOL_TEXT_SIZE);
    EXPECT_STREQ(top, "Bad");
    EXPECT_STREQ(bottom, "check");
    excol_split(timeouts, 9, top, bottom, EXCOL_TEXT_SIZE);
    EXPECT_STREQ(top, "");
    EXPECT_STREQ(bottom, "Time-outs");

    ExstatFigures f = ExstatFigures();
    EXPECT_EQ(excol_take(excol_at(excol_find("discarded")), "1234567", &f), 1);
    EXPECT_EQ(f.discarded, 1234567);
    EXPECT_EQ(excol_take(excol_at(excol_find("median-ms")), "-", &f), 0);
    char text[EXCOL_TEXT_SIZE];
    excol_text(excol_at(excol_find("discarded")), f, 1, -1, text, sizeof text);
    EXPECT_STREQ(text, "1,234,567");
    excol_text(excol_at(excol_find("Med")), f, 0, -1, text, sizeof text);
    EXPECT_STREQ(text, "-") << "no reply time before the first reply";
    EXPECT_EQ(excol_take(excol_at(excol_find("median-ms")), "157", &f), 1);
    f.timed = 1;
    excol_text(excol_at(excol_find("Med")), f, 0, -1, text, sizeof text);
    EXPECT_STREQ(text, "157");

    // The time since the latest good reply: read against the page's clock, never from a
    // summary line (which has no key for it), "-" before the first good reply or with no clock.
    const ExcolColumn &lastGood = excol_at(excol_find("Last good"));
    EXPECT_EQ(lastGood.key, nullptr);
    EXPECT_EQ(excol_take(lastGood, "12", &f), 0);
    struct {
        double since, now;
        const char *shown;
    } ages[] = {{-1, 100, "-"},   {100, -1, "-"},     {100, 112.9, "12s"},
                {0, 245, "4m05"}, {0, 11220, "3h07"}, {0, 2 * 86400 + 5, "2d"}};
    for (const auto &a : ages) {
        f.lastGoodS = a.since;
        excol_text(lastGood, f, 0, a.now, text, sizeof text);
        EXPECT_STREQ(text, a.shown) << a.since << " " << a.now;
    }
}

}  // namespace
