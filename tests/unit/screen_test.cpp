// The terminal writer: ordinary bytes, wrap and scroll, line feed, the clear and
// cursor-position sequences, and the rule for sequences that would leave the grid.
#include "core_fixture.h"

#include <climits>

namespace {

class ScreenTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        disp_reset();
    }
    // Writes exactly these bytes plus a terminating 0, from a buffer of exactly that
    // size, so that a read past the 0 shows under AddressSanitizer.
    void write(const std::string &bytes, int32_t count)
    {
        std::vector<char> text(bytes.begin(), bytes.end());
        text.push_back('\0');
        std::vector<char> exact(text);  // a fresh allocation of the exact size
        disp_write(exact.data(), count);
    }
    void write(const std::string &bytes)
    {
        write(bytes, (int32_t)bytes.size());
    }
    void at(int row, int column)
    {
        screen.cursorRow = row;
        screen.cursorColumn = column;
    }
    void expect_cursor(int row, int column)
    {
        EXPECT_EQ(screen.cursorRow, row);
        EXPECT_EQ(screen.cursorColumn, column);
    }
};

TEST_F(ScreenTest, ResetBlanksEveryCellAndHomesTheCursor)
{
    disp_init();
    EXPECT_EQ(screen.cells[0][0], 0);
    screen.clearPending = 1;
    disp_reset();
    EXPECT_TRUE(screen_blank());
    expect_cursor(0, 0);
    EXPECT_EQ(screen.clearPending, 0);
    EXPECT_EQ(fake_screen_changes(0), 2);  // the fixture's reset and this one: erase clear
}

TEST_F(ScreenTest, EightyBytesFillARowAndWrapAtOnce)
{
    at(5, 0);
    write(std::string(80, 'x'));
    EXPECT_EQ(row_text(5), std::string(80, 'x'));
    expect_cursor(6, 0);
    EXPECT_EQ(row_text(6), std::string(80, ' '));
}

TEST_F(ScreenTest, TheEightiethByteOnTheLastRowScrollsAtOnce)
{
    at(0, 0);
    write(std::string(80, 'a') + std::string(80, 'b'));
    at(29, 0);
    write(std::string(80, 'z'));
    EXPECT_EQ(row_text(0), std::string(80, 'b'));
    EXPECT_EQ(row_text(28), std::string(80, 'z'));
    EXPECT_EQ(row_text(29), std::string(80, ' '));
    expect_cursor(29, 0);
}

TEST_F(ScreenTest, LineFeedMovesDownAndScrollsOnTheLastRow)
{
    at(10, 7);
    write("\n");
    expect_cursor(11, 0);
    EXPECT_TRUE(screen_blank());
    at(0, 0);
    write("top\nnext");
    at(29, 3);
    write("\n");
    expect_cursor(29, 0);
    EXPECT_EQ(row_trimmed(0), "next");
    EXPECT_EQ(row_text(29), std::string(80, ' '));
}

TEST_F(ScreenTest, CarriageReturnIsAnOrdinaryByte)
{
    at(2, 3);
    write("\rA");
    EXPECT_EQ(cells(2, 3, 2), "\rA");
    expect_cursor(2, 5);
}

TEST_F(ScreenTest, EscAnyTwoBytesJClearsTheGrid)
{
    for (const char *sequence : {"\x1b[2J", "\x1bxyJ"}) {
        write("some text");
        screen.clearPending = 1;
        at(7, 9);
        write(sequence);
        EXPECT_TRUE(screen_blank());
        expect_cursor(0, 0);
        EXPECT_EQ(screen.clearPending, 0);
    }
}

TEST_F(ScreenTest, CursorPositionSequenceMovesWithoutStoring)
{
    write("\x1b[12;35H");
    expect_cursor(12, 35);
    EXPECT_TRUE(screen_blank());
    write("\x1b[00;00H"
          "A"
          "\x1b[01;18H"
          "B");
    EXPECT_EQ(screen.cells[0][0], 'A');
    EXPECT_EQ(screen.cells[1][18], 'B');
}

