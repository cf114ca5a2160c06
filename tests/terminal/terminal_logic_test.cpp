// The terminal front end's curses-free parts: the menu's keys, the command line, the
// status line fitted to the terminal, the glyph of each cell byte, the viewport's rule,
// the key list and the steps' rhythm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "frontends/terminal/find_box.h"
#include "frontends/terminal/keys.h"
#include "frontends/terminal/send_box.h"
#include "field/hand_request.h"
#include "frontends/terminal/menu_model.h"
#include "field/exchange_log.h"
#include "frontends/terminal/options.h"
#include "frontends/terminal/rhythm.h"
#include "field/stats_page.h"
#include "frontends/terminal/text.h"
#include "frontends/terminal/viewport.h"
#include "link/link.h"
#include "poll/poll.h"
#include "shell/scan.h"
#include "shell/shell.h"
#include "trace/exchange_stats.h"
#include "trace/stats_columns.h"

namespace {

MenuKey key(int32_t kind, int32_t character = 0)
{
    return MenuKey{kind, character};
}
MenuKey ch(char c)
{
    return key(MK_CHAR, c);
}

struct MenuCase {
    const char *name;
    std::vector<MenuKey> keys;
    int32_t command;  // of the last key; 0: none
};

class MenuKeys : public ::testing::TestWithParam<MenuCase> {};

// Each row is a key path an operator would type; only its last key may choose.
TEST_P(MenuKeys, ChooseTheCommand)
{
    menu_reset();
    const MenuCase &c = GetParam();
    MenuAction last{MA_NONE, 0};
    for (size_t i = 0; i < c.keys.size(); i++) {
        last = menu_key(c.keys[i]);
        if (i + 1 < c.keys.size()) {
            ASSERT_NE(last.kind, MA_COMMAND) << "key " << i << " chose " << last.value;
        }
    }
    if (c.command == 0) {
        EXPECT_EQ(last.kind, MA_NONE);
    } else {
        EXPECT_EQ(last.kind, MA_COMMAND);
        EXPECT_EQ(last.value, c.command);
        EXPECT_EQ(menuState.depth, 0) << "a chosen command closes the menu";
    }
}

const MenuCase menuCases[] = {
    {"F10EnterEnterExits", {key(MK_F10), key(MK_ENTER), key(MK_ENTER)}, IDM_EXIT},
    {"F10DownEnterExits", {key(MK_F10), key(MK_DOWN), key(MK_ENTER)}, IDM_EXIT},
    {"AltSIsSerialSetupAndCOpensComPort", {key(MK_ALT, 's'), ch('c'), ch('3')}, IDM_COM3},
    {"BaudByMnemonics", {key(MK_ALT, 'S'), ch('b'), ch('4')}, IDM_BAUD_4800},
    {"PIsSharedByParityAndStart", {key(MK_ALT, 's'), ch('p'), ch('p'), key(MK_ENTER)}, IDM_START_PORT},
    {"ParityThenOdd", {key(MK_ALT, 's'), ch('p'), key(MK_ENTER), ch('o')}, IDM_PARITY_ODD},
    {"SequenceYesByArrows", {key(MK_ALT, 's'), key(MK_UP), key(MK_UP), key(MK_RIGHT), key(MK_ENTER)}, IDM_SEQUENCE_YES},
    {"UpWrapsToTheLastItem", {key(MK_ALT, 's'), key(MK_UP), key(MK_ENTER)}, IDM_START_PORT},
    {"DownWrapsToTheFirst", {key(MK_ALT, 'h'), key(MK_DOWN), key(MK_ENTER)}, IDM_ABOUT},
    {"DeviceThree", {key(MK_ALT, 'd'), ch('3')}, IDM_DEVICE_3},
    {"DeviceZeroDespiteTheLeadingBlank", {key(MK_ALT, 'd'), ch('0')}, IDM_DEVICE_0},
    {"FunctionSTwiceIsStatus",
     {key(MK_F10), key(MK_LEFT), key(MK_LEFT), key(MK_LEFT), key(MK_DOWN), ch('s'), ch('s'), key(MK_ENTER)},
     IDM_STATUS},
    {"FunctionSOnceIsStoredTotals",
     {key(MK_F10), key(MK_RIGHT), key(MK_RIGHT), key(MK_RIGHT), key(MK_ENTER), ch('s'), key(MK_ENTER)},
     IDM_STORED_TOTALS},
    {"SaleInfoByItsInnerLetter",
     {key(MK_F10), key(MK_RIGHT), key(MK_RIGHT), key(MK_RIGHT), key(MK_ENTER), ch('i')},
     IDM_SALE_INFO},
    {"BankHasNoMnemonicButArrowsReachIt",
     {key(MK_F10), key(MK_LEFT), key(MK_LEFT), key(MK_ENTER), key(MK_ENTER)},
     IDM_BANK_INCREMENT},
    {"RightOnACommandGoesToTheNextTopMenu", {key(MK_ALT, 'h'), key(MK_RIGHT), key(MK_ENTER)}, IDM_EXIT},
    {"LeftFromASubmenuBackToItsList",
     {key(MK_ALT, 's'), key(MK_RIGHT), key(MK_LEFT), key(MK_DOWN), key(MK_RIGHT), ch('9')},
     IDM_BAUD_9600},
    {"EscClosesOneLevel",
     {key(MK_ALT, 's'), key(MK_RIGHT), key(MK_ESC), key(MK_ESC), key(MK_RIGHT), key(MK_DOWN), key(MK_ENTER)},
     IDM_DEVICE_0},
    {"AltFWithTwoFMenusOnlyHighlights", {key(MK_ALT, 'f')}, 0},
    {"AltFTwiceThenEnterOpensFunction", {key(MK_ALT, 'f'), ch('f'), key(MK_ENTER), ch('m')}, IDM_METER_TOTALS},
    {"UnknownLetterInAListDoesNothing", {key(MK_ALT, 'h'), ch('z')}, 0},
};

INSTANTIATE_TEST_SUITE_P(Paths, MenuKeys, ::testing::ValuesIn(menuCases),
                         [](const ::testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

// Every command of the menu can be reached by keys: walking each list with Down.
TEST(MenuKeysWalk, EveryItemIsReachableWithArrows)
{
    std::vector<int32_t> reached;
    for (int32_t top = 0; top < menu_top_count(); top++) {
        int32_t items[MENU_MAX_ITEMS];
        int32_t count = menu_children(menu_top_entry(top), items, MENU_MAX_ITEMS);
        for (int32_t i = 0; i < count; i++) {
            int32_t subItems[MENU_MAX_ITEMS];
            int32_t subCount = menuEntries[items[i]].id == 0 ? menu_children(items[i], subItems, MENU_MAX_ITEMS) : 1;
            for (int32_t j = 0; j < subCount; j++) {
                menu_reset();
                menu_key(key(MK_F10));
                for (int32_t t = 0; t < top; t++) menu_key(key(MK_RIGHT));
                menu_key(key(MK_DOWN));
                for (int32_t d = 0; d < i; d++) menu_key(key(MK_DOWN));
                if (menuEntries[items[i]].id == 0) {
                    menu_key(key(MK_ENTER));
                    for (int32_t d = 0; d < j; d++) menu_key(key(MK_DOWN));
                }
                MenuAction a = menu_key(key(MK_ENTER));
                ASSERT_EQ(a.kind, MA_COMMAND);
                reached.push_back(a.value);
            }
        }
    }
    for (int32_t i = 0; i < menuEntryCount; i++) {
        if (menuEntries[i].id == 0) continue;
        EXPECT_NE(std::find(reached.begin(), reached.end(), menuEntries[i].id), reached.end()) << menuEntries[i].text;
    }
}

// The keys wrap around the top menus and around a list by their count: there must be top
// menus, and no popup without items.
TEST(MenuKeysWalk, EveryPopupHasItems)
{
    ASSERT_GT(menu_top_count(), 0);
    for (int32_t i = 0; i < menuEntryCount; i++) {
        if (menuEntries[i].id != 0) continue;
        int32_t items[MENU_MAX_ITEMS];
        EXPECT_GT(menu_children(i, items, MENU_MAX_ITEMS), 0) << menuEntries[i].text;
    }
}

// While the menu is closed every typed character goes to the keystroke buffer, Enter and
// Esc as the characters Windows gives them; keys without a character go nowhere.
TEST(MenuKeysClosed, TypedCharactersPassThrough)
{
    menu_reset();
    EXPECT_EQ(menu_key(ch('x')).kind, MA_TYPED);
    EXPECT_EQ(menu_key(ch('x')).value, 'x');
    EXPECT_EQ(menu_key(key(MK_ENTER)).value, '\r');
    EXPECT_EQ(menu_key(key(MK_ESC)).value, 0x1B);
    EXPECT_EQ(menu_key(key(MK_DOWN)).kind, MA_NONE);
    EXPECT_EQ(menu_key(key(MK_ALT, 'z')).kind, MA_NONE);
    EXPECT_EQ(menuState.depth, 0);
    // Open, the menu takes the letters.
    menu_key(key(MK_F10));
    EXPECT_EQ(menu_key(ch('x')).kind, MA_NONE);
    menu_key(key(MK_F10));
    EXPECT_EQ(menuState.depth, 0) << "F10 closes an open menu";
}

TEST(Options, ParsesMapsAndFlags)
{
    const char *argv[] = {"ventra-tester", "--com", "1=/tmp/a", "--com=3=/dev/ttyUSB0", "--start", "--com", "1=/tmp/b"};
    ASSERT_EQ(options_parse(7, (char *const *)argv), 1) << termOptions.error;
    EXPECT_EQ(termOptions.start, 1);
    EXPECT_EQ(termOptions.noReconnect, 0);
    const char *noReconnect[] = {"ventra-tester", "--no-reconnect"};
    ASSERT_EQ(options_parse(2, (char *const *)noReconnect), 1) << termOptions.error;
    EXPECT_EQ(termOptions.noReconnect, 1);
    EXPECT_EQ(termOptions.noSettings, 0);
    const char *noSettings[] = {"ventra-tester", "--no-settings", "--start"};
    ASSERT_EQ(options_parse(3, (char *const *)noSettings), 1) << termOptions.error;
    EXPECT_EQ(termOptions.noSettings, 1);
    ASSERT_EQ(options_parse(7, (char *const *)argv), 1);
    ASSERT_EQ(termOptions.mapCount, 2);
    EXPECT_EQ(termOptions.mapComNumber[0], 1);
    EXPECT_STREQ(termOptions.mapPath[0], "/tmp/b") << "a later mapping of a number replaces the earlier";
    EXPECT_EQ(termOptions.mapComNumber[1], 3);
    EXPECT_STREQ(termOptions.mapPath[1], "/dev/ttyUSB0");
}

TEST(Options, TheCaptureLog)
{
    const char *argv[] = {"ventra-tester", "--log", "site.log"};
    ASSERT_EQ(options_parse(3, (char *const *)argv), 1) << termOptions.error;
    EXPECT_STREQ(termOptions.logPath, "site.log");
    const char *joined[] = {"ventra-tester", "--log=/tmp/b.log"};
    ASSERT_EQ(options_parse(2, (char *const *)joined), 1) << termOptions.error;
    EXPECT_STREQ(termOptions.logPath, "/tmp/b.log");
}

// --log-split goes with --log and takes day or a size from 1M, in either form.
TEST(Options, TheLogSplit)
{
    struct Case {
        std::vector<const char *> argv;
        int usable;
    } cases[] = {
        {{"x", "--log", "site.log", "--log-split", "day"}, 1},   {{"x", "--log-split=50M", "--log", "site.log"}, 1},
        {{"x", "--log", "site.log", "--log-split", "1023K"}, 0}, {{"x", "--log", "site.log", "--log-split", "week"}, 0},
        {{"x", "--log", "site.log", "--log-split"}, 0},          {{"x", "--log-split", "day"}, 0},
        {{"x", "--report", "a.log", "--log-split", "day"}, 0},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const char *a : c.argv) line += std::string(a) + " ";
        EXPECT_EQ(options_parse((int)c.argv.size(), (char *const *)c.argv.data()), c.usable) << line;
        EXPECT_EQ(termOptions.error[0] == 0, c.usable == 1) << line << termOptions.error;
    }
}

TEST(Options, RefusesWhatItCannotUse)
{
    const char *bad[][3] = {
        {"x", "--com", "0=/dev/x"}, {"x", "--com", "10=/dev/x"}, {"x", "--com", "1="},       {"x", "--com", "1/dev/x"},
        {"x", "--bogus", "1"},      {"x", "--start", "--com"},   {"x", "--start", "--log"},  {"x", "--log", ""},
        {"x", "--start", "--log="}, {"x", "--list", "bogus"},    {"x", "--start", "--list"},
    };
    for (auto &argv : bad) {
        EXPECT_EQ(options_parse(3, (char *const *)argv), 0) << argv[1] << " " << argv[2];
        EXPECT_NE(termOptions.error[0], 0);
    }
}

TEST(Options, TheScanTakesOnePortAndNoScreenOptions)
{
    struct Case {
        std::vector<const char *> argv;
        int usable, scan, full, mapCount;
    } cases[] = {
        {{"x", "--scan"}, 1, 1, 0, 0},
        {{"x", "--scan", "--full"}, 1, 1, 1, 0},
        {{"x", "--full", "--com", "4=/dev/pts/9", "--scan"}, 1, 1, 1, 1},
        {{"x", "--scan", "--com", "2=/a", "--com", "2=/b"}, 1, 1, 0, 1},
        {{"x", "--full"}, 0, 0, 1, 0},
        {{"x", "--scan", "--com", "1=/a", "--com", "2=/b"}, 0, 1, 0, 2},
        {{"x", "--scan", "--start"}, 0, 1, 0, 0},
        {{"x", "--scan", "--log", "a.log"}, 0, 1, 0, 0},
        {{"x", "--scan", "--no-reconnect"}, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const char *a : c.argv) line += std::string(a) + " ";
        EXPECT_EQ(options_parse((int)c.argv.size(), (char *const *)c.argv.data()), c.usable) << line;
        EXPECT_EQ(termOptions.error[0] == 0, c.usable == 1) << line << termOptions.error;
        EXPECT_EQ(termOptions.scan, c.scan) << line;
        EXPECT_EQ(termOptions.full, c.full) << line;
        EXPECT_EQ(termOptions.mapCount, c.mapCount) << line;
    }
}

// --report and --csv take one log or several (a log kept one file a day), and -o.
TEST(Options, TheReportTakesSeveralLogs)
{
    struct Case {
        std::vector<const char *> argv;
        int usable, captures;
    } cases[] = {
        {{"x", "--report", "a.log"}, 1, 1},
        {{"x", "--report", "a.log", "b.log", "c.log", "-o", "site.html"}, 1, 3},
        {{"x", "-o", "-", "--csv", "a.log", "b.log"}, 1, 2},
        {{"x", "--csv", "a.log", "b.log", "--start"}, 0, 2},
        {{"x", "--report", "a.log", "--csv", "b.log"}, 0, 1},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const char *a : c.argv) line += std::string(a) + " ";
        EXPECT_EQ(options_parse((int)c.argv.size(), (char *const *)c.argv.data()), c.usable) << line;
        EXPECT_EQ(termOptions.captureCount, c.captures) << line;
        if (c.usable) {
            EXPECT_STREQ(termOptions.captures[0], "a.log") << line;
        }
    }
}

// --send takes its address, letter and optional payload, and the options that go with it.
TEST(Options, TheHandMadeRequestFromTheCommandLine)
{
    struct Case {
        std::vector<const char *> argv;
        int usable;
        const char *payload;
        int repeat, interval, yes;
    } cases[] = {
        {{"x", "--send", "03", "V"}, 1, "", 1, 0, 0},
        {{"x", "--send", "03", "V", " 00"}, 1, " 00", 1, 0, 0},
        {{"x", "--send", "03", "L", "--yes", "--repeat", "5", "--interval", "250"}, 1, "", 5, 250, 1},
        {{"x", "--com", "2=/a", "--send", "03", "Z", "\\x41"}, 1, "\\x41", 1, 0, 0},
        {{"x", "--send", "03"}, 0, nullptr, 1, 0, 0},
        {{"x", "--send", "03", "V", "--repeat", "0"}, 0, nullptr, 0, 0, 0},
        {{"x", "--send", "03", "V", "--repeat"}, 0, nullptr, 0, 0, 0},
        {{"x", "--send", "03", "V", "--interval", "x"}, 0, nullptr, 1, 0, 0},
        {{"x", "--repeat", "2"}, 0, nullptr, 2, 0, 0},
        {{"x", "--yes"}, 0, nullptr, 1, 0, 1},
        {{"x", "--send", "03", "V", "--scan"}, 0, "", 1, 0, 0},
        {{"x", "--send", "03", "V", "--start"}, 0, "", 1, 0, 0},
        {{"x", "--send", "03", "V", "--log", "a.log"}, 0, "", 1, 0, 0},
        {{"x", "--send", "03", "V", "--com", "1=/a", "--com", "2=/b"}, 0, "", 1, 0, 0},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const char *a : c.argv) line += std::string(a) + " ";
        EXPECT_EQ(options_parse((int)c.argv.size(), (char *const *)c.argv.data()), c.usable) << line;
        EXPECT_EQ(termOptions.error[0] == 0, c.usable == 1) << line << termOptions.error;
        if (!c.usable) continue;
        EXPECT_EQ(termOptions.send, 1) << line;
        EXPECT_STREQ(termOptions.sendAddress, "03") << line;
        EXPECT_STREQ(termOptions.sendPayload, c.payload) << line;
        EXPECT_EQ(termOptions.repeat, c.repeat) << line;
        EXPECT_EQ(termOptions.intervalMs, c.interval) << line;
        EXPECT_EQ(termOptions.yes, c.yes) << line;
    }
}

