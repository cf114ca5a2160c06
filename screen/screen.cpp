// The screen grid and its terminal writer.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "screen/screen.h"

enum { ESC = 0x1B, LF = 0x0A, GOTO_LENGTH = 8, CLEAR_LENGTH = 4 };

Screen screen;

const char dispBanner[] = "DISP   1.00  " VENTRA_BUILD_DATE "  " VENTRA_BUILD_TIME;

static const PlatArea wholeGrid = {0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1};

// The run of changed cells under way is asked for when the next changed cell does not
// follow it on its row, and at the end of the write: a volume whose last digits change
// costs just those cells.
static void ask_for_run(void)
{
    if (screen.runOpen == 0) return;
    screen.runOpen = 0;
    plat_screen_changed(1, screen.run);
}

static void cell_changed(int32_t row, int32_t column)
{
    PlatArea &run = screen.run;
    if (screen.runOpen == 1 && run.top == row && run.right + 1 == column) {
        run.right = column;
        return;
    }
    ask_for_run();
    run.top = run.bottom = row;
    run.left = run.right = column;
    screen.runOpen = 1;
}

void disp_init(void)
{
    screen = Screen{};
    viewPlacement = ViewPlacement{};
}

void disp_newline(void)
{
    screen.cursorColumn = 0;
    screen.cursorRow++;
    if (screen.cursorRow == SCREEN_ROWS) {
        memmove(screen.cells[0], screen.cells[1], (SCREEN_ROWS - 1) * SCREEN_COLUMNS);
        memset(screen.cells[SCREEN_ROWS - 1], ' ', SCREEN_COLUMNS);
        // The marks go with their cells.
        memmove(screen.marks[0], screen.marks[1], (SCREEN_ROWS - 1) * SCREEN_COLUMNS);
        memset(screen.marks[SCREEN_ROWS - 1], DISP_FRESH, SCREEN_COLUMNS);
        screen.cursorRow = SCREEN_ROWS - 1;
        // Every row has moved: the whole grid, the run under way with it.
        screen.runOpen = 0;
        plat_screen_changed(1, wholeGrid);
    }
}

void disp_clear(void)
{
    memset(screen.cells, ' ', sizeof screen.cells);
    memset(screen.marks, DISP_FRESH, sizeof screen.marks);
    screen.cursorRow = 0;
    screen.cursorColumn = 0;
    screen.clearPending = 0;
    // The whole grid, the shown cursor's cell and the run under way with it.
    screen.runOpen = 0;
    screen.shownAsked = 1;
    plat_screen_changed(0, wholeGrid);
}

void disp_shown(void)
{
    screen.shownRow = screen.cursorRow;
    screen.shownColumn = screen.cursorColumn;
    screen.shownAsked = 0;
}

void disp_reset(void)
{
    disp_clear();
}

void disp_mark(PlatArea area, int32_t given)
{
    const uint8_t mark = given == DISP_STALE || given == DISP_CHECK_BAD ? (uint8_t)given : (uint8_t)DISP_FRESH;
    int32_t top = area.top < 0 ? 0 : area.top;
    int32_t bottom = area.bottom > SCREEN_ROWS - 1 ? SCREEN_ROWS - 1 : area.bottom;
    int32_t left = area.left < 0 ? 0 : area.left;
    int32_t right = area.right > SCREEN_COLUMNS - 1 ? SCREEN_COLUMNS - 1 : area.right;
    for (int32_t row = top; row <= bottom; row++) {
        // Only the cells whose mark changes are asked for: a pump that times out again
        // costs no repaint.
        int32_t first = -1, last = -1;
        for (int32_t column = left; column <= right; column++) {
            if (screen.marks[row][column] == mark) continue;
            screen.marks[row][column] = mark;
            if (first < 0) first = column;
            last = column;
        }
        if (first >= 0) plat_screen_changed(1, PlatArea{row, first, row, last});
    }
}

