// RHYTHM: the terminal program's 10 ms steps on the monotonic clock, apart from curses.
//
// Principles of operation: the steps keep to a fixed grid of the clock, so that a step run
// a little late, or one that took long, does not push the ones after it. A step later than
// a whole step is run once, as Windows never queues a second WM_TIMER, and the grid starts
// again from it. A pass waits for a key until the soonest thing due, or without a time-out
// when nothing is.
//
//   rhythm_after_step   when the next step is due, for the step that was due at dueNs and runs at nowNs
//   rhythm_wait_ns      how long a pass may wait for a key before wakeNs (-1: no time-out)
#pragma once

#include <cstdint>

int64_t rhythm_after_step(int64_t dueNs, int64_t nowNs);

// 0 when wakeNs has come; -1 when wakeNs is -1 (nothing is due).
int64_t rhythm_wait_ns(int64_t wakeNs, int64_t nowNs);