TEST_F(ScreenTest, GotoUsesTheEightByteSequence)
{
    disp_goto(1, 52);
    expect_cursor(1, 52);
    disp_goto(29, 79);
    write("X");
    EXPECT_EQ(screen.cells[28][79], 'X');  // stored, then wrapped and scrolled
    expect_cursor(29, 0);
}

// disp_goto writes what "ESC[%02d;%02dH" formats, for every digit place and for numbers
// the sequence cannot hold (three digits, negative): the screen after it equals the screen
// after those bytes written directly.
TEST_F(ScreenTest, GotoWritesTheFormattedSequence)
{
    const int32_t places[][2] = {{0, 0}, {9, 9}, {10, 10}, {19, 71}, {29, 79}, {99, 99}, {100, 5}, {5, 100}, {-1, 3}};
    for (const auto &place : places) {
        SCOPED_TRACE(std::to_string(place[0]) + "," + std::to_string(place[1]));
        disp_reset();
        at(3, 7);
        disp_goto(place[0], place[1]);
        write("Z");
        Screen viaGoto = screen;
        disp_reset();
        at(3, 7);
        char bytes[32];
        snprintf(bytes, sizeof bytes, "\x1b[%02d;%02dH", (int)place[0], (int)place[1]);
        write(bytes);
        write("Z");
        EXPECT_EQ(memcmp(&viaGoto, &screen, sizeof screen), 0);
    }
}

TEST_F(ScreenTest, AnEmptyWriteStoresOneZeroCell)
{
    at(4, 10);
    write("", 0);
    EXPECT_EQ(screen.cells[4][10], 0);
    expect_cursor(4, 11);
    at(4, 79);
    write("", 0);
    EXPECT_EQ(screen.cells[4][79], 0);
    expect_cursor(5, 0);
}

struct CountCase {
    std::string text;
    int32_t count;
    std::string stored;  // from (3, 0)
};

TEST_F(ScreenTest, TheCountBoundsTheItemsAndTheFirstIsAlwaysHandled)
{
    const CountCase cases[] = {
        {"ABCDE", 3, "ABC  "},
        {"ABCDE", 0, "A    "},
        {"ABCDE", -5, "A    "},
        {"ABCDE", 5, "ABCDE"},
        {"\x1bxyJZ", 1, "     "},
        {"ABCDE", INT_MIN, "A    "},
        {"\x1b[02;03HZ", INT_MIN + 6, "     "},
    };
    for (const CountCase &c : cases) {
        disp_reset();
        at(3, 0);
        write(c.text, c.count);
        EXPECT_EQ(cells(3, 0, 5), c.stored) << c.text << " " << c.count;
    }
}

struct RepaintCase {
    const char *name;
    int row, column;  // the cursor, shown there by the front end before the writes
    std::vector<std::string> writes;
    std::vector<FakeScreenChange> asked;
};

// Only what changed is asked for: the runs of cells whose byte a write changed, and once
// the cell the cursor was shown in (the repaint draws the cursor's new cell itself).
TEST_F(ScreenTest, RepaintIsAskedForTheCellsThatChanged)
{
    const RepaintCase cases[] = {
        {"a new byte", 3, 4, {"A"}, {{1, {3, 4, 3, 4}}, {1, {3, 4, 3, 4}}}},
        {"the same bytes again", 3, 4, {"   "}, {{1, {3, 4, 3, 4}}}},
        {"a move alone, twice", 3, 4, {"\x1b[10;20H", "\x1b[11;20H"}, {{1, {3, 4, 3, 4}}}},
        {"a line after a move",
         7,
         70,
         {"\x1b[12;35H", "ab c"},
         {{1, {7, 70, 7, 70}}, {1, {12, 35, 12, 36}}, {1, {12, 38, 12, 38}}}},
        {"only the bytes that differ",
         5,
         0,
         {"\x1b[05;10H  x yz "},
         {{1, {5, 12, 5, 12}}, {1, {5, 14, 5, 15}}, {1, {5, 0, 5, 0}}}},
        {"a wrap", 3, 78, {"abc"}, {{1, {3, 78, 3, 79}}, {1, {4, 0, 4, 0}}, {1, {3, 78, 3, 78}}}},
        {"a scroll", 29, 78, {"yz"}, {{1, {0, 0, 29, 79}}, {1, {29, 78, 29, 78}}}},
        {"a clear", 8, 8, {"A\x1b[2J"}, {{0, {0, 0, 29, 79}}}},
        {"a write that stays", 0, 0, {"\x1b[00;00H"}, {}},
    };
    for (const RepaintCase &c : cases) {
        SCOPED_TRACE(c.name);
        disp_reset();
        at(c.row, c.column);
        disp_shown();
        fake_reset();
        for (const std::string &text : c.writes) write(text);
        EXPECT_EQ(fake_screen_requests(), c.asked);
    }
}