// Device > Send Request...: typed fields, the frame shown, a letter that changes the device
// refused at its question (nothing goes to the engine) and then accepted, and the box
// following the request to its reply.
TEST(SendBox, ShowsTheFrameAsksForLoadTotalAndFollowsTheReply)
{
    fake_reset();
    shell_init();
    xlog_init();
    hreq_init();
    fake_fail_thread_start(true);
    shell_start();
    fake_fail_thread_start(false);
    memset(&sendBox, 0, sizeof sendBox);
    auto type = [](const std::string &text) {
        for (char c : text) send_box_key(ch(c));
    };
    auto box_text = [] {
        char lines[20][SEND_BOX_LINE_SIZE];
        int32_t n = send_box_lines(lines, 20);
        std::string all;
        for (int32_t i = 0; i < n; i++) all += std::string(lines[i]) + "\n";
        return all;
    };
    send_box_open();
    type("3x");  // the address takes digits alone
    send_box_key(key(MK_DOWN));
    type("l");  // the letter a capital
    send_box_key(ch('\t'));
    type("0110123456789");
    send_box_key(key(MK_ENTER));
    std::string shown = box_text();
    EXPECT_NE(shown.find("Address 3    Letter L "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Frame   3A 30 33 4C 30 31 31 30 31 32 33 34 35 36 37 38 39 04 74"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Load Total"), std::string::npos) << shown;
    send_box_key(key(MK_ENTER));
    EXPECT_EQ(sendBox.stage, SB_CONFIRM);
    EXPECT_NE(box_text().find("Send it to address 03? Y sends it"), std::string::npos) << box_text();
    send_box_key(ch('n'));
    EXPECT_EQ(sendBox.stage, SB_EDIT);
    EXPECT_EQ(pollContext.handPending, 0) << "refused: nothing for the engine";
    EXPECT_NE(box_text().find("Not sent."), std::string::npos);
    // Accepted with no port started: not sent either, and the box says why.
    send_box_key(key(MK_ENTER));
    send_box_key(ch('y'));
    EXPECT_EQ(pollContext.handPending, 0);
    EXPECT_NE(box_text().find("no serial port is started"), std::string::npos) << box_text();
    cmd_execute(IDM_START_PORT);
    send_box_key(key(MK_ENTER));
    EXPECT_EQ(sendBox.stage, SB_CONFIRM);
    send_box_key(ch('Y'));
    EXPECT_EQ(sendBox.stage, SB_WAIT);
    EXPECT_EQ(pollContext.handPending, 1);

    auto step = [] {
        xlog_step_before();
        poll_cycle();
        xlog_step_after();
        hreq_follow();
        send_box_step();
        fake_advance_ms(POLL_TICK_MS);
    };
    step();
    for (int i = 0; i < POLL_TURNAROUND_TICKS; i++) tick_step();
    std::string reply = ":03L0\x04";
    reply += (char)poll_check_byte((const uint8_t *)reply.data(), (int32_t)reply.size());
    fake_queue("COM1", reply);
    step();
    EXPECT_EQ(sendBox.stage, SB_DONE);
    shown = box_text();
    EXPECT_NE(shown.find("Sent    3A 30 33 4C 30 31"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Reply   3A 30 33 4C 30 04 63"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Text    :03L0.c"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Reply, check byte ok, 10 ms after the request."), std::string::npos) << shown;
    send_box_key(key(MK_ESC));
    EXPECT_EQ(sendBox.open, 0);
    fake_join_threads();
}

// The bytes of a hex run ("3A 30 33 ...") that follows key in text, as text.
std::string hex_after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    if (at == std::string::npos) return "";
    std::string out;
    for (size_t i = at + key.size();
         i + 2 <= text.size() && isxdigit((unsigned char)text[i]) && isxdigit((unsigned char)text[i + 1]); i += 3)
        out += text.substr(i, 2) + " ";
    return out;
}

// With sequence numbers on, the frame the box shows follows the sequence character as polling
// moves it on, stands still while the question is up, and is the frame that goes out: the
// capture log's tx line holds the same bytes, whatever the polling sent meanwhile.
TEST(SendBox, TheFrameConfirmedIsTheFrameSent)
{
    const struct {
        const char *letter;
        const char *payload;
        bool asks;
    } cases[] = {{"l", "0110123456789", true}, {"r", "", true}, {"z", "", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letter);
        fake_reset();
        shell_init();
        xlog_init();
        hreq_init();
        fake_fail_thread_start(true);
        shell_start();
        fake_fail_thread_start(false);
        const std::string path = testing::TempDir() + "send_box_frame.log";
        remove(path.c_str());
        char error[256];
        ASSERT_EQ(xlog_open(path.c_str(), error, sizeof error), 1) << error;
        cmd_execute(IDM_START_PORT);
        cmd_execute(IDM_SEQUENCE_YES);
        xlog_begin();
        memset(&sendBox, 0, sizeof sendBox);
        auto box_text = [] {
            char lines[20][SEND_BOX_LINE_SIZE];
            int32_t n = send_box_lines(lines, 20);
            std::string all;
            for (int32_t i = 0; i < n; i++) all += std::string(lines[i]) + "\n";
            return all;
        };
        int32_t redrawn = 0;
        // Polling with no device: every exchange times out, and each takes a sequence character.
        auto run = [&redrawn](int32_t steps) {
            for (int32_t i = 0; i < steps; i++) {
                tick_step();
                xlog_step_before();
                poll_cycle();
                xlog_step_after();
                hreq_follow();
                redrawn += send_box_step();
                fake_advance_ms(POLL_TICK_MS);
            }
        };
        send_box_open();
        for (char k : std::string("03")) send_box_key(ch(k));
        send_box_key(ch('\t'));
        send_box_key(ch(c.letter[0]));
        send_box_key(ch('\t'));
        for (char k : std::string(c.payload)) send_box_key(ch(k));
        send_box_key(key(MK_ENTER));
        const std::string previewed = hex_after(box_text(), "Frame   ");
        ASSERT_FALSE(previewed.empty()) << box_text();
        run(250);  // two exchanges and more: the engine's sequence character has moved on
        EXPECT_GE(redrawn, 2);
        const std::string shown = hex_after(box_text(), "Frame   ");
        EXPECT_NE(shown, previewed);
        char next[4];
        snprintf(next, sizeof next, "%02X", POLL_SEQUENCE_BASE + pollContext.sequence);
        EXPECT_EQ(shown.substr(12, 2), next) << "the sequence character the engine gives next";
        send_box_key(key(MK_ENTER));
        if (c.asks) {
            ASSERT_EQ(sendBox.stage, SB_CONFIRM);
            run(120);  // the question stays up while polling goes on
            EXPECT_EQ(hex_after(box_text(), "Frame   "), shown) << "the frame the question shows stands still";
            send_box_key(ch('y'));
        }
        ASSERT_EQ(sendBox.stage, SB_WAIT);
        run(400);
        EXPECT_EQ(sendBox.stage, SB_DONE) << box_text();
        EXPECT_EQ(hex_after(box_text(), "Sent    "), shown);
        xlog_finish();
        std::ifstream log(path);
        std::string line, tx;
        const std::string wanted = std::string(" tx addr=03 cmd=") + (char)toupper(c.letter[0]) + " ";
        while (std::getline(log, line))
            if (line.find(wanted) != std::string::npos) tx = line;
        ASSERT_FALSE(tx.empty()) << "no tx line of the hand-made request";
        EXPECT_EQ(hex_after(tx, "hex="), shown) << tx;
        remove(path.c_str());
        fake_join_threads();
    }
}

// FIND DEVICE...'s box on the recording port: every address answers at 9600 8N1 except
// that noise comes first; Esc stops, a second Esc closes; Enter takes only a device.
TEST(FindBox, EscStopsThenClosesEnterUsesADevice)
{
    fake_reset();
    shell_init();
    fake_fail_thread_start(true);
    shell_start();
    fake_fail_thread_start(false);
    serialSettings.comNumber = 2;
    int64_t clock = 0;

    ASSERT_EQ(find_box_open(clock), 1);
    EXPECT_EQ(findBox.open, 1);
    EXPECT_EQ(find_box_step(clock), 1) << "the first step draws the box";
    char line[FIND_LINE_SIZE];
    find_box_status(line, sizeof line);
    EXPECT_STREQ(line, "COM 2  9600 N81  address 00   at most 1:23 left");
    EXPECT_EQ(find_box_key(key(MK_ESC)), 0);
    EXPECT_EQ(scanState.phase, SCAN_DONE);
    EXPECT_EQ(findBox.open, 1) << "the first Esc stops the scan, the box stays";
    find_box_status(line, sizeof line);
    EXPECT_STREQ(line, "Stopped: no device answered on COM 2.");
    EXPECT_EQ(find_box_key(key(MK_ESC)), 0);
    EXPECT_EQ(findBox.open, 0);
    EXPECT_EQ(serialSettings.comNumber, 2);
    EXPECT_EQ(serialSettings.baudRate, 9600);

    // Noise at the first probe, then address 01 answers and the next probes time out.
    ASSERT_EQ(find_box_open(clock), 1);
    find_box_step(clock);
    fake_queue("COM2", std::string("\x15\x15\x15"));
    for (int i = 0; i < 100; i++) find_box_step(++clock);
    std::string reply = ":01?Z\x04";
    reply += (char)poll_check_byte((const uint8_t *)reply.data(), (int32_t)reply.size());
    fake_queue("COM2", reply);
    while (scanState.phase != SCAN_DONE) find_box_step(++clock);
    ASSERT_EQ(scanState.resultCount, 2);
    find_box_result(0, line, sizeof line);
    EXPECT_STREQ(line, "Device  address 01  9600 N81  refused the request");
    find_box_result(1, line, sizeof line);
    EXPECT_STREQ(line, "Noise   9600 N81  3 bytes framed nothing");
    EXPECT_EQ(find_box_key(key(MK_DOWN)), 0);
    EXPECT_EQ(find_box_key(key(MK_ENTER)), 0) << "noise is nothing to use";
    EXPECT_EQ(find_box_key(key(MK_UP)), 0);
    EXPECT_EQ(find_box_key(key(MK_ENTER)), IDM_START_PORT);
    EXPECT_EQ(findBox.open, 0);
    EXPECT_EQ(pollContext.device, 1);
    EXPECT_EQ(serialSettings.comNumber, 2);
    fake_join_threads();
}

// The title that the status line really makes, so that a change of its layout cannot slip
// past the fitting: COM 9, 9600, even, 7 data bits, 2 stop bits, a started port, Flow Rate
// Values at address 19, the transmit indicator flipped once.
std::string status_line(void)
{
    poll_init();
    settings_init();
    for (int32_t command : {IDM_COM9, IDM_PARITY_EVEN, IDM_DATA_BITS_7, IDM_STOP_BITS_2}) cmd_execute(command);
    pollContext.activePort = 1009;
    pollContext.function = FN_FLOW_RATE;
    pollContext.address = 19;
    pollContext.txCount = 1;
    char title[STATUS_LINE_SIZE];
    status_line_build(title, sizeof title);
    return title;
}

std::string fit(int32_t width)
{
    const std::string title = status_line();
    char out[STATUS_LINE_SIZE];
    text_fit_title(title.c_str(), width, out, sizeof out);
    return out;
}

const std::string date = std::string("(") + buildDate + ")";

TEST(TitleFit, LongestBlankRunsGoFirst)
{
    const std::string full = "Orvel Ventra tester 4.00  (D-19) (F-FRT)  (SP: A 9, 9600, E, 7, 2)          " + date +
                             "                  T:0  R:*";
    EXPECT_EQ(status_line(), full);
    EXPECT_EQ(fit(200), full);
    std::string at100 = fit(100);
    EXPECT_EQ(at100.size(), 100u);
    EXPECT_EQ(at100,
              "Orvel Ventra tester 4.00  (D-19) (F-FRT)  (SP: A 9, 9600, E, 7, 2)      " + date + "       T:0  R:*")
        << "the 18 blanks shrink until they are as short as the 10, then both";
    EXPECT_EQ(fit(86), "Orvel Ventra tester 4.00 (D-19) (F-FRT) (SP: A 9, 9600, E, 7, 2) " + date + " T:0 R:*");
}

TEST(TitleFit, AtEightyTheDateGoesAndEverySettingStays)
{
    EXPECT_EQ(fit(80), "Orvel Ventra tester 4.00 (D-19) (F-FRT) (SP: A 9, 9600, E, 7, 2) T:0 R:*");
    EXPECT_EQ(fit(10), "Orvel Vent");
}

// The terminal's title and the status line's redraw go by this: a flip of T or R alone
// is not a new title.
TEST(TitleIndicators, OnlyTheCharactersAfterTAndRMayDiffer)
{
    const std::string title = "Tester (D-3) (F-CV)  T:0  R:*";
    struct Case {
        std::string other;
        int same;
    } cases[] = {
        {title, 1},
        {"Tester (D-3) (F-CV)  T:*  R:*", 1},
        {"Tester (D-3) (F-CV)  T:*  R:0", 1},
        {"Tester (D-4) (F-CV)  T:0  R:*", 0},
        {"Tester (D-3) (F-CV)  T:0  R:*x", 0},
        {"Tester (D-3) (F-CV)  T:0  R:", 0},
        {"Tester (D-3) (F-CV)  X:0  R:*", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text_same_but_indicators(title.c_str(), c.other.c_str()), c.same) << c.other;
        EXPECT_EQ(text_same_but_indicators(c.other.c_str(), title.c_str()), c.same) << c.other;
    }
}

TEST(CellGlyph, OnlyPrintableAsciiIsDrawnAsItself)
{
    int32_t placeholder;
    for (int32_t b = 0; b < 256; b++) {
        int32_t glyph = text_cell_glyph((uint8_t)b, 1, &placeholder);
        bool printable = b >= 0x20 && b < 0x7F;
        EXPECT_EQ(placeholder, printable ? 0 : 1) << b;
        EXPECT_EQ(glyph, printable ? b : TEXT_PLACEHOLDER) << b;
    }
    EXPECT_EQ(text_cell_glyph(0, 0, &placeholder), ' ') << "a never-cleared grid is blank";
    EXPECT_EQ(placeholder, 0);
    EXPECT_EQ(text_cell_glyph(0x1B, 0, &placeholder), TEXT_PLACEHOLDER);
}

}  // namespace

