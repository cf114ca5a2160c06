// The simulated device: pump cycles, totals, sale lines, prices; the changes a request makes.
// The reply's bytes are sim_encode.cpp's, laid out from the view of the state handed to it.
#include "sim/sim_model.h"

#include <cstdio>
#include <cstring>

#include "sim/sim_encode.h"
#include "sim/sim_random.h"

// The encoder's view has the model's shape: the same counts, the same state numbers.
static constexpr bool same(int32_t a, int32_t b)
{
    // Taking both sides as int32_t lets constants of two different enums be compared as plain
    // numbers.
    return a == b;
}
static_assert(same(SIME_PUMPS, SIMM_PUMPS) && same(SIME_HOSES, SIMM_HOSES) && same(SIME_SALES, SIMM_SALES),
              "the view's counts");
static_assert(same(SIME_IDLE, SIMM_IDLE) && same(SIME_HANDLE, SIMM_HANDLE) && same(SIME_ARMED, SIMM_ARMED) &&
                  same(SIME_FLOWING, SIMM_FLOWING),
              "the view's states");

enum {
    TOTAL_WRAP_CL = 1000000000,  // 10,000,000.00: the largest value a 10-character field holds
    STUCK_AFTER_MS = 2000,       // a stuck hose counts this long, then stops
    TOTAL_DOWN_MS_PER_CL = 100,  // a falling total loses 0.01 every 100 ms
};

// No clock value below INT64_MAX reaches this, so step_pump leaves a pump with this end time in
// its state.
static const int64_t NEVER = INT64_MAX;

struct SimmAddress {
    SimmPump pumps[SIMM_PUMPS];
    char dispenserType[SIMM_TYPE_SIZE];
};

struct SimmModel {
    SimmAddress addresses[SIMM_ADDRESSES];
    int64_t clock;
    int32_t frozen;
    int32_t pumps;  // pumps per address: indexes from here to SIMM_PUMPS - 1 are refused
};

static SimmModel model;

// A draw from lo to hi, both included, from the pump's own stream.
static int64_t draw(SimmPump *p, int64_t lo, int64_t hi)
{
    return simr_draw(&p->random, lo, hi);
}

// The remainder keeps the sign of v in C++, so a negative one is lifted back into range: -1
// becomes 999,999,999, that is 9,999,999.99.
static int64_t wrap(int64_t v)
{
    v %= TOTAL_WRAP_CL;
    return v < 0 ? v + TOTAL_WRAP_CL : v;
}

// Centilitres times thousandths per litre, over 1000, gives cents rounded down: 2000 cl at 1459 is
// 2918, or 29.18.
static int64_t amount_of(int64_t volume, int32_t price)
{
    return volume * price / 1000;
}

// At rate 300 (30.0 l/min), 2000 ms give 300 x 2000 / 6000 = 100 cl. A stuck hose stays at its
// 2000 ms figure however long it flows.
static int64_t running_volume(const SimmPump *p, int64_t at)
{
    int64_t elapsed = at - p->flowStart;
    if ((p->faults & SIMM_STUCK_HOSE) && elapsed > STUCK_AFTER_MS) elapsed = STUCK_AFTER_MS;
    return (int64_t)p->hoses[p->hose].rate * elapsed / 6000;
}

// For this and the other enter functions, at is the moment the former state ended, not the clock.
// Counting from the clock would make the cycle depend on how large the steps are.
static void enter_idle(SimmPump *p, int64_t at)
{
    p->state = SIMM_IDLE;
    p->until = at + draw(p, 5000, 40000);
}

static void enter_handle(SimmPump *p, int64_t at)
{
    p->state = SIMM_HANDLE;
    p->hose = (int32_t)draw(p, 0, SIMM_HOSES - 1);
    p->until = at + draw(p, 1000, 4000);
    // The draw above is made even when its result is replaced, so the fault does not change how
    // many values this step takes from the stream.
    if (p->faults & SIMM_NOZZLE_HELD) p->until = NEVER;
}

