// SIMN: the line monitor. Splits the bytes heard on a line where another master polls a
// device into requests and replies, and writes them as the simulator's trace: "rx" for a
// request (as the device would have received it), "tx" for the reply heard, with its
// check verdict and reply time, "timeout" for a request that got none, "noise" for bytes
// that form no frame, and a summary with per-address figures at the end.
//
// Principles of operation: a frame, request or reply, runs from ":" to the byte after its
// first EOT. A ":" anywhere but where a sequence character may stand (position 1 of a
// reply, 4 of a request) starts a new frame and makes the partial one noise; so do a frame
// longer than any reply and a frame left hanging for the tester's reply time-out. A frame
// is a request when it has a request's shape (known letter, payload of that letter's
// shape, good check byte); otherwise it is the reply to the request before it. Two replies
// look like requests: ":NNR0" and ":NNO0" (R with sequence character "0", O naming type
// "0"); heard within the reply time-out of an R or O request to that address they are
// taken as its reply. A reply heard after the request already had one is written as a
// further "tx" of the same request, so that a replay serves the doubled reply too. The open
// request's bytes heard again at once (within SIMN_ECHO_MS of its end) are its echo on a
// two-wire line, written as the tester notes one ("note echo"), not a new request. Noise is
// counted as a tester counts discarded bytes: while a request waits for its reply, to that
// request's address; between exchanges, to the next request's; so the addresses' figures
// add up to the whole.
//
//   simn_start     forget everything; times are counted from nowNs
//   simn_heard     bytes read from the line, all at nowNs
//   simn_idle      time has passed without bytes: a hanging frame may become noise
//   simn_deadline  when simn_idle next has something to do (-1: nothing pending)
//   simn_finish    pending bytes become noise; the summary lines
#pragma once

#include <cstdint>

enum {
    SIMN_MAX_FRAME = 600,         // longest reply (Sale Info, 281 bytes) with room for junk in it
    SIMN_NOISE_RUN = 192,         // a noise run is written once it is this long
    SIMN_REPLY_WINDOW_MS = 1000,  // the tester's reply time-out
    SIMN_ECHO_MS = 50,            // an echo starts within this of its request's end
};

void simn_start(int64_t nowNs);
void simn_heard(const uint8_t *bytes, int32_t length, int64_t nowNs);
void simn_idle(int64_t nowNs);
int64_t simn_deadline(void);
void simn_finish(int64_t nowNs);
