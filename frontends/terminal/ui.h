// The terminal front end's curses side: the loop, the drawing and the operator's-side
// calls of platform/platform.h (operator.cpp).
//
// Principles of operation: one UI thread runs the same loop as the Windows message
// loop, and is the tick thread too: each 10 ms step runs one tick (tick_step), then one
// step of the poll cycle, on a fixed grid of the monotonic clock. Each pass waits on the
// keyboard until the next step is due; with no port started, or with the started port's
// line down, the steps rest and the wait lasts until a key, a signal (a resize among
// them), the line's next reopen, or a title or viewport that is due. A pass handles at
// most one key and at most one step, rebuilds the status line after each of them that
// left statusDirty set, and redraws the whole terminal at most once, only when something
// asked for it, and then only what changed.
// The terminal's title gets the status line when it changes apart from the T and R
// indicators, or at most once a second (TITLE_EVERY_MS) when only they flip. A message box runs the same
// passes in a loop of its own until it is closed, as a Windows message box's loop goes on
// dispatching the main window's timer messages. On a terminal shorter than the whole
// screen, the grid shows through a viewport (viewport.h) that follows the work unless the
// operator holds it with the scroll keys; the key bar on the last row names the keys that
// do something, and F1 brings up the page of every key (keys.h).
//
//   loop_start       start-up: first paint, status line, 10 ms step (no tick thread), gate,
//                    port table, screen
//   loop_run         passes until the shut-down has ended the loop
//   loop_pass        one pass: a key, a step, a redraw
//   loop_stop        the shut-down: the core stopped, the loop ended (plat_shutdown's work)
//   loop_box         a box over the screen that the loop goes on under, until a key closes it
//   loop_command     an operator command, as the menu gives it (START SERIAL PORT for --start)
//   term_message_box a box, modal: the loop's passes go on until it is closed (operator.cpp)
//   term_open        curses on the terminal; restores it at exit and on a fatal signal
//   term_close       the terminal back as it was
//   term_suspend_if_asked  gives the terminal back and stops, on SIGTSTP
//   term_padded      a terminfo string with its padding worked out, for what the program
//                    writes to the terminal itself
//   draw_all         the whole terminal: status line, menu bar, grid in its viewport, key
//                    bar, open menus, boxes, help page
//   draw_changes     only what changed since the last draw: the grid's changed cells and
//                    the cursor's old and new cells, the status line when its text changed;
//                    draw_all when anything else may have (an overlay up, the view moved)
//   view_key         the keys of the help page, the statistics page, the Line page and the
//                    viewport; 1 when it took the key
//   view_line_rows   the Line page's rows: from the menu bar row to the one above the last
//   view_idle        the viewport follows again after VIEW_RESUME_MS without a key
//   view_place       the viewport's rows for this terminal, its top updated: draw_all's
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontends/terminal/menu_model.h"
#include "frontends/terminal/viewport.h"
#include "screen/screen.h"
#include "shell/shell.h"

enum {
    UI_STATUS_ROW = 0,
    UI_MENU_ROW = 1,
    UI_GRID_ROW = 2,
    UI_NEEDED_COLUMNS = VIEW_MIN_COLUMNS,
    UI_NEEDED_ROWS = VIEW_MIN_ROWS,
    UI_MAX_BOXES = 4,
    UI_DETAIL_SIZE = 2400,  // a box's lines under its text: a path and the settings file's problems
    UI_LINE_PAGE_MAX_ROWS = 256,
    TITLE_EVERY_MS = 1000,
    STATS_EVERY_MS = 1000,
};

