// The request frame on the wire and the reply framing rule.
#include "core_fixture.h"

namespace {

const std::string currentVolumePayload = " 000 001 002 003 004 005 006 007\x04";

class LinkFrameTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        start_up();
        cmd_execute(IDM_START_PORT);  // COM1 with the default settings
    }
    FakePort &port()
    {
        return fake_port("COM1");
    }

    std::vector<uint8_t> send(int address, char letter, const std::string &payload)
    {
        pollContext.address = address;
        pollContext.commandLetter = (uint8_t)letter;
        snprintf(pollContext.payload, sizeof pollContext.payload, "%s", payload.c_str());
        size_t before = port().written.size();
        poll_send_request();
        return std::vector<uint8_t>(port().written.begin() + (long)before, port().written.end());
    }
};

TEST_F(LinkFrameTest, CurrentVolumeToAddress03IsTheWorkedExampleByteForByte)
{
    std::vector<uint8_t> expected = {0x3A, 0x30, 0x33, 0x56, 0x20, 0x30, 0x30, 0x30, 0x20, 0x30, 0x30, 0x31, 0x20,
                                     0x30, 0x30, 0x32, 0x20, 0x30, 0x30, 0x33, 0x20, 0x30, 0x30, 0x34, 0x20, 0x30,
                                     0x30, 0x35, 0x20, 0x30, 0x30, 0x36, 0x20, 0x30, 0x30, 0x37, 0x04, 0x6D};
    EXPECT_EQ(send(3, 'V', currentVolumePayload), expected);
    EXPECT_EQ(pollContext.sequence, 0);  // no sequence numbers: the counter stays
}

TEST_F(LinkFrameTest, WithSequenceNumbersTheCharacterFollowsTheLetterAndTheCheckByteIs4D)
{
    cmd_execute(IDM_SEQUENCE_YES);
    std::vector<uint8_t> frame = send(3, 'V', currentVolumePayload);
    ASSERT_EQ(frame.size(), 39u);
    EXPECT_EQ(frame[4], 0x20);
    EXPECT_EQ(frame[5], 0x20);  // the payload's first byte
    EXPECT_EQ(frame[37], 0x04);
    EXPECT_EQ(frame[38], 0x4D);
    EXPECT_EQ(pollContext.sequence, 1);
}

TEST_F(LinkFrameTest, PriceStatusRequestIsSixBytes)
{
    EXPECT_EQ(send(3, 'Z', "\x04"), (std::vector<uint8_t>{0x3A, 0x30, 0x33, 0x5A, 0x04, 0x05}));
    cmd_execute(IDM_SEQUENCE_YES);
    EXPECT_EQ(send(3, 'Z', "\x04").size(), 7u);
}

TEST_F(LinkFrameTest, EveryFrameSumsToAMultipleOf128AndTheCheckByteTakesEveryValue)
{
    // One payload byte before the EOT and two addresses make the check byte run through
    // all 128 values, EOT and ":" among them.
    std::vector<bool> seen(128, false);
    for (int address = 0; address <= 1; address++)
        for (int payloadByte = 0x01; payloadByte < 0x80; payloadByte++) {
            if (payloadByte == 0x04) continue;
            std::vector<uint8_t> frame = send(address, 'Y', std::string(1, (char)payloadByte) + "\x04");
            unsigned sum = 0;
            for (uint8_t byte : frame) sum += byte;
            EXPECT_EQ(sum % 128, 0u);
            ASSERT_LT(frame.back(), 0x80);
            seen[frame.back()] = true;
        }
    for (int value = 0; value < 128; value++) EXPECT_TRUE(seen[value]) << "check byte " << value;
}

TEST_F(LinkFrameTest, SequenceCharacterRunsFrom20To7FThenStartsAgain)
{
    cmd_execute(IDM_SEQUENCE_YES);
    for (int i = 0; i < 96; i++) EXPECT_EQ(send(0, 'R', "\x04")[4], 0x20 + i);
    EXPECT_EQ(pollContext.sequence, 0);
    EXPECT_EQ(send(0, 'R', "\x04")[4], 0x20);
}