// ---- The viewport -----------------------------------------------------------------------

namespace {

struct LayoutCase {
    int32_t columns, rows;
    int32_t viewRows, keyBarRow;
};

}  // namespace

// From 80 x 24 up: status line, menu bar, the viewport, the key bar on the last row; the
// whole screen once 30 rows fit, the key bar only when a row is left below it.
TEST(ViewLayout, FromEightyByTwentyFourUp)
{
    const LayoutCase cases[] = {
        {79, 40, 0, -1},  {80, 23, 0, -1},  {80, 24, 21, 23},  {80, 31, 28, 30},
        {80, 32, 30, -1}, {80, 33, 30, 32}, {120, 40, 30, 39}, {0, 0, 0, -1},
    };
    for (const LayoutCase &c : cases) {
        ViewLayout layout = view_layout(c.columns, c.rows);
        EXPECT_EQ(layout.rows, c.viewRows) << c.columns << " x " << c.rows;
        EXPECT_EQ(layout.keyBarRow, c.keyBarRow) << c.columns << " x " << c.rows;
    }
}

TEST(ViewCell, TheCellTheCursorIsIn)
{
    struct Case {
        int32_t row, saleInfo, first, last;  // first > last: no cell
    } cases[] = {
        {0, 0, 1, 0},  {1, 0, 1, 9},  {9, 0, 1, 9}, {10, 0, 1, 0}, {11, 0, 1, 0},  {12, 0, 12, 20}, {20, 0, 12, 20},
        {21, 0, 1, 0}, {29, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 27}, {15, 1, 1, 27}, {27, 1, 1, 27},  {28, 1, 1, 0},
    };
    for (const Case &c : cases) {
        int32_t first, last;
        view_cell_of(c.row, c.saleInfo, &first, &last);
        if (c.first > c.last) {
            EXPECT_GT(first, last) << "row " << c.row << " sale " << c.saleInfo;
        } else {
            EXPECT_EQ(first, c.first) << "row " << c.row << " sale " << c.saleInfo;
            EXPECT_EQ(last, c.last) << "row " << c.row << " sale " << c.saleInfo;
        }
    }
}

