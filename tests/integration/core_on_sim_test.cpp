// The core on the POSIX layer against ventra-sim over a real pseudo-terminal: the real
// port code, the real tick thread, the engine stepped every 10 ms as the front ends do.
// Expected replies come from the simulator itself (--reply-for with the same --seed and
// --frozen), expected screens from the reply positions the views read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "link/link.h"
#include "operator_side.h"
#include "platform/platform.h"
#include "platform/posix/posix_ports.h"
#include "platform/posix/serial_posix.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "sim_process.h"
#include "tests/support/request_frames.h"

namespace {

typedef std::vector<std::string> Args;

const std::string kSim = VENTRA_SIM_PATH;
const uint8_t EOT = 0x04;

// ---- Screens, as the views lay the replies out -----------------------------------------------

const int kOrigin[8][2] = {{1, 1}, {1, 18}, {1, 35}, {1, 52}, {12, 1}, {12, 18}, {12, 35}, {12, 52}};

struct Grid {
    std::string rows[SCREEN_ROWS];
    Grid()
    {
        for (std::string &r : rows) r = std::string(SCREEN_COLUMNS, ' ');
    }
    void put(int row, int column, const std::string &text)
    {
        rows[row].replace(column, text.size(), text);
    }
};

// The bytes at position up to the first 0, at most count.
std::string field(const Bytes &reply, size_t position, size_t count)
{
    std::string text;
    for (size_t i = position; i < position + count && i < reply.size() && reply[i] != 0; i++)
        text.push_back((char)reply[i]);
    return text;
}

std::string header(int pump, const char *format, uint8_t character)
{
    char text[32];
    snprintf(text, sizeof text, format, pump + 1, character);
    return text;
}

void lay_current_volume(Grid &g, int pump, const Bytes &r, int s)
{
    int row = kOrigin[pump % 8][0], column = kOrigin[pump % 8][1];
    g.put(row, column, header(pump, "P# %02d S: %c", r[6 + s]));
    for (int h = 1; h <= 8; h++)
        g.put(row + h, column,
              "H#" + std::to_string(h) + " " + (char)r[7 + s + 12 * (h - 1)] + field(r, 8 + s + 12 * (h - 1), 10));
}

void lay_stored_totals(Grid &g, int pump, const Bytes &r, int s)
{
    int row = kOrigin[pump % 8][0], column = kOrigin[pump % 8][1];
    uint8_t status = r[4 + s];
    g.put(row, column,
          header(pump,
                 status == '0'   ? "P# %02d S: I"
                 : status == '1' ? "P# %02d S: B"
                                 : "P# %02d S: %c",
                 status));
    if (status != '0') return;
    for (int h = 1; h <= 8; h++)
        g.put(row + h, column, "H#" + std::to_string(h) + " " + field(r, 6 + s + 11 * (h - 1), 10));
}

void lay_price(Grid &g, int pump, const Bytes &r, int s, uint8_t status)
{
    if (status == 0) return;
    int row = kOrigin[pump % 8][0], column = kOrigin[pump % 8][1];
    g.put(row, column, header(pump, "P# %02d S: %c", status));
    for (int h = 1; h <= 8; h++)
        g.put(row + h, column,
              "H#" + std::to_string(h) + " " + field(r, 5 + s + 9 * (h - 1), 4) + " " +
                  field(r, 9 + s + 9 * (h - 1), 4) + "  ");
}

// ---- The fixture ------------------------------------------------------------------------------

class CoreOnSim : public ::testing::Test {
protected:
    SimProcess sim;
    Args stateArgs;        // what fixes the device's replies: also given to --reply-for
    int32_t sent = 0;      // requests the engine has sent
    int32_t timeOuts = 0;  // exchanges that ended timed out

    void SetUp() override
    {
        ASSERT_EQ(core_start(), 1);
    }

    void TearDown() override
    {
        EXPECT_EQ(shell_stop(), 1);
        for (int32_t id = COM_FIRST_PORT_ID; id <= COM_LAST_PORT_ID; id++) com_close(id);
        sim.stop();
        for (int32_t n = POSIX_PORT_FIRST; n <= POSIX_PORT_LAST; n++) posix_port_map(n, nullptr);
    }

    void start_sim(const Args &state, const Args &more = {})
    {
        stateArgs = state;
        Args all = state;
        all.insert(all.end(), more.begin(), more.end());
        ASSERT_EQ(sim.start(kSim, all), 1) << "ventra-sim did not start";
        ASSERT_EQ(posix_port_map(1, sim.pty().c_str()), 1);
    }

    void start_port(int device)
    {
        cmd_execute(IDM_DEVICE_0 + device);
        cmd_execute(IDM_START_PORT);
    }

    Bytes reply_for(const Bytes &request)
    {
        return sim_reply_for(kSim, stateArgs, request);
    }

    // One timer step of the front end: the poll cycle, then the title when it changed.
    // Every Current Volume reply drawn, checked against the pump asked about (set by
    // check_draws): whose reply the cell shows, in order.
    std::vector<std::string> expectedCell;  // per pump index 0..7 of the device: its 9 rows
    struct Draw {
        int asked;
        int shown;  // the pump whose whole reply the cell shows; -1: none (a mixture)
    };
    std::vector<Draw> draws;

    void check_draws(int device)
    {
        Grid g = current_volume_bank(device);
        expectedCell.clear();
        for (int pump = 0; pump < 8; pump++) expectedCell.push_back(cell_rows(g, pump));
    }

