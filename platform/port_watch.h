// PLAT_WATCH: what the serial layer did on the line, for the capture log and the
// statistics (field/). Read-only: the core never calls it, and nothing here changes a
// byte, a call or a wait of the layer.
//
// Principles of operation: each serial layer (platform/posix, platform/win32, the recording
// fake) notes the time of every write it makes and copies every byte it hands to the core,
// with the time it took it from the driver, into one ring of the latest PLAT_WATCH_SIZE
// (platform/port_watch.cpp, shared by all three). Bytes are counted from the start of the
// run, so a reader names a byte by its place in the whole stream and finds it while it is
// still in the ring. Only the UI thread uses the ports, so no lock is needed.
//
// Read by the field module:
//   plat_watch_counts     bytes written (the latest at lastWriteNs) and handed, since the start
//   plat_watch_byte       the byte handed at place index (from 0), and when it arrived
//   plat_watch_now_ns     the monotonic clock the times are on (the layer's own)
//   plat_watch_line       a port's line: down or up, and the downs and ups so far
//   plat_watch_port_path  what COM n stands for, for the log ("/dev/ttyS0", "COM1")
// Noted by the layers:
//   plat_watch_written    count bytes were written, the last of them at nowNs
//   plat_watch_handed     bytes handed to the core, taken from the driver at arrivedNs
//   plat_watch_reset      forget everything (the fake, between tests)
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum { PLAT_WATCH_SIZE = 4096 };

struct PlatWatchCounts {
    uint64_t written;     // bytes written since the start
    int64_t lastWriteNs;  // when the latest of them was written
    uint64_t handed;      // bytes handed to the core since the start
};

struct PlatLineState {
    int32_t down;    // 1 while the line is down
    uint32_t downs;  // lines gone down since start, every port together
    uint32_t ups;    // lines that came back by themselves
};

void plat_watch_counts(PlatWatchCounts *out);
int plat_watch_byte(uint64_t index, uint8_t *byte, int64_t *arrivedNs);
int64_t plat_watch_now_ns(void);
// 1 and *state filled for a port the layer follows; 0 otherwise.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the fake's own record is state
int plat_watch_line(PlatHandle port, PlatLineState *state);
// 1 with the name in out; 0 for a number the layer does not know (out then holds "").
int plat_watch_port_path(int32_t comNumber, char *out, int32_t size);

void plat_watch_written(int32_t count, int64_t nowNs);
void plat_watch_handed(const uint8_t *bytes, int32_t count, int64_t arrivedNs);
void plat_watch_reset(void);
