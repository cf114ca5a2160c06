// DISP: the 80 x 30 character screen and the reply views.
//
// Principles of operation: everything shown goes through disp_write, a small terminal
// interpreter over the grid: ordinary bytes are stored at the cursor (wrapping at column
// 80, scrolling at row 30), LF starts the next row, ESC x x J clears, and the 8-byte
// ESC [ rr ; cc H moves the cursor. Reply bytes reach it untrusted, so a sequence that
// would leave the grid is ignored and a sequence cut short by the text's terminating 0
// ends the write: nothing is ever stored outside the grid or read past that 0.
// Painting is the front end's: it reads screen.cells and the cursor. Only what changed is
// asked for: each write names the runs of cells whose byte it changed (a byte stored over
// the same byte changes nothing), and the cell the front end last showed the cursor in
// once the cursor has left it; a clear or a scroll names the whole grid. A repaint draws
// the cursor's present cell, and the front end then calls disp_shown. Writing the same
// reply twice thus asks for two cells only.
//
// Each cell also carries a mark, its own, saying how far what it shows can be trusted:
// fresh (written by the latest reply of its pump), stale (a value its pump no longer
// confirms: the last values of a pump that timed out, lines a busy or status-only reply
// did not write, every cell while the line is down or no port polls) or check-bad (written
// by a reply whose check byte was wrong: junk, not values). The views mark what they draw;
// the line going down, a START that found no port and a scan that takes the port mark every
// cell stale (disp_stale_all), and only a good reply of the cell's own pump makes it fresh
// again. A clear makes every cell fresh. The front ends with the field kit draw the marks
// (dim or grey, and a mark of its own for a bad check byte); the bare Windows program does
// not, and the marks never change a byte of the grid. A change of a mark asks for a
// repaint of the cells it changed, as a changed byte does.
//
//   disp_write     interpret count bytes of text (at least one item), then ask for a repaint
//   disp_goto      move the cursor with the 8-byte sequence
//   disp_newline   line feed with scroll (disp_write's)
//   disp_clear     blank the grid, home the cursor, clear clearPending
//   disp_reset     disp_clear at start-up
//   disp_shown     the front end has drawn the grid with the cursor where it is now
//   disp_mark      mark an area's cells DISP_FRESH, DISP_STALE or DISP_CHECK_BAD
//   disp_stale_all every cell stale: the line is down, or no port polls
//   disp_init      every record back to program start: cells 0 (tests and fuzzing)
//
// The views lay one reply out in the pump's cell (see views.cpp). A view reads only what
// its reply brought: positions from the reply's end (its first EOT) on read as empty and are
// drawn as blanks. A view marks the rows it wrote from the reply fresh (check-bad when
// replyCheckBad says the reply's check byte was wrong), the rows of its cell it left as they
// were stale, and the whole cell stale after a time-out. A refusal (":" [sequence] address "?" letter EOT) shows its header and
// then, where refusalText is set (the field kit), "refused"; blank lines otherwise.
//   disp_reply_end   where the reply in a store ends: the position of its first EOT
//   disp_refusal     1 when the store holds a refusal
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum { SCREEN_ROWS = 30, SCREEN_COLUMNS = 80 };

// The reply store the views read: the poll engine's reply buffer has exactly this size.
enum { SCREEN_REPLY_SIZE = 500 };

// A cell's mark: what the value it shows is worth.
enum DispMark {
    DISP_FRESH = 0,      // written by its pump's latest reply
    DISP_STALE = 1,      // a value its pump no longer confirms
    DISP_CHECK_BAD = 2,  // written by a reply whose check byte was wrong
};

struct Screen {
    uint8_t cells[SCREEN_ROWS][SCREEN_COLUMNS];
    int32_t cursorRow;
    int32_t cursorColumn;
    int32_t clearPending;
    PlatArea run;      // the run of cells, on one row, that the write under way changed
    int32_t runOpen;   // 1: run holds cells not yet asked for
    int32_t shownRow;  // the cursor's cell as the front end last drew it
    int32_t shownColumn;
    int32_t shownAsked;                          // 1: that cell has been named since, as the cursor left it
    uint8_t marks[SCREEN_ROWS][SCREEN_COLUMNS];  // DispMark of each cell
    int32_t refusalText;                         // 1: a refused request shows "refused" (the field kit)
    int32_t replyCheckBad;                       // 1: the reply the next view draws failed its check byte
};

struct ViewPlacement {
    int32_t cellRow;
    int32_t cellColumn;
};

extern Screen screen;
extern ViewPlacement viewPlacement;

void disp_write(const char *text, int32_t count);
void disp_goto(int32_t row, int32_t column);
void disp_newline(void);
void disp_clear(void);
void disp_reset(void);
void disp_shown(void);
// Cells top..bottom x left..right (clipped to the grid) given a DispMark.
void disp_mark(PlatArea area, int32_t given);
void disp_stale_all(void);

// Every cell 0, cursor home and shown there, clearPending 0, placement 0: the state at
// program start (tests and fuzzing; disp_reset is start-up's blank screen).
void disp_init(void);

// Reply views. reply is the SCREEN_REPLY_SIZE-byte reply store; useSequence says whether the
// request it answers carried a sequence character.
int32_t disp_reply_end(const uint8_t *reply);  // SCREEN_REPLY_SIZE when the store holds no EOT
int disp_refusal(const uint8_t *reply, int32_t useSequence);
void disp_cell(int32_t pumpIndex);
void disp_field(const uint8_t *field);
void disp_current_volume(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);
void disp_stored_totals(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);
void disp_sale_info(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);
void disp_price(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence, const uint8_t *savedStatuses);
void disp_meter_totals(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);
void disp_flow_rate(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);
void disp_status(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);

extern const char dispBanner[];