struct TermUi {
    int32_t running;                // 1 from start-up until the shut-down ends the loop
    int32_t stepping;               // the 10 ms step is on (the Windows timer)
    int64_t nextStepNs;             // when the next step is due, monotonic nanoseconds
    int32_t resting;                // the steps rest: no port started, or its line down
    int32_t screenDirty;            // something asked for a whole redraw during this pass
    int32_t gridDirty;              // cells of the grid changed: the rows marked in gridRows
    int32_t statusChanged;          // the status line's text changed
    uint8_t gridRows[SCREEN_ROWS];  // 1: cells gridFirst to gridLast of the row changed
    int32_t gridFirst[SCREEN_ROWS];
    int32_t gridLast[SCREEN_ROWS];
    int32_t drawnTop;  // the viewport's top, and the cursor, as last drawn
    int32_t drawnCursorRow;
    int32_t drawnCursorColumn;
    int32_t everCleared;  // the grid has been cleared at least once
    int32_t boxCount;     // open message boxes, the last one on top
    const char *boxCaption[UI_MAX_BOXES];
    const char *boxText[UI_MAX_BOXES];
    char boxDetail[UI_MAX_BOXES][UI_DETAIL_SIZE];  // lines under the text ("\n" between), "" for none
    int32_t aboutCount;                            // open About boxes (drawn on top of each other)
    char title[STATUS_LINE_SIZE];
    char titleOnTerminal[STATUS_LINE_SIZE];  // the terminal's own title, as last sent
    int64_t titleSentMs;
    int32_t titlePending;  // title differs from titleOnTerminal, or may
    int64_t titleDueMs;    // a title held back by the once-a-second rule goes out then
    int32_t setTerminalTitle;
    int32_t cursesOn;
    int32_t viewTop;     // the first screen row shown
    int32_t viewHeld;    // scrolled by hand: viewTop stands until End or VIEW_RESUME_MS
    int64_t lastKeyMs;   // monotonic time of the latest key
    int32_t helpOpen;    // the F1 page is up
    int32_t helpTop;     // its first line shown, when the terminal is too short for all
    int32_t reconnect;   // lines that hang up are opened again by themselves
    int32_t lineDown;    // the started port's line is down: "line down" on the menu bar row
    uint32_t lineDowns;  // lines gone down and come back up, as the POSIX layer counts them
    uint32_t lineUps;
    int32_t inputEnded;  // the terminal's input has ended: the loop stops, exit status 1
    int32_t statsOpen;   // the F2 statistics page is up
    int32_t lineOpen;    // the F3 Line page is up
    uint64_t lineDrawn;  // the Line view's events when the page was last drawn
    int64_t statsDueMs;  // its next redraw when nothing else changes it: the times on it move on
    int32_t pumpsOpen;   // the F4 Pumps page is up (redrawn as the statistics page is)
    int32_t pumpsPick;   // its pump, 0-7 of the bank polled
    int32_t pumpsStory;  // 1: the picked pump's whole story
};

// The front end's shared record (ui_state.cpp), read and written by all its files.
extern TermUi termUi;

void loop_start(int32_t reconnect);
void loop_run(void);
void loop_pass(void);
void loop_stop(void);
void loop_box(const char *caption, const char *text, const char *detail);
void loop_command(int32_t id);

// A box of the operator's side with lines under its text ("\n" between them), as
// plat_message_box shows the core's: modal, the loop's passes going on until it is closed.
void term_message_box(const char *caption, const char *text, const char *detail);

// Why this terminal cannot be used (no terminal on stdin or stdout, TERM unset, unknown or
// dumb), or nullptr when it can. term_open adds the check for cursor addressing.
const char *term_unusable(void);
// 1 when curses runs; 0 with *why set when the terminal cannot be used.
int term_open(const char **why);
void term_close(void);
void term_send_title(void);
// A terminfo string (as tigetstr or tiparm give it) appended at out + *length as the terminal
// is to get it: through tputs, which turns the padding a description may carry ("$<5>")
// into the delay it means, never into text. 1 with *length moved on; 0 (*length as it was)
// for a missing string or one that does not fit.
int term_padded(const char *text, char *out, size_t size, size_t *length);
// After a SIGTSTP: the terminal given back and the program stopped; 1 once it has been
// continued, when the screen must be drawn whole.
int term_suspend_if_asked(void);
// The handler for a signal, with no SA_RESTART: it interrupts the loop's wait for a key.
void term_catch_signal(int number, void (*handler)(int));

void draw_all(void);
void draw_changes(void);

int view_key(const MenuKey &key);
void view_idle(void);
ViewLayout view_place(void);
int32_t view_help_rows(void);
int32_t view_line_rows(void);