namespace {

struct TopCase {
    const char *name;
    ViewInput in;  // rows, previousTop, cellFirst, cellLast, cursorRow, held, heldTop
    int32_t top;
};

}  // namespace

TEST(ViewTop, FollowsTheWorkOrStaysWhereScrolled)
{
    const TopCase cases[] = {
        {"whole screen: always from row 0", {30, 5, 12, 20, 29, 0, 0}, 0},
        {"whole screen: held changes nothing", {30, 0, 1, 9, 9, 1, 7}, 0},
        {"80 x 24: first band in view", {21, 0, 1, 9, 9, 0, 0}, 0},
        {"80 x 24: both bands fit rows 0-20", {21, 0, 12, 20, 20, 0, 0}, 0},
        {"Sale Info: the cursor at its last line", {21, 0, 1, 27, 27, 0, 0}, 7},
        {"Sale Info at 80 x 31: all 28 rows", {28, 0, 1, 27, 27, 0, 0}, 0},
        {"Sale Info time-out: back to the header", {21, 7, 1, 27, 1, 0, 0}, 1},
        {"cleared: the cursor home", {21, 7, 1, 0, 0, 0, 0}, 0},
        {"no move while the work is in view", {21, 3, 12, 20, 20, 0, 0}, 3},
        {"up just far enough for the header", {21, 5, 1, 9, 9, 0, 0}, 1},
        {"down just far enough for the cell", {9, 0, 12, 20, 20, 0, 0}, 12},
        {"cell taller than the rows: the cursor wins", {5, 0, 12, 20, 20, 0, 0}, 16},
        {"cell taller, cursor at its header", {5, 16, 12, 20, 12, 0, 0}, 12},
        {"cursor outside the cell", {21, 0, 1, 9, 25, 0, 0}, 5},
        {"held: the operator's rows", {21, 0, 1, 27, 27, 1, 4}, 4},
        {"held past the end: clamped", {21, 0, 1, 9, 9, 1, 50}, 9},
        {"held before the start: clamped", {21, 0, 1, 9, 9, 1, -3}, 0},
        {"after a resize: a stale top clamped", {21, 25, 1, 0, 0, 0, 0}, 0},
        {"cursor off the grid: taken as the last row", {21, 0, 1, 0, 99, 0, 0}, 9},
    };
    for (const TopCase &c : cases) EXPECT_EQ(view_top(c.in), c.top) << c.name;
}

