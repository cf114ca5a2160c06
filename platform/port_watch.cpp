// The serial layers' record of what they did: one ring, shared by every platform layer.
#include "platform/port_watch.h"

#include <cstring>

// Keeps running totals and the latest 4096 bytes handed over; the handed count is also the next
// byte's place in the stream, so writer and reader find its slot by the same modulo.
struct PlatWatch {
    PlatWatchCounts counts;
    uint8_t bytes[PLAT_WATCH_SIZE];
    int64_t arrivedNs[PLAT_WATCH_SIZE];
};

static PlatWatch watch;

void plat_watch_written(int32_t count, int64_t nowNs)
{
    watch.counts.written += (uint64_t)count;
    watch.counts.lastWriteNs = nowNs;
}

void plat_watch_handed(const uint8_t *bytes, int32_t count, int64_t arrivedNs)
{
    for (int32_t i = 0; i < count; i++) {
        uint32_t at = (uint32_t)(watch.counts.handed % PLAT_WATCH_SIZE);
        watch.bytes[at] = bytes[i];
        watch.arrivedNs[at] = arrivedNs;
        watch.counts.handed++;
    }
}

void plat_watch_counts(PlatWatchCounts *out)
{
    *out = watch.counts;
}

int plat_watch_byte(uint64_t index, uint8_t *byte, int64_t *arrivedNs)
{
    // With handed at 5000, places 904 to 4999 can be read; testing index first keeps the unsigned
    // subtraction from wrapping.
    if (index >= watch.counts.handed || watch.counts.handed - index > PLAT_WATCH_SIZE) return 0;
    uint32_t at = (uint32_t)(index % PLAT_WATCH_SIZE);
    *byte = watch.bytes[at];
    *arrivedNs = watch.arrivedNs[at];
    return 1;
}

void plat_watch_reset(void)
{
    // Clearing the counts is enough: with handed at 0 every place is refused.
    memset(&watch.counts, 0, sizeof watch.counts);
}
