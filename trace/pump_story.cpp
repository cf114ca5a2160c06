// Each pump's story, in fixed memory.
#include "trace/pump_story.h"

#include <cstdio>
#include <cstring>

// Requests, replies, refusals and time-outs are turned into a record per address and pump: spans
// of one state, sales, changed values and marks for conditions worth reporting. pump_reply sends V
// replies through see_volumes, Y replies to see_state and T, M, F and P replies to see_values, and
// every outcome for a valid pump ends in see_misses. Spans, sales, values and marks sit in rings
// of fixed size, where a new entry overwrites the oldest while the count keeps growing. Calls
// should come in time order, since durations are differences between the times given.
const char pumpStates[PUMP_STATES + 1] = "IHAF";

static const char *const markNames[PUMP_MARK_KINDS] = {
    "total-down", "not-moving", "held", "refused-always", "answered-sometimes",
};

// Zero is the empty story: the record is set aside at start-up, never in the program file.
struct PumpModule {
    PumpRecord pumps[PUMP_ADDRESSES][PUMP_PUMPS];
    PumpMark marks[PUMP_MARKS];
    // Counts every mark since pump_clear, not just those still in the ring.
    uint64_t markCount;
};

static PumpModule story;
// Kept outside story, so pump_clear leaves the limits as they were set.
static double stallSeconds = 60.0, holdSeconds = 300.0;

// The functions whose values are kept, in PumpHose::last's order.
static const char valueLetters[] = "TMFP";

void pump_clear(void)
{
    // This also sets markCount back to 0: a cursor kept for pump_next_mark must restart at 0, or
    // it gets nothing until the count passes it.
    memset(&story, 0, sizeof story);
}

void pump_limits(double stall, double hold)
{
    stallSeconds = stall;
    holdSeconds = hold;
}

int64_t pump_size(void)
{
    return (int64_t)sizeof story;
}

const char *pump_mark_name(int32_t kind)
{
    return kind >= 0 && kind < PUMP_MARK_KINDS ? markNames[kind] : "";
}

int32_t pump_state_index(char state)
{
    // strchr would match the terminating 0 and give an index one past the last state.
    const char *at = state != 0 ? strchr(pumpStates, state) : nullptr;
    return at != nullptr ? (int32_t)(at - pumpStates) : -1;
}

static PumpRecord *record_of(int32_t address, int32_t pump)
{
    // Callers may pass a pump of -1, as xfact_pump gives when a request names none; null makes
    // them ignore the exchange.
    if (address < 0 || address >= PUMP_ADDRESSES || pump < 0 || pump >= PUMP_PUMPS) return nullptr;
    return &story.pumps[address][pump];
}

const PumpRecord *pump_record(int32_t address, int32_t pump)
{
    return record_of(address, pump);
}

template <typename T, int N> static T *ring_at(T (&ring)[N], int64_t count, int32_t back)
{
    // back 0 is the newest entry. With 4 slots and 6 entries made, back 0 is slot 5 % 4 = 1, back
    // 3 is slot 2, and back 4 is already overwritten, so null.
    if (back < 0 || back >= count || back >= N) return nullptr;
    return &ring[(count - 1 - back) % N];
}

const PumpSpan *pump_span(const PumpRecord *r, int32_t back)
{
    return ring_at(const_cast<PumpRecord *>(r)->spans, r->spanCount, back);
}

const PumpSale *pump_sale(const PumpRecord *r, int32_t back)
{
    // Points at the live slot, not a copy: a later reply that ends the sale changes it in place,
    // which take_exchange in trace/pump_csv.cpp relies on. The slot is reused once enough newer
    // sales have come.
    return ring_at(const_cast<PumpRecord *>(r)->sales, r->saleCount, back);
}

const PumpValue *pump_value(const PumpRecord *r, int32_t back)
{
    return ring_at(const_cast<PumpRecord *>(r)->values, r->valueCount, back);
}

int32_t pump_next_mark(uint64_t *cursor, PumpMark *out)
{
    // A reader that fell behind skips what was overwritten: with PUMP_MARKS + 5 marks made, a
    // cursor at 0 moves to 5.
    if (*cursor + PUMP_MARKS < story.markCount) *cursor = story.markCount - PUMP_MARKS;
    if (*cursor >= story.markCount) return 0;
    *out = story.marks[*cursor % PUMP_MARKS];
    ++*cursor;
    return 1;
}

