// The exchange observer against the recording platform: the capture log's lines and the
// statistics for one step scenario each, driven as a front end drives the poll cycle
// (xlog_step_before, poll_cycle, xlog_step_after every 10 ms of the fake's clock).
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <ctime>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "fake_platform.h"
#include "field/exchange_log.h"
#include "field/line_view.h"
#include "field/stats_page.h"
#include "link/link.h"
#include "poll/poll.h"
#include "shell/scan.h"
#include "shell/shell.h"
#include "tests/support/request_frames.h"
#include "trace/exchange_stats.h"
#include "trace/pump_story.h"
#include "trace/report.h"

namespace {

// Kept for the whole run: the log holds on to the path it was opened with.
const std::string &log_path(void)
{
    static const std::string path = ::testing::TempDir() + "exchange_log_test.log";
    return path;
}

// A line's event, kind and keys as the table of the log's lines names them: a note's kind
// is its first word (dropped from the keys) or its first key; a summary's whether it has addr.
std::string line_shape(const std::string &line)
{
    std::vector<std::string> words;
    std::string event = line.substr(0, line.find(' ')), kind;
    for (size_t at = event.size() + 1; at < line.size();) {
        size_t end = line.find(' ', at), equals = line.find('=', at);
        if (end == std::string::npos) end = line.size();
        if (equals < end && equals > at) {
            words.push_back(line.substr(at, equals - at));
            if (line[equals + 1] == '"') {  // a quoted text: to its closing quote
                size_t c = equals + 2;
                while (c < line.size() && line[c] != '"') c += line[c] == '\\' ? 2 : 1;
                end = line.find(' ', c);
                if (end == std::string::npos) end = line.size();
            }
        } else if (words.empty() && kind.empty() && event == "note") {
            kind = line.substr(at, end - at);
        }
        at = end + 1;
    }
    if (event == "note" && kind.empty() && !words.empty()) kind = words[0];
    if (event == "summary")
        kind = std::find(words.begin(), words.end(), "addr") != words.end() ? "per address" : "overall";
    std::string shape = event + "|" + kind + "|";
    for (const std::string &w : words) shape += (&w == &words[0] ? "" : " ") + w;
    return shape;
}

// Every line of a log is one of the table's (xlog_line_at), its keys in the table's order.
void expect_lines_of_the_table(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        std::string shape = line_shape(line);
        if (shape.size() > 6 && shape.compare(shape.size() - 4, 4, " cut") == 0) shape.resize(shape.size() - 4);
        bool found = false;
        for (int32_t n = 0; n < xlog_line_count() && !found; n++) {
            const XlogLine &entry = xlog_line_at(n);
            char keys[1024];
            xlog_line_keys(n, keys, sizeof keys);
            std::string all = keys, bare;  // with the bracketed keys, and without them
            for (size_t at = 0; at < all.size();) {
                size_t end = all.find(' ', at);
                if (end == std::string::npos) end = all.size();
                if (all[at] != '[') bare += (bare.empty() ? "" : " ") + all.substr(at, end - at);
                at = end + 1;
            }
            std::string head = std::string(entry.event) + "|" + entry.kind + "|";
            for (char &c : all)
                if (c == '[' || c == ']') c = ' ';
            std::string spaced;
            for (size_t i = 0; i < all.size(); i++)
                if (all[i] != ' ' || (!spaced.empty() && spaced.back() != ' ')) spaced += all[i];
            while (!spaced.empty() && spaced.back() == ' ') spaced.pop_back();
            found = shape == head + bare || shape == head + spaced;
        }
        EXPECT_TRUE(found) << "a line that is none of the table's (--list log-lines): " << line;
    }
}

// The log's lines after the start note, each without its time stamp; every line, the start
// note too, one of the table of the log's lines.
std::vector<std::string> log_lines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    expect_lines_of_the_table(lines);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

void step(void)
{
    xlog_step_before();
    poll_cycle();
    xlog_step_after();
    fake_advance_ms(POLL_TICK_MS);
}

void ticks(int count)
{
    for (int i = 0; i < count; i++) tick_step();
}

// A request out, the turnaround over, then the bytes there for the next step.
void request_then(const std::string &reply)
{
    step();
    ticks(POLL_TURNAROUND_TICKS);
    fake_queue("COM1", reply);
    step();
}

