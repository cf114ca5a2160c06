// The poll cycle: one step of the exchange per timer call, the phase table, the pump and
// address rules, Price's two exchanges, one-shots, time-outs and split replies.
#include "core_fixture.h"

namespace {

// A Current Volume reply as the device lays it out: status at 6, hose h's one-character
// field at 7 + 12 (h - 1) and its 10-character field after it.
std::string current_volume_reply(int address, char status)
{
    std::string reply = ":" + two_digits(address) + "V00" + status;
    for (int hose = 1; hose <= 8; hose++)
        reply += std::string(1, (char)('A' + hose - 1)) + "000001234" + (char)('0' + hose) + ";";
    return reply + "\x04" + "c";
}

class PollTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        start_up();
    }
    void start(void)
    {
        cmd_execute(IDM_START_PORT);
        screen.clearPending = 0;
        fake_clear_calls();
    }
    FakePort &port()
    {
        return fake_port("COM1");
    }

    // One timer call; the bytes it wrote.
    std::vector<uint8_t> cycle(void)
    {
        size_t before = port().written.size();
        poll_cycle();
        return std::vector<uint8_t>(port().written.begin() + (long)before, port().written.end());
    }
    // Request out, turnaround over, the reply there: the call that hands it to the view.
    std::vector<uint8_t> exchange(const std::string &reply)
    {
        std::vector<uint8_t> request = cycle();
        ticks(3);
        fake_queue("COM1", reply);
        cycle();
        return request;
    }
};

TEST_F(PollTest, WithoutAStartedPortTimerCallsDoNothing)
{
    for (int i = 0; i < 5; i++) poll_cycle();
    EXPECT_TRUE(fake_calls().empty());
    EXPECT_EQ(pollContext.phase, PHASE_SEND);
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.txCount, 0);
}

// The road of one request: operator, port, frame, turnaround, reply, view, next request.
TEST_F(PollTest, TheRoadOfOneRequest)
{
    cmd_execute(IDM_COM2);
    cmd_execute(IDM_DEVICE_3);
    fake_clear_calls();
    cmd_execute(IDM_START_PORT);
    EXPECT_EQ(pollContext.activePort, 1002);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"open COM2", "configure COM2 9600 8 0 1", "timeouts COM2",
                                                      "dtr COM2", "rts_raise COM2", "discard COM2", "rts COM2 0"}));
    FakePort &com2 = fake_port("COM2");
    pollContext.statusDirty = 0;

    poll_cycle();
    EXPECT_EQ(com2.written, request_frame(3, 'V', eight_hoses(0)));
    EXPECT_EQ(com2.written.back(), 0x6D);
    EXPECT_EQ(com2.rtsLevel(), 1);
    EXPECT_EQ(pollContext.phase, PHASE_CURRENT_VOLUME);
    EXPECT_EQ(pollContext.statusDirty, 1);

    // Turnaround: nothing happens until the tick thread has counted 3 ticks.
    pollContext.statusDirty = 0;
    fake_queue("COM2", current_volume_reply(3, 'F'));
    poll_cycle();
    ticks(2);
    poll_cycle();
    EXPECT_EQ(com2.rtsLevel(), 1);
    EXPECT_EQ(com2.reads, 0);
    ticks(1);
    poll_cycle();
    EXPECT_EQ(com2.rts, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_GT(com2.reads, 0);

    // The whole reply was waiting: the same call completed it and drew the view.
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.statusDirty, 1);
    EXPECT_EQ(pollContext.rxCount, 1);
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S: F");
    EXPECT_EQ(cells(2, 1, 15), "H#1 A0000012341");
    EXPECT_EQ(cells(9, 1, 15), "H#8 H0000012348");
    EXPECT_GT(fake_screen_changes(1), 0);
    EXPECT_EQ(pollContext.pumpInBank, 1);
    EXPECT_EQ(pollContext.phase, PHASE_SEND);

    size_t sent = com2.written.size();
    poll_cycle();
    EXPECT_EQ(std::vector<uint8_t>(com2.written.begin() + (long)sent, com2.written.end()),
              request_frame(3, 'V', eight_hoses(1)));
}

TEST_F(PollTest, DefaultsAskAboutPump00AtAddress00)
{
    start();
    EXPECT_EQ(cycle(), request_frame(0, 'V', eight_hoses(0)));
}

struct RequestCase {
    int function;
    char letter;
    std::string payload;
    int address;
    int phase;
};

