// SIMR: replay of a capture. Each request is answered with a reply recorded for the same
// request: same address, command letter and payload, whatever its sequence character.
//
// Principles of operation: the capture's exchanges are grouped by request. Each group
// keeps its recorded outcomes in their order (a reply with its reply time, or no reply)
// and serves them one after another, starting again from the first when all have been
// served, so a site where every third answer was lost replays that way. A recorded reply
// gets the sequence character of the request it answers now (inserted, replaced or taken
// out at position 1 after its ":"), and its check byte is made anew for the changed
// bytes; a check byte that was wrong in the capture stays wrong by the same amount.
//
//   simr_load     the capture's exchanges into the table (replaces what was there)
//   simr_answer   the outcome for a request: SIMR_REPLY with bytes, SIMR_SILENT, SIMR_UNMATCHED
//   simr_reseq    a recorded reply with another sequence character (and check byte)
//   simr_requests distinct requests in the table
#pragma once

#include <cstdint>

#include "sim/sim_frame.h"
#include "trace/capture.h"

enum SimrOutcome { SIMR_UNMATCHED = 0, SIMR_REPLY = 1, SIMR_SILENT = 2 };

struct SimrAnswer {
    int32_t outcome;   // SimrOutcome
    int32_t length;    // reply bytes written
    double replyMs;    // recorded reply time, -1 when the capture had none
};

void simr_load(const CaprCapture *capture);
int32_t simr_requests(void);
int32_t simr_answer(const SimRequest *request, uint8_t *reply, int32_t size, SimrAnswer *answer);
// Returns the new length (at most size), 0 when it does not fit.
int32_t simr_reseq(const uint8_t *recorded, int32_t length, int32_t recordedSequence, int32_t newSequence,
                   uint8_t *out, int32_t size);
