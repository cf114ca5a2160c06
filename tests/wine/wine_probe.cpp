// wine-probe.exe: looks at a running ventra-tester.exe from outside, as the Wine tests
// need it: finds its windows, checks their attributes and the program's resources, pings
// the main window, reads and answers its message box.
//
//   wine-probe resources EXE   the menu against the core's tree, the icon and the picture
//   wine-probe find            "HWND XID" of the main window (exit 1 when none)
//   wine-probe window          the main window's and its class's attributes
//   wine-probe about           the newest About window's attributes
//   wine-probe geometry        client origin and size on the screen, the fixed font's cell
//   wine-probe grid            the field kit's grid: "cell=WxH client=WxH columns=N rows=N dpi=N"
//   wine-probe fit             size the main window so that its client area holds the grid and
//                              the field kit's status strip (80 x 31 cells of the fixed font)
//   wine-probe frame           the main window's rectangle and its monitor's work area:
//                              "window=L,T,R,B work=L,T,R,B"
//   wine-probe narrowest       size the main window to the least a user can drag it to (the
//                              window's own WM_GETMINMAXINFO)
//   wine-probe maximize        post the caption's Maximize command (restore: Restore)
//   wine-probe screen          the primary monitor's size in pixels, "WxH", as Wine knows it now
//   wine-probe ping            the main window answers a message within 3 s
//   wine-probe char CODE       post WM_CHAR
//   wine-probe close           post the close command of the caption's system menu
//   wine-probe box             the caption and texts of the tester's open message box, and
//                              whether it stands over the main window ("over: yes" or "over: no")
//   wine-probe box-ok          press its OK button
//   wine-probe box-button ID   press its button ID (6 Yes, 7 No)
//   wine-probe box-press B     press its button B: ok, cancel, yes or no
//   wine-probe key VK          post a key's WM_KEYDOWN and WM_KEYUP to the main window
//   wine-probe stats           the Statistics window's text (exit 1 when none is open)
//   wine-probe stats-key VK    post a key's WM_KEYDOWN to the Statistics window
//   wine-probe line            the Line window's text (exit 1 when none is open)
//   wine-probe line-key VK     post a key's WM_KEYDOWN to the Line window
//   wine-probe pumps           the Pumps window's text (exit 1 when none is open)
//   wine-probe pumps-key VK    post a key's WM_KEYDOWN to the Pumps window
//   wine-probe send            the Send Request window: its fields, its frame and its result
//   wine-probe send-set ID TEXT   set a field of it (201 address, 202 letter, 203 payload)
//   wine-probe send-button ID  press its button (1 Send, 2 Close)
//   wine-probe scan            the Find Device window: its line, its buttons, the list, the choice
//                              and the list's item height
//   wine-probe scan-key VK     post a key's WM_KEYDOWN and WM_KEYUP to its list
//   wine-probe scan-use N      choose item N of its list and press Use
//   wine-probe scan-button     press its Stop (or Close) button
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/resource.h"
#include "shell/shell.h"
#include "tests/wine/menu_compare.h"

// Written out rather than taken from resources/resource.h: finding the window by it checks
// the class name that ventra-command and outside tools rely on.
static const char mainClass[] = "Orvel Ventra tester";
static int failures = 0;

__attribute__((format(printf, 1, 2))) static void fail(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    printf("FAIL: ");
    vprintf(format, arguments);
    printf("\n");
    va_end(arguments);
    failures++;
}

static HWND main_window(void)
{
    return FindWindowA(mainClass, NULL);
}

// ---- resources ----------------------------------------------------------------------

