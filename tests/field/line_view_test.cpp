// The Line view's page over its ring: the history it keeps, live and paused, the scroll
// keys, the filter by address, a whole frame, and entries that fit their width with every
// byte shown as hex and as a printable character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "field/line_view.h"

namespace {

enum { WIDTH = 80, ROWS = 22 };

// A request to address of a frame of length bytes, its bytes counting up from first.
LviewEvent request(int32_t address, int32_t length, uint8_t first)
{
    LviewEvent e = {};
    e.atNs = fake_now_ns();
    e.sinceNs = -1;
    e.kind = LV_REQUEST;
    e.address = address;
    e.command = 'V';
    e.sequence = -1;
    e.count = length;
    e.length = length;
    for (int32_t i = 0; i < length; i++) e.bytes[i] = (uint8_t)(first + i);
    return e;
}

std::vector<std::string> page(int32_t width = WIDTH, int32_t rows = ROWS, int32_t *selected = nullptr)
{
    static char lines[64][LVIEW_LINE_SIZE];
    int32_t chosen = -1;
    int32_t n = lview_page(width, rows, lines, &chosen);
    if (selected) *selected = chosen;
    return std::vector<std::string>(lines, lines + n);
}

// The length column of an entry (the bytes' count), which these tests make tell events apart.
int entry_length(const std::string &line)
{
    return std::stoi(line.substr(39, 4));
}

class LineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        lview_init();
    }
    // Events 0..count-1, each a request of its own length: event n has n % 200 + 1 bytes,
    // to address 03 or 13 by turns.
    void add(int32_t from, int32_t count)
    {
        for (int32_t n = from; n < from + count; n++) {
            LviewEvent e = request(n % 2 ? 13 : 3, n % 200 + 1, (uint8_t)n);
            lview_add(&e);
            fake_advance_ms(1);
        }
    }
};

