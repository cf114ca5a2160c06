// SIMS: the simulated device serving its line.
//
// Principles of operation: the caller's loop waits on the line and calls in here for what
// happened: bytes to read, room to write, time passing. Bytes read become request frames
// or noise (sim_parser); a frame is answered by the model (sim_model), spoilt by the faults
// drawn for it (sim_fault) and queued with its due times (sim_queue); due bytes are
// written when their time comes. Two timers belong to the line: the hang-up that the
// "hangup" fault asks for, after the reply delay, and the line coming back up (retried
// until it does). A partial frame counts as cut short once the line has been quiet long
// enough. Every event goes to the trace; the counts go to the summary at the end.
//
//   sims_now_ns      the monotonic clock, ns
//   sims_start       the device's state at time 0, the queue empty, the start note written
//   sims_timeout_ms  how long the loop may wait for the line before calling in (-1: forever)
//   sims_wants_write 1 while queued bytes wait for the line to take them
//   sims_readable    the line has bytes (or has hung up, or failed)
//   sims_writable    the line can take bytes again
//   sims_timers      run what is due: hang-up, line up again, a quiet line's partial frame
//   sims_write_due   write the bytes that are due
//   sims_summary     the summary line of the trace
//   sims_exit_status 0 while serving; 3 once --replay-strict met a request never recorded
#pragma once

#include <cstdint>

#include "sim/sim_options.h"

int64_t sims_now_ns(void);
void sims_start(const SimOptions *options, int64_t now);
int32_t sims_timeout_ms(int64_t now);
int32_t sims_wants_write(void);
void sims_readable(int64_t now);
void sims_writable(void);
void sims_timers(int64_t now);
void sims_write_due(int64_t now);
void sims_summary(void);
int32_t sims_exit_status(void);
