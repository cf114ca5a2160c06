// Painting of the main window: the cells of the 80 x 30 grid that Windows asks for, with
// the stock fixed font (the field kit's own font where the kit is on). With the field kit, a
// stale cell (the screen's mark: every cell while the line is down too) is painted in grey, a
// cell written by a reply whose check byte was wrong in dark red, and
// the status strip is the text row under the grid; bare, the paint is what it has always been.
// The field kit tells what the strip says and whether the line is down (disp_strip,
// disp_line_down); the paint keeps them and asks for the repaint where they changed.
#include "frontends/win32/frontend.h"

#include <cstdio>
#include <cstring>

#include "screen/screen.h"

enum { STRIP_TEXT_SIZE = 256 };

static const COLORREF staleGrey = RGB(128, 128, 128);
static const COLORREF checkBadRed = RGB(192, 0, 0);

static int cellWidth = 0;
static int cellHeight = 0;

// What the field kit last said: the strip's text, and the line down.
static char stripText[STRIP_TEXT_SIZE];
static int32_t lineDown;

// The stock fixed font, as specified; the kit's grows and shrinks with the window.
static HGDIOBJ grid_font(void)
{
    HFONT kit = kwin_font();
    return kit != NULL ? (HGDIOBJ)kit : GetStockObject(SYSTEM_FIXED_FONT);
}

// The stock font never changes, so its cell size is read once for the repaint requests;
// the paint itself reads the metrics anew, as it always has. The kit's cell is the kit's.
static void cell_size(void)
{
    if (kwin_cell(&cellWidth, &cellHeight)) return;
    if (cellWidth != 0) return;
    HDC dc = GetDC(mainWindow);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(mainWindow, dc);
    cellWidth = metrics.tmAveCharWidth;
    cellHeight = metrics.tmHeight;
}

void disp_invalidate(PlatArea area, BOOL erase)
{
    if (mainWindow == NULL) return;
    cell_size();
    RECT cells = {area.left * cellWidth, area.top * cellHeight, (area.right + 1) * cellWidth,
                  (area.bottom + 1) * cellHeight};
    InvalidateRect(mainWindow, &cells, erase);
}

// The strip's row, under the grid's 30.
void disp_invalidate_strip(void)
{
    if (mainWindow == NULL || !frontendState.kitOn) return;
    cell_size();
    RECT strip = {0, SCREEN_ROWS * cellHeight, SCREEN_COLUMNS * cellWidth, (SCREEN_ROWS + KIT_STRIP_ROWS) * cellHeight};
    InvalidateRect(mainWindow, &strip, TRUE);
}

void disp_strip(const char *text)
{
    if (strcmp(text, stripText) == 0) return;
    snprintf(stripText, sizeof stripText, "%s", text);
    disp_invalidate_strip();
}

// The line gone down marks every cell stale (the screen asks for their repaint): the marks are
// the cells' own, so they stay when it comes back, until each pump's next good reply.
void disp_line_down(int32_t down)
{
    if ((down != 0) == (lineDown != 0)) return;
    lineDown = down != 0;
    if (lineDown) disp_stale_all();
}

// The strip's text over its whole width, in the grid's font: one text call.
static void paint_strip(HDC dc, int stepX, int stepY)
{
    RECT strip = {0, SCREEN_ROWS * stepY, SCREEN_COLUMNS * stepX, (SCREEN_ROWS + 1) * stepY};
    if (!RectVisible(dc, &strip)) return;
    char row[SCREEN_COLUMNS];
    memset(row, ' ', sizeof row);
    size_t length = strlen(stripText);
    memcpy(row, stripText, length < sizeof row ? length : sizeof row);
    TextOutA(dc, 0, SCREEN_ROWS * stepY, row, SCREEN_COLUMNS);
}

static int clamp(int value, int last)
{
    return value < 0 ? 0 : value > last ? last : value;
}

// Every cell the update region touches gets a blank and then its character, one text
// call each, as a full paint draws it; the cells outside it keep the pixels they have.
// The region is the cells the screen named as changed, the cursor's cell, and whatever
// Windows adds itself (a window uncovered or resized).
void disp_paint(HWND window)
{
    if (screen.cursorRow != screen.shownRow || screen.cursorColumn != screen.shownColumn) {
        PlatArea cursor = {screen.cursorRow, screen.cursorColumn, screen.cursorRow, screen.cursorColumn};
        disp_invalidate(cursor, TRUE);
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SelectObject(dc, grid_font());
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    const int stepX = metrics.tmAveCharWidth;
    const int stepY = metrics.tmHeight;
    // The field kit's colours: grey for a stale cell, red for a bad check byte's, the
    // context's own text colour else.
    const int kit = frontendState.kitOn != 0;
    const COLORREF normal = GetTextColor(dc);
    COLORREF current = normal;
    if (stepX > 0 && stepY > 0) {
        const int firstRow = clamp(paint.rcPaint.top / stepY, SCREEN_ROWS - 1);
        const int lastRow = clamp((paint.rcPaint.bottom - 1) / stepY, SCREEN_ROWS - 1);
        const int firstColumn = clamp(paint.rcPaint.left / stepX, SCREEN_COLUMNS - 1);
        const int lastColumn = clamp((paint.rcPaint.right - 1) / stepX, SCREEN_COLUMNS - 1);
        for (int row = firstRow; row <= lastRow; row++) {
            const int y = row * stepY;
            RECT band = {firstColumn * stepX, y, (lastColumn + 1) * stepX, y + stepY};
            if (!RectVisible(dc, &band)) continue;
            for (int column = firstColumn; column <= lastColumn; column++) {
                const int x = column * stepX;
                RECT cell = {x, y, x + stepX, y + stepY};
                if (!RectVisible(dc, &cell)) continue;
                if (kit) {
                    const uint8_t mark = screen.marks[row][column];
                    COLORREF wanted = mark == DISP_STALE ? staleGrey : mark == DISP_CHECK_BAD ? checkBadRed : normal;
                    if (wanted != current) current = SetTextColor(dc, wanted) != CLR_INVALID ? wanted : current;
                }
                TextOutA(dc, x, y, " ", 1);
                char character = (char)screen.cells[row][column];
                if (row == screen.cursorRow && column == screen.cursorColumn) character = '_';
                TextOutA(dc, x, y, &character, 1);
            }
        }
        if (kit) {
            if (current != normal) SetTextColor(dc, normal);
            paint_strip(dc, stepX, stepY);
        }
    }
    EndPaint(window, &paint);
    disp_shown();
}
