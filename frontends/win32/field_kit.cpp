// The field kit of the Windows program: its command line, the capture log, the Statistics
// window, the field report, the Line window (line_window.cpp), Send Request...
// (send_window.cpp), FIND DEVICE... (find_window.cpp), the line that comes back by itself,
// the settings remembered (kit_settings.cpp), the window that holds the whole grid
// (kit_window.cpp) and the status strip under the grid. None of it exists without an option
// or a settings file beside the .exe: the program started bare is the one it has always been.
//
// The status strip says what the title does not (the title stays the status line as it
// always was): the port's state (started, stopped, its line down, or START SERIAL PORT found
// no port: which one and why), and at its right end the T and R traffic marks, taken from
// the status line itself, so that they show at any window width (the title is cut where
// the window is narrower than it). While the line is down the poll engine is not stepped
// (nothing would leave: no request is counted as sent) and every cell is painted stale. The
// kit composes the strip's text and hands it to the paint (disp_strip, disp_line_down), which
// asks for the repaint where it changed.
//
// The kit calls down to its windows, its settings file, its main window and the paint, and
// none of them calls back: they learn that the kit is on from the front end's shared record
// (frontendState.kitOn), the window's move reaches the kit there (windowMoved, written at the
// next step), and the Find Device window's Use is the answer of its step (findw_step), after
// which the kit starts the port.
#include "frontends/win32/frontend.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "field/exchange_log.h"
#include "field/hand_request.h"
#include "field/report_screen.h"
#include "field/stats_page.h"
#include "field/tables.h"
#include "link/link.h"
#include "platform/win32/win32_ports.h"
#include "poll/poll.h"
#include "resources/resource.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "trace/exchange_facts.h"
#include "trace/report.h"

enum {
    STATS_MAX_LINES = 40,
    STATS_TEXT_SIZE = STATS_MAX_LINES * (STPG_LINE_SIZE + 2),
    STATS_EVERY_MS = 1000,  // the Statistics window's times move on by themselves
    STRIP_TEXT_SIZE = 256,
    STATS_TEXT_ID = 1,
};

static const char statsClassName[] = "Ventra statistics";

// Whether the kit is there (started with an option, or a settings file) is the front end's
// shared record's frontendState.kitOn, which the lower files read.
struct FieldKit {
    int32_t comNumber;  // --com N, or 0
    int32_t start;      // --start
    int32_t reconnect;
    const char *logPath;        // --log FILE
    const char *logSplit;       // --log-split day|SIZE
    char chosenPath[MAX_PATH];  // File > Capture Log...
    HACCEL accelerators;
    HWND stats;
    HWND statsText;
    HFONT statsFont;  // the grid's font as the window opened
    char text[STATS_TEXT_SIZE + MAX_PATH];
    int32_t lines;
    int32_t widest;          // characters of the widest line
    int32_t logState;        // as the menu's check mark last showed it
    int32_t markedFunction;  // the function and its fall-back as the menu's marks last showed them
    int32_t markedPrevious;
    DWORD statsShownMs;
    int32_t lineDown;                  // the started port's line is down, as the strip shows it
    int32_t notOpen;                   // the last START SERIAL PORT found no port
    char notOpenWhy[STRIP_TEXT_SIZE];  // "COM5: reason (error N)"
};

static FieldKit kit;

