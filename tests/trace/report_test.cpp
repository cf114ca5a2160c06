// The field report, made of captures held in the test: the page is well formed and holds
// nothing of the capture outside escaped text, its table equals the summary lines, its size
// stays bounded, what a capture lacks is said, and what is no capture is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/capture_texts.h"
#include "tests/support/html_check.h"
#include "trace/report.h"
#include "trace/stats_columns.h"

namespace {

std::string page_of(const std::string &capture, const char *name = "site.log")
{
    std::string html;
    EXPECT_EQ(rpt_make_text(capture.data(), capture.size(), name, nullptr, &html), 1);
    return html;
}

// The text of the cells of the table row that starts with head.
std::vector<std::string> row_cells(const std::string &html, const std::string &head)
{
    std::vector<std::string> cells;
    size_t at = html.find("<tr><th>" + head + "</th>");
    if (at == std::string::npos) at = html.find("<tr class=\"all\"><th>" + head + "</th>");
    if (at == std::string::npos) return cells;
    size_t end = html.find("</tr>", at);
    for (size_t c = html.find("<td>", at); c < end; c = html.find("<td>", c + 1))
        cells.push_back(html.substr(c + 4, html.find("</td>", c) - c - 4));
    return cells;
}

// A row of the statistics table by the summary lines' keys, which its headings carry
// (data-key), in the order of its cells.
std::map<std::string, std::string> row_by_key(const std::string &html, const std::string &head)
{
    std::vector<std::string> keys;
    size_t table = html.find("<table class=\"stats\">"), body = html.find("<tbody>", table);
    for (size_t at = html.find("data-key=\"", table); at < body; at = html.find("data-key=\"", at + 1))
        keys.push_back(html.substr(at + 10, html.find('"', at + 10) - at - 10));
    std::vector<std::string> cells = row_cells(html, head);
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < keys.size() && i < cells.size(); i++) row[keys[i]] = cells[i];
    return row;
}

// The key=value fields of a log's summary line for a row: "All" the one without addr=.
std::map<std::string, std::string> summary_of(const std::string &log, const std::string &head)
{
    size_t at = 0;
    while ((at = log.find(" summary ", at)) != std::string::npos) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
        at = end;
        std::map<std::string, std::string> fields;
        size_t from = 0;
        while (from < line.size()) {
            size_t blank = line.find(' ', from), equals = line.find('=', from);
            if (blank == std::string::npos) blank = line.size();
            if (equals < blank) fields[line.substr(from, equals - from)] = line.substr(equals + 1, blank - equals - 1);
            from = blank + 1;
        }
        if ((head == "All" && fields.count("addr") == 0) || (fields.count("addr") && fields["addr"] == head))
            return fields;
    }
    return {};
}

