// The capture reader: lines it uses and lines it skips, the pairing of requests with their
// outcomes from either side of the line, and files that are no capture at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace/capture.h"

namespace {

const char *zRequest = "3A 30 33 5A 04 05";
const char *zReply = "3A 30 33 5A 31 36 31 31 31 31 31 31 32 31 31 31 31 31 31 31 31 31 04 0D";

int32_t parse(const std::string &text, CaprLine *line)
{
    return capr_parse_line(text.data(), (int32_t)text.size(), line);
}

TEST(CaptureLine, FieldsOfAReplyInTheTestersLog)
{
    static CaprLine l;
    ASSERT_EQ(parse(std::string("1.250000 rx addr=03 cmd=Z len=24 hex=") + zReply +
                        " text=\":03Z1611 \\\"x\\\\ \\x04\\x0D\" check=bad reply-ms=37",
                    &l),
              1);
    EXPECT_EQ(l.event, CAPR_RX);
    EXPECT_DOUBLE_EQ(l.seconds, 1.25);
    EXPECT_EQ(l.address, 3);
    EXPECT_EQ(l.command, 'Z');
    EXPECT_EQ(l.check, 0);
    EXPECT_DOUBLE_EQ(l.replyMs, 37);
    ASSERT_EQ(l.length, 24);
    EXPECT_EQ(l.bytes[0], 0x3A);
    EXPECT_EQ(l.bytes[23], 0x0D);
}

TEST(CaptureLine, Notes)
{
    static CaprLine l;
    ASSERT_EQ(parse("0.000000 note start program=ventra-tester time=2026-12-15T08:00:00+00:00 path=/tmp/a b", &l), 1);
    EXPECT_STREQ(l.word, "start");
    EXPECT_EQ(l.testerSide, 1);
    ASSERT_EQ(parse("0.000000 note start path=/dev/pts/3 baud=9600 seed=1 frozen=1 pacing=1", &l), 1);
    EXPECT_EQ(l.testerSide, 0);
    ASSERT_EQ(parse("3.000000 note type=GilbarcoCL addr=00", &l), 1);
    EXPECT_STREQ(l.word, "type");
    EXPECT_EQ(l.address, 0);
}

TEST(CaptureLine, LinesItSkips)
{
    const std::string cases[] = {
        "",
        "garbage",
        "1.0",
        "1.000000 hello addr=03",                                                            // unknown event
        "1.000000 rx addr=03 cmd=Z seq=- check=ok len=6 hex=3A 30 33 5A 04",                 // cut in hex=
        "1.000000 rx addr=03 cmd=Z seq=- check=ok len=6 hex=3A 30 33 5A 04 0",               // cut in a pair
        "1.000000 rx addr=03 cmd=Z seq=- check=ok len=5 hex=3A 30 33 5A 04 05",              // len and hex disagree
        "1.000000 rx addr=03 cmd=Z seq=- check=ok len=6 hex=3A 30 33 5A 04 05 text=\":03Z",  // open text
        "1.000000 rx addr=3x cmd=Z len=1 hex=3A",
        "1.000000 rx addr=03 len=1 hex=3A",  // no command
        "1.000000 rx addr=03 cmd=Z seq=GG len=1 hex=3A",
        "1.000000 tx addr=03 cmd=Z len=99999999 hex=3A",
        "1.000000 tx addr=03 cmd=Z check=maybe len=1 hex=3A",
        "1.000000 tx addr=03 cmd=Z len=1 hex=3A reply-ms=x",
        "1.000000 rx addr=03 cmd=Z len=1 hex=3A refused=2",
        "1.000000 rx addr=03 cmd=Z len=1 hex=3A refused=yes",
        "1.000000 tx addr=03 cmd=Z stray len=1 hex=3A",
        std::string("1.000000 tx addr=03 cmd=Z len=1 hex=3A\0junk", 43),
        "1.000000 noise len=2",
        "1.000000 tx addr=03 cmd=Z seq=- len=0 hex=",  // a frame of no bytes
        "1.000000 rx addr=03 cmd=Z seq=- check=ok len=0 hex=",
        "-1.000000 note start",
        "1.000000 note",
    };
    static CaprLine l;
    for (const std::string &c : cases) EXPECT_EQ(parse(c, &l), 0) << c;
}

// A summary carries counts, a reply marks: refused=213 in a summary is the run's refusals.
// A count that is negative or does not fit makes its line a bad one, never a figure.
TEST(CaptureLine, CountsOfSummariesAndNotes)
{
    struct {
        const char *text;
        int32_t used;
        int64_t count;  // a note's bytes=
    } cases[] = {
        {"2.0 summary requests=903 V=903 replies=690 timeouts=213 refused=213 check-bad=12 echoes=15 discarded=46 "
         "min-ms=158 median-ms=169 p95-ms=260 max-ms=280 addr=00",
         1, -1},
        {"2.0 summary requests=9223372036854775807 refused=9223372036854775807 min-ms=- max-ms=-", 1, -1},
        {"2.0 summary requests=5 bad=3 noise=2 faults=7", 1, -1},  // the simulator's
        {"2.0 summary requests=9223372036854775808", 0, -1},       // does not fit
        {"2.0 summary refused=-2", 0, -1},
        {"2.0 summary refused=1x", 0, -1},
        {"2.0 summary median-ms=-5", 0, -1},
        {"1.0 note discarded bytes=9223372036854775807", 1, INT64_MAX},
        {"1.0 note discarded bytes=12", 1, 12},
        {"1.0 note echo addr=03 bytes=38", 1, 38},
        {"1.0 note discarded bytes=99999999999999999999", 0, -1},
        {"1.0 note discarded bytes=-1", 0, -1},
        {"1.0 note discarded bytes=", 0, -1},
        {"1.0 note scan-end result=complete found=-1 probes=3", 0, -1},
        {"1.0 rx addr=03 cmd=Z len=1 hex=3A refused=1", 1, -1},
        {"1.0 rx addr=03 cmd=Z len=1 hex=3A refused=2", 0, -1},  // a reply's mark is 0 or 1
        // The pump story's marks carry counts, any size.
        {"1.9 note pump-mark addr=00 pump=02 hose=- what=refused-always refused=3 good=0", 1, -1},
        {"1.9 note pump-mark addr=00 pump=02 hose=- what=answered-sometimes good=7 refused=12 timeouts=4", 1, -1},
        {"1.9 note pump-mark addr=00 pump=02 hose=- what=refused-always refused=-3 good=0", 0, -1},
    };
    static CaprLine l;
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.text, &l), c.used) << c.text;
        if (c.used) {
            EXPECT_EQ(l.count, c.count) << c.text;
        }
    }
}