std::string with_check(const std::string &frame)
{
    Bytes bytes(frame.begin(), frame.end());
    return frame + (char)check_byte_of(bytes);
}

const std::string statusReply = with_check(":00Z00ABCDEFGHIJKLMNOP\x04");

// FIND DEVICE as a front end drives it, with a device at address 00 at 9600 8N1 and
// every probe's request on the line: the scan's start while a request of the poll engine is
// out, its find and end, the find used and START SERIAL PORT; then polling goes on.
void scan_and_use(void)
{
    step();  // a request out
    int64_t clock = 0;
    ASSERT_EQ(scan_start(com_port_id(1), 0, clock), 1);
    xlog_scan_begin();
    size_t seen = fake_port("COM1").written.size();
    while (scan_step(clock)) {
        xlog_scan_follow();
        const std::vector<uint8_t> &w = fake_port("COM1").written;
        for (; seen + 6 <= w.size(); seen += 6)
            if (w[seen + 1] == '0' && w[seen + 2] == '0') fake_queue("COM1", with_check(":00Z1611111111111111111\x04"));
        clock++;
    }
    xlog_scan_follow();
    ASSERT_EQ(scanState.resultCount, 1);
    ASSERT_EQ(scan_apply(0), 1);
    xlog_scan_use(0);
    xlog_command_before();
    cmd_execute(IDM_START_PORT);
    xlog_command_after(IDM_START_PORT);
    step();  // the exchange the scan cut short ends: said already
    step();  // the next request
}

struct Scenario {
    const char *name;
    std::function<void(void)> drive;
    std::vector<std::string> lines;  // each a pattern for one log line, in order
    int64_t requests, replies, timeouts, checkBad;
    int32_t lineDown;  // xlog_line_down at the end
    int64_t echoes, discarded;
    std::vector<std::string> entries;  // patterns for the Line view's entries at 132 columns, after the time
};

