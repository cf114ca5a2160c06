// The Windows front end: the main window, its painting, the About window, and the calls
// of platform/platform.h that belong to the operator's side.
//
// Principles of operation: everything here runs on the UI thread. The main window's
// procedure hands each message to the core (timer to the poll cycle, characters to the
// keystroke buffer, commands to the command handling) and the message loop rebuilds the
// title once after every message that left statusDirty set.
//
// The files call one way, from the program's start down to the front end's shared record
// (frontend_state.cpp): main.cpp, operator.cpp, main_window.cpp, field_kit.cpp, the kit's
// windows (find_window.cpp, line_window.cpp, send_window.cpp), kit_settings.cpp, paint.cpp,
// kit_window.cpp, about.cpp. A file calls only files after it; what a lower file must know
// of a higher one (the kit is on, the window moved) is in the shared record, and what a
// higher one must know of a lower one it asks for (findw_step's answer). The core calls up
// only through the seam (operator.cpp's plat_ calls).
//
// The shared record (frontend_state.cpp):
//   mainWindow, appInstance, timerId, mainClassName   the main window, set by main_window.cpp
//   frontendState.kitOn   the field kit is there, set by field_kit.cpp before any window
//   frontendState.windowMoved   the kit's window moved or resized (kit_window.cpp): the
//                         settings to be written (field_kit.cpp writes them and clears it)
//
//   frontend_run          start-up, message loop, result of the program
//   frontend_shutdown     stop the timer, close the gate, stop the tick thread, end the loop
//   disp_paint            WM_PAINT of the main window: the cells asked for, and the cursor; with
//                         the field kit the stale cells in grey and the status strip under the grid
//   disp_invalidate       ask for a repaint of some cells of the grid
//   disp_invalidate_strip ask for a repaint of the status strip
//   disp_strip            the status strip's text ("" for none): repainted when it changed
//   disp_line_down        1 while the started port's line is down: every cell marked stale as it goes
//   about_register        the "About" window class
//   about_open            a further About window
//
// The field kit (field_kit.cpp), there only when the program was started with an option or
// with a settings file beside it (kit_settings.cpp):
//   fkit_prepare          the command line and the settings file, before any window: 1 to go on,
//                         0 to end with *status
//   fkit_on               1 when the kit is there
//   fkit_start            after the shell's start: menu items and their marks, accelerator,
//                         log, the settings file's problems, --com, --start
//   fkit_command          a WM_COMMAND: 1 when the kit took it (its items, and every command
//                         with the capture log's notes around it), 0 when the kit is off
//   fkit_timer            a WM_TIMER: the poll step observed, the line tried again; 0 when off
//   fkit_translate        the F2 and F3 accelerators of the message loop, the kit's windows' keys
//   fkit_message_box      the core's message box: with the kit over the main window, a port that
//                         did not open named with the system's reason; 0 when the kit is off
//   fkit_finish           after the message loop: the log's summary, the settings written
//
// The kit's settings file (kit_settings.cpp):
//   kset_find             before any window: the file found and read, its settings in the
//                         core; 1 when it turns the kit on
//   kset_tell             what was wrong with the file, in a message box
//   kset_port_ready       1 when --start may start the COM port chosen; 0 after saying why not
//   kset_save             the settings now written, when they changed (the window's place
//                         taken first by kwin_remember, by the caller)
//   kset_log_folder       the folder of the last capture log ("" for none)
//   kset_remember_log     a capture log's path: its folder remembered
//   kset_marks            the menu's check marks at the current settings
//
// The kit's main window (kit_window.cpp):
//   kwin_declare_dpi_aware   before any window: the kit draws at each monitor's resolution
//   kwin_placement        the window's place and size before it is made: the remembered ones,
//                         a client area of whole cells for the grid and the status strip
//   kwin_created          once made: the size made right for its monitor and its menu bar
//   kwin_message          the main window's messages of the kit (size, DPI); 1 when taken
//   kwin_font             the grid's font (NULL: the stock fixed font, as bare)
//   kwin_cell             the grid's cell in pixels while the kit's font is used: 1
//   kwin_font_copy        a font like the grid's, for the kit's other windows (theirs to delete)
//   kwin_remember         the window's place, state and text size into the settings
//   kwin_register_class   a window class of the kit's: its name, procedure and background
//
// File > Line (F3) of the field kit (line_window.cpp):
//   linew_register        the Line window class
//   linew_open            the Line window, or closed when it is up
//   linew_step            after a poll step: the page made again when the line had an event
//
// Device > Pumps (F4) of the field kit (pumps_window.cpp):
//   pumpw_register        the Pumps window class
//   pumpw_open            the Pumps window, or closed when it is up
//   pumpw_step            after a poll step: the page made again once a second
//
// Device > Send Request... of the field kit (send_window.cpp):
//   sendw_register        the Send Request window class
//   sendw_open            the window, or the one that is up brought to the front
//   sendw_step            after a poll step: the request followed to its outcome
//   sendw_translate       Enter, Esc and Tab of the message loop for the window
//
// Serial Setup > FIND DEVICE... of the field kit (find_window.cpp):
//   findw_register        the Find Device window class
//   findw_open            start the scan on the COM port of the settings and show the window
//   findw_step            a WM_TIMER: one step of a running scan, the window brought up to date;
//                         1, once, after Use applied a find: START SERIAL PORT is the caller's
//   findw_running         1 while the window's scan runs
//   findw_stop            end a running scan: port and poll engine given back
//   findw_translate       Enter, Esc and Tab of the message loop for the window
#pragma once

