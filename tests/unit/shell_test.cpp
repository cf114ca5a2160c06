// Operator commands, the status line and the module banners.
#include "core_fixture.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

namespace {

// Everything a command may change, taken before and after it.
struct Snapshot {
    // take() fills this aggregate by position, so the members must stay in the order of its
    // braces. Swapping two int32_t members would still compile and would quietly put one value
    // under the other's name.
    SerialSettings settings;
    int32_t function, previousFunction, device, bank, pumpInBank, saleGroup, salePump;
    int32_t useSequence, sequence, activePort, statusDirty, clearPending;
    std::string dispenserType;
    // Running counts kept by the fake platform. arrange() does not reset them, so expected_after()
    // adds to the value taken before the command instead of setting one.
    int about, shutdown, opens;

    // dispenserType becomes a std::string that ends at its first 0, so leftovers of a longer
    // earlier text do not count as a difference. The opens count is that of COM4, the port
    // arrange() selects.
    static Snapshot take(void)
    {
        const PollContext &p = pollContext;
        return {serialSettings,
                p.function,
                p.previousFunction,
                p.device,
                p.bank,
                p.pumpInBank,
                p.saleGroup,
                p.salePump,
                p.useSequence,
                p.sequence,
                p.activePort,
                p.statusDirty,
                screen.clearPending,
                p.dispenserType,
                fake_about_calls(),
                fake_shutdown_calls(),
                fake_port("COM4").opens};
    }
    // A member added to the struct must be added here as well, or a command that changes it
    // unexpectedly still passes.
    bool operator==(const Snapshot &o) const
    {
        return settings.comNumber == o.settings.comNumber && settings.baudRate == o.settings.baudRate &&
               settings.dataBits == o.settings.dataBits && settings.stopBits == o.settings.stopBits &&
               settings.parity == o.settings.parity && function == o.function &&
               previousFunction == o.previousFunction && device == o.device && bank == o.bank &&
               pumpInBank == o.pumpInBank && saleGroup == o.saleGroup && salePump == o.salePump &&
               useSequence == o.useSequence && sequence == o.sequence && activePort == o.activePort &&
               statusDirty == o.statusDirty && clearPending == o.clearPending && dispenserType == o.dispenserType &&
               about == o.about && shutdown == o.shutdown && opens == o.opens;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Snapshot. Without it a failed comparison would show the object as raw bytes. The quotes round
// the type make an empty text visible.
void PrintTo(const Snapshot &s, std::ostream *out)
{
    *out << "{com " << s.settings.comNumber << " baud " << s.settings.baudRate << " data " << s.settings.dataBits
         << " stop " << s.settings.stopBits << " parity " << s.settings.parity << " fn " << s.function << " prev "
         << s.previousFunction << " dev " << s.device << " bank " << s.bank << " pib " << s.pumpInBank << " sg "
         << s.saleGroup << " sp " << s.salePump << " useSeq " << s.useSequence << " seq " << s.sequence << " port "
         << s.activePort << " dirty " << s.statusDirty << " clear " << s.clearPending << " type '" << s.dispenserType
         << "' about " << s.about << " shutdown " << s.shutdown << " opens " << s.opens << "}";
}

// What each identifier does, written out from the command table.
Snapshot expected_after(int32_t id, Snapshot s)
{
    // The lambdas work on s, which is the function's own copy, so the caller's "before" snapshot
    // stays as it was.
    auto dirty = [&] { s.statusDirty = 1; };
    auto choose = [&](int32_t function) {  // saves the function it replaces
        // The save has to come before the overwrite. With the arranged FN_METER_TOTALS, 40042
        // leaves previousFunction at FN_METER_TOTALS and function at 4.
        s.previousFunction = s.function;
        s.function = function;
        s.statusDirty = 1;
        s.clearPending = 1;
    };
    if (id >= 40007 && id <= 40015) {
        // The base is one below the first identifier, because COM numbers start at 1: 40007 gives
        // 1 and 40015 gives 9.
        s.settings.comNumber = id - 40006;
        dirty();
    } else if (id >= 40029 && id <= 40038) {
        // Devices count from 0, so here the base is the first identifier itself: 40029 gives 0 and
        // 40038 gives 9.
        s.device = id - 40029;
        dirty();
    } else if (id >= 40046 && id <= 40052) {
        const char *names[] = {"GilbarcoCL", "Gilbarco422", "GilbarcoGSite", "Tokheim",
                               "Tokheim422", "WayneCL",     "Bennett515"};
        // The names must stand in identifier order: 40046 takes the first, 40052 the seventh.
        s.dispenserType = names[id - 40046];
        s.previousFunction = s.function;
        // Unlike choose(), a type command leaves statusDirty and clearPending alone, so this
        // branch must not be folded into it.
        s.function = 90;
    } else {
        switch (id) {
        case 40001: s.shutdown++; break;
        case 40002: s.about++; break;
        case 40016:
            s.settings.baudRate = 9600;
            dirty();
            break;
        case 40017:
            s.settings.baudRate = 4800;
            dirty();
            break;
        case 40018:
            s.settings.baudRate = 2400;
            dirty();
            break;
        case 40019:
            s.settings.baudRate = 1200;
            dirty();
            break;
        case 40020:
            s.settings.stopBits = 1;
            dirty();
            break;
        case 40021:
            s.settings.stopBits = 2;
            dirty();
            break;
        case 40022:
            s.settings.dataBits = 7;
            dirty();
            break;
        case 40023:
            s.settings.dataBits = 8;
            dirty();
            break;
        case 40024:
            // 1000 plus the COM number; arrange() selected COM 4.
            s.activePort = 1004;
            // Right because 40024 runs once in the loop, on a port not opened before. A second
            // START on an open port does not open it again, so listing the identifier twice would
            // break this expectation.
            s.opens++;
            dirty();
            break;
        case 40025:
            s.settings.parity = 0;
            dirty();
            break;
        case 40026:
            // 2 is even and 1 is odd, so the parity codes do not follow the order of the
            // identifiers.
            s.settings.parity = 2;
            dirty();
            break;
        case 40027:
            s.settings.parity = 1;
            dirty();
            break;
        case 40039:
            // This command, 40040 and 40041 do not save the function they replace:
            // previousFunction keeps the arranged FN_SALE_INFO. That is why they do not use
            // choose().
            s.function = 0;
            s.pumpInBank = 7;
            s.bank = 0;
            dirty();
            s.clearPending = 1;
            break;
        case 40040:
            s.function = 1;
            s.pumpInBank = 7;
            s.bank = 0;
            dirty();
            s.clearPending = 1;
            break;
        case 40041:
            s.function = 2;
            s.salePump = 3;
            s.saleGroup = 0;
            dirty();
            s.clearPending = 1;
            break;
        case 40042: choose(4); break;
        case 40043: choose(5); break;
        // Banks run from 0 to 3 and wrap: the arranged bank 2 becomes 3, and 3 would become 0.
        // Neither the title nor a screen clear is asked for.
        case 40044: s.bank = s.bank == 3 ? 0 : s.bank + 1; break;  // function is Meter Totals here
        case 40045: choose(3); break;
        case 40055:
            // Switching sequence numbers on or off restarts the count in both cases; the arranged
            // 17 makes the reset to 0 visible.
            s.useSequence = 1;
            s.sequence = 0;
            break;
        case 40056:
            s.useSequence = 0;
            s.sequence = 0;
            break;
        case 40057: choose(6); break;
        case 40058: choose(7); break;
        case 40059: choose(8); break;
        default: break;  // 40003-40006, 40028, 40053, 40054 and everything outside
        }
    }
    return s;
}

// Fixture for tests that need a started program. Tests of start-up itself use CoreTest directly,
// so that their own call is the first one and their counts of threads and semaphores come out as 0
// or 1.
class ShellTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        start_up();
    }
    // A state in which every command's change shows.
    void arrange(void)
    {
        PollContext &p = pollContext;
        // COM 4 is tied to the "COM4" opens count in take() and to the 1004 in expected_after();
        // change all three together.
        serialSettings = {4, 2400, 7, 2, 1};
        // 40044 steps the bank while this function is selected, and expected_after() counts on it.
        p.function = FN_METER_TOTALS;
        p.previousFunction = FN_SALE_INFO;
        p.device = 6;
        // These four differ from what the function commands store (bank 0, pumpInBank 7, saleGroup
        // 0, salePump 3), so a command that forgets one of them is caught.
        p.bank = 2;
        p.pumpInBank = 3;
        p.saleGroup = 5;
        p.salePump = 1;
        p.useSequence = 1;
        p.sequence = 17;
        p.activePort = 0;
        // Commands raise this flag and clearPending, so both start at 0 to make a raise show.
        p.statusDirty = 0;
        strcpy(p.dispenserType, "Old");
        screen.clearPending = 0;
    }
};

TEST_F(ShellTest, EveryCommandIdentifierChangesWhatItsRowSays)
{
    // Values outside the table, with its direct neighbours 40000 and 40060. The last one, 105537,
    // has the same low 16 bits as 40001: an implementation that cut the identifier to 16 bits
    // would run the shut-down command.
    std::vector<int32_t> ids = {0, -1, 1, 40000, 40060, 65535, 40001 + 65536};
    // Unused identifiers inside the range are run too; for them expected_after() returns the
    // snapshot unchanged.
    for (int32_t id = 40001; id <= 40059; id++) ids.push_back(id);
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        // Rearranged for each identifier, since otherwise the changes of one command would carry
        // over into the next. The snapshot follows it, so the fake's running counts are taken up
        // to date.
        arrange();
        Snapshot before = Snapshot::take();
        cmd_execute(id);
        EXPECT_EQ(Snapshot::take(), expected_after(id, before));
    }
}

