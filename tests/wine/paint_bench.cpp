// wine-paint-bench.exe: how long one disp_paint takes (a figure, not a test): of a full grid,
// and of the few cells a reply changes. Paints a window of the main window's size with every
// cell holding a character, in the stock fixed font as started bare; then with the field
// kit's font, fitted to a window of twice the cells' height (as at 200 % or maximized).
#include <cstdio>
#include <cstdlib>

#include "frontends/win32/frontend.h"
#include "screen/screen.h"

static LRESULT CALLBACK bench_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The kit's font follows the window's size, as in the main window (nothing while it is off).
    LRESULT result = 0;
    if (kwin_message(window, message, wParam, lParam, &result)) return result;
    if (message == WM_PAINT) {
        disp_paint(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static double milliseconds_since(const LARGE_INTEGER &start, int paints)
{
    LARGE_INTEGER frequency, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&end);
    return (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart / paints;
}

// The full grid, then what a Current Volume reply usually changes: two digits, and the
// cursor moves on.
static void measure(HWND window, int paints, const char *font)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < paints; i++) {
        // Erase set, as every write of the terminal writer asks for it.
        InvalidateRect(window, NULL, TRUE);
        UpdateWindow(window);
    }
    GdiFlush();
    printf("disp_paint, %s, full 80 x 30 grid (4800 text calls): %.2f ms per paint (mean of %d)\n", font,
           milliseconds_since(start, paints), paints);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < paints; i++) {
        disp_goto(5 + i % 8, 10 + 17 * (i % 4));
        disp_write((i / 8) % 2 ? "12" : "34", 2);  // each place changes on every visit
        UpdateWindow(window);
    }
    GdiFlush();
    printf("disp_paint, %s, two cells changed and the cursor moved (8 text calls): %.2f ms per paint (mean of %d)\n",
           font, milliseconds_since(start, paints), paints);
}

int main(int argc, char **argv)
{
    int paints = argc > 1 ? (int)strtol(argv[1], nullptr, 10) : 200;
    if (paints < 1) paints = 1;
    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = bench_procedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = "paint bench";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "paint bench", "paint bench", WS_OVERLAPPEDWINDOW, 30, 50, 750, 500, NULL, NULL,
                                  instance, NULL);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    for (int row = 0; row < SCREEN_ROWS; row++)
        for (int column = 0; column < SCREEN_COLUMNS; column++)
            screen.cells[row][column] = (uint8_t)('A' + (row + column) % 26);
    screen.cursorRow = 12;
    screen.cursorColumn = 40;

    mainWindow = window;
    measure(window, paints, "stock fixed font");

    // The field kit on, its font fitted to 80 x 31 cells of twice the stock font's height.
    char program[] = "wine-paint-bench.exe", option[] = "--no-reconnect";
    char *arguments[] = {program, option, NULL};
    int status = 0;
    if (!fkit_prepare(2, arguments, &status) || !fkit_on()) return puts("the field kit did not start"), 1;
    TEXTMETRICA metrics;
    HDC dc = GetDC(window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(window, dc);
    RECT frame = {0, 0, 2 * SCREEN_COLUMNS * metrics.tmAveCharWidth, 2 * (SCREEN_ROWS + 1) * metrics.tmHeight};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    int width = 0, height = 0;
    if (!kwin_cell(&width, &height)) return puts("no kit font"), 1;
    char font[64];
    snprintf(font, sizeof font, "field kit's font, cell %d x %d", width, height);
    measure(window, paints, font);
    DestroyWindow(window);
    return 0;
}
