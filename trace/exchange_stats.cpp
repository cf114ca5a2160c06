// Exchange statistics in fixed memory.
#include "trace/exchange_stats.h"

#include <cstdio>
#include <cstring>

#include "trace/stats_columns.h"

// Each recording call runs over both records and adds to two tallies in each, the asked address's
// and the overall one, so a figure is never split between them. An address outside 0..99 has no
// tally of its own but still counts overall. Reading calls pick one record, and the median and
// 95th percentile are worked out from the bins at that moment, not stored. Recording calls expect
// a device address: EXSTAT_OVERALL resolves to the overall tally, which they already add to.
const char exstatLetters[EXSTAT_LETTERS + 1] = "VTSZPLRMFYO";

// All zeros is a valid empty tally: minMs and maxMs mean nothing while timed is 0, nor does
// lastGoodS while good is 0. Replies without a measured time are in replies but not in timed.
struct ExstatTally {
    int64_t requests, replies, timeouts, checkBad, echoes, discarded, refused, timed, good;
    double minMs, maxMs;
    double lastGoodS;
    uint32_t bins[EXSTAT_BINS];
};

// Letters are counted for the whole line only, not per address.
struct ExstatState {
    ExstatTally address[EXSTAT_ADDRESSES];
    ExstatTally overall;
    int64_t perLetter[EXSTAT_LETTERS];
};

// The figures since exstat_clear, and the part of them since exstat_part_clear: every
// record goes into both.
static ExstatState stats, part;
static ExstatState *const both[2] = {&stats, &part};

// Null for an address out of range lets recording calls skip the address's share and still count
// overall.
static ExstatTally *tally_in(ExstatState &s, int32_t address)
{
    if (address == EXSTAT_OVERALL) return &s.overall;
    if (address < 0 || address >= EXSTAT_ADDRESSES) return nullptr;
    return &s.address[address];
}

static ExstatTally *tally_of(int32_t address)
{
    return tally_in(stats, address);
}

static int32_t bin_of(double ms)
{
    // 3.7 ms goes to bin 3, 1040 ms to 1024 + 16 / 16 = bin 1025, and 5120 ms to the open bin
    // 1280. The limits are compared as doubles before the cast, so a huge time cannot overflow the
    // int32_t.
    if (ms < 0) ms = 0;
    if (ms < EXSTAT_FINE_BINS) return (int32_t)ms;
    double coarse = (ms - EXSTAT_FINE_BINS) / EXSTAT_COARSE_MS;
    if (coarse < EXSTAT_COARSE_BINS) return EXSTAT_FINE_BINS + (int32_t)coarse;
    return EXSTAT_BINS - 1;
}

double exstat_bin_floor(int32_t bin)
{
    if (bin < EXSTAT_FINE_BINS) return bin;
    return EXSTAT_FINE_BINS + (double)(bin - EXSTAT_FINE_BINS) * EXSTAT_COARSE_MS;
}

static void add_time(ExstatTally *t, double ms)
{
    // timed is tested before it is raised: the first time sets both bounds, whatever the zeroed
    // fields hold.
    if (t->timed == 0 || ms < t->minMs) t->minMs = ms;
    if (t->timed == 0 || ms > t->maxMs) t->maxMs = ms;
    t->timed++;
    t->bins[bin_of(ms)]++;
}

// The value below which a share of the reply times lie (nearest rank), to the bin.
static double percentile(const ExstatTally *t, int32_t percent)
{
    // Rounds the rank up: of 3 times the median is the 2nd, (150 + 99) / 100 = 2; of 10 the 95th
    // percentile is the 10th.
    int64_t rank = (t->timed * percent + 99) / 100;
    if (rank < 1) rank = 1;
    int64_t seen = 0;
    for (int32_t b = 0; b < EXSTAT_BINS; b++) {
        seen += t->bins[b];
        if (seen < rank) continue;
        if (b == EXSTAT_BINS - 1) return t->maxMs;  // the open bin has no useful edge
        double v = exstat_bin_floor(b);
        // A single reply of 3.7 ms sits in bin 3, whose edge is 3; the minimum lifts the answer to
        // 3.7.
        if (v < t->minMs) v = t->minMs;
        if (v > t->maxMs) v = t->maxMs;
        return v;
    }
    return t->maxMs;
}

void exstat_clear(void)
{
    memset(&stats, 0, sizeof stats);
    memset(&part, 0, sizeof part);
}

void exstat_part_clear(void)
{
    memset(&part, 0, sizeof part);
}

void exstat_request(int32_t address, uint8_t command)
{
    for (ExstatState *s : both) {
        ExstatTally *t = tally_in(*s, address);
        if (t) t->requests++;
        s->overall.requests++;
        // strchr finds the terminating 0 too, so a command of 0 would index past perLetter.
        // Letters not in the list count in requests only.
        const char *slot = command ? strchr(exstatLetters, command) : nullptr;
        if (slot) s->perLetter[slot - exstatLetters]++;
    }
}

void exstat_withdraw(int32_t address, uint8_t command)
{
    for (ExstatState *s : both) {
        ExstatTally *t = tally_in(*s, address);
        // The part may have been cleared between a request and its withdrawal; it then has nothing
        // to take back, while the whole still has.
        if (t && t->requests > 0) t->requests--;
        if (s->overall.requests > 0) s->overall.requests--;
        const char *slot = command ? strchr(exstatLetters, command) : nullptr;
        if (slot && s->perLetter[slot - exstatLetters] > 0) s->perLetter[slot - exstatLetters]--;
    }
}