const Scenario scenarios[] = {
    {"a reply, timed from the request's last byte to its check byte",
     [] { request_then(with_check(":00V00\x04")); },
     {"^tx addr=00 cmd=V seq=- len=38 ",
      "^rx addr=00 cmd=V len=8 hex=3A 30 30 56 30 30 04 [0-9A-F]{2} .* check=ok reply-ms=10$"},
     1,
     1,
     0,
     0,
     0,
     0,
     0,
     {"^       > request     00 V   38 3A 30 30 56 20 30 30 30 20 30 30 31 20 30 30 32 20 30 30 33 20[+] :00V 000 001 "
      "002 003 $",
      "^    10 < reply ok    00 V    8 3A 30 30 56 30 30 04 [0-9A-F]{2}  :00V00[.].$"}},
    {"a reply whose check byte is wrong",
     [] { request_then(":00V00\x04\x7F"); },
     {"^tx addr=00 cmd=V ", "^rx addr=00 cmd=V len=8 .* check=bad reply-ms=10$"},
     1,
     1,
     0,
     1,
     0,
     0,
     0,
     {"^       > request ", "^    10 < reply BAD   00 V    8 3A 30 30 56 30 30 04 7F  :00V00[.][.]$"}},
    {"a time-out, with the bytes the store held",
     [] {
         request_then(":00V0");
         ticks(POLL_REPLY_TICKS);
         step();
     },
     {"^tx addr=00 cmd=V ", "^timeout addr=00 cmd=V len=5 hex=3A 30 30 56 30 "},
     1,
     0,
     1,
     0,
     0,
     0,
     0,
     {"^       > request ", "^    20 < time-out    00 V    5 3A 30 30 56 30  :00V0$"}},
    {"two exchanges in one step: Price's status reply and the price request",
     [] {
         pollContext.function = FN_PRICE;
         request_then(statusReply);
     },
     {"^tx addr=00 cmd=Z ", "^rx addr=00 cmd=Z len=24 .* check=ok ", "^tx addr=00 cmd=P "},
     2,
     1,
     0,
     0,
     0,
     0,
     0,
     {"^       > request     00 Z    6 ", "^    10 < reply ok    00 Z   24 ", "^       > request     00 P    8 "}},
    {"a request the line did not take",
     [] {
         fake_port("COM1").refuseWrites = true;
         step();
     },
     {"^note unsent addr=00 cmd=V written=0 len=38 "},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     {"^       > unsent      00 V   38 3A 30 30 56 20 "}},
    {"bytes after a reply, thrown away before the next request",
     [] {
         request_then(with_check(":00V00\x04") + "junk");
         step();
     },
     {"^tx addr=00 cmd=V ", "^rx addr=00 cmd=V .* check=ok ", "^note discarded bytes=4$", "^tx addr=00 cmd=V "},
     2,
     1,
     0,
     0,
     0,
     0,
     4,
     {"^       > request ", "^    10 < reply ok ", "^       < discarded           4$", "^       > request "}},
    {"noise and another address's reply before the reply: noted before it, the reply from its ':'",
     [] { request_then("##" + with_check(":13V00\x04") + with_check(":00V00\x04")); },
     {"^tx addr=00 cmd=V ", "^note discarded bytes=10$",
      "^rx addr=00 cmd=V len=8 hex=3A 30 30 56 30 30 04 [0-9A-F]{2} .* check=ok "},
     1,
     1,
     0,
     0,
     0,
     0,
     10,
     {"^       > request ", "^    10 < reply of 13 00 V   10 23 23 3A 31 33 56 30 30 04 [0-9A-F]{2}  ##:13V00[.].$",
      "^    10 < reply ok "}},
    {"the request's echo before the reply",
     [] {
         step();
         ticks(POLL_TURNAROUND_TICKS);
         const std::vector<uint8_t> &w = fake_port("COM1").written;
         fake_queue("COM1", std::string(w.begin(), w.end()) + with_check(":00V00\x04"));
         step();
     },
     {"^tx addr=00 cmd=V ", "^note echo addr=00 bytes=38$", "^rx addr=00 cmd=V len=8 .* check=ok "},
     1,
     1,
     0,
     0,
     0,
     1,
     0,
     {"^       > request ", "^    10 < echo        00 V   38 3A 30 30 56 20 30 ", "^    10 < reply ok "}},
    {"the line goes down and comes back",
     [] {
         fake_line("COM1", true);
         step();
         fake_line("COM1", false);
         step();
     },
     {"^note unsent addr=00 cmd=V written=0 ", "^note line-down path=COM1$", "^note line-up path=COM1$"},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     {"^       > unsent ", "^         line down$", "^         line up$"}},
    {"a line that stays down",
     [] {
         step();
         fake_line("COM1", true);
         step();
     },
     {"^tx addr=00 cmd=V ", "^note line-down path=COM1$"},
     1,
     0,
     0,
     0,
     1,
     0,
     0,
     {"^       > request ", "^         line down$"}},
    {"the line down, then a START that finds no port: no port, so no line down",
     [] {
         fake_line("COM1", true);
         step();
         fake_port("COM2").absent = true;
         cmd_execute(IDM_COM2);
         cmd_execute(IDM_START_PORT);
         step();
     },
     {"^note unsent addr=00 cmd=V written=0 ", "^note line-down path=COM1$"},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     {"^       > unsent ", "^         line down$"}},
    {"a scan and the find used: noted, the figures start again with the setting chosen",
     scan_and_use,
     {"^tx addr=00 cmd=V ", "^timeout addr=00 cmd=V len=0 ",
      "^note scan-start com=1 path=COM1 request=Z addresses=00-19 baud=9600,4800,.* until=first-setting-found$",
      "^note scan-found addr=00 baud=9600 parity=N data-bits=8 stop-bits=1 reply=ok$",
      "^note scan-end result=complete found=1 probes=20$",
      "^note scan-use addr=00 com=1 path=COM1 baud=9600 parity=N data-bits=8 stop-bits=1 device=0$",
      "^note start program=ventra-tester .* com=1 path=COM1 baud=9600 parity=N data-bits=8 stop-bits=1 device=0 ",
      "^note start-serial-port com=1 path=COM1 baud=9600 .* result=ok$", "^tx addr=00 cmd=V "},
     1,
     0,
     0,
     0,
     0,
     0,
     0,
     {"^       > request ", "time-out"}},
    {"a refusal: a reply, marked so",
     [] { request_then(with_check(":00?V\x04")); },
     {"^tx addr=00 cmd=V ",
      "^rx addr=00 cmd=V len=7 hex=3A 30 30 3F 56 04 [0-9A-F]{2} .* check=ok reply-ms=10 refused=1$"},
     1,
     1,
     0,
     0,
     0,
     0,
     0,
     {"^       > request ", "< refused "}},
    {"the request handed back without its check byte, then the reply: the cut echo discarded",
     [] {
         step();
         ticks(POLL_TURNAROUND_TICKS);
         const std::vector<uint8_t> &w = fake_port("COM1").written;
         fake_queue("COM1", std::string(w.begin(), w.end() - 1) + with_check(":00V00\x04"));
         step();
     },
     {"^tx addr=00 cmd=V ", "^note discarded bytes=37$",
      "^rx addr=00 cmd=V len=8 hex=3A 30 30 56 30 30 04 [0-9A-F]{2} .* check=ok reply-ms=10$"},
     1,
     1,
     0,
     0,
     0,
     0,
     37,
     {"^       > request ", "^    10 < cut echo ", "< reply ok "}},
};