const char fkitUsage[] = "usage: ventra-tester.exe [--com N] [--start] [--log FILE] [--log-split day|SIZE]\r\n"
                         "                         [--no-reconnect]\r\n"
                         "\r\n"
                         "  --com N          poll on COM N (1..9), as Serial Setup > COM PORT\r\n"
                         "  --start          START SERIAL PORT at start-up\r\n"
                         "  --log FILE       append a capture log of the exchanges to FILE\r\n"
                         "  --log-split day|SIZE  with --log: a new file each day or past SIZE (50M; at\r\n"
                         "                   least 1M), named from FILE with its date: site-2026-12-18.log\r\n"
                         "  --no-reconnect   a port that fails stays down until START SERIAL PORT\r\n"
                         "  --list TABLE     print a table of the program's, one entry a line (columns,\r\n"
                         "                   settings, verdicts, log-lines: as ventra-tester --list)\r\n"
                         "  --help, --version\r\n"
                         "\r\n"
                         "With no option and no ventra-tester.ini beside it the program starts as it always\r\n"
                         "has. With either it also has File > Capture Log..., File > Statistics (F2), File >\r\n"
                         "Line (F3), File > Save Report..., Serial Setup > FIND DEVICE..., Device > Send\r\n"
                         "Request... and Device > Pumps (F4), a port that fails (an adapter unplugged) is\r\n"
                         "opened again every 500 ms with the same settings, and the window holds the whole\r\n"
                         "screen; with the file it also remembers its settings there (README.txt lists the\r\n"
                         "keys).";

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
        if (strcmp(a, "--list") == 0) {
            // The same tables as the terminal program's, on the console it was started from.
            static char table[TABL_TEXT_SIZE];
            int32_t length = i + 1 < argc ? tabl_text(argv[i + 1], table, sizeof table) : -1;
            if (length <= 0) {
                char text[96];
                snprintf(text, sizeof text, "--list takes a table: %s", tablNames);
                return refuse(text);
            }
            table[length - 1] = 0;  // tell ends the text's line
            tell(programName, table, 0);
            *status = 0;
            return 0;
        }
        frontendState.kitOn = 1;
        if (strcmp(a, "--start") == 0) {
            kit.start = 1;
        } else if (strcmp(a, "--no-reconnect") == 0) {
            kit.reconnect = -1;
        } else if (strcmp(a, "--log-split") == 0) {
            int64_t bytes = 0;
            if (i + 1 >= argc || !xlog_split_parse(argv[i + 1], &bytes))
                return refuse("--log-split takes day or a size from 1M (50M, 2G)");
            kit.logSplit = argv[++i];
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
    if (kit.logSplit != NULL && kit.logPath == NULL) return refuse("--log-split goes with --log");
    // The settings file, which turns the kit on, and the options over it (fkit_start).
    if (kset_find()) frontendState.kitOn = 1;
    kit.reconnect = frontendState.kitOn && kit.reconnect == 0;
    // Before any window: the kit draws at the monitor's own resolution.
    if (frontendState.kitOn) kwin_declare_dpi_aware();
    if (kit.logPath != NULL) {
        char reason[128];
        if (kit.logSplit != NULL) xlog_set_split(kit.logSplit);
        if (!xlog_open(kit.logPath, reason, sizeof reason)) {
            char text[512];
            snprintf(text, sizeof text, "Cannot open the capture log %.300s: %s", kit.logPath, reason);
            MessageBoxA(NULL, text, programName, MB_OK | MB_ICONERROR);
            return 0;
        }
        kset_remember_log(kit.logPath);
    }
    *status = 0;
    return 1;
}

int fkit_on(void)
{
    return frontendState.kitOn;
}

// The settings file written, with the window's place as it is now.
static void save_settings(void)
{
    kwin_remember();
    kset_save();
}

// ---- The Statistics window ------------------------------------------------------------------

// The page's text as one block for the window's text control; 1 when it changed.
static int stats_text(void)
{
    static char lines[STATS_MAX_LINES][STPG_LINE_SIZE];
    const char *path = NULL, *reason = NULL;
    int32_t state = xlog_state(&path, &reason);
    // Every column: the window grows to the page.
    int32_t count = stpg_lines(STATS_MAX_LINES, STPG_MAX_WIDTH, lines, state, path, reason);
    char text[STATS_TEXT_SIZE + MAX_PATH];
    int32_t used = 0;
    for (int32_t i = 0; i + 1 < count; i++)
        used += snprintf(text + used, sizeof text - (size_t)used, "%s\r\n", lines[i]);
    // The log's line with its whole path: the window grows to fit it.
    stpg_log_line(text + used, (int32_t)(sizeof text - (size_t)used), state, path, reason);
    int32_t last = (int32_t)strlen(text + used);
    kit.widest = last > STPG_WIDTH ? last : STPG_WIDTH;
    for (int32_t i = 0; i + 1 < count; i++)
        if ((int32_t)strlen(lines[i]) > kit.widest) kit.widest = (int32_t)strlen(lines[i]);
    used += last;
    if (strcmp(text, kit.text) == 0) return 0;
    memcpy(kit.text, text, (size_t)used + 1);
    kit.lines = count;
    return 1;
}

