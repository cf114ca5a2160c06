// The field kit of the Windows program: its command line, the capture log, the Statistics
// window, the field report, FIND DEVICE... (find_window.cpp) and the line that comes back by itself. None of it exists without an option: the
// program started bare is the one it has always been.
#include "frontends/win32/frontend.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "field/exchange_log.h"
#include "field/report_screen.h"
#include "field/stats_page.h"
#include "link/link.h"
#include "platform/win32/win32_ports.h"
#include "poll/poll.h"
#include "resources/resource.h"
#include "shell/shell.h"
#include "trace/exchange_facts.h"
#include "trace/report.h"

enum {
    STATS_MAX_LINES = 40,
    STATS_TEXT_SIZE = STATS_MAX_LINES * (STPG_LINE_SIZE + 2),
    TITLE_SIZE = 256,
    STATS_TEXT_ID = 1,
};

static const char statsClassName[] = "Ventra statistics";
static const char lineDownMark[] = " - line down";

struct FieldKit {
    int32_t on;         // started with an option: the kit is there
    int32_t comNumber;  // --com N, or 0
    int32_t start;      // --start
    int32_t reconnect;
    const char *logPath;        // --log FILE
    char chosenPath[MAX_PATH];  // File > Capture Log...
    HACCEL accelerators;
    HWND stats;
    HWND statsText;
    char text[STATS_TEXT_SIZE + MAX_PATH];
    int32_t lines;
    int32_t widest;    // characters of the widest line
    int32_t logState;  // as the menu's check mark last showed it
    int32_t lineDown;  // as the title last showed it
    char title[TITLE_SIZE];
    char marked[TITLE_SIZE + sizeof lineDownMark];
};

static FieldKit kit;

const char fkitUsage[] = "usage: ventra-tester.exe [--com N] [--start] [--log FILE] [--no-reconnect]\r\n"
                         "\r\n"
                         "  --com N          poll on COM N (1..9), as Serial Setup > COM PORT\r\n"
                         "  --start          START SERIAL PORT at start-up\r\n"
                         "  --log FILE       append a capture log of the exchanges to FILE\r\n"
                         "  --no-reconnect   a port that fails stays down until START SERIAL PORT\r\n"
                         "  --help, --version\r\n"
                         "\r\n"
                         "With no option the program starts as it always has. With any option it also has\r\n"
                         "File > Capture Log..., File > Statistics (F2), File > Save Report... and Serial\r\n"
                         "Setup > FIND DEVICE..., and a port that fails (an adapter unplugged) is opened again\r\n"
                         "every 500 ms with the same settings.";

// Text for the operator: on the console the program was started from, if it has one,
// else in a message box.
static void tell(const char *caption, const char *text, int box)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (!box && out != NULL && out != INVALID_HANDLE_VALUE &&
        WriteFile(out, text, (DWORD)strlen(text), &written, NULL) && WriteFile(out, "\n", 1, &written, NULL))
        return;
    MessageBoxA(NULL, text, caption, MB_OK);
}

static int refuse(const char *text)
{
    // The reason (at most 300 characters) and the whole usage.
    char message[sizeof fkitUsage + 320];
    snprintf(message, sizeof message, "%s\r\n\r\n%s", text, fkitUsage);
    MessageBoxA(NULL, message, programName, MB_OK | MB_ICONERROR);
    return 0;
}

