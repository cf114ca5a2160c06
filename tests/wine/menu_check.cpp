// wine-menu-check.exe: the menu of ventra-tester.exe as the program builds it, inside one
// process (Wine hands another process no menu items). The menu is loaded from the
// program's resources into a window of this process that stands for the main window;
// with "kit" the field kit is started on it, which adds its items and its check marks:
// by a ventra-tester.ini beside this program when there is one (copied there with the
// file the tester wrote), else as with --com 1 --log FILE, whose File > Capture Log...
// then reads "Stop Capture Log" (checked) until chosen. The check marks must be on exactly
// the command identifiers given (by default those of the default settings).
// Usage: wine-menu-check TESTER bare|kit [ID...]. Exit 0, or 1 with "FAIL:" lines.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontends/win32/frontend.h"
#include "tests/wine/menu_compare.h"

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

// The Capture Log item's text and check mark as the kit shows them.
static void expect_log_item(const char *text, int checked)
{
    char shown[64] = "";
    HMENU menu = GetMenu(mainWindow);
    GetMenuStringA(menu, IDM_CAPTURE_LOG, shown, sizeof shown, MF_BYCOMMAND);
    UINT state = GetMenuState(menu, IDM_CAPTURE_LOG, MF_BYCOMMAND);
    if (strcmp(shown, text) != 0) fail("the Capture Log item reads \"%s\", not \"%s\"", shown, text);
    if (((state & MF_CHECKED) != 0) != (checked != 0))
        fail("the Capture Log item is %s", checked ? "not checked" : "checked");
}

static int settings_beside(void)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    char *slash = length > 0 && length < sizeof path ? strrchr(path, '\\') : NULL;
    if (slash == NULL) return 0;
    snprintf(slash + 1, sizeof path - (size_t)(slash + 1 - path), "ventra-tester.ini");
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int main(int argc, char **argv)
{
    if (argc < 3 || (strcmp(argv[2], "bare") != 0 && strcmp(argv[2], "kit") != 0)) return 2;
    std::string path = argv[1][0] == '/' ? std::string("Z:") + argv[1] : std::string(argv[1]);
    for (char &c : path)
        if (c == '/') c = '\\';
    HMODULE tester = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    HMENU menu = tester != NULL ? LoadMenuA(tester, MAKEINTRESOURCEA(IDR_MAINMENU)) : NULL;
    if (menu == NULL) return puts("FAIL: no menu in the program"), 1;
    appInstance = GetModuleHandleA(NULL);
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = appInstance;
    windowClass.lpszClassName = "menu check";
    RegisterClassExA(&windowClass);
    mainWindow = CreateWindowExA(0, "menu check", "menu check", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, NULL, NULL,
                                 appInstance, NULL);
    if (mainWindow == NULL || !SetMenu(mainWindow, menu)) return puts("FAIL: no window with the menu"), 1;
    int bare = strcmp(argv[2], "bare") == 0;
    int checked[64] = {IDM_COM1,        IDM_BAUD_9600, IDM_STOP_BITS_1,    IDM_DATA_BITS_8,
                       IDM_PARITY_NONE, IDM_DEVICE_0,  IDM_CURRENT_VOLUME, IDM_SEQUENCE_NO};
    int checkedCount = bare ? 0 : 8;
    if (argc > 3) checkedCount = 0;
    for (int i = 3; i < argc && checkedCount < 64; i++) checked[checkedCount++] = (int)strtol(argv[i], nullptr, 10);
    int withOptions = !bare && !settings_beside();
    char logPath[MAX_PATH] = "";
    if (!bare) {
        char program[] = "ventra-tester.exe", com[] = "--com", value[] = "1", log[] = "--log";
        GetTempPathA(sizeof logPath, logPath);
        strncat(logPath, "wine-menu-check.log", sizeof logPath - strlen(logPath) - 1);
        char *arguments[] = {program, com, value, log, logPath, NULL};
        int status = 0;
        if (!fkit_prepare(withOptions ? 5 : 1, arguments, &status)) return puts("FAIL: the options were refused"), 1;
        if (!fkit_on()) return puts("FAIL: the field kit is off"), 1;
        fkit_start();
    }
    menu_compare(GetMenu(mainWindow), bare, fail, checked, checkedCount);
    if (withOptions) {
        // A log kept: the item stops it; chosen, it stops it and offers to keep one again.
        expect_log_item("Stop Capture &Log", 1);
        fkit_command(IDM_CAPTURE_LOG);
        expect_log_item("Capture &Log...", 0);
        DeleteFileA(logPath);
    } else if (!bare) {
        expect_log_item("Capture &Log...", 0);
    }
    DestroyWindow(mainWindow);
    if (failures) return 1;
    printf("%s menu ok\n", bare ? "bare" : "kit");
    return 0;
}