TEST_F(LinkFrameTest, YesAndNoRestartTheSequenceEvenWithoutAChange)
{
    cmd_execute(IDM_SEQUENCE_YES);
    for (int i = 0; i < 5; i++) send(0, 'R', "\x04");
    cmd_execute(IDM_SEQUENCE_YES);
    EXPECT_EQ(send(0, 'R', "\x04")[4], 0x20);
    send(0, 'R', "\x04");
    cmd_execute(IDM_SEQUENCE_NO);
    EXPECT_EQ(pollContext.sequence, 0);
    EXPECT_EQ(send(0, 'R', "\x04").size(), 6u);  // no sequence character, counter untouched
    EXPECT_EQ(pollContext.sequence, 0);
    cmd_execute(IDM_SEQUENCE_YES);
    EXPECT_EQ(send(0, 'R', "\x04")[4], 0x20);
}

TEST_F(LinkFrameTest, SendingRaisesRtsFirstAndArmsTheExchange)
{
    pollContext.replyLength = 7;
    pollContext.eotSeen = 1;
    pollContext.replyTimedOut = 1;
    pollContext.txCount = 3;
    fake_clear_calls();
    send(3, 'Z', "\x04");
    ASSERT_FALSE(fake_calls().empty());
    EXPECT_EQ(fake_calls().front(), "rts COM1 1");
    EXPECT_EQ(port().rtsLevel(), 1);
    EXPECT_EQ(pollContext.replyLength, 0);
    EXPECT_EQ(pollContext.eotSeen, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 0);
    EXPECT_EQ(pollContext.txCount, 0);  // 3 wraps to 0
    EXPECT_EQ(pollContext.awaitingReply, 1);
    EXPECT_EQ(pollContext.statusDirty, 1);
    EXPECT_EQ(pollContext.turnaroundPending, 1);
    EXPECT_EQ(pollContext.turnaroundTicks.load(), 3);
    EXPECT_EQ(pollContext.replyTicks.load(), 100);
}

// The platform may hold the bytes written one at a time: the request asks for them to go
// out as soon as its last byte is written, not a step later.
TEST_F(LinkFrameTest, TheRequestIsFlushedRightAfterItsLastByte)
{
    send(3, 'Z', "\x04");
    send(3, 'V', currentVolumePayload);
    EXPECT_EQ(port().flushAt, (std::vector<size_t>{6, 6 + 38}));
}

TEST_F(LinkFrameTest, WithoutAnOpenPortTheExchangeIsArmedAllTheSame)
{
    pollContext.activePort = 255;
    send(3, 'Z', "\x04");
    EXPECT_TRUE(port().written.empty());
    EXPECT_EQ(pollContext.awaitingReply, 1);
}

// The reply framing rule, driven through the poll cycle as the timer drives it.
class ReplyFramingTest : public LinkFrameTest {
protected:
    void SetUp() override
    {
        LinkFrameTest::SetUp();
        cmd_execute(IDM_LOAD_TOTAL);  // a one-shot to address 00: no view, the store is what we read
        poll_cycle();                 // sends "L"
        ticks(3);
    }
    std::string stored() const
    {
        return std::string((const char *)pollContext.reply, (size_t)pollContext.replyLength);
    }
};

TEST_F(ReplyFramingTest, FirstEotEndsTheBodyAndTheByteAfterItCompletesTheReply)
{
    fake_queue("COM1", std::string(":00AB\x04\x04"
                                   "CD",
                                   9));
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(stored(), std::string(":00AB\x04", 6));
    EXPECT_EQ(pollContext.rxCount, 1);
    EXPECT_EQ(pollContext.replySkipped, 0);
    // Bytes after the completing one stay for the next reply.
    EXPECT_EQ(port().incoming.size(), 2u);
}