// A key's value in a log line ("" when the line has none); hex= runs to text=.
std::string field_of(const std::string &line, const std::string &key)
{
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    size_t end = key == "hex" ? line.find(" text=", at) : line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string hex_of(const LviewEvent &e)
{
    std::string hex;
    char byte[4];
    for (int32_t i = 0; i < e.length; i++) {
        snprintf(byte, sizeof byte, i ? " %02X" : "%02X", e.bytes[i]);
        hex += byte;
    }
    return hex;
}

// Every event of the line that the log holds is in the Line view, in the same order, with
// the same bytes; the log's other notes (the operator's commands) are not events of the line.
void expect_line_view_holds(const std::vector<std::string> &logLines)
{
    struct Kind {
        const char *start;
        int32_t kind;
    };
    const Kind kinds[] = {{"tx ", LV_REQUEST},
                          {"rx ", LV_REPLY},
                          {"timeout ", LV_TIMEOUT},
                          {"note echo ", LV_ECHO},
                          {"note discarded ", LV_DISCARDED},
                          {"note line-down ", LV_LINE_DOWN},
                          {"note line-up ", LV_LINE_UP},
                          {"note unsent ", LV_UNSENT}};
    uint64_t n = 0;
    for (const std::string &line : logLines) {
        const Kind *k = nullptr;
        for (const Kind &candidate : kinds)
            if (line.rfind(candidate.start, 0) == 0) k = &candidate;
        if (k == nullptr) continue;
        LviewEvent e;
        ASSERT_TRUE(lview_event(n++, &e)) << "no Line view event for " << line;
        EXPECT_EQ(e.kind, k->kind) << line;
        std::string length = field_of(line, k->kind == LV_DISCARDED || k->kind == LV_ECHO ? "bytes" : "len");
        EXPECT_EQ(length.empty() ? std::string("-") : std::to_string(e.count), length.empty() ? "-" : length) << line;
        std::string hex = line.find(" hex=") != std::string::npos ? field_of(line, "hex") : hex_of(e);
        EXPECT_EQ(hex_of(e), hex) << line;
        std::string address = field_of(line, "addr");
        EXPECT_EQ(address.empty() ? -2 : e.address, address.empty() ? -2 : std::stoi(address)) << line;
        if (k->kind != LV_REPLY) continue;
        EXPECT_EQ(e.checkOk, field_of(line, "check") == "ok" ? 1 : 0) << line;
    }
    EXPECT_EQ(lview_total(), n) << "the Line view has events the log does not";
}

class ObserverTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        fake_reset();
        shell_init();
        xlog_init();
        fake_fail_thread_start(true);
        shell_start();
        fake_fail_thread_start(false);
        remove(log_path().c_str());
        char reason[128];
        ASSERT_TRUE(xlog_open(log_path().c_str(), reason, sizeof reason)) << reason;
        xlog_begin();
        xlog_command_before();
        cmd_execute(IDM_START_PORT);
        xlog_command_after(IDM_START_PORT);
    }
    void TearDown() override
    {
        fake_join_threads();
    }
};

