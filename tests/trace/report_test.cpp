// The field report, made of captures held in the test: the page is well formed and holds
// nothing of the capture outside escaped text, its table equals the summary lines, its size
// stays bounded, what a capture lacks is said, and what is no capture is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/capture_texts.h"
#include "tests/support/html_check.h"
#include "trace/capture.h"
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
    EXPECT_NE(html.find("<span class=\"ph\">&lt;ESC&gt;</span>[2J"), std::string::npos) << "ESC as its name";
    EXPECT_NE(html.find("<span class=\"ph\">&lt;9B&gt;</span>"), std::string::npos) << "a high byte as its hex";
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
    EXPECT_NE(html.find("Device 3 (03 and 13): 03 gave a good reply to 50.0 % of 2 requests (1), 1 still out when the "
                        "log ended; 13 gave a good reply to 0.0 % of 1 request (0)."),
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
// that request's; bytes no request came after belong to no address: a row "--" of their own,
// so that All is the sum of the rows.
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
    EXPECT_EQ(row_by_key(html, "--")["discarded"], "7");
    EXPECT_EQ(row_by_key(html, "--")["requests"], "0");
    EXPECT_EQ(row_by_key(html, "All")["discarded"], "23");
}

// Every key of the summary lines with a count above 1 (refused=213 among them): no summary
// line is skipped, and the table shows each figure as the lines give it. The keys are the
// statistics' own table.
TEST(Report, SummariesWithCountsAboveOneAreRead)
{
    std::string log = tester_log(3), all = "9.0 summary", one = "9.0 summary";
    std::map<std::string, std::string> want;
    for (int32_t n = 0; n < excol_count(); n++) {
        const ExcolColumn &c = excol_at(n);
        if (c.key == nullptr) continue;
        std::string value = std::to_string(c.format == EXCOL_MS ? 150 + 7 * n : 213 + 11 * n);
        want[c.key] = value;
        all += " " + std::string(c.key) + "=" + value;
        one += " " + std::string(c.key) + "=" + value;
    }
    log += all + "\n" + one + " addr=03\n";
    CaprCapture capture;
    capr_read_text(log.data(), log.size(), &capture);
    EXPECT_EQ(capture.skipped, 0) << "line " << capture.firstSkipped;
    std::string html = page_of(log);
    for (const char *head : {"03", "All"}) {
        std::map<std::string, std::string> row = row_by_key(html, head);
        for (const auto &k : want) EXPECT_EQ(row[k.first], k.second) << head << " " << k.first;
    }
    EXPECT_EQ(html.find("the run has no summary"), std::string::npos);
}

