// The front end's shared record: the main window and what the kit's lower files must know of
// the higher ones, below every other file of the front end so that none of them has to call
// up to learn it. See frontend.h (the order of the files, and who writes each field).
#include "frontends/win32/frontend.h"

#include "resources/resource.h"

HWND mainWindow;
HINSTANCE appInstance;
UINT_PTR timerId;

const char mainClassName[] = MAIN_CLASS_NAME;

FrontendState frontendState;
