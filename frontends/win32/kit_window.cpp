// The field kit's main window: a client area that holds the whole grid, text that grows and
// shrinks with the window, sharp at any display scaling. See frontend.h (kwin_).
//
// Principles of operation: the kit declares itself aware of each monitor's DPI (the calls
// looked up at run time, so that the program needs no DLL nor entry point beyond those of
// older Windows): Windows then scales nothing by stretching, and the text is drawn at the
// monitor's own resolution. The grid's font is a fixed-pitch TrueType font, the largest whose
// whole cells, 80 across and the grid's 30 rows plus the status strip down, fit the client
// area: chosen again whenever the client area changes size (WM_SIZE), so a maximized window
// has large text and no row is ever cut. The text size is kept in points (1/72 inch: the
// height of a text row, the same on the eye at any display scaling): the window opens with a
// client area of exactly that many cells at the remembered size (12 points by default: 16
// pixels a row at 96 DPI, 32 at 192, as the stock fixed font's rows at 100 %), never below
// a readable size (rows of 12 points, characters of about 10) however small it was
// remembered, made smaller only where it would not fit the monitor's work area, at the
// remembered place moved onto that work area. The text size remembered is the row height of
// the window as last shown neither maximized nor minimized, in points at its own DPI, once
// the user has made its rows another size than they opened with: a window made smaller to
// fit a small screen (or a display not yet known in full) keeps the size it was asked for.
#include "frontends/win32/frontend.h"

#include "field/settings.h"
#include "screen/screen.h"

enum {
    DEFAULT_TEXT_POINTS = 12,   // a row's height: the stock fixed font's 16 pixels at 96 DPI
    READABLE_TEXT_POINTS = 12,  // the least a window opens with, where the screen has room
    POINTS_PER_INCH = 72,
    SMALLEST_CELL = 6,  // pixels of a row: below this nothing can be read anyway
    BASE_DPI = 96,
    FIT_TRIES = 12,
    DEFAULT_LEFT = 30,  // the specified window's place
    DEFAULT_TOP = 50,
};

static const char fontFace[] = "Consolas";  // any other fixed-pitch face where it is missing
static const char cellProperty[] = "Ventra cell size";
static const DWORD mainStyle = WS_OVERLAPPEDWINDOW;

struct KitWindow {
    HFONT font;          // the grid's font, NULL while the kit is off
    int32_t fontHeight;  // the height it was asked for
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t fittedWidth;  // the client area the font was chosen for
    int32_t fittedHeight;
    UINT dpi;
    int32_t textPoints;  // a row's height in points, of the window shown normal
    int32_t openedCell;  // the row's pixels it opened with: other rows are the user's choice
    int32_t left;        // the window shown normal, on the screen
    int32_t top;
};

static KitWindow kw;

// ---- DPI ---------------------------------------------------------------------------------------

typedef BOOL(WINAPI *SetAwarenessContext)(HANDLE);
typedef BOOL(WINAPI *SetAware)(void);
typedef UINT(WINAPI *DpiForWindow)(HWND);

static FARPROC user32_entry(const char *name)
{
    HMODULE user = GetModuleHandleA("user32.dll");
    return user != NULL ? GetProcAddress(user, name) : NULL;
}

// Per monitor (Windows 10 from 1703); else the system's DPI (Vista on); else nothing, and
// Windows stretches the window as it would the specified program's.
void kwin_declare_dpi_aware(void)
{
    SetAwarenessContext perMonitor = (SetAwarenessContext)(void *)user32_entry("SetProcessDpiAwarenessContext");
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (perMonitor != NULL && perMonitor((HANDLE)(INT_PTR)-4)) return;
    SetAware system = (SetAware)(void *)user32_entry("SetProcessDPIAware");
    if (system != NULL) system();
}

static UINT dpi_of(HWND window)
{
    static DpiForWindow forWindow = (DpiForWindow)(void *)user32_entry("GetDpiForWindow");
    if (window != NULL && forWindow != NULL) {
        UINT dpi = forWindow(window);
        if (dpi > 0) return dpi;
    }
    HDC screen = GetDC(NULL);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    return dpi > 0 ? (UINT)dpi : (UINT)BASE_DPI;
}

