// The field kit's File > Line (F3): the Line view (field/line_view.h) in a window of its own,
// the page's text in the fixed font, its keys those of the terminal program's F3 page.
//
// Principles of operation: the window is modeless and its text is the page's, made for
// LINEW_COLUMNS and the rows the window shows (at most LINEW_ROWS; the window can be sized,
// and opens no taller than the screen's work area), the selected entry marked ">" at its
// start; the keys page by those same rows, so every row of a long frame can be reached. It is
// made again after a key, a change of size, and after every poll step that added an event
// while the window is up. Closed, it costs nothing: the Line view's ring fills in the
// exchange observer either way.
#include "frontends/win32/frontend.h"

#include <cstdio>
#include <cstring>

#include "field/line_view.h"
#include "resources/resource.h"

enum {
    LINEW_COLUMNS = 100,
    LINEW_ROWS = 30,
    LINEW_TEXT_SIZE = LINEW_ROWS * (LVIEW_LINE_SIZE + 2),
    LINEW_TEXT_ID = 1,
};

static const char lineClassName[] = "Ventra line";

struct LineWindow {
    HWND window;
    HWND text;
    int rowHeight;   // of the fixed font, in pixels
    int margin;      // around the text: half a character
    uint64_t shown;  // the Line view's events when the text was last made
    char page[LINEW_TEXT_SIZE];
};

static LineWindow lineWindow;

// The rows of text the window shows now: the page is made for them and the keys step by them.
static int32_t shown_rows(void)
{
    RECT client;
    if (lineWindow.rowHeight <= 0 || !GetClientRect(lineWindow.window, &client)) return LINEW_ROWS;
    int32_t rows = (int32_t)((client.bottom - client.top - lineWindow.margin) / lineWindow.rowHeight);
    return rows < 1 ? 1 : rows > LINEW_ROWS ? LINEW_ROWS : rows;
}

// The page's text, set on the control when it changed.
static void refresh(void)
{
    static char lines[LINEW_ROWS][LVIEW_LINE_SIZE];
    static char page[LINEW_TEXT_SIZE];
    int32_t selected = -1;
    int32_t count = lview_page(LINEW_COLUMNS, shown_rows(), lines, &selected);
    int32_t used = 0;
    for (int32_t i = 0; i < count; i++)
        used += snprintf(page + used, sizeof page - (size_t)used, i + 1 < count ? "%s\r\n" : "%s", lines[i]);
    lineWindow.shown = lview_total();
    if (strcmp(page, lineWindow.page) == 0) return;
    memcpy(lineWindow.page, page, (size_t)used + 1);
    SetWindowTextA(lineWindow.text, lineWindow.page);
}

void linew_step(void)
{
    if (lineWindow.window != NULL && lview_total() != lineWindow.shown) refresh();
}

// A key of the window in the Line view's terms: -1 for none.
static int32_t line_key_of(WPARAM key, int32_t *digit)
{
    *digit = 0;
    switch (key) {
    case VK_SPACE: return LVK_PAUSE;
    case VK_UP: return LVK_UP;
    case VK_DOWN: return LVK_DOWN;
    case VK_PRIOR: return LVK_PAGE_UP;
    case VK_NEXT: return LVK_PAGE_DOWN;
    case VK_HOME: return LVK_HOME;
    case VK_END: return LVK_END;
    case VK_RETURN: return LVK_ENTER;
    case VK_ESCAPE: return LVK_ESC;
    case VK_MULTIPLY:
    case VK_BACK:
    case VK_DELETE: return LVK_ALL;
    default: break;
    }
    if (key >= '0' && key <= '9') {
        *digit = (int32_t)(key - '0');
        return LVK_DIGIT;
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        *digit = (int32_t)(key - VK_NUMPAD0);
        return LVK_DIGIT;
    }
    return -1;
}

static LRESULT CALLBACK line_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN: {
        int32_t digit = 0;
        int32_t key = wParam == VK_F3 ? -1 : line_key_of(wParam, &digit);
        int32_t result = key < 0 ? LVIEW_SAME : lview_key(key, digit, shown_rows());
        if (wParam == VK_F3 || result == LVIEW_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
        if (result == LVIEW_CHANGED) refresh();
        return 0;
    }
    case WM_SIZE:
        // The text fills the window; the page follows the rows it now holds.
        if (lineWindow.text != NULL) {
            MoveWindow(lineWindow.text, lineWindow.margin, lineWindow.margin, (int)LOWORD(lParam) - lineWindow.margin,
                       (int)HIWORD(lParam) - lineWindow.margin, TRUE);
            refresh();
        }
        return 0;
    case WM_CTLCOLORSTATIC:
        // The text control on the window's own white.
        SetBkColor((HDC)wParam, RGB(255, 255, 255));
        return (LRESULT)GetStockObject(WHITE_BRUSH);
    case WM_DESTROY:
        lineWindow.window = NULL;
        lineWindow.text = NULL;
        lineWindow.page[0] = 0;
        CheckMenuItem(GetMenu(mainWindow), IDM_LINE_VIEW, MF_BYCOMMAND | MF_UNCHECKED);
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void linew_register(void)
{
    kwin_register_class(lineClassName, line_procedure, (HBRUSH)GetStockObject(WHITE_BRUSH));
}

// File > Line and F3: the window, or closed when it is up.
void linew_open(void)
{
    if (lineWindow.window != NULL) {
        DestroyWindow(lineWindow.window);
        return;
    }
    RECT main;
    GetWindowRect(mainWindow, &main);
    lineWindow.window = CreateWindowExA(0, lineClassName, "Line", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                        main.left + 20, main.top + 60, 100, 100, mainWindow, NULL, appInstance, NULL);
    if (lineWindow.window == NULL) return;
    lineWindow.text = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10,
                                      lineWindow.window, (HMENU)(INT_PTR)LINEW_TEXT_ID, appInstance, NULL);
    SendMessageA(lineWindow.text, WM_SETFONT, (WPARAM)GetStockObject(SYSTEM_FIXED_FONT), FALSE);
    // Big enough for the page in the fixed font.
    HDC dc = GetDC(lineWindow.window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(lineWindow.window, dc);
    lineWindow.rowHeight = metrics.tmHeight;
    lineWindow.margin = metrics.tmHeight / 2;
    int width = (LINEW_COLUMNS + 1) * metrics.tmAveCharWidth;
    int height = LINEW_ROWS * metrics.tmHeight;
    RECT frame = {0, 0, width + lineWindow.margin, height + lineWindow.margin};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrA(lineWindow.window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(lineWindow.window, GWL_EXSTYLE));
    // No taller than the screen's work area: rows below its edge could not be seen.
    RECT work;
    int frameHeight = frame.bottom - frame.top;
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) && frameHeight > work.bottom - work.top)
        frameHeight = work.bottom - work.top;
    SetWindowPos(lineWindow.window, NULL, 0, 0, frame.right - frame.left, frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    lineWindow.page[0] = 0;
    refresh();
    ShowWindow(lineWindow.window, SW_SHOW);
    CheckMenuItem(GetMenu(mainWindow), IDM_LINE_VIEW, MF_BYCOMMAND | MF_CHECKED);
}
