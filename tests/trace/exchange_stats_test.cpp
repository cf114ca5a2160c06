// Exchange statistics: counts per address and overall, percentiles read from the fixed
// histogram to its resolution, and the summary fields.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "trace/exchange_stats.h"
#include "trace/stats_columns.h"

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

// The summary lines: a key=value pair for each column of the statistics' table that has a
// key, in the table's order, the overall line with the requests per letter after requests.
TEST(LineStats, SummaryFields)
{
    auto pairs = [](const char *fields) {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream words(fields);
        for (std::string word; words >> word;) {
            size_t equals = word.find('=');
            out.emplace_back(word.substr(0, equals), equals == std::string::npos ? "" : word.substr(equals + 1));
        }
        return out;
    };
    auto value = [&](const char *fields, const std::string &key) {
        for (const auto &p : pairs(fields))
            if (p.first == key) return p.second;
        return std::string("?");
    };
    std::vector<std::string> tableKeys;
    for (int32_t n = 0; n < excol_count(); n++)
        if (excol_at(n).key) tableKeys.push_back(excol_at(n).key);

    exstat_clear();
    char fields[400];
    ASSERT_EQ(exstat_fields(EXSTAT_OVERALL, fields, sizeof fields), 1);
    std::vector<std::string> keys;
    for (const auto &p : pairs(fields)) keys.push_back(p.first);
    std::vector<std::string> expected = {tableKeys[0]};
    for (const char *letter = exstatLetters; *letter; letter++) expected.push_back(std::string(1, *letter));
    expected.insert(expected.end(), tableKeys.begin() + 1, tableKeys.end());
    EXPECT_EQ(keys, expected) << fields;
    EXPECT_EQ(value(fields, "min-ms"), "-");
    EXPECT_EQ(value(fields, "requests"), "0");

    exstat_request(3, 'Z');
    exstat_reply(3, 1, 41.7);
    exstat_request(3, 'P');
    exstat_timeout(3);
    exstat_echo(3);
    exstat_discarded(3, 9);
    ASSERT_EQ(exstat_fields(3, fields, sizeof fields), 1);
    keys.clear();
    for (const auto &p : pairs(fields)) keys.push_back(p.first);
    EXPECT_EQ(keys, tableKeys) << fields;
    struct {
        const char *key, *value;
    } figures[] = {{"requests", "2"}, {"replies", "1"},   {"timeouts", "1"},   {"check-bad", "0"},
                   {"echoes", "1"},   {"discarded", "9"}, {"median-ms", "42"}, {"max-ms", "42"}};
    for (const auto &f : figures) EXPECT_EQ(value(fields, f.key), f.value) << f.key;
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

// The part since exstat_part_clear: its own counts, addresses and reply times, while the
// whole goes on; exstat_clear clears both.
TEST(LineStats, ThePartBesideTheWhole)
{
    exstat_clear();
    exstat_request(3, 'V');
    exstat_reply(3, 1, 500);
    exstat_part_clear();
    exstat_request(13, 'Z');
    exstat_reply(13, 1, 20);
    char whole[512], part[512];
    ASSERT_EQ(exstat_fields(EXSTAT_OVERALL, whole, sizeof whole), 1);
    ASSERT_EQ(exstat_part_fields(EXSTAT_OVERALL, part, sizeof part), 1);
    std::string wholeLine = std::string(" ") + whole + " ";
    for (const char *field : {" requests=2 ", " V=1 ", " Z=1 ", " max-ms=500 "})
        EXPECT_NE(wholeLine.find(field), std::string::npos) << whole;
    std::string partLine = std::string(" ") + part + " ";
    for (const char *field : {" requests=1 ", " V=0 ", " Z=1 ", " max-ms=20 "})
        EXPECT_NE(partLine.find(field), std::string::npos) << part;
    EXPECT_EQ(exstat_part_next_address(-1), 13);
    EXPECT_EQ(exstat_part_next_address(13), -1);
    EXPECT_EQ(exstat_next_address(-1), 3);
    exstat_clear();
    ASSERT_EQ(exstat_part_fields(EXSTAT_OVERALL, part, sizeof part), 1);
    EXPECT_EQ(std::string(part).rfind("requests=0 ", 0), 0u) << part;
}

}  // namespace