TEST_F(ShellTest, DispenserTypeTextsAreTerminated)
{
    const char *names[] = {"GilbarcoCL", "Gilbarco422", "GilbarcoGSite", "Tokheim",
                           "Tokheim422", "WayneCL",     "Bennett515"};
    for (int i = 0; i < 7; i++) {
        // Filling the whole buffer with 'x' exposes a copy that omits its final 0: the text would
        // then run on into the filler.
        memset(pollContext.dispenserType, 'x', sizeof pollContext.dispenserType);
        pollContext.function = FN_CURRENT_VOLUME;
        // Relies on the seven type identifiers being consecutive and in the order of the names
        // above.
        cmd_execute(IDM_TYPE_GILBARCO_CL + i);
        EXPECT_STREQ(pollContext.dispenserType, names[i]);
    }
}

TEST_F(ShellTest, StartSerialPortOpensConfiguresAndDropsRts)
{
    cmd_execute(IDM_COM3);
    cmd_execute(IDM_BAUD_1200);
    cmd_execute(IDM_PARITY_EVEN);
    cmd_execute(IDM_DATA_BITS_7);
    cmd_execute(IDM_STOP_BITS_2);
    // The log is emptied here so that the list below holds just the calls that START makes.
    fake_clear_calls();
    cmd_execute(IDM_START_PORT);
    // The comparison is exact, order included: the port is configured before its waiting input is
    // discarded, and RTS is lowered last. In the configure entry 1200 is the baud rate and 7 the
    // data bits; the two 2s are the stop bits and the code for even parity.
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"open COM3", "configure COM3 1200 7 2 2", "timeouts COM3",
                                                      "dtr COM3", "rts_raise COM3", "discard COM3", "rts COM3 0"}));
    EXPECT_EQ(pollContext.activePort, 1003);
}

