// Replay of a capture and the line monitor, fed directly: no line, no clock of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <string>
#include <vector>
#include <unistd.h>

#include "sim/sim_parser.h"
#include "sim/sim_model.h"
#include "sim/sim_monitor.h"
#include "sim/sim_capture.h"
#include "sim/sim_trace.h"
#include "tests/sim/sim_requests.h"
#include "trace/capture.h"

namespace {

std::string hex(const Bytes &b)
{
    std::string s;
    char two[4];
    for (size_t i = 0; i < b.size(); i++) {
        snprintf(two, sizeof two, "%02X", b[i]);
        s += (i ? " " : "") + std::string(two);
    }
    return s;
}

Bytes framed(const std::string &body)  // ":" body EOT check
{
    Bytes f(body.begin(), body.end());
    f.insert(f.begin(), ':');
    f.push_back(0x04);
    f.push_back(check_of(f));
    return f;
}

SimRequest decoded(const Bytes &frame)
{
    SimRequest q;
    simp_reset();
    EXPECT_EQ(simp_decode(frame.data(), (int32_t)frame.size(), &q), 1);
    return q;
}

// ---- Sequence characters put back ------------------------------------------------------

TEST(Replay, SequenceCharacterAndCheckByte)
{
    Bytes plain = framed("03R0");
    Bytes seq21 = framed("!03R0");
    Bytes seq7E = framed("~03R0");
    Bytes badPlain = plain;
    badPlain.back() = (uint8_t)((badPlain.back() + 5) & 0x7F);
    Bytes badSeq21 = seq21;
    badSeq21.back() = (uint8_t)((badSeq21.back() + 5) & 0x7F);
    Bytes noisy = {'j', 'k'};
    noisy.insert(noisy.end(), plain.begin(), plain.end());
    Bytes noisySeq = {'j', 'k'};
    noisySeq.insert(noisySeq.end(), seq21.begin(), seq21.end());
    Bytes noCheck(plain.begin(), plain.end() - 1);
    Bytes noCheckSeq(seq21.begin(), seq21.end() - 1);
    struct Case {
        const char *what;
        Bytes recorded;
        int recordedSequence, newSequence;
        Bytes expected;
    } cases[] = {
        {"none to none", plain, -1, -1, plain},
        {"none to one", plain, -1, '!', seq21},
        {"one to another", seq21, '!', '~', seq7E},
        {"one to none", seq21, '!', -1, plain},
        {"a wrong check byte stays wrong by as much", badPlain, -1, '!', badSeq21},
        {"noise before the frame stays", noisy, -1, '!', noisySeq},
        {"no check byte recorded", noCheck, -1, '!', noCheckSeq},
        {"no frame at all", {'x', 'y'}, -1, '!', {'x', 'y'}},
    };
    for (const Case &c : cases) {
        uint8_t out[64];
        int32_t n = simc_reseq(c.recorded.data(), (int32_t)c.recorded.size(), c.recordedSequence, c.newSequence, out,
                               sizeof out);
        EXPECT_EQ(hex(Bytes(out, out + n)), hex(c.expected)) << c.what;
    }
    uint8_t small[4];
    EXPECT_EQ(simc_reseq(seq21.data(), (int32_t)seq21.size(), '!', '~', small, sizeof small), 0);
}

TEST(Replay, RecordedOutcomesInOrderThenAgain)
{
    Bytes z = request(3, 'Z', "");
    Bytes zSeq = request(3, 'Z', "", '!');
    std::string reply1 = hex(framed("03Z161111112111111111"));
    std::string reply2 = hex(framed("03Z162111112111111111"));
    std::string capture = "0.000000 note start program=ventra-tester time=2026-12-15T08:00:00+00:00\n"
                          "0.1 tx addr=03 cmd=Z seq=- len=6 hex=" +
                          hex(z) +
                          "\n"
                          "0.2 rx addr=03 cmd=Z len=24 hex=" +
                          reply1 +
                          " check=ok reply-ms=30\n"
                          "0.3 tx addr=03 cmd=Z seq=- len=6 hex=" +
                          hex(z) +
                          "\n"
                          "1.6 timeout addr=03 cmd=Z len=0 hex= text=\"\"\n"
                          "1.7 tx addr=03 cmd=Z seq=21 len=7 hex=" +
                          hex(zSeq) +
                          "\n"
                          "1.8 rx addr=03 cmd=Z len=25 hex=" +
                          hex(framed("!03Z162111112111111111")) + " check=ok reply-ms=45\n";
    CaprCapture c;
    capr_read_text(capture.data(), capture.size(), &c);
    simc_load(&c);
    EXPECT_EQ(simc_requests(), 1);

    struct Step {
        int outcome;
        std::string reply;
        double replyMs;
    } steps[] = {
        {SIMC_REPLY, reply1, 30},
        {SIMC_SILENT, "", -1},
        {SIMC_REPLY, reply2, 45},
        {SIMC_REPLY, reply1, 30},
    };
    SimRequest q = decoded(z);
    for (const Step &s : steps) {
        uint8_t out[SIMM_REPLY_SIZE];
        SimcAnswer a;
        EXPECT_EQ(simc_answer(&q, out, sizeof out, &a), s.outcome);
        EXPECT_EQ(hex(Bytes(out, out + a.length)), s.reply);
        EXPECT_EQ(a.replyMs, s.replyMs);
    }

    // The same request with a sequence character matches, and gets its own back.
    SimRequest withSeq = decoded(request(3, 'Z', "", '%'));
    uint8_t out[SIMM_REPLY_SIZE];
    SimcAnswer a;
    simc_load(&c);
    ASSERT_EQ(simc_answer(&withSeq, out, sizeof out, &a), SIMC_REPLY);
    EXPECT_EQ(hex(Bytes(out, out + a.length)), hex(framed("%03Z161111112111111111")));

    // Another address, another payload: never recorded.
    for (const Bytes &other : {request(4, 'Z', ""), request(3, 'P', "01")}) {
        SimRequest q2 = decoded(other);
        EXPECT_EQ(simc_answer(&q2, out, sizeof out, &a), SIMC_UNMATCHED);
    }
}

// ---- The table's bounds ----------------------------------------------------------------

CaprExchange recorded(int32_t line, const Bytes &request, const Bytes &reply)
{
    CaprExchange e;
    e.line = line;
    e.address = (request[1] - '0') * 10 + (request[2] - '0');
    e.command = request[3];
    e.sequence = -1;
    e.request = request;
    e.answered = !reply.empty();
    e.reply = reply;
    e.replyCut = 0;
    e.replyMs = -1;
    return e;
}

Bytes answer_to(const Bytes &frame, int *outcome)
{
    SimRequest q = decoded(frame);
    uint8_t out[SIMF_PLAN_SIZE];
    SimcAnswer a;
    *outcome = simc_answer(&q, out, sizeof out, &a);
    return Bytes(out, out + a.length);
}

// However long the capture, the table stays within its bounds: a request's first outcomes
// in their order, every request's first while there is room for requests (one asked late
// included), replies cut to what a reply can carry; what it leaves out is counted, with the
// capture line of the first.
TEST(ReplayTable, KeepsWithinItsBoundsAndCountsWhatItLeftOut)
{
    simc_clear();
    int32_t line = 1;
    Bytes z = request(3, 'Z', "");
    for (int32_t i = 0; i < SIMC_MAX_OUTCOMES + 5; i++) {
        CaprExchange e = recorded(line++, z, framed("03Z" + std::to_string(100000 + i)));
        simc_add(&e);
    }
    SimcCounts c;
    simc_counts(&c);
    EXPECT_EQ(c.unkept, 5);
    EXPECT_EQ(c.firstUnkept, SIMC_MAX_OUTCOMES + 1);
    int outcome;
    for (int32_t i = 0; i < SIMC_MAX_OUTCOMES; i++) answer_to(z, &outcome);
    EXPECT_EQ(hex(answer_to(z, &outcome)), hex(framed("03Z100000"))) << "round again after the last kept";

    // Outcomes after each request's first fill the byte bound; the first of a new request
    // is still kept after it.
    Bytes longReply = framed("03V" + std::string(SIMC_MAX_REPLY - 6, '7'));
    int64_t added = 0, firsts = 0;
    for (int32_t pump = 0; c.unkept == 5; pump++) {
        Bytes v = request(3, 'V', payload_for('V', pump % 16) + std::to_string(pump / 16));
        firsts++;
        for (int32_t i = 0; i < SIMC_MAX_OUTCOMES && c.unkept == 5; i++) {
            CaprExchange e = recorded(line++, v, longReply);
            simc_add(&e);
            simc_counts(&c);
            added++;
        }
    }
    int64_t further = added - 1 - firsts;  // the last one was left out
    EXPECT_LE(further * SIMC_MAX_REPLY, (int64_t)SIMC_MAX_BYTES);
    EXPECT_GT((further + 1) * (SIMC_MAX_REPLY + 256), (int64_t)SIMC_MAX_BYTES) << "the byte bound, not another";
    EXPECT_EQ(c.firstUnkept, SIMC_MAX_OUTCOMES + 1) << "still the first left out";
    Bytes late = request(7, 'P', "05");
    CaprExchange e = recorded(line++, late, framed("07P1234"));
    simc_add(&e);
    EXPECT_EQ(hex(answer_to(late, &outcome)), hex(framed("07P1234")));
    EXPECT_EQ(outcome, SIMC_REPLY);

    // Requests beyond the bound are left out; a reply too long to send is cut; bytes that
    // are no request are left out.
    for (int32_t address = 0; simc_requests() < SIMC_MAX_REQUESTS; address++) {
        Bytes l = request(address % 20, 'L', std::to_string(1000000000000LL + address));
        CaprExchange one = recorded(line++, l, {});
        simc_add(&one);
    }
    simc_counts(&c);
    int32_t unkeptBefore = c.unkept;
    Bytes tooMany = request(9, 'S', "01");
    CaprExchange over = recorded(line++, tooMany, framed("09S1"));
    simc_add(&over);
    answer_to(tooMany, &outcome);
    EXPECT_EQ(outcome, SIMC_UNMATCHED);
    simc_counts(&c);
    EXPECT_EQ(c.unkept, unkeptBefore + 1);
    EXPECT_EQ(c.requests, SIMC_MAX_REQUESTS);
    EXPECT_EQ(c.exchanges, line - 1);
    EXPECT_EQ(c.cut, 0);

    simc_clear();
    Bytes huge = framed("03Z" + std::string(SIMC_MAX_REPLY + 100, '5'));
    CaprExchange cut = recorded(12, z, huge);
    CaprExchange junk = recorded(14, z, framed("03Z1"));
    junk.request = {'j', 'u', 'n', 'k', 0x04, 0x00};
    simc_add(&cut);
    simc_add(&junk);
    simc_counts(&c);
    EXPECT_EQ(c.cut, 1);
    EXPECT_EQ(c.firstCut, 12);
    EXPECT_EQ(c.unkept, 1);
    EXPECT_EQ(c.firstUnkept, 14);
    EXPECT_EQ(hex(answer_to(z, &outcome)), hex(Bytes(huge.begin(), huge.begin() + SIMC_MAX_REPLY)));
}

// ---- The line monitor --------------------------------------------------------------------

struct Heard {
    int64_t ms;
    Bytes bytes;
};

Bytes reply_of(const Bytes &frame)
{
    SimRequest q = decoded(frame);
    uint8_t out[SIMM_REPLY_SIZE];
    SimmNote note;
    int32_t n = simm_answer(&q, out, sizeof out, &note);
    return Bytes(out, out + n);
}

struct Exchange {
    Bytes request;
    int answered;
    Bytes reply;
};

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        simm_init(1);
        simm_set_frozen(1);
        char name[] = "/tmp/ventra-monitor-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;