TEST(ViewScroll, KeysMoveWithinTheScreen)
{
    struct Case {
        int32_t top, rows, scroll, result;
    } cases[] = {
        {0, 21, VS_PAGE_DOWN, 9},   {9, 21, VS_PAGE_UP, 0},   {3, 21, VS_LINE_DOWN, 4}, {9, 21, VS_LINE_DOWN, 9},
        {0, 21, VS_LINE_UP, 0},     {5, 21, VS_LINE_UP, 4},   {7, 21, VS_HOME, 0},      {0, 10, VS_PAGE_DOWN, 9},
        {18, 10, VS_PAGE_DOWN, 20}, {0, 30, VS_PAGE_DOWN, 0}, {0, 30, VS_LINE_DOWN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_scroll(c.top, c.rows, c.scroll), c.result)
            << "top " << c.top << " rows " << c.rows << " scroll " << c.scroll;
}

// ---- The key list and the key bar -------------------------------------------------------

TEST(KeyBar, ListsOnlyKeysThatDoSomething)
{
    struct Case {
        KeyBarState state;
        int32_t width;
        const char *bar;
    } cases[] = {
        {{0, 0, 0, 0}, 100, "F1 Help  F2 Statistics  F3 Line  F10 Menu  F4 Pumps"},
        {{0, 1, 0, 0}, 100, "F1 Help  F2 Statistics  F3 Line  F10 Menu  F4 Pumps"},  // nothing to follow, all in view
        // The Pumps page's key goes first where the bar has too little room.
        {{0, 0, 0, 0}, 80 - 30, "F1 Help  F2 Statistics  F3 Line  F10 Menu"},
        {{1, 0, 0, 0}, 80 - 18, "F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll"},
        // Held at 80 columns beside the rows mark: the Line page's key goes first.
        {{1, 1, 0, 0}, 80 - 18, "F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow"},
        {{1, 1, 0, 0}, 100, "F1 Help  F2 Statistics  F3 Line  F10 Menu  F4 Pumps  PgUp/PgDn Scroll  End Follow"},
        {{1, 1, 0, 0}, 20, "F1 Help  F10 Menu"},
        {{1, 1, 0, 0}, 10, "F1 Help"},  // F1 Help lists them all, and stays
        {{0, 0, 1, 0}, 80, "Space Pause  Up/Down Scroll  Enter Frame  00-99 Address  * All  F3/Esc Close"},
        {{1, 0, 1, 1}, 80, "Space Go on  Up/Down Scroll  Enter Frame  00-99 Address  * All  F3/Esc Close"},
        {{0, 0, 1, 0}, 41, "Space Pause  Up/Down Scroll  F3/Esc Close"},
    };
    char text[128];
    for (const Case &c : cases) {
        keys_bar_text(c.state, c.width, text, sizeof text);
        EXPECT_STREQ(text, c.bar) << c.width;
        EXPECT_LE(strlen(text), (size_t)c.width);
    }
    // With the mark (drawn one column from the right end, a blank before it) the held bar
    // fits 80 columns, the longest mark too.
    char mark[32];
    keys_bar_mark(9, 21, mark, sizeof mark);
    keys_bar_text({1, 1, 0, 0}, 80 - (int32_t)strlen(mark) - 2, text, sizeof text);
    EXPECT_STREQ(text, "F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow");
    EXPECT_LE(strlen(text) + 1 + strlen(mark) + 1, 80u);
}

TEST(KeyBar, MarkSaysWhichRowsAndWhatLiesBeyond)
{
    struct Case {
        int32_t top, rows;
        const char *mark;
    } cases[] = {
        {0, 21, "Rows 1-21/30  v"},
        {4, 21, "Rows 5-25/30 ^v"},
        {9, 21, "Rows 10-30/30 ^ "},
        {0, 30, "Rows 1-30/30   "},
    };
    char mark[32];
    for (const auto &c : cases) {
        keys_bar_mark(c.top, c.rows, mark, sizeof mark);
        EXPECT_STREQ(mark, c.mark);
    }
}

TEST(KeyList, EveryKeyBarKeyIsExplainedAndTheResumeTimeIsTrue)
{
    std::string all;
    char line[128];
    for (int32_t i = 0; i < keys_help_count(); i++) {
        keys_help_line(i, line, sizeof line);
        EXPECT_LE(strlen(line), 74u) << "too wide for the help page: " << line;
        all += line;
        all += '\n';
    }
    for (const KeyBarItem *item = keyBarItems; item->key != nullptr; item++) {
        std::string key = item->key;
        for (size_t slash; (slash = key.find('/')) != std::string::npos;) key[slash] = ' ';
        std::string first = key.substr(0, key.find(' '));
        EXPECT_NE(all.find("  " + first), std::string::npos) << item->key << " is not on the help page";
    }
    std::string resume = " " + std::to_string(VIEW_RESUME_MS / 1000) + " s ";
    EXPECT_NE(all.find(resume), std::string::npos) << "the help page gives another time than" << resume;
    EXPECT_NE(all.find("Ctrl-C"), std::string::npos);
}

// --help prints the usage and then the same lines as the F1 page.
TEST(KeyList, HelpTextCarriesTheKeys)
{
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    options_print_help(out);
    std::string text;
    rewind(out);
    for (int c; (c = fgetc(out)) != EOF;) text += (char)c;
    fclose(out);
    EXPECT_EQ(text.rfind(optionsUsage, 0), 0u);
    size_t keys = text.find("\nKeys");
    ASSERT_NE(keys, std::string::npos);
    char line[128];
    for (int32_t i = 0; i < keys_help_count(); i++) {
        keys_help_line(i, line, sizeof line);
        EXPECT_NE(text.find(std::string(line) + "\n", keys), std::string::npos) << line;
    }
}

// ---- The statistics page ----------------------------------------------------------------

// The steps keep to their grid: a step run late by less than a step does not push the next
// one (it runs on the grid, sooner after it); a step later than a whole step runs once and
// the grid starts again from it, with no burst of steps to catch up.
TEST(Rhythm, StepsKeepToTheirGridUnlessAWholeStepWasMissed)
{
    const int64_t ms = 1000000;
    struct {
        int64_t due, now, next;
    } cases[] = {
        {100 * ms, 100 * ms, 110 * ms},           // on time
        {100 * ms, 103 * ms, 110 * ms},           // 3 ms late: the next still on the grid
        {100 * ms, 109 * ms + 999999, 110 * ms},  // late by just under a step
        {100 * ms, 110 * ms, 120 * ms},           // a whole step late: from now on
        {100 * ms, 355 * ms, 365 * ms},           // after the 250 ms hold
    };
    for (const auto &c : cases)
        EXPECT_EQ(rhythm_after_step(c.due, c.now), c.next) << "due " << c.due << " now " << c.now;
}

TEST(Rhythm, AWaitEndsAtTheSoonestThingDueOrNeverWhenNothingIs)
{
    EXPECT_EQ(rhythm_wait_ns(-1, 5), -1);
    EXPECT_EQ(rhythm_wait_ns(15, 5), 10);
    EXPECT_EQ(rhythm_wait_ns(5, 5), 0);
    EXPECT_EQ(rhythm_wait_ns(0, 5), 0);  // a title due at once
}

// The statistics page read as an operator reads it: by a column's heading, on two lines
// where it is split ("Time-" over "outs"), and a row's name. Each column's figures are
// right-aligned under its heading.
struct PageReader {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, size_t>> columns;  // heading, the column's last character

    PageReader(char (*page)[STPG_LINE_SIZE], int32_t count)
    {
        lines.assign(page, page + count);
        // The heading lines: the second begins "Addr".
        for (size_t i = 1; i < lines.size() && columns.empty(); i++) {
            if (lines[i].rfind("Addr", 0) != 0) continue;
            for (const auto &bottom : words(lines[i])) {
                std::string name = bottom.first;
                for (const auto &top : words(lines[i - 1]))
                    if (top.second == bottom.second)
                        name = top.first + (top.first.back() == '-' ? "" : " ") + bottom.first;
                if (name != "Addr") columns.emplace_back(name, bottom.second);
            }
        }
    }
    // The words of a line with the position of each one's last character.
    static std::vector<std::pair<std::string, size_t>> words(const std::string &line)
    {
        std::vector<std::pair<std::string, size_t>> out;
        for (size_t at = 0; at < line.size();) {
            size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos) break;
            size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            out.emplace_back(line.substr(start, end - start), end - 1);
            at = end;
        }
        return out;
    }
    bool has(const std::string &heading) const
    {
        for (const auto &c : columns)
            if (c.first == heading) return true;
        return false;
    }
    // The figure of a row (its name: "03", "All") under a heading; "?" when there is none.
    std::string value(const std::string &row, const std::string &heading) const
    {
        for (const auto &c : columns) {
            if (c.first != heading) continue;
            for (const std::string &line : lines) {
                std::vector<std::pair<std::string, size_t>> w = words(line);
                if (w.empty() || w[0].first != row) continue;
                for (const auto &word : w)
                    if (word.second == c.second) return word.first;
            }
        }
        return "?";
    }
};