    // A cell's rows without the pump number in its header (the view writes the number of
    // the pump asked about, whoever's reply it draws).
    static std::string cell_rows(const Grid &g, int pump)
    {
        std::string rows;
        for (int r = 0; r <= 8; r++)
            rows += g.rows[kOrigin[pump][0] + r].substr(kOrigin[pump][1] + (r ? 0 : 5), r ? 15 : 5) + "|";
        return rows;
    }

    std::string screen_cell(int pump)
    {
        Grid shown;
        for (int row = 0; row < SCREEN_ROWS; row++)
            shown.rows[row].assign((const char *)screen.cells[row], SCREEN_COLUMNS);
        return cell_rows(shown, pump);
    }

    // A fresh core and simulator for one case of a table, every draw of device 3's bank checked.
    void fresh_checked_run(const Args &state, const Args &more)
    {
        TearDown();
        SetUp();
        sent = timeOuts = 0;
        draws.clear();
        start_sim(state, more);
        check_draws(3);
    }

    int wrong_draws(void) const
    {
        int wrong = 0;
        for (const Draw &d : draws) wrong += d.shown != d.asked;
        return wrong;
    }

    void step()
    {
        int32_t txBefore = pollContext.txCount;
        int32_t awaiting = pollContext.awaitingReply;
        int32_t drawing = pollContext.phase == PHASE_CURRENT_VOLUME ? pollContext.pump : -1;
        poll_cycle();
        if (!expectedCell.empty() && drawing >= 0 && drawing < 8 && pollContext.phase == PHASE_SEND &&
            pollContext.replyTimedOut == 0 && awaiting == 1) {
            std::string cell = screen_cell(drawing);
            int shown = -1;
            for (int pump = 0; pump < 8; pump++)
                if (cell == expectedCell[pump]) shown = pump;
            draws.push_back({drawing, shown});
        }
        if (pollContext.txCount != txBefore) sent++;
        if (awaiting == 1 && pollContext.replyTimedOut == 1 && pollContext.awaitingReply == 0) timeOuts++;
        if (awaiting == 1 && pollContext.replyTimedOut == 1 && pollContext.txCount != txBefore) timeOuts++;
        shell_after_message();
        // Nothing the device sends may lead the engine outside its stores.
        ASSERT_LE(pollContext.replyLength, POLL_REPLY_SIZE);
        ASSERT_TRUE(screen.cursorRow >= 0 && screen.cursorRow < SCREEN_ROWS);
        ASSERT_TRUE(screen.cursorColumn >= 0 && screen.cursorColumn < SCREEN_COLUMNS);
        plat_sleep_ms(SHELL_TIMER_MS);
    }

    bool run_until(const std::function<bool()> &done, int seconds)
    {
        for (int i = 0; i < seconds * 100; i++) {
            if (done()) return true;
            step();
            if (HasFatalFailure()) return false;
        }
        return done();
    }

    // Runs until count more requests have gone out.
    bool run_requests(int32_t count, int seconds = 30)
    {
        int32_t target = sent + count;
        return run_until([&] { return sent >= target; }, seconds);
    }

    std::vector<Bytes> received(char letter)
    {
        std::vector<Bytes> frames;
        for (const TraceEvent &e : sim.trace("rx"))
            if (e.field("cmd") == std::string(1, letter)) frames.push_back(e.bytes());
        return frames;
    }

    void expect_screen(const Grid &expected)
    {
        for (int row = 0; row < SCREEN_ROWS; row++)
            EXPECT_EQ(std::string((const char *)screen.cells[row], SCREEN_COLUMNS), expected.rows[row])
                << "row " << row;
    }

