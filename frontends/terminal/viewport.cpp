// The viewport's rule: pure arithmetic on rows, so that a table of cases pins it down.
#include "frontends/terminal/viewport.h"

#include "screen/screen.h"

enum {
    STATUS_AND_MENU_ROWS = 2,
    KEY_BAR_ROWS = 1,
    // The views' cells: a header and eight hose lines, in two bands; Sale Info's four
    // pumps each run from the header down through three parts of eight lines.
    BAND_ROWS = 9,
    FIRST_BAND_ROW = 1,
    SECOND_BAND_ROW = 12,
    SALE_INFO_LAST_ROW = 27,
};

static int32_t clamp(int32_t value, int32_t low, int32_t high)
{
    if (value > high) value = high;
    if (value < low) value = low;
    return value;
}

ViewLayout view_layout(int32_t terminalColumns, int32_t terminalRows)
{
    ViewLayout layout = {0, -1};
    if (terminalColumns < VIEW_MIN_COLUMNS || terminalRows < VIEW_MIN_ROWS) return layout;
    int32_t room = terminalRows - STATUS_AND_MENU_ROWS;
    if (room >= SCREEN_ROWS + KEY_BAR_ROWS) {
        layout.rows = SCREEN_ROWS;
        layout.keyBarRow = terminalRows - 1;
    } else if (room == SCREEN_ROWS) {
        // The whole screen before a key bar: nothing to scroll, so nothing is lost.
        layout.rows = SCREEN_ROWS;
    } else {
        layout.rows = room - KEY_BAR_ROWS;
        layout.keyBarRow = terminalRows - 1;
    }
    return layout;
}

void view_cell_of(int32_t row, int32_t saleInfo, int32_t *first, int32_t *last)
{
    *first = 1;
    *last = 0;
    if (saleInfo && row >= FIRST_BAND_ROW && row <= SALE_INFO_LAST_ROW) {
        *first = FIRST_BAND_ROW;
        *last = SALE_INFO_LAST_ROW;
        return;
    }
    if (saleInfo) return;
    const int32_t bands[] = {FIRST_BAND_ROW, SECOND_BAND_ROW};
    for (int32_t band : bands) {
        if (row >= band && row < band + BAND_ROWS) {
            *first = band;
            *last = band + BAND_ROWS - 1;
        }
    }
}

int32_t view_top(const ViewInput &in)
{
    if (in.rows >= SCREEN_ROWS || in.rows <= 0) return 0;
    int32_t maxTop = SCREEN_ROWS - in.rows;
    if (in.held) return clamp(in.heldTop, 0, maxTop);

    int32_t cursor = clamp(in.cursorRow, 0, SCREEN_ROWS - 1);
    int32_t low = cursor, high = cursor;
    if (in.cellFirst <= in.cellLast) {
        if (in.cellFirst < low) low = in.cellFirst;
        if (in.cellLast > high) high = in.cellLast;
    }
    int32_t top = clamp(in.previousTop, 0, maxTop);
    if (high - low + 1 <= in.rows) {
        // All of it fits: move only as far as needed, so the view stays still while the
        // work stays inside it.
        if (low < top) top = low;
        if (high > top + in.rows - 1) top = high - in.rows + 1;
    } else {
        // Too tall: the cursor first, then as much of the cell as the rows hold.
        top = clamp(top, low, high - in.rows + 1);
        top = clamp(top, cursor - in.rows + 1, cursor);
    }
    return clamp(top, 0, maxTop);
}

int32_t view_scroll(int32_t top, int32_t rows, int32_t scroll)
{
    int32_t maxTop = rows < SCREEN_ROWS ? SCREEN_ROWS - rows : 0;
    // A page keeps one row of the one before, to read on from.
    int32_t page = rows > 1 ? rows - 1 : 1;
    switch (scroll) {
    case VS_LINE_UP: top--; break;
    case VS_LINE_DOWN: top++; break;
    case VS_PAGE_UP: top -= page; break;
    case VS_PAGE_DOWN: top += page; break;
    case VS_HOME: top = 0; break;
    default: break;
    }
    return clamp(top, 0, maxTop);
}