int fkit_prepare(int argc, char **argv, int *status)
{
    *status = 2;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--help") == 0) {
            MessageBoxA(NULL, fkitUsage, programName, MB_OK);
            *status = 0;
            return 0;
        }
        if (strcmp(a, "--version") == 0) {
            char text[128];
            snprintf(text, sizeof text, "ventra-tester.exe (%s) %s, built %s", programName, programVersion, buildDate);
            tell(programName, text, 0);
            *status = 0;
            return 0;
        }
        kit.on = 1;
        if (strcmp(a, "--start") == 0) {
            kit.start = 1;
        } else if (strcmp(a, "--no-reconnect") == 0) {
            kit.reconnect = -1;
        } else if (strcmp(a, "--com") == 0 || strcmp(a, "--log") == 0) {
            if (i + 1 >= argc) {
                char text[64];
                snprintf(text, sizeof text, "%s needs a value", a);
                return refuse(text);
            }
            const char *value = argv[++i];
            if (a[2] == 'l') {
                kit.logPath = value;
                continue;
            }
            char *end = NULL;
            long n = strtol(value, &end, 10);
            if (end == value || *end != 0 || n < 1 || n > 9) return refuse("--com takes a port number from 1 to 9");
            kit.comNumber = (int32_t)n;
        } else {
            char text[300];
            snprintf(text, sizeof text, "unknown option %.250s", a);
            return refuse(text);
        }
    }
    kit.reconnect = kit.on && kit.reconnect == 0;
    if (kit.logPath != NULL) {
        char reason[128];
        if (!xlog_open(kit.logPath, reason, sizeof reason)) {
            char text[512];
            snprintf(text, sizeof text, "Cannot open the capture log %.300s: %s", kit.logPath, reason);
            MessageBoxA(NULL, text, programName, MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    *status = 0;
    return 1;
}

// ---- The Statistics window ------------------------------------------------------------------

// The page's text as one block for the window's text control; 1 when it changed.
static int stats_text(void)
{
    static char lines[STATS_MAX_LINES][STPG_LINE_SIZE];
    const char *path = NULL, *reason = NULL;
    int32_t state = xlog_state(&path, &reason);
    int32_t count = stpg_lines(STATS_MAX_LINES, lines, state, path, reason);
    char text[STATS_TEXT_SIZE + MAX_PATH];
    int32_t used = 0;
    for (int32_t i = 0; i + 1 < count; i++)
        used += snprintf(text + used, sizeof text - (size_t)used, "%s\r\n", lines[i]);
    // The log's line with its whole path: the window grows to fit it.
    stpg_log_line(text + used, (int32_t)(sizeof text - (size_t)used), state, path, reason);
    int32_t last = (int32_t)strlen(text + used);
    kit.widest = last > STPG_WIDTH ? last : STPG_WIDTH;
    used += last;
    if (strcmp(text, kit.text) == 0) return 0;
    memcpy(kit.text, text, (size_t)used + 1);
    kit.lines = count;
    return 1;
}

// Big enough for the page: its widest line and its lines, in the fixed font.
static void stats_fit(void)
{
    HDC dc = GetDC(kit.stats);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(kit.stats, dc);
    int width = (kit.widest + 2) * metrics.tmAveCharWidth;
    int height = (kit.lines + 1) * metrics.tmHeight;
    MoveWindow(kit.statsText, metrics.tmAveCharWidth, metrics.tmHeight / 2, width, height, TRUE);
    RECT frame = {0, 0, width + 2 * metrics.tmAveCharWidth, height + metrics.tmHeight};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrA(kit.stats, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(kit.stats, GWL_EXSTYLE));
    SetWindowPos(kit.stats, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static void stats_refresh(void)
{
    if (kit.stats == NULL) return;
    int32_t linesBefore = kit.lines, widestBefore = kit.widest;
    if (!stats_text()) return;
    SetWindowTextA(kit.statsText, kit.text);
    if (kit.lines != linesBefore || kit.widest != widestBefore) stats_fit();
}

static void stats_close(void)
{
    if (kit.stats != NULL) DestroyWindow(kit.stats);
}

static LRESULT CALLBACK stats_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE || wParam == VK_F2) {
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // The text control on the window's own white.
        SetBkColor((HDC)wParam, RGB(255, 255, 255));
        return (LRESULT)GetStockObject(WHITE_BRUSH);
    case WM_DESTROY:
        kit.stats = NULL;
        kit.statsText = NULL;
        kit.text[0] = 0;
        kit.lines = 0;
        kit.widest = 0;
        CheckMenuItem(GetMenu(mainWindow), IDM_STATISTICS, MF_BYCOMMAND | MF_UNCHECKED);
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static void stats_open(void)
{
    if (kit.stats != NULL) {
        stats_close();
        return;
    }
    RECT main;
    GetWindowRect(mainWindow, &main);
    kit.stats = CreateWindowExA(0, statsClassName, "Statistics", WS_POPUP | WS_CAPTION | WS_SYSMENU, main.left + 40,
                                main.top + 80, 100, 100, mainWindow, NULL, appInstance, NULL);
    if (kit.stats == NULL) return;
    kit.statsText = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10,
                                    kit.stats, (HMENU)(INT_PTR)STATS_TEXT_ID, appInstance, NULL);
    SendMessageA(kit.statsText, WM_SETFONT, (WPARAM)GetStockObject(SYSTEM_FIXED_FONT), FALSE);
    stats_refresh();
    ShowWindow(kit.stats, SW_SHOW);
    CheckMenuItem(GetMenu(mainWindow), IDM_STATISTICS, MF_BYCOMMAND | MF_CHECKED);
}

// ---- The capture log -------------------------------------------------------------------------

static void log_mark(void)
{
    int32_t state = xlog_state(NULL, NULL);
    if (state == kit.logState) return;
    kit.logState = state;
    CheckMenuItem(GetMenu(mainWindow), IDM_CAPTURE_LOG, MF_BYCOMMAND | (state == XLOG_ON ? MF_CHECKED : MF_UNCHECKED));
    stats_refresh();
}

// The common Save and Open dialogs, from comdlg32 loaded when first asked for, so that the
// program imports nothing more than it always has.
typedef BOOL(WINAPI *FileDialog)(OPENFILENAMEA *);

static const char logFilter[] = "Capture logs (*.log)\0*.log\0All files (*.*)\0*.*\0";

static int ask_file(int open, const char *filter, const char *title, const char *ending, char *path, DWORD size)
{
    static FileDialog dialogs[2] = {NULL, NULL};
    if (dialogs[open] == NULL) {
        HMODULE library = LoadLibraryA("comdlg32.dll");
        if (library != NULL)
            dialogs[open] = (FileDialog)(void *)GetProcAddress(library, open ? "GetOpenFileNameA" : "GetSaveFileNameA");
        if (dialogs[open] == NULL) return 0;
    }
    OPENFILENAMEA dialog;
    ZeroMemory(&dialog, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = mainWindow;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = size;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = ending;
    // A capture log appends: only a report is asked about before an old file is replaced.
    dialog.Flags = open ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
                   : strcmp(ending, "log")
                       ? OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN | OFN_OVERWRITEPROMPT
                       : OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN;
    return dialogs[open](&dialog) ? 1 : 0;
}

static int ask_path(char *path, DWORD size)
{
    return ask_file(0, logFilter, "Capture Log (appends)", "log", path, size);
}

// Stops a log that is kept; otherwise asks where to keep one. The figures start again with
// a new log, so that its summary counts its own exchanges.
static void capture_log(void)
{
    if (xlog_state(NULL, NULL) == XLOG_ON) {
        xlog_stop("closed from the menu");
        log_mark();
        return;
    }
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s", kit.chosenPath);
    if (!ask_path(path, sizeof path)) return;
    char reason[128];
    // The log keeps the path: the buffer it is opened from must outlive it.
    snprintf(kit.chosenPath, sizeof kit.chosenPath, "%s", path);
    if (!xlog_open(kit.chosenPath, reason, sizeof reason)) {
        char text[MAX_PATH + 160];
        snprintf(text, sizeof text, "Cannot open the capture log %s: %s", kit.chosenPath, reason);
        MessageBoxA(mainWindow, text, "Capture Log", MB_OK | MB_ICONERROR);
        return;
    }
    xlog_begin();
    log_mark();
}

// ---- The field report ---------------------------------------------------------------------------

// The report of the log being kept (as far as it is written), or of one chosen in the Open
// dialog; saved where the Save dialog says, beside the log by default. Polling waits meanwhile:
// the report reads the log as a stream, a few seconds for the largest.
static void save_report(void)
{
    const char *kept = NULL;
    char capture[MAX_PATH] = "";
    if (xlog_state(&kept, NULL) == XLOG_ON && kept != NULL)
        snprintf(capture, sizeof capture, "%s", kept);
    else if (!ask_file(1, logFilter, "Report of which capture log?", "log", capture, sizeof capture))
        return;
    char output[MAX_PATH];
    snprintf(output, sizeof output, "%s", xfact_output(capture, NULL, ".html").c_str());
    if (!ask_file(0, "Web pages (*.html)\0*.html\0All files (*.*)\0*.*\0", "Save Report", "html", output,
                  sizeof output))
        return;
    char maker[96];
    snprintf(maker, sizeof maker, "ventra-tester.exe %s", programVersion);
    std::string notes;
    int32_t status = 0;
    HCURSOR was = SetCursor(LoadCursorA(NULL, (LPCSTR)IDC_WAIT));
    int32_t made = rpt_write(capture, output, rscr_draw, maker, &notes, &status);
    SetCursor(was);
    std::string text = made ? "The report of " + std::string(capture) + " is in " + output + "." : notes;
    if (made && !notes.empty()) text += "\r\n\r\n" + notes;
    MessageBoxA(mainWindow, text.c_str(), "Save Report", MB_OK | (made ? MB_ICONINFORMATION : MB_ICONERROR));
}

// ---- The line ---------------------------------------------------------------------------------

// The line is back behind the same handle: the exchange under way (its request went to the
// dead line) ends at the next step without waiting out its time-out, and polling goes on.
static void line_back(void)
{
    poll_line_back();
}

// The specified title, with the line's state after it while the line is down.
const char *fkit_title(const char *text)
{
    if (!kit.on) return text;
    if (text != kit.title) snprintf(kit.title, sizeof kit.title, "%s", text);
    if (!kit.lineDown) return kit.title;
    snprintf(kit.marked, sizeof kit.marked, "%s%s", kit.title, lineDownMark);
    return kit.marked;
}

// ---- The front end's calls -------------------------------------------------------------------

static int run_command(int32_t id)
{
    xlog_command_before();
    cmd_execute(id);
    xlog_command_after(id);
    return 1;
}

int fkit_command(int32_t id)
{
    if (!kit.on) return 0;
    if (id == IDM_CAPTURE_LOG)
        capture_log();
    else if (id == IDM_STATISTICS)
        stats_open();
    else if (id == IDM_SAVE_REPORT)
        save_report();
    else if (id == IDM_FIND_DEVICE)
        findw_open();
    else {
        // The port has one owner: START SERIAL PORT takes it back from a scan.
        if (id == IDM_START_PORT) findw_stop();
        return run_command(id);
    }
    return 1;
}

int fkit_timer(void)
{
    if (!kit.on) return 0;
    // The scan's probes are no exchanges of the poll engine: stepped apart from the log's watch.
    findw_step();
    xlog_step_before();
    poll_cycle();
    int32_t changed = xlog_step_after();
    if (kit.reconnect) {
        int32_t cameBack = 0;
        win32_port_reconnect(&cameBack);
        if (cameBack > 0) line_back();
    }
    if (xlog_line_down() != kit.lineDown) {
        kit.lineDown = xlog_line_down();
        SetWindowTextA(mainWindow, fkit_title(kit.title));
    }
    if (changed) stats_refresh();
    log_mark();
    return 1;
}

int fkit_translate(MSG *message)
{
    if (kit.accelerators != NULL && TranslateAcceleratorA(mainWindow, kit.accelerators, message)) return 1;
    return findw_translate(message);
}

static void add_menu_items(void)
{
    HMENU file = GetSubMenu(GetMenu(mainWindow), 0);
    InsertMenuA(file, 0, MF_BYPOSITION | MF_STRING, IDM_CAPTURE_LOG, "Capture &Log...");
    InsertMenuA(file, 1, MF_BYPOSITION | MF_STRING, IDM_STATISTICS, "&Statistics\tF2");
    InsertMenuA(file, 2, MF_BYPOSITION | MF_STRING, IDM_SAVE_REPORT, "Save &Report...");
    InsertMenuA(file, 3, MF_BYPOSITION | MF_SEPARATOR, 0, NULL);
    // FIND DEVICE... where the menu tree has it among Serial Setup's items.
    int32_t top = -1, position = 0;
    for (int32_t i = 0; i < menuEntryCount; i++) {
        const MenuEntry &e = menuEntries[i];
        if (e.depth == 0) {
            top++;
            position = 0;
        }
        if (e.id == IDM_FIND_DEVICE) {
            InsertMenuA(GetSubMenu(GetMenu(mainWindow), top), (UINT)position, MF_BYPOSITION | MF_STRING,
                        IDM_FIND_DEVICE, e.text);
            break;
        }
        if (e.depth == 1) position++;
    }
    ACCEL f2 = {FVIRTKEY, VK_F2, IDM_STATISTICS};
    kit.accelerators = CreateAcceleratorTableA(&f2, 1);
}

static void register_stats_class(void)
{
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = stats_procedure;
    windowClass.hInstance = appInstance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = statsClassName;
    RegisterClassExA(&windowClass);
}

// After the shell's start: what the options ask for, each as its menu command would do it.
void fkit_start(void)
{
    if (!kit.on) return;
    stpgNoLogText = "No capture log (File > Capture Log... keeps one).";
    add_menu_items();
    register_stats_class();
    findw_register();
    win32_port_reconnect_on(kit.reconnect);
    xlog_begin();
    log_mark();
    if (kit.comNumber > 0) run_command(IDM_COM1 + kit.comNumber - 1);
    if (kit.start) run_command(IDM_START_PORT);
    shell_after_message();
}

void fkit_finish(void)
{
    if (!kit.on) return;
    xlog_finish();
}