// Decision: START SERIAL PORT throws away what waits on the line from before it (an
// earlier session's replies), whether the port was open already or not.
TEST_F(ShellTest, StartSerialPortThrowsAwayWaitingInput)
{
    cmd_execute(IDM_START_PORT);
    fake_queue("COM1", "old reply");
    uint8_t fetched = 0;
    // Takes the "o" of the nine queued characters and leaves "ld reply", eight bytes, in the
    // driver.
    ASSERT_EQ(com_read(1001, &fetched), 1);  // one byte through the ring, the rest waits
    // Puts a byte in the ring by hand, so that both places where input can wait are filled. The
    // write index and rxByteCount have to move together. Index 0 is COM1: the records count from
    // 0, the COM numbers from 1.
    portRecords[0].rxRing[portRecords[0].rxWriteIndex++] = 'x';
    portRecords[0].rxByteCount = 1;
    cmd_execute(IDM_START_PORT);
    EXPECT_TRUE(fake_port("COM1").incoming.empty());
    EXPECT_EQ(portRecords[0].rxByteCount, 0);
    EXPECT_EQ(portRecords[0].rxDiscarded, 9);  // 8 from the driver, 1 from the ring
    // Still 1 after two STARTs: the input is thrown away without closing and reopening the port.
    EXPECT_EQ(fake_port("COM1").opens, 1);
}