// Decision: a clean line for every request. Bytes left after a completed reply (trailing
// junk, a reply sent twice) are thrown away when the next request goes out.
TEST_F(ReplyFramingTest, LeftoversAreThrownAwayWhenTheNextRequestGoesOut)
{
    fake_queue("COM1", std::string(":00XY\x04"
                                   "cZZ",
                                   9));
    poll_cycle();  // completes, falls back to Current Volume
    EXPECT_EQ(port().incoming.size(), 2u);
    poll_cycle();  // sends the Current Volume request
    EXPECT_TRUE(port().incoming.empty());
    EXPECT_EQ(portRecords[0].rxDiscarded, 2);
    ticks(3);
    fake_queue("COM1", std::string(":00Q\x04"
                                   "c",
                                   6));
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(stored(), std::string(":00Q\x04", 5));
}

// The discard comes after RTS has gone up (a transceiver switching on can itself put a
// glitch on the receiver) and before the request's first byte (nothing the device sends in
// answer can be thrown away). Bytes the core had already fetched into the ring go too.
TEST_F(ReplyFramingTest, TheDiscardFallsBetweenRtsAndTheFirstByte)
{
    fake_queue("COM1", std::string(":00XY\x04"
                                   "c",
                                   7));
    poll_cycle();  // the reply completes; Current Volume is next
    // Two stray bytes: one fetched into the ring already, one still in the driver.
    fake_queue("COM1", "st");
    uint8_t fetched = 0;
    ASSERT_EQ(com_read(1001, &fetched), 1);
    portRecords[0].rxRing[portRecords[0].rxWriteIndex] = 'r';
    portRecords[0].rxWriteIndex++;
    portRecords[0].rxByteCount = 1;
    fake_clear_calls();
    size_t writtenBefore = port().written.size();
    poll_cycle();
    ASSERT_GT(port().written.size(), writtenBefore);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"rts COM1 1", "discard COM1"}));
    EXPECT_EQ(port().discardAt.back(), writtenBefore);
    EXPECT_EQ(portRecords[0].rxByteCount, 0);
    EXPECT_EQ(portRecords[0].rxDiscarded, 2);  // the ring's byte and the driver's
}

// Decision: a reply starts at ":", the request's sequence character (when it carried one)
// and its address digits. What comes before that start is thrown away and counted.
struct StartCase {
    const char *name;
    bool sequence;      // the request carried a sequence character (" ", the first)
    std::string line;   // what arrives after the request
    std::string reply;  // what the store holds when the reply completes
    int skipped;
};

