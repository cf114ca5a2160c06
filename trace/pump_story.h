// PUMP: each pump's story over a session, per address and pump: its state as spans (state,
// from, to), the sales seen, each hose's value as it changed for the function polled, the
// refusals and time-outs, and the marks worth a look.
//
// Principles of operation: one module-level record of fixed size, for PUMP_ADDRESSES x
// PUMP_PUMPS pumps; every list is a ring that keeps the newest entries and counts what it
// dropped, so nothing is allocated and a session of any length fits. Only good replies (a
// whole reply with a good check byte, not a refusal) tell a pump's story; the caller says
// which pump the request asked about, and the reply's positions are the views' (one later
// with a sequence character):
//   - Current Volume (V): the pump's state letter (position 6) and, per hose, its state
//     character and volume; a sale is a run of F with the hose whose character is F, from
//     the first reply in F to the first one out of it, with the last volume the hose showed
//     (once the flow has ended, its latest sale);
//   - Status (Y): the state letter of all 16 pumps of the address;
//   - Stored Totals (T, status "0"), Meter Totals (M, the volume meter), Flow Rate Values
//     (F) and Price (P): each hose's value when it differs from the last one seen.
// Times are the caller's seconds (the capture log's clock). A span runs from the reply that
// first showed its state to the reply that showed the next one.
//
// Marks are what was seen, never a diagnosis; each is made once and kept in a ring that the
// caller reads with a cursor (the capture log's notes):
//   - a stored or meter total lower than the last one of the same hose, with no Reset Totals
//     or Load Total sent to the address in between; one near the top (from
//     PUMP_WRAP_HIGH up) that starts again below PUMP_WRAP_LOW has wrapped, not fallen; a
//     total that keeps going down is marked once, again only after it has risen;
//   - a pump in F whose hose volume has not moved for the stall time (once a sale);
//   - a pump in H or A for the hold time (once a span);
//   - a pump refused PUMP_MISSES_FOR_MARK times without one good reply; a pump with good
//     replies that missed (timed out or was refused) PUMP_MISSES_FOR_MARK times.
//
//   pump_clear       everything back to empty; the limits kept
//   pump_limits      the stall time (F, volume not moving) and the hold time (H or A)
//   pump_request     a request went out: R and L to an address excuse a total that goes down
//   pump_reply       a good reply about pump (the request's) at an address
//   pump_refused     a refusal of a request about pump
//   pump_timeout     a request about pump got no reply
//   pump_record      one pump's story, or nullptr outside the table
//   pump_next_mark   the marks made since cursor, one a call
//   pump_mark_name   a mark's name as the log writes it (what=)
//   pump_state_index the index of a state letter in pumpStates, -1 for others
#pragma once

#include <cstdint>

enum {
    PUMP_ADDRESSES = 20,
    PUMP_PUMPS = 16,
    PUMP_HOSES = 8,
    PUMP_SPANS = 32,
    PUMP_SALES = 16,
    PUMP_VALUES = 32,
    PUMP_MARKS = 256,  // the ring of marks the capture log reads
    PUMP_STATES = 4,
    PUMP_TEXT = 12,  // a value's text: 10 characters (a price's two fields: 9), and its end
    PUMP_MISSES_FOR_MARK = 3,
};

// Totals in hundredths: 9,000,000.00 and 1,000,000.00.
#define PUMP_WRAP_HIGH 900000000LL
#define PUMP_WRAP_LOW 100000000LL

extern const char pumpStates[PUMP_STATES + 1];  // "IHAF": idle, handle, armed, flowing

enum PumpMarkKind {
    PUMP_MARK_TOTAL_DOWN = 0,
    PUMP_MARK_NOT_MOVING,
    PUMP_MARK_HELD,
    PUMP_MARK_REFUSED_ALWAYS,
    PUMP_MARK_ANSWERED_SOMETIMES,
    PUMP_MARK_KINDS
};

struct PumpSpan {
    double from, to;
    char state;
};

struct PumpSale {
    double from, to;  // to: -1 while the pump is still in F
    int32_t hose;     // 1-8, 0 when no hose showed F
    char volume[PUMP_TEXT];
};

struct PumpValue {
    double at;
    char letter;  // the function's command letter: T, M, F, P
    int8_t hose;  // 1-8
    char text[PUMP_TEXT];
};

struct PumpMark {
    double at;
    int32_t kind;
    int32_t address, pump, hose;  // hose 0 when the mark is not about one
    char values[64];              // key=value fields: what was seen
};

struct PumpHose {
    char volume[PUMP_TEXT];   // the latest volume Current Volume showed
    double movedAt;           // when it last changed
    char last[4][PUMP_TEXT];  // the latest value per function: T, M, F, P ("" before one)
    int64_t total[2];         // T and M in hundredths, where known
    uint8_t known[2];         // 0 before the first, and after a Reset Totals or Load Total
    uint8_t falling[2];       // marked as going down, and not seen rising since
};

struct PumpRecord {
    int32_t seen;  // any request about it
    int64_t good, refused, timeouts;
    double lastGood;              // valid when good > 0
    double inState[PUMP_STATES];  // seconds in each state over the spans, dropped ones too
    PumpSpan spans[PUMP_SPANS];
    int64_t spanCount;  // every span begun; the ring holds the latest PUMP_SPANS
    PumpSale sales[PUMP_SALES];
    int64_t saleCount;
    PumpValue values[PUMP_VALUES];
    int64_t valueCount;
    PumpHose hoses[PUMP_HOSES];
    int32_t marked[PUMP_MARK_KINDS];  // marks of each kind made for the pump
    int32_t heldMarked;               // the current span's hold mark made
    int32_t stallMarked;              // the current sale's stall mark made
};

void pump_clear(void);
void pump_limits(double stallSeconds, double holdSeconds);
void pump_request(int32_t address, uint8_t letter);
// shift: 1 when the reply carries a sequence character at position 1.
void pump_reply(double at, int32_t address, uint8_t letter, int32_t pump, const uint8_t *reply, int32_t length,
                int32_t shift);
void pump_refused(double at, int32_t address, int32_t pump);
void pump_timeout(double at, int32_t address, int32_t pump);
const PumpRecord *pump_record(int32_t address, int32_t pump);
// The span, sale or value i places back from the newest (0 the newest): nullptr past what
// the ring holds.
const PumpSpan *pump_span(const PumpRecord *r, int32_t back);
const PumpSale *pump_sale(const PumpRecord *r, int32_t back);
const PumpValue *pump_value(const PumpRecord *r, int32_t back);
// 1 with the next mark after *cursor (0 to begin) in out, the cursor moved on; 0 when none
// is left. A cursor left behind by more than PUMP_MARKS skips to the oldest kept.
int32_t pump_next_mark(uint64_t *cursor, PumpMark *out);
const char *pump_mark_name(int32_t kind);
int32_t pump_state_index(char state);
// The size of the module's record in bytes (the figures' memory line).
int64_t pump_size(void);