static const void *resource(HMODULE module, LPCSTR type, LPCSTR name, DWORD *size)
{
    HRSRC found = FindResourceExA(module, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == NULL) return NULL;
    *size = SizeofResource(module, found);
    return LockResource(LoadResource(module, found));
}

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconDirectory {
    WORD reserved, type, count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

static const BYTE standardPalette[16][3] = {{0, 0, 0},          {0x80, 0, 0},    {0, 0x80, 0},    {0x80, 0x80, 0},
                                            {0, 0, 0x80},       {0x80, 0, 0x80}, {0, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
                                            {0x80, 0x80, 0x80}, {0xFF, 0, 0},    {0, 0xFF, 0},    {0xFF, 0xFF, 0},
                                            {0, 0, 0xFF},       {0xFF, 0, 0xFF}, {0, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

static void check_palette(const BITMAPINFOHEADER *header, const char *what)
{
    const RGBQUAD *palette = (const RGBQUAD *)((const BYTE *)header + header->biSize);
    for (int i = 0; i < 16; i++)
        if (palette[i].rgbRed != standardPalette[i][0] || palette[i].rgbGreen != standardPalette[i][1] ||
            palette[i].rgbBlue != standardPalette[i][2])
            fail("%s: palette entry %d is not the standard colour", what, i);
}

static std::string windows_path(const char *path)
{
    std::string out = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char &c : out)
        if (c == '/') c = '\\';
    return out;
}

static int check_resources(const char *exe)
{
    HMODULE module = LoadLibraryExA(windows_path(exe).c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (module == NULL) {
        printf("FAIL: cannot load %s\n", exe);
        return 1;
    }
    DWORD size = 0;
    if (resource(module, RT_MENU, MAKEINTRESOURCEA(IDR_MAINMENU), &size) == NULL)
        fail("no English (US) menu %d", IDR_MAINMENU);
    HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(IDR_MAINMENU));
    if (menu == NULL) {
        fail("menu %d does not load", IDR_MAINMENU);
    } else {
        menu_compare(menu, 1, fail, NULL, 0);
    }

    const GroupIconDirectory *group =
        (const GroupIconDirectory *)resource(module, RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_ZEPT), &size);
    if (group == NULL) {
        fail("no English (US) icon group %d", IDI_ZEPT);
    } else if (group->count != 1) {
        fail("icon group has %u images, not 1", (unsigned)group->count);
    } else {
        const GroupIconEntry &image = group->entries[0];
        if (image.width != 32 || image.height != 32)
            fail("icon is %u x %u", (unsigned)image.width, (unsigned)image.height);
        if (image.colourCount != 16 || image.bitCount != 4)
            fail("icon has %u colours, %u bits", (unsigned)image.colourCount, (unsigned)image.bitCount);
        const BITMAPINFOHEADER *header =
            (const BITMAPINFOHEADER *)resource(module, RT_ICON, MAKEINTRESOURCEA(image.id), &size);
        // Colour image (16 bytes a row) and mask (4 bytes a row), 32 rows each.
        DWORD expected = sizeof(BITMAPINFOHEADER) + 16 * 4 + 32 * 16 + 32 * 4;
        if (header == NULL || header->biHeight != 64 || header->biBitCount != 4 || size != expected)
            fail("icon image is not 32 x 32, 4 bits, with its mask (%lu bytes)", (unsigned long)size);
        else
            check_palette(header, "icon");
    }

    const BITMAPINFOHEADER *picture =
        (const BITMAPINFOHEADER *)resource(module, RT_BITMAP, MAKEINTRESOURCEA(IDB_ABOUT), &size);
    if (picture == NULL)
        fail("no English (US) bitmap %d", IDB_ABOUT);
    else if (picture->biWidth != 49 || picture->biHeight != 42 || picture->biBitCount != 4 ||
             picture->biCompression != BI_RGB)
        fail("About picture is %ld x %ld, %u bits, not 49 x 42 in 4 bits uncompressed", (long)picture->biWidth,
             (long)picture->biHeight, (unsigned)picture->biBitCount);
    else
        check_palette(picture, "About picture");
    return failures ? 1 : (puts("resources ok"), 0);
}

// ---- windows --------------------------------------------------------------------------

static void expect_rect(HWND window, const char *what, long x, long y, long width, long height)
{
    RECT r;
    GetWindowRect(window, &r);
    if (r.left != x || r.top != y) fail("%s is at %ld, %ld", what, (long)r.left, (long)r.top);
    if (r.right - r.left != width || r.bottom - r.top != height)
        fail("%s is %ld x %ld", what, (long)(r.right - r.left), (long)(r.bottom - r.top));
}

static int check_window(void)
{
    HWND window = main_window();
    if (window == NULL) return puts("FAIL: no main window"), 1;
    LONG style = GetWindowLongA(window, GWL_STYLE);
    // The system adds WS_CLIPSIBLINGS to every overlapped window.
    if ((style & ~(WS_CLIPSIBLINGS | WS_VISIBLE)) != WS_OVERLAPPEDWINDOW || !(style & WS_VISIBLE))
        fail("main window style %08lx", (unsigned long)style);
    LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    if ((exStyle & ~WS_EX_WINDOWEDGE) != 0) fail("main window extended style %08lx", (unsigned long)exStyle);
    expect_rect(window, "main window", 30, 50, 750, 500);
    if (GetParent(window) != NULL) fail("main window has a parent");
    // Wine hands another process neither its menu's items nor its class's brush, icon or
    // cursor; the menu's items are checked through the resource instead.
    if (GetMenu(window) == NULL) fail("main window has no menu");
    if (GetClassLongPtrA(window, GCL_STYLE) != (CS_HREDRAW | CS_VREDRAW))
        fail("class style %lx", (unsigned long)GetClassLongPtrA(window, GCL_STYLE));
    if (GetClassLongPtrA(window, GCL_CBCLSEXTRA) != 0 || GetClassLongPtrA(window, GCL_CBWNDEXTRA) != 0)
        fail("class has extra bytes");
    return failures ? 1 : (puts("window ok"), 0);
}

static int check_about(void)
{
    HWND about = FindWindowA("About", "About");
    if (about == NULL) return puts("FAIL: no About window"), 1;
    LONG style = GetWindowLongA(about, GWL_STYLE);
    // WS_CLIPSIBLINGS is added by the system to every top-level window.
    if (((DWORD)style & ~(DWORD)WS_CLIPSIBLINGS) != 0x90C80000u) fail("About style %08lx", (unsigned long)style);
    expect_rect(about, "About window", 150, 200, 350, 200);
    if (GetWindow(about, GW_OWNER) != main_window()) fail("About window is not owned by the main window");
    if (GetMenu(about) != NULL) fail("About window has a menu");
    return failures ? 1 : (puts("about ok"), 0);
}

static int geometry(void)
{
    HWND window = main_window();
    if (window == NULL) return puts("FAIL: no main window"), 1;
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(window, dc);
    printf("%ld %ld %ld %ld %ld %ld\n", (long)origin.x, (long)origin.y, (long)client.right, (long)client.bottom,
           (long)metrics.tmAveCharWidth, (long)metrics.tmHeight);
    return 0;
}

// The field kit's cell, which the program puts on its window as the property "Ventra cell
// size" (width in the low word, height in the high one), and how many of them the client
// area holds.
static int grid(void)
{
    HWND window = main_window();
    if (window == NULL) return puts("FAIL: no main window"), 1;
    UINT_PTR cell = (UINT_PTR)GetPropA(window, "Ventra cell size");
    if (cell == 0) return puts("FAIL: no cell size on the window"), 1;
    long width = (long)LOWORD(cell), height = (long)HIWORD(cell);
    RECT client;
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    printf("cell=%ldx%ld client=%ldx%ld columns=%ld rows=%ld dpi=%d\n", width, height, (long)client.right,
           (long)client.bottom, width > 0 ? (long)client.right / width : 0L,
           height > 0 ? (long)client.bottom / height : 0L, dpi);
    return 0;
}

static int fit(void)
{
    HWND window = main_window();
    if (window == NULL) return 1;
    HDC dc = GetDC(window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(window, dc);
    RECT frame = {0, 0, 80 * metrics.tmAveCharWidth, 31 * metrics.tmHeight};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrA(window, GWL_STYLE), TRUE,
                       (DWORD)GetWindowLongPtrA(window, GWL_EXSTYLE));
    return SetWindowPos(window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
}

static int show_frame(void)
{
    HWND window = main_window();
    if (window == NULL) return puts("FAIL: no main window"), 1;
    RECT outer;
    GetWindowRect(window, &outer);
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return puts("FAIL: no monitor"), 1;
    const RECT &work = monitor.rcWork;
    printf("window=%ld,%ld,%ld,%ld work=%ld,%ld,%ld,%ld\n", (long)outer.left, (long)outer.top, (long)outer.right,
           (long)outer.bottom, (long)work.left, (long)work.top, (long)work.right, (long)work.bottom);
    return 0;
}

static int show_screen(void)
{
    POINT origin = {0, 0};
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &monitor)) return 1;
    const RECT &whole = monitor.rcMonitor;
    printf("%ldx%ld\n", (long)(whole.right - whole.left), (long)(whole.bottom - whole.top));
    return 0;
}

// What a user's drag stops at: the limits the window gives itself, asked as Windows asks.
static int narrowest(void)
{
    HWND window = main_window();
    if (window == NULL) return 1;
    MINMAXINFO limits;
    ZeroMemory(&limits, sizeof limits);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_GETMINMAXINFO, 0, (LPARAM)&limits, SMTO_ABORTIFHUNG, 3000, &result)) return 1;
    if (limits.ptMinTrackSize.x <= 0 || limits.ptMinTrackSize.y <= 0) return puts("FAIL: no least size"), 1;
    return SetWindowPos(window, NULL, 0, 0, limits.ptMinTrackSize.x, limits.ptMinTrackSize.y,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
}