// PHASE_SEND for every function, with device 3, bank 2, pump 5 in the bank, sale group 6,
// sale pump 1, and 7 as the address of the request before.
TEST_F(PollTest, PhaseSendBuildsTheRequestOfEveryFunction)
{
    const RequestCase cases[] = {
        {FN_CURRENT_VOLUME, 'V', eight_hoses(5), 13, PHASE_CURRENT_VOLUME},
        {FN_STORED_TOTALS, 'T', eight_hoses(5), 13, PHASE_STORED_TOTALS},
        {FN_SALE_INFO, 'S', "09", 13, PHASE_SALE_INFO},
        {FN_PRICE, 'Z', "", 7, PHASE_PRICE_STATUS},
        {FN_LOAD_TOTAL, 'L', "0110123456789", 7, PHASE_LOAD_TOTAL},
        {FN_RESET_TOTALS, 'R', "", 7, PHASE_RESET_TOTALS},
        {FN_METER_TOTALS, 'M', " 05", 13, PHASE_METER_TOTALS},
        {FN_FLOW_RATE, 'F', " 05", 13, PHASE_FLOW_RATE},
        {FN_STATUS, 'Y', " 05", 13, PHASE_STATUS},
        {FN_DISPENSER_TYPE, 'O', "Tokheim", 0, PHASE_DISPENSER_TYPE},
    };
    start();
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.function);
        pollContext.function = c.function;
        pollContext.phase = PHASE_SEND;
        pollContext.awaitingReply = 0;
        pollContext.turnaroundPending = 0;
        pollContext.device = 3;
        pollContext.bank = 2;
        pollContext.pumpInBank = 5;
        pollContext.saleGroup = 6;
        pollContext.salePump = 1;
        pollContext.address = 7;
        strcpy(pollContext.dispenserType, "Tokheim");
        EXPECT_EQ(cycle(), request_frame(c.address, c.letter, c.payload));
        EXPECT_EQ(pollContext.phase, c.phase);
        EXPECT_EQ(pollContext.address, c.address);
    }
}

struct BankCase {
    int bank, pumpInBank, pump, address;
};

TEST_F(PollTest, BankRuleGivesPumpAndAddress)
{
    const BankCase cases[] = {{0, 0, 0, 3},  {0, 7, 7, 3},   {1, 0, 8, 3},  {1, 7, 15, 3},
                              {2, 5, 5, 13}, {3, 5, 13, 13}, {3, 7, 15, 13}};
    start();
    for (const BankCase &c : cases) {
        pollContext.function = FN_METER_TOTALS;
        pollContext.phase = PHASE_SEND;
        pollContext.awaitingReply = pollContext.turnaroundPending = 0;
        pollContext.device = 3;
        pollContext.bank = c.bank;
        pollContext.pumpInBank = c.pumpInBank;
        EXPECT_EQ(cycle(), request_frame(c.address, 'M', " " + two_digits(c.pump))) << c.bank << " " << c.pumpInBank;
        EXPECT_EQ(pollContext.pump, c.pump);
    }
}

TEST_F(PollTest, SaleGroupRuleGivesPumpAndAddress)
{
    const BankCase cases[] = {{0, 0, 0, 4}, {3, 3, 15, 4}, {4, 0, 0, 14}, {6, 1, 9, 14}, {7, 3, 15, 14}};
    start();
    for (const BankCase &c : cases) {
        pollContext.function = FN_SALE_INFO;
        pollContext.phase = PHASE_SEND;
        pollContext.awaitingReply = pollContext.turnaroundPending = 0;
        pollContext.device = 4;
        pollContext.saleGroup = c.bank;
        pollContext.salePump = c.pumpInBank;
        EXPECT_EQ(cycle(), request_frame(c.address, 'S', two_digits(c.pump))) << c.bank << " " << c.pumpInBank;
    }
}

TEST_F(PollTest, CurrentVolumeOnBank1RunsThrough8To15AndStaysThere)
{
    start();
    pollContext.bank = 1;
    std::vector<int> pumps;
    for (int i = 0; i < 10; i++) {
        exchange(current_volume_reply(0, 'I'));
        pumps.push_back(pollContext.pump);
    }
    EXPECT_EQ(pumps, (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 8, 9}));
    EXPECT_EQ(pollContext.bank, 1);
}

TEST_F(PollTest, BankIncrementStepsSaleGroupForSaleInfoAndBankOtherwise)
{
    pollContext.function = FN_SALE_INFO;
    pollContext.saleGroup = 7;
    pollContext.bank = 2;
    bank_increment();
    EXPECT_EQ(pollContext.saleGroup, 0);
    EXPECT_EQ(pollContext.bank, 2);
    for (int function : {FN_CURRENT_VOLUME, FN_PRICE, FN_STATUS, FN_DISPENSER_TYPE}) {
        pollContext.function = function;
        pollContext.bank = 3;
        pollContext.saleGroup = 5;
        pollContext.statusDirty = 0;
        bank_increment();
        EXPECT_EQ(pollContext.bank, 0);
        EXPECT_EQ(pollContext.saleGroup, 5);
        EXPECT_EQ(pollContext.statusDirty, 0);
    }
}