#include <windows.h>

#include "platform/platform.h"

extern HWND mainWindow;
extern HINSTANCE appInstance;
extern UINT_PTR timerId;

extern const char mainClassName[];  // MAIN_CLASS_NAME of resources/resource.h

enum {
    MAIN_TIMER_ID = 10000,
    KIT_STRIP_ROWS = 1,  // text rows of the status strip under the grid, with the kit
};

struct FrontendState {
    int32_t kitOn;
    int32_t windowMoved;
};

extern FrontendState frontendState;

int frontend_run(HINSTANCE instance, HINSTANCE previousInstance);
void frontend_shutdown(void);

void disp_paint(HWND window);
void disp_invalidate(PlatArea area, BOOL erase);
void disp_invalidate_strip(void);
void disp_strip(const char *text);
void disp_line_down(int32_t down);

ATOM about_register(HINSTANCE instance, HICON icon);
void about_open(void);

int fkit_prepare(int argc, char **argv, int *status);
int fkit_on(void);
void fkit_start(void);
int fkit_command(int32_t id);
int fkit_timer(void);
int fkit_translate(MSG *message);
int fkit_message_box(const char *caption, const char *text, int32_t openFailure);
void fkit_finish(void);

int kset_find(void);
void kset_tell(void);
int kset_port_ready(void);
void kset_save(void);
const char *kset_log_folder(void);
void kset_remember_log(const char *path);
void kset_marks(void);

void kwin_declare_dpi_aware(void);
void kwin_placement(int *x, int *y, int *width, int *height, int *show);
void kwin_created(void);
int kwin_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
HFONT kwin_font(void);
int kwin_cell(int *width, int *height);
HFONT kwin_font_copy(void);
void kwin_remember(void);
void kwin_register_class(const char *name, WNDPROC procedure, HBRUSH background);

void linew_register(void);
void linew_open(void);
void linew_step(void);

void pumpw_register(void);
void pumpw_open(void);
void pumpw_step(void);

void sendw_register(void);
void sendw_open(void);
void sendw_step(void);
int sendw_translate(MSG *message);

void findw_register(void);
void findw_open(void);
int findw_step(void);
int findw_running(void);
void findw_stop(void);
int findw_translate(MSG *message);