TEST_P(ObserverTest, LogAndFigures)
{
    const Scenario &s = GetParam();
    s.drive();
    EXPECT_EQ(xlog_line_down(), s.lineDown);
    xlog_finish();
    std::vector<std::string> lines = log_lines(log_path());
    expect_line_view_holds(lines);
    for (size_t i = 0; i < s.entries.size(); i++) {
        LviewEvent e;
        ASSERT_TRUE(lview_event(i, &e));
        char entry[LVIEW_LINE_SIZE];
        lview_entry_text(&e, 132, entry, sizeof entry);
        EXPECT_TRUE(std::regex_search(entry, std::regex("^ [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3} ")) &&
                    std::regex_search(entry + 13, std::regex(s.entries[i])))
            << entry << "\n  is not " << s.entries[i];
    }
    ASSERT_GE(lines.size(), 1u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("^note start-serial-port com=1 path=COM1 .* result=ok$")))
        << lines[0];
    lines.erase(lines.begin());
    // The exchanges, then the summary lines.
    std::vector<std::string> exchanges, summary;
    for (const std::string &line : lines) (line.rfind("summary ", 0) == 0 ? summary : exchanges).push_back(line);
    ASSERT_EQ(exchanges.size(), s.lines.size()) << ::testing::PrintToString(exchanges);
    for (size_t i = 0; i < s.lines.size(); i++)
        EXPECT_TRUE(std::regex_search(exchanges[i], std::regex(s.lines[i])))
            << exchanges[i] << "\n  is not " << s.lines[i];

    ExstatFigures f;
    exstat_figures(EXSTAT_OVERALL, &f);
    EXPECT_EQ(f.requests, s.requests);
    EXPECT_EQ(f.replies, s.replies);
    EXPECT_EQ(f.timeouts, s.timeouts);
    EXPECT_EQ(f.checkBad, s.checkBad);
    EXPECT_EQ(f.echoes, s.echoes);
    ExstatFigures at00;
    exstat_figures(0, &at00);
    EXPECT_EQ(at00.discarded, s.discarded);
    ASSERT_FALSE(summary.empty());
    // By key: the last run's overall line (the address lines follow it), the figures the
    // statistics counted.
    size_t overall = summary.size();
    while (overall > 0 && summary[overall - 1].find(" addr=") != std::string::npos) overall--;
    ASSERT_GT(overall, 0u);
    const std::string &last = summary[overall - 1];
    EXPECT_TRUE(std::regex_search(last, std::regex(" requests=" + std::to_string(s.requests) + " "))) << last;
    EXPECT_TRUE(std::regex_search(last, std::regex(" discarded=" + std::to_string(s.discarded) + "( |$)"))) << last;
    EXPECT_EQ(xlog_state(nullptr, nullptr), XLOG_OFF);
}

INSTANTIATE_TEST_SUITE_P(Steps, ObserverTest, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return "Scenario" + std::to_string(info.index);
                         });

// A refusal is counted as refused and is no good reply; a good one sets the time of the
// latest good reply, on the serial layer's clock, as the statistics page reads it.
TEST_F(ObserverTest, RefusalsAreCountedAndTheLatestGoodReplyTimed)
{
    request_then(with_check(":00?V\x04"));
    ExstatFigures f;
    exstat_figures(0, &f);
    EXPECT_EQ(f.refused, 1);
    EXPECT_EQ(f.lastGoodS, -1);
    step();  // the next request
    ticks(POLL_TURNAROUND_TICKS);
    fake_queue("COM1", with_check(":00V01\x04"));
    step();
    int64_t arrived = fake_now_ns() - (int64_t)POLL_TICK_MS * 1000000;
    exstat_figures(0, &f);
    EXPECT_EQ(f.refused, 1);
    EXPECT_EQ(f.replies, 2);
    EXPECT_DOUBLE_EQ(f.lastGoodS, (double)arrived / 1e9);
    xlog_finish();
    std::vector<std::string> lines = log_lines(log_path());
    bool found = false;
    for (const std::string &line : lines)
        if (line.rfind("summary ", 0) == 0 && line.find(" addr=00") != std::string::npos)
            found = line.find(" refused=1 ") != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(lines);
}

