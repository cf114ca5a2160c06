// wine-menu-check.exe: the menu of ventra-tester.exe as the program builds it, inside one
// process (Wine hands another process no menu items). The menu is loaded from the
// program's resources into a window of this process that stands for the main window;
// with "kit" the field kit is started on it as with --com 1, which adds its items.
// Usage: wine-menu-check TESTER bare|kit. Exit 0, or 1 with "FAIL:" lines.
#include <cstdarg>
#include <cstdio>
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

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[2], "bare") != 0 && strcmp(argv[2], "kit") != 0)) return 2;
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
    if (!bare) {
        char program[] = "ventra-tester.exe", option[] = "--com", value[] = "1";
        char *arguments[] = {program, option, value, NULL};
        int status = 0;
        if (!fkit_prepare(3, arguments, &status)) return puts("FAIL: the options were refused"), 1;
        fkit_start();
    }
    menu_compare(GetMenu(mainWindow), bare, fail);
    DestroyWindow(mainWindow);
    if (failures) return 1;
    printf("%s menu ok\n", bare ? "bare" : "kit");
    return 0;
}
