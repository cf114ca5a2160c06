// The hand-made request: the operator's text read or refused with its reason, the letters
// that want a yes, the frame shown before sending equal to the one the engine writes, and
// the outcome of its exchange (a reply, a refusal, a time-out, a request not taken), and the
// capture log telling it from the polling's requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "field/exchange_log.h"
#include "field/hand_request.h"
#include "link/link.h"
#include "poll/poll.h"
#include "shell/shell.h"
#include "tests/support/request_frames.h"

namespace {

// One accepted request: the three texts as the operator types them, then the number and the bytes
// they must become. expectPayload includes the closing EOT, which most rows leave for hreq_parse
// to add.
struct Good {
    const char *address, *letter;
    std::string payload;
    int32_t expectAddress;
    std::string expectPayload;
};

TEST(HandRequestText, ReadsWhatARequestCanCarry)
{
    const Good cases[] = {
        {"3", "V", " 000", 3, " 000\x04"},
        {"03", "Z", "", 3, "\x04"},
        {"99", "X", "ab\\x04", 99, "ab\x04"},             // the EOT given is kept, not doubled
        {"00", "L", "\\x41\\\\\\x7f", 0, "A\\\x7f\x04"},  // \xHH in either case, \\ a backslash
        {"7", "O", std::string(HREQ_PAYLOAD_MAX, 'a'), 7, std::string(HREQ_PAYLOAD_MAX, 'a') + "\x04"},
    };
    for (const Good &c : cases) {
        HreqRequest r;
        char error[160] = "";
        ASSERT_EQ(hreq_parse(c.address, c.letter, c.payload.c_str(), &r, error, sizeof error), 1)
            << c.payload << ": " << error;
        EXPECT_EQ(r.address, c.expectAddress);
        EXPECT_EQ(r.letter, (uint8_t)c.letter[0]);
        // The length counts the closing EOT: " 000" gives 5 bytes, and the longest payload gives
        // HREQ_PAYLOAD_MAX + 1.
        EXPECT_EQ(std::string(r.payload, (size_t)r.payloadLength), c.expectPayload);
        // A zero byte follows the payload without being counted in payloadLength, so the buffer
        // needs room for the longest payload, its EOT and this zero.
        EXPECT_EQ(r.payload[r.payloadLength], 0);
    }
}

struct Bad {
    const char *address, *letter;
    std::string payload;
    const char *reason;  // a part of the message
};

TEST(HandRequestText, RefusesWhatNoRequestCouldCarryWithTheReason)
{
    // Exactly the length that the accepting test above lets through, so one more character is the
    // first length refused. The last row is too long and also has a byte after its EOT; the length
    // is the reason expected there.
    const std::string longest(HREQ_PAYLOAD_MAX, 'a');
    const Bad cases[] = {
        {"100", "V", "", "00 to 99"},
        {"-1", "V", "", "00 to 99"},
        {"", "V", "", "00 to 99"},
        {"0x", "V", "", "00 to 99"},
        {"03", "v", "", "A to Z"},
        {"03", "VV", "", "A to Z"},
        {"03", "", "", "A to Z"},
        {"03", "1", "", "A to Z"},
        {"03", "V", "a\\x04b", "EOT"},
        {"03", "V", "\\x04\\x04", "EOT"},
        {"03", "V", "a\\x00", "0 byte"},
        {"03", "V", "\\q", "backslash"},
        {"03", "V", "\\x4", "backslash"},
        {"03", "V", longest + "a", "longer than a request can carry"},
        {"03", "V", longest + "\\x04b", "longer than a request can carry"},
    };
    for (const Bad &c : cases) {
        HreqRequest r;
        char error[160] = "";
        EXPECT_EQ(hreq_parse(c.address, c.letter, c.payload.c_str(), &r, error, sizeof error), 0)
            << c.address << " " << c.letter << " " << c.payload.size();
        // Matches just a part of the message, so its wording may change as long as this part
        // stays.
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
    }
}

TEST(HandRequestText, LettersThatChangeTheDeviceWantAYes)
{
    for (char letter : std::string("VTSZPMFY")) {
        EXPECT_EQ(hreq_changes_device((uint8_t)letter), 0) << letter;
        EXPECT_NE(std::string(hreq_letter_text((uint8_t)letter)).find("reads"), std::string::npos);
    }
    // Q is a letter the program has no text for, and it still wants a yes: an unknown letter
    // counts as one that changes the device.
    for (char letter : std::string("LROAXQ")) EXPECT_EQ(hreq_changes_device((uint8_t)letter), 1) << letter;
    EXPECT_NE(std::string(hreq_letter_text('L')).find("Load Total"), std::string::npos);
    EXPECT_NE(std::string(hreq_letter_text('R')).find("Reset Totals"), std::string::npos);
    EXPECT_NE(std::string(hreq_letter_text('O')).find("dispenser type"), std::string::npos);
    EXPECT_NE(std::string(hreq_letter_text('Q')).find("does not know"), std::string::npos);
}

// Driven as a front end drives the engine: the observer around every step, hreq_follow after.
class HandRequestTest : public ::testing::Test {
protected:
    // The tests that loop over cases also call this by hand, to begin each case from a fresh
    // state. Thread start fails just while shell_start runs, which leaves the test to run the poll
    // cycles itself, one at a time, through step().
    void SetUp() override
    {
        fake_reset();
        shell_init();
        xlog_init();
        hreq_init();
        fake_fail_thread_start(true);
        shell_start();
        fake_fail_thread_start(false);
        xlog_begin();
        cmd_execute(IDM_START_PORT);
    }
    void TearDown() override
    {
        fake_join_threads();
    }
    void step(void)
    {
        xlog_step_before();
        poll_cycle();
        xlog_step_after();
        hreq_follow();
        // The clock moves after the cycle and its observers, so everything within one step happens
        // at the same fake time.
        fake_advance_ms(POLL_TICK_MS);
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; i++) tick_step();
    }
    // The fake port keeps everything written to it, so the bytes of this step are those past the
    // size noted before it. The result is empty when the step wrote nothing.
    std::vector<uint8_t> sent_in_step(void)
    {
        size_t before = fake_port("COM1").written.size();
        step();
        const std::vector<uint8_t> &w = fake_port("COM1").written;
        return std::vector<uint8_t>(w.begin() + (long)before, w.end());
    }
    HreqRequest parsed(const char *address, const char *letter, const char *payload)
    {
        HreqRequest r;
        char error[160];
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this
        // function has one to return.
        EXPECT_EQ(hreq_parse(address, letter, payload, &r, error, sizeof error), 1) << error;
        return r;
    }
};