static void mark(PumpRecord *r, double at, int32_t kind, int32_t address, int32_t pump, int32_t hose,
                 const char *values)
{
    PumpMark &m = story.marks[story.markCount % PUMP_MARKS];
    story.markCount++;
    m.at = at;
    m.kind = kind;
    m.address = address;
    m.pump = pump;
    m.hose = hose;
    snprintf(m.values, sizeof m.values, "%s", values);
    // see_misses reads this count to give its marks only once.
    r->marked[kind]++;
}

// A field's bytes as text: up to width bytes, ending at a 0 byte; leading blanks left out.
static void take_text(const uint8_t *field, int32_t width, char *out)
{
    int32_t n = 0;
    while (n < width && field[n] != 0) n++;
    int32_t first = 0;
    while (first < n && field[first] == ' ') first++;
    // out needs width + 1 bytes. A field of blanks only gives an empty text.
    memcpy(out, field + first, (size_t)(n - first));
    out[n - first] = 0;
}

// "264116.43" in hundredths; -1 for anything but digits with at most one point.
static int64_t hundredths(const char *text)
{
    int64_t value = 0;
    int32_t digits = 0, decimals = -1;
    // At most 16 digits are taken, so the two zeros that may be added below still fit an int64_t.
    // A third decimal or a second point gives -1.
    for (const char *c = text; *c != 0; c++) {
        if (*c == '.' && decimals < 0) {
            decimals = 0;
        } else if (*c >= '0' && *c <= '9' && decimals < 2 && digits < 16) {
            value = value * 10 + (*c - '0');
            digits++;
            if (decimals >= 0) decimals++;
        } else {
            return -1;
        }
    }
    if (digits == 0) return -1;
    // Pads to two decimals: "12.5" is 125 with one decimal and becomes 1250; "7" becomes 700.
    for (int32_t d = decimals < 0 ? 0 : decimals; d < 2; d++) value *= 10;
    return value;
}

static void see_state(PumpRecord *r, double at, char state, int32_t address, int32_t pump)
{
    int32_t s = pump_state_index(state);
    // An unknown letter leaves the current span as it is.
    if (s < 0) return;
    PumpSpan *now = ring_at(r->spans, r->spanCount, 0);
    if (now != nullptr && at > now->to) {
        r->inState[pump_state_index(now->state)] += at - now->to;
        now->to = at;
    }
    if (now == nullptr || now->state != state) {
        now = &r->spans[r->spanCount % PUMP_SPANS];
        r->spanCount++;
        *now = PumpSpan{at, at, state};
        // A new span may be marked again; within one span the mark comes once.
        r->heldMarked = 0;
    }
    if ((state == 'H' || state == 'A') && !r->heldMarked && at - now->from >= holdSeconds) {
        char values[64];
        snprintf(values, sizeof values, "state=%c since=%.3f for-s=%.0f", state, now->from, at - now->from);
        mark(r, at, PUMP_MARK_HELD, address, pump, 0, values);
        r->heldMarked = 1;
    }
}