// The pump story is fed from every exchange: a pump refused every time gets its mark, a note
// right after the reply that made it; each pump of the bank polled gets one.
TEST_F(ObserverTest, APumpsMarkIsANoteAfterTheReplyThatMadeIt)
{
    const int bank = 8;
    for (int i = 0; i < PUMP_MISSES_FOR_MARK * bank; i++) request_then(with_check(":00?V\x04"));
    xlog_finish();
    std::vector<std::string> lines = log_lines(log_path());
    int marks = 0;
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i].rfind("note pump-mark ", 0) != 0) continue;
        marks++;
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(" addr=00 pump=0[0-7] hose=- what=refused-always( |$)")))
            << lines[i];
        EXPECT_TRUE(std::regex_search(lines[i - 1], std::regex("^rx addr=00 cmd=V .* refused=1$"))) << lines[i - 1];
    }
    EXPECT_EQ(marks, bank);
}

// Each line's time stamp, in seconds.
std::vector<double> log_times(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<double> times;
    std::string line;
    while (std::getline(in, line)) times.push_back(std::stod(line));
    return times;
}

// A step as on a slow host: the clock moves on between the step's start, the bytes' arrival
// and the look after it, so each place the log takes a time from gives another.
void slow_step(void)
{
    xlog_step_before();
    fake_advance_ms(3);
    poll_cycle();
    fake_advance_ms(2);
    xlog_step_after();
    fake_advance_ms(POLL_TICK_MS);
}

class LogOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        shell_init();
        xlog_init();
        fake_fail_thread_start(true);
        shell_start();
        fake_fail_thread_start(false);
        remove(log_path().c_str());
    }
    void TearDown() override
    {
        fake_join_threads();
    }
    void open_log(void)
    {
        char reason[128];
        ASSERT_TRUE(xlog_open(log_path().c_str(), reason, sizeof reason)) << reason;
        xlog_begin();
    }
};

// Noise before a reply (noted before its rx line), junk after it (noted before the next
// request, which with Price goes out in the step that took the status reply), an echo:
// however the step's times fall, no line is stamped before the one above.
TEST_F(LogOrder, TimesNeverGoBackwards)
{
    open_log();
    pollContext.function = FN_PRICE;
    xlog_command_before();
    cmd_execute(IDM_START_PORT);
    xlog_command_after(IDM_START_PORT);
    slow_step();
    for (int exchange = 0; exchange < 4; exchange++) {
        ticks(POLL_TURNAROUND_TICKS);
        const std::vector<uint8_t> &w = fake_port("COM1").written;
        std::string echo(w.end() - (long)pollContext.requestLength, w.end());
        std::string reply = ":00";
        reply += (char)pollContext.commandLetter;
        fake_queue("COM1", "##" + echo + with_check(reply + "12\x04") + "junk");
        slow_step();
        if (pollContext.awaitingReply == 0) slow_step();
    }
    xlog_finish();
    std::vector<std::string> lines = log_lines(log_path());
    std::vector<double> times = log_times(log_path());
    times.erase(times.begin());  // the start note's
    ASSERT_EQ(lines.size(), times.size());
    int discards = 0;
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_GE(times[i], times[i - 1]) << lines[i] << "\n  below " << lines[i - 1];
        if (lines[i].rfind("note discarded ", 0) == 0) discards++;
    }
    EXPECT_GE(discards, 4) << "noise before each reply, junk after it";
}

// A log opened while a request is out starts with the next request: the reply of the one
// out answers a request that is neither in the log nor in its figures.
TEST_F(LogOrder, ALogOpenedMidExchangeStartsWithTheNextRequest)
{
    xlog_begin();
    cmd_execute(IDM_START_PORT);
    step();
    ASSERT_EQ(pollContext.awaitingReply, 1);
    open_log();
    ticks(POLL_TURNAROUND_TICKS);
    fake_queue("COM1", with_check(":00V00\x04"));
    step();
    ASSERT_EQ(pollContext.awaitingReply, 0) << "the reply came";
    step();
    xlog_finish();
    std::vector<std::string> lines = log_lines(log_path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("tx addr=00 cmd=V ", 0), 0u) << lines[0];
    ExstatFigures f;
    exstat_figures(EXSTAT_OVERALL, &f);
    EXPECT_EQ(f.requests, 1);
    EXPECT_EQ(f.replies, 0);
    EXPECT_EQ(xlog_counted_since(), XLOG_SINCE_LOG);
}

