// wine-paint-check.exe: the grid painted a few cells at a time, as the program paints it,
// against the same grid painted in full, for run-paint.sh to compare pixel for pixel.
//
// A window of the main window's class style and size is painted by the program's own
// disp_paint, fed by the program's own repaint requests (mainWindow is this window) and
// the Current Volume view. Every reply is followed by the paint that the message loop
// would run next. At each pair the program prints "SHOT name X Y WIDTH HEIGHT" (the client
// area on the screen), waits for a line on its standard input (the screenshot has been
// taken), paints the whole grid anew and does the same for "name-full":
//
//   bank        a bank drawn, then drawn again with some volumes and states changed
//   uncovered   changes written while another window covers half of the grid, then
//               that window closed
//   resized     changes written while the window is small, then the window enlarged
//   stale       with the field kit on: some pumps timed out (their cells grey), then one of
//               them answering again
//
// With the field kit on it also reads the painted pixels back: a stale cell holds grey
// text and no black, a fresh one black and no grey.
//
// Before the pairs it checks that painting is partial: a mark put on an unchanged cell
// outlives a bank of changes and goes with the next full paint. Exit 0, or 1 with a
// "FAIL:" line.
#include <cstdio>
#include <cstring>

#include "frontends/win32/frontend.h"
#include "poll/poll.h"
#include "screen/screen.h"

static int paints = 0;

static LRESULT CALLBACK check_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        paints++;
        disp_paint(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT CALLBACK cover_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Every message waiting, then a short while more, so that Wine has passed the window's
// pixels on to the display before a screenshot.
static void settle(int milliseconds)
{
    DWORD end = GetTickCount() + (DWORD)milliseconds;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        GdiFlush();
        if ((int)(end - GetTickCount()) <= 0) return;
        Sleep(10);
    }
}

// The message loop's order: the view inside the timer message, the paint as soon as the
// queue is empty.
static void reply_shown(HWND window)
{
    UpdateWindow(window);
}

// A Current Volume reply laid out as the device sends it: pump state at 6, then per
// hose its state letter and a 10-character volume, 12 bytes a hose.
static void current_volume(int32_t pumpIndex, int version)
{
    uint8_t reply[POLL_REPLY_SIZE] = {};
    memcpy(reply, ":03V00", 6);  // NOLINT(bugprone-not-null-terminated-result): reply bytes, not a string
    reply[6] = (uint8_t)("IFIB"[(pumpIndex + version) % 4]);
    for (int hose = 1; hose <= 8; hose++) {
        char field[16];
        // Most volumes stay; a few grow with every version, as flowing hoses do.
        int flowing = (pumpIndex + hose) % 5 == 0;
        double volume = 10.0 * hose + pumpIndex + (flowing ? 0.37 * version : 0);
        snprintf(field, sizeof field, "%10.2f", volume);
        int at = 7 + 12 * (hose - 1);
        reply[at] = (uint8_t)(flowing ? 'F' : 'I');
        memcpy(reply + at + 1, field, 10);
        reply[at + 11] = ';';
    }
    disp_current_volume(pumpIndex, reply, 0);
}

static void bank(HWND window, int version)
{
    for (int32_t pump = 0; pump < 8; pump++) {
        current_volume(pump, version);
        reply_shown(window);
    }
}

static void client_on_screen(HWND window, POINT *origin, RECT *client)
{
    origin->x = origin->y = 0;
    ClientToScreen(window, origin);
    GetClientRect(window, client);
}

static int shot(HWND window, const char *name)
{
    settle(300);
    POINT origin;
    RECT client;
    client_on_screen(window, &origin, &client);
    printf("SHOT %s %ld %ld %ld %ld\n", name, (long)origin.x, (long)origin.y, (long)client.right, (long)client.bottom);
    fflush(stdout);
    char line[64];
    return fgets(line, sizeof line, stdin) != NULL;
}

static void paint_in_full(HWND window)
{
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
}

// A shot of the grid as painted so far, then one of the same grid painted in full.
static int pair(HWND window, const char *name)
{
    char full[64];
    snprintf(full, sizeof full, "%s-full", name);
    if (!shot(window, name)) return 0;
    paint_in_full(window);
    return shot(window, full);
}

static int fail(const char *what)
{
    printf("FAIL: %s\n", what);
    return 1;
}

// A pump's reply timed out: the view gets a first byte of 0, as the poll cycle hands it on.
static void timed_out(int32_t pumpIndex)
{
    uint8_t reply[POLL_REPLY_SIZE] = {};
    disp_current_volume(pumpIndex, reply, 0);
}

