// wine-paint-bench.exe: how long one disp_paint takes (a figure, not a test): of a full grid,
// and of the few cells a reply changes. Paints a window of the main window's size with every
// cell holding a character.
#include <cstdio>
#include <cstdlib>

#include "frontends/win32/frontend.h"
#include "screen/screen.h"

static LRESULT CALLBACK bench_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        disp_paint(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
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

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < paints; i++) {
        // Erase set, as every write of the terminal writer asks for it.
        InvalidateRect(window, NULL, TRUE);
        UpdateWindow(window);
    }
    GdiFlush();
    QueryPerformanceCounter(&end);
    double milliseconds = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart / paints;
    printf("disp_paint, full 80 x 30 grid (4800 text calls): %.2f ms per paint (mean of %d)\n", milliseconds, paints);

    // What a Current Volume reply usually changes: two digits, and the cursor moves on.
    mainWindow = window;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < paints; i++) {
        disp_goto(5 + i % 8, 10 + 17 * (i % 4));
        disp_write((i / 8) % 2 ? "12" : "34", 2);  // each place changes on every visit
        UpdateWindow(window);
    }
    GdiFlush();
    QueryPerformanceCounter(&end);
    milliseconds = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart / paints;
    printf("disp_paint, two cells changed and the cursor moved (8 text calls): %.2f ms per paint (mean of %d)\n",
           milliseconds, paints);
    DestroyWindow(window);
    return 0;
}