TEST(StatsPage, FitsEightyByTwentyFourWithEveryAddressAndEveryColumn)
{
    exstat_clear();
    fake_reset();
    for (int32_t a = 0; a < 20; a++) {
        exstat_request(a, 'V');
        exstat_reply(a, 1, 100 + a);
        exstat_good(a, 0.0);
    }
    exstat_request(3, 'V');
    exstat_timeout(3);
    exstat_echo(3);
    exstat_echo(3);
    exstat_discarded(3, 17);
    exstat_request(3, 'V');
    exstat_reply(3, 1, 90);
    exstat_refused(3);
    fake_advance_ms(245000);  // the latest good replies 4 min 5 s ago
    static char lines[64][STPG_LINE_SIZE];
    // 80 x 24: the status line above, the frame around, the key bar row is covered.
    const int32_t rows = 24 - 1 - 2;
    int32_t n = stpg_lines(rows, STPG_WIDTH, lines, XLOG_STOPPED, "/var/log/site.log", "No space left on device");
    ASSERT_EQ(n, rows);
    for (int32_t i = 0; i < n; i++) EXPECT_LE(strlen(lines[i]), (size_t)STPG_WIDTH) << lines[i];
    PageReader page(lines, n);
    // At 80 columns the least wanted columns give way, and a line names them; the failures
    // and the time since the latest good reply stay.
    std::string narrow;
    for (int32_t i = 0; i < n; i++)
        if (strncmp(lines[i], "Too narrow for ", 15) == 0) narrow = lines[i];
    for (int32_t c = 0; c < excol_count(); c++) {
        const ExcolColumn &column = excol_at(c);
        EXPECT_NE(page.has(column.heading), narrow.find(column.heading) != std::string::npos) << column.heading;
        EXPECT_TRUE(column.keep < excol_at(excol_find("Max")).keep || page.has(column.heading))
            << column.heading << " is not on the page at 80 columns";
    }
    struct Figure {
        const char *row, *column, *value;
    } figures[] = {
        {"00", "Requests", "1"},     {"00", "Replies", "1"},     {"00", "Time-outs", "0"}, {"00", "Med", "100"},
        {"03", "Requests", "3"},     {"03", "Time-outs", "1"},   {"03", "Refused", "1"},   {"03", "Discarded", "17"},
        {"03", "Last good", "4m05"}, {"All", "Requests", "22"},  {"All", "Replies", "21"}, {"All", "Bad check", "0"},
        {"All", "Refused", "1"},     {"All", "Discarded", "17"}, {"All", "Max", "119"},    {"00", "Last good", "4m05"},
    };
    for (const Figure &f : figures) EXPECT_EQ(page.value(f.row, f.column), f.value) << f.row << " " << f.column;
    // The rows that do not fit are counted on a line of their own, just above All.
    int32_t all = -1;
    for (int32_t i = 0; i < n; i++)
        if (strncmp(lines[i], " All ", 5) == 0) all = i;
    ASSERT_GT(all, 0);
    EXPECT_STREQ(lines[all - 1], "  (10 more addresses: a taller terminal shows them)");
    EXPECT_STREQ(lines[n - 1], "Log STOPPED (No space left on device): /var/log/site.log");

    // A tall terminal shows them all.
    n = stpg_lines(64, STPG_WIDTH, lines, XLOG_OFF, nullptr, nullptr);
    EXPECT_EQ(n, 20 + STPG_FIXED_LINES + 1) << "every address, and the line of the columns left out";
    EXPECT_EQ(PageReader(lines, n).value("19", "Max"), "119");
    EXPECT_STREQ(lines[n - 1], "No capture log (ventra-tester --log FILE keeps one).");
}

