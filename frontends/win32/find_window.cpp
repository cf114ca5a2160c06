// The field kit's Serial Setup > FIND DEVICE...: the shared scan (shell/scan.h) in a window
// of its own with a progress bar, the line of what is being tried, the list of results and
// the buttons Use and Stop.
//
// Principles of operation: the window is modeless; the scan goes on in the program's own
// message loop, one step on every WM_TIMER of the main window (fkit_timer), while the poll
// engine has no port (the title says "SP: D" meanwhile). Use applies the chosen find (the
// first device found is chosen when it comes) and the port is started with it: the next step
// answers that a find was applied, and its caller, the kit, runs START SERIAL PORT as its
// menu item does (the window calls nothing of the kit's: the calls go one way); Stop ends a
// running scan and closes the window once the scan has ended; Enter and Esc press them. Use
// stays greyed until a device is found. The capture log notes the scan's start, its results
// and end, and the find used, after which the figures start again. START SERIAL PORT while a
// scan runs stops the scan first, so that the port has one owner. The window's text is the
// main window's font, in its size. The progress bar is the common
// controls' one, from comctl32 loaded when first asked for, so that the program imports
// nothing more than it always has; without it the line alone tells the progress.
#include "frontends/win32/frontend.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "field/exchange_log.h"
#include "link/link.h"
#include "shell/scan.h"
#include "shell/shell.h"

enum {
    FIND_LINE_SIZE = 96,
    FIND_STATUS_ID = 101,  // clear of IDOK and IDCANCEL, the buttons'
    FIND_PROGRESS_ID = 102,
    FIND_LIST_ID = 103,
    FIND_USE_ID = IDOK,
    FIND_STOP_ID = IDCANCEL,
    FIND_PROGRESS_STEPS = 1000,
};

static const char findClassName[] = "Ventra find device";
static const char useHint[] = "Use applies the one chosen.";

struct FindDevice {
    HWND window;
    HWND status;
    HWND progress;  // NULL without the common controls
    HWND list;
    HWND use;
    HWND stop;
    HFONT font;      // like the grid's as the window opened
    int32_t listed;  // results in the list box
    int32_t shownPhase;
    int64_t shownProbes;
    int64_t shownLeftS;
    int32_t portFailed;  // the port could not be opened: nothing scanned
    int32_t portNumber;
    int64_t planned;  // the scan's longest time at its start, for the bar
    int32_t applied;  // Use applied a find: the port to be started, told by the next step
};

static FindDevice finder;

static int64_t now_ms(void)
{
    return (int64_t)GetTickCount64();
}

static int running(void)
{
    return scanState.phase != SCAN_IDLE && scanState.phase != SCAN_DONE;
}

int findw_running(void)
{
    return finder.window != NULL && running();
}

// The progress bar's class, registered by comctl32's InitCommonControlsEx; 0 when there is none.
typedef BOOL(WINAPI *InitControls)(const INITCOMMONCONTROLSEX *);

static int common_controls(void)
{
    static int state = 0;  // 0 not tried, 1 there, -1 missing
    if (state == 0) {
        state = -1;
        HMODULE controls = LoadLibraryA("comctl32.dll");
        InitControls init =
            controls != NULL ? (InitControls)(void *)GetProcAddress(controls, "InitCommonControlsEx") : NULL;
        INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
        if (init != NULL && init(&classes)) state = 1;
    }
    return state == 1;
}

static void show_status(void)
{
    char line[FIND_LINE_SIZE];
    if (finder.portFailed)
        snprintf(line, sizeof line, "COM %d cannot be opened: nothing was scanned.", (int)finder.portNumber);
    else
        scan_status_text(line, sizeof line, useHint);
    SetWindowTextA(finder.status, line);
    SetWindowTextA(finder.stop, running() ? "Stop" : "Close");
}

static int is_device(int32_t index)
{
    if (index < 0 || index >= scanState.resultCount) return 0;
    int32_t kind = scanState.results[index].kind;
    return kind == SCAN_FOUND_OK || kind == SCAN_FOUND_REFUSAL;
}

// New results to the list; the first device found is chosen for Use, which it enables.
static void list_new_results(void)
{
    for (; finder.listed < scanState.resultCount; finder.listed++) {
        char line[FIND_LINE_SIZE];
        scan_result_text(finder.listed, line, sizeof line);
        SendMessageA(finder.list, LB_ADDSTRING, 0, (LPARAM)line);
        LRESULT chosen = SendMessageA(finder.list, LB_GETCURSEL, 0, 0);
        if (chosen == LB_ERR && is_device(finder.listed)) {
            SendMessageA(finder.list, LB_SETCURSEL, (WPARAM)finder.listed, 0);
            EnableWindow(finder.use, TRUE);
        }
    }
}

static void show_progress(void)
{
    if (finder.progress == NULL) return;
    // A stopped scan's bar stays where it stopped; one that ended is full.
    if (!running() && scanState.end == SCAN_END_STOPPED) return;
    int64_t done = running() ? finder.planned - scan_time_left_ms() : finder.planned;
    if (finder.planned <= 0 || finder.portFailed) done = 0;
    int32_t position = finder.planned > 0 ? (int32_t)(done * FIND_PROGRESS_STEPS / finder.planned) : 0;
    SendMessageA(finder.progress, PBM_SETPOS, (WPARAM)position, 0);
}

