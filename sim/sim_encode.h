// SIME: the simulated device's reply bytes: the frame around a reply and every reply's layout.
//
// Principles of operation: no state of its own. The layouts read the device's state through
// SIMM's read-only views at the model's clock; what a request changes (L, R, O) the model has
// changed before the reply is laid out. A reply is ':', the sequence character when the request
// had one, the two-digit address, the body, EOT and the check byte; a request the device
// refuses gets '?' and its command letter as the body. docs/protocol.md has every layout.
//
//   sime_reply   the reply to a request into bytes (0: it did not fit in capacity)
#pragma once

#include <cstdint>

#include "sim/sim_parser.h"

// pump: the pump the request is about (0 for requests about none), or -1 to refuse it.
// Returns the reply's length, or 0 when capacity cannot hold it.
int32_t sime_reply(const SimRequest *request, int32_t pump, uint8_t *bytes, int32_t capacity);