TEST_F(ReplyFramingTest, AReplyStartsAtItsHeaderAndWhatComesBeforeIsThrownAway)
{
    const std::string own = std::string(":00ok\x04", 6);
    const std::string ownSequenced = std::string(": 00ok\x04", 7);
    // The Load Total request out, as a two-wire line hands it back with its end lost.
    const Bytes load = request_frame(0, 'L', "0110123456789");
    const std::string request(load.begin(), load.end());
    const Bytes loadSequenced = request_frame(0, 'L', "0110123456789", ' ');
    const std::string requestSequenced(loadSequenced.begin(), loadSequenced.end());
    const int n = (int)request.size();
    const StartCase cases[] = {
        {"the request back without its check byte", false, request.substr(0, n - 1) + own + "c", own, n - 1},
        {"the request back without its EOT and check byte", false, request.substr(0, n - 2) + own + "c", own, n - 2},
        {"the request back cut after its address", false, request.substr(0, 3) + own + "c", own, 3},
        {"the request back without its check byte, sequenced", true,
         requestSequenced.substr(0, requestSequenced.size() - 1) + ownSequenced + "c", ownSequenced,
         (int)requestSequenced.size() - 1},
        {"clean", false, own + "c", own, 0},
        {"junk before", false, "##x" + own + "c", own, 3},
        {"another address's reply before", false,
         std::string(":13zz\x04"
                     "c",
                     7) +
             own + "c",
         own, 7},
        {"a colon and one good digit", false, ":0" + own + "c", own, 2},
        {"colons", false, ":::" + own + "c", own, 3},
        {"a digit missing", false, ":0ok" + own + "c", own, 4},
        {"sequenced", true, ownSequenced + "c", ownSequenced, 0},
        {"an earlier request's sequence character", true,
         std::string(":~00old\x04"
                     "c",
                     9) +
             ownSequenced + "c",
         ownSequenced, 9},
        {"no sequence character where one is due", true, own + "c" + ownSequenced + "c", ownSequenced, 7},
        {"the colon as the sequence character's place", true, ":" + ownSequenced + "c", ownSequenced, 1},
    };
    for (const StartCase &c : cases) {
        for (int byteAtATime = 0; byteAtATime < 2; byteAtATime++) {
            SCOPED_TRACE(std::string(c.name) + (byteAtATime ? ", a byte a step" : ""));
            SetUp();
            // A fresh Load Total out, with or without the first sequence character " ".
            pollContext.sequence = 0;
            pollContext.useSequence = c.sequence ? 1 : 0;
            pollContext.function = FN_LOAD_TOTAL;
            pollContext.phase = PHASE_SEND;
            pollContext.awaitingReply = 0;
            pollContext.turnaroundPending = 0;
            poll_cycle();
            ticks(3);
            if (byteAtATime) {
                for (char byte : c.line) {
                    fake_queue("COM1", std::string(1, byte));
                    poll_cycle();
                }
            } else {
                fake_queue("COM1", c.line);
                poll_cycle();
            }
            EXPECT_EQ(pollContext.awaitingReply, 0);
            EXPECT_EQ(pollContext.replyTimedOut, 0);
            EXPECT_EQ(stored(), c.reply);
            EXPECT_EQ(pollContext.replySkipped, c.skipped);
        }
    }
}

// After its header a reply's body may hold any byte value but EOT, ":" included.
TEST_F(ReplyFramingTest, AfterTheHeaderEveryByteValueIsStored)
{
    std::string body;
    for (int value = 0; value < 256; value++)
        if (value != 0x04) body.push_back((char)value);
    fake_queue("COM1", ":00" + body +
                           "\x04"
                           "c");
    poll_cycle();
    ASSERT_EQ(pollContext.replyLength, 259);
    EXPECT_EQ(std::string((char *)pollContext.reply + 3, 255), body);
    EXPECT_EQ(pollContext.replySkipped, 0);
}

TEST_F(ReplyFramingTest, EotWithoutTheByteAfterItTimesOut)
{
    fake_queue("COM1", std::string(":00AB\x04", 6));
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 1);
    EXPECT_EQ(pollContext.eotSeen, 1);
    ticks(100);
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_EQ(pollContext.rxCount, 0);
}

// Decision: no byte is stored past the 500th; a full store without an EOT ends the
// exchange as a time-out, and what keeps arriving is thrown away before the next start.
TEST_F(ReplyFramingTest, AFullStoreWithoutEotEndsTheExchangeAsTimedOut)
{
    fake_queue("COM1", ":00" + std::string(497, 'x') +
                           "yz\x04"
                           "c");
    poll_cycle();
    EXPECT_EQ(pollContext.replyLength, 500);
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_EQ(fake_sleeps(), std::vector<int32_t>{250});
    EXPECT_EQ(pollContext.rxCount, 0);
    EXPECT_EQ(std::string(port().incoming.begin(), port().incoming.end()), "yz\x04"
                                                                           "c");
    EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);  // the one-shot fell back all the same

    poll_cycle();
    EXPECT_TRUE(port().incoming.empty());
    ticks(3);
    fake_queue("COM1", std::string("yz\x04"
                                   ":00ok\x04"
                                   "c",
                                   10));  // a late tail, then the reply
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(stored(), std::string(":00ok\x04", 6));
    EXPECT_EQ(pollContext.replySkipped, 3);
}