// Appends the check byte, computed over the whole frame from the colon to the EOT: the 7 bytes of
// ":00V00\x04" become 8.
std::string with_check(const std::string &frame)
{
    Bytes bytes(frame.begin(), frame.end());
    return frame + (char)check_byte_of(bytes);
}

// The frame shown before sending is the one the engine writes, sequence character included.
TEST_F(HandRequestTest, TheFrameShownIsTheFrameSent)
{
    for (int sequence : {0, 1}) {
        SetUp();
        if (sequence) cmd_execute(IDM_SEQUENCE_YES);
        HreqRequest r = parsed("45", "X", "a\\x7F\\x1B");
        uint8_t shown[HREQ_FRAME_SIZE];
        // Built before hreq_send, from the sequence settings the engine holds at that moment, as a
        // front end would to show the frame first.
        int32_t length = hreq_frame(&r, pollContext.useSequence, pollContext.sequence, shown);
        ASSERT_EQ(hreq_send(&r), 1);
        EXPECT_EQ(hreq_state(), HREQ_WAITING);
        // One request at a time: a second is not taken while the first still waits.
        EXPECT_EQ(hreq_send(&r), 0);
        EXPECT_EQ(sent_in_step(), std::vector<uint8_t>(shown, shown + length));
        EXPECT_EQ(hreq_state(), HREQ_OUT);
        // Compared with a frame built separately as well, since the shown and the sent frame could
        // agree and both be wrong. 0x20 is the sequence character expected first; -1 means the
        // frame has none.
        EXPECT_EQ(std::vector<uint8_t>(shown, shown + length),
                  request_frame(45, 'X', "a\x7F\x1B", sequence ? 0x20 : -1));
    }
}

// One way for an exchange to end. The last three fields are the outcome expected; with no reply,
// checkOk and refused are both 0.
struct End {
    const char *name;
    std::string reply;  // "" for none
    bool refuseWrites;
    int32_t end, checkOk, refused;
};

