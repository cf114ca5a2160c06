// The CSV export of a capture held in the test: one row per request, its outcomes counting
// what the summary counts, no cell that starts a formula, and no file made of what is no
// capture nor over the capture itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/capture_texts.h"
#include "trace/exchange_csv.h"

namespace {

using Row = std::map<std::string, std::string>;

std::vector<std::string> cells_of(const std::string &line)
{
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == ',')
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

// The CSV's rows, each by the names of its header's columns.
std::vector<Row> rows_of(const std::string &csv)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(csv.substr(at, end - at));
    std::vector<Row> rows;
    if (lines.empty()) return rows;
    std::vector<std::string> names = cells_of(lines[0]);
    for (size_t i = 1; i < lines.size(); i++) {
        std::vector<std::string> cells = cells_of(lines[i]);
        EXPECT_EQ(cells.size(), names.size()) << lines[i];
        Row row;
        for (size_t c = 0; c < names.size() && c < cells.size(); c++) row[names[c]] = cells[c];
        rows.push_back(row);
    }
    return rows;
}

// The CSV: one row per request, its outcomes counting what the summary counts; the pump as
// the screen numbers it, the address a text cell, a request open at the end marked so.
TEST(ExchangeCsv, RowsCountWhatTheSummaryCounts)
{
    TempDir dir;
    std::string log = tester_log(2);
    log += frame_line(3.0, "tx", "addr=03 cmd=Y seq=-", framed(":03Y 04\x04")) + "\n";
    log += frame_line(3.1, "rx", "addr=03 cmd=Y", framed(":03?Y\x04")) + " check=ok reply-ms=40\n";
    log += frame_line(4.0, "tx", "addr=13 cmd=V seq=-", vRequest) + "\n";
    log += frame_line(5.0, "timeout", "addr=13 cmd=V", "") + "\n";
    log += frame_line(6.0, "tx", "addr=03 cmd=\\x2B seq=-", framed(":03+\x04")) + "\n";  // open at exit
    std::string path = dir.file("site.log", log), notes;
    int32_t status = -1;
    ASSERT_EQ(xcsv_write({path}, (dir.path + "/site.csv").c_str(), 0, &notes, &status), 1) << notes;
    EXPECT_EQ(status, 0);
    std::string csv = read_file(dir.path + "/site.csv");
    ASSERT_EQ(csv.substr(0, strlen(xcsvHeader)), xcsvHeader);
    std::vector<Row> rows = rows_of(csv);
    ASSERT_EQ(rows.size(), 5u);
    const Row want[] = {
        {{"session", "1"},
         {"time", "2026-12-15 08:00:00.100"},
         {"seconds", "0.100000"},
         {"address", "=\"03\""},
         {"letter", "V"},
         {"pump", "1"},
         {"sequence", ""},
         {"outcome", "reply"},
         {"reply_ms", "100"},
         {"check", "bad"},
         {"reply_length", std::to_string(hostileReply.size())}},
        {{"address", "=\"03\""}, {"letter", "V"}, {"outcome", "reply"}},
        {{"address", "=\"03\""},
         {"letter", "Y"},
         {"pump", "5"},
         {"outcome", "refusal"},
         {"reply_ms", "40"},
         {"check", "ok"},
         {"reply_length", "7"}},
        {{"address", "=\"13\""},
         {"letter", "V"},
         {"pump", "1"},
         {"outcome", "timeout"},
         {"reply_ms", ""},
         {"check", ""},
         {"reply_length", ""},
         {"reply_hex", ""}},
        // No cell starts a formula of the capture's bytes: the letter + is written \x2B.
        {{"address", "=\"03\""}, {"letter", "\\x2B"}, {"pump", ""}, {"outcome", "open"}, {"reply_hex", ""}},
    };
    for (size_t i = 0; i < rows.size(); i++)
        for (const auto &cell : want[i])
            EXPECT_EQ(rows[i][cell.first], cell.second) << "row " << i << " " << cell.first;
    EXPECT_EQ(rows[0]["reply_hex"].substr(0, 11), "3A 30 33 56");
    // What is no capture leaves no file; the capture itself is never overwritten.
    std::string junk = dir.file("junk.log", "\x7f"
                                            "ELF\n");
    EXPECT_EQ(xcsv_write({junk}, (dir.path + "/junk.csv").c_str(), 0, &notes, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(access((dir.path + "/junk.csv").c_str(), F_OK), -1);
    EXPECT_EQ(xcsv_write({path}, path.c_str(), 0, &notes, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(read_file(path), log);
}

// Several logs of one site (a log kept one file a day) make one CSV, their runs in the order
// they were made whatever the order they are named in; the request in flight of a run still
// going is no row.
TEST(ExchangeCsv, SeveralLogsInTimeOrder)
{
    TempDir dir;
    std::string later = tester_log(1), earlier = tester_log(2);
    size_t at = later.find("time=2026-12-15T08:00:00");
    ASSERT_NE(at, std::string::npos);
    later.replace(at, 24, "time=2026-12-16T07:30:00");                       // the next day, and earlier in it
    later += frame_line(2.0, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";  // in flight
    std::vector<std::string> logs = {dir.file("site-2026-12-16.log", later), dir.file("site-2026-12-15.log", earlier)};
    std::string notes, out = dir.path + "/site.csv";
    int32_t status = -1;
    ASSERT_EQ(xcsv_write(logs, out.c_str(), 1, &notes, &status), 1) << notes;
    std::vector<Row> rows = rows_of(read_file(out));
    ASSERT_EQ(rows.size(), 3u);
    const char *want[][2] = {
        {"1", "2026-12-15 08:00:00.100"}, {"1", "2026-12-15 08:00:01.100"}, {"2", "2026-12-16 07:30:00.100"}};
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i]["session"], want[i][0]) << i;
        EXPECT_EQ(rows[i]["time"], want[i][1]) << i;
        EXPECT_EQ(rows[i]["outcome"], "reply") << i;
    }
}

}  // namespace
