// VIEW: which of the screen's 30 rows a terminal shows, apart from curses.
//
// Principles of operation: the terminal keeps row 0 for the status line and row 1 for the
// menu bar; below them the 80 x 30 screen shows whole when the terminal has the rows for
// it, and through a viewport of fewer rows otherwise, with the key bar on the last row.
// The viewport follows the work: it keeps the cell of the pump just drawn (the cell the
// screen's cursor is in, header and hose lines) and the cursor itself in view, moving as
// little as it can. The operator may scroll it by hand; the rows chosen so stand until he
// asks to follow again (End) or leaves the keys alone for VIEW_RESUME_MS.
//
//   view_layout     where the grid, its viewport and the key bar go on a terminal of n rows
//   view_cell_of    the rows of the pump cell that holds a screen row (Sale Info: one tall cell)
//   view_top        the first screen row to show: followed, or held by hand
//   view_scroll     the held top after a scroll key
#pragma once

#include <cstdint>

enum {
    VIEW_MIN_COLUMNS = 80,
    VIEW_MIN_ROWS = 24,
    VIEW_GRID_ROW = 2,      // terminal row of the viewport's first row
    VIEW_RESUME_MS = 6000,  // without a key for this long, the viewport follows again
};

struct ViewLayout {
    int32_t rows;       // screen rows in view: 30 when the whole screen fits; 0: too small
    int32_t keyBarRow;  // terminal row of the key bar; -1: no room for it
};

ViewLayout view_layout(int32_t terminalColumns, int32_t terminalRows);

// The rows of the cell that holds screen row `row`, or first > last when the row is in no
// cell (the banner row, the gaps between the bands).
void view_cell_of(int32_t row, int32_t saleInfo, int32_t *first, int32_t *last);

struct ViewInput {
    int32_t rows;         // the viewport's height (view_layout)
    int32_t previousTop;  // the top shown last time
    int32_t cellFirst;    // the cell just written; cellFirst > cellLast: none
    int32_t cellLast;
    int32_t cursorRow;
    int32_t held;  // the operator scrolled by hand: heldTop stands
    int32_t heldTop;
};

int32_t view_top(const ViewInput &in);

enum ViewScroll { VS_LINE_UP, VS_LINE_DOWN, VS_PAGE_UP, VS_PAGE_DOWN, VS_HOME };

int32_t view_scroll(int32_t top, int32_t rows, int32_t scroll);