        Bytes v = request(3, 'V', payload_for('V', 0));
        Bytes z = request(13, 'Z', "", '!');
        Bytes r = request(3, 'R', "");
        Bytes m = request(3, 'M', payload_for('M', 2));
        Bytes p = request(3, 'P', "01");
        Bytes o = request(0, 'O', "GilbarcoCL");
        Bytes badZReply = reply_of(z);
        badZReply.back() ^= 0x11;
        expected = {{v, 1, reply_of(v)}, {z, 1, badZReply},   {r, 1, reply_of(r)},
                    {m, 0, {}},          {p, 1, reply_of(p)}, {o, 1, reply_of(o)}};
        // Noise first, a reply with a bad check byte, an R reply that reads as an R request
        // with sequence character "0", a request left without reply for longer than the
        // reply time-out, junk after a reply.
        stream = {{0, {'j', 'u', 'n', 'k'}},
                  {10, v},
                  {130, reply_of(v)},
                  {200, z},
                  {240, badZReply},
                  {300, r},
                  {320, reply_of(r)},
                  {400, m},
                  {1600, p},
                  {1650, reply_of(p)},
                  {1660, {'x', 0x9B}},
                  {1700, o},
                  {1720, reply_of(o)}};
    }
    void TearDown() override
    {
        unlink(path.c_str());
    }

    // Feeds the stream cut into pieces of size bytes (0: one piece per entry of the stream);
    // each piece is heard at the time of its last byte. Returns the trace.
    std::string run(size_t size)
    {
        EXPECT_EQ(simt_open(path.c_str()), 1);
        std::vector<std::pair<int64_t, uint8_t>> bytes;
        for (const Heard &h : stream)
            for (uint8_t b : h.bytes) bytes.push_back({h.ms, b});
        simn_start(0);
        size_t step = size ? size : 1;
        for (size_t at = 0; at < bytes.size();) {
            size_t n = step;
            if (!size) {
                n = 1;
                while (at + n < bytes.size() && bytes[at + n].first == bytes[at].first) n++;
            }
            if (at + n > bytes.size()) n = bytes.size() - at;
            // A read never holds bytes heard far apart: a piece ends where the line was quiet.
            for (size_t i = 1; i < n; i++)
                if (bytes[at + i].first - bytes[at + i - 1].first > 100) n = i;
            Bytes piece;
            for (size_t i = 0; i < n; i++) piece.push_back(bytes[at + i].second);
            int64_t t = bytes[at + n - 1].first * 1000000;
            simn_idle(t);
            simn_heard(piece.data(), (int32_t)piece.size(), t);
            at += n;
        }
        simn_finish(5000 * 1000000LL);
        simt_close();
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string path;
    std::vector<Exchange> expected;
    std::vector<Heard> stream;
};