struct Pair {
    std::string request;
    int answered;
    std::string reply;
    double replyMs;
};

std::string hex_of(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i) s += ' ';
        s += two;
    }
    return s;
}

std::vector<Pair> pairs_of(const std::string &text, CaprCapture *capture)
{
    capr_read_text(text.data(), text.size(), capture);
    std::vector<Pair> pairs;
    for (const CaprExchange &e : capture->exchanges)
        pairs.push_back({hex_of(e.request), e.answered, hex_of(e.reply), e.replyMs});
    return pairs;
}

void expect_pairs(const std::vector<Pair> &got, const std::vector<Pair> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].request, want[i].request) << i;
        EXPECT_EQ(got[i].answered, want[i].answered) << i;
        EXPECT_EQ(got[i].reply, want[i].reply) << i;
        EXPECT_EQ(got[i].replyMs, want[i].replyMs) << i;
    }
}

TEST(CapturePairs, TheSimulatorsTrace)
{
    std::string trace =
        std::string("0.000000 note start path=/dev/pts/3 baud=9600 seed=1 frozen=1 pacing=1\n") +
        "0.1 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n" +
        "0.1 tx addr=03 cmd=Z len=24 hex=" + zReply + "\n" +
        // a request with a wrong check byte is no request
        "0.2 drop addr=03 cmd=Z seq=- check=bad len=6 hex=3A 30 33 5A 04 04\n" +
        // lost: the next request comes with no reply between
        "0.3 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n" + "0.3 fault kind=lost addr=03 cmd=Z\n" +
        "0.4 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n" + "0.4 tx addr=03 cmd=Z len=2 hex=3A 30\n" +
        "0.4 tx addr=03 cmd=Z len=1 hex=33\n" + "0.5 noise len=2 hex=6A 75\n" +
        // open when the run ended: left out
        "0.6 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n" +
        "0.7 summary requests=4 V=0 T=0 S=0 Z=4 P=0 L=0 R=0 M=0 F=0 Y=0 O=0 bad=1 noise=1 faults=1\n";
    CaprCapture c;
    expect_pairs(pairs_of(trace, &c),
                 {{zRequest, 1, zReply, -1}, {zRequest, 0, "", -1}, {zRequest, 1, "3A 30 33", -1}});
    EXPECT_EQ(c.skipped, 0);
    EXPECT_EQ(c.sessions, 1);
}