// Big enough for the page: its widest line and its lines, in the main window's font.
static void stats_fit(void)
{
    HDC dc = GetDC(kit.stats);
    HGDIOBJ before = SelectObject(dc, kit.statsFont);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, before);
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
        DeleteObject(kit.statsFont);
        kit.statsFont = NULL;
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
    // The main window's text, in its size: a table read beside the grid.
    kit.statsFont = kwin_font_copy();
    SendMessageA(kit.statsText, WM_SETFONT, (WPARAM)kit.statsFont, FALSE);
    stats_refresh();
    ShowWindow(kit.stats, SW_SHOW);
    CheckMenuItem(GetMenu(mainWindow), IDM_STATISTICS, MF_BYCOMMAND | MF_CHECKED);
}

// ---- The capture log -------------------------------------------------------------------------

// The item says what choosing it does: "Stop Capture Log", checked, while a log is kept.
static void log_mark(void)
{
    int32_t state = xlog_state(NULL, NULL);
    if (state == kit.logState) return;
    kit.logState = state;
    int on = state == XLOG_ON;
    ModifyMenuA(GetMenu(mainWindow), IDM_CAPTURE_LOG, MF_BYCOMMAND | MF_STRING | (on ? MF_CHECKED : MF_UNCHECKED),
                IDM_CAPTURE_LOG, on ? "Stop Capture &Log" : "Capture &Log...");
    stats_refresh();
}

// The common Save and Open dialogs, from comdlg32 loaded when first asked for, so that the
// program imports nothing more than it always has.
typedef BOOL(WINAPI *FileDialog)(OPENFILENAMEA *);

// The system's words for an error, without the full stop and line end they end with.
static void error_text(DWORD error, char *out, DWORD size)
{
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, out, size, NULL);
    while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r' || out[length - 1] == '.'))
        out[--length] = 0;
    if (length == 0) snprintf(out, size, "Windows error %lu", (unsigned long)error);
}