// ---- message box ----------------------------------------------------------------------

static HWND find_box(void)
{
    HWND window = main_window();
    if (window == NULL) return NULL;
    DWORD tester = 0;
    GetWindowThreadProcessId(window, &tester);
    for (HWND box = FindWindowExA(NULL, NULL, NULL, NULL); box != NULL; box = FindWindowExA(NULL, box, NULL, NULL)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        char className[64] = "";
        GetClassNameA(box, className, sizeof className);
        if (owner == tester && strcmp(className, "#32770") == 0 && IsWindowVisible(box)) return box;
    }
    return NULL;
}

// Asked with WM_GETTEXT, which crosses processes: an edit control keeps its text itself.
static BOOL CALLBACK print_child(HWND child, LPARAM)
{
    char className[64] = "", text[512] = "";
    GetClassNameA(child, className, sizeof className);
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 3000, &length))
        text[0] = 0;
    if (text[0] != 0) printf("%s: %s\n", _stricmp(className, "Button") == 0 ? "button" : "text", text);
    return TRUE;
}

static int show_box(void)
{
    HWND box = find_box();
    if (box == NULL) return 1;
    char caption[128] = "";
    GetWindowTextA(box, caption, sizeof caption);
    printf("caption: %s\n", caption);
    EnumChildWindows(box, print_child, 0);
    RECT self, owner;
    GetWindowRect(box, &self);
    GetWindowRect(main_window(), &owner);
    POINT centre = {(self.left + self.right) / 2, (self.top + self.bottom) / 2};
    printf("over: %s\n", PtInRect(&owner, centre) ? "yes" : "no");
    return 0;
}