struct PhaseCase {
    int phase;
    std::string header;  // at the cell of pump index 5 (row 12, column 18; Sale Info row 1)
    int row;
    int pumpInBankAfter, salePumpAfter;
};

// Every phase with a view, once the reply is in: which view, which counter, which phase next.
TEST_F(PollTest, EveryPhaseActionOnACompleteReply)
{
    const PhaseCase cases[] = {
        {PHASE_CURRENT_VOLUME, "P# 06 S: Q", 12, 0, 3}, {PHASE_STORED_TOTALS, "P# 06 S: 7", 12, 0, 3},
        {PHASE_SALE_INFO, "P# 06 S: B", 1, 7, 0},       {PHASE_PRICE, "P# 06 S: 2", 12, 0, 3},
        {PHASE_METER_TOTALS, "P# 06   M ", 12, 0, 3},   {PHASE_FLOW_RATE, "P# 06  FR ", 12, 0, 3},
        {PHASE_STATUS, "P# 06  ST ", 12, 0, 3},
    };
    start();
    for (const PhaseCase &c : cases) {
        SCOPED_TRACE(c.phase);
        disp_reset();
        pollContext.phase = c.phase;
        pollContext.pump = 5;
        pollContext.pumpInBank = 7;
        pollContext.salePump = 3;
        ReplyStore store;
        store.put(0, ':').put(3, '1').put(4, '7').put(6, 'Q');
        memcpy(pollContext.reply, store.bytes, sizeof store.bytes);
        pollContext.savedStatuses[5] = '2';
        poll_cycle();
        EXPECT_EQ(cells(c.row, 18, 10), c.header);
        EXPECT_EQ(pollContext.phase, PHASE_SEND);
        EXPECT_EQ(pollContext.pumpInBank, c.pumpInBankAfter);
        EXPECT_EQ(pollContext.salePump, c.salePumpAfter);
        EXPECT_EQ(pollContext.awaitingReply, 0);  // nothing sent in the same call
    }
}

TEST_F(PollTest, OneShotPhasesFallBackWithoutViewOrCounters)
{
    start();
    for (int phase : {PHASE_LOAD_TOTAL, PHASE_RESET_TOTALS}) {
        disp_reset();
        pollContext.phase = phase;
        pollContext.function = phase == PHASE_LOAD_TOTAL ? FN_LOAD_TOTAL : FN_RESET_TOTALS;
        pollContext.previousFunction = FN_METER_TOTALS;
        pollContext.pumpInBank = 3;
        pollContext.reply[0] = ':';
        EXPECT_TRUE(cycle().empty());
        EXPECT_EQ(pollContext.phase, PHASE_SEND);
        EXPECT_EQ(pollContext.function, FN_METER_TOTALS);
        EXPECT_EQ(pollContext.pumpInBank, 3);
        EXPECT_TRUE(screen_blank());
    }
}

TEST_F(PollTest, AnUnknownPhaseOnlyGoesBackToSend)
{
    start();
    pollContext.phase = PHASE_LAST + 1;
    pollContext.pumpInBank = 2;
    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(pollContext.phase, PHASE_SEND);
    EXPECT_EQ(pollContext.pumpInBank, 2);
    EXPECT_EQ(cycle().size(), request_frame(0, 'V', eight_hoses(2)).size());
}

