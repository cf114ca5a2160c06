// The report's screens, drawn by the tester's views.
#include "field/report_screen.h"

#include <cstring>

#include "screen/screen.h"

static_assert((int)RPT_ROWS == (int)SCREEN_ROWS && (int)RPT_COLUMNS == (int)SCREEN_COLUMNS,
              "the report's grid is the screen's");

void rscr_draw(uint8_t letter, int32_t pump, const uint8_t *reply, int32_t length, int32_t useSequence,
               const uint8_t *statuses, uint8_t (*cells)[RPT_COLUMNS])
{
    static Screen kept;
    static uint8_t store[SCREEN_REPLY_SIZE];
    static uint8_t saved[16];
    kept = screen;
    ViewPlacement placement = viewPlacement;
    memcpy(screen.cells, cells, sizeof screen.cells);
    screen.clearPending = 0;
    memset(store, 0, sizeof store);
    if (length > SCREEN_REPLY_SIZE) length = SCREEN_REPLY_SIZE;
    if (length > 0) memcpy(store, reply, (size_t)length);
    memcpy(saved, statuses, sizeof saved);
    switch (letter) {
    case 'V': disp_current_volume(pump, store, useSequence); break;
    case 'T': disp_stored_totals(pump, store, useSequence); break;
    case 'S': disp_sale_info(pump, store, useSequence); break;
    case 'P': disp_price(pump, store, useSequence, saved); break;
    case 'M': disp_meter_totals(pump, store, useSequence); break;
    case 'F': disp_flow_rate(pump, store, useSequence); break;
    case 'Y': disp_status(pump, store, useSequence); break;
    default: break;
    }
    memcpy(cells, screen.cells, sizeof screen.cells);
    screen = kept;
    viewPlacement = placement;
    PlatArea whole = {0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1};
    plat_screen_changed(1, whole);
}
