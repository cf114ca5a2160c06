// The CSV export of a capture held in the test: one row per request, its outcomes counting
// what the summary counts, no cell that starts a formula, and no file made of what is no
// capture nor over the capture itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/capture_texts.h"
#include "trace/exchange_csv.h"

namespace {

// The CSV: one row per request, its outcomes counting what the summary counts.
TEST(ExchangeCsv, RowsCountWhatTheSummaryCounts)
{
    TempDir dir;
    std::string log = tester_log(2);
    log += frame_line(3.0, "tx", "addr=03 cmd=Y seq=-", framed(":03Y 00\x04")) + "\n";
    log += frame_line(3.1, "rx", "addr=03 cmd=Y", framed(":03?Y\x04")) + " check=ok reply-ms=40\n";
    log += frame_line(4.0, "tx", "addr=13 cmd=V seq=-", vRequest) + "\n";
    log += frame_line(5.0, "timeout", "addr=13 cmd=V", "") + "\n";
    log += frame_line(6.0, "tx", "addr=03 cmd=\\x2B seq=-", framed(":03+\x04")) + "\n";  // open at exit
    std::string path = dir.file("site.log", log), notes;
    int32_t status = -1;
    ASSERT_EQ(xcsv_write(path.c_str(), (dir.path + "/site.csv").c_str(), &notes, &status), 1) << notes;
    EXPECT_EQ(status, 0);
    std::string csv = read_file(dir.path + "/site.csv");
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
        rows.push_back(csv.substr(at, end - at));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0] + "\r\n", xcsvHeader);
    EXPECT_EQ(rows[1].substr(0, 52), "1,2026-12-15 08:00:00.100,0.100000,03,V,0,,reply,100");
    EXPECT_NE(rows[1].find(",bad," + std::to_string(hostileReply.size()) + ",3A 30 33 56"), std::string::npos);
    EXPECT_NE(rows[3].find(",03,Y,0,,refusal,40,ok,7,"), std::string::npos);
    EXPECT_NE(rows[4].find(",13,V,0,,timeout,,,,"), std::string::npos);
    EXPECT_NE(rows[5].find(",03,\\x2B,,,unknown,,,,"), std::string::npos) << "no cell starts a formula";
    // What is no capture leaves no file; the capture itself is never overwritten.
    std::string junk = dir.file("junk.log", "\x7f"
                                            "ELF\n");
    EXPECT_EQ(xcsv_write(junk.c_str(), (dir.path + "/junk.csv").c_str(), &notes, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(access((dir.path + "/junk.csv").c_str(), F_OK), -1);
    EXPECT_EQ(xcsv_write(path.c_str(), path.c_str(), &notes, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(read_file(path), log);
}

}  // namespace