TEST_F(Monitor, SplitsAtEveryPieceSizeIntoTheSamePairs)
{
    for (size_t size : {0, 1, 2, 3, 5, 7, 64, 4096}) {
        std::string trace = run(size);
        CaprCapture c;
        capr_read_text(trace.data(), trace.size(), &c);
        ASSERT_EQ(c.exchanges.size(), expected.size()) << size << "\n" << trace;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(hex(c.exchanges[i].request), hex(expected[i].request)) << size << " #" << i;
            EXPECT_EQ(c.exchanges[i].answered, expected[i].answered) << size << " #" << i;
            EXPECT_EQ(hex(c.exchanges[i].reply), hex(expected[i].reply)) << size << " #" << i;
        }
        EXPECT_EQ(c.skipped, 0) << trace;
    }
}

TEST_F(Monitor, VerdictsTimesNoiseAndSummary)
{
    std::string trace = run(0);
    auto has = [&](const std::string &text) { return trace.find(text) != std::string::npos; };
    EXPECT_TRUE(has("0.010000 noise len=4 hex=6A 75 6E 6B\n")) << trace;  // written when the request began
    EXPECT_TRUE(has(" check=ok reply-ms=120\n")) << trace;                // V: 10 ms to 130 ms
    EXPECT_TRUE(has(" check=bad reply-ms=40\n")) << trace;                // Z with its bad check byte
    EXPECT_TRUE(has("1.600000 timeout addr=03 cmd=M len=0")) << trace;
    EXPECT_TRUE(has("noise len=2 hex=78 9B\n")) << trace;
    // The summary lines by key: overall, then address 03.
    std::vector<std::string> summaries;
    for (size_t at = trace.find(" summary "); at != std::string::npos; at = trace.find(" summary ", at + 1))
        summaries.push_back(trace.substr(at, trace.find('\n', at) - at) + " ");
    ASSERT_EQ(summaries.size(), 4u) << trace;  // overall, then 00, 03 and 13
    std::string at03;
    for (const std::string &line : summaries)
        if (line.find(" addr=03 ") != std::string::npos) at03 = line;
    for (const char *pair : {" requests=6 ", " V=1 ", " Z=1 ", " P=1 ", " R=1 ", " M=1 ", " O=1 ", " replies=5 ",
                             " timeouts=1 ", " check-bad=1 ", " echoes=0 ", " refused=0 ", " discarded=6 ",
                             " min-ms=20 ", " median-ms=40 ", " p95-ms=120 ", " max-ms=120 ", " bad=0 ", " noise=2 "})
        EXPECT_NE(summaries[0].find(pair), std::string::npos) << pair << " in" << summaries[0];
    for (const char *pair : {" requests=4 ", " replies=3 ", " timeouts=1 ", " check-bad=0 ", " median-ms=50 ",
                             " max-ms=120 ", " addr=03 "})
        EXPECT_NE(at03.find(pair), std::string::npos) << pair << " in" << at03;
}

}  // namespace