void exstat_reply(int32_t address, int32_t checkOk, double replyMs)
{
    for (ExstatState *s : both) {
        ExstatTally *each[2] = {tally_in(*s, address), &s->overall};
        for (ExstatTally *t : each) {
            if (!t) continue;
            t->replies++;
            if (!checkOk) t->checkBad++;
            // A negative replyMs means no measured time: the reply counts but stays out of the
            // histogram.
            if (replyMs >= 0) add_time(t, replyMs);
        }
    }
}

void exstat_echo(int32_t address)
{
    for (ExstatState *s : both) {
        ExstatTally *t = tally_in(*s, address);
        if (t) t->echoes++;
        s->overall.echoes++;
    }
}

int64_t exstat_sum(int64_t a, int64_t b)
{
    // The bound is moved by b instead of adding first, so the test itself cannot overflow:
    // INT64_MAX - 10 plus 20 gives INT64_MAX.
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

void exstat_discarded(int32_t address, int64_t bytes)
{
    if (bytes < 0) return;  // no count: a capture's bad line must not take figures back
    for (ExstatState *s : both) {
        ExstatTally *t = tally_in(*s, address);
        if (t) t->discarded = exstat_sum(t->discarded, bytes);
        s->overall.discarded = exstat_sum(s->overall.discarded, bytes);
    }
}

void exstat_refused(int32_t address)
{
    for (ExstatState *s : both) {
        ExstatTally *t = tally_in(*s, address);
        if (t) t->refused++;
        s->overall.refused++;
    }
}

void exstat_good(int32_t address, double atSeconds)
{
    for (ExstatState *s : both) {
        ExstatTally *each[2] = {tally_in(*s, address), &s->overall};
        for (ExstatTally *t : each) {
            if (!t) continue;
            // Keeps the greatest time, so good replies recorded out of order do not move it back.
            if (t->good == 0 || atSeconds > t->lastGoodS) t->lastGoodS = atSeconds;
            t->good++;
        }
    }
}

void exstat_timeout(int32_t address)
{
    for (ExstatState *s : both) {
        ExstatTally *t = tally_in(*s, address);
        if (t) t->timeouts++;
        s->overall.timeouts++;
    }
}

static int32_t figures_in(ExstatState &s, int32_t address, ExstatFigures *out)
{
    const ExstatTally *t = tally_in(s, address);
    // Cleared before the address is checked, so a caller that gets 0 still holds zeros.
    memset(out, 0, sizeof *out);
    if (!t) return 0;
    out->requests = t->requests;
    out->replies = t->replies;
    out->timeouts = t->timeouts;
    out->checkBad = t->checkBad;
    out->echoes = t->echoes;
    out->discarded = t->discarded;
    out->refused = t->refused;
    out->lastGoodS = t->good > 0 ? t->lastGoodS : -1;
    out->timed = t->timed;
    if (t->timed > 0) {
        out->minMs = t->minMs;
        out->maxMs = t->maxMs;
        out->medianMs = percentile(t, 50);
        out->p95Ms = percentile(t, 95);
    }
    return 1;
}

int32_t exstat_figures(int32_t address, ExstatFigures *out)
{
    return figures_in(stats, address, out);
}

static int32_t fields_in(ExstatState &s, int32_t address, char *out, int32_t size)
{
    ExstatFigures f;
    if (size <= 0 || !figures_in(s, address, &f)) return 0;
    out[0] = 0;
    int32_t used = 0;
    for (int32_t n = 0; n < excol_count() && used < size; n++) {
        const ExcolColumn &c = excol_at(n);
        if (c.key == nullptr) continue;
        char value[EXCOL_TEXT_SIZE];
        excol_text(c, f, 0, -1, value, sizeof value);
        // snprintf returns the length it wanted, not what it wrote, so used can pass size. The
        // loops then stop, and the final comparison reports the cut text as 0.
        used += snprintf(out + used, (size_t)(size - used), "%s%s=%s", used > 0 ? " " : "", c.key, value);
        // The overall line: the requests per letter after requests=N, as the simulator's summary.
        if (address != EXSTAT_OVERALL || strcmp(c.key, "requests") != 0) continue;
        for (int32_t i = 0; i < EXSTAT_LETTERS && used < size; i++)
            used +=
                snprintf(out + used, (size_t)(size - used), " %c=%lld", exstatLetters[i], (long long)s.perLetter[i]);
    }
    return used < size ? 1 : 0;
}

int32_t exstat_fields(int32_t address, char *out, int32_t size)
{
    return fields_in(stats, address, out, size);
}

int32_t exstat_part_fields(int32_t address, char *out, int32_t size)
{
    return fields_in(part, address, out, size);
}

static int32_t next_in(const ExstatState &s, int32_t after)
{
    // Only requests count here: an address whose requests were all withdrawn is passed over, even
    // if it has other figures.
    for (int32_t a = after + 1; a < EXSTAT_ADDRESSES; a++)
        if (s.address[a].requests > 0) return a;
    return -1;
}

int32_t exstat_next_address(int32_t after)
{
    return next_in(stats, after);
}

int32_t exstat_part_next_address(int32_t after)
{
    return next_in(part, after);
}

int32_t exstat_histogram(int32_t address, uint32_t *counts, int32_t size)
{
    const ExstatTally *t = tally_of(address);
    // size is in elements, not bytes; on 0 counts is left untouched.
    if (!t || size < EXSTAT_BINS) return 0;
    memcpy(counts, t->bins, sizeof t->bins);
    return 1;
}
