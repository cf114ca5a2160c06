// The report's screens, drawn by the tester's views.
#include "field/report_screen.h"

#include <cstring>

#include "screen/screen.h"

// Lends the global screen record to the views for one reply: rscr_draw saves the screen and its
// placement, loads the caller's grid, has draw_view draw once, or twice after a time-out, then
// copies the result out and restores both.
static_assert((int)RPT_ROWS == (int)SCREEN_ROWS && (int)RPT_COLUMNS == (int)SCREEN_COLUMNS,
              "the report's grid is the screen's");

// An unknown letter draws nothing, so the grid comes back as it went in.
static void draw_view(uint8_t letter, int32_t pump, const uint8_t *store, int32_t useSequence, uint8_t *statuses)
{
    switch (letter) {
    case 'V': disp_current_volume(pump, store, useSequence); break;
    case 'T': disp_stored_totals(pump, store, useSequence); break;
    case 'S': disp_sale_info(pump, store, useSequence); break;
    case 'P': disp_price(pump, store, useSequence, statuses); break;
    case 'M': disp_meter_totals(pump, store, useSequence); break;
    case 'F': disp_flow_rate(pump, store, useSequence); break;
    case 'Y': disp_status(pump, store, useSequence); break;
    default: break;
    }
}

// cells and stale are read as well as written: what the view leaves alone survives from earlier
// replies. statuses must hold 16 bytes whatever the letter.
void rscr_draw(uint8_t letter, int32_t pump, const uint8_t *reply, int32_t length, int32_t useSequence,
               const uint8_t *statuses, int32_t timedOut, uint8_t (*cells)[RPT_COLUMNS], uint8_t (*stale)[RPT_COLUMNS])
{
    // Static, so one call at a time: a nested call would overwrite the saved screen.
    static Screen kept;
    static uint8_t store[SCREEN_REPLY_SIZE];
    static uint8_t saved[16];
    kept = screen;
    ViewPlacement placement = viewPlacement;
    memcpy(screen.cells, cells, sizeof screen.cells);
    // The report's marks are stale or not; the screen's values for them are the same.
    static_assert(DISP_FRESH == 0 && DISP_STALE == 1, "a report's stale mark is the screen's");
    memcpy(screen.marks, stale, sizeof screen.marks);
    // These belong to the record too, so restoring kept undoes them.
    screen.replyCheckBad = 0;
    screen.clearPending = 0;
    screen.refusalText = 1;
    memset(store, 0, sizeof store);
    // An overlong reply is cut; with a length of 0 or less, reply is never read.
    if (length > SCREEN_REPLY_SIZE) length = SCREEN_REPLY_SIZE;
    if (length > 0) memcpy(store, reply, (size_t)length);
    // disp_price takes a writable pointer, so it gets a copy, which a second draw reuses.
    memcpy(saved, statuses, sizeof saved);
    draw_view(letter, pump, store, useSequence, saved);
    if (timedOut) {
        // As the poll cycle draws a time-out: no reply, the values kept and marked stale.
        memset(store, 0, sizeof store);
        draw_view(letter, pump, store, useSequence, saved);
    }
    memcpy(cells, screen.cells, sizeof screen.cells);
    for (int32_t row = 0; row < SCREEN_ROWS; row++)
        for (int32_t column = 0; column < SCREEN_COLUMNS; column++)
            stale[row][column] = screen.marks[row][column] == DISP_STALE;
    screen = kept;
    viewPlacement = placement;
    PlatArea whole = {0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1};
    plat_screen_changed(1, whole);
}