static void enter_armed(SimmPump *p, int64_t at)
{
    p->state = SIMM_ARMED;
    p->hoses[p->hose].volume = 0;
    p->until = at + draw(p, 1000, 3000);
}

// The flow lasts as long as the drawn sale needs at the hose's rate.
static void enter_flowing(SimmPump *p, int64_t at)
{
    int64_t target = draw(p, 500, 6000);
    int64_t rate = p->hoses[p->hose].rate;
    p->state = SIMM_FLOWING;
    p->flowStart = at;
    // Rounded up so that the sale reaches its target: 1000 cl at rate 333 takes 18019 ms, which
    // running_volume turns into 1000 cl, while 18018 ms would give 999. The extra part of a
    // millisecond is worth far less than 1 cl, so the target is not passed either.
    p->until = at + (target * 6000 + rate - 1) / rate;
    if (p->faults & SIMM_STUCK_HOSE) p->until = NEVER;
}

static void end_flow(SimmPump *p)
{
    SimmHose *h = &p->hoses[p->hose];
    // Measured at the planned end, not at the clock, so a late step adds nothing to the sale.
    int64_t volume = running_volume(p, p->until);
    // Two draws in three are cash.
    int32_t cash = draw(p, 0, 2) != 0;
    int32_t price = cash ? h->priceCash : h->priceCredit;
    h->volume = volume;
    h->total = wrap(h->total + volume);
    h->meterVolume = wrap(h->meterVolume + volume);
    // The meter counts every sale at the cash price, while the sale line below uses the price that
    // was drawn.
    h->meterAmount = wrap(h->meterAmount + amount_of(volume, h->priceCash));
    // The lines move down one place and the oldest drops out. The ranges overlap, hence memmove.
    memmove(&p->sales[1], &p->sales[0], sizeof p->sales[0] * (SIMM_SALES - 1));
    p->sales[0].volume = volume;
    p->sales[0].amount = amount_of(volume, price);
    p->sales[0].hose = p->hose;
    p->sales[0].cash = cash;
    enter_idle(p, p->until);
}

static void step_pump(SimmPump *p, int64_t to)
{
    // One large step may pass through several states, each starting where the last ended. Every
    // state lasts at least 1000 ms, so until always grows and the loop ends with it beyond to.
    while (p->until <= to) {
        int64_t at = p->until;
        switch (p->state) {
        case SIMM_IDLE: enter_handle(p, at); break;
        case SIMM_HANDLE: enter_armed(p, at); break;
        case SIMM_ARMED: enter_flowing(p, at); break;
        default: end_flow(p); break;
        }
    }
}