TEST_F(ScreenTest, TheCellTheCursorLeftIsAskedForAgainAfterEveryRepaint)
{
    disp_goto(4, 4);
    disp_shown();
    fake_reset();
    disp_goto(5, 5);
    disp_goto(6, 6);
    disp_shown();  // the front end drew the cursor at (6, 6)
    disp_goto(7, 7);
    std::vector<FakeScreenChange> expected = {{1, {4, 4, 4, 4}}, {1, {6, 6, 6, 6}}};
    EXPECT_EQ(fake_screen_requests(), expected);
}

struct OutOfGridCase {
    const char *name;
    std::string sequence;
};

// Decision: a position outside rows 0-29 or columns 0-79, non-digits included, is
// consumed and ignored; the cursor stays and the next byte lands where it was.
TEST_F(ScreenTest, APositionOutsideTheGridIsIgnored)
{
    const OutOfGridCase cases[] = {
        {"row 30", "\x1b[30;00H"},
        {"column 80", "\x1b[00;80H"},
        {"99;99", "\x1b[99;99H"},
        {"letter", "\x1b[0a;10H"},
        {"minus", "\x1b[-1;05H"},
        {"colon", "\x1b[1:;05H"},
        {"high bytes", "\x1b[\xff\xff;\x80\x80H"},
        {"slash", "\x1b[00;/9H"},
    };
    for (const OutOfGridCase &c : cases) {
        SCOPED_TRACE(c.name);
        disp_reset();
        at(4, 6);
        write(c.sequence + "X");
        expect_cursor(4, 7);
        EXPECT_EQ(screen.cells[4][6], 'X');
        EXPECT_EQ(row_trimmed(4), "      X");
    }
}

// Decision: an ESC whose sequence would reach the terminating 0 ends the write there;
// nothing past the 0 is read (the buffers are exact-size for AddressSanitizer).
TEST_F(ScreenTest, AnEscCutShortByTheEndOfTheTextEndsTheWrite)
{
    const std::string cases[] = {"\x1b", "\x1b[", "\x1b[2", "\x1b[12;3", "\x1b[12;34"};
    for (const std::string &tail : cases) {
        disp_reset();
        at(6, 2);
        write("AB" + tail, 100);
        EXPECT_EQ(row_trimmed(6), "  AB");
        expect_cursor(6, 4);
    }
}

TEST_F(ScreenTest, ACountBeyondTheTextStopsAtTheTerminatingZero)
{
    at(8, 0);
    write("AB", 50);
    EXPECT_EQ(cells(8, 0, 2), "AB");
    EXPECT_EQ(screen.cells[8][3], ' ');
    EXPECT_LE(screen.cursorColumn, 3);
}

TEST_F(ScreenTest, EveryByteValueKeepsTheCursorInsideTheGrid)
{
    for (int value = 1; value < 256; value++) {
        std::string text(1, (char)value);
        write(text + text + "\x1b[" + text + text + ";" + text + text + "H" + text);
        ASSERT_GE(screen.cursorRow, 0);
        ASSERT_LT(screen.cursorRow, SCREEN_ROWS);
        ASSERT_GE(screen.cursorColumn, 0);
        ASSERT_LT(screen.cursorColumn, SCREEN_COLUMNS);
    }
}

}  // namespace