TEST_F(ReplyFramingTest, An500thByteThatIsEotStillWaitsForTheByteAfterIt)
{
    fake_queue("COM1", ":00" + std::string(496, 'x') + "\x04");
    poll_cycle();
    EXPECT_EQ(pollContext.replyLength, 500);
    EXPECT_EQ(pollContext.awaitingReply, 1);
    fake_queue("COM1", "c");
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 0);
    EXPECT_EQ(pollContext.replyLength, 500);
}

// Decision: at most 500 bytes thrown away per exchange, then it ends as timed out, so a
// babbling line that never starts a reply cannot hold the exchange open.
TEST_F(ReplyFramingTest, FiveHundredBytesWithoutAStartEndTheExchange)
{
    fake_queue("COM1", std::string(499, '#'));
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 1);
    EXPECT_EQ(pollContext.replySkipped, 499);
    fake_queue("COM1", "#:00ok\x04"
                       "c");
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_EQ(pollContext.replySkipped, 500);
    EXPECT_EQ(fake_sleeps(), std::vector<int32_t>{250});
}

// Decision: a "reply" equal byte for byte to the request is its echo (a two-wire line
// hands the request back first): dropped, and collection goes on in the same exchange.
struct EchoCase {
    const char *name;
    bool sequence;
    int echoes;       // whole echoes before the reply
    std::string cut;  // bytes after the echoes, before the reply (an echo cut short, junk)
    int skipped;
};

TEST_F(ReplyFramingTest, TheRequestsOwnEchoIsDroppedAndTheReplyAfterItTaken)
{
    const EchoCase cases[] = {
        {"one echo", false, 1, "", 0},
        {"one echo, sequenced", true, 1, "", 0},
        {"two echoes", false, 2, "", 0},
        {"an echo cut short before the reply", false, 1, ":00L", 4},
        {"an echo cut short, sequenced", true, 0, ":00L", 4},
        // The whole request but its check byte, then the reply's ":": not the reply.
        {"an echo without its check byte", false, 0, "cut 1", 0},
        {"an echo without its check byte, sequenced", true, 0, "cut 1", 0},
        {"an echo without its last two bytes", false, 0, "cut 2", 0},
        {"an echo, then one without its check byte", false, 1, "cut 1", 0},
        {"no echo", false, 0, "", 0},
    };
    for (const EchoCase &c : cases) {
        for (int byteAtATime = 0; byteAtATime < 2; byteAtATime++) {
            SCOPED_TRACE(std::string(c.name) + (byteAtATime ? ", a byte a step" : ""));
            SetUp();
            pollContext.useSequence = c.sequence ? 1 : 0;
            pollContext.function = FN_LOAD_TOTAL;
            pollContext.phase = PHASE_SEND;
            pollContext.awaitingReply = 0;
            pollContext.turnaroundPending = 0;
            size_t before = port().written.size();
            poll_cycle();
            std::string request(port().written.begin() + (long)before, port().written.end());
            std::string reply = c.sequence ? std::string(":") + request[4] + "00ok\x04" : std::string(":00ok\x04");
            std::string line;
            for (int i = 0; i < c.echoes; i++) line += request;
            // "cut N": the request again without its last N bytes, thrown away as such.
            std::string cut = c.cut;
            int skipped = c.skipped;
            if (cut.compare(0, 4, "cut ") == 0) {
                cut = request.substr(0, request.size() - (size_t)std::stoi(cut.substr(4)));
                skipped = (int)cut.size();
            }
            line += cut + reply + "c";
            ticks(3);
            if (byteAtATime) {
                for (char byte : line) {
                    fake_queue("COM1", std::string(1, byte));
                    poll_cycle();
                }
            } else {
                fake_queue("COM1", line);
                poll_cycle();
            }
            EXPECT_EQ(pollContext.awaitingReply, 0);
            EXPECT_EQ(pollContext.replyTimedOut, 0);
            EXPECT_EQ(stored(), reply);
            EXPECT_EQ(pollContext.echoBytes, c.echoes * (int)request.size());
            EXPECT_EQ(pollContext.replySkipped, skipped);
            EXPECT_EQ(pollContext.rxCount, 1) << "counted as one reply";
        }
    }
}