    // The grid that one Current Volume bank cycle of device at pump indexes 0..7 leaves.
    Grid current_volume_bank(int device)
    {
        Grid g;
        for (int pump = 0; pump < 8; pump++) {
            Bytes reply = reply_for(request_frame(device, 'V', eight_hoses(pump)));
            EXPECT_GT(reply.size(), 100u) << "pump " << pump;
            if (reply.size() > 100) lay_current_volume(g, pump, reply, 0);
        }
        return g;
    }
};

// ---- Frames on the wire ---------------------------------------------------------------------

TEST_F(CoreOnSim, WorkedExampleFramesArriveByteForByte)
{
    const std::string volume03 = "3A 30 33 56 20 30 30 30 20 30 30 31 20 30 30 32 20 30 30 33 20 30 30 34 20 30 30 35 "
                                 "20 30 30 36 20 30 30 37 04 6D";
    const std::string volume03Sequence = "3A 30 33 56 20 20 30 30 30 20 30 30 31 20 30 30 32 20 30 30 33 20 30 30 34 "
                                         "20 30 30 35 20 30 30 36 20 30 30 37 04 4D";
    start_sim({"--frozen", "--seed", "1"}, {"--no-pacing"});

    start_port(3);
    ASSERT_TRUE(run_requests(2));
    cmd_execute(IDM_PRICE);
    ASSERT_TRUE(run_until([&] { return received('Z').size() == 1; }, 10));
    ASSERT_FALSE(received('V').empty());
    EXPECT_EQ(hex_of(received('V')[0]), volume03);
    EXPECT_EQ(hex_of(received('Z')[0]), "3A 30 33 5A 04 05");

    // The same request with sequence numbers in use, after the sequence was restarted.
    cmd_execute(IDM_SEQUENCE_YES);
    cmd_execute(IDM_CURRENT_VOLUME);
    bank_increment();
    bank_increment();
    bank_increment();
    bank_increment();            // back to bank 0: the next requests ask pump 07, then 00
    pollContext.pumpInBank = 0;  // ask pump 00 at once, as right after START
    size_t before = received('V').size();
    ASSERT_TRUE(run_until(
        [&] {
            std::vector<Bytes> v = received('V');
            for (size_t i = before; i < v.size(); i++)
                if (v[i].size() > 4 && v[i][4] == 0x20) return true;
            return false;
        },
        10));
    std::vector<Bytes> v = received('V');
    bool found = false;
    for (size_t i = before; i < v.size(); i++)
        if (v[i].size() > 4 && v[i][4] == 0x20) {
            EXPECT_EQ(hex_of(v[i]), volume03Sequence);
            found = true;
        }
    EXPECT_TRUE(found);
}

// ---- Current Volume ---------------------------------------------------------------------------

TEST_F(CoreOnSim, CurrentVolumeBankCycleFillsTheEightCells)
{
    start_sim({"--frozen", "--seed", "5"});
    start_port(3);
    ASSERT_TRUE(run_requests(9));  // eight exchanges complete, the ninth request out
    EXPECT_EQ(timeOuts, 0);
    EXPECT_EQ(operatorSide.messageCount, 0);

    std::vector<Bytes> requests = received('V');
    ASSERT_GE(requests.size(), 8u);
    for (int pump = 0; pump < 8; pump++)
        EXPECT_EQ(hex_of(requests[pump]), hex_of(request_frame(3, 'V', eight_hoses(pump))));
    // What the device sent is what it says it sends.
    std::vector<TraceEvent> replies = sim.trace("tx");
    ASSERT_GE(replies.size(), 8u);
    for (int pump = 0; pump < 8; pump++)
        EXPECT_EQ(hex_of(replies[pump].bytes()), hex_of(reply_for(requests[pump]))) << "pump " << pump;

    expect_screen(current_volume_bank(3));
    EXPECT_NE(std::string(operatorSide.title).find("9600"), std::string::npos) << operatorSide.title;
}

// ---- Price, Load Total, Reset Totals, dispenser type, with sequence numbers ---------------------

TEST_F(CoreOnSim, OperatorCommandsWithSequenceNumbers)
{
    start_sim({"--frozen", "--seed", "9"}, {"--no-pacing"});
    cmd_execute(IDM_SEQUENCE_YES);
    start_port(3);
    ASSERT_TRUE(run_requests(2));

    // Price: a status exchange and a price exchange per pump. The first view after the
    // choice only clears, so a full bank needs nine pumps.
    cmd_execute(IDM_PRICE);
    ASSERT_TRUE(run_until([&] { return received('P').size() >= 10; }, 30));
    std::vector<TraceEvent> rx = sim.trace("rx");
    std::vector<TraceEvent> tx = sim.trace("tx");
    Grid price;
    size_t lastZ = 0;
    for (size_t i = 0; i < rx.size(); i++) {
        std::string cmd = rx[i].field("cmd");
        if (cmd == "Z") lastZ = i;
        if (cmd != "P" || lastZ == 0) continue;
        Bytes statusReply = reply_for(rx[lastZ].bytes());
        Bytes priceReply = reply_for(rx[i].bytes());
        int pump = (rx[i].bytes()[5] - '0') * 10 + (rx[i].bytes()[6] - '0');
        ASSERT_GT(statusReply.size(), 23u);
        ASSERT_GT(priceReply.size(), 78u);
        lay_price(price, pump, priceReply, 1, statusReply[7 + pump]);
    }
    expect_screen(price);

    // Every request carried the next sequence character, from 0x20 on.
    for (size_t i = 0; i < rx.size(); i++) EXPECT_EQ(rx[i].bytes()[4], 0x20 + (int)i % 96) << rx[i].line;

    // Load Total to the address of the request before it; polling falls back to Price.
    cmd_execute(IDM_LOAD_TOTAL);
    ASSERT_TRUE(run_until([&] { return received('L').size() == 1 && pollContext.function == FN_PRICE; }, 10));
    Bytes load = received('L')[0];
    EXPECT_EQ(std::string(load.begin() + 5, load.end() - 1), std::string("0110123456789\x04"));
    EXPECT_EQ(std::string(load.begin(), load.begin() + 3), ":03");

    // Stored Totals shows the loaded total: pump index 01, hose 2.
    cmd_execute(IDM_STORED_TOTALS);
    ASSERT_TRUE(run_until([&] { return received('T').size() >= 9; }, 20));
    EXPECT_EQ(std::string((const char *)&screen.cells[3][18], 14), "H#2 1234567.89");

    // Reset Totals: afterwards every total of the device shows zero.
    cmd_execute(IDM_RESET_TOTALS);
    ASSERT_TRUE(run_until([&] { return received('R').size() == 1 && pollContext.function == FN_STORED_TOTALS; }, 10));
    size_t totalsBefore = received('T').size();
    ASSERT_TRUE(run_until([&] { return received('T').size() >= totalsBefore + 9; }, 20));
    Grid zero;
    for (int pump = 0; pump < 8; pump++) {
        int row = kOrigin[pump][0], column = kOrigin[pump][1];
        zero.put(row, column, header(pump, "P# %02d S: I", 0));
        for (int h = 1; h <= 8; h++) zero.put(row + h, column, "H#" + std::to_string(h) + "       0.00");
    }
    expect_screen(zero);
    bool resetNoted = false;
    for (const TraceEvent &e : sim.trace("note"))
        if (e.line.find("reset-totals") != std::string::npos && e.field("addr") == "03") resetNoted = true;
    EXPECT_TRUE(resetNoted);

    // A dispenser type goes to address 00 and is remembered by the device.
    cmd_execute(IDM_TYPE_GILBARCO_CL);
    ASSERT_TRUE(run_until([&] { return received('O').size() == 1 && pollContext.function == FN_STORED_TOTALS; }, 10));
    Bytes type = received('O')[0];
    EXPECT_EQ(std::string(type.begin(), type.begin() + 4), ":00O");
    EXPECT_EQ(std::string(type.begin() + 5, type.end() - 1), std::string("GilbarcoCL\x04"));
    bool typeNoted = false;
    for (const TraceEvent &e : sim.trace("note"))
        if (e.field("type") == "GilbarcoCL" && e.field("addr") == "00") typeNoted = true;
    EXPECT_TRUE(typeNoted);
    EXPECT_EQ(timeOuts, 0);
}

// ---- Silence and faults -------------------------------------------------------------------------

// Device 3's second address (13) is silent: its exchanges time out, and once the bank
// comes back to address 03 the engine carries on and redraws every cell.
TEST_F(CoreOnSim, TimesOutWhileSilentAndCarriesOnWhenAnswered)
{
    start_sim({"--frozen", "--seed", "2"}, {"--fault", "lost:1", "--fault-address", "13"});
    start_port(3);
    ASSERT_TRUE(run_requests(9));
    EXPECT_EQ(timeOuts, 0);

    bank_increment();
    bank_increment();
    ASSERT_TRUE(run_until([&] { return timeOuts >= 2; }, 10));
    EXPECT_TRUE(sim.trace("tx").size() <= 9u);
    // A timed-out cell keeps its header; the lines below stay from before.
    EXPECT_EQ(pollContext.reply[0], 0);

    bank_increment();
    bank_increment();
    int32_t outs = timeOuts;
    ASSERT_TRUE(run_requests(10));
    EXPECT_LE(timeOuts, outs + 1);  // the exchange under way at the switch may still time out
    outs = timeOuts;
    ASSERT_TRUE(run_requests(8));
    EXPECT_EQ(timeOuts, outs);
    expect_screen(current_volume_bank(3));
}

class CoreOnFaultySim : public CoreOnSim, public ::testing::WithParamInterface<std::string> {};

// Every fault kind the simulator knows: the first word of each line of its --list-faults.
// None (the simulator did not run) leaves the suite uninstantiated, which gtest reports.
std::vector<std::string> every_fault_kind()
{
    std::vector<std::string> kinds;
    // NOLINTNEXTLINE(cert-env33-c): the test's own simulator, its path quoted
    FILE *list = popen(("'" + kSim + "' --list-faults").c_str(), "r");
    if (!list) return kinds;
    char line[512];
    while (fgets(line, sizeof line, list)) {
        std::string name(line, strcspn(line, " \n"));
        if (!name.empty()) kinds.push_back(name);
    }
    pclose(list);
    return kinds;
}

// Every reply to a Current Volume request spoilt one way. The engine goes on polling
// without leaving its stores; then, with Stored Totals (which the faults spare), it shows
// the device's replies exactly again.
TEST_P(CoreOnFaultySim, KeepsPollingThroughEveryReplyFault)
{
    const std::string kind = GetParam();
    start_sim({"--frozen", "--seed", "4"}, {"--fault", kind + ":1", "--fault-command", "V"});
    start_port(3);
    ASSERT_TRUE(run_requests(4, 60));
    EXPECT_EQ(operatorSide.messageCount, 0);
    bool faulted = false;
    for (const TraceEvent &e : sim.trace("fault")) faulted = faulted || e.field("kind") == kind;
    EXPECT_TRUE(faulted) << kind;

    if (kind == "hangup") {
        // The line stays down for this descriptor: every exchange times out, quietly.
        int32_t outs = timeOuts;
        ASSERT_TRUE(run_requests(2, 60));
        EXPECT_GE(timeOuts, outs + 1);
        uint8_t byte = 0;
        EXPECT_EQ(com_read(pollContext.activePort, &byte), 0);
        return;
    }

    // Leftovers of the spoilt replies are taken up by the first Stored Totals exchanges;
    // choosing it again then starts from a clean screen.
    cmd_execute(IDM_STORED_TOTALS);
    ASSERT_TRUE(run_requests(4, 60));
    cmd_execute(IDM_STORED_TOTALS);
    ASSERT_TRUE(run_requests(10, 60));
    std::vector<Bytes> replies;
    for (int pump = 0; pump < 8; pump++) {
        replies.push_back(reply_for(request_frame(3, 'T', eight_hoses(pump))));
        ASSERT_GT(replies.back().size(), 90u);
    }
    // Echoes included: the request's own echo is dropped and the reply after it taken.
    Grid expected;
    for (int pump = 0; pump < 8; pump++) lay_stored_totals(expected, pump, replies[pump], 0);
    expect_screen(expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CoreOnFaultySim, ::testing::ValuesIn(every_fault_kind()),
                         [](const ::testing::TestParamInfo<std::string> &kind) { return kind.param; });

// ---- Stray bytes and dead lines -----------------------------------------------------------------

// A device that answers twice, or sends junk after every reply, at line rate: the bytes
// left on the line are thrown away when the next request goes out, and what is still
// arriving then before the next reply's start, so every cell of the bank shows its own
// pump's reply.
TEST_F(CoreOnSim, StrayRepliesAndTrailingJunkLeaveEveryCellItsOwnPump)
{
    struct Case {
        const char *what;
        Args more;
    } cases[] = {
        {"answers twice", {"--fault", "twice:1", "--fault-command", "V"}},
        {"trailing junk", {"--fault", "trailing:1", "--fault-command", "V"}},
        {"both", {"--fault", "twice:1", "--fault", "trailing:1", "--fault-command", "V"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        sent = 0;
        timeOuts = 0;
        start_sim({"--frozen", "--seed", "5"}, c.more);
        start_port(3);
        ASSERT_TRUE(run_requests(9));  // eight exchanges complete, the ninth request out
        EXPECT_EQ(timeOuts, 0);
        EXPECT_GE(sim.trace("fault").size(), 8u);
        expect_screen(current_volume_bank(3));
        EXPECT_GT(portRecords[0].rxDiscarded, 7) << "the stray bytes were thrown away, and counted";
    }
}

// ---- Every reply in its own cell ------------------------------------------------------------------

// A two-wire line hands every request (or one in ten) back before the reply: the echo is
// dropped and the reply after it taken, so every cell shows its own pump, and nothing
// times out.
TEST_F(CoreOnSim, EchoedRequestsAreDroppedAndEveryCellShowsItsOwnPump)
{
    for (const char *rate : {"echo:1", "echo:0.1"}) {
        SCOPED_TRACE(rate);
        fresh_checked_run({"--frozen", "--seed", "6"}, {"--fault", rate});
        start_port(3);
        ASSERT_TRUE(run_until([&] { return draws.size() >= 24; }, 60));
        EXPECT_EQ(wrong_draws(), 0);
        EXPECT_EQ(timeOuts, 0);
        EXPECT_GE(sim.trace("fault").size(), 1u);
        EXPECT_GE(pollContext.echoTotal, (int64_t)sim.trace("fault").size() - 1);
    }
}

// A reply doubled at line rate: the copy is still arriving when the next request goes out.
// Its head is thrown away with the clean line, its tail before the next reply's start, so
// the exchanges stay in step.
TEST_F(CoreOnSim, DoubledRepliesAtLineRateLeaveTheExchangesInStep)
{
    struct Case {
        const char *baud;
        int command;
    } cases[] = {{"9600", IDM_BAUD_9600}, {"1200", IDM_BAUD_1200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        fresh_checked_run({"--frozen", "--seed", "7"}, {"--baud", c.baud, "--fault", "twice:0.3"});
        cmd_execute(c.command);
        start_port(3);
        ASSERT_TRUE(run_until([&] { return draws.size() >= 16; }, 120));
        EXPECT_GE(sim.trace("fault").size(), 2u);
        EXPECT_EQ(wrong_draws(), 0);
        EXPECT_EQ(timeOuts, 0);
    }
}

// A device that answers some requests after the tester gave up. With sequence numbers no
// late reply is ever drawn; without them a late reply from the same address can be taken
// once for the request out, but only whole, and nothing shifts after it: every other
// draw shows its own pump.
TEST_F(CoreOnSim, LateRepliesNeverShiftTheExchanges)
{
    for (int sequence = 1; sequence >= 0; sequence--) {
        SCOPED_TRACE(sequence ? "with sequence numbers" : "without");
        fresh_checked_run({"--frozen", "--seed", "8"}, {"--reply-delay", "5-1400"});
        if (sequence) cmd_execute(IDM_SEQUENCE_YES);
        start_port(3);
        ASSERT_TRUE(run_until([&] { return draws.size() >= 16 && timeOuts >= 3; }, 120));
        int late = timeOuts;
        int wrong = wrong_draws();
        for (const Draw &d : draws) EXPECT_NE(d.shown, -1) << "a cell shows no whole reply";
        if (sequence) {
            EXPECT_EQ(wrong, 0);
        } else {
            EXPECT_LE(wrong, late);
        }
        // Most exchanges are on time, and those are all right.
        EXPECT_GE((int)draws.size() - wrong, 12);
    }
}

// A device paused for three seconds answers the requests queued meanwhile in a burst: with
// sequence numbers none of them is drawn, and polling is right again at once.
TEST_F(CoreOnSim, APausedDevicesBurstIsNotTakenForTheRequestsThatFollow)
{
    for (int sequence = 1; sequence >= 0; sequence--) {
        SCOPED_TRACE(sequence ? "with sequence numbers" : "without");
        fresh_checked_run({"--frozen", "--seed", "9"}, {});
        if (sequence) cmd_execute(IDM_SEQUENCE_YES);
        start_port(3);
        ASSERT_TRUE(run_until([&] { return draws.size() >= 4; }, 30));
        kill(sim.pid(), SIGSTOP);
        ASSERT_TRUE(run_until([&] { return timeOuts >= 2; }, 10));
        kill(sim.pid(), SIGCONT);
        size_t before = draws.size();
        ASSERT_TRUE(run_until([&] { return draws.size() >= before + 16; }, 60));
        int wrongAfter = 0, lastWrong = -1;
        for (size_t i = before; i < draws.size(); i++)
            if (draws[i].shown != draws[i].asked) {
                wrongAfter++;
                lastWrong = (int)i;
            }
        if (sequence) {
            EXPECT_EQ(wrongAfter, 0);
        }
        // Without them the burst may be taken while it lasts, never after it.
        EXPECT_LT(lastWrong, (int)before + 8);
        for (const Draw &d : draws) EXPECT_NE(d.shown, -1) << "a cell shows no whole reply";
    }
}

// The line hangs up (the device's "hangup" fault on Price): the POSIX layer takes it down,
// requests time out; START SERIAL PORT opens the path afresh and replies come back.
TEST_F(CoreOnSim, HungUpLineComesBackWithStartSerialPort)
{
    start_sim({"--frozen", "--seed", "5"}, {"--fault", "hangup:1", "--fault-command", "Z"});
    start_port(3);
    ASSERT_TRUE(run_requests(3));
    EXPECT_EQ(timeOuts, 0);
    cmd_execute(IDM_PRICE);
    ASSERT_TRUE(run_until([&] { return !sim.trace("fault").empty(); }, 10));
    cmd_execute(IDM_CURRENT_VOLUME);
    int32_t outs = timeOuts;
    ASSERT_TRUE(run_requests(2, 20));
    EXPECT_GE(timeOuts, outs + 1);
    PosixLineState line = {0, 0, 0};
    ASSERT_EQ(serial_posix_line(portRecords[0].portHandle, &line), 1);
    EXPECT_EQ(line.down, 1);

    size_t answered = sim.trace("tx").size();
    cmd_execute(IDM_START_PORT);
    EXPECT_EQ(operatorSide.messageCount, 0);
    EXPECT_EQ(portStates[0].isOpen, 1);
    ASSERT_EQ(serial_posix_line(portRecords[0].portHandle, &line), 1);
    EXPECT_EQ(line.down, 0);
    cmd_execute(IDM_CURRENT_VOLUME);
    outs = timeOuts;
    ASSERT_TRUE(run_requests(10, 30));
    EXPECT_LE(timeOuts, outs + 1);  // the exchange under way at the restart may still time out
    EXPECT_GE(sim.trace("tx").size(), answered + 8);
    expect_screen(current_volume_bank(3));
}

// ---- A device with fewer pumps ------------------------------------------------------------------

// A site whose device has 6 pumps an address (ventra-sim --pumps 6) refuses pump indexes 6
// and up. In every view, over the real pseudo-terminal: the cells of pumps 01 to 06 show
// their own replies (Current Volume: exactly), those of 07 and 08 the header and "refused";
// and after BANK INCREMENT (indexes 8 to 15, all refused) no cell shows anything of the
// values bank 0 drew there: another pump's values never stand in a cell.
TEST_F(CoreOnSim, ADeviceWithSixPumpsLeavesNoCellAnotherPumpsValues)
{
    start_sim({"--frozen", "--seed", "5", "--pumps", "6"}, {"--no-pacing"});
    screen.refusalText = 1;
    start_port(3);
    struct Case {
        int command;
        char letter;
        int lines;  // rows below the header that the view writes
    } cases[] = {
        {IDM_CURRENT_VOLUME, 'V', 8}, {IDM_STORED_TOTALS, 'T', 8},    {IDM_PRICE, 'P', 8},
        {IDM_METER_TOTALS, 'M', 8},   {IDM_FLOW_RATE_VALUES, 'F', 8}, {IDM_STATUS, 'Y', 1},
    };
    auto rounds = [&](char letter, size_t requests) {
        size_t target = received(letter).size() + requests;
        return run_until([&] { return received(letter).size() >= target; }, 30);
    };
    auto cell_line = [](int index, int line) {
        return std::string((const char *)&screen.cells[kOrigin[index % 8][0] + line][kOrigin[index % 8][1]], 15);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        cmd_execute(c.command);
        pollContext.bank = 0;
        // Two rounds of the bank: the first view call after the choice only clears.
        ASSERT_TRUE(rounds(c.letter, 18));
        if (c.letter == 'V') {
            Grid expected;
            for (int pump = 0; pump < 6; pump++)
                lay_current_volume(expected, pump, reply_for(request_frame(3, 'V', eight_hoses(pump))), 0);
            for (int pump = 0; pump < 6; pump++) EXPECT_EQ(screen_cell(pump), cell_rows(expected, pump)) << pump;
        }
        for (int pump = 0; pump < 8; pump++) {
            std::string first = cell_line(pump, 1);
            if (pump < 6) {
                EXPECT_EQ(first.compare(0, 2, "H#"), 0) << "pump " << pump + 1 << ": " << first;
            } else {
                EXPECT_EQ(first, "refused        ") << "pump " << pump + 1;
                for (int line = 2; line <= 8; line++) EXPECT_EQ(cell_line(pump, line), std::string(15, ' '));
            }
        }
        bank_increment();  // pump indexes 8 to 15: every one refused
        ASSERT_TRUE(rounds(c.letter, 9));
        for (int pump = 0; pump < 8; pump++) {
            char header[8];
            snprintf(header, sizeof header, "P# %02d", pump + 9);
            EXPECT_EQ(cell_line(pump, 0).compare(0, 5, header), 0) << cell_line(pump, 0);
            EXPECT_EQ(cell_line(pump, 1), "refused        ") << "pump " << pump + 9;
            for (int line = 2; line <= 8; line++)
                EXPECT_EQ(cell_line(pump, line), std::string(15, ' ')) << "pump " << pump + 9 << ", line " << line;
        }
        bank_increment();
        bank_increment();
        bank_increment();  // back to bank 0 for the next view
        EXPECT_EQ(timeOuts, 0);
    }
}

// ---- Ports that cannot be had -------------------------------------------------------------------

TEST_F(CoreOnSim, PortMissingOrHeldGivesTheMessageAndNoPortStarted)
{
    start_sim({"--frozen", "--seed", "1"});
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by another program" : "missing");
        operator_side_init();
        timeOuts = 0;
        int holder = -1;
        if (held) {
            holder = open(sim.pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
            posix_port_map(2, sim.pty().c_str());
        } else {
            posix_port_map(2, "/nonexistent/ventra-com2");
        }
        cmd_execute(IDM_COM2);
        start_port(3);
        ASSERT_EQ(operatorSide.messageCount, 1);
        EXPECT_STREQ(operatorSide.captions[0], "Error");
        EXPECT_STREQ(operatorSide.texts[0], "Unable to open the port");
        EXPECT_EQ(gate.held, 0);
        EXPECT_EQ(portStates[1].isOpen, 0);

        // No port started: nothing is sent, nothing counted, nothing times out.
        EXPECT_EQ(pollContext.activePort, 0);
        run_until([] { return false; }, 2);
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(timeOuts, 0);
        EXPECT_EQ(pollContext.txCount, 0);
        EXPECT_TRUE(sim.trace("rx").empty());
        if (holder >= 0) close(holder);
    }
}

// ---- The simulator's side -------------------------------------------------------------------------

// Each reply has its fields where the views read them: ":", the sequence character when
// the request had one, the address, and a body whose every position a view reads holds a
// printable byte before the one EOT, which the check byte follows.
TEST_F(CoreOnSim, RepliesHoldEveryFieldWhereTheViewsReadIt)
{
    stateArgs = {"--frozen", "--seed", "11"};
    struct Case {
        char letter;
        std::string payload;
        size_t lastRead;  // highest position a reader takes, without a sequence character
    } cases[] = {
        {'V', eight_hoses(5), 8 + 12 * 7 + 9},  // Current Volume: hose 8's 10-character field
        {'T', eight_hoses(5), 6 + 11 * 7 + 9},  // Stored Totals
        {'S', "05", 28 + 34 * 7 + 9},           // Sale Info: line 8's CA field
        {'Z', "", 21},                          // Price statuses of pump indexes 0..15
        {'P', "05", 9 + 9 * 7 + 3},             // Price: hose 8's second field
        {'M', " 05", 16 + 22 * 7 + 9},          // Meter Totals
        {'F', " 05", 5 + 5 * 7 + 3},            // Flow Rate Values
        {'Y', " 05", 5 + 2 * 15},               // Status: pump index 15's hose character
    };
    for (const Case &c : cases) {
        for (int sequence : {-1, 0x37}) {
            SCOPED_TRACE(std::string(1, c.letter) + (sequence < 0 ? " without" : " with") + " a sequence character");
            Bytes reply = reply_for(request_frame(13, c.letter, c.payload, sequence));
            size_t s = sequence < 0 ? 0 : 1;
            ASSERT_GT(reply.size(), c.lastRead + s + 2);
            EXPECT_EQ(reply[0], ':');
            if (s) {
                EXPECT_EQ(reply[1], sequence);
            }
            EXPECT_EQ(reply[1 + s], '1');
            EXPECT_EQ(reply[2 + s], '3');
            size_t eot = reply.size() - 2;
            EXPECT_EQ(reply[eot], EOT);
            for (size_t i = 1; i <= c.lastRead + s; i++)
                EXPECT_TRUE(reply[i] >= 0x20 && reply[i] < 0x7F) << "position " << i;
            for (size_t i = 0; i < eot; i++) EXPECT_NE(reply[i], EOT) << "position " << i;
            unsigned sum = 0;
            for (size_t i = 0; i <= eot; i++) sum += reply[i];
            EXPECT_EQ(reply.back(), (128 - sum % 128) % 128);
        }
    }
}

// A request with a wrong check byte is ignored, and the device answers the next good one.
TEST_F(CoreOnSim, DeviceIgnoresABadCheckByte)
{
    start_sim({"--frozen", "--seed", "3"}, {"--no-pacing"});
    Bytes good = request_frame(3, 'Z', "");
    Bytes bad = good;
    bad.back() = (uint8_t)((bad.back() + 1) & 0x7F);
    EXPECT_TRUE(reply_for(bad).empty());

    PlatHandle port = 0;
    ASSERT_EQ(plat_port_open("COM1", &port), 1);
    ASSERT_EQ(plat_port_configure(port, 9600, 8, 0, 1), 1);
    ASSERT_EQ(plat_port_set_timeouts(port), 1);
    for (uint8_t b : bad) plat_port_write_byte(port, b);
    plat_port_flush(port);
    ASSERT_TRUE(run_until([&] { return sim.trace("drop").size() == 1; }, 5));
    EXPECT_EQ(sim.trace("drop")[0].field("check"), "bad");
    for (uint8_t b : good) plat_port_write_byte(port, b);
    plat_port_flush(port);

    Bytes expected = reply_for(good);
    Bytes got;
    for (int i = 0; i < 500 && got.size() < expected.size() + 1; i++) {
        uint8_t buffer[64];
        int32_t n = plat_port_read(port, buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + (n > 0 ? n : 0));
        if (n <= 0) plat_sleep_ms(10);
    }
    EXPECT_EQ(hex_of(got), hex_of(expected));  // one reply, to the good request only
    EXPECT_EQ(sim.trace("tx").size(), 1u);
    plat_port_close(port);
}

// ventra-sim --match-settings at 2400 baud 8N1: a port set at another rate, or to odd parity
// (the part of parity a pseudo-terminal shows), gets nothing; one set alike gets the reply,
// whatever its stop bits (a UART looks at the first stop bit only).
TEST_F(CoreOnSim, SimulatorAtItsOwnSettingAnswersOnlyAPortSetAlike)
{
    start_sim({"--frozen", "--seed", "3"}, {"--match-settings", "--baud", "2400", "--no-pacing"});
    Bytes z = request_frame(3, 'Z', "");
    Bytes expected = reply_for(z);
    ASSERT_FALSE(expected.empty());
    PlatHandle port = 0;
    ASSERT_EQ(plat_port_open("COM1", &port), 1);
    ASSERT_EQ(plat_port_set_timeouts(port), 1);
    struct Case {
        int32_t baud, dataBits, parity, stopBits;  // parity: 0 none, 1 odd, 2 even
        bool answered;
    } cases[] = {
        {9600, 8, 0, 1, false}, {2400, 8, 0, 1, true}, {4800, 8, 0, 1, false}, {1200, 8, 0, 1, false},
        {2400, 8, 1, 1, false}, {2400, 8, 0, 2, true}, {2400, 8, 0, 1, true},
    };
    for (const Case &c : cases) {
        std::string what =
            std::to_string(c.baud) + " " + std::to_string(c.dataBits) + "NOE"[c.parity] + std::to_string(c.stopBits);
        ASSERT_EQ(plat_port_configure(port, c.baud, c.dataBits, c.parity, c.stopBits), 1) << what;
        size_t repliesBefore = sim.trace("tx").size();
        for (uint8_t b : z) plat_port_write_byte(port, b);
        plat_port_flush(port);
        Bytes got;
        // Until the whole reply is in, or half a second after the request for silence.
        for (int i = 0; i < (c.answered ? 500 : 50) && got.size() < expected.size(); i++) {
            uint8_t buffer[64];
            int32_t n = plat_port_read(port, buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + (n > 0 ? n : 0));
            if (n <= 0) plat_sleep_ms(10);
        }
        if (c.answered) {
            EXPECT_EQ(hex_of(got), hex_of(expected)) << what;
        } else {
            EXPECT_TRUE(got.empty()) << what << ": " << hex_of(got);
            EXPECT_EQ(sim.trace("tx").size(), repliesBefore) << what << ": the device sent nothing";
        }
    }
    std::string trace = sim.trace_text();
    EXPECT_NE(trace.find(" note far-end baud=9600 stop-bits=1 parity-odd=0 match=0\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" note far-end baud=2400 stop-bits=1 parity-odd=1 match=0\n"), std::string::npos) << trace;
    plat_port_close(port);
}

// ventra-sim --match-settings at 9600 8O1, the port at 9600 8N1: the device hears the
// request whole (its parity bit stands where the port sends its stop bit), and its reply
// arrives as the port frames it, bytes that frame nothing, as the trace says it sent them.
// The port at 8O1 gets the reply itself.
TEST_F(CoreOnSim, SimulatorAtOddParityAnswersAPortWithoutParityInBytesThatFrameNothing)
{
    start_sim({"--frozen", "--seed", "3"}, {"--match-settings", "--parity", "odd", "--no-pacing"});
    Bytes z = request_frame(3, 'Z', "");
    Bytes expected = reply_for(z);
    PlatHandle port = 0;
    ASSERT_EQ(plat_port_open("COM1", &port), 1);
    ASSERT_EQ(plat_port_set_timeouts(port), 1);
    for (int32_t parity : {0, 1}) {
        ASSERT_EQ(plat_port_configure(port, 9600, 8, parity, 1), 1);
        size_t repliesBefore = sim.trace("tx").size();
        for (uint8_t b : z) plat_port_write_byte(port, b);
        plat_port_flush(port);
        ASSERT_TRUE(run_until([&] { return sim.trace("tx").size() > repliesBefore; }, 5)) << "parity " << parity;
        Bytes sent = sim.trace("tx").back().bytes();
        Bytes got;
        for (int i = 0; i < 100 && got.size() < sent.size(); i++) {
            uint8_t buffer[64];
            int32_t n = plat_port_read(port, buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + (n > 0 ? n : 0));
            if (n <= 0) plat_sleep_ms(10);
        }
        EXPECT_EQ(hex_of(got), hex_of(sent)) << "parity " << parity;
        if (parity == 1)
            EXPECT_EQ(hex_of(got), hex_of(expected));
        else
            EXPECT_NE(hex_of(got), hex_of(expected)) << "bytes that frame nothing";
    }
    plat_port_close(port);
}

}  // namespace