// The simulator writes every byte it sent for a request on its reply line and marks which
// are the request's echo, junk before the reply and bytes after it: the reply is the rest,
// as a tester takes it (its check byte good), and a line whose marks leave no reply is bad.
TEST(CapturePairs, TheSimulatorsReplyWithoutItsEchoAndJunk)
{
    std::string start = "0.000000 note start path=/dev/pts/3 baud=9600 seed=1 frozen=1 pacing=1\n";
    std::string rx = std::string("0.1 rx addr=03 cmd=Z seq=- check=ok len=6 hex=") + zRequest + "\n";
    std::string sent = std::string(zRequest) + " 6A 75 " + zReply + " 78 79 7A";
    struct {
        std::string marks;
        int32_t used;
        std::string reply;
    } cases[] = {
        {" echo-bytes=6 noise-bytes=2 after-bytes=3", 1, zReply},
        {" echo-bytes=6 after-bytes=3", 1, "6A 75 " + std::string(zReply)},
        {" echo-bytes=37", 0, ""},  // nothing left of the reply
        {" noise-bytes=-1", 0, ""},
    };
    for (const auto &c : cases) {
        std::string trace = start + rx + "0.2 tx addr=03 cmd=Z len=35 hex=" + sent + c.marks + "\n";
        CaprCapture capture;
        capr_read_text(trace.data(), trace.size(), &capture);
        EXPECT_EQ(capture.skipped, c.used ? 0 : 1) << c.marks;
        if (!c.used) continue;
        ASSERT_EQ(capture.exchanges.size(), 1u) << c.marks;
        EXPECT_EQ(hex_of(capture.exchanges[0].reply), c.reply) << c.marks;
    }
}

TEST(CapturePairs, TheTestersLogWithTwoRunsAppended)
{
    std::string run = std::string("0.000000 note start program=ventra-tester time=2026-12-15T08:00:00+00:00\n") +
                      "0.1 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n" +
                      "0.2 rx addr=03 cmd=Z len=24 hex=" + zReply + " check=ok reply-ms=40\n" +
                      "0.3 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n" +
                      "1.6 timeout addr=03 cmd=Z len=2 hex=6A 75\n" +
                      "1.7 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n";  // killed while waiting
    std::string cut = "1.8 rx addr=03 cmd=Z len=24 hex=3A 30";                    // the last line cut short
    CaprCapture c;
    expect_pairs(pairs_of(run + cut + "\n" + run, &c),
                 {{zRequest, 1, zReply, 40}, {zRequest, 0, "", -1}, {zRequest, 1, zReply, 40}, {zRequest, 0, "", -1}});
    EXPECT_EQ(c.sessions, 2);
    EXPECT_EQ(c.skipped, 1);
    EXPECT_EQ(c.firstSkipped, 7);
    EXPECT_EQ(c.exchanges[2].line, 9);
}

