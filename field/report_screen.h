// RSCR: the field report's screens: one reply drawn into a grid by the tester's own view
// for its letter (screen/views.cpp), so that the report shows a pump's last reply exactly
// as the tester's screen showed it.
//
// Principles of operation: the views draw into the one screen record of the program. The
// record (and the views' placement) is set aside, the grid handed in is put in its place,
// the view draws, the grid is taken back out and the record restored; what the view asked
// to be repainted is asked again for the whole grid, so that a window showing the screen
// paints the restored cells. It runs on the thread that owns the screen (the UI thread), so
// nothing else sees the grid in between. The reply is laid in a zeroed store of the reply
// store's size: a short reply reads as empty past its end, as in the tester. A refusal is
// drawn as the field kit's screen draws it ("refused"); a pump whose request timed out after
// it is drawn once more with no reply, as the poll cycle does, which keeps its values and
// marks its cell stale.
//
//   rscr_draw   draw one reply (an RptScreenDraw for rpt_write)
#pragma once

#include <cstdint>

#include "trace/report.h"

void rscr_draw(uint8_t letter, int32_t pump, const uint8_t *reply, int32_t length, int32_t useSequence,
               const uint8_t *statuses, int32_t timedOut, uint8_t (*cells)[RPT_COLUMNS], uint8_t (*stale)[RPT_COLUMNS]);