// Price: the status request to the address before it, then the price request at once.
TEST_F(PollTest, PriceTakesTwoExchangesAndKeepsTheStatuses)
{
    start();
    cmd_execute(IDM_DEVICE_2);
    pollContext.address = 12;
    cmd_execute(IDM_PRICE);
    screen.clearPending = 0;

    EXPECT_EQ(cycle(), request_frame(12, 'Z', ""));
    EXPECT_EQ(pollContext.phase, PHASE_PRICE_STATUS);
    ticks(3);
    fake_queue("COM1", ":12Z00ABCDEFGHIJKLMNOP\x04"
                       "c");
    EXPECT_EQ(cycle(), request_frame(2, 'P', "00"));  // sent by the call that took the status reply
    EXPECT_EQ(std::string((char *)pollContext.savedStatuses, 16), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(pollContext.phase, PHASE_PRICE);
    EXPECT_EQ(pollContext.awaitingReply, 1);

    ticks(3);
    std::string price = ":02P0";
    for (int hose = 1; hose <= 8; hose++) price += "1.2" + std::to_string(hose) + "3.4" + std::to_string(hose) + ",";
    fake_queue("COM1", price + "\x04" + "c");
    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S: A");
    EXPECT_EQ(cells(2, 1, 15), "H#1 1.21 3.41  ");
    EXPECT_EQ(cells(9, 1, 15), "H#8 1.28 3.48  ");
    EXPECT_EQ(pollContext.pumpInBank, 1);
    EXPECT_EQ(pollContext.phase, PHASE_SEND);
    EXPECT_EQ(cycle(), request_frame(2, 'Z', ""));
}

TEST_F(PollTest, PriceStatusRequestGoesWhereTheRequestBeforeWentAcrossABankIncrement)
{
    start();
    pollContext.function = FN_PRICE;
    pollContext.device = 2;
    pollContext.bank = 1;
    pollContext.address = 2;
    exchange(":02Z00ABCDEFGHIJKLMNOP\x04"
             "c");  // status reply; P to 2 is now out
    ticks(3);
    fake_queue("COM1", ":02P0\x04"
                       "c");
    poll_cycle();
    bank_increment();
    EXPECT_EQ(pollContext.bank, 2);
    EXPECT_EQ(cycle(), request_frame(2, 'Z', ""));
    ticks(3);
    fake_queue("COM1", ":02Z00ABCDEFGHIJKLMNOP\x04"
                       "c");
    EXPECT_EQ(cycle(), request_frame(12, 'P', "01"));
}

// Decision: with sequence numbers the status bytes are one later, 7 to 22, like every view.
TEST_F(PollTest, PriceStatusesMoveByOneWithSequenceNumbers)
{
    start();
    cmd_execute(IDM_SEQUENCE_YES);
    pollContext.function = FN_PRICE;
    exchange(": 00Z0xABCDEFGHIJKLMNOP\x04"
             "c");
    EXPECT_EQ(std::string((char *)pollContext.savedStatuses, 16), "ABCDEFGHIJKLMNOP");
}

// Decision: without a status reply the headers show no state, not what the store still
// holds of an earlier reply.
TEST_F(PollTest, PriceStatusesAfterATimeOutAreBlank)
{
    start();
    pollContext.function = FN_PRICE;
    memcpy(pollContext.reply, ":00Z00abcdefghijklmnop", 22);
    cycle();
    ticks(100);
    EXPECT_EQ(cycle(), request_frame(0, 'P', "00"));
    EXPECT_EQ(std::string((char *)pollContext.savedStatuses, 16), std::string(16, ' '));
    // The price reply times out too: the view gets a first byte of 0 and shows its header alone.
    ticks(100);
    cycle();
    EXPECT_EQ(pollContext.reply[0], 0);
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S:  ");
    EXPECT_EQ(cells(2, 1, 3), "   ");
}

// Only what the status reply brought: a refusal, or a reply that ends before a pump's
// status, gives blanks, never what the store holds of an earlier status reply.
TEST_F(PollTest, PriceStatusesFromARefusalOrAShortReplyAreBlankWhereItBroughtNone)
{
    struct {
        const char *name;
        std::string reply;
        std::string statuses;
    } cases[] = {
        {"a refusal", ":00?Z\x04", std::string(16, ' ')},
        {"eight statuses", ":00Z08ABCDEFGH\x04", "ABCDEFGH" + std::string(8, ' ')},
        {"sixteen", ":00Z16ABCDEFGHIJKLMNOP\x04", "ABCDEFGHIJKLMNOP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start();
        pollContext.function = FN_PRICE;
        exchange(":00Z16abcdefghijklmnop\x04"
                 "c");  // an earlier status reply; its price request now out
        ticks(3);
        fake_queue("COM1", ":00P0\x04"
                           "c");
        poll_cycle();
        exchange(c.reply + "c");
        EXPECT_EQ(std::string((char *)pollContext.savedStatuses, 16), c.statuses);
    }
}

// The views read a reply as its request was sent: sequence numbers switched on or off while
// a request is out change nothing of how its reply is read (the next request's will).
TEST_F(PollTest, SequenceNumbersSwitchedMidExchangeLeaveThatReplyAsItsRequestWasSent)
{
    for (int onBefore = 0; onBefore < 2; onBefore++) {
        SCOPED_TRACE(onBefore ? "switched off" : "switched on");
        SetUp();
        start();
        cmd_execute(onBefore ? IDM_SEQUENCE_YES : IDM_SEQUENCE_NO);
        cycle();
        cmd_execute(onBefore ? IDM_SEQUENCE_NO : IDM_SEQUENCE_YES);
        ticks(3);
        std::string reply = current_volume_reply(0, 'F');
        if (onBefore) reply.insert(1, " ");
        fake_queue("COM1", reply);
        poll_cycle();
        EXPECT_EQ(cells(1, 1, 10), "P# 01 S: F");
        EXPECT_EQ(cells(2, 1, 15), "H#1 A000001234"
                                   "1");
        EXPECT_EQ(cells(9, 1, 15), "H#8 H000001234"
                                   "8");
        EXPECT_EQ(pollContext.sequenceOut, onBefore);
        cycle();  // the next request is sent as now chosen
        EXPECT_EQ(pollContext.sequenceOut, 1 - onBefore);
    }
}

// And Price's statuses, kept from the status reply, likewise.
TEST_F(PollTest, PriceStatusesAreReadAsTheirRequestWasSent)
{
    start();
    pollContext.function = FN_PRICE;
    cycle();  // "Z" out without a sequence character
    cmd_execute(IDM_SEQUENCE_YES);
    ticks(3);
    fake_queue("COM1", ":00Z16ABCDEFGHIJKLMNOP\x04"
                       "c");
    poll_cycle();
    EXPECT_EQ(std::string((char *)pollContext.savedStatuses, 16), "ABCDEFGHIJKLMNOP");
}

struct AfterTypeCase {
    int command;
    char letter;
};

TEST_F(PollTest, AfterADispenserTypeRequestTheNextAddresslessRequestGoesTo00)
{
    const AfterTypeCase cases[] = {{IDM_PRICE, 'Z'}, {IDM_LOAD_TOTAL, 'L'}, {IDM_RESET_TOTALS, 'R'}};
    for (const AfterTypeCase &c : cases) {
        SetUp();
        start();
        pollContext.device = 5;
        cmd_execute(IDM_TYPE_WAYNE_CL);
        EXPECT_EQ(exchange(":00O\x04"
                           "c"),
                  request_frame(0, 'O', "WayneCL"));
        EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);
        cmd_execute(c.command);
        std::vector<uint8_t> frame = cycle();
        ASSERT_GE(frame.size(), 4u);
        EXPECT_EQ(frame[3], c.letter);
        EXPECT_EQ(frame[1], '0');
        EXPECT_EQ(frame[2], '0');
    }
}

// A reply that times out after some bytes: 250 ms hold, first byte zeroed, the rest as
// received, earlier leftovers beyond, counters stepped, rxCount and statusDirty unchanged.
TEST_F(PollTest, TimeOutPath)
{
    start();
    memcpy(pollContext.reply, "..........................OLD", 29);
    cycle();
    ticks(3);
    fake_queue("COM1", ":00V00G");
    poll_cycle();
    EXPECT_EQ(pollContext.replyLength, 7);
    ticks(50);
    fake_queue("COM1", "A");  // a byte reloads the reply countdown
    poll_cycle();
    EXPECT_EQ(pollContext.replyTicks.load(), 100);
    ticks(99);
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 1);
    EXPECT_TRUE(fake_sleeps().empty());
    pollContext.statusDirty = 0;
    ticks(1);
    poll_cycle();
    EXPECT_EQ(fake_sleeps(), std::vector<int32_t>{250});
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_EQ(pollContext.reply[0], 0);
    EXPECT_EQ(std::string((char *)pollContext.reply + 1, 7), "00V00GA");
    EXPECT_EQ(std::string((char *)pollContext.reply + 26, 3), "OLD");
    EXPECT_EQ(pollContext.rxCount, 0);
    EXPECT_EQ(pollContext.statusDirty, 0);
    EXPECT_EQ(pollContext.pumpInBank, 1);
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S:  ");  // header alone, no state: the reply never came
    EXPECT_EQ(cells(2, 1, 4), "    ");
}