// The tester's log marks a refusal on its reply line (refused=1); the exchange says so. A
// line without the mark, or with refused=0, is no refusal.
TEST(CapturePairs, ARefusalIsMarkedOnItsExchange)
{
    const char *refusal = "3A 30 33 3F 5A 04 46";
    std::string log =
        std::string("0.000000 note start program=ventra-tester time=2026-12-15T08:00:00+00:00\n") +
        "0.1 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n" + "0.2 rx addr=03 cmd=Z len=7 hex=" + refusal +
        " check=ok reply-ms=9 refused=1\n" + "0.3 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n" +
        "0.4 rx addr=03 cmd=Z len=24 hex=" + zReply + " check=ok reply-ms=40 refused=0\n" +
        "0.5 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n" + "0.6 rx addr=03 cmd=Z len=24 hex=" + zReply +
        " check=ok reply-ms=40\n" + "0.7 summary requests=3 replies=3 refused=1\n";
    CaprCapture c;
    expect_pairs(pairs_of(log, &c), {{zRequest, 1, refusal, 9}, {zRequest, 1, zReply, 40}, {zRequest, 1, zReply, 40}});
    ASSERT_EQ(c.exchanges.size(), 3u);
    EXPECT_EQ(c.exchanges[0].refused, 1);
    EXPECT_EQ(c.exchanges[1].refused, 0);
    EXPECT_EQ(c.exchanges[2].refused, 0);
    EXPECT_EQ(c.skipped, 0);
    static CaprLine l;
    ASSERT_EQ(parse(std::string("0.2 rx addr=03 cmd=Z len=7 hex=") + refusal + " check=ok refused=1", &l), 1);
    EXPECT_EQ(l.refused, 1);
}

// The tester's notes of a scan are notes like any other: read, named by their first word,
// and no exchange (a probe is not in the log); the exchanges around them pair as before.
TEST(CapturePairs, TheScansNotesAreReadAndPassedOver)
{
    const char *notes[][2] = {
        {"scan-start", "0.4 note scan-start com=1 path=/dev/ttyUSB0 request=Z addresses=00-19 "
                       "baud=9600,4800,2400,1200 parity=N,E,O data-bits=8,7 stop-bits=1 until=first-setting-found"},
        {"scan-refused", "0.5 note scan-refused baud=9600 parity=N data-bits=7 stop-bits=1"},
        {"scan-noise", "0.6 note scan-noise baud=9600 parity=E data-bits=8 stop-bits=1 bytes=24"},
        {"scan-found", "0.7 note scan-found addr=03 baud=9600 parity=O data-bits=8 stop-bits=1 reply=refusal"},
        {"scan-end", "0.8 note scan-end result=stopped found=1 probes=71"},
        {"scan-use", "0.9 note scan-use addr=03 com=1 path=/dev/ttyUSB0 baud=9600 parity=O data-bits=8 stop-bits=1 "
                     "device=3"},
    };
    std::string log = std::string("0.000000 note start program=ventra-tester time=2026-12-15T08:00:00+00:00\n") +
                      "0.1 tx addr=03 cmd=Z seq=- len=6 hex=" + zRequest + "\n" +
                      "0.3 timeout addr=03 cmd=Z len=0 hex=\n";
    static CaprLine l;
    for (const auto &note : notes) {
        ASSERT_EQ(parse(note[1], &l), 1) << note[1];
        EXPECT_STREQ(l.word, note[0]);
        log += std::string(note[1]) + "\n";
    }
    log += std::string("1.0 tx addr=03 cmd=Z seq=- len=6 hex=") + zRequest + "\n" +
           "1.1 rx addr=03 cmd=Z len=24 hex=" + zReply + " check=ok reply-ms=40\n";
    CaprCapture c;
    expect_pairs(pairs_of(log, &c), {{zRequest, 0, "", -1}, {zRequest, 1, zReply, 40}});
    EXPECT_EQ(c.skipped, 0);
}

TEST(CapturePairs, AReplyHeardTwiceIsServedTwice)
{
    std::string monitor = std::string("0.1 rx addr=03 cmd=Z seq=- check=ok len=6 hex=") + zRequest + "\n" +
                          "0.2 tx addr=03 cmd=Z len=2 hex=3A 31 check=ok reply-ms=50\n" +
                          "0.3 tx addr=03 cmd=Z len=2 hex=3A 32 check=ok\n" +
                          "0.4 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n" +
                          "0.5 tx addr=03 cmd=Z len=1 hex=3A check=ok reply-ms=60\n";
    CaprCapture c;
    expect_pairs(pairs_of(monitor, &c), {{zRequest, 1, "3A 31 3A 32", 50}, {zRequest, 1, "3A", 60}});
}

