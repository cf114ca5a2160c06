// POSIX_TAP: what the POSIX serial layer wrote to the line and handed to the core, kept
// for the terminal program's capture log and statistics.
//
// Principles of operation: observation only. The layer notes the time of every write it
// makes and copies every byte it hands to the core (with the time its read() took it
// from the driver) into a ring of the latest POSIX_TAP_SIZE; nothing here changes a byte,
// a call or a wait. Bytes are counted from the start of the run, so a reader can name a
// byte by its place in the whole stream and find it while it is still in the ring. Only
// the UI thread uses the port, so no lock is needed.
//
//   posix_tap_written  count bytes were written, the last of them at nowNs
//   posix_tap_handed   bytes handed to the core, taken from the driver at arrivedNs
//   posix_tap_byte     the byte handed at place index (from 0), and when it arrived
//   posix_tap_now_ns   the monotonic clock the tap's times are on
#pragma once

#include <cstdint>

enum { POSIX_TAP_SIZE = 4096 };

struct PosixTap {
    uint64_t written;      // bytes written since the start
    int64_t lastWriteNs;   // when the latest of them was written
    uint64_t handed;       // bytes handed to the core since the start
    uint8_t bytes[POSIX_TAP_SIZE];
    int64_t arrivedNs[POSIX_TAP_SIZE];
};

extern PosixTap posixTap;

void posix_tap_written(int32_t count, int64_t nowNs);
void posix_tap_handed(const uint8_t *bytes, int32_t count, int64_t arrivedNs);
int posix_tap_byte(uint64_t index, uint8_t *byte, int64_t *arrivedNs);
int64_t posix_tap_now_ns(void);