// The terminal program's rhythm: no tick thread, one tick and then one call at each step.
// The turnaround ends at the third step after the request and a silent line times out at
// the hundredth, as with the thread's ticks between the calls; a reply that is there
// completes at the step that finds it.
TEST_F(PollTest, OneTickBeforeEachCallKeepsTheTurnaroundAndTheTimeOut)
{
    start();
    auto step = [this]() {
        tick_step();
        return cycle();
    };
    for (int exchange = 0; exchange < 2; exchange++) {
        SCOPED_TRACE(exchange);
        EXPECT_FALSE(step().empty()) << "the request";
        FakePort &com1 = port();
        size_t rtsBefore = com1.rts.size();
        for (int n = 1; n <= 2; n++) step();
        EXPECT_EQ(com1.rts.size(), rtsBefore) << "RTS still up after two steps";
        step();
        EXPECT_EQ(com1.rtsLevel(), 0) << "RTS down at the third step";
        if (exchange == 0) {
            for (int n = 4; n <= 99; n++) step();
            EXPECT_EQ(pollContext.awaitingReply, 1);
            EXPECT_TRUE(fake_sleeps().empty());
            step();
            EXPECT_EQ(fake_sleeps(), std::vector<int32_t>{250}) << "timed out at the hundredth step";
            EXPECT_EQ(pollContext.replyTimedOut, 1);
        } else {
            fake_queue("COM1", current_volume_reply(0, 'F'));
            step();
            EXPECT_EQ(pollContext.awaitingReply, 0);
            EXPECT_EQ(pollContext.rxCount, 1);
            EXPECT_EQ(fake_sleeps(), std::vector<int32_t>{250});
        }
        EXPECT_EQ(pollContext.phase, PHASE_SEND);
    }
}

