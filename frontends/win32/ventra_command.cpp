// ventra-command.exe ID: sends one command identifier to the running tester, as a menu
// item would. It is how a dispenser type is chosen (those commands have no menu item)
// and how scripts drive the tester.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/version.h"

#include "resources/resource.h"
#include "shell/shell.h"

static int usage(void)
{
    fprintf(stderr,
            "usage: ventra-command ID\n"
            "       ventra-command --version\n"
            "  Sends the command ID (1..65535) to the running %s, e.g.\n",
            programName);
    // The dispenser types, four to a line, as the shell names them.
    for (int i = 0; i < DISPENSER_TYPE_COUNT; i++)
        fprintf(stderr, "%s%d %s%s", i % 4 == 0 ? "  " : " ", IDM_TYPE_GILBARCO_CL + i, dispenserTypeNames[i],
                i == DISPENSER_TYPE_COUNT - 1 ? " (dispenser types),\n"
                : i % 4 == 3                  ? ",\n"
                                              : ",");
    fprintf(stderr, "  %d START SERIAL PORT, %d Exit.\n", IDM_START_PORT, IDM_EXIT);
    return 2;
}

int main(int argc, char **argv)
{
    if (argc != 2) return usage();
    if (strcmp(argv[1], "--version") == 0) {
        printf("ventra-command " VENTRA_VERSION ", built " VENTRA_BUILD_DATE "\n");
        return 0;
    }
    char *end = NULL;
    long id = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || id < 1 || id > 65535) return usage();

    HWND tester = FindWindowA(MAIN_CLASS_NAME, NULL);
    if (tester == NULL) {
        fprintf(stderr, "ventra-command: no %s is running\n", programName);
        return 1;
    }
    if (!PostMessageA(tester, WM_COMMAND, MAKEWPARAM((WORD)id, 0), 0)) {
        fprintf(stderr, "ventra-command: the command could not be sent (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    return 0;
}