namespace {

// The value of key= in a summary line, -1 when absent.
long long summary_value(const std::string &line, const std::string &key)
{
    size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1 : strtoll(line.c_str() + at + key.size() + 2, nullptr, 10);
}

// A two-wire line hands the request back at once: its echo is no request and no time-out.
// The same request again after the reply time-out is a new request. Noise goes to the
// addresses as a tester counts discarded bytes, so the addresses add up to the whole.
TEST_F(Monitor, AnEchoIsNoRequestAndTheAddressesAddUp)
{
    Bytes v = request(3, 'V', payload_for('V', 0));
    Bytes z = request(13, 'Z', "", '!');
    stream = {{0, v},
              {2, v},
              {40, {'a', 'b'}},
              {120, reply_of(v)},
              {130, {'x', 'y', 'z'}},
              {200, z},
              {230, reply_of(z)},
              {300, v},
              {1400, v},
              {1420, reply_of(v)}};
    std::string trace = run(0);
    CaprCapture c;
    capr_read_text(trace.data(), trace.size(), &c);
    ASSERT_EQ(c.exchanges.size(), 4u) << trace;
    EXPECT_EQ(c.exchanges[0].answered, 1) << "the echo took the reply's place";
    EXPECT_EQ(hex(c.exchanges[0].reply), hex(reply_of(v)));
    EXPECT_EQ(c.exchanges[2].answered, 0) << "V again after the time-out: a new request";
    EXPECT_NE(trace.find(" note echo addr=03 bytes=" + std::to_string(v.size()) + "\n"), std::string::npos) << trace;
    long long overall = -1, sum = 0;
    for (size_t at = trace.find(" summary "); at != std::string::npos; at = trace.find(" summary ", at + 1)) {
        std::string line = trace.substr(at, trace.find('\n', at) - at) + " ";
        if (summary_value(line, "addr") < 0) {
            overall = summary_value(line, "discarded");
            EXPECT_EQ(summary_value(line, "echoes"), 1) << line;
            EXPECT_EQ(summary_value(line, "requests"), 4) << line;
        } else {
            sum += summary_value(line, "discarded");
        }
        long long wanted = summary_value(line, "addr") == 3 ? 2 : summary_value(line, "addr") == 13 ? 3 : -1;
        if (wanted >= 0) {
            EXPECT_EQ(summary_value(line, "discarded"), wanted) << line;
        }
    }
    EXPECT_EQ(overall, 5);
    EXPECT_EQ(sum, overall);
}

}  // namespace
