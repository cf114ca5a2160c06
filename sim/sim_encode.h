// SIME: the simulated device's reply bytes: the frame around a reply and every reply's layout.
//
// Principles of operation: no state of its own, and no knowledge of the model. The model
// (SIMM, sim_model.h) comes first: it makes the changes a request asks for (L, R, O), then
// hands this module what the reply reports as a plain view, SimeView, taken at its clock;
// nothing here reads the model back. A reply is ':', the sequence character when the request
// had one, the two-digit address, the body, EOT and the check byte; a request the device
// refuses gets '?' and its command letter as the body. docs/protocol.md has every layout.
//
//   sime_reply   the reply to a request into bytes (0: it did not fit in capacity)
#pragma once

#include <cstdint>

#include "sim/sim_parser.h"

enum {
    SIME_PUMPS = 16,  // the pumps of a Price Status (Z) or Status (Y) reply
    SIME_HOSES = 8,   // the hoses of a reply about one pump
    SIME_SALES = 8,   // the sale lines of a Sale Info (S) reply
};

// A pump's state, shown as I, H, A or F.
enum SimeState { SIME_IDLE = 0, SIME_HANDLE = 1, SIME_ARMED = 2, SIME_FLOWING = 3 };

// One hose of the pump that the request is about, at the model's clock.
struct SimeHose {
    int64_t volume;       // cl: the sale under way (its running volume) or the latest one
    int64_t total;        // cl, stored total
    int64_t meterVolume;  // cl, running volume included
    int64_t meterAmount;  // cents, running amount included
    int32_t priceCash;    // thousandths per litre: 1459 is 1.459
    int32_t priceCredit;
    int32_t rate;  // nominal flow rate, 0.1 l/min (a reply shows it only while the hose flows)
};

struct SimeSale {
    int64_t volume;  // cl
    int64_t amount;  // cents
    int32_t hose;    // 0..7
    int32_t cash;    // 1 cash, 0 credit
};

// Every pump's line of the Z and Y replies; also the state of the pump a request is about.
struct SimePumpLine {
    int32_t state;        // SimeState
    int32_t hose;         // 0..7: the hose in use, or the last one used
    uint8_t priceStatus;  // '1' prices in force, '2' a price change waiting
};

// What a reply reports: the address's pumps, and the hoses and sales of the pump asked about.
struct SimeView {
    int32_t pumps;                   // pumps per address, 1 to 16: Z and Y show the others as absent
    SimePumpLine lines[SIME_PUMPS];  // every pump of the address
    SimeHose hoses[SIME_HOSES];      // of the pump the request is about
    SimeSale sales[SIME_SALES];      // of that pump, [0] the latest
};

// pump: the pump the request is about (0 for requests about none), or -1 to refuse it (view
// may then be null). Returns the reply's length, or 0 when capacity cannot hold it.
int32_t sime_reply(const SimRequest *request, int32_t pump, const SimeView *view, uint8_t *bytes, int32_t capacity);
