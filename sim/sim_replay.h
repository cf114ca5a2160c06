// SIMC: replay of a capture. Each request is answered with a reply recorded for the same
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
//   simc_load     the capture's exchanges into the table (replaces what was there)
//   simc_answer   the outcome for a request: SIMC_REPLY with bytes, SIMC_SILENT, SIMC_UNMATCHED
//   simc_reseq    a recorded reply with another sequence character (and check byte)
//   simc_requests distinct requests in the table
//   simc_counts   the capture's exchanges and the lines it skipped, for the start note
#pragma once

#include <cstdint>

#include "sim/sim_frame.h"
#include "trace/capture.h"

enum SimcOutcome { SIMC_UNMATCHED = 0, SIMC_REPLY = 1, SIMC_SILENT = 2 };

struct SimcAnswer {
    int32_t outcome;   // SimcOutcome
    int32_t length;    // reply bytes written
    double replyMs;    // recorded reply time, -1 when the capture had none
};

void simc_load(const CaprCapture *capture);
int32_t simc_requests(void);
void simc_counts(int32_t *exchanges, int32_t *skipped);
int32_t simc_answer(const SimRequest *request, uint8_t *reply, int32_t size, SimcAnswer *answer);
// Returns the new length (at most size), 0 when it does not fit.
int32_t simc_reseq(const uint8_t *recorded, int32_t length, int32_t recordedSequence, int32_t newSequence,
                   uint8_t *out, int32_t size);