// Counts from a file are bounded: a note's count that does not fit, or a negative one, is a
// bad line and never summed; counts that fit are summed without overflowing.
TEST(Report, DiscardedCountsAreBoundedAndSaturate)
{
    std::string log = tester_log(1);
    log += "3.0 note discarded bytes=9223372036854775807\n3.1 note discarded bytes=9223372036854775807\n";
    log += "3.2 note discarded bytes=-5\n3.3 note discarded bytes=9223372036854775808\n";
    log += frame_line(3.5, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";
    log += frame_line(3.6, "timeout", "addr=03 cmd=V", "") + "\n";
    CaprCapture capture;
    capr_read_text(log.data(), log.size(), &capture);
    EXPECT_EQ(capture.skipped, 2);
    EXPECT_EQ(capture.firstSkipped, 6);
    std::string html = page_of(log);
    EXPECT_EQ(row_by_key(html, "03")["discarded"], "9,223,372,036,854,775,807");
    EXPECT_EQ(row_by_key(html, "All")["discarded"], "9,223,372,036,854,775,807");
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
    EXPECT_NE(html.find("2,900 more events not listed: 2,900 bad check bytes"), std::string::npos)
        << "what the list left out, by kind";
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

// A run still going (the Windows kit says so of its own log; on POSIX the tester holds its
// log's lock while it writes it) is told apart from a run cut off without its summary: said
// so, its request in flight left out of the figures.
TEST(ReportFile, ARunStillGoingIsToldFromOneCutOff)
{
    TempDir dir;
    std::string log = dir.file("site.log", tester_log(3) + frame_line(4.0, "tx", "addr=03 cmd=V seq=-", vRequest) +
                                               "\n");  // in flight
    const char *going = "the run was still going when this report was made";
    struct {
        const char *how;
        int32_t flag;  // the caller says so
        int32_t lock;  // a writer holds the log's lock
        const char *requests;
        int32_t stillGoing;
    } cases[] = {
        {"cut off", 0, 0, "4", 0},
        {"the kit's own log", 1, 0, "3", 1},
        {"a tester writing it", 0, 1, "3", 1},
    };
    for (const auto &c : cases) {
        int writer = -1;
        if (c.lock) {
            writer = open(log.c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
        }
        std::string notes, out = dir.path + "/out.html";
        int32_t status = -1;
        ASSERT_EQ(rpt_write({log}, out.c_str(), nullptr, "test", c.flag, &notes, &status), 1) << c.how << notes;
        if (writer >= 0) close(writer);
        std::string html = read_file(out);
        EXPECT_EQ(html.find(going) != std::string::npos, c.stillGoing == 1) << c.how;
        EXPECT_EQ(html.find("the run has no summary") != std::string::npos, c.stillGoing == 0) << c.how;
        EXPECT_EQ(row_by_key(html, "All")["requests"], c.requests) << c.how;
    }
}

// No size bound: a capture larger than any the replay would hold is reported (a sparse file
// here: the zeros after the log are one line that is no trace line).
TEST(ReportFile, ALogOfAnySize)
{
    TempDir dir;
    std::string log = dir.file("big.log", tester_log(2));
    ASSERT_EQ(truncate(log.c_str(), (off_t)300 * 1024 * 1024), 0);
    std::string notes, out = dir.path + "/big.html";
    int32_t status = -1;
    ASSERT_EQ(rpt_write({log}, out.c_str(), nullptr, "test", 0, &notes, &status), 1) << notes;
    EXPECT_EQ(row_by_key(read_file(out), "All")["requests"], "2");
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
        EXPECT_EQ(rpt_write({c.path}, (dir.path + "/out.html").c_str(), nullptr, "test", 0, &notes, &status), 0);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(notes, c.message);
    }
    EXPECT_EQ(access((dir.path + "/out.html").c_str(), F_OK), -1);
    std::string log = dir.file("site.log", tester_log(1)), notes;
    int32_t status = -1;
    EXPECT_EQ(rpt_write({log}, (dir.path + "/no/such/dir.html").c_str(), nullptr, "test", 0, &notes, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(notes, dir.path + "/no/such/dir.html: No such file or directory");
}

}  // namespace

namespace {

// Each cell of the per-pump table's row for address and pump, by its heading's key.
std::map<std::string, std::string> pump_row(const std::string &html, const std::string &address,
                                            const std::string &pump)
{
    std::vector<std::string> keys;
    size_t table = html.find("<table class=\"pumps\">"), body = html.find("<tbody>", table);
    for (size_t at = html.find("data-key=\"", table); at < body; at = html.find("data-key=\"", at + 1))
        keys.push_back(html.substr(at + 10, html.find('"', at + 10) - at - 10));
    std::map<std::string, std::string> row;
    size_t at = html.find("<th>" + address + "</th><th>" + pump + "</th>", body);
    if (at == std::string::npos) return row;
    size_t end = html.find("</tr>", at), c = html.find("<td>", at);
    for (size_t i = 0; i < keys.size() && c < end; i++, c = html.find("<td>", c + 1))
        row[keys[i]] = html.substr(c + 4, html.find("</td>", c) - c - 4);
    return row;
}

size_t count_of(const std::string &html, const std::string &text)
{
    size_t n = 0;
    for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) n++;
    return n;
}

// A site as the office sees it: an address of 12 pumps asked about 16, one pump refused
// once, a silent time-out and one that held part of a frame, two line-downs, the operator
// changing function and bank and sending a request by hand.
std::string site_log()
{
    std::string log = startNote;
    double t = 0.1;
    auto exchange = [&](int32_t pump, const char *outcome) {
        char body[16];
        snprintf(body, sizeof body, ":03P%02d\x04", (int)pump);
        log += frame_line(t, "tx", "addr=03 cmd=P seq=-", framed(body)) + "\n";
        t += 0.05;
        if (strcmp(outcome, "good") == 0)
            log += frame_line(t, "rx", "addr=03 cmd=P", framed(":03P01.234\x04")) + " check=ok reply-ms=40\n";
        else if (strcmp(outcome, "refused") == 0)
            log += frame_line(t, "rx", "addr=03 cmd=P", framed(":03?P\x04")) + " check=ok reply-ms=30 refused=1\n";
        else
            log += frame_line(t, "timeout", "addr=03 cmd=P", strcmp(outcome, "part") == 0 ? ":03P0" : "") + "\n";
        t += 0.05;
    };
    log += "0.05 note function=price\n";
    for (int32_t round = 0; round < 3; round++)
        for (int32_t pump = 0; pump < 16; pump++)
            exchange(pump, pump >= 12 || (round == 1 && pump == 4) ? "refused" : "good");
    exchange(0, "silent");
    exchange(1, "part");
    log += std::to_string(t) + " note line-down path=/dev/ttyUSB0\n" + std::to_string(t + 2) +
           " note line-up path=/dev/ttyUSB0\n";
    t += 3;
    log += std::to_string(t) + " note bank-increment bank=2 sale-group=1\n";
    log += std::to_string(t) + " note hand-made addr=03 cmd=Y\n";
    log += frame_line(t + 0.01, "tx", "addr=03 cmd=Y seq=-", framed(":03Y\x04")) + "\n";
    log += frame_line(t + 0.05, "rx", "addr=03 cmd=Y", framed(":03?Y\x04")) + " check=ok reply-ms=40 refused=1\n";
    t += 1;
    log += std::to_string(t) + " note line-down path=/dev/ttyUSB0\n" + std::to_string(t + 3) +
           " note line-up path=/dev/ttyUSB0\n";
    exchange(0, "good");
    return log;
}

}  // namespace

// The verdict tells the device, the pumps and the line apart; the per-pump table says which
// pump; the events keep every line-down, the hand-made request and the operator's actions,
// and one row per run of pumps refused alike.
TEST(Report, TheVerdictTellsPumpsAndLineApart)
{
    std::string html = page_of(site_log());
    EXPECT_EQ(html_check::check(html), "");
    for (const char *sentence :
         {"Device 3 (03 and 13): 03 gave a good reply to 69.2 % of 52 requests (36).",
          "P# 13-16 at 03 refused every request: not fitted at this address, or the wrong pair.",
          "At 03 refused only sometimes: P# 05 1 of 3.", "Time-outs: 2, 1 silent and 1 with part of a frame received.",
          "2 line-downs, the longest 3.0 s, 5.0 s down in all."})
        EXPECT_NE(html.find(sentence), std::string::npos)
            << sentence << html.substr(html.find("class=\"verdict\""), 900);
    using Row = std::map<std::string, std::string>;
    struct {
        const char *pump;
        Row cells;
    } pumps[] = {
        {"P# 01", {{"requests", "5"}, {"good", "4"}, {"refused", "0"}, {"timeouts", "1"}, {"check-bad", "0"}}},
        {"P# 05", {{"requests", "3"}, {"good", "2"}, {"refused", "1"}, {"timeouts", "0"}, {"check-bad", "0"}}},
        {"P# 13", {{"requests", "3"}, {"good", "0"}, {"refused", "3"}, {"timeouts", "0"}, {"check-bad", "0"}}},
        {"hand-made requests",
         {{"requests", "1"}, {"good", "0"}, {"refused", "1"}, {"timeouts", "0"}, {"check-bad", "0"}}},
    };
    for (auto &p : pumps) EXPECT_EQ(pump_row(html, "03", p.pump), p.cells) << p.pump;
    struct {
        const char *kind;
        size_t rows;
    } events[] = {{"line-down", 2}, {"refusal", 2}, {"hand-made", 1}, {"operator", 3}, {"check-bad", 0}};
    for (auto &e : events) EXPECT_EQ(count_of(html, std::string("data-kind=\"") + e.kind + "\""), e.rows) << e.kind;
    EXPECT_NE(html.find("P# 13-16 (P), 12 times, "), std::string::npos) << "one row for the pumps refused every time";
    EXPECT_EQ(count_of(html, "<title>line down "), 2u) << "one shaded span per line-down";
    EXPECT_NE(html.find(">time-outs per "), std::string::npos) << "time-outs on a scale of their own";
}

// A frame's hex breaks between bytes only, control bytes are named, and a frame too long to
// show keeps its head and its tail (the check byte) with the count left out between them.
TEST(Report, FramesKeepTheirEnds)
{
    std::string longReply = framed(":03V00FI" + std::string(95, ' ') + "\n\x1b\x04", true);
    struct {
        std::string reply;
        std::vector<std::string> shown;
    } cases[] = {
        {longReply,
         {"(" + std::to_string(longReply.size() - RPT_FRAME_SHOWN) + " bytes left out)",
          hex_of(longReply.substr(longReply.size() - 4)), "&lt;LF&gt;", "&lt;ESC&gt;", "&lt;EOT&gt;"}},
        {framed(std::string(":03V\x00\x7f\x04", 7), true), {"3A 30 33 56 00 7F 04", "&lt;NUL&gt;", "&lt;DEL&gt;"}},
    };
    for (auto &c : cases) {
        std::string log = startNote + frame_line(0.1, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n" +
                          frame_line(0.2, "rx", "addr=03 cmd=V", c.reply) + " check=bad reply-ms=100\n";
        std::string html = page_of(log);
        EXPECT_EQ(html_check::check(html), "");
        for (const std::string &text : c.shown) EXPECT_NE(html.find(text), std::string::npos) << text;
        // Every piece of hex between tags is whole bytes.
        size_t at = html.find("<code class=\"hex\">");
        ASSERT_NE(at, std::string::npos);
        std::string hex = html.substr(at + 18, html.find("</code>", at) - at - 18);
        std::string bytes;
        for (size_t i = 0; i < hex.size(); i++) {
            if (hex[i] == '<')
                i = hex.find('>', hex.find("</span>", i) + 1);
            else
                bytes += hex[i];
        }
        std::istringstream words(bytes);
        for (std::string word; words >> word;) EXPECT_EQ(word.size(), 2u) << word;
    }
}

// Each action of the operator the log notes is a row of the events in words; the line's own
// notes are not the operator's.
TEST(Report, TheOperatorsActionsInWords)
{
    struct {
        const char *note;
        const char *row;  // the row's cells after its time; "" for none
    } cases[] = {
        {"function=price", "<td>Function</td><td></td><td>Price (P)</td>"},
        {"function=load-total", "<td>One-shot command</td><td></td><td>Load Total (L)</td>"},
        {"function=reset-totals", "<td>One-shot command</td><td></td><td>Reset Totals (R)</td>"},
        {"dispenser-type=GilbarcoCL", "<td>One-shot command</td><td></td><td>dispenser type (O): GilbarcoCL</td>"},
        {"device=5 addresses=05,15", "<td>Device</td><td></td><td>5 (05 and 15)</td>"},
        {"bank-increment bank=2 sale-group=1", "<td>Bank</td><td></td><td>bank 2, sale group 1</td>"},
        {"sequence-numbers=yes", "<td>Sequence numbers</td><td></td><td>on</td>"},
        {"settings com=2 path=/dev/ttyS1 baud=4800 parity=E data-bits=7 stop-bits=2",
         "<td>Serial settings</td><td></td><td>COM 2 (/dev/ttyS1), 4800 baud, parity E, 7 data bits, 2 stop bits</td>"},
        {"start-serial-port com=1 path=/dev/ttyS0 baud=9600 parity=N data-bits=8 stop-bits=1 result=failed",
         "<td>START SERIAL PORT</td><td></td><td>COM 1 (/dev/ttyS0), 9600 baud, parity N, 8 data bits, 1 stop bit: "
         "failed</td>"},
        {"scan-found addr=03 baud=2400 parity=E data-bits=8 stop-bits=1 reply=ok",
         "<td>FIND DEVICE</td><td></td><td>found address 03 at 2400 baud, parity E, 8 data bits, 1 stop bit (ok)</td>"},
        {"scan-use addr=03 com=1 path=/dev/x baud=2400 parity=E data-bits=8 stop-bits=1 device=3",
         "<td>FIND DEVICE: Use</td><td></td><td>address 03, COM 1 (/dev/x), 2400 baud, parity E, 8 data bits, 1 stop "
         "bit</td>"},
        {"line-up path=/dev/ttyS0", ""},
    };
    for (auto &c : cases) {
        std::string html = page_of(tester_log(1) + "1.5 note " + c.note + "\n");
        EXPECT_EQ(html_check::check(html), "") << c.note;
        // The start note is the operator's too: the log started.
        EXPECT_EQ(count_of(html, "data-kind=\"operator\""), *c.row ? 2u : 1u) << c.note;
        if (*c.row) {
            EXPECT_NE(html.find(c.row), std::string::npos) << c.note;
        }
    }
}
