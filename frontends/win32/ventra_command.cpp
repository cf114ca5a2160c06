// ventra-command.exe ID: sends one command identifier to the running tester, as a menu
// item would. It is how a dispenser type is chosen (those commands have no menu item)
// and how scripts drive the tester.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/version.h"

static const char mainClassName[] = "Orvel Ventra tester";

static int usage(void)
{
    fprintf(stderr,
            "usage: ventra-command ID\n"
            "       ventra-command --version\n"
            "  Sends the command ID (1..65535) to the running Orvel Ventra tester, e.g.\n"
            "  40046 GilbarcoCL, 40047 Gilbarco422, 40048 GilbarcoGSite, 40049 Tokheim,\n"
            "  40050 Tokheim422, 40051 WayneCL, 40052 Bennett515 (dispenser types),\n"
            "  40024 START SERIAL PORT, 40001 Exit.\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc != 2) return usage();
    if (strcmp(argv[1], "--version") == 0) {
        printf("ventra-command " VENTRA_VERSION ", built " __DATE__ "\n");
        return 0;
    }
    char *end = NULL;
    long id = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || id < 1 || id > 65535) return usage();

    HWND tester = FindWindowA(mainClassName, NULL);
    if (tester == NULL) {
        fprintf(stderr, "ventra-command: no Orvel Ventra tester is running\n");
        return 1;
    }
    if (!PostMessageA(tester, WM_COMMAND, MAKEWPARAM((WORD)id, 0), 0)) {
        fprintf(stderr, "ventra-command: the command could not be sent (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    return 0;
}