TEST_F(HandRequestTest, TheOutcomeOfItsExchange)
{
    const End ends[] = {
        {"a reply", with_check(":03Y0I1\x04"), false, HREQ_REPLY, 1, 0},
        {"a reply with a bad check byte", ":03Y0I1\x04\x7F", false, HREQ_REPLY, 0, 0},
        {"a refusal", with_check(":03?Q\x04"), false, HREQ_REPLY, 1, 1},
        {"no reply", "", false, HREQ_TIMEOUT, 0, 0},
        {"a request the line did not take", "", true, HREQ_UNSENT, 0, 0},
    };
    for (const End &c : ends) {
        SetUp();
        // A polling exchange is under way: the hand-made request waits for its end.
        step();
        // The letter matches the one in the queued reply: ":03?Q" goes with Q, ":03Y0I1" with Y.
        // An empty reply has no '?', so it takes Y too.
        HreqRequest r = parsed("03", c.reply.find('?') != std::string::npos ? "Q" : "Y", " 00");
        ASSERT_EQ(hreq_send(&r), 1);
        ticks(POLL_TURNAROUND_TICKS);
        // The answer to the polling's own request. The step that takes it ends that exchange, and
        // the hand-made request goes out in the step after, hence still HREQ_WAITING below.
        fake_queue("COM1", with_check(":00V00\x04"));
        step();
        EXPECT_EQ(hreq_state(), HREQ_WAITING) << c.name;
        // Set only now, once the polling's request has been written, so that the hand-made one is
        // the first write refused. Its state is still HREQ_OUT after that step; HREQ_UNSENT shows
        // when the exchange ends.
        fake_port("COM1").refuseWrites = c.refuseWrites;
        step();
        EXPECT_EQ(hreq_state(), HREQ_OUT) << c.name;
        ticks(POLL_TURNAROUND_TICKS);
        if (!c.reply.empty()) fake_queue("COM1", c.reply);
        if (c.reply.empty()) ticks(POLL_REPLY_TICKS);
        step();
        ASSERT_EQ(hreq_state(), HREQ_ENDED) << c.name;
        HreqOutcome o;
        ASSERT_EQ(hreq_outcome(&o), 1);
        EXPECT_EQ(o.end, c.end) << c.name;
        EXPECT_EQ(o.checkOk, c.checkOk) << c.name;
        EXPECT_EQ(o.refused, c.refused) << c.name;
        // The outcome holds the full frame even when the line did not take it.
        EXPECT_EQ(std::vector<uint8_t>(o.sent, o.sent + o.sentLength), request_frame(3, (char)r.letter, " 00"))
            << c.name;
        if (c.end == HREQ_REPLY) {
            EXPECT_EQ(std::string((const char *)o.reply.bytes, (size_t)o.reply.length), c.reply) << c.name;
            EXPECT_EQ(o.replyMs, 10.0) << c.name;
        }
        // Polling goes on with the next pump.
        EXPECT_EQ(sent_in_step(), request_frame(0, 'V', eight_hoses(1))) << c.name;
    }
}

}  // namespace

// In the capture log a note stands right before the hand-made request's tx line, and before
// no request of the polling, so that a report can tell the operator's request apart.
TEST_F(HandRequestTest, TheLogTellsItFromThePolling)
{
    std::string path = ::testing::TempDir() + "hand_request_test.log";
    // Removes what an earlier run may have left, so that the counts below are of this run's lines
    // alone.
    std::remove(path.c_str());
    xlog_init();
    char reason[96];
    ASSERT_TRUE(xlog_open(path.c_str(), reason, sizeof reason)) << reason;
    xlog_begin();
    step();  // the polling's first request
    HreqRequest r = parsed("45", "Y", "");
    ASSERT_EQ(hreq_send(&r), 1);
    // No reply is queued in this test, so each exchange has to time out. The first wait ends the
    // polling's request and lets the hand-made one out; the second ends that and lets the polling
    // go on.
    ticks(POLL_REPLY_TICKS);
    for (int i = 0; i < 3; i++) step();
    ticks(POLL_REPLY_TICKS);
    for (int i = 0; i < 3; i++) step();
    // Finishes the log before it is read back.
    xlog_finish();
    std::ifstream in(path);
    std::string line, before;
    int handNotes = 0, handRequests = 0, pollingRequests = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, event, first;
        words >> time >> event >> first;
        if (event == "note" && first == "hand-made") handNotes++;
        if (event == "tx") {
            bool hand = line.find(" addr=45 cmd=Y ") != std::string::npos;
            (hand ? handRequests : pollingRequests)++;
            // Checks both directions: the hand-made tx must have the note on the line just before
            // it, and a polling tx must not. Any other line between note and tx would fail it.
            EXPECT_EQ(before.find("note hand-made addr=45 cmd=Y") != std::string::npos, hand) << line;
        }
        before = line;
    }
    EXPECT_EQ(handNotes, 1);
    EXPECT_EQ(handRequests, 1);
    // One polling request before the hand-made one and at least one after it.
    EXPECT_GE(pollingRequests, 2);
}
