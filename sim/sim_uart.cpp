// The mismatch model: bytes through a line whose two ends are set otherwise.
#include "sim/sim_uart.h"

#include <cstring>

enum {
    TICKS_AT_9600 = 48,   // a bit at 9600 baud, in ticks: the bit and half bit of every rate
                          // from 300 to 115200 are whole ticks
    MAX_FRAME_BITS = 12,  // start, 8 data, parity, 2 stop
};

static int32_t ticks_per_bit(int32_t baud)
{
    return TICKS_AT_9600 * 9600 / baud;
}

static int32_t parity_bit(uint8_t data, int32_t dataBits, int32_t parity)
{
    int32_t ones = 0;
    for (int32_t i = 0; i < dataBits; i++) ones += (data >> i) & 1;
    return parity == 1 ? !(ones & 1) : (ones & 1);  // odd: the bit makes the count odd
}

// The line sent: its bits in order, one character after the other.
struct SimuLine {
    const SimlSettings *s;
    const uint8_t *bytes;
    int32_t length;
    int32_t frameBits;
    int32_t tpb;
};

// The level of the line at a tick: 1 (mark) before and after the bytes.
static int32_t level_at(const SimuLine *l, int64_t tick)
{
    if (tick < 0) return 1;
    int64_t bit = tick / l->tpb;
    int64_t character = bit / l->frameBits;
    if (character >= l->length) return 1;
    int32_t k = (int32_t)(bit % l->frameBits);
    uint8_t data = l->bytes[character];
    int32_t dataBits = l->s->dataBits;
    if (k == 0) return 0;
    if (k <= dataBits) return (data >> (k - 1)) & 1;
    if (l->s->parity != 0 && k == dataBits + 1) return parity_bit(data, dataBits, l->s->parity);
    return 1;
}

// The first tick from which the line is low, at or after tick; -1 when it never is again.
static int64_t next_low(const SimuLine *l, int64_t tick)
{
    int64_t end = (int64_t)l->length * l->frameBits * l->tpb;
    if (tick < 0) tick = 0;
    for (int64_t t = tick; t < end; t += (t % l->tpb) ? l->tpb - t % l->tpb : l->tpb) {
        if (level_at(l, t) == 0) return t;
    }
    return -1;
}

int32_t simu_same(const SimlSettings *a, const SimlSettings *b)
{
    return a->baud == b->baud && a->dataBits == b->dataBits && a->parity == b->parity;
}

int32_t simu_hear(const SimlSettings *sent, const SimlSettings *heard, const uint8_t *bytes, int32_t length,
                  uint8_t *out, int32_t size)
{
    SimuLine line = {sent, bytes, length, 1 + sent->dataBits + (sent->parity ? 1 : 0) + sent->stopBits,
                     ticks_per_bit(sent->baud)};
    int32_t tpb = ticks_per_bit(heard->baud);
    int32_t sampled = heard->dataBits + (heard->parity ? 1 : 0) + 1;  // data, parity, the first stop bit
    int32_t n = 0;
    int64_t start = next_low(&line, 0);
    while (start >= 0 && n < size) {
        uint8_t data = 0;
        for (int32_t i = 0; i < heard->dataBits; i++)
            data |= (uint8_t)(level_at(&line, start + tpb / 2 + (int64_t)(1 + i) * tpb) << i);
        out[n++] = data;
        int64_t stopSample = start + tpb / 2 + (int64_t)sampled * tpb;
        // A low stop bit is a framing error: that low is taken for the next start bit.
        start = level_at(&line, stopSample) ? next_low(&line, stopSample) : stopSample - tpb / 2;
    }
    return n;
}

int32_t simu_exchange(const SimlSettings *tester, const SimlSettings *device, const uint8_t *request,
                      int32_t requestLength, const uint8_t *reply, int32_t replyLength, uint8_t *heard, int32_t size,
                      int32_t *heardLength)
{
    *heardLength = 0;
    static uint8_t requestHeard[SIMU_MAX_HEARD];
    if (requestLength >= SIMU_MAX_HEARD) return SIMU_SILENT;
    int32_t n = simu_hear(tester, device, request, requestLength, requestHeard, sizeof requestHeard);
    if (n != requestLength || memcmp(requestHeard, request, (size_t)n) != 0) return SIMU_SILENT;
    *heardLength = simu_hear(device, tester, reply, replyLength, heard, size);
    if (*heardLength == replyLength && memcmp(heard, reply, (size_t)replyLength) == 0) return SIMU_REPLY;
    return SIMU_GARBAGE;
}