// Decision: "&1 BIT" stores 1 and the port gets one stop bit; "&2 BITS" stores 2 and gets two.
TEST_F(ShellTest, StopBitItemsReachThePort)
{
    cmd_execute(IDM_START_PORT);
    EXPECT_EQ(fake_port("COM1").configures.back().stopBits, 1);
    // The menu item changes the stored setting; the port receives it with the next START, which is
    // why a START precedes each look at the latest configure call.
    cmd_execute(IDM_STOP_BITS_2);
    EXPECT_EQ(serialSettings.stopBits, 2);
    cmd_execute(IDM_START_PORT);
    EXPECT_EQ(fake_port("COM1").configures.back().stopBits, 2);
    cmd_execute(IDM_STOP_BITS_1);
    EXPECT_EQ(serialSettings.stopBits, 1);
    cmd_execute(IDM_START_PORT);
    EXPECT_EQ(fake_port("COM1").configures.back().stopBits, 1);
    char title[STATUS_LINE_SIZE];
    cmd_execute(IDM_STOP_BITS_2);
    status_line_build(title, sizeof title);
    // The title shows the stored settings, not those in force: the last START gave the port 1 stop
    // bit, and the 2 chosen afterwards already appears here.
    EXPECT_NE(std::string(title).find("(SP: A 1, 9600, N, 8, 2)"), std::string::npos);
}

TEST_F(ShellTest, StartingAnotherComNumberLeavesTheFirstOpen)
{
    cmd_execute(IDM_START_PORT);
    cmd_execute(IDM_BAUD_4800);
    cmd_execute(IDM_START_PORT);  // same port: reconfigured, not reopened
    EXPECT_EQ(fake_port("COM1").opens, 1);
    EXPECT_EQ(fake_port("COM1").configures.back().baudRate, 4800);
    cmd_execute(IDM_COM7);
    cmd_execute(IDM_START_PORT);
    // START moves activePort to the new port but closes nothing, so both ports are open from here
    // on and activePort alone tells which one is started.
    EXPECT_EQ(pollContext.activePort, 1007);
    EXPECT_TRUE(fake_port("COM7").open);
    EXPECT_TRUE(fake_port("COM1").open);
    EXPECT_EQ(portStates[0].isOpen, 1);
}

// A START whose open failed leaves no port started (the status line's "D"), whatever was
// started before: the earlier port stays open, unpolled. A port that opened but refused its
// settings is started, with the settings in force.
TEST_F(ShellTest, StartOnAMissingPortLeavesNoPortStarted)
{
    cmd_execute(IDM_START_PORT);
    ASSERT_EQ(pollContext.activePort, 1001);
    // Makes the open itself fail, unlike failConfigure below, where the port opens and then
    // refuses its settings.
    fake_port("COM2").absent = true;
    cmd_execute(IDM_COM2);
    // The message box's loop rebuilds the title meanwhile, as the message loop does.
    fake_set_message_box_hook([](const char *, const char *) { shell_after_message(); });
    cmd_execute(IDM_START_PORT);
    fake_set_message_box_hook(nullptr);
    EXPECT_EQ(pollContext.activePort, 0);
    // The hook's shell_after_message() clears the flag while the box is still up. START therefore
    // has to leave it raised after the box has closed, or the title would go on showing the
    // earlier state.
    EXPECT_EQ(pollContext.statusDirty, 1) << "the title must say D after the box";
    EXPECT_EQ(fake_messages().size(), 1u);
    EXPECT_TRUE(fake_port("COM1").open);

    fake_port("COM3").failConfigure = true;
    cmd_execute(IDM_COM3);
    cmd_execute(IDM_START_PORT);
    // The refused settings bring up a second box, yet the port counts as started.
    EXPECT_EQ(fake_messages().size(), 2u);
    EXPECT_EQ(pollContext.activePort, 1003);
}

