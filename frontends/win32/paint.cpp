// Painting of the main window: the whole 80 x 30 grid with the stock fixed font.
#include "frontends/win32/frontend.h"

#include "screen/screen.h"

// Every cell gets a blank and then its character, one text call each, whatever the
// update region: the grid is small, and this keeps the paint free of any bookkeeping.
void disp_paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    const int stepX = metrics.tmAveCharWidth;
    const int stepY = metrics.tmHeight;
    for (int row = 0; row < SCREEN_ROWS; row++) {
        for (int column = 0; column < SCREEN_COLUMNS; column++) {
            const int x = column * stepX;
            const int y = row * stepY;
            TextOutA(dc, x, y, " ", 1);
            char character = (char)screen.cells[row][column];
            if (row == screen.cursorRow && column == screen.cursorColumn) character = '_';
            TextOutA(dc, x, y, &character, 1);
        }
    }
    EndPaint(window, &paint);
}
