// FIND: Serial Setup > FIND DEVICE..., the scan in a box over the screen, apart from curses.
//
// Principles of operation: the box starts the shared scan (shell/scan.h) on the COM port
// of the serial settings and steps it on every pass of the loop, which goes on running
// (keys, the poll cycle, which has no port while the scan runs). The box lists every
// result as it comes; Up and Down choose one, Enter on a found device applies its
// setting and device pair and asks for START SERIAL PORT, Esc stops a running scan and
// closes the box once it has ended. The operator's settings stay as they were unless a
// find is used.
//
//   find_box_open        start the scan and show the box: 1 when it runs, 0 when the port could not be opened
//   find_box_step        one step of the scan: 1 when the box must be drawn again
//   find_box_key         a key while the box is up: the command to carry out (IDM_START_PORT) or 0
//   find_box_status      the box's first line: what is being tried, or how the scan ended
//   find_box_result      result index as a line of the list
#pragma once

#include <cstdint>

#include "frontends/terminal/menu_model.h"

enum { FIND_LIST_ROWS = 8, FIND_LINE_SIZE = 80 };

struct FindBox {
    int32_t open;
    int32_t selected;     // the result under the highlight
    int32_t listTop;      // the first result shown
    int32_t drawnProbes;  // the progress and results as last drawn
    int32_t drawnResults;
    int32_t drawnPhase;
};

extern FindBox findBox;

int find_box_open(int64_t nowMs);
int find_box_step(int64_t nowMs);
int32_t find_box_key(const MenuKey &key);
void find_box_status(char *out, int32_t size);
void find_box_result(int32_t index, char *out, int32_t size);