TEST_F(ReplyFramingTest, AnEchoAloneTimesOut)
{
    std::string request(port().written.begin(), port().written.end());
    fake_queue("COM1", request);
    poll_cycle();
    ticks(100);
    poll_cycle();
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_EQ(pollContext.echoBytes, (int)request.size());
    EXPECT_EQ(pollContext.replySkipped, 0);
}

// The line came back while a request was out (it went to the dead line): the next step
// ends the exchange as timed out without the 250 ms hold, and the one after polls again.
TEST_F(ReplyFramingTest, ALineThatComesBackEndsTheExchangeUnderWayAtOnce)
{
    poll_line_back();
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_TRUE(fake_sleeps().empty());
    size_t before = port().written.size();
    poll_cycle();
    EXPECT_GT(port().written.size(), before);
    // The hold is skipped once only: a later time-out holds as before.
    ticks(103);
    poll_cycle();
    EXPECT_EQ(fake_sleeps(), std::vector<int32_t>{250});
}

TEST_F(ReplyFramingTest, ALineThatComesBackDuringTheTurnaroundEndsItToo)
{
    SetUp();
    pollContext.function = FN_LOAD_TOTAL;
    pollContext.phase = PHASE_SEND;
    pollContext.awaitingReply = 0;
    pollContext.turnaroundPending = 0;
    poll_cycle();
    ASSERT_EQ(pollContext.turnaroundPending, 1);
    poll_line_back();
    poll_cycle();
    EXPECT_EQ(port().rtsLevel(), 0);
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_TRUE(fake_sleeps().empty());
}

TEST_F(ReplyFramingTest, ALineThatComesBackWithNoExchangeUnderWayChangesNothing)
{
    fake_queue("COM1", std::string(":00ok\x04"
                                   "c",
                                   7));
    poll_cycle();
    ASSERT_EQ(pollContext.awaitingReply, 0);
    poll_line_back();
    EXPECT_EQ(pollContext.skipHold, 0);
    EXPECT_EQ(pollContext.replyTicks.load(), 100);
}

}  // namespace

// The check byte that completes a reply is verified: a reply whose check byte is wrong is
// drawn marked as such (junk, never values), a good one fresh, a time-out stale.
TEST_F(LinkFrameTest, AReplysCheckByteDecidesItsCellsMark)
{
    const struct {
        const char *name;
        int reply;  // 0: none (a time-out)
        int checkRight;
        int mark;
    } cases[] = {
        {"a good reply", 1, 1, DISP_FRESH},
        {"a wrong check byte", 1, 0, DISP_CHECK_BAD},
        {"a time-out", 0, 0, DISP_STALE},
    };
    cmd_execute(IDM_METER_TOTALS);
    auto exchange = [&](int reply, int checkRight) {
        poll_cycle();  // the request
        ticks(POLL_TURNAROUND_TICKS);
        poll_cycle();  // RTS down
        if (reply) {
            std::string bytes = ":00M" + std::string(190, '1') + "\x04";
            uint8_t check = poll_check_byte((const uint8_t *)bytes.data(), (int32_t)bytes.size());
            bytes += (char)(checkRight ? check : (check ^ 0x01));
            fake_queue("COM1", bytes);
        } else {
            ticks(POLL_REPLY_TICKS);
        }
        int32_t pump = pollContext.pump;
        poll_cycle();  // the reply, to its view
        EXPECT_EQ(pollContext.awaitingReply, 0);
        return pump;
    };
    exchange(1, 1);  // the first view after the choice clears the screen
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t pump = exchange(c.reply, c.checkRight);
        int row = pump % 8 < 4 ? 1 : 12, column = 1 + 17 * (pump % 4);
        EXPECT_EQ(screen.marks[row][column], c.mark) << "header";
        EXPECT_EQ(screen.marks[row + 8][column + 14], c.mark) << "last hose line";
        EXPECT_EQ(screen.replyCheckBad, c.reply && !c.checkRight ? 1 : 0);
    }
}