TEST_F(ShellTest, MenuTreeHoldsEveryCommandOnce)
{
    // Entries with id 0 carry no command and are left out. The expected total is 59 identifiers,
    // less 7 types and 7 unused, which is 45, plus the 2 outside the range.
    std::vector<int> seen;
    for (int32_t i = 0; i < menuEntryCount; i++)
        if (menuEntries[i].id != 0) seen.push_back(menuEntries[i].id);
    // adjacent_find compares neighbours, so a duplicate is found only after sorting has put equal
    // identifiers side by side.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // 40001..40059 less the seven types and seven unused ids, FIND DEVICE... (40100) and
    // Send Request... (40104)
    EXPECT_EQ(seen.size(), 47u);
    EXPECT_STREQ(menuEntries[0].text, "&File");
    EXPECT_EQ(std::count_if(menuEntries, menuEntries + menuEntryCount,
                            [](const MenuEntry &e) { return std::string(e.text) == " &0 and 10"; }),
              1);
}

// ---- Status line ---------------------------------------------------------------------

std::string title_of(const std::string &function, const std::string &settings, int address, char t, char r)
{
    // Spells out the fixed spacing of the title. The final "T:x  R:y" is 8 characters long, which
    // later tests rely on when they cut the indicators off the end.
    return "Orvel Ventra tester 4.00  (D-" + std::to_string(address) + ") (F-" + function + ")  (SP: " + settings +
           ")" + std::string(10, ' ') + "(" + buildDate + ")" + std::string(18, ' ') + "T:" + t + "  R:" + r;
}