static int press_box_button(int id)
{
    HWND box = find_box();
    if (box == NULL) return 1;
    HWND button = GetDlgItem(box, id);
    if (button == NULL) return 1;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    return 0;
}

static int press_named(const char *name)
{
    static const struct {
        const char *name;
        int id;
    } buttons[] = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
    for (const auto &b : buttons)
        if (strcmp(name, b.name) == 0) return press_box_button(b.id);
    return 2;
}

// ---- the Statistics window --------------------------------------------------------------

static HWND stats_window(void)
{
    return FindWindowA("Ventra statistics", "Statistics");
}

// The page is the text of the window's one child; asked with WM_GETTEXT, which crosses
// processes.
static int show_stats(void)
{
    HWND stats = stats_window();
    if (stats == NULL || !IsWindowVisible(stats)) return 1;
    HWND text = GetWindow(stats, GW_CHILD);
    if (text == NULL) return 1;
    static char page[8192];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(text, WM_GETTEXT, sizeof page, (LPARAM)page, SMTO_ABORTIFHUNG, 3000, &length)) return 1;
    printf("%s\n", page);
    return 0;
}

// ---- the Line window and the Send Request window ----------------------------------------

static HWND visible(HWND window)
{
    return window != NULL && IsWindowVisible(window) ? window : NULL;
}

static HWND line_window(void)
{
    return visible(FindWindowA("Ventra line", "Line"));
}

static HWND pumps_window(void)
{
    return visible(FindWindowA("Ventra pumps", "Pumps"));
}

static HWND send_window(void)
{
    return visible(FindWindowA("Ventra send request", "Send Request"));
}