static void init_pump(SimmPump *p, uint32_t seed, int32_t address, int32_t pump)
{
    memset(p, 0, sizeof *p);
    // Pump numbers stay below 256, so each address and pump pair gets its own stream number:
    // address 3, pump 5 gives 768 + 5 = 773. The order of the draws that follow is part of what a
    // seed means; adding or moving one changes every later value.
    p->random = simr_stream(seed, ((uint64_t)address << 8) ^ (uint64_t)pump);
    simr_next(&p->random);
    p->priceStatus = draw(p, 0, 7) == 0 ? '2' : '1';
    for (int32_t h = 0; h < SIMM_HOSES; h++) {
        SimmHose *hose = &p->hoses[h];
        hose->priceCash = (int32_t)draw(p, 1200, 1999);
        hose->priceCredit = hose->priceCash + (int32_t)draw(p, 1, 4) * 10;
        hose->rate = (int32_t)draw(p, 200, 450);
        hose->volume = draw(p, 200, 6000);
        hose->total = draw(p, 500000, 50000000);
        // The meter starts at or above the stored total and at most at 52,000,000, well below the
        // wrap.
        hose->meterVolume = hose->total + draw(p, 0, 2000000);
        hose->meterAmount = wrap(amount_of(hose->meterVolume, hose->priceCash));
    }
    for (int32_t k = 0; k < SIMM_SALES; k++) {
        SimmSale *s = &p->sales[k];
        s->hose = (int32_t)draw(p, 0, SIMM_HOSES - 1);
        s->volume = draw(p, 500, 6000);
        s->cash = draw(p, 0, 2) != 0;
        const SimmHose *h = &p->hoses[s->hose];
        s->amount = amount_of(s->volume, s->cash ? h->priceCash : h->priceCredit);
    }
    // The pump starts on the hose of its latest sale, showing that sale's volume, as it would
    // after a real one.
    p->hose = p->sales[0].hose;
    p->hoses[p->hose].volume = p->sales[0].volume;

    // Time 0 finds the forecourt busy: some pumps are already in the middle of a sale.
    int64_t r = draw(p, 0, 99);
    // Of 100 pumps about 45 start idle, 15 with the nozzle lifted, 10 armed and 30 flowing.
    if (r < 45) {
        p->state = SIMM_IDLE;
        p->until = draw(p, 1000, 30000);
    } else if (r < 60) {
        enter_handle(p, 0);
    } else if (r < 70) {
        enter_handle(p, 0);
        enter_armed(p, 0);
    } else {
        enter_handle(p, 0);
        // This path skips enter_armed, so the old volume is cleared here.
        p->hoses[p->hose].volume = 0;
        int64_t elapsed = draw(p, 2000, 40000);
        // The flow starts before time 0, so volume is already on the display: 10,000 ms at rate
        // 300 shows 500 cl at once.
        enter_flowing(p, -elapsed);
        // A flow that would have ended by now gets a new end but keeps its start, so its sale
        // grows past the drawn target.
        if (p->until <= 0) p->until = draw(p, 1000, 20000);  // a long fill: it goes on a while
    }
}

// Requests ------------------------------------------------------------------------------------