// The window brought up to date with the scan, only where something changed.
static void refresh(void)
{
    const ScanState &s = scanState;
    int64_t leftS = (scan_time_left_ms() + 999) / 1000;
    if (finder.listed != s.resultCount) list_new_results();
    if (finder.shownPhase == s.phase && finder.shownProbes == s.probesDone && finder.shownLeftS == leftS) return;
    finder.shownPhase = s.phase;
    finder.shownProbes = s.probesDone;
    finder.shownLeftS = leftS;
    show_status();
    show_progress();
}

int findw_step(void)
{
    if (finder.applied) {
        finder.applied = 0;
        return 1;
    }
    if (finder.window == NULL || !running()) return 0;
    scan_step(now_ms());
    xlog_scan_follow();
    refresh();
    return 0;
}

void findw_stop(void)
{
    if (!running()) return;
    scan_stop();
    xlog_scan_follow();
    if (finder.window != NULL) refresh();
}

static void use_chosen(void)
{
    LRESULT chosen = SendMessageA(finder.list, LB_GETCURSEL, 0, 0);
    if (chosen == LB_ERR || !is_device((int32_t)chosen)) return;
    // The port goes back to the poll engine first, then takes the find's settings; the log
    // notes the setting chosen and the figures start again with it.
    findw_stop();
    scan_apply((int32_t)chosen);
    xlog_scan_use((int32_t)chosen);
    DestroyWindow(finder.window);
    finder.applied = 1;
}

static void stop_or_close(void)
{
    if (running())
        findw_stop();
    else
        DestroyWindow(finder.window);
}

static LRESULT CALLBACK find_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == FIND_USE_ID || (LOWORD(wParam) == FIND_LIST_ID && HIWORD(wParam) == LBN_DBLCLK))
            use_chosen();
        else if (LOWORD(wParam) == FIND_STOP_ID)
            stop_or_close();
        return 0;
    case WM_CLOSE:
        // The caption's close box: the scan ends with the window.
        findw_stop();
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        findw_stop();
        finder.window = NULL;
        DeleteObject(finder.font);
        finder.font = NULL;
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void findw_register(void)
{
    kwin_register_class(findClassName, find_procedure, (HBRUSH)(COLOR_BTNFACE + 1));
}

static HWND child(const char *className, const char *text, DWORD style, int x, int y, int width, int height, int id)
{
    HWND control = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                   finder.window, (HMENU)(INT_PTR)id, appInstance, NULL);
    if (control != NULL) SendMessageA(control, WM_SETFONT, (WPARAM)finder.font, FALSE);
    return control;
}

// Lays the window out in its font's units.
static void build(void)
{
    HDC dc = GetDC(finder.window);
    HGDIOBJ before = SelectObject(dc, finder.font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(finder.window, dc);
    int cw = metrics.tmAveCharWidth, ch = metrics.tmHeight;
    int margin = cw * 2, width = cw * 64, line = ch + ch / 2, buttonWidth = cw * 12, buttonHeight = ch * 2;
    int y = margin;
    finder.status = child("STATIC", "", SS_LEFT | SS_NOPREFIX, margin, y, width, ch, FIND_STATUS_ID);
    y += line;
    if (common_controls()) {
        finder.progress = child(PROGRESS_CLASSA, "", 0, margin, y, width, ch, FIND_PROGRESS_ID);
        SendMessageA(finder.progress, PBM_SETRANGE32, 0, FIND_PROGRESS_STEPS);
        y += line;
    }
    finder.list = child("LISTBOX", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, margin,
                        y, width, ch * 10, FIND_LIST_ID);
    y += ch * 10 + ch;
    // Nothing to use until a device is found.
    finder.use = child("BUTTON", "Use", WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON,
                       margin + width - 2 * buttonWidth - cw, y, buttonWidth, buttonHeight, FIND_USE_ID);
    finder.stop = child("BUTTON", "Stop", WS_TABSTOP | BS_PUSHBUTTON, margin + width - buttonWidth, y, buttonWidth,
                        buttonHeight, FIND_STOP_ID);
    y += buttonHeight + margin;
    RECT frame = {0, 0, width + 2 * margin, y};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrA(finder.window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(finder.window, GWL_EXSTYLE));
    SetWindowPos(finder.window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Serial Setup > FIND DEVICE...: the scan of the port of the serial settings, in a new
// window; an open window is brought to the front instead.
void findw_open(void)
{
    if (finder.window != NULL) {
        SetForegroundWindow(finder.window);
        return;
    }
    // A find applied and not yet started survives a window opened at once again.
    int32_t applied = finder.applied;
    memset(&finder, 0, sizeof finder);
    finder.applied = applied;
    finder.shownPhase = -1;
    finder.portNumber = serialSettings.comNumber;
    RECT main;
    GetWindowRect(mainWindow, &main);
    finder.window = CreateWindowExA(0, findClassName, "Find Device", WS_POPUP | WS_CAPTION | WS_SYSMENU, main.left + 60,
                                    main.top + 100, 100, 100, mainWindow, NULL, appInstance, NULL);
    if (finder.window == NULL) return;
    finder.font = kwin_font_copy();
    build();
    if (scan_start(com_port_id(serialSettings.comNumber), 0, now_ms())) {
        xlog_scan_begin();
        finder.planned = scan_time_left_ms();
        scan_step(now_ms());
        xlog_scan_follow();
    } else {
        finder.portFailed = 1;
    }
    refresh();
    show_status();
    ShowWindow(finder.window, SW_SHOW);
    SetFocus(finder.list);
}

// Enter, Esc and Tab in the window, as in a dialog box.
int findw_translate(MSG *message)
{
    return finder.window != NULL && IsDialogMessageA(finder.window, message);
}