struct TempFile {
    std::string path;
    explicit TempFile(const std::string &content)
    {
        char name[] = "/tmp/ventra-capture-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (write(fd, content.data(), content.size()) != (ssize_t)content.size()) path.clear();
            close(fd);
        }
    }
    ~TempFile()
    {
        unlink(path.c_str());
    }
};

TEST(CaptureFile, FilesThatAreNoCapture)
{
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {"", ": the file is empty"},
        {std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\n\x89PNG\r\n",
                     15),
         ": no trace line in 2 lines (line 1 is not one)"},
        {"0.000000 note start path=/dev/pts/3\n0.5 summary requests=0\n", ": no request with its outcome in 2 lines"},
    };
    for (const Case &c : cases) {
        TempFile f(c.content);
        CaprCapture capture;
        std::string error;
        EXPECT_EQ(capr_read_file(f.path.c_str(), &capture, &error), 0);
        EXPECT_EQ(error, f.path + c.message);
    }
    CaprCapture capture;
    std::string error;
    EXPECT_EQ(capr_read_file("/nonexistent/capture.log", &capture, &error), 0);
    EXPECT_EQ(error, "/nonexistent/capture.log: No such file or directory");
}

TEST(CaptureFile, NoOutcomeNamesTheRequestLeftOpen)
{
    TempFile f(std::string("0.000000 note start path=/dev/pts/3\n") +
               "0.1 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n0.5 summary requests=1\n");
    CaprCapture capture;
    std::string error;
    EXPECT_EQ(capr_read_file(f.path.c_str(), &capture, &error), 0);
    EXPECT_EQ(error, f.path + ": no request with its outcome in 3 lines (the request at line 2 has none)");
}