// ---- The font ----------------------------------------------------------------------------------

static HFONT make_font(int32_t height)
{
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, fontFace);
}

static void measure(HFONT font, int32_t *width, int32_t *height)
{
    HDC dc = GetDC(NULL);
    HGDIOBJ before = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(NULL, dc);
    *width = metrics.tmAveCharWidth;
    *height = metrics.tmHeight;
}

// The largest font whose cells are at most maxWidth by maxHeight pixels (the smallest when
// none is), with its cell and the height it was asked for.
static HFONT font_for(int32_t maxWidth, int32_t maxHeight, int32_t *cellWidth, int32_t *cellHeight, int32_t *asked)
{
    int32_t height = maxHeight < SMALLEST_CELL ? SMALLEST_CELL : maxHeight;
    HFONT font = NULL;
    for (int32_t i = 0; i < FIT_TRIES; i++) {
        font = make_font(height);
        measure(font, cellWidth, cellHeight);
        *asked = height;
        if ((*cellWidth <= maxWidth && *cellHeight <= maxHeight) || height <= SMALLEST_CELL) return font;
        DeleteObject(font);
        // Too wide: scaled by the width; too high: down by what is over; one pixel at least.
        int32_t next = *cellHeight > maxHeight ? height - (*cellHeight - maxHeight) : height - 1;
        if (*cellWidth > maxWidth && *cellWidth > 0) {
            int32_t byWidth = height * maxWidth / *cellWidth;
            if (byWidth < next) next = byWidth;
        }
        height = next < SMALLEST_CELL ? SMALLEST_CELL : next;
    }
    font = make_font(SMALLEST_CELL);
    measure(font, cellWidth, cellHeight);
    *asked = SMALLEST_CELL;
    return font;
}

static int32_t grid_rows(void)
{
    return SCREEN_ROWS + (frontendState.kitOn ? KIT_STRIP_ROWS : 0);
}

// The grid's font for a client area of width x height; 1 when it changed.
static int fit(HWND window, int32_t width, int32_t height)
{
    if (kw.font != NULL && width == kw.fittedWidth && height == kw.fittedHeight) return 0;
    kw.fittedWidth = width;
    kw.fittedHeight = height;
    int32_t cellWidth = 0, cellHeight = 0, asked = 0;
    HFONT font = font_for(width / SCREEN_COLUMNS, height / grid_rows(), &cellWidth, &cellHeight, &asked);
    if (kw.font != NULL && cellWidth == kw.cellWidth && cellHeight == kw.cellHeight) {
        DeleteObject(font);
        return 0;
    }
    // No paint holds the old font now: each selects it anew into its own device context.
    if (kw.font != NULL) DeleteObject(kw.font);
    kw.font = font;
    kw.fontHeight = asked;
    kw.cellWidth = cellWidth;
    kw.cellHeight = cellHeight;
    // For tools that read the grid from outside the process (the tests' probe).
    SetPropA(window, cellProperty, (HANDLE)(INT_PTR)MAKELONG(cellWidth, cellHeight));
    InvalidateRect(window, NULL, TRUE);
    return 1;
}

HFONT kwin_font(void)
{
    return kw.font;
}

int kwin_cell(int *width, int *height)
{
    if (kw.font == NULL) return 0;
    *width = kw.cellWidth;
    *height = kw.cellHeight;
    return 1;
}

HFONT kwin_font_copy(void)
{
    int32_t height =
        kw.font != NULL ? kw.fontHeight : MulDiv(DEFAULT_TEXT_POINTS, (int)dpi_of(mainWindow), POINTS_PER_INCH);
    return make_font(height);
}

// ---- Placement -----------------------------------------------------------------------------------

struct Frame {
    int32_t width, height;              // the window
    int32_t clientWidth, clientHeight;  // its client area: whole cells
    int32_t cellHeight;                 // the rows the font gives
};