// What the cells show is no longer confirmed by anything on the line: the values stay.
void disp_stale_all(void)
{
    disp_mark(wholeGrid, DISP_STALE);
}

static int32_t two_digits(uint8_t tens, uint8_t units)
{
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return -1;
    return (tens - '0') * 10 + (units - '0');
}

// 1 when the count bytes after at (at[1] .. at[count]) hold no 0, that is when a
// sequence of that length stays inside the text.
static int inside_text(const uint8_t *at, int32_t count)
{
    for (int32_t i = 1; i <= count; i++)
        if (at[i] == 0) return 0;
    return 1;
}

void disp_write(const char *text, int32_t count)
{
    const uint8_t *at = (const uint8_t *)text;
    int32_t remaining = count;

    // The first item is handled whatever the count: an empty text stores its 0 byte,
    // which keeps a one-character field in its column when that character is 0.
    for (;;) {
        int32_t consumed = 1;
        uint8_t byte = at[0];
        if (byte == LF) {
            disp_newline();
        } else if (byte == ESC) {
            // The sequence's bytes are only looked at while they lie inside the text;
            // a sequence cut short by the terminating 0 ends the write.
            if (!inside_text(at, 3)) break;
            if (at[3] == 'J') {
                disp_clear();
                consumed = CLEAR_LENGTH;
            } else {
                if (!inside_text(at, GOTO_LENGTH - 1)) break;
                int32_t row = two_digits(at[2], at[3]);
                int32_t column = two_digits(at[5], at[6]);
                // A position outside the grid is ignored: the cursor stays where it is.
                if (row >= 0 && row < SCREEN_ROWS && column >= 0 && column < SCREEN_COLUMNS) {
                    screen.cursorRow = row;
                    screen.cursorColumn = column;
                }
                consumed = GOTO_LENGTH;
            }
        } else {
            uint8_t &cell = screen.cells[screen.cursorRow][screen.cursorColumn];
            if (cell != byte) {
                cell = byte;
                cell_changed(screen.cursorRow, screen.cursorColumn);
            }
            screen.cursorColumn++;
            if (screen.cursorColumn == SCREEN_COLUMNS) disp_newline();
            // A 0 is the text's terminator: it is stored (the one item of an empty
            // write) and the write ends there, so nothing past it is ever read.
            if (byte == 0) break;
        }
        // remaining - consumed <= 0, tested without the subtraction, which could overflow
        // for a count near the lowest int.
        if (remaining <= consumed) break;
        remaining -= consumed;
        at += consumed;
    }
    ask_for_run();
    // The cell the cursor was shown in, once, on its own (it is seldom near the cells
    // written); the cursor's new cell is drawn by the repaint, wherever it then is.
    int32_t moved = screen.cursorRow != screen.shownRow || screen.cursorColumn != screen.shownColumn;
    if (moved && screen.shownAsked == 0) {
        screen.shownAsked = 1;
        PlatArea left = {screen.shownRow, screen.shownColumn, screen.shownRow, screen.shownColumn};
        plat_screen_changed(1, left);
    }
}

void disp_goto(int32_t row, int32_t column)
{
    char text[32];
    // "ESC[rr;ccH" with two digits each; the views' rows and columns are always below 100,
    // so the formatting (a tenth of the work of a reply) is done by hand, with the same bytes.
    if (row >= 0 && row <= 99 && column >= 0 && column <= 99) {
        const char place[] = {(char)ESC,
                              '[',
                              (char)('0' + row / 10),
                              (char)('0' + row % 10),
                              ';',
                              (char)('0' + column / 10),
                              (char)('0' + column % 10),
                              'H'};
        disp_write(place, (int32_t)sizeof place);
        return;
    }
    snprintf(text, sizeof text, "%c[%02d;%02dH", ESC, (int)row, (int)column);
    disp_write(text, (int32_t)strlen(text));
}