static int32_t two_digits(const uint8_t *p)
{
    // Both bytes must be ASCII digits; simm_answer comes here only when payloadOk is set.
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// The pump a request is about, or -1 when it has none or names one the device lacks.
static int32_t request_pump(const SimRequest *q)
{
    switch (q->command) {
    case 'V':
    case 'T':
    case 'M':
    case 'F':
    case 'Y': {
        // In these commands one byte stands before the pump number; in the two groups below the
        // number comes first.
        int32_t pump = two_digits(q->payload + 1);
        return pump < model.pumps ? pump : -1;
    }
    case 'S':
    case 'P': {
        int32_t pump = two_digits(q->payload);
        return pump < model.pumps ? pump : -1;
    }
    case 'L': {
        int32_t pump = two_digits(q->payload);
        // The hose digit counts from 0, so 8 and 9 are refused.
        return pump < model.pumps && q->payload[2] - '0' < SIMM_HOSES ? pump : -1;
    }
    // Commands that name no pump get pump 0, which is not a refusal and gives view_of a valid
    // index.
    default: return 0;
    }
}

// Covers all 16 pumps, even those above the configured count. Meter totals and sale lines stay.
static void reset_totals(int32_t a)
{
    for (SimmPump &p : model.addresses[a].pumps)
        for (SimmHose &h : p.hoses) h.total = 0;
}

static void load_total(const SimRequest *q, int32_t a, SimmNote *note)
{
    int32_t pump = two_digits(q->payload);
    int32_t hose = q->payload[2] - '0';
    int64_t total = 0;
    // Ten digits in centilitres: 0000012345 loads 123.45. Ten digits can exceed the limit, so the
    // value is wrapped when stored and when noted.
    for (int32_t i = 3; i < 13; i++) total = total * 10 + (q->payload[i] - '0');
    model.addresses[a].pumps[pump].hoses[hose].total = wrap(total);
    snprintf(note->text, sizeof note->text, "load-total pump=%02d hose=%d total=%lld.%02lld", pump, hose + 1,
             (long long)(wrap(total) / 100), (long long)(wrap(total) % 100));
}

void simm_init(uint32_t seed)
{
    // This also clears the clock, the frozen flag, the faults and the dispenser types, and the
    // pump count goes back to 16, so the setters must be called after it.
    memset(&model, 0, sizeof model);
    model.pumps = SIMM_PUMPS;
    for (int32_t a = 0; a < SIMM_ADDRESSES; a++)
        for (int32_t pump = 0; pump < SIMM_PUMPS; pump++) init_pump(&model.addresses[a].pumps[pump], seed, a, pump);
}

void simm_set_frozen(int32_t frozen)
{
    model.frozen = frozen;
}

void simm_set_pumps(int32_t pumps)
{
    model.pumps = pumps < 1 ? 1 : pumps > SIMM_PUMPS ? SIMM_PUMPS : pumps;
}

int32_t simm_pumps(void)
{
    return model.pumps;
}

void simm_advance_to(int64_t ms)
{
    // While frozen the clock stands still too, so the first call after thawing moves the pumps
    // through the whole gap up to ms.
    if (model.frozen || ms <= model.clock) return;
    model.clock = ms;
    for (SimmAddress &a : model.addresses)
        for (SimmPump &p : a.pumps) step_pump(&p, ms);
}

int64_t simm_clock(void)
{
    return model.clock;
}

const SimmPump *simm_pump(int32_t address, int32_t pump)
{
    return &model.addresses[address].pumps[pump];
}

int64_t simm_hose_volume(int32_t address, int32_t pump, int32_t hose)
{
    const SimmPump *p = &model.addresses[address].pumps[pump];
    if (p->state == SIMM_FLOWING && p->hose == hose) return running_volume(p, model.clock);
    return p->hoses[hose].volume;
}

int64_t simm_meter_volume(int32_t address, int32_t pump, int32_t hose)
{
    const SimmPump *p = &model.addresses[address].pumps[pump];
    int64_t v = p->hoses[hose].meterVolume;
    // The stored figure excludes the flow under way. end_flow later adds the same running volume,
    // so the reading does not jump when the sale ends.
    if (p->state == SIMM_FLOWING && p->hose == hose) v += running_volume(p, model.clock);
    return wrap(v);
}

const char *simm_dispenser_type(int32_t address)
{
    return model.addresses[address].dispenserType;
}

// What the reply to a request about pump reports, at the clock.
static void view_of(int32_t a, int32_t pump, SimeView *view)
{
    view->pumps = model.pumps;
    // All 16 lines are filled whatever the configured count; the encoder has view->pumps to tell
    // how many exist.
    for (int32_t i = 0; i < SIMM_PUMPS; i++) {
        const SimmPump *p = &model.addresses[a].pumps[i];
        view->lines[i] = SimePumpLine{p->state, p->hose, p->priceStatus};
    }
    const SimmPump *p = &model.addresses[a].pumps[pump];
    for (int32_t h = 0; h < SIMM_HOSES; h++) {
        const SimmHose *from = &p->hoses[h];
        SimeHose *to = &view->hoses[h];
        to->volume = simm_hose_volume(a, pump, h);
        to->total = from->total;
        // Only the view falls, by 1 cl per 100 ms of clock: after 60,000 ms it is 6.00 lower. The
        // stored total is untouched, and a result below zero wraps to the top.
        if (p->faults & SIMM_TOTAL_DOWN) to->total = wrap(from->total - model.clock / TOTAL_DOWN_MS_PER_CL);
        to->meterVolume = simm_meter_volume(a, pump, h);
        to->meterAmount = simm_meter_amount(a, pump, h);
        to->priceCash = from->priceCash;
        to->priceCredit = from->priceCredit;
        to->rate = from->rate;
    }
    for (int32_t k = 0; k < SIMM_SALES; k++) {
        const SimmSale *s = &p->sales[k];
        view->sales[k] = SimeSale{s->volume, s->amount, s->hose, s->cash};
    }
}

int32_t simm_answer(const SimRequest *request, uint8_t *reply, int32_t capacity, SimmNote *note)
{
    note->kind = SIMM_NOTE_NONE;
    note->text[0] = 0;
    // A request with a bad check gets neither a reply nor a note.
    if (!request->checkOk) return 0;
    if (request->address >= SIMM_ADDRESSES) {
        note->kind = SIMM_NOTE_NO_DEVICE;
        snprintf(note->text, sizeof note->text, "no-device");
        return 0;
    }
    int32_t a = request->address;
    // The payload's digits are read only once the payload is known to be well formed.
    int32_t pump = request->payloadOk ? request_pump(request) : -1;
    if (pump < 0) {
        note->kind = SIMM_NOTE_REFUSED;
        snprintf(note->text, sizeof note->text, "refused");
        // A refusal goes to the encoder with pump -1 and no view.
        return sime_reply(request, -1, nullptr, reply, capacity);
    }
    // The changes a request makes come first: the reply reports the state after them.
    switch (request->command) {
    case 'V':
    case 'T':
    case 'S':
    case 'Z':
    case 'P':
    case 'M':
    case 'F':
    case 'Y': break;
    case 'L':
        note->kind = SIMM_NOTE_LOAD;
        load_total(request, a, note);
        break;
    case 'R':
        note->kind = SIMM_NOTE_RESET;
        snprintf(note->text, sizeof note->text, "reset-totals");
        reset_totals(a);
        break;
    case 'O': {
        char *type = model.addresses[a].dispenserType;
        // dispenserType holds 15 characters and the terminator added below, so the payload may be
        // no longer than that.
        memcpy(type, request->payload, (size_t)request->payloadLength);
        type[request->payloadLength] = 0;
        note->kind = SIMM_NOTE_TYPE;
        snprintf(note->text, sizeof note->text, "type=%s", type);
        break;
    }
    default:
        note->kind = SIMM_NOTE_REFUSED;
        snprintf(note->text, sizeof note->text, "refused");
        break;
    }
    SimeView view;
    view_of(a, pump, &view);
    return sime_reply(request, pump, &view, reply, capacity);
}

int64_t simm_meter_amount(int32_t address, int32_t pump, int32_t hose)
{
    const SimmPump *p = &model.addresses[address].pumps[pump];
    int64_t running = 0;
    // The running part is priced at the cash price, as end_flow books it.
    if (p->state == SIMM_FLOWING && p->hose == hose) running = running_volume(p, model.clock);
    return p->hoses[hose].meterAmount + amount_of(running, p->hoses[hose].priceCash);
}

void simm_set_pump_faults(int32_t address, int32_t pump, int32_t faults)
{
    if (address < 0 || address >= SIMM_ADDRESSES || pump < 0 || pump >= SIMM_PUMPS) return;
    SimmPump *p = &model.addresses[address].pumps[pump];
    // Stored before the state changes below, because enter_handle and enter_flowing read the
    // faults to set until to NEVER.
    p->faults = faults;
    // A nozzle held never lets the pump flow: it wins over a stuck hose.
    if (faults & SIMM_NOZZLE_HELD) {
        // A sale under way is dropped here without reaching the totals or the sale lines, since
        // end_flow is not run.
        if (p->state != SIMM_HANDLE)
            enter_handle(p, model.clock);
        else
            p->until = NEVER;
    } else if (faults & SIMM_STUCK_HOSE) {
        if (p->state != SIMM_FLOWING) {
            // The forced flow starts from the current hose without passing through armed, so the
            // display is cleared here.
            p->hoses[p->hose].volume = 0;
            enter_flowing(p, model.clock);
        } else {
            p->until = NEVER;
        }
    }
}