// The window's size for a client area of whole cells at a row height of cell pixels.
static Frame frame_for(int32_t cell)
{
    int32_t cellWidth = 0, cellHeight = 0;
    HFONT font = make_font(cell);
    measure(font, &cellWidth, &cellHeight);
    DeleteObject(font);
    Frame f;
    f.clientWidth = SCREEN_COLUMNS * cellWidth;
    f.clientHeight = grid_rows() * cellHeight;
    f.cellHeight = cellHeight;
    RECT frame = {0, 0, f.clientWidth, f.clientHeight};
    AdjustWindowRectEx(&frame, mainStyle, TRUE, 0);
    f.width = frame.right - frame.left;
    f.height = frame.bottom - frame.top;
    return f;
}

// Where the window goes and how large, its client area holding whole cells of the text
// size remembered (a readable one at least), all of it on the monitor's work area.
static Frame place(UINT dpi, int32_t *x, int32_t *y)
{
    POINT corner = {*x, *y};
    HMONITOR monitor = MonitorFromPoint(corner, MONITOR_DEFAULTTONULL);
    if (monitor == NULL) {
        // Remembered on a monitor that is gone: the specified place on the one that is there.
        corner.x = DEFAULT_LEFT;
        corner.y = DEFAULT_TOP;
        monitor = MonitorFromPoint(corner, MONITOR_DEFAULTTOPRIMARY);
    }
    MONITORINFO info;
    info.cbSize = sizeof info;
    RECT work = {0, 0, 1024, 768};
    if (GetMonitorInfoA(monitor, &info)) work = info.rcWork;
    if (kw.textPoints < READABLE_TEXT_POINTS) kw.textPoints = READABLE_TEXT_POINTS;
    int32_t cell = MulDiv(kw.textPoints, (int)dpi, POINTS_PER_INCH);
    if (cell < SMALLEST_CELL) cell = SMALLEST_CELL;
    Frame f = frame_for(cell);
    while (cell > SMALLEST_CELL && (f.width > work.right - work.left || f.height > work.bottom - work.top))
        f = frame_for(--cell);
    // Inside the work area, moved no more than it takes.
    if (corner.x + f.width > work.right) corner.x = work.right - f.width;
    if (corner.y + f.height > work.bottom) corner.y = work.bottom - f.height;
    if (corner.x < work.left) corner.x = work.left;
    if (corner.y < work.top) corner.y = work.top;
    *x = corner.x;
    *y = corner.y;
    return f;
}

void kwin_placement(int *x, int *y, int *width, int *height, int *show)
{
    if (!frontendState.kitOn) return;
    const SettValues &v = settValues;
    kw.textPoints = sett_given(SETT_TEXT_SIZE) ? v.textSize : DEFAULT_TEXT_POINTS;
    int32_t left = sett_given(SETT_WINDOW_LEFT) ? v.windowLeft : DEFAULT_LEFT;
    int32_t top = sett_given(SETT_WINDOW_TOP) ? v.windowTop : DEFAULT_TOP;
    Frame f = place(dpi_of(NULL), &left, &top);
    kw.openedCell = f.cellHeight;
    kw.left = *x = left;
    kw.top = *y = top;
    *width = f.width;
    *height = f.height;
    if (sett_given(SETT_WINDOW_MAXIMIZED) && v.windowMaximized) *show = SW_SHOWMAXIMIZED;
}