TEST(Report, HostileBytesStayText)
{
    std::string log = tester_log(3);
    // A path and a device name that try to be markup, with bytes that are no UTF-8.
    log += "4.0 note line-down path=/tmp/<svg>&\"x\xc3\xa9\xe2\x80\xae\xff\n4.5 note line-up path=/tmp/x\n";
    std::string html = page_of(log, "/tmp/<b>\"&.log");
    EXPECT_EQ(html_check::check(html), "");
    for (const char *raw : {"<script", "</svg><script", "alert(1)</", "<b>", "\x1b", "\xff"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp;&quot;&#39;"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"ph\">&#x241B;</span>[2J"), std::string::npos) << "ESC as its picture";
    EXPECT_NE(html.find("<span class=\"ph\">9B</span>"), std::string::npos) << "a high byte as its hex";
    EXPECT_NE(html.find("&lt;b&gt;&quot;&amp;.log"), std::string::npos) << "the capture's name";
}

TEST(Report, TheTableEqualsTheSummaryLines)
{
    std::string log = startNote;
    const std::string reply = framed(":03V00FI" + std::string(95, ' ') + "\x04");
    log += frame_line(0.1, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";
    log += frame_line(0.2, "rx", "addr=03 cmd=V", reply) + " check=ok reply-ms=158\n";
    log += frame_line(0.4, "tx", "addr=13 cmd=V seq=-", vRequest) + "\n";
    log += frame_line(1.4, "timeout", "addr=13 cmd=V", "") + "\n";
    log += frame_line(1.7, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";  // open at exit
    // The figures the program measured to the microsecond: the table takes them as they are.
    log += "2.0 summary requests=3 V=3 T=0 S=0 Z=0 P=0 L=0 R=0 M=0 F=0 Y=0 O=0 replies=1 timeouts=1 refused=0 "
           "check-bad=0 echoes=0 min-ms=158 median-ms=157 p95-ms=157 max-ms=158 discarded=5\n"
           "2.0 summary requests=2 replies=1 timeouts=0 refused=0 check-bad=0 echoes=0 min-ms=158 median-ms=157 "
           "p95-ms=157 "
           "max-ms=158 addr=03\n"
           "2.0 summary requests=1 replies=0 timeouts=1 refused=0 check-bad=0 echoes=0 min-ms=- median-ms=- p95-ms=- "
           "max-ms=- "
           "addr=13\n";
    std::string html = page_of(log);
    EXPECT_EQ(html_check::check(html), "");
    // Each row against its summary line, by the keys both have: every key of the line that
    // names a column of the table is in the row, with the line's value.
    for (const char *head : {"03", "13", "All"}) {
        std::map<std::string, std::string> line = summary_of(log, head), row = row_by_key(html, head);
        ASSERT_FALSE(line.empty()) << head;
        int32_t compared = 0;
        for (const auto &field : line) {
            if (excol_find(field.first.c_str()) < 0) continue;
            ASSERT_EQ(row.count(field.first), 1u) << head << ": no cell for " << field.first;
            EXPECT_EQ(row[field.first], field.second) << head << " " << field.first;
            compared++;
        }
        EXPECT_GT(compared, 0) << head;
    }
    EXPECT_NE(html.find("Device 03 answered 50.0 % of 2 requests; device 13 answered 0.0 % of 1 request"),
              std::string::npos);
    EXPECT_EQ(html.find("Its lines count otherwise"), std::string::npos) << "the lines agree with the summary";
    // Without the summary (the run was killed) the lines give the same counts.
    std::string cut = log.substr(0, log.find("2.0 summary"));
    std::string worked = page_of(cut);
    std::map<std::string, std::string> all = row_by_key(worked, "All");
    EXPECT_EQ(all["requests"] + " " + all["replies"] + " " + all["timeouts"] + " " + all["median-ms"], "3 1 1 158");
    EXPECT_NE(worked.find("the run has no summary"), std::string::npos);
}

// Worked out from a log's lines, discarded bytes go to the addresses the tester gave them:
// those an exchange threw away to its request's, those waiting when a request went out to
// that request's; bytes no request came after count overall only.
TEST(Report, DiscardedBytesGoToTheirAddress)
{
    std::string log = startNote;
    const std::string reply = framed(":03V00FI" + std::string(95, ' ') + "\x04");
    log += "0.05 note discarded bytes=4\n";
    log += frame_line(0.1, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";
    log += "0.15 note discarded bytes=10\n";
    log += frame_line(0.2, "rx", "addr=03 cmd=V", reply) + " check=ok reply-ms=158\n";
    log += "0.3 note discarded bytes=2\n";
    log += frame_line(0.35, "tx", "addr=13 cmd=V seq=-", vRequest) + "\n";
    log += frame_line(1.4, "timeout", "addr=13 cmd=V", "") + "\n";
    log += "1.5 note discarded bytes=7\n";
    std::string html = page_of(log);
    EXPECT_EQ(row_by_key(html, "03")["discarded"], "14");
    EXPECT_EQ(row_by_key(html, "13")["discarded"], "2");
    EXPECT_EQ(row_by_key(html, "All")["discarded"], "23");
}

TEST(Report, WhatTheCaptureLacksIsSaid)
{
    // A log of no exchange: a report that says so.
    std::string none = page_of(startNote + "0.5 summary requests=0 replies=0 timeouts=0\n");
    EXPECT_EQ(html_check::check(none), "");
    EXPECT_NE(none.find("The capture holds no exchange"), std::string::npos);
    EXPECT_NE(none.find("No exchange in this session"), std::string::npos);
    // A log cut inside its last line: named, and not taken (its timeout would end the request).
    std::string cut = tester_log(2) + frame_line(5.0, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n5.9 timeout addr=0";
    std::string html = page_of(cut);
    EXPECT_NE(html.find("Line 7 is cut short (the capture ends inside it): skipped."), std::string::npos);
    EXPECT_EQ(row_cells(html, "All").at(2), "0") << "no time-out taken from the cut line";
    // Bytes that hold no trace line are no capture.
    std::string html2;
    EXPECT_EQ(rpt_make_text("\x7f"
                            "ELF\x02\n junk\n",
                            11, "x", nullptr, &html2),
              0);
}

// Appended runs: each its own section, newest first; thousands of them keep the page under
// 2 MB, the newest whole and the oldest listed or counted.
TEST(Report, ManySessionsStayBounded)
{
    std::string one = tester_log(4);
    std::string log;
    const int32_t sessions = 1200;
    for (int32_t i = 0; i < sessions; i++) log += one;
    std::string html = page_of(log);
    EXPECT_LT(html.size(), 2u * 1024 * 1024);
    EXPECT_EQ(html_check::check(html), "");
    size_t newest = html.find("id=\"session-1200\""), older = html.find("id=\"session-1199\"");
    ASSERT_NE(newest, std::string::npos);
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(newest, older) << "newest first";
    EXPECT_EQ(html.find("id=\"session-1\""), std::string::npos) << "the oldest shortened";
    EXPECT_NE(html.find("older sessions are not listed"), std::string::npos);
}

// One long run: the timeline's bins widen, the events list stops at its bound and counts the rest.
TEST(Report, ALongSessionKeepsItsBounds)
{
    std::string log = startNote;
    for (int32_t i = 0; i < 3000; i++) {
        double t = i * 30.0;
        log += frame_line(t + 0.1, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";
        log += frame_line(t + 0.2, "rx", "addr=03 cmd=V", hostileReply) +
               " check=bad reply-ms=" + std::to_string(100 + i % 700) + "\n";
    }
    std::string html = page_of(log);
    EXPECT_EQ(html_check::check(html), "");
    EXPECT_NE(html.find("more events not listed"), std::string::npos);
    EXPECT_LT(html.size(), 400u * 1024);
}

// A line far later than the rest (a clock that jumped, a damaged time) still gives a timeline
// within its bins, whichever kind of line carries the time.
TEST(Report, ALineFarInTheFutureKeepsTheTimelineWhole)
{
    const std::string reply = frame_line(0, "rx", "addr=03 cmd=Z", framed(":03Z\x04")) + " check=ok reply-ms=50";
    for (const std::string time : {"777777777770.412345", "1000000000000000.000000", "9e300"}) {
        // A note, which no bin counts, and a reply, which one does.
        for (const std::string &late : {time + " note unmatched bytes=2", time + reply.substr(reply.find(' '))}) {
            SCOPED_TRACE(late);
            std::string html = page_of(tester_log(2) + late + "\n");
            EXPECT_EQ(html_check::check(html), "");
            EXPECT_NE(html.find("class=\"chart timeline\""), std::string::npos);
        }
    }
}

TEST(ReportFile, NoCaptureIsRefusedWithStatus2)
{
    TempDir dir;
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.path, dir.path + ": a directory, not a capture file"},
        {fifo, fifo + ": a FIFO or pipe, not a capture file (save the capture to a file)"},
        {"/dev/zero", "/dev/zero: a character device, not a capture file"},
        {dir.file("empty.log", ""), dir.path + "/empty.log: the file is empty"},
    };
    for (auto &c : cases) {
        std::string notes;
        int32_t status = -1;
        EXPECT_EQ(rpt_write(c.path.c_str(), (dir.path + "/out.html").c_str(), nullptr, "test", &notes, &status), 0);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(notes, c.message);
    }
    EXPECT_EQ(access((dir.path + "/out.html").c_str(), F_OK), -1);
    std::string log = dir.file("site.log", tester_log(1)), notes;
    int32_t status = -1;
    EXPECT_EQ(rpt_write(log.c_str(), (dir.path + "/no/such/dir.html").c_str(), nullptr, "test", &notes, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(notes, dir.path + "/no/such/dir.html: No such file or directory");
}

}  // namespace
