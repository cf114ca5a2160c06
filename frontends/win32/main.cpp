// ventra-tester.exe: the Orvel Ventra tester as a Windows program.
#include "frontends/win32/frontend.h"

#include <cstdlib>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    // No show command; the command line as the C runtime split it. Without an option every
    // setting starts from its default, as it always has.
    (void)commandLine;
    (void)showCommand;
    int status = 0;
    if (!fkit_prepare(__argc, __argv, &status)) return status;
    return frontend_run(instance, previousInstance);
}