// The window's own DPI (another monitor's than the system's), and a menu bar that took two
// lines: the size made right before it is shown.
void kwin_created(void)
{
    if (!frontendState.kitOn || mainWindow == NULL) return;
    kw.dpi = dpi_of(mainWindow);
    RECT frame;
    GetWindowRect(mainWindow, &frame);
    int32_t x = frame.left, y = frame.top;
    Frame f = place(kw.dpi, &x, &y);
    kw.openedCell = f.cellHeight;
    kw.left = x;
    kw.top = y;
    SetWindowPos(mainWindow, NULL, x, y, f.width, f.height, SWP_NOZORDER | SWP_NOACTIVATE);
    for (int i = 0; i < 2; i++) {
        RECT client;
        GetClientRect(mainWindow, &client);
        int32_t wider = f.clientWidth - client.right, higher = f.clientHeight - client.bottom;
        if (wider <= 0 && higher <= 0) break;
        GetWindowRect(mainWindow, &frame);
        SetWindowPos(mainWindow, NULL, 0, 0, frame.right - frame.left + (wider > 0 ? wider : 0),
                     frame.bottom - frame.top + (higher > 0 ? higher : 0), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The place and text size of the window as last shown normal.
static void note_normal(HWND window)
{
    if (IsZoomed(window) || IsIconic(window) || !IsWindowVisible(window)) return;
    RECT frame;
    GetWindowRect(window, &frame);
    kw.left = frame.left;
    kw.top = frame.top;
    if (kw.cellHeight > 0 && kw.cellHeight != kw.openedCell) {
        int32_t points = MulDiv(kw.cellHeight, POINTS_PER_INCH, (int)(kw.dpi > 0 ? kw.dpi : (UINT)BASE_DPI));
        kw.textPoints = points < SETT_TEXT_SIZE_LOWEST    ? SETT_TEXT_SIZE_LOWEST
                        : points > SETT_TEXT_SIZE_HIGHEST ? SETT_TEXT_SIZE_HIGHEST
                                                          : points;
    }
}

void kwin_remember(void)
{
    if (!frontendState.kitOn || mainWindow == NULL) return;
    note_normal(mainWindow);
    SettValues &v = settValues;
    v.windowLeft = kw.left;
    v.windowTop = kw.top;
    v.textSize = kw.textPoints;
    WINDOWPLACEMENT placement;
    placement.length = sizeof placement;
    int32_t restoresMaximized =
        GetWindowPlacement(mainWindow, &placement) && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
    v.windowMaximized = IsZoomed(mainWindow) || (IsIconic(mainWindow) && restoresMaximized) ? 1 : 0;
}

// ---- Messages ---------------------------------------------------------------------------------

int kwin_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    if (!frontendState.kitOn) return 0;
    switch (message) {
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) {
            if (kw.dpi == 0) kw.dpi = dpi_of(window);
            fit(window, LOWORD(lParam), HIWORD(lParam));
            note_normal(window);
        }
        *result = 0;
        return 1;
    case WM_MOVE: note_normal(window); return 0;
    case WM_GETMINMAXINFO: {
        // The smallest text that can be read, whole.
        static UINT limitDpi = 0;
        static Frame f;
        UINT dpi = kw.dpi > 0 ? kw.dpi : dpi_of(NULL);
        if (dpi != limitDpi) f = frame_for(MulDiv(SMALLEST_CELL + 2, (int)dpi, BASE_DPI));
        limitDpi = dpi;
        MINMAXINFO *limits = (MINMAXINFO *)lParam;
        limits->ptMinTrackSize.x = f.width;
        limits->ptMinTrackSize.y = f.height;
        *result = 0;
        return 1;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another scaling: the size Windows proposes keeps the text's
        // size on the eye, and WM_SIZE then fits the font to it.
        kw.dpi = HIWORD(wParam);
        const RECT *proposed = (const RECT *)lParam;
        SetWindowPos(window, NULL, proposed->left, proposed->top, proposed->right - proposed->left,
                     proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
        *result = 0;
        return 1;
    }
    case WM_EXITSIZEMOVE:
        // A move or a resize ended: remembered, by the kit at its next step.
        frontendState.windowMoved = 1;
        return 0;
    case WM_DESTROY: RemovePropA(window, cellProperty); return 0;
    default: return 0;
    }
}

// The kit's windows (Statistics, Line, Send Request, Find Device) differ only in these three;
// each has the arrow cursor and no icon, menu or class style of its own.
void kwin_register_class(const char *name, WNDPROC procedure, HBRUSH background)
{
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = appInstance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    RegisterClassExA(&windowClass);
}
