// The reply views: one reply laid out in its pump's cell of the screen.
//
// Eight cells of 17 columns in two bands of 11 rows; a pump's cell is its index modulo 8
// (Sale Info: modulo 4, top band only). Each view writes a header at the cell's origin
// and one line per hose below it, reading the reply at fixed positions, one later when
// the request carried a sequence character. Lines are not blanked first.
#include <cstdio>
#include <cstring>

#include "screen/screen.h"

enum { FIELD_LENGTH = 10, HOSES = 8, LAST_PLACED_INDEX = 31 };

ViewPlacement viewPlacement;

static const int32_t cellColumns[4] = {1, 18, 35, 52};

// Text formatted by the view, handed to the writer with its string length.
static void write_text(const char *text)
{
    disp_write(text, (int32_t)strlen(text));
}

void disp_cell(int32_t pumpIndex)
{
    if (pumpIndex < 0 || pumpIndex > LAST_PLACED_INDEX) return;
    int32_t cell = pumpIndex % 8;
    viewPlacement.cellRow = cell < 4 ? 1 : 12;
    viewPlacement.cellColumn = cellColumns[cell % 4];
    disp_goto(viewPlacement.cellRow, viewPlacement.cellColumn);
}

void disp_field(const uint8_t *field)
{
    int32_t count = 0;
    while (count < FIELD_LENGTH && field[count] != 0) count++;
    disp_write((const char *)field, count);
}

// Reply byte at a layout position; positions past the store (reachable only by a pump
// index no poll request carries) read as 0.
static uint8_t at(const uint8_t *reply, int32_t useSequence, int32_t position)
{
    int32_t index = position + (useSequence != 0 ? 1 : 0);
    if (index < 0 || index >= SCREEN_REPLY_SIZE) return 0;
    return reply[index];
}

static const uint8_t *field_at(const uint8_t *reply, int32_t useSequence, int32_t position)
{
    return reply + position + (useSequence != 0 ? 1 : 0);
}

// Steps 1 and 2 of every view: a pending clear takes the whole call.
static int clear_instead(void)
{
    if (screen.clearPending == 1) {
        disp_clear();
        return 1;
    }
    return 0;
}

static void header(const char *format, int32_t pumpIndex)
{
    char text[32];
    snprintf(text, sizeof text, format, (int)(pumpIndex + 1));
    write_text(text);
}

static void header_with(const char *format, int32_t pumpIndex, uint8_t character)
{
    char text[32];
    snprintf(text, sizeof text, format, (int)(pumpIndex + 1), character);
    write_text(text);
}

// Moves to hose h's line and writes its label.
static void hose_line(int32_t hose, const char *labelFormat)
{
    char text[16];
    viewPlacement.cellRow++;
    disp_goto(viewPlacement.cellRow, viewPlacement.cellColumn);
    snprintf(text, sizeof text, labelFormat, (int)hose);
    write_text(text);
}

static int no_reply(const uint8_t *reply)
{
    return reply[0] == 0;
}

// A header's state character: a space when no reply came, never a byte that an earlier
// reply (another pump's) left in the store.
static uint8_t state_at(const uint8_t *reply, int32_t useSequence, int32_t position)
{
    return no_reply(reply) ? (uint8_t)' ' : at(reply, useSequence, position);
}

void disp_current_volume(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    header_with("P# %02d S: %c", pumpIndex, state_at(reply, useSequence, 6));
    if (no_reply(reply)) return;
    for (int32_t h = 1; h <= HOSES; h++) {
        hose_line(h, "H#%d ");
        // The hose's state letter: one character, or none for a 0 byte, as "%c" formats it.
        const char state[2] = {(char)at(reply, useSequence, 7 + 12 * (h - 1)), 0};
        write_text(state);
        disp_field(field_at(reply, useSequence, 8 + 12 * (h - 1)));
    }
}

// Status "0": the header says I and the totals follow; "1": B alone; else the byte alone.
static int status_header(int32_t pumpIndex, uint8_t status)
{
    if (status == '0') {
        header("P# %02d S: I", pumpIndex);
        return 1;
    }
    if (status == '1')
        header("P# %02d S: B", pumpIndex);
    else
        header_with("P# %02d S: %c", pumpIndex, status);
    return 0;
}

