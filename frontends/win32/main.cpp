// ventra-tester.exe: the Orvel Ventra tester as a Windows program.
#include "frontends/win32/frontend.h"

#include <cstdlib>

// The parameters keep the names that windows.h declares them with.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int)
{
    // No show command; the command line as the C runtime split it. Without an option every
    // setting starts from its default, as it always has.
    int status = 0;
    if (!fkit_prepare(__argc, __argv, &status)) return status;
    return frontend_run(hInstance, hPrevInstance);
}