// The page is the text of the window's one child, as for the Statistics window.
static int show_page(HWND window)
{
    HWND text = window != NULL ? GetWindow(window, GW_CHILD) : NULL;
    if (text == NULL) return 1;
    static char page[16384];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(text, WM_GETTEXT, sizeof page, (LPARAM)page, SMTO_ABORTIFHUNG, 3000, &length)) return 1;
    printf("%s\n", page);
    return 0;
}

// The window's controls, as send_window.cpp numbers them.
enum { SEND_ADDRESS_ID = 201, SEND_LETTER_ID = 202, SEND_PAYLOAD_ID = 203, SEND_FRAME_ID = 204, SEND_RESULT_ID = 205 };

static std::string control_text(HWND control);

static int show_send(void)
{
    HWND window = send_window();
    if (window == NULL) return 1;
    const struct {
        const char *name;
        int id;
    } controls[] = {{"address", SEND_ADDRESS_ID},
                    {"letter", SEND_LETTER_ID},
                    {"payload", SEND_PAYLOAD_ID},
                    {"frame", SEND_FRAME_ID},
                    {"result", SEND_RESULT_ID}};
    for (const auto &c : controls) {
        std::string text = control_text(GetDlgItem(window, c.id));
        for (char &ch : text)
            if (ch == '\r' || ch == '\n') ch = ' ';
        printf("%s: %s\n", c.name, text.c_str());
    }
    return 0;
}

static int send_set(int id, const char *text)
{
    HWND window = send_window();
    HWND control = window != NULL ? GetDlgItem(window, id) : NULL;
    if (control == NULL) return 1;
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)text, SMTO_ABORTIFHUNG, 3000, &result) ? 0 : 1;
}

// ---- the Find Device window --------------------------------------------------------------

static HWND scan_window(void)
{
    HWND window = FindWindowA("Ventra find device", "Find Device");
    return window != NULL && IsWindowVisible(window) ? window : NULL;
}

static std::string control_text(HWND control)
{
    static char text[4096];
    DWORD_PTR length = 0;
    text[0] = 0;
    if (!SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 3000, &length))
        return "";
    return text;
}

// The window's controls, as find_window.cpp numbers them.
enum { SCAN_STATUS_ID = 101, SCAN_PROGRESS_ID = 102, SCAN_LIST_ID = 103 };

// Every text crosses the processes with WM_GETTEXT and LB_GETTEXT (which Wine hands over
// as wide characters only).
static int show_scan(void)
{
    HWND window = scan_window();
    if (window == NULL) return 1;
    printf("status: %s\n", control_text(GetDlgItem(window, SCAN_STATUS_ID)).c_str());
    printf("button: %s\n", control_text(GetDlgItem(window, IDCANCEL)).c_str());
    printf("use: %s\n", IsWindowEnabled(GetDlgItem(window, IDOK)) ? "enabled" : "disabled");
    printf("progress: %s\n", GetDlgItem(window, SCAN_PROGRESS_ID) != NULL ? "bar" : "none");
    HWND list = GetDlgItem(window, SCAN_LIST_ID);
    DWORD_PTR count = 0, chosen = 0;
    SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 3000, &count);
    for (DWORD_PTR i = 0; i < count && (LRESULT)count != LB_ERR; i++) {
        wchar_t wide[256] = L"";
        char line[256] = "";
        DWORD_PTR length = 0;
        SendMessageTimeoutW(list, LB_GETTEXT, i, (LPARAM)wide, SMTO_ABORTIFHUNG, 3000, &length);
        WideCharToMultiByte(CP_ACP, 0, wide, -1, line, sizeof line, NULL, NULL);
        printf("item %u: %s\n", (unsigned)i, line);
    }
    SendMessageTimeoutA(list, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 3000, &chosen);
    printf("chosen: %ld\n", (long)(LRESULT)chosen);
    DWORD_PTR itemHeight = 0;
    SendMessageTimeoutA(list, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 3000, &itemHeight);
    printf("item-height: %ld\n", (long)(LRESULT)itemHeight);
    return 0;
}

static int press(HWND window, int id)
{
    if (window == NULL) return 1;
    return PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(window, id)) ? 0 : 1;
}