static void see_volumes(PumpRecord *r, double at, int32_t address, int32_t pump, const uint8_t *reply, int32_t shift)
{
    // pump_reply has checked the length, so the fields are read without further tests. shift is 1
    // when a sequence character pushes them along.
    char state = (char)reply[6 + shift];
    see_state(r, at, state, address, pump);
    int32_t inUse = 0;
    for (int32_t h = 1; h <= PUMP_HOSES; h++) {
        PumpHose &hose = r->hoses[h - 1];
        char volume[PUMP_TEXT];
        // Each hose takes 12 bytes: for hose 2 the state letter is at 19 and the volume at 20 to
        // 29, plus shift.
        take_text(reply + 8 + 12 * (h - 1) + shift, 10, volume);
        if (strcmp(volume, hose.volume) != 0) {
            memcpy(hose.volume, volume, sizeof volume);
            hose.movedAt = at;
        }
        // The first hose in F is taken as the one in use.
        if (inUse == 0 && state == 'F' && reply[7 + 12 * (h - 1) + shift] == 'F') inUse = h;
    }
    PumpSale *sale = ring_at(r->sales, r->saleCount, 0);
    int32_t open = sale != nullptr && sale->to < 0;
    // Any letter but F ends an open sale, even one that pumpStates lacks.
    if (state != 'F') {
        if (!open) return;
        sale->to = at;
        // The hose shows its latest sale when the flow has ended: the sale's whole volume.
        if (sale->hose > 0) memcpy(sale->volume, r->hoses[sale->hose - 1].volume, sizeof sale->volume);
        return;
    }
    if (!open) {
        sale = &r->sales[r->saleCount % PUMP_SALES];
        r->saleCount++;
        *sale = PumpSale{at, -1, 0, {0}};
        // The stall mark is given at most once a sale.
        r->stallMarked = 0;
    }
    // With no hose in F the sale stays open and keeps the hose and volume it last had.
    if (inUse == 0) return;
    PumpHose &hose = r->hoses[inUse - 1];
    sale->hose = inUse;
    memcpy(sale->volume, hose.volume, sizeof sale->volume);
    // Counts from the later of the last change and the sale's start. A volume last changed at 100
    // s in a sale begun at 400 s has stood still for 30 s at 430 s, not 330 s.
    double still = at - (hose.movedAt > sale->from ? hose.movedAt : sale->from);
    if (!r->stallMarked && still >= stallSeconds) {
        char values[64];
        snprintf(values, sizeof values, "volume=%s for-s=%.0f", hose.volume, still);
        mark(r, at, PUMP_MARK_NOT_MOVING, address, pump, inUse, values);
        r->stallMarked = 1;
    }
}

static void see_value(PumpRecord *r, double at, int32_t address, int32_t pump, int32_t h, int32_t fn, const char *text)
{
    PumpHose &hose = r->hoses[h - 1];
    // Only changes are kept, so polling the same value again does not fill the ring.
    if (strcmp(text, hose.last[fn]) == 0) return;
    snprintf(hose.last[fn], sizeof hose.last[fn], "%s", text);
    PumpValue &v = r->values[r->valueCount % PUMP_VALUES];
    r->valueCount++;
    v.at = at;
    v.letter = valueLetters[fn];
    v.hose = (int8_t)h;
    snprintf(v.text, sizeof v.text, "%s", text);
    // Only T and M, the first two of valueLetters, carry totals that are checked for falling.
    if (fn > 1) return;
    int64_t was = hose.total[fn], now = hundredths(text);
    int32_t known = hose.known[fn];
    hose.total[fn] = now;
    hose.known[fn] = now >= 0 ? 1 : 0;
    // The first total, or one after an unreadable text, has nothing to be compared with.
    if (!known || now < 0) return;
    // A drop from at least PUMP_WRAP_HIGH to below PUMP_WRAP_LOW is taken as the counter rolling
    // over, not as a fall.
    if (now >= was || (was >= PUMP_WRAP_HIGH && now < PUMP_WRAP_LOW)) {
        hose.falling[fn] = 0;
        return;
    }
    // One mark for a run of falls: 500.00 to 400.00 marks, 400.00 to 300.00 does not, and a rise
    // to 310.00 arms it again.
    if (hose.falling[fn]) return;
    hose.falling[fn] = 1;
    char values[64];
    snprintf(values, sizeof values, "total=%s from=%lld.%02lld to=%s", fn == 0 ? "stored" : "meter",
             (long long)(was / 100), (long long)(was % 100), text);
    mark(r, at, PUMP_MARK_TOTAL_DOWN, address, pump, h, values);
}