// A port that did not open is no started port: nothing is framed, nothing counted as sent,
// the steps hold nobody up, and the status line says "D".
TEST_F(PollTest, AStartWhoseOpenFailedLeavesNoPortStarted)
{
    fake_port("COM1").absent = true;
    start();
    EXPECT_EQ(pollContext.activePort, 0);
    char title[STATUS_LINE_SIZE];
    status_line_build(title, sizeof title);
    EXPECT_NE(std::string(title).find("(SP: D 1, 9600, N, 8, 1)"), std::string::npos) << title;
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(cycle().empty());
        ticks(100);
        poll_cycle();
    }
    EXPECT_TRUE(fake_sleeps().empty());
    EXPECT_EQ(pollContext.pumpInBank, 0);
    EXPECT_EQ(pollContext.txCount, 0);
    EXPECT_EQ(pollContext.awaitingReply, 0);

    // The device there now: the next START polls it.
    fake_port("COM1").absent = false;
    start();
    EXPECT_EQ(pollContext.activePort, 1001);
    EXPECT_FALSE(cycle().empty());
    EXPECT_EQ(pollContext.txCount, 1);
}

// A started port that is closed under the engine (nothing in the program does this but the
// scan, which first takes the port away): the steps rest as with no port.
TEST_F(PollTest, APortClosedUnderTheEngineSendsNothing)
{
    start();
    com_close(pollContext.activePort);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(cycle().empty());
        ticks(100);
    }
    EXPECT_EQ(pollContext.txCount, 0);
}

// The same reply split over two timer calls at every byte position (between EOT and
// check byte included), and one byte per call, gives the same screen and state.
TEST_F(PollTest, AReplySplitAtAnyPositionGivesTheSameScreen)
{
    const std::string reply = current_volume_reply(0, 'F');
    start();
    exchange(reply);
    const std::string reference((const char *)screen.cells, sizeof screen.cells);
    ASSERT_EQ(cells(1, 1, 10), "P# 01 S: F");

    for (size_t split = 0; split <= reply.size(); split++) {
        SCOPED_TRACE(split);
        SetUp();
        start();
        cycle();
        ticks(3);
        fake_queue("COM1", reply.substr(0, split));
        poll_cycle();
        EXPECT_EQ(pollContext.awaitingReply, split == reply.size() ? 0 : 1);
        if (split < reply.size()) {
            ticks(1);
            fake_queue("COM1", reply.substr(split));
            poll_cycle();
        }
        EXPECT_EQ(pollContext.awaitingReply, 0);
        EXPECT_EQ(pollContext.replyTimedOut, 0);
        EXPECT_EQ(pollContext.rxCount, 1);
        EXPECT_EQ(pollContext.pumpInBank, 1);
        EXPECT_EQ(std::string((const char *)screen.cells, sizeof screen.cells), reference);
    }

    SetUp();
    start();
    cycle();
    ticks(3);
    for (char byte : reply) {
        fake_queue("COM1", std::string(1, byte));
        poll_cycle();
        ticks(1);
    }
    EXPECT_EQ(pollContext.rxCount, 1);
    EXPECT_EQ(std::string((const char *)screen.cells, sizeof screen.cells), reference);
}

// Noise before the reply, a reply to another address and the tail of a late one are
// thrown away: the reply's fields stay at their places.
TEST_F(PollTest, NoiseBeforeTheReplyLeavesItsBodyInPlace)
{
    start();
    std::string late = current_volume_reply(13, 'B');
    exchange("##" + current_volume_reply(10, 'H') + late.substr(20) + current_volume_reply(0, 'F'));
    EXPECT_EQ(pollContext.reply[6], 'F');
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S: F");
    EXPECT_EQ(cells(2, 1, 15), "H#1 A0000012341");
}