TEST_F(ShellTest, DefaultTitle)
{
    status_line_update();
    // An assertion rather than an expectation, because the next line indexes the list and must not
    // run when it is empty.
    ASSERT_EQ(fake_titles().size(), 1u);
    EXPECT_EQ(fake_titles()[0], title_of("CV", "D 1, 9600, N, 8, 1", 0, '*', '*'));
    // A one-digit day is padded with a blank, so the date is 11 characters long whatever the day;
    // the banner test cuts it out by that length.
    EXPECT_TRUE(std::regex_match(std::string(buildDate), std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")));
}

TEST_F(ShellTest, TitleAfterSettingsAndStart)
{
    cmd_execute(IDM_COM3);
    cmd_execute(IDM_BAUD_4800);
    cmd_execute(IDM_PARITY_EVEN);
    cmd_execute(IDM_DATA_BITS_7);
    cmd_execute(IDM_START_PORT);
    status_line_update();
    EXPECT_EQ(fake_titles().back(), title_of("CV", "A 3, 4800, E, 7, 1", 0, '*', '*'));
    cmd_execute(IDM_PARITY_ODD);  // shown at once, though the port keeps its settings
    status_line_update();
    EXPECT_EQ(fake_titles().back(), title_of("CV", "A 3, 4800, O, 7, 1", 0, '*', '*'));
}

struct AbbreviationCase {
    int32_t function;
    const char *text;
};

TEST_F(ShellTest, FunctionAbbreviations)
{
    // Functions without an abbreviation, known or not, give an empty text, so the title then reads
    // "(F-)".
    const AbbreviationCase cases[] = {{0, "CV"}, {1, "ST"},  {2, "SI"}, {3, ""},  {4, "LT"}, {5, "RT"},
                                      {6, "MT"}, {7, "FRT"}, {8, ""},   {90, ""}, {9, ""},   {-1, ""}};
    for (const AbbreviationCase &c : cases) {
        pollContext.function = c.function;
        // Set directly, because choosing a device changes the title's address only when a request
        // goes out.
        pollContext.address = 17;
        char title[STATUS_LINE_SIZE];
        status_line_build(title, sizeof title);
        EXPECT_EQ(std::string(title), title_of(c.text, "D 1, 9600, N, 8, 1", 17, '*', '*')) << c.function;
    }
}

TEST_F(ShellTest, TransmitAndReceiveIndicatorsFlip)
{
    cmd_execute(IDM_DEVICE_4);
    cmd_execute(IDM_START_PORT);
    char title[STATUS_LINE_SIZE];
    std::string last;
    // Rebuilds the title at each call and returns its last 8 characters, the two indicators.
    auto title_now = [&] {
        status_line_build(title, sizeof title);
        return std::string(title).substr(std::string(title).size() - 8);
    };
    EXPECT_EQ(title_now(), "T:*  R:*");
    status_line_build(title, sizeof title);
    EXPECT_NE(std::string(title).find("(D-0)"), std::string::npos);  // a device choice shows with the next request
    // The first request goes out here: T flips, and the title takes over the chosen device 4.
    poll_cycle();
    EXPECT_EQ(title_now(), "T:0  R:*");
    status_line_build(title, sizeof title);
    EXPECT_NE(std::string(title).find("(D-4)"), std::string::npos);
    ticks(3);
    // The literal is split because a hex escape takes in all the hex digits that follow it:
    // "\x04c" would be the single character 0x4c, not an EOT followed by 'c'.
    fake_queue("COM1", ":04V\x04"
                       "c");
    poll_cycle();
    EXPECT_EQ(title_now(), "T:0  R:0");
    poll_cycle();
    // One more request and no new reply: T flips back while R stays.
    EXPECT_EQ(title_now(), "T:*  R:0");
    ticks(100);
    poll_cycle();  // timed out: R stays
    // The request after the time-out flips T again, which shows that the two indicators count
    // separately.
    poll_cycle();
    EXPECT_EQ(title_now(), "T:0  R:0");
}

TEST_F(ShellTest, ACounterOutsideItsRangeIsStoredBackAs0)
{
    // The counters run from 0 to 3. 4, -1 and 100 lie outside, so they are shown as '*' and stored
    // back as 0; 2 and 3 are kept, shown as '*' and '0'.
    const int32_t values[] = {4, -1, 100, 2, 3};
    const char shown[] = {'*', '*', '*', '*', '0'};
    const int32_t stored[] = {0, 0, 0, 2, 3};
    for (int i = 0; i < 5; i++) {
        pollContext.txCount = values[i];
        pollContext.rxCount = values[i];
        status_line_update();
        const std::string &title = fake_titles().back();
        EXPECT_EQ(title.substr(title.size() - 8), std::string("T:") + shown[i] + "  R:" + shown[i]);
        EXPECT_EQ(pollContext.txCount, stored[i]);
        EXPECT_EQ(pollContext.rxCount, stored[i]);
    }
}

// ---- Start-up, after a message, shut-down ----------------------------------------------

TEST_F(CoreTest, StartUpRunsTheTickThreadAndSetsUpGatePortTableAndScreen)
{
    // Marks COM4 open beforehand, so that the check after the start proves the table was reset and
    // not merely untouched.
    portStates[3].isOpen = 1;
    // The fake's sleeps return at once: let each take a real millisecond, so that the
    // shut-down's 1000 waits give the thread time to end even on a loaded machine.
    fake_set_sleep_hook([](int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    // Starts a real thread, so from here on the tick fields change concurrently and are read
    // through their atomics.
    shell_start();
    EXPECT_EQ(fake_threads_started(), 1);
    EXPECT_EQ(fake_last_stack_size(), 1000000u);
    EXPECT_EQ(fake_semaphores_made(), 1);
    EXPECT_EQ(gate.ready, 1);
    EXPECT_EQ(portStates[3].isOpen, 0);
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(fake_screen_changes(0), 1);
    EXPECT_TRUE(fake_calls().empty()) << "no port is opened at start-up";

    // Shut-down: the gate's semaphore closed, the tick thread told to end and waited for.
    // Stopped only once it runs: a thread that started after the stop would run for ever.
    for (int i = 0; i < 10000 && pollContext.tickAlive.load() != 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pollContext.tickAlive.load(), 1);
    // 1 means the thread was seen to end within the waits.
    EXPECT_EQ(shell_stop(), 1);
    EXPECT_TRUE(fake_semaphore().closed);
    // tickRun at 0 is the request to stop and tickAlive at 0 is the thread's answer; the shut-down
    // is complete when both hold.
    EXPECT_EQ(pollContext.tickRun.load(), 0);
    EXPECT_EQ(pollContext.tickAlive.load(), 0);
}

// The terminal program ticks in its own loop: the same start-up without the thread, and a
// shut-down that has no thread to wait for.
TEST_F(CoreTest, StartUpWithOwnTicksSetsUpTheSameWithoutTheTickThread)
{
    portStates[3].isOpen = 1;
    shell_start_own_ticks();
    EXPECT_EQ(fake_threads_started(), 0);
    EXPECT_EQ(fake_semaphores_made(), 1);
    EXPECT_EQ(gate.ready, 1);
    EXPECT_EQ(portStates[3].isOpen, 0);
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(fake_screen_changes(0), 1);
    EXPECT_TRUE(fake_calls().empty()) << "no port is opened at start-up";

    EXPECT_EQ(shell_stop(), 1);
    EXPECT_TRUE(fake_semaphore().closed);
    // With no thread started tickAlive is 0, so the stop returns without a single wait.
    EXPECT_TRUE(fake_sleeps().empty()) << "nothing to wait for";
}

TEST_F(CoreTest, AfterAMessageTheTitleIsRebuiltOnceWhenAskedFor)
{
    // With the flag down nothing is built. Of the two calls after it is raised, the first builds
    // the title and lowers it, so the second adds none.
    shell_after_message();
    EXPECT_TRUE(fake_titles().empty());
    pollContext.statusDirty = 1;
    shell_after_message();
    shell_after_message();
    EXPECT_EQ(fake_titles().size(), 1u);
    EXPECT_EQ(pollContext.statusDirty, 0);
}

// Every record back to program start, whatever a run left in it.
TEST_F(CoreTest, InitSetsEveryRecordBackToProgramStart)
{
    // The steps up to shell_init() leave a trace in the poll, screen, placement, gate, port, key
    // and settings records, so that each reset checked below is a real change.
    start_up();
    cmd_execute(IDM_COM4);
    cmd_execute(IDM_PARITY_ODD);
    cmd_execute(IDM_TYPE_TOKHEIM);
    cmd_execute(IDM_START_PORT);
    kynp_put('k');
    // The last of the 16 entries, to show that the reset reaches the end of the array.
    pollContext.savedStatuses[15] = 'S';
    pollContext.replyTicks.store(50);
    pollContext.tickRun.store(1);
    disp_write("x", 1);
    viewPlacement.cellRow = 12;

    shell_init();
    EXPECT_EQ(pollContext.activePort, 0);
    EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);
    EXPECT_EQ(pollContext.dispenserType[0], 0);
    EXPECT_EQ(pollContext.savedStatuses[15], 0);
    EXPECT_EQ(pollContext.statusDirty, 0);
    EXPECT_EQ(pollContext.replyTicks.load(), 0);
    EXPECT_EQ(pollContext.tickRun.load(), 0);
    EXPECT_EQ(screen.cells[0][0], 0);
    EXPECT_EQ(screen.cursorColumn, 0);
    EXPECT_EQ(viewPlacement.cellRow, 0);
    // Init alone leaves the gate not ready; the start functions make it so.
    EXPECT_EQ(gate.ready, 0);
    EXPECT_EQ(portStates[3].isOpen, 0);
    EXPECT_EQ(keyBuffer.keyCount, 0);
    EXPECT_EQ(serialSettings.comNumber, 1);
    EXPECT_EQ(serialSettings.parity, 0);
    EXPECT_EQ(serialSettings.baudRate, 9600);
}

// ---- Banners -------------------------------------------------------------------------

TEST(Banners, NameVersionDateAndTimeArePadded)
{
    // The expected part is 13 characters: a four-letter name, three blanks, a four-character
    // version and two blanks. The date must begin right after it.
    const std::pair<const char *, const char *> banners[] = {
        {pollBanner, "POLL   1.00  "}, {dispBanner, "DISP   1.00  "}, {irqcBanner, "IRQC   1.00  "},
        {kynpBanner, "KYNP   1.00  "}, {comBanner, "COMM   1.00  "},  {zeptBanner, "ZEPT   3.00  "},
    };
    const std::regex format(
        "[A-Z]{4}   [0-9]\\.[0-9]{2}  [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}  [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    for (const auto &banner : banners) {
        EXPECT_TRUE(std::regex_match(banner.first, format)) << banner.first;
        EXPECT_EQ(std::string(banner.first).substr(0, 13), banner.second);
        // Offset 13 and length 11 cut out the date; two blanks and the eight-character time
        // follow, which makes 34 characters in all.
        EXPECT_EQ(std::string(banner.first).substr(13, 11), std::string(buildDate));
    }
}

}  // namespace
