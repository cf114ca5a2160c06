// The Windows front end: the main window, its painting, the About window, and the calls
// of platform/platform.h that belong to the operator's side.
//
// Principles of operation: everything here runs on the UI thread. The main window's
// procedure hands each message to the core (timer to the poll cycle, characters to the
// keystroke buffer, commands to the command handling) and the message loop rebuilds the
// title once after every message that left statusDirty set.
//
//   frontend_run          start-up, message loop, result of the program
//   frontend_shutdown     stop the timer, close the gate, stop the tick thread, end the loop
//   disp_paint            WM_PAINT of the main window: the cells asked for, and the cursor
//   disp_invalidate       ask for a repaint of some cells of the grid
//   about_register        the "About" window class
//   about_open            a further About window
#pragma once

#include <windows.h>

#include "platform/platform.h"

extern HWND mainWindow;
extern HINSTANCE appInstance;
extern UINT_PTR timerId;

extern const char mainClassName[];  // MAIN_CLASS_NAME of resources/resource.h

enum { MAIN_TIMER_ID = 10000 };

int frontend_run(HINSTANCE instance, HINSTANCE previousInstance);
void frontend_shutdown(void);

void disp_paint(HWND window);
void disp_invalidate(PlatArea area, BOOL erase);

ATOM about_register(HINSTANCE instance, HICON icon);
void about_open(void);