static int scan_use(int index)
{
    HWND window = scan_window();
    if (window == NULL) return 1;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(GetDlgItem(window, SCAN_LIST_ID), LB_SETCURSEL, (WPARAM)index, 0, SMTO_ABORTIFHUNG, 3000,
                             &result) ||
        (LRESULT)result == LB_ERR)
        return 1;
    return press(window, IDOK);
}

static int post_key(HWND window, int key)
{
    if (window == NULL) return 1;
    return PostMessageA(window, WM_KEYDOWN, (WPARAM)key, 1) && PostMessageA(window, WM_KEYUP, (WPARAM)key, 0xC0000001)
               ? 0
               : 1;
}

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    const char *what = argv[1];
    if (strcmp(what, "resources") == 0 && argc == 3) return check_resources(argv[2]);
    if (strcmp(what, "window") == 0) return check_window();
    if (strcmp(what, "about") == 0) return check_about();
    if (strcmp(what, "geometry") == 0) return geometry();
    if (strcmp(what, "fit") == 0) return fit();
    if (strcmp(what, "frame") == 0) return show_frame();
    if (strcmp(what, "narrowest") == 0) return narrowest();
    if (strcmp(what, "box") == 0) return show_box();
    if (strcmp(what, "box-ok") == 0) return press_box_button(IDOK);
    if (strcmp(what, "box-button") == 0 && argc == 3) return press_box_button((int)strtol(argv[2], nullptr, 10));
    if (strcmp(what, "line") == 0) return show_page(line_window());
    if (strcmp(what, "pumps") == 0) return show_page(pumps_window());
    if (strcmp(what, "pumps-key") == 0 && argc == 3) return post_key(pumps_window(), (int)strtol(argv[2], nullptr, 10));
    if (strcmp(what, "line-key") == 0 && argc == 3) return post_key(line_window(), (int)strtol(argv[2], nullptr, 10));
    if (strcmp(what, "send") == 0) return show_send();
    if (strcmp(what, "send-set") == 0 && argc == 4) return send_set((int)strtol(argv[2], nullptr, 10), argv[3]);
    if (strcmp(what, "send-button") == 0 && argc == 3) return press(send_window(), (int)strtol(argv[2], nullptr, 10));
    if (strcmp(what, "box-press") == 0 && argc == 3) return press_named(argv[2]);
    if (strcmp(what, "grid") == 0) return grid();
    if (strcmp(what, "screen") == 0) return show_screen();
    if (strcmp(what, "stats") == 0) return show_stats();
    if (strcmp(what, "stats-key") == 0 && argc == 3) return post_key(stats_window(), (int)strtol(argv[2], nullptr, 10));
    if (strcmp(what, "scan") == 0) return show_scan();
    if (strcmp(what, "scan-key") == 0 && argc == 3) {
        HWND window = scan_window();
        return window != NULL ? post_key(GetDlgItem(window, SCAN_LIST_ID), (int)strtol(argv[2], nullptr, 10)) : 1;
    }
    if (strcmp(what, "scan-use") == 0 && argc == 3) return scan_use((int)strtol(argv[2], nullptr, 10));
    if (strcmp(what, "scan-button") == 0) return press(scan_window(), IDCANCEL);
    HWND window = main_window();
    if (window == NULL) return 1;
    if (strcmp(what, "find") == 0) {
        HANDLE xid = GetPropA(window, "__wine_x11_whole_window");
        printf("%p %lu\n", (void *)window, (unsigned long)(uintptr_t)xid);
        return 0;
    }
    if (strcmp(what, "ping") == 0) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &result) ? 0 : 1;
    }
    if (strcmp(what, "char") == 0 && argc == 3)
        return PostMessageA(window, WM_CHAR, (WPARAM)(int)strtol(argv[2], nullptr, 10), 0) ? 0 : 1;
    if (strcmp(what, "close") == 0) return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    if (strcmp(what, "maximize") == 0) return PostMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0) ? 0 : 1;
    if (strcmp(what, "restore") == 0) return PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0) ? 0 : 1;
    if (strcmp(what, "key") == 0 && argc == 3) return post_key(window, (int)strtol(argv[2], nullptr, 10));
    return 2;
}
