// The simulated device's reply bytes: the frame and the layouts of every reply.
#include "sim/sim_encode.h"

#include <cstdio>

// Builds one complete reply frame from a request and a view of the device. sime_reply writes the
// head with begin, lets the command letter choose the function that appends the body, and closes
// with finish. They all append through a SimeReply, which goes on counting when the buffer is
// full, so the layout functions need no checks of their own and finish alone decides whether the
// reply fitted.
enum {
    FIELD_WRAP_CL = 1000000000,  // 10,000,000.00: the largest value a 10-character field holds
};

// Indexed by SimeState, so the letters must stay in the order of that enum and a state must be 0
// to 3.
static const char stateLetters[] = {'I', 'H', 'A', 'F'};

// The remainder takes the sign of v, so a negative one is lifted back into range: -1 becomes
// 999999999, shown as 9999999.99, and 1000000005 becomes 5.
static int64_t wrap(int64_t v)
{
    v %= FIELD_WRAP_CL;
    return v < 0 ? v + FIELD_WRAP_CL : v;
}

// length counts the bytes asked for, not those stored, and can pass capacity.
struct SimeReply {
    uint8_t *bytes;
    int32_t length;
    int32_t capacity;
};

static void put_byte(SimeReply *r, uint8_t b)
{
    if (r->length < r->capacity) r->bytes[r->length] = b;
    r->length++;
}

static void put_text(SimeReply *r, const char *text)
{
    while (*text) put_byte(r, (uint8_t)*text++);
}

// Keeps the last two digits: 7 gives "07" and 107 gives "07" as well.
static void put_two(SimeReply *r, int32_t value)
{
    char text[4];
    snprintf(text, sizeof text, "%02d", value % 100);
    put_text(r, text);
}

// Centi-units as a 10-character field: "   1234.56".
static void put_fixed(SimeReply *r, int64_t centi)
{
    char text[24];
    // Wrapping first holds the whole part to seven digits; a longer number would widen the field
    // and shift everything after it.
    centi = wrap(centi);
    snprintf(text, sizeof text, "%7lld.%02lld", (long long)(centi / 100), (long long)(centi % 100));
    put_text(r, text);
}

static void put_four(SimeReply *r, int32_t value)
{
    char text[8];
    snprintf(text, sizeof text, "%04d", value % 10000);
    put_text(r, text);
}

static void begin(SimeReply *r, const SimRequest *q)
{
    put_byte(r, ':');
    if (q->sequence >= 0) put_byte(r, (uint8_t)q->sequence);
    put_two(r, q->address);
}

static int32_t finish(SimeReply *r)
{
    put_byte(r, SIMP_EOT);
    // EOT is already counted, so this asks for one more byte for the check byte and also catches
    // any earlier overflow. A frame of 20 bytes up to its EOT fails with capacity 20 and returns
    // 21 with capacity 21.
    if (r->length >= r->capacity) return 0;
    r->bytes[r->length] = simp_check_byte(r->bytes, r->length);
    r->length++;
    return r->length;
}

static void reply_current_volume(SimeReply *r, const SimeView *v, int32_t pump)
{
    const SimePumpLine *p = &v->lines[pump];
    put_byte(r, 'V');
    put_two(r, pump);
    put_byte(r, (uint8_t)stateLetters[p->state]);
    for (int32_t h = 0; h < SIME_HOSES; h++) {
        // Only the hose in use carries the pump's letter, the others show I. Each hose takes 12
        // bytes: letter, 10-character volume, space.
        put_byte(r, (uint8_t)(h == p->hose ? stateLetters[p->state] : 'I'));
        put_fixed(r, v->hoses[h].volume);
        put_byte(r, ' ');
    }
}

static void reply_stored_totals(SimeReply *r, const SimeView *v)
{
    put_text(r, "T0 ");
    for (const SimeHose &hose : v->hoses) {
        put_fixed(r, hose.total);
        put_byte(r, ' ');
    }
}

