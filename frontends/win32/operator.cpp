// The operator's side of platform/platform.h: what only the window system can do.
#include "frontends/win32/frontend.h"

#include "platform/platform.h"

// No owner window: the main window stays usable and goes on getting its messages
// through the message box's own loop.
void plat_message_box(const char *caption, const char *text)
{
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
    SetWindowTextA(mainWindow, fkit_title(text));
}

void plat_open_about(void)
{
    about_open();
}

void plat_shutdown(void)
{
    frontend_shutdown();
}