// Figures wider than their columns widen them; where the page then cannot hold every
// column, the least wanted ones are left out by the table's rule, and a line names them;
// no number is ever cut. A wide page shows every column.
TEST(StatsPage, WideFiguresLeaveColumnsOutNeverCutANumber)
{
    exstat_clear();
    exstat_request(5, 'V');
    exstat_reply(5, 0, 4321.0);
    exstat_discarded(5, 123456789012LL);
    exstat_request(7, 'V');
    exstat_timeout(7);
    for (int32_t i = 0; i < 1000; i++) exstat_echo(7);
    static char lines[64][STPG_LINE_SIZE];
    int32_t n = stpg_lines(64, STPG_WIDTH, lines, XLOG_OFF, nullptr, nullptr);
    PageReader page(lines, n);
    for (int32_t i = 0; i < n; i++) EXPECT_LE(strlen(lines[i]), (size_t)STPG_WIDTH) << lines[i];
    EXPECT_EQ(page.value("05", "Discarded"), "123456789012");
    EXPECT_EQ(page.value("All", "Discarded"), "123456789012");
    EXPECT_EQ(page.value("07", "Time-outs"), "1");
    // The least wanted first: the column of the table's lowest keep.
    std::string narrow;
    for (int32_t i = 0; i < n; i++)
        if (strncmp(lines[i], "Too narrow for ", 15) == 0) narrow = lines[i];
    int32_t lowest = 0;
    for (int32_t c = 1; c < excol_count(); c++)
        if (excol_at(c).keep < excol_at(lowest).keep) lowest = c;
    EXPECT_EQ(narrow.rfind(std::string("Too narrow for ") + excol_at(lowest).heading, 0), 0u) << narrow;
    EXPECT_FALSE(page.has(excol_at(lowest).heading));
    for (int32_t c = 0; c < excol_count(); c++) {
        const ExcolColumn &column = excol_at(c);
        EXPECT_NE(page.has(column.heading), narrow.find(column.heading) != std::string::npos) << column.heading;
        EXPECT_TRUE(column.keep != EXCOL_KEEP_ALWAYS || page.has(column.heading)) << column.heading;
    }
    n = stpg_lines(64, STPG_MAX_WIDTH, lines, XLOG_OFF, nullptr, nullptr);
    PageReader wide(lines, n);
    for (int32_t c = 0; c < excol_count(); c++) EXPECT_TRUE(wide.has(excol_at(c).heading)) << excol_at(c).heading;
    EXPECT_EQ(wide.value("05", "Max"), "4321");
    EXPECT_EQ(wide.value("All", "Echoes"), "1000");
}

