// The operator's side of platform/platform.h: what only the window system can do.
#include "frontends/win32/frontend.h"

#include "link/link.h"
#include "platform/platform.h"

// No owner window: the main window stays usable and goes on getting its messages
// through the message box's own loop. The field kit says more about a port that did not open.
void plat_message_box(const char *caption, const char *text)
{
    if (fkit_message_box(caption, text, comOpenFailure == COM_OPEN_FAILED_OPEN)) return;
    MessageBoxA(NULL, text, caption, MB_OK);
}

// Only the cells named; Windows gathers the requests into one update region, and the
// paint draws the cells that region touches.
void plat_screen_changed(int erase, PlatArea area)
{
    disp_invalidate(area, erase ? TRUE : FALSE);
}

void plat_set_title(const char *text)
{
    SetWindowTextA(mainWindow, text);
}

void plat_open_about(void)
{
    about_open();
}

void plat_shutdown(void)
{
    frontend_shutdown();
}
