// The field kit's Device > Pumps (F4): each pump's story for the bank polled
// (field/pumps_page.h) in a window of its own, in the grid's font, its keys those of the
// terminal program's F4 page.
//
// Principles of operation: the window is modeless and its text is the page's, made for
// PUMPW_COLUMNS x PUMPW_ROWS, the picked pump marked ">" at its start; it is made again after
// a key and once a second while the window is up. Closed, it costs nothing: the pump story
// is kept by the exchange observer either way.
#include "frontends/win32/frontend.h"

#include <cstdio>
#include <cstring>

#include "field/exchange_log.h"
#include "field/pumps_page.h"
#include "poll/poll.h"
#include "resources/resource.h"

enum {
    PUMPW_COLUMNS = PPAGE_WIDTH,
    PUMPW_ROWS = 22,
    PUMPW_TEXT_SIZE = PUMPW_ROWS * (PPAGE_LINE_SIZE + 2),
    PUMPW_TEXT_ID = 1,
    PUMPW_EVERY_MS = 1000,
};

static const char pumpsClassName[] = "Ventra pumps";

struct PumpsWindow {
    HWND window;
    HWND text;
    HFONT font;
    int32_t pick;   // the pump, 0-7 of the bank
    int32_t story;  // 1: the picked pump's whole story
    DWORD shownMs;
    char page[PUMPW_TEXT_SIZE];
};

static PumpsWindow pumpsWindow;

// The page's text, set on the control when it changed.
static void refresh(void)
{
    static char lines[PUMPW_ROWS][PPAGE_LINE_SIZE];
    static char page[PUMPW_TEXT_SIZE];
    int32_t address, first;
    ppage_bank_of(pollContext.device, pollContext.bank, &address, &first);
    int32_t count =
        pumpsWindow.story
            ? ppage_detail(address, first + pumpsWindow.pick, xlog_seconds(), PUMPW_ROWS, PUMPW_COLUMNS, lines)
            : ppage_lines(address, first, pumpsWindow.pick, xlog_seconds(), PUMPW_ROWS, PUMPW_COLUMNS, lines);
    int32_t used = 0;
    page[0] = 0;
    for (int32_t i = 0; i < count; i++)
        used += snprintf(page + used, sizeof page - (size_t)used, i + 1 < count ? "%s\r\n" : "%s", lines[i]);
    pumpsWindow.shownMs = GetTickCount();
    if (strcmp(page, pumpsWindow.page) == 0) return;
    memcpy(pumpsWindow.page, page, (size_t)used + 1);
    SetWindowTextA(pumpsWindow.text, pumpsWindow.page);
}

void pumpw_step(void)
{
    if (pumpsWindow.window != NULL && GetTickCount() - pumpsWindow.shownMs >= PUMPW_EVERY_MS) refresh();
}

static LRESULT CALLBACK pumps_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        // Up and Down pick a pump, Enter shows its story and Esc goes back; Esc or F4 closes.
        if (wParam == VK_F4 || (wParam == VK_ESCAPE && !pumpsWindow.story)) {
            DestroyWindow(window);
            return 0;
        }
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            pumpsWindow.story = !pumpsWindow.story;
        } else if (!pumpsWindow.story && (wParam == VK_UP || wParam == VK_DOWN)) {
            pumpsWindow.pick = (pumpsWindow.pick + (wParam == VK_UP ? PPAGE_PUMPS - 1 : 1)) % PPAGE_PUMPS;
        }
        refresh();
        return 0;
    case WM_CTLCOLORSTATIC:
        // The text control on the window's own white.
        SetBkColor((HDC)wParam, RGB(255, 255, 255));
        return (LRESULT)GetStockObject(WHITE_BRUSH);
    case WM_DESTROY:
        pumpsWindow.window = NULL;
        pumpsWindow.text = NULL;
        pumpsWindow.page[0] = 0;
        if (pumpsWindow.font != NULL) DeleteObject(pumpsWindow.font);
        pumpsWindow.font = NULL;
        CheckMenuItem(GetMenu(mainWindow), IDM_PUMPS, MF_BYCOMMAND | MF_UNCHECKED);
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void pumpw_register(void)
{
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = pumps_procedure;
    windowClass.hInstance = appInstance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = pumpsClassName;
    RegisterClassExA(&windowClass);
}

// Device > Pumps and F4: the window, or closed when it is up.
void pumpw_open(void)
{
    if (pumpsWindow.window != NULL) {
        DestroyWindow(pumpsWindow.window);
        return;
    }
    RECT main;
    GetWindowRect(mainWindow, &main);
    pumpsWindow.window = CreateWindowExA(0, pumpsClassName, "Pumps", WS_POPUP | WS_CAPTION | WS_SYSMENU, main.left + 30,
                                         main.top + 70, 100, 100, mainWindow, NULL, appInstance, NULL);
    if (pumpsWindow.window == NULL) return;
    pumpsWindow.text = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10,
                                       pumpsWindow.window, (HMENU)(INT_PTR)PUMPW_TEXT_ID, appInstance, NULL);
    pumpsWindow.font = kwin_font_copy();
    HGDIOBJ font = pumpsWindow.font != NULL ? (HGDIOBJ)pumpsWindow.font : GetStockObject(SYSTEM_FIXED_FONT);
    SendMessageA(pumpsWindow.text, WM_SETFONT, (WPARAM)font, FALSE);
    // Big enough for the page in that font.
    HDC dc = GetDC(pumpsWindow.window);
    HGDIOBJ before = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(pumpsWindow.window, dc);
    int width = (PUMPW_COLUMNS + 1) * metrics.tmAveCharWidth;
    int height = PUMPW_ROWS * metrics.tmHeight;
    MoveWindow(pumpsWindow.text, metrics.tmAveCharWidth / 2, metrics.tmHeight / 2, width, height, TRUE);
    RECT frame = {0, 0, width + metrics.tmAveCharWidth, height + metrics.tmHeight};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrA(pumpsWindow.window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(pumpsWindow.window, GWL_EXSTYLE));
    SetWindowPos(pumpsWindow.window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpsWindow.page[0] = 0;
    pumpsWindow.story = 0;
    refresh();
    ShowWindow(pumpsWindow.window, SW_SHOW);
    CheckMenuItem(GetMenu(mainWindow), IDM_PUMPS, MF_BYCOMMAND | MF_CHECKED);
}