static void reply_sale_info(SimeReply *r, const SimeView *v, int32_t pump)
{
    put_byte(r, '0');
    put_two(r, pump);
    for (const SimeSale &s : v->sales) {
        put_fixed(r, s.volume);
        put_byte(r, ' ');
        // The amount goes into one of two columns, credit first and cash second, and the other
        // shows zero, so each sale keeps its 34 bytes.
        put_fixed(r, s.cash ? 0 : s.amount);
        put_byte(r, ' ');
        put_fixed(r, s.cash ? s.amount : 0);
        put_byte(r, ' ');
        put_byte(r, (uint8_t)('1' + s.hose));
    }
}

static void reply_price_status(SimeReply *r, const SimeView *v)
{
    put_text(r, "Z16");
    // A pump index the device does not have: status "0", no prices.
    for (int32_t pump = 0; pump < SIME_PUMPS; pump++)
        put_byte(r, pump < v->pumps ? v->lines[pump].priceStatus : (uint8_t)'0');
}

static void reply_price(SimeReply *r, const SimeView *v)
{
    put_text(r, "P ");
    for (const SimeHose &hose : v->hoses) {
        // The two prices stand together without a space: 1459 and 1469 give "14591469 ".
        put_four(r, hose.priceCash);
        put_four(r, hose.priceCredit);
        put_byte(r, ' ');
    }
}

static void reply_meter_totals(SimeReply *r, const SimeView *v)
{
    put_text(r, "M ");
    for (const SimeHose &hose : v->hoses) {
        put_fixed(r, hose.meterAmount);
        put_byte(r, ' ');
        put_fixed(r, hose.meterVolume);
        put_byte(r, ' ');
    }
}

static void reply_flow_rate(SimeReply *r, const SimeView *v, int32_t pump)
{
    const SimePumpLine *p = &v->lines[pump];
    put_text(r, "F ");
    for (int32_t h = 0; h < SIME_HOSES; h++) {
        // Each hose that is not flowing is sent as "0000", so a hose's place in the reply never
        // moves.
        put_four(r, p->state == SIME_FLOWING && p->hose == h ? v->hoses[h].rate : 0);
        put_byte(r, ' ');
    }
}

static void reply_status(SimeReply *r, const SimeView *v)
{
    put_byte(r, 'Y');
    // Two bytes for each of the 16 indexes, whatever v->pumps is, so the body is 33 bytes long.
    for (int32_t pump = 0; pump < SIME_PUMPS; pump++) {
        const SimePumpLine *p = &v->lines[pump];
        if (pump >= v->pumps) {
            put_text(r, "90");  // a pump index the device does not have: state unknown
            continue;
        }
        put_byte(r, (uint8_t)stateLetters[p->state]);
        put_byte(r, (uint8_t)('1' + p->hose));
    }
}

// NOLINTNEXTLINE(readability-non-const-parameter): the reply is written through r, which keeps bytes
int32_t sime_reply(const SimRequest *request, int32_t pump, const SimeView *view, uint8_t *bytes, int32_t capacity)
{
    SimeReply r = {bytes, 0, capacity};
    begin(&r, request);
    // Must come before the switch, whose layout functions index lines by pump and read through
    // view.
    if (pump < 0 || pump >= SIME_PUMPS || !view) {
        put_byte(&r, '?');
        put_byte(&r, request->command);
        return finish(&r);
    }
    switch (request->command) {
    case 'V': reply_current_volume(&r, view, pump); break;
    case 'T': reply_stored_totals(&r, view); break;
    case 'S': reply_sale_info(&r, view, pump); break;
    case 'Z': reply_price_status(&r, view); break;
    case 'P': reply_price(&r, view); break;
    case 'M': reply_meter_totals(&r, view); break;
    case 'F': reply_flow_rate(&r, view, pump); break;
    case 'Y': reply_status(&r, view); break;
    // These three bodies are fixed text and take nothing from the view.
    case 'L': put_text(&r, "L0"); break;
    case 'R': put_text(&r, "R0"); break;
    case 'O': put_text(&r, "O0"); break;
    default:
        put_byte(&r, '?');
        put_byte(&r, request->command);
        break;
    }
    return finish(&r);
}
