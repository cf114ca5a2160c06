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
// The table's memory is bounded whatever the capture's size: the capture is read as a
// stream, and the table keeps the first SIMC_MAX_OUTCOMES outcomes of each request, of at
// most SIMC_MAX_REQUESTS requests, further outcomes only within SIMC_MAX_BYTES. Every
// request recorded gets its first outcome kept while there is room for requests, so a
// request first asked late in a long capture is still answered. A reply is kept up to
// SIMC_MAX_REPLY bytes, what the simulator can send as one reply. Exchanges left out and
// replies cut are counted, with the capture line of the first, for the start note.
//
//   simc_clear     empty the table and its counts
//   simc_add       one recorded exchange into the table, within its bounds
//   simc_load      a capture's exchanges into the table (replaces what was there)
//   simc_load_file a capture file into the table, streamed; 0 with a message
//   simc_answer    the outcome for a request: SIMC_REPLY with bytes, SIMC_SILENT, SIMC_UNMATCHED
//   simc_reseq     a recorded reply with another sequence character (and check byte)
//   simc_requests  distinct requests in the table
//   simc_counts    what the capture held and what the table kept of it, for the start note
#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_fault.h"

#include "sim/sim_parser.h"
#include "trace/capture.h"

enum SimcOutcome { SIMC_UNMATCHED = 0, SIMC_REPLY = 1, SIMC_SILENT = 2 };

enum {
    SIMC_MAX_REQUESTS = 4096,             // distinct requests kept
    SIMC_MAX_OUTCOMES = 1024,             // outcomes kept per request
    SIMC_MAX_BYTES = 32 * 1024 * 1024,    // memory for the outcomes after each request's first
    SIMC_MAX_REPLY = SIMF_PLAN_SIZE - 1,  // room for the sequence character put in
};

struct SimcCounts {
    int32_t exchanges;              // exchanges in the capture
    int32_t requests;               // distinct requests kept
    int32_t skipped, firstSkipped;  // capture lines not understood; line number of the first
    int32_t unkept, firstUnkept;    // exchanges left out: beyond the bounds, or no request's bytes
    int32_t cut, firstCut;          // replies cut to SIMC_MAX_REPLY bytes
};

struct SimcAnswer {
    int32_t outcome;  // SimcOutcome
    int32_t length;   // reply bytes written
    double replyMs;   // recorded reply time, -1 when the capture had none
};

void simc_clear(void);
void simc_add(const CaprExchange *exchange);
void simc_load(const CaprCapture *capture);
// 1 with the table loaded; 0 with error set ("PATH: reason", about a line with its number).
int32_t simc_load_file(const char *path, std::string *error);
int32_t simc_requests(void);
void simc_counts(SimcCounts *out);
int32_t simc_answer(const SimRequest *request, uint8_t *reply, int32_t size, SimcAnswer *answer);
// Returns the new length (at most size), 0 when it does not fit.
int32_t simc_reseq(const uint8_t *recorded, int32_t length, int32_t recordedSequence, int32_t newSequence, uint8_t *out,
                   int32_t size);
