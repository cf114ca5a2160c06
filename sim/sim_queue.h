// SIMQ: the simulator's output queue: reply bytes waiting for their time on the line.
//
// Principles of operation: every byte waits with its own due time, so that a reply leaves
// at the line rate (one character time apart) and never overlaps the one before it. A
// request's echo leaves at once; the reply waits until the request has passed the wire,
// then for the reply delay (fixed, or drawn per reply from its own random stream). An
// endless reply keeps the queue topped up with its fields, round and round, until it is
// stopped. Pure: times are nanoseconds handed in by the caller, and the caller does the
// writing (simq_due_bytes, then simq_sent for what the line took) and tells the queue when
// a full line can take bytes again.
//
//   simq_init        empty, with the character time (0: no pacing) and the reply delay
//   simq_delay_ns    draw a reply delay (the hang-up fault waits one too)
//   simq_next_delay  the next scheduled reply waits this long instead of a drawn delay
//                    (a replayed reply keeps its recorded time)
//   simq_schedule    queue the bytes of a fault plan for a request that began at requestStart
//   simq_stop_endless  stop an endless reply and drop what it queued; 1 when there was one
//   simq_drop        drop the queued bytes; an endless reply goes on
//   simq_clear       drop the queued bytes and any endless reply
//   simq_due_bytes   the bytes due at now, in order (an endless reply refilled first)
//   simq_sent        the first count of them have left; lineFull 1: wait for simq_writable
//   simq_writable    the line can take bytes again
//   simq_line_full   1 while waiting for the line to take bytes
//   simq_next_due    when the next byte is due, -1 for never (or while the line is full)
#pragma once

#include <cstdint>

#include "sim/sim_fault.h"

void simq_init(int64_t charNs, int32_t delayMinMs, int32_t delayMaxMs, uint32_t seed);
int64_t simq_delay_ns(void);
void simq_next_delay(int64_t delayNs);
void simq_schedule(const SimfPlan *plan, int64_t now, int64_t requestStart, int32_t frameLength);
int32_t simq_stop_endless(int64_t *sent);
void simq_drop(void);
void simq_clear(void);
int32_t simq_due_bytes(int64_t now, uint8_t *bytes, int32_t capacity);
void simq_sent(int32_t count, int32_t lineFull);
void simq_writable(void);
int32_t simq_line_full(void);
int64_t simq_next_due(int64_t now);