void disp_stored_totals(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    if (!status_header(pumpIndex, state_at(reply, useSequence, 4))) return;
    if (no_reply(reply)) return;
    for (int32_t h = 1; h <= HOSES; h++) {
        hose_line(h, "H#%d ");
        disp_field(field_at(reply, useSequence, 6 + 11 * (h - 1)));
    }
}

void disp_sale_info(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    if (pumpIndex >= 0 && pumpIndex <= LAST_PLACED_INDEX) {
        viewPlacement.cellRow = 1;
        viewPlacement.cellColumn = cellColumns[pumpIndex % 4];
        disp_goto(1, viewPlacement.cellColumn);
    }
    if (!status_header(pumpIndex, state_at(reply, useSequence, 3))) return;
    if (no_reply(reply)) return;
    static const char *const labels[3] = {"VL%d ", "CR%d ", "CA%d "};
    for (int32_t k = 1; k <= HOSES; k++) {
        viewPlacement.cellRow++;
        for (int32_t part = 0; part < 3; part++) {
            char text[16];
            disp_goto(viewPlacement.cellRow + 9 * part, viewPlacement.cellColumn);
            snprintf(text, sizeof text, labels[part], (int)k);
            write_text(text);
            disp_field(field_at(reply, useSequence, 6 + 11 * part + 34 * (k - 1)));
        }
    }
}

void disp_price(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence, const uint8_t *savedStatuses)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    uint8_t status = pumpIndex >= 0 && pumpIndex < 16 ? savedStatuses[pumpIndex] : 0;
    if (status == 0) return;
    header_with("P# %02d S: %c", pumpIndex, status);
    if (no_reply(reply)) return;
    for (int32_t h = 1; h <= HOSES; h++) {
        char text[16];
        const uint8_t *first = field_at(reply, useSequence, 5 + 9 * (h - 1));
        const uint8_t *second = field_at(reply, useSequence, 9 + 9 * (h - 1));
        hose_line(h, "H#%d ");
        // One string: a 0 among the eight reply bytes ends it there.
        snprintf(text, sizeof text, "%c%c%c%c %c%c%c%c  ", first[0], first[1], first[2], first[3], second[0], second[1],
                 second[2], second[3]);
        write_text(text);
    }
}

void disp_meter_totals(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    header("P# %02d   M ", pumpIndex);
    if (no_reply(reply)) return;
    for (int32_t h = 1; h <= HOSES; h++) {
        hose_line(h, "H#%d ");
        disp_field(field_at(reply, useSequence, 16 + 22 * (h - 1)));
        disp_write(" ", 1);
    }
}

void disp_flow_rate(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    header("P# %02d  FR ", pumpIndex);
    if (no_reply(reply)) return;
    for (int32_t h = 1; h <= HOSES; h++) {
        const uint8_t *digits = field_at(reply, useSequence, 5 + 5 * (h - 1));
        // Read as decimal digits without checking them: a space counts as -16.
        int32_t value = 0;
        for (int32_t i = 0; i < 4; i++) value = value * 10 + ((int8_t)digits[i] - 48);
        char text[32];
        hose_line(h, "H#%d ");
        snprintf(text, sizeof text, "%4.1f", (double)value / 10.0);
        write_text(text);
    }
}

void disp_status(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    header("P# %02d  ST ", pumpIndex);
    if (no_reply(reply)) return;
    viewPlacement.cellRow++;
    disp_goto(viewPlacement.cellRow, viewPlacement.cellColumn);
    uint8_t state = at(reply, useSequence, 4 + 2 * pumpIndex);
    uint8_t hose = at(reply, useSequence, 5 + 2 * pumpIndex);
    char text[32];
    switch (state) {
    case '9': snprintf(text, sizeof text, "Unknown"); break;
    case 'I': snprintf(text, sizeof text, "H#%c IDLE   ", hose); break;
    case 'H': snprintf(text, sizeof text, "H#%c HANDLE ", hose); break;
    case 'A': snprintf(text, sizeof text, "H#%c ARMED  ", hose); break;
    case 'F': snprintf(text, sizeof text, "H#%c FLOWING", hose); break;
    default: snprintf(text, sizeof text, "H#%c %c", hose, state); break;
    }
    write_text(text);
}
