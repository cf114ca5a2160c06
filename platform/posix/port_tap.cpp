// The serial layer's record of what it did, for the capture log.
#include "platform/posix/port_tap.h"

#include <ctime>

// Totals the bytes written and keeps the latest handed ones in a ring with their arrival times,
// each found again by its place in the stream.
PosixTap posixTap;

void posix_tap_written(int32_t count, int64_t nowNs)
{
    posixTap.written += (uint64_t)count;
    posixTap.lastWriteNs = nowNs;
}

void posix_tap_handed(const uint8_t *bytes, int32_t count, int64_t arrivedNs)
{
    for (int32_t i = 0; i < count; i++) {
        uint32_t at = (uint32_t)(posixTap.handed % POSIX_TAP_SIZE);
        posixTap.bytes[at] = bytes[i];
        posixTap.arrivedNs[at] = arrivedNs;
        posixTap.handed++;
    }
}

int posix_tap_byte(uint64_t index, uint8_t *byte, int64_t *arrivedNs)
{
    // A place not yet reached or already overwritten gives 0, with both outputs untouched.
    if (index >= posixTap.handed || posixTap.handed - index > POSIX_TAP_SIZE) return 0;
    uint32_t at = (uint32_t)(index % POSIX_TAP_SIZE);
    *byte = posixTap.bytes[at];
    *arrivedNs = posixTap.arrivedNs[at];
    return 1;
}

int64_t posix_tap_now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}