// Bytes that wait on the port as it starts answer nothing this start sends: thrown away,
// noted in the log, counted overall and for no address; those a request's send throws away
// are counted for the address it asks.
TEST(ObserverFigures, BytesWaitingAtTheStartBelongToNoAddress)
{
    fake_reset();
    shell_init();
    xlog_init();
    fake_fail_thread_start(true);
    shell_start();
    fake_fail_thread_start(false);
    remove(log_path().c_str());
    char reason[128];
    ASSERT_TRUE(xlog_open(log_path().c_str(), reason, sizeof reason)) << reason;
    xlog_begin();
    FakePort &port = fake_port("COM1");
    const std::string waiting = "#late#";
    port.incoming.assign(waiting.begin(), waiting.end());
    xlog_command_before();
    cmd_execute(IDM_START_PORT);
    xlog_command_after(IDM_START_PORT);
    for (int i = 0; i < 3; i++) step();  // the first request goes out
    const std::string junk = "noise";
    port.incoming.assign(junk.begin(), junk.end());
    for (int i = 0; i < 2000 && port.written.size() < 2 * 38; i++) {
        step();
        for (int t = 0; t < 3; t++) tick_step();
    }
    ExstatFigures all, asked;
    exstat_figures(EXSTAT_OVERALL, &all);
    exstat_figures(pollContext.address, &asked);
    EXPECT_EQ(all.discarded, (int64_t)(waiting.size() + junk.size()));
    EXPECT_EQ(asked.discarded, (int64_t)junk.size()) << "the start's bytes counted for address " << pollContext.address;
    xlog_finish();
    int notes = 0;
    for (const std::string &line : log_lines(log_path()))
        notes += std::regex_search(line, std::regex("^note discarded bytes=(6|5)$"));
    EXPECT_EQ(notes, 2);
}

// Stopped by the operator: the summary is written, the state says why, and the statistics'
// last line with it.
TEST(ObserverLog, StoppedByTheOperator)
{
    fake_reset();
    shell_init();
    xlog_init();
    remove(log_path().c_str());
    char reason[128];
    ASSERT_TRUE(xlog_open(log_path().c_str(), reason, sizeof reason)) << reason;
    xlog_begin();
    xlog_stop("closed from the menu");
    const char *path = nullptr, *why = nullptr;
    EXPECT_EQ(xlog_state(&path, &why), XLOG_STOPPED);
    EXPECT_STREQ(why, "closed from the menu");
    std::vector<std::string> lines = log_lines(log_path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("summary requests=0 ", 0), 0u) << lines[0];
    char page[20][STPG_LINE_SIZE];
    int32_t n = stpg_lines(20, STPG_WIDTH, page, XLOG_STOPPED, path, why);
    // Cut to the page's width (the temporary folder may be a long path); the uncut line names it whole.
    std::string expected = "Log STOPPED (closed from the menu): " + log_path();
    EXPECT_EQ(std::string(page[n - 1]), expected.substr(0, STPG_WIDTH));
    char whole[512];
    stpg_log_line(whole, sizeof whole, XLOG_STOPPED, path, why);
    EXPECT_EQ(std::string(whole), expected);
}

// What is not a regular file is refused at once, with nothing written to it.
TEST(ObserverLog, RefusesWhatIsNotARegularFile)
{
    xlog_init();
    char reason[128];
    EXPECT_FALSE(xlog_open(::testing::TempDir().c_str(), reason, sizeof reason));
    EXPECT_STREQ(reason, "not a regular file");
#ifndef _WIN32
    // A FIFO nobody reads: an open for writing would wait for a reader for ever.
    std::string fifo = ::testing::TempDir() + "exchange_log_test.fifo";
    remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(xlog_open(fifo.c_str(), reason, sizeof reason));
    EXPECT_STREQ(reason, "not a regular file");
    remove(fifo.c_str());
#endif
    EXPECT_EQ(xlog_state(nullptr, nullptr), XLOG_OFF);
}

