// The operator shell's portable part: the serial settings, the operator commands, the
// status line text and the menu tree that every front end shows.
//
// Principles of operation: a command changes settings, the poll engine's selections or
// the screen's clearPending flag, and sets statusDirty where the title must change; the
// front end's loop rebuilds the title once after each message that left statusDirty set.
// What only a front end can do (open an About window, shut down, set a window title) is a
// call out through platform/platform.h.
//
// Start-up and shut-down are the front end's, around the portable steps here, in this order:
//   start-up   first paint; status_line_update; (the instance handle); the 10 ms timer;
//              shell_start: tick thread, gate, port table, blank screen; then the loop
//   loop       after every message (key, command, timer step): shell_after_message
//   shut-down  the timer stopped; shell_stop: gate closed, tick thread stopped; loop ended
// A front end whose loop runs tick_step itself, once before each poll step, starts with
// shell_start_own_ticks instead: the same steps without the tick thread.
//
//   shell_start          start-up's portable steps: tick thread, irqc_init, com_init_table, disp_reset
//   shell_start_own_ticks  the same without the tick thread, for a loop that ticks itself
//   shell_after_message  the loop's step after every message: the status line when statusDirty
//   shell_stop           shut-down's portable steps: irqc_close, then the tick thread's stop (tick_stop's result)
//   shell_init           every core record back to program start (tests and fuzzing)
//   settings_init        the serial settings back to their defaults
//   cmd_execute          carry out one command identifier (40001..40059; others ignored)
//   status_line_build    the title text into a buffer
//   status_line_update   build it and hand it to the front end
#pragma once

#include <cstdint>

#include "poll/poll.h"
#include "resources/resource.h"

enum {
    SHELL_TIMER_MS = POLL_TICK_MS,  // the poll timer (WM_TIMER, the terminal's step) runs at the tick's pace
    SHELL_TICK_STACK_SIZE = 1000000,
};

void shell_start(void);
void shell_start_own_ticks(void);
void shell_after_message(void);
int shell_stop(void);  // 1 when the tick thread has ended, 0 after giving up
void shell_init(void);

struct SerialSettings {
    int32_t comNumber;  // 1..9
    int32_t baudRate;   // 9600, 4800, 2400, 1200
    int32_t dataBits;   // 7, 8
    int32_t stopBits;   // the number of stop bits: 1 or 2
    int32_t parity;     // 0 none, 1 odd, 2 even
};

extern SerialSettings serialSettings;

// Settings back to their defaults (1, 9600, 8, 1, none), as at program start.
void settings_init(void);

void cmd_execute(int32_t commandId);

enum { STATUS_LINE_SIZE = 256 };
void status_line_build(char *out, int32_t size);
void status_line_update(void);

// The fixed texts.
extern const char programName[];     // "Orvel Ventra tester"
extern const char programVersion[];  // "4.00"
extern const char buildDate[];       // the build date (VENTRA_BUILD_DATE), e.g. "Jun 29 2017"
// The About window's texts, below the program's name and version.
extern const char aboutDescription[];  // "Ventra Test Utility"
extern const char aboutMaker[];        // "Marrowby"
extern const char aboutNote[];         // the line under the maker's name

// The menu tree, in display order. A popup has id 0 and is followed by its items at
// depth + 1. "&" marks the mnemonic letter.
struct MenuEntry {
    int32_t depth;
    const char *text;
    int32_t id;
};
extern const MenuEntry menuEntries[];
extern const int32_t menuEntryCount;

// Dispenser types, commands IDM_TYPE_GILBARCO_CL .. IDM_TYPE_BENNETT_515 in order.
enum { DISPENSER_TYPE_COUNT = IDM_TYPE_BENNETT_515 - IDM_TYPE_GILBARCO_CL + 1 };
extern const char *const dispenserTypeNames[DISPENSER_TYPE_COUNT];

extern const char zeptBanner[];