TEST_F(LineViewTest, KeepsTheLatestEventsAndShowsTheNewestLast)
{
    add(0, 300);
    EXPECT_EQ(lview_total(), 300u);
    LviewEvent e;
    EXPECT_EQ(lview_event(300 - LVIEW_EVENTS - 1, &e), 0);
    ASSERT_EQ(lview_event(300 - LVIEW_EVENTS, &e), 1);
    EXPECT_EQ(e.count, (300 - LVIEW_EVENTS) % 200 + 1);
    int32_t selected = 0;
    std::vector<std::string> lines = page(WIDTH, ROWS, &selected);
    ASSERT_EQ(lines.size(), (size_t)ROWS);
    EXPECT_NE(lines[0].find("live"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("300 events, the latest 256 kept"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(" Time ", 0), 0u) << lines[1];
    EXPECT_EQ(selected, -1);
    for (int32_t i = 2; i < ROWS; i++) EXPECT_EQ(entry_length(lines[i]), (300 - ROWS + i) % 200 + 1) << lines[i];
    for (const std::string &line : lines) EXPECT_LE(line.size(), (size_t)WIDTH) << line;
}

// An entry is one line: as many bytes as fit, marked "+" where the frame goes on, the same
// bytes as text; a byte that is not printable is ".", never itself.
TEST_F(LineViewTest, AnEntryFitsItsWidthAndShowsEveryByteSafely)
{
    LviewEvent e = request(3, 6, 0);
    const uint8_t bytes[] = {':', 0x1B, '[', 0x07, 0x80, 0xFF};
    memcpy(e.bytes, bytes, sizeof bytes);
    char line[LVIEW_LINE_SIZE];
    lview_entry_text(&e, WIDTH, line, sizeof line);
    std::string text = line;
    EXPECT_EQ(text.substr(44), "3A 1B 5B 07 80 FF  :.[...") << text;
    e = request(3, 100, 0x41);
    lview_entry_text(&e, WIDTH, line, sizeof line);
    text = line;
    EXPECT_LE(text.size(), (size_t)WIDTH) << text;
    EXPECT_EQ(text.substr(44), "41 42 43 44 45 46 47 48+ ABCDEFGH") << text;
    for (int width : {(int)LVIEW_MIN_WIDTH, 100, 132, (int)LVIEW_MAX_WIDTH}) {
        lview_entry_text(&e, width, line, sizeof line);
        EXPECT_LE(strlen(line), (size_t)width);
        for (const char *c = line; *c; c++) EXPECT_TRUE(*c >= 0x20 && *c < 0x7F) << (int)*c;
    }
}

// Paused, the page stands still while events go on; the scroll keys move the selection
// through what was there when it paused; Space goes live again, with what came meanwhile.
TEST_F(LineViewTest, PausedThePageStandsStillAndScrolls)
{
    add(0, 100);
    std::vector<std::string> live = page();
    EXPECT_EQ(lview_key(LVK_PAUSE, 0, ROWS), LVIEW_CHANGED);
    EXPECT_EQ(lview_paused(), 1);
    int32_t selected = 0;
    std::vector<std::string> paused = page(WIDTH, ROWS, &selected);
    EXPECT_EQ(selected, ROWS - 1);
    EXPECT_EQ(paused[selected][0], '>');
    add(100, 10);
    std::vector<std::string> after = page(WIDTH, ROWS, &selected);
    EXPECT_NE(after[0].find("PAUSED (10 new since)"), std::string::npos) << after[0];
    for (int32_t i = 1; i < ROWS; i++) EXPECT_EQ(after[i], paused[i]);

    struct Move {
        int32_t key;
        int32_t selectedEvent;  // its length tells it
    };
    const int32_t entryRows = ROWS - LVIEW_HEAD_LINES;
    const Move moves[] = {
        {LVK_UP, 98},
        {LVK_DOWN, 99},
        {LVK_DOWN, 99},  // the newest stays
        {LVK_PAGE_UP, 99 - (entryRows - 1)},
        {LVK_PAGE_UP, 99 - 2 * (entryRows - 1)},
        {LVK_HOME, 0},
        {LVK_UP, 0},
        {LVK_PAGE_DOWN, entryRows - 1},
        {LVK_END, 99},
    };
    for (const Move &m : moves) {
        lview_key(m.key, 0, ROWS);
        std::vector<std::string> lines = page(WIDTH, ROWS, &selected);
        ASSERT_GE(selected, LVIEW_HEAD_LINES) << m.key;
        EXPECT_EQ(entry_length(lines[selected]), m.selectedEvent % 200 + 1) << m.key;
        EXPECT_EQ(lines[selected][0], '>');
    }
    EXPECT_EQ(lview_key(LVK_PAUSE, 0, ROWS), LVIEW_CHANGED);
    EXPECT_EQ(lview_paused(), 0);
    std::vector<std::string> resumed = page(WIDTH, ROWS, &selected);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(entry_length(resumed.back()), 109 % 200 + 1);
    EXPECT_NE(live.back(), resumed.back());
}

// Two digits show one address alone (the line's own events stay); "*" every address again.
TEST_F(LineViewTest, TwoDigitsShowOneAddressAlone)
{
    add(0, 40);
    LviewEvent down = {};
    down.kind = LV_LINE_DOWN;
    down.address = LVIEW_NO_ADDRESS;
    down.sinceNs = -1;
    lview_add(&down);
    add(41, 3);
    EXPECT_EQ(lview_key(LVK_DIGIT, 1, ROWS), LVIEW_CHANGED);
    EXPECT_NE(page()[0].find("address 1_"), std::string::npos);
    EXPECT_EQ(lview_key(LVK_DIGIT, 3, ROWS), LVIEW_CHANGED);
    std::vector<std::string> lines = page();
    EXPECT_NE(lines[0].find("address 13 alone"), std::string::npos) << lines[0];
    int downs = 0;
    for (size_t i = LVIEW_HEAD_LINES; i < lines.size(); i++) {
        if (lines[i].find("line down") != std::string::npos) {
            downs++;
            continue;
        }
        EXPECT_EQ(lines[i].substr(34, 2), "13") << lines[i];
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(lview_key(LVK_ALL, 0, ROWS), LVIEW_CHANGED);
    EXPECT_NE(page()[0].find("every address"), std::string::npos);
}

// Enter shows the selected entry's whole frame, 16 bytes a line; Esc goes back, and Esc
// again closes the page.
TEST_F(LineViewTest, EnterShowsTheWholeFrame)
{
    add(0, 60);                                               // the newest, event 59, has 60 bytes: 59 .. 118
    EXPECT_EQ(lview_key(LVK_ENTER, 0, ROWS), LVIEW_CHANGED);  // live: pauses on the newest
    EXPECT_EQ(lview_paused(), 1);
    std::vector<std::string> lines = page();
    ASSERT_EQ(lines.size(), 1u + 2u + 4u);
    EXPECT_NE(lines[2].find(" 60 bytes"), std::string::npos) << lines[2];
    std::string hex;
    for (size_t i = 3; i < lines.size(); i++) hex += lines[i].substr(6, 48);
    std::string expected;
    char byte[4];
    for (int i = 0; i < 64; i++) {
        snprintf(byte, sizeof byte, i < 60 ? " %02X" : "   ", 59 + i);
        expected += byte;
    }
    EXPECT_EQ(hex, expected);
    EXPECT_EQ(lines[3].substr(0, 6), " 0000 ");
    EXPECT_EQ(lines[6].substr(0, 6), " 0030 ");
    EXPECT_EQ(lview_key(LVK_ESC, 0, ROWS), LVIEW_CHANGED);
    EXPECT_EQ(page()[1].rfind(" Time ", 0), 0u);
    EXPECT_EQ(lview_key(LVK_ESC, 0, ROWS), LVIEW_CLOSE);
}

// The last row of a whole frame is reachable with Down, PgDn and End whatever the page's
// height, one row included: the keys page by the rows the frame's lines are drawn in.
TEST_F(LineViewTest, EveryRowOfAWholeFrameIsReachableAtEveryHeight)
{
    const int32_t lengths[] = {1, 16, 17, 60, 500};
    const int32_t heights[] = {1, 2, 3, 4, 5, 22, 24, 40};
    const struct {
        const char *name;
        int32_t key;
    } keys[] = {{"Down", LVK_DOWN}, {"PgDn", LVK_PAGE_DOWN}, {"End", LVK_END}};
    for (int32_t length : lengths) {
        for (int32_t rows : heights) {
            for (const auto &k : keys) {
                SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(rows) + " rows, " + k.name);
                SetUp();
                LviewEvent e = request(3, length, 0);
                lview_add(&e);
                lview_key(LVK_PAUSE, 0, rows);
                ASSERT_EQ(lview_key(LVK_ENTER, 0, rows), LVIEW_CHANGED);
                // Pressed until nothing moves; every page drawn on the way is at most rows lines.
                char lastOffset[16];
                snprintf(lastOffset, sizeof lastOffset, " %04X ", (unsigned)((length - 1) / 16 * 16));
                bool seen = false;
                for (int presses = 0; presses < 200; presses++) {
                    std::vector<std::string> lines = page(WIDTH, rows);
                    ASSERT_LE(lines.size(), (size_t)rows);
                    ASSERT_FALSE(lines.empty());
                    for (const std::string &line : lines) seen = seen || line.rfind(lastOffset, 0) == 0;
                    if (lview_key(k.key, 0, rows) == LVIEW_SAME) break;
                }
                EXPECT_TRUE(seen) << "the row at " << lastOffset << " never shown";
                std::vector<std::string> lines = page(WIDTH, rows);
                EXPECT_EQ(lines.back().rfind(lastOffset, 0), 0u) << "the last row ends the page: " << lines.back();
            }
        }
    }
}

}  // namespace
