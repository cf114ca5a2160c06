// ventra-tester.exe: the Orvel Ventra tester as a Windows program.
#include "frontends/win32/frontend.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    // No command line and no show command: every setting starts from its default.
    (void)commandLine;
    (void)showCommand;
    return frontend_run(instance, previousInstance);
}