// A long watch in several files: past midnight on the watch's clock, or past a size, the
// file ends with its summary and the next begins with its own start note; the statistics
// page goes on counting across; the report reads the set as one session a file.
struct SplitCase {
    const char *how;
    const char *word;
    int64_t advanceMs;   // the clock moved on before the boundary
    int32_t noteBytes;   // notes written before the boundary
    const char *second;  // the second file's name after FILE's stem: %s the date
};

const SplitCase splitCases[] = {
    {"by day", "day", 26LL * 3600 * 1000, 0, "-%s.log"},
    {"by size", "1M", 0, (1 << 20) + 100, "-%s-2.log"},
};

std::string local_date(time_t at)
{
    struct tm local;
#ifdef _WIN32
    localtime_s(&local, &at);
#else
    localtime_r(&at, &local);
#endif
    char date[16];
    strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

class SplitLog : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLog, EachFileAWholeCapture)
{
    const SplitCase &c = GetParam();
    static std::string base;  // kept: the log names its files from it
    base = ::testing::TempDir() + "split_test.log";
    fake_reset();
    shell_init();
    xlog_init();
    fake_fail_thread_start(true);
    shell_start();
    fake_fail_thread_start(false);
    ASSERT_TRUE(xlog_set_split(c.word));
    time_t opened = time(nullptr);
    std::string stem = base.substr(0, base.size() - 4);
    char second[64];
    snprintf(second, sizeof second, c.second, local_date(opened + c.advanceMs / 1000).c_str());
    std::vector<std::string> files = {stem + "-" + local_date(opened) + ".log", stem + second};
    for (const std::string &f : files) remove(f.c_str());
    char reason[128];
    ASSERT_TRUE(xlog_open(base.c_str(), reason, sizeof reason)) << reason;
    xlog_begin();
    xlog_command_before();
    cmd_execute(IDM_START_PORT);
    xlog_command_after(IDM_START_PORT);
    request_then(with_check(":00V01\x04"));
    fake_advance_ms(c.advanceMs);
    const std::string filler = "line-down path=/dev/" + std::string(1000, 'x');
    for (int32_t written = 0; written < c.noteBytes; written += (int32_t)filler.size()) xlog_note(filler.c_str());
    request_then(with_check(":00V01\x04"));
    xlog_finish();

    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        ASSERT_TRUE(in.good()) << f;
        std::string raw, line, last;
        int starts = 0;
        while (std::getline(in, raw)) {
            line = raw.substr(raw.find(' ') + 1);
            starts += line.rfind("note start ", 0) == 0;
            if (line.rfind("summary ", 0) == 0 && line.find(" addr=") == std::string::npos) last = line;
        }
        EXPECT_EQ(starts, 1) << f;
        EXPECT_EQ(line.rfind("summary ", 0), 0u) << f << " ends: " << line;
        EXPECT_NE(last.find(" requests=1 "), std::string::npos) << f << ": " << last;
        log_lines(f);  // every line one of the table's
    }
    ExstatFigures all;
    exstat_figures(EXSTAT_OVERALL, &all);
    EXPECT_EQ(all.requests, 2) << "the statistics page counts across the files";

    std::string out = ::testing::TempDir() + "split_test.html", notes;
    int32_t status = 0;
    ASSERT_EQ(rpt_write(files, out.c_str(), nullptr, "test", 0, &notes, &status), 1) << notes;
    std::ifstream page(out, std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("id=\"session-2\""), std::string::npos);
    EXPECT_EQ(html.find("id=\"session-3\""), std::string::npos);
    for (const std::string &f : files) remove(f.c_str());
    remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SplitLog, ::testing::ValuesIn(splitCases),
                         [](const ::testing::TestParamInfo<SplitCase> &info) {
                             return std::string(info.param.word[0] == 'd' ? "Day" : "Size");
                         });

TEST(SplitLog, TheWords)
{
    struct {
        const char *word;
        int ok;
    } words[] = {{"day", 1},   {"50M", 1}, {"1M", 1},  {"2G", 1}, {"1024K", 1},
                 {"1023K", 0}, {"0", 0},   {"50X", 0}, {"", 0},   {"-5M", 0}};
    for (const auto &w : words) EXPECT_EQ(xlog_set_split(w.word), w.ok) << w.word;
}

}  // namespace