// What is not a regular file is refused by its kind, before anything is read from it: a
// FIFO without a writer would keep the reader waiting, /dev/zero never ends. So is a file
// larger than the bound, by its size (a sparse one here: nothing is written).
TEST(CaptureFile, RefusedByKindOrSizeWithoutBeingRead)
{
    char pattern[] = "/tmp/ventra-capture-dir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern, fifo = dir + "/fifo", huge = dir + "/huge.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)CAPR_MAX_FILE + 1), 0);
    close(fd);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir, "a directory, not a capture file"},
        {fifo, "a FIFO or pipe, not a capture file (save the capture to a file)"},
        {"/dev/zero", "a character device, not a capture file"},
        {"/dev/null", "a character device, not a capture file"},
        {huge, "larger than 256 MB, not a capture"},
    };
    for (const Case &c : cases) {
        CaprCapture capture;
        std::string error;
        EXPECT_EQ(capr_read_file(c.path.c_str(), &capture, &error), 0) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
        EXPECT_EQ(capture.lines, 0) << c.path;
    }
    unlink(huge.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

// Exchanges handed on in the capture's order, as each one's outcome becomes known.
void collect(const CaprExchange *e, void *context)
{
    ((std::vector<CaprExchange> *)context)->push_back(*e);
}

// The file is read in pieces: lines cut by a piece's end, lines longer than the bound (some
// many pieces long) and a last line without its line feed give what the whole text gives.
TEST(CaptureFile, ReadInPiecesAsAWholeText)
{
    std::string content = "0.000000 note start path=/dev/pts/3 baud=9600\n";
    std::string junk(CAPR_MAX_LINE + 1, 'j');
    std::string justFits = "0.2 note x " + std::string(CAPR_MAX_LINE - 11, 'w');  // exactly the bound: used
    for (int32_t i = 0; content.size() < 3u * 1024 * 1024; i++) {
        content += "0." + std::to_string(i) + " rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + zRequest + "\n";
        if (i % 7 != 3)
            content += "0.1 tx addr=03 cmd=Z len=" + std::to_string(1 + i % 24) +
                       " hex=" + std::string(zReply).substr(0, (size_t)(3 * (1 + i % 24) - 1)) + "\n";
        if (i % 50 == 0) content += (i % 100 == 0 ? junk + junk + junk : junk) + "\n";
        if (i % 75 == 0) content += justFits + "\n";
    }
    content += "0.9 rx addr=03 cmd=Z seq=- check=ok len=6 hex=" + std::string(zRequest) + "\n0.9 timeout addr=03 cmd=Z";
    TempFile f(content);
    CaprCapture whole, streamed;
    capr_read_text(content.data(), content.size(), &whole);
    std::vector<CaprExchange> handed;
    std::string error;
    ASSERT_EQ(capr_stream_file(f.path.c_str(), collect, &handed, &streamed, &error), 1) << error;
    EXPECT_TRUE(streamed.exchanges.empty()) << "a stream keeps no exchange";
    EXPECT_EQ(streamed.lines, whole.lines);
    EXPECT_EQ(streamed.used, whole.used);
    EXPECT_EQ(streamed.skipped, whole.skipped);
    EXPECT_EQ(streamed.firstSkipped, whole.firstSkipped);
    EXPECT_EQ(streamed.paired, (int32_t)whole.exchanges.size());
    ASSERT_EQ(handed.size(), whole.exchanges.size());
    for (size_t i = 0; i < handed.size(); i++) {
        EXPECT_EQ(handed[i].line, whole.exchanges[i].line);
        EXPECT_EQ(handed[i].answered, whole.exchanges[i].answered);
        ASSERT_EQ(handed[i].reply, whole.exchanges[i].reply) << "exchange " << i;
    }
    EXPECT_GT(whole.skipped, 0);
    EXPECT_EQ(whole.firstSkipped, 4) << "the first junk line, after the first exchange";
    EXPECT_EQ(whole.exchanges.back().answered, 0) << "the last line, a time-out without its line feed";
}

// A reply that never ends (a babbling line recorded for hours) is kept up to its bound.
TEST(CapturePairs, AReplyIsKeptUpToItsBound)
{
    std::string text = std::string("0.1 rx addr=03 cmd=Z seq=- check=ok len=6 hex=") + zRequest + "\n";
    std::string junkLine = "0.2 tx addr=03 cmd=Z len=1000 hex=6A";
    for (int i = 1; i < 1000; i++) junkLine += " 6A";
    int32_t lines = CAPR_MAX_REPLY / 1000 + 5;
    for (int32_t i = 0; i < lines; i++) text += junkLine + "\n";
    text += std::string("0.9 rx addr=03 cmd=Z seq=- check=ok len=6 hex=") + zRequest + "\n0.9 timeout addr=03 cmd=Z\n";
    CaprCapture c;
    capr_read_text(text.data(), text.size(), &c);
    ASSERT_EQ(c.exchanges.size(), 2u);
    EXPECT_EQ(c.exchanges[0].reply.size(), (size_t)CAPR_MAX_REPLY);
    EXPECT_EQ(c.exchanges[0].replyCut, lines * 1000 - CAPR_MAX_REPLY);
    EXPECT_EQ(c.exchanges[1].replyCut, 0);
    EXPECT_TRUE(c.exchanges[1].reply.empty());
}

// A capture of 10 MB, its good lines mixed with junk: read whole, every junk line skipped.
TEST(CaptureFile, TenMegabytes)
{
    std::string block = std::string("0.1 rx addr=03 cmd=Z seq=- check=ok len=6 hex=") + zRequest + "\n" +
                        "0.1 tx addr=03 cmd=Z len=24 hex=" + zReply + "\n" + "\x01\x02 junk \xff\n";
    std::string content;
    int32_t blocks = 0;
    while (content.size() < 10u * 1024 * 1024) {
        content += block;
        blocks++;
    }
    TempFile f(content);
    CaprCapture capture;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(capr_read_file(f.path.c_str(), &capture, &error), 1) << error;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("10 MB capture (%d lines) read in %.0f ms\n", capture.lines, ms);
    EXPECT_EQ((int32_t)capture.exchanges.size(), blocks);
    EXPECT_EQ(capture.skipped, blocks);
    EXPECT_EQ(capture.firstSkipped, 3);
}

}  // namespace