static int is_folder(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder and every folder above it that is missing.
static int make_folders(const char *path)
{
    char folder[MAX_PATH];
    snprintf(folder, sizeof folder, "%s", path);
    // Past a drive ("C:\\") or a share's name ("\\\\server\\share\\").
    char *at = folder[0] == '\\' && folder[1] == '\\' ? strchr(folder + 2, '\\') : strchr(folder, '\\');
    if (at != NULL && folder[0] == '\\') at = strchr(at + 1, '\\');
    for (; at != NULL; at = strchr(at + 1, '\\')) {
        *at = 0;
        if (folder[0] != 0 && !is_folder(folder)) CreateDirectoryA(folder, NULL);
        *at = '\\';
    }
    if (!is_folder(folder) && !CreateDirectoryA(folder, NULL)) return 0;
    return 1;
}

// The remembered log folder when it is there; when it is not, the operator is told why and
// asked whether to make it. "" for the dialog's own choice.
static void log_folder(char *out, DWORD size)
{
    out[0] = 0;
    const char *folder = kset_log_folder();
    if (folder[0] == 0) return;
    if (is_folder(folder)) {
        snprintf(out, size, "%s", folder);
        return;
    }
    char reason[160], text[MAX_PATH + 320];
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        snprintf(text, sizeof text, "The log folder %s cannot be used: it is a file, not a folder.", folder);
        MessageBoxA(mainWindow, text, "Capture Log", MB_OK | MB_ICONWARNING);
        return;
    }
    error_text(GetLastError(), reason, sizeof reason);
    snprintf(text, sizeof text, "The log folder %s cannot be opened: %s.\r\n\r\nCreate it?", folder, reason);
    if (MessageBoxA(mainWindow, text, "Capture Log", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    if (make_folders(folder)) {
        snprintf(out, size, "%s", folder);
        return;
    }
    error_text(GetLastError(), reason, sizeof reason);
    snprintf(text, sizeof text, "The log folder %s cannot be made: %s.", folder, reason);
    MessageBoxA(mainWindow, text, "Capture Log", MB_OK | MB_ICONERROR);
}

static const char logFilter[] = "Capture logs (*.log)\0*.log\0All files (*.*)\0*.*\0";

// folder: where the dialog opens, NULL for its own choice.
static int ask_file(int open, const char *filter, const char *title, const char *ending, const char *folder, char *path,
                    DWORD size)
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
    dialog.lpstrInitialDir = folder;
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

// The dialog opens in the remembered folder, with a name made of the date and the port:
// "2026-12-15_COM1.log".
static int ask_path(char *path, DWORD size)
{
    char folder[MAX_PATH];
    log_folder(folder, sizeof folder);
    SYSTEMTIME today;
    GetLocalTime(&today);
    snprintf(path, size, "%04u-%02u-%02u_COM%d.log", (unsigned)today.wYear, (unsigned)today.wMonth,
             (unsigned)today.wDay, (int)serialSettings.comNumber);
    return ask_file(0, logFilter, "Capture Log (appends)", "log", folder[0] != 0 ? folder : NULL, path, size);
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
    kset_remember_log(kit.chosenPath);
    save_settings();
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
    else if (!ask_file(1, logFilter, "Report of which capture log?", "log",
                       is_folder(kset_log_folder()) ? kset_log_folder() : NULL, capture, sizeof capture))
        return;
    char output[MAX_PATH];
    snprintf(output, sizeof output, "%s", xfact_output(capture, NULL, ".html").c_str());
    if (!ask_file(0, "Web pages (*.html)\0*.html\0All files (*.*)\0*.*\0", "Save Report", "html", NULL, output,
                  sizeof output))
        return;
    char maker[96];
    snprintf(maker, sizeof maker, "ventra-tester.exe %s", programVersion);
    std::string notes;
    int32_t status = 0;
    HCURSOR was = SetCursor(LoadCursorA(NULL, (LPCSTR)IDC_WAIT));
    // The log being kept is a run still going: said so, its request in flight left out.
    int32_t running = xlog_state(&kept, NULL) == XLOG_ON && kept != NULL && strcmp(kept, capture) == 0;
    int32_t made = rpt_write(std::vector<std::string>{capture}, output, rscr_draw, maker, running, &notes, &status);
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

// ---- The status strip ------------------------------------------------------------------------

// The strip's text from the kit's state: the port's state (the started port, its line down,
// the port START SERIAL PORT did not open, or none started), cut where it is long, then
// the status line's T and R marks at the row's right end.
static void strip_text(char *out, int32_t size)
{
    char state[STRIP_TEXT_SIZE + 16];
    const int32_t port = pollContext.activePort;
    const int started = port >= COM_FIRST_PORT_ID && port <= COM_LAST_PORT_ID;
    if (kit.lineDown && started)
        snprintf(state, sizeof state, "COM%d line down: %s", (int)(port - COM_FIRST_PORT_ID + 1),
                 kit.reconnect ? "opened again every 500 ms" : "START SERIAL PORT opens it again");
    else if (kit.notOpen)
        snprintf(state, sizeof state, "Not open: %s", kit.notOpenWhy);
    else if (started)
        snprintf(state, sizeof state, "COM%d started", (int)(port - COM_FIRST_PORT_ID + 1));
    else
        snprintf(state, sizeof state, "COM%d not started", (int)serialSettings.comNumber);
    // The marks as the title has them: its text from "T:" on.
    char title[STATUS_LINE_SIZE];
    status_line_build(title, sizeof title);
    const char *marks = "";
    for (const char *at = strstr(title, "T:"); at != NULL; at = strstr(at + 1, "T:")) marks = at;
    const int room = SCREEN_COLUMNS - (int)strlen(marks) - 2;
    snprintf(out, (size_t)size, "%-*.*s  %s", room > 0 ? room : 0, room > 0 ? room : 0, state, marks);
}

// The strip told its text; the paint repaints it when it changed.
static void strip_follow(void)
{
    char text[STRIP_TEXT_SIZE];
    strip_text(text, sizeof text);
    disp_strip(text);
}

// After START SERIAL PORT: no port started means it found none; the strip says which and why.
static void start_result(void)
{
    kit.notOpen = pollContext.activePort == 0;
    if (kit.notOpen && !win32_port_open_error(kit.notOpenWhy, sizeof kit.notOpenWhy))
        snprintf(kit.notOpenWhy, sizeof kit.notOpenWhy, "COM%d", (int)serialSettings.comNumber);
    strip_follow();
}

// The message box of the core (com_open's failures) with the field kit: over the main
// window, and the failure to open named with its port and the system's reason under the
// fixed text. 0 when the kit is off: the front end shows the box as it always has.
static HHOOK boxHook;

// A computer-based-training hook sees the box as it is activated, before it shows: it is
// moved over the main window, kept on the main window's monitor.
static LRESULT CALLBACK box_over_main_window(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = (HWND)wParam;
        RECT owner, self;
        GetWindowRect(mainWindow, &owner);
        GetWindowRect(box, &self);
        int width = self.right - self.left, height = self.bottom - self.top;
        int x = owner.left + (owner.right - owner.left - width) / 2;
        int y = owner.top + (owner.bottom - owner.top - height) / 2;
        MONITORINFO monitor;
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoA(MonitorFromWindow(mainWindow, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const RECT &work = monitor.rcWork;
            if (x + width > work.right) x = work.right - width;
            if (y + height > work.bottom) y = work.bottom - height;
            if (x < work.left) x = work.left;
            if (y < work.top) y = work.top;
        }
        SetWindowPos(box, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        HHOOK hook = boxHook;
        boxHook = NULL;
        UnhookWindowsHookEx(hook);
        return CallNextHookEx(NULL, code, wParam, lParam);
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

int fkit_message_box(const char *caption, const char *text, int32_t openFailure)
{
    if (!frontendState.kitOn) return 0;
    char message[STRIP_TEXT_SIZE + 64];
    char why[STRIP_TEXT_SIZE];
    if (openFailure && win32_port_open_error(why, sizeof why))
        snprintf(message, sizeof message, "%s\r\n%s", text, why);
    else
        snprintf(message, sizeof message, "%s", text);
    if (boxHook == NULL) boxHook = SetWindowsHookExA(WH_CBT, box_over_main_window, NULL, GetCurrentThreadId());
    // No owner window, as always: the main window goes on getting its messages meanwhile.
    MessageBoxA(NULL, message, caption, MB_OK);
    if (boxHook != NULL) {
        UnhookWindowsHookEx(boxHook);
        boxHook = NULL;
    }
    return 1;
}

// ---- The front end's calls -------------------------------------------------------------------

// A command, noted in the capture log; the menu's marks and the settings file follow it.
static int run_command(int32_t id)
{
    xlog_command_before();
    cmd_execute(id);
    xlog_command_after(id);
    kset_marks();
    save_settings();
    if (id == IDM_START_PORT) start_result();
    return 1;
}

int fkit_command(int32_t id)
{
    if (!frontendState.kitOn) return 0;
    if (id == IDM_CAPTURE_LOG)
        capture_log();
    else if (id == IDM_STATISTICS)
        stats_open();
    else if (id == IDM_SAVE_REPORT)
        save_report();
    else if (id == IDM_FIND_DEVICE)
        findw_open();
    else if (id == IDM_LINE_VIEW)
        linew_open();
    else if (id == IDM_PUMPS)
        pumpw_open();
    else if (id == IDM_SEND_REQUEST)
        sendw_open();
    else {
        // The port has one owner: START SERIAL PORT takes it back from a scan.
        if (id == IDM_START_PORT) findw_stop();
        return run_command(id);
    }
    return 1;
}

int fkit_timer(void)
{
    if (!frontendState.kitOn) return 0;
    // The scan's probes are no exchanges of the poll engine: stepped apart from the log's watch.
    // Use in the Find Device window applied a find: the port is started with it.
    if (findw_step()) run_command(IDM_START_PORT);
    // The window was moved or resized: remembered.
    if (frontendState.windowMoved) {
        frontendState.windowMoved = 0;
        save_settings();
    }
    xlog_step_before();
    // While the line is down nothing would leave: the engine rests (no request counted as
    // sent) until the line is back; the log's step still follows the line.
    if (!kit.lineDown) poll_cycle();
    int32_t changed = xlog_step_after();
    hreq_follow();
    sendw_step();
    linew_step();
    pumpw_step();
    if (kit.reconnect) win32_port_reconnect(NULL);
    if (xlog_line_down() != kit.lineDown) {
        kit.lineDown = xlog_line_down();
        // Back (by itself, or through START SERIAL PORT): the request out went to the dead line.
        if (!kit.lineDown) line_back();
        disp_line_down(kit.lineDown);
    }
    // The strip follows the line and the port started or stopped, whatever changed them.
    strip_follow();
    if (changed || GetTickCount() - kit.statsShownMs >= STATS_EVERY_MS) {
        kit.statsShownMs = GetTickCount();
        stats_refresh();
    }
    log_mark();
    // A one-shot that fell back moves the function's mark.
    if (pollContext.function != kit.markedFunction || pollContext.previousFunction != kit.markedPrevious) {
        kit.markedFunction = pollContext.function;
        kit.markedPrevious = pollContext.previousFunction;
        kset_marks();
    }
    return 1;
}

int fkit_translate(MSG *message)
{
    if (kit.accelerators != NULL && TranslateAcceleratorA(mainWindow, kit.accelerators, message)) return 1;
    return findw_translate(message) || sendw_translate(message);
}

static void add_menu_items(void)
{
    HMENU file = GetSubMenu(GetMenu(mainWindow), 0);
    InsertMenuA(file, 0, MF_BYPOSITION | MF_STRING, IDM_CAPTURE_LOG, "Capture &Log...");
    InsertMenuA(file, 1, MF_BYPOSITION | MF_STRING, IDM_STATISTICS, "&Statistics\tF2");
    InsertMenuA(file, 2, MF_BYPOSITION | MF_STRING, IDM_LINE_VIEW, "L&ine\tF3");
    InsertMenuA(file, 3, MF_BYPOSITION | MF_STRING, IDM_SAVE_REPORT, "Save &Report...");
    InsertMenuA(file, 4, MF_BYPOSITION | MF_SEPARATOR, 0, NULL);
    // FIND DEVICE... and Send Request... where the menu tree has them among their menu's items.
    int32_t top = -1, position = 0;
    for (int32_t i = 0; i < menuEntryCount; i++) {
        const MenuEntry &e = menuEntries[i];
        if (e.depth == 0) {
            top++;
            position = 0;
        }
        if (e.id == IDM_FIND_DEVICE || e.id == IDM_SEND_REQUEST)
            InsertMenuA(GetSubMenu(GetMenu(mainWindow), top), (UINT)position, MF_BYPOSITION | MF_STRING, (UINT_PTR)e.id,
                        e.text);
        // Device > Pumps after Send Request...
        if (e.id == IDM_SEND_REQUEST)
            InsertMenuA(GetSubMenu(GetMenu(mainWindow), top), (UINT)position + 1, MF_BYPOSITION | MF_STRING, IDM_PUMPS,
                        "&Pumps\tF4");
        if (e.depth == 1) position++;
    }
    ACCEL keys[] = {{FVIRTKEY, VK_F2, IDM_STATISTICS}, {FVIRTKEY, VK_F3, IDM_LINE_VIEW}, {FVIRTKEY, VK_F4, IDM_PUMPS}};
    kit.accelerators = CreateAcceleratorTableA(keys, 3);
}

static void register_stats_class(void)
{
    kwin_register_class(statsClassName, stats_procedure, (HBRUSH)GetStockObject(WHITE_BRUSH));
}

// After the shell's start: what the options ask for, each as its menu command would do it.
void fkit_start(void)
{
    if (!frontendState.kitOn) return;
    stpgNoLogText = "No capture log (File > Capture Log... keeps one).";
    // A refused request shows "refused" in its cell.
    screen.refusalText = 1;
    add_menu_items();
    register_stats_class();
    linew_register();
    pumpw_register();
    sendw_register();
    findw_register();
    win32_port_reconnect_on(kit.reconnect);
    xlog_begin();
    log_mark();
    kset_marks();
    kset_tell();
    if (kit.comNumber > 0) run_command(IDM_COM1 + kit.comNumber - 1);
    // A remembered port is looked up first (not opened): one that is gone is not started, and said so.
    if (kit.start && (kit.comNumber > 0 || kset_port_ready())) run_command(IDM_START_PORT);
    shell_after_message();
}

void fkit_finish(void)
{
    if (!frontendState.kitOn) return;
    xlog_finish();
    save_settings();
}
