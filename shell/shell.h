// The operator shell's portable part: the serial settings, the operator commands, the
// status line text and the menu tree that every front end shows.
//
// Principles of operation: a command changes settings, the poll engine's selections or
// the screen's clearPending flag, and sets statusDirty where the title must change; the
// front end's loop rebuilds the title once after each message that left statusDirty set.
// What only a front end can do (open an About window, shut down, set a window title) is a
// call out through platform/platform.h.
//
//   cmd_execute          carry out one command identifier (40001..40059; others ignored)
//   status_line_build    the title text into a buffer
//   status_line_update   build it and hand it to the front end
#pragma once

#include <cstdint>

#include "resources/resource.h"

struct SerialSettings {
    int32_t comNumber;  // 1..9
    int32_t baudRate;   // 9600, 4800, 2400, 1200
    int32_t dataBits;   // 7, 8
    int32_t stopBits;   // the number of stop bits: 1 or 2
    int32_t parity;     // 0 none, 1 odd, 2 even
};

extern SerialSettings serialSettings;

// Settings back to their defaults (1, 9600, 8, 1, none).
void settings_reset(void);

void cmd_execute(int32_t commandId);

enum { STATUS_LINE_SIZE = 256 };
void status_line_build(char *out, int32_t size);
void status_line_update(void);

// The fixed texts.
extern const char programName[];     // "Orvel Ventra tester"
extern const char programVersion[];  // "4.00"
extern const char buildDate[];       // the compiler's date, e.g. "Jun 29 2017"
extern const char errorCaption[];    // "Error"
extern const char aboutNote[];       // the About window's line under the maker's name

// The menu tree, in display order. A popup has id 0 and is followed by its items at
// depth + 1. "&" marks the mnemonic letter.
struct MenuEntry {
    int32_t depth;
    const char *text;
    int32_t id;
};
extern const MenuEntry menuEntries[];
extern const int32_t menuEntryCount;

// Dispenser types, commands IDM_TYPE_GILBARCO_CL .. IDM_TYPE_BENNETT_515.
extern const char *const dispenserTypeNames[7];

extern const char zeptBanner[];