// Black and grey pixels in pump index p's cell (its header and hose lines) as painted.
static void cell_colours(HWND window, int32_t pumpIndex, int *black, int *grey)
{
    HDC dc = GetDC(window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    const int cell = pumpIndex % 8, top = cell < 4 ? 1 : 12, left = 1 + 17 * (cell % 4);
    *black = *grey = 0;
    for (int y = top * metrics.tmHeight; y < (top + 9) * metrics.tmHeight; y++)
        for (int x = left * metrics.tmAveCharWidth; x < (left + 15) * metrics.tmAveCharWidth; x++) {
            COLORREF pixel = GetPixel(dc, x, y);
            if (pixel == RGB(0, 0, 0)) ++*black;
            if (pixel == RGB(128, 128, 128)) ++*grey;
        }
    ReleaseDC(window, dc);
}

int main(void)
{
    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = check_procedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = "paint check";
    RegisterClassExA(&windowClass);
    WNDCLASSEXA coverClass = windowClass;
    coverClass.style = 0;
    coverClass.lpfnWndProc = cover_procedure;
    coverClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    coverClass.lpszClassName = "paint check cover";
    RegisterClassExA(&coverClass);

    HWND window = CreateWindowExA(0, "paint check", "paint check", WS_OVERLAPPEDWINDOW, 30, 50, 750, 500, NULL, NULL,
                                  instance, NULL);
    mainWindow = window;
    if (window == NULL) return fail("no window");
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    disp_reset();
    UpdateWindow(window);
    bank(window, 0);
    settle(100);

    // Painting is partial: a mark on a cell that no reply changes (row 0, column 0)
    // stays through a bank of changes, and a full paint takes it away.
    HDC dc = GetDC(window);
    const COLORREF mark = RGB(255, 0, 0);
    SetPixel(dc, 3, 3, mark);
    GdiFlush();
    int before = paints;
    bank(window, 1);
    settle(100);
    if (paints - before < 8) {
        printf("%d paints\n", paints - before);
        return fail("a bank of changes did not paint after every reply");
    }
    if (GetPixel(dc, 3, 3) != mark) return fail("the paint of a few changed cells painted an unchanged cell");
    paint_in_full(window);
    settle(100);
    if (GetPixel(dc, 3, 3) == mark) return fail("a full paint left the mark");
    ReleaseDC(window, dc);
    printf("partial paint ok: %d paints for a bank of changes\n", paints - before);

    bank(window, 2);
    if (!pair(window, "bank")) return fail("no answer from the script");

    // Half of the grid covered while replies change cells under it and beside it.
    RECT frame;
    GetWindowRect(window, &frame);
    HWND cover = CreateWindowExA(WS_EX_TOPMOST, "paint check cover", "", WS_POPUP, frame.left + 120, frame.top + 90,
                                 300, 260, NULL, NULL, instance, NULL);
    ShowWindow(cover, SW_SHOWNOACTIVATE);
    UpdateWindow(cover);
    settle(200);
    bank(window, 3);
    DestroyWindow(cover);
    settle(100);
    if (!pair(window, "uncovered")) return fail("no answer from the script");

    // Changes while the window shows only part of the grid, then the window enlarged.
    SetWindowPos(window, NULL, 0, 0, 400, 260, SWP_NOMOVE | SWP_NOZORDER);
    settle(200);
    bank(window, 4);
    SetWindowPos(window, NULL, 0, 0, 760, 560, SWP_NOMOVE | SWP_NOZORDER);
    settle(100);
    bank(window, 5);
    if (!pair(window, "resized")) return fail("no answer from the script");

    // The field kit: pumps 02 and 07 stop answering, their last values painted grey.
    char programName[] = "wine-paint-check", option[] = "--no-reconnect";
    char *arguments[] = {programName, option, NULL};
    int status = 0;
    fkit_prepare(2, arguments, &status);
    bank(window, 6);
    timed_out(1);
    reply_shown(window);
    timed_out(6);
    reply_shown(window);
    settle(100);
    int black = 0, grey = 0;
    cell_colours(window, 1, &black, &grey);
    if (grey == 0 || black != 0) {
        printf("stale cell: %d black, %d grey pixels\n", black, grey);
        return fail("a stale cell is not painted grey");
    }
    cell_colours(window, 2, &black, &grey);
    if (black == 0 || grey != 0) {
        printf("fresh cell: %d black, %d grey pixels\n", black, grey);
        return fail("a fresh cell is not painted black");
    }
    printf("stale cells grey ok\n");
    if (!pair(window, "stale")) return fail("no answer from the script");
    current_volume(6, 7);  // pump 07 answers again: its cell black again
    reply_shown(window);
    settle(100);
    cell_colours(window, 6, &black, &grey);
    if (black == 0 || grey != 0) return fail("a cell whose pump answered again is still grey");
    if (!pair(window, "answered")) return fail("no answer from the script");

    DestroyWindow(window);
    return 0;
}