// Each hose's field of a T, M, F or P reply: where it stands, and how wide it is.
static void see_values(PumpRecord *r, double at, int32_t address, int32_t pump, uint8_t letter, const uint8_t *reply,
                       int32_t length, int32_t shift)
{
    // letter must be in valueLetters, as pump_reply's switch ensures; otherwise strchr gives null.
    int32_t fn = (int32_t)(strchr(valueLetters, letter) - valueLetters);
    if (letter == 'T' && (length <= 4 + shift || reply[4 + shift] != '0')) return;
    static const int32_t first[] = {6, 16, 5, 5}, stride[] = {11, 22, 5, 9}, width[] = {10, 10, 4, 4};
    for (int32_t h = 1; h <= PUMP_HOSES; h++) {
        // The third hose of a T reply starts at 6 + 11 * 2 = 28 and ends before 38. For P the end
        // also covers the second price, 4 bytes on.
        int32_t at0 = first[fn] + stride[fn] * (h - 1) + shift;
        int32_t end = at0 + width[fn] + (letter == 'P' ? 4 : 0);
        // A short reply still gives the hoses that fit whole.
        if (end > length) return;
        char text[PUMP_TEXT];
        take_text(reply + at0, width[fn], text);
        if (letter == 'P') {
            // The two price fields, as the view shows them: "ABCD EFGH".
            int32_t n = (int32_t)strlen(text);
            // The blank replaces the terminating 0; the second take_text writes a new one.
            text[n] = ' ';
            take_text(reply + at0 + 4, 4, text + n + 1);
        }
        see_value(r, at, address, pump, h, fn, text);
    }
}

static void see_misses(PumpRecord *r, double at, int32_t address, int32_t pump)
{
    int64_t misses = r->refused + r->timeouts;
    char values[64];
    // Time-outs do not count here. A pump marked so can still get the other mark once a good reply
    // comes.
    if (r->good == 0 && r->refused >= PUMP_MISSES_FOR_MARK && !r->marked[PUMP_MARK_REFUSED_ALWAYS]) {
        snprintf(values, sizeof values, "refused=%lld good=0", (long long)r->refused);
        mark(r, at, PUMP_MARK_REFUSED_ALWAYS, address, pump, 0, values);
    }
    if (r->good > 0 && misses >= PUMP_MISSES_FOR_MARK && !r->marked[PUMP_MARK_ANSWERED_SOMETIMES]) {
        snprintf(values, sizeof values, "good=%lld refused=%lld timeouts=%lld", (long long)r->good,
                 (long long)r->refused, (long long)r->timeouts);
        mark(r, at, PUMP_MARK_ANSWERED_SOMETIMES, address, pump, 0, values);
    }
}

void pump_request(int32_t address, uint8_t letter)
{
    if (address < 0 || address >= PUMP_ADDRESSES || (letter != 'R' && letter != 'L')) return;
    // Totals set by the operator's own command: the next one seen is a new start.
    for (PumpRecord &r : story.pumps[address])
        for (PumpHose &h : r.hoses) h.known[0] = h.known[1] = h.falling[0] = h.falling[1] = 0;
}

void pump_reply(double at, int32_t address, uint8_t letter, int32_t pump, const uint8_t *reply, int32_t length,
                int32_t shift)
{
    PumpRecord *r = record_of(address, pump);
    if (r == nullptr) return;
    r->seen = 1;
    // Counted before see_misses runs, so that it judges with this reply included. Callers pass
    // only good replies here; refusals have their own call.
    r->good++;
    r->lastGood = at;
    switch (letter) {
    case 'V':
        // Makes sure the last hose's volume lies inside the reply before see_volumes reads it.
        if (length > 8 + 12 * (PUMP_HOSES - 1) + 10 + shift) see_volumes(r, at, address, pump, reply, shift);
        break;
    case 'Y':
        // A Y reply holds the states of all pumps, two bytes apart, so each goes to its own
        // record, while good counts for the pump asked. Only spans change; sales open and close on
        // V replies.
        for (int32_t p = 0; p < PUMP_PUMPS; p++)
            if (5 + 2 * p + shift < length)
                see_state(&story.pumps[address][p], at, (char)reply[4 + 2 * p + shift], address, p);
        break;
    case 'T':
    case 'M':
    case 'F':
    case 'P': see_values(r, at, address, pump, letter, reply, length, shift); break;
    default: break;
    }
    see_misses(r, at, address, pump);
}

void pump_refused(double at, int32_t address, int32_t pump)
{
    PumpRecord *r = record_of(address, pump);
    if (r == nullptr) return;
    r->seen = 1;
    // Neither a refusal nor a time-out touches spans or sales: a sale in progress stays open until
    // a V reply shows its end.
    r->refused++;
    see_misses(r, at, address, pump);
}

void pump_timeout(double at, int32_t address, int32_t pump)
{
    PumpRecord *r = record_of(address, pump);
    if (r == nullptr) return;
    r->seen = 1;
    r->timeouts++;
    see_misses(r, at, address, pump);
}