// Current Volume chosen while a Current Volume exchange is out: that reply clears the
// screen, the pump counter goes from 7 to 0, and the new run starts at pump 00 of bank 0.
TEST_F(PollTest, CurrentVolumeChosenMidExchange)
{
    start();
    pollContext.bank = 1;
    pollContext.pumpInBank = 3;
    cycle();
    disp_write("junk", 4);
    cmd_execute(IDM_CURRENT_VOLUME);
    ticks(3);
    fake_queue("COM1", current_volume_reply(0, 'F'));
    poll_cycle();
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(screen.clearPending, 0);
    EXPECT_EQ(pollContext.pumpInBank, 0);
    EXPECT_EQ(cycle(), request_frame(0, 'V', eight_hoses(0)));
}

TEST_F(PollTest, CurrentVolumeChosenWhileIdleAsksPump07First)
{
    start();
    cmd_execute(IDM_CURRENT_VOLUME);
    EXPECT_EQ(exchange(current_volume_reply(0, 'F')), request_frame(0, 'V', eight_hoses(7)));
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(exchange(current_volume_reply(0, 'F')), request_frame(0, 'V', eight_hoses(0)));
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S: F");
}

TEST_F(PollTest, StoredTotalsChosenDuringCurrentVolumeLetsTheOldViewClear)
{
    start();
    pollContext.pumpInBank = 4;
    cycle();
    cmd_execute(IDM_STORED_TOTALS);
    ticks(3);
    fake_queue("COM1", current_volume_reply(0, 'F'));
    poll_cycle();
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(cycle(), request_frame(0, 'T', eight_hoses(0)));
}

// Decision (a): a command that saves the function skips the save while a one-shot is
// selected, so Reset Totals cannot repeat without end.
TEST_F(PollTest, ASelectionWhileAOneShotIsSelectedKeepsTheFunctionToFallBackTo)
{
    const int commands[] = {IDM_RESET_TOTALS,     IDM_LOAD_TOTAL, IDM_PRICE,       IDM_METER_TOTALS,
                            IDM_FLOW_RATE_VALUES, IDM_STATUS,     IDM_TYPE_TOKHEIM};
    for (int command : commands) {
        SCOPED_TRACE(command);
        pollContext.function = FN_STORED_TOTALS;
        cmd_execute(IDM_LOAD_TOTAL);
        EXPECT_EQ(pollContext.previousFunction, FN_STORED_TOTALS);
        cmd_execute(command);
        EXPECT_EQ(pollContext.previousFunction, FN_STORED_TOTALS);
    }
}

TEST_F(PollTest, ResetTotalsIsSentOnceEvenWhenChosenOverLoadTotal)
{
    start();
    pollContext.function = FN_STORED_TOTALS;
    cmd_execute(IDM_LOAD_TOTAL);
    cmd_execute(IDM_RESET_TOTALS);
    // The device's acknowledgement (":00R0"): a "reply" equal to the request up to its EOT
    // would be the request's own echo.
    EXPECT_EQ(exchange(":00R0\x04"
                       "c"),
              request_frame(0, 'R', ""));
    EXPECT_EQ(pollContext.function, FN_STORED_TOTALS);
    std::vector<uint8_t> next = cycle();
    ASSERT_GE(next.size(), 4u);
    EXPECT_EQ(next[3], 'T');
}

// Decision (b): the fall-back of PHASE_LOAD_TOTAL runs only while the function is Load
// Total or the dispenser type, that of PHASE_RESET_TOTALS only while it is Reset Totals:
// a newer choice made while the one-shot is out stands.
TEST_F(PollTest, AChoiceMadeWhileAOneShotIsOutStands)
{
    start();
    pollContext.function = FN_STORED_TOTALS;
    cmd_execute(IDM_LOAD_TOTAL);
    cycle();  // "L" out
    cmd_execute(IDM_CURRENT_VOLUME);
    ticks(3);
    fake_queue("COM1", ":00L\x04"
                       "c");
    poll_cycle();
    EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);
    EXPECT_EQ(cycle()[3], 'V');
}

// A Load Total chosen while another one-shot is out runs next. Phase 4 ends both Load
// Total and the dispenser type: the one whose request was out decides.
TEST_F(PollTest, LoadTotalChosenWhileAnotherOneShotIsOutIsSentNext)
{
    struct OneShotCase {
        const char *name;
        int32_t command;
        char letter;
        std::string reply;
    };
    const OneShotCase cases[] = {
        {"Reset Totals", IDM_RESET_TOTALS, 'R',
         ":00R0\x04"
         "c"},
        {"dispenser type", IDM_TYPE_WAYNE_CL, 'O',
         ":00O\x04"
         "c"},
    };
    start();
    for (const OneShotCase &c : cases) {
        SCOPED_TRACE(c.name);
        cmd_execute(c.command);
        EXPECT_EQ(cycle()[3], c.letter);
        cmd_execute(IDM_LOAD_TOTAL);
        ticks(3);
        fake_queue("COM1", c.reply);
        poll_cycle();
        EXPECT_EQ(pollContext.function, FN_LOAD_TOTAL);
        EXPECT_EQ(exchange(":00L\x04"
                           "c")[3],
                  'L');
        EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);
    }
}

