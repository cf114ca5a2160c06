// The sales seen in a capture as CSV: a sale ended within its session, and one still flowing
// when its session ended; the cells read by the header's column names.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture_texts.h"
#include "trace/pump_csv.h"

namespace {

// Current Volume of pump 00 at address 03: the pump's state, the hose in use, its volume.
std::string v_reply(char state, int hose, const char *volume)
{
    std::string body = std::string(":03V00") + state;
    for (int h = 1; h <= 8; h++) {
        char field[16];
        snprintf(field, sizeof field, "%10s", h == hose ? volume : "1.00");
        body += std::string(1, h == hose && state != 'I' ? state : 'I') + field + " ";
    }
    return framed(body + "\x04");
}

std::string exchange(double at, const std::string &reply)
{
    return frame_line(at, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n" +
           frame_line(at + 0.1, "rx", "addr=03 cmd=V", reply) + " check=ok reply-ms=100\n";
}

// The rows as maps from the header's names to the cells.
std::vector<std::map<std::string, std::string>> rows_of(const std::string &csv)
{
    std::vector<std::vector<std::string>> lines;
    for (size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::vector<std::string> cells;
        std::stringstream line(csv.substr(at, end - at));
        for (std::string cell; std::getline(line, cell, ',');) cells.push_back(cell);
        if (!csv.substr(at, end - at).empty() && csv[end - 1] == ',') cells.push_back("");
        lines.push_back(cells);
    }
    std::vector<std::map<std::string, std::string>> rows;
    for (size_t i = 1; i < lines.size(); i++) {
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < lines[0].size() && c < lines[i].size(); c++) row[lines[0][c]] = lines[i][c];
        rows.push_back(row);
    }
    return rows;
}

TEST(PumpCsv, ASaleEndedAndOneStillFlowing)
{
    TempDir dir;
    std::string log = startNote + exchange(1.0, v_reply('F', 2, "1.00")) + exchange(2.0, v_reply('F', 2, "2.50")) +
                      exchange(3.0, v_reply('I', 2, "3.00")) + startNote + exchange(1.0, v_reply('F', 5, "0.40")) +
                      "9.000000 summary requests=1\n";
    std::string path = dir.file("site.log", log), notes;
    int32_t status = -1;
    ASSERT_EQ(pcsv_write(path.c_str(), (dir.path + "/sales.csv").c_str(), &notes, &status), 1) << notes;
    EXPECT_EQ(status, 0);
    std::string csv = read_file(dir.path + "/sales.csv");
    EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2), pcsvHeader);
    auto rows = rows_of(csv);
    ASSERT_EQ(rows.size(), 2u) << csv;
    EXPECT_EQ(rows[0]["session"], "1");
    EXPECT_EQ(rows[0]["hose"], "2");
    EXPECT_EQ(rows[0]["volume"], "3.00");  // as the hose showed it once the flow ended
    EXPECT_EQ(rows[0]["start_s"], "1.100");
    EXPECT_EQ(rows[0]["end_s"], "3.100");
    EXPECT_EQ(rows[0]["duration_s"], "2.000");
    EXPECT_EQ(rows[0]["address"], "=\"03\"");  // a text cell: the spreadsheet keeps both digits
    EXPECT_EQ(rows[0]["pump"], "1");           // as the screen numbers it: P# 01
    EXPECT_EQ(rows[1]["session"], "2");
    EXPECT_EQ(rows[1]["hose"], "5");
    EXPECT_EQ(rows[1]["end_s"], "");
    EXPECT_EQ(rows[1]["volume"], "0.40");
}

}  // namespace
