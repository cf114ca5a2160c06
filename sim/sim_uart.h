// SIMU: what a UART hears when the far end's line is set otherwise: the mismatch model of
// --match-settings.
//
// Principles of operation: bytes go out back to back in the sender's frame (a start bit,
// the data bits from the lowest, a parity bit when there is one, the stop bits) at the
// sender's rate, the line idle (mark) before and after. The receiver, at its own rate and
// frame, waits for the line to fall, samples each bit in its middle, and takes the data
// bits it is set for, as a 16550 does: only the first stop bit is looked at, and when it
// is found low (a framing error) that low is taken as the next start bit. Neither end
// acts on an error flag: the PC's port in raw mode hands every byte on, and the device
// takes the data bits whatever the parity said. So a mismatch of the rate gives bytes
// that frame nothing; a mismatch of data bits or parity at the right rate gives, mostly,
// the same bytes with their eighth bit changed; stop bits alone change nothing.
//
// The device answers a request only when it hears it byte for byte: one byte heard
// otherwise (or one more, or one less) and its parser finds no request, so it is silent.
// When it hears the request, its reply reaches the tester as the tester's UART frames it:
// the reply itself, or other bytes (garbage), as many as the tester's UART assembles.
//
// Rates from 300 to 115200 baud.
//
//   simu_same        1 when two settings frame every byte alike
//   simu_hear        the bytes a receiver in one setting assembles from bytes sent in another
//   simu_exchange    reply, silence or garbage for a request and its reply between two settings
#pragma once

#include <cstdint>

#include "sim/sim_line.h"

enum {
    SIMU_MAX_HEARD = 8192,   // bytes of a request heard, kept to compare it
    SIMU_SLOWEST_RATIO = 8,  // 9600 over 1200, the device's rates: bytes heard a character sent
                             // (a tester slower still is heard up to the room given)
};

enum SimuOutcome {
    SIMU_REPLY = 0,    // the tester gets the reply as sent
    SIMU_SILENT = 1,   // the device does not hear its request: no reply
    SIMU_GARBAGE = 2,  // the device answers, the tester gets other bytes
};

int32_t simu_same(const SimlSettings *a, const SimlSettings *b);
// Returns the number of bytes heard, at most size: about one a character sent when the
// sender is as fast or faster, up to SIMU_SLOWEST_RATIO a character when it is slower.
int32_t simu_hear(const SimlSettings *sent, const SimlSettings *heard, const uint8_t *bytes, int32_t length,
                  uint8_t *out, int32_t size);
// The outcome; heard (size bytes) gets what the tester assembles of the reply, *heardLength
// their number (0 when silent).
int32_t simu_exchange(const SimlSettings *tester, const SimlSettings *device, const uint8_t *request,
                      int32_t requestLength, const uint8_t *reply, int32_t replyLength, uint8_t *heard, int32_t size,
                      int32_t *heardLength);