TEST_F(PollTest, PriceChosenWhileADispenserTypeIsOutStands)
{
    start();
    cmd_execute(IDM_TYPE_BENNETT_515);
    cycle();
    cmd_execute(IDM_PRICE);
    ticks(100);
    poll_cycle();  // the type request times out
    EXPECT_EQ(pollContext.function, FN_PRICE);
    EXPECT_EQ(cycle()[3], 'Z');
}

// A hand-made request waits for the moment between two exchanges of the polling (Price's
// status and price requests are one pair), goes out as any request, calls no view, moves
// no counter, and the polling goes on where it was, at the polling's own address.
TEST_F(PollTest, AHandMadeRequestGoesBetweenTwoExchangesOfThePolling)
{
    start();
    cmd_execute(IDM_DEVICE_2);
    pollContext.bank = 1;
    pollContext.address = 2;
    cmd_execute(IDM_PRICE);
    screen.clearPending = 0;
    EXPECT_EQ(cycle(), request_frame(2, 'Z', ""));
    ASSERT_EQ(poll_hand_request(45, 'X', "ab\x04"), 1);
    EXPECT_EQ(poll_hand_request(45, 'X', "ab\x04"), 0);  // one at a time
    ticks(3);
    fake_queue("COM1", ":02Z00ABCDEFGHIJKLMNOP\x04"
                       "c");
    EXPECT_EQ(cycle(), request_frame(2, 'P', "08"));  // the pair is not split
    ticks(3);
    fake_queue("COM1", ":02P0\x04"
                       "c");
    cycle();
    EXPECT_EQ(pollContext.pumpInBank, 1);
    std::string screenBefore;
    for (int row = 0; row < SCREEN_ROWS; row++) screenBefore += row_text(row);

    EXPECT_EQ(cycle(), request_frame(45, 'X', "ab"));
    EXPECT_EQ(pollContext.phase, PHASE_HAND_MADE);
    EXPECT_EQ(pollContext.handPending, 0);
    EXPECT_EQ(poll_hand_request(45, 'X', "ab\x04"), 0);  // nor while one is out
    ticks(3);
    fake_queue("COM1", ":45?X\x04"
                       "c");
    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(pollContext.handDone, 1);
    EXPECT_EQ(pollContext.rxCount, 3);
    std::string screenAfter;
    for (int row = 0; row < SCREEN_ROWS; row++) screenAfter += row_text(row);
    EXPECT_EQ(screenAfter, screenBefore);
    EXPECT_EQ(pollContext.pumpInBank, 1);
    EXPECT_EQ(pollContext.function, FN_PRICE);
    // The next status request goes where the polling's request before it went.
    EXPECT_EQ(cycle(), request_frame(2, 'Z', ""));
}

TEST_F(PollTest, AHandMadeRequestTakesTheNextSequenceCharacterAndMayTimeOut)
{
    start();
    cmd_execute(IDM_SEQUENCE_YES);
    exchange(": 00V00\x04"
             "c");
    ASSERT_EQ(poll_hand_request(3, 'L', "0110123456789\x04"), 1);
    EXPECT_EQ(cycle(), request_frame(3, 'L', "0110123456789", 0x21));
    ticks(100);
    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(pollContext.handDone, 1);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);
    EXPECT_EQ(cycle(), request_frame(0, 'V', eight_hoses(1), 0x22));
}

// What a frame cannot carry is refused, and nothing waits.
TEST_F(PollTest, AHandMadeRequestAFrameCannotCarryIsRefused)
{
    struct Refused {
        int32_t address;
        std::string payload;
    };
    const Refused cases[] = {
        {100, "\x04"},
        {-1, "\x04"},
        {3, ""},
        {3, "00"},
        {3, "0\x04"
            "0\x04"},
        {3, std::string(499, 'a') + "\x04"},
    };
    start();
    for (const Refused &c : cases) {
        EXPECT_EQ(poll_hand_request(c.address, 'V', c.payload.c_str()), 0) << c.address << " " << c.payload.size();
        EXPECT_EQ(pollContext.handPending, 0);
    }
    EXPECT_EQ(poll_hand_request(99, 'V', (std::string(498, 'a') + "\x04").c_str()), 1);
    std::vector<uint8_t> frame = cycle();
    EXPECT_EQ(frame.size(), 5u + 499u);
    EXPECT_EQ(frame, request_frame(99, 'V', std::string(498, 'a')));
}

}  // namespace