// Bytes discarded with no request out (counted overall only, as the observer counts those
// of a START SERIAL PORT), or counted for an address that was never asked (no row of its
// own), stand on a row of their own, "--", with a line saying what they are: All's
// Discarded is the sum of the rows shown. Without them there is no such row or line.
TEST(StatsPage, DiscardedBytesOfNoAddressHaveTheirOwnRow)
{
    struct {
        const char *what;
        int64_t noRequest, neverAsked;  // bytes counted overall only, and for address 09 (never asked)
        int32_t addresses, pageLines;
        const char *loose;  // the "--" row's Discarded, "?" for no such row
    } cases[] = {
        {"none", 0, 0, 2, 40, "?"},
        {"at the port's start", 5, 0, 2, 40, "5"},
        {"an address never asked", 0, 7, 2, 40, "7"},
        {"both", 5, 7, 2, 40, "12"},
        {"more addresses than the page has room for", 5, 0, 20, 21, "5"},
    };
    static char lines[64][STPG_LINE_SIZE];
    for (const auto &c : cases) {
        exstat_clear();
        fake_reset();
        for (int32_t a = 0; a < c.addresses; a++) {
            exstat_request(a, 'V');
            exstat_timeout(a);
            exstat_discarded(a, 10 + a);
        }
        if (c.noRequest) exstat_discarded(EXSTAT_ADDRESSES, c.noRequest);
        if (c.neverAsked) exstat_discarded(9 + c.addresses, c.neverAsked);
        int32_t n = stpg_lines(c.pageLines, STPG_WIDTH, lines, XLOG_OFF, nullptr, nullptr);
        EXPECT_LE(n, c.pageLines) << c.what;
        PageReader page(lines, n);
        EXPECT_EQ(page.value("--", "Discarded"), c.loose) << c.what;
        EXPECT_EQ(page.value("--", "Requests"), "?") << c.what << ": the row holds only its discarded bytes";
        int said = 0;
        for (int32_t i = 0; i < n; i++) said += strncmp(lines[i], "--: ", 4) == 0;
        EXPECT_EQ(said, strcmp(c.loose, "?") != 0 ? 1 : 0) << c.what << ": the line saying what they are";
        int64_t shown = 0;
        int32_t rows = 0;
        for (int32_t a = 0; a < c.addresses; a++) {
            char name[16];
            snprintf(name, sizeof name, "%02d", (int)a);
            std::string v = page.value(name, "Discarded");
            if (v == "?") continue;
            shown += std::stoll(v);
            rows++;
        }
        if (strcmp(c.loose, "?") != 0) shown += std::stoll(c.loose);
        if (rows == c.addresses)
            EXPECT_EQ(page.value("All", "Discarded"), std::to_string(shown)) << c.what << ": All is the rows' sum";
        else
            EXPECT_NE(page.value("All", "Discarded"), "?") << c.what << ": All shows on a full page";
    }
}

// The time since the latest good reply, read against the serial layer's clock.
TEST(StatsPage, TimeSinceTheLatestGoodReply)
{
    struct {
        int64_t ms;
        const char *shown;
    } cases[] = {{0, "0s"},         {59999, "59s"},      {60000, "1m00"},  {3599000, "59m59"},
                 {3600000, "1h00"}, {86399000, "23h59"}, {86400000, "1d"}, {-1, "-"}};
    static char lines[64][STPG_LINE_SIZE];
    for (const auto &c : cases) {
        exstat_clear();
        fake_reset();
        exstat_request(7, 'V');
        if (c.ms >= 0) {
            exstat_reply(7, 1, 50);
            exstat_good(7, 0.0);
            fake_advance_ms(c.ms);
        } else {
            exstat_timeout(7);
        }
        int32_t n = stpg_lines(64, STPG_WIDTH, lines, XLOG_OFF, nullptr, nullptr);
        EXPECT_EQ(PageReader(lines, n).value("07", "Last good"), c.shown);
    }
}
