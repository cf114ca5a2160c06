// EXSTAT: statistics of the exchanges on a line, per device address and overall:
// requests, replies, time-outs, replies with a bad check byte, echoes of the request,
// bytes discarded, refusals (":" address "?" letter: the device cannot serve the request),
// when the latest good reply came (a whole reply with a good check byte, not a refusal),
// and the reply time's minimum, median, 95th percentile and maximum over the whole run.
//
// Principles of operation: one module-level record of fixed size; recording an exchange
// only adds to counters, so nothing is allocated and the cost does not grow with the
// run. Reply times go into a fixed histogram: 1 ms bins up to 1023 ms (every reply a
// healthy device gives at the supported rates), 16 ms bins up to 5119 ms, one bin above
// that. The median and the 95th percentile are read from the bins, to that resolution:
// the lower edge of the bin that holds them, kept inside the exact minimum and maximum.
//
//   exstat_clear     every figure back to 0
//   exstat_part_clear  the part back to 0: figures since then, beside the whole (a capture
//                    log's file ends with its own part while the statistics page goes on)
//   exstat_request   a request went out (or was heard) to address, with its command letter
//   exstat_withdraw  a request counted is left out after all
//   exstat_reply     a reply came back: its check verdict and its reply time in ms
//   exstat_timeout   an exchange ended without a reply
//   exstat_echo      the request came back as its own echo before the reply
//   exstat_discarded bytes thrown away unread or before a reply's start, by the address asked
//                    (added saturating: a count read from a file may be as large as it likes)
//   exstat_sum       a + b, held at the int64_t bounds instead of overflowing
//   exstat_refused   the reply (counted with exstat_reply too) was a refusal
//   exstat_good      a good reply came at atSeconds (the caller's clock)
//   exstat_figures   the figures of one address, or overall with EXSTAT_OVERALL
//   exstat_fields    the same as a trace's key=value fields (summary lines), one a column of
//                    the statistics' table (trace/stats_columns.h)
//   exstat_next_address  the addresses that saw requests, in order
//   exstat_part_fields, exstat_part_next_address   the same, of the part
//   exstat_histogram the reply-time bins of one address, or overall (charts)
//   exstat_bin_floor the lower edge of a bin, in ms
#pragma once

#include <cstdint>

enum {
    EXSTAT_ADDRESSES = 100,
    EXSTAT_OVERALL = -1,
    EXSTAT_FINE_BINS = 1024,  // 1 ms each
    EXSTAT_COARSE_MS = 16,
    EXSTAT_COARSE_BINS = 256,  // 16 ms each, from 1024 ms
    EXSTAT_BINS = EXSTAT_FINE_BINS + EXSTAT_COARSE_BINS + 1,
    EXSTAT_LETTERS = 11,
};

struct ExstatFigures {
    int64_t requests;
    int64_t replies;
    int64_t timeouts;
    int64_t checkBad;
    int64_t echoes;
    int64_t discarded;
    int64_t refused;                       // replies that were refusals
    double lastGoodS;                      // when the latest good reply came, -1 before the first
    int64_t timed;                         // replies with a reply time
    double minMs, medianMs, p95Ms, maxMs;  // valid when timed > 0
};

extern const char exstatLetters[EXSTAT_LETTERS + 1];  // "VTSZPLRMFYO", the summary's order

void exstat_clear(void);
void exstat_part_clear(void);
void exstat_request(int32_t address, uint8_t command);
// A request counted that the caller leaves out after all (the request in flight of a run
// still going, read from its log).
void exstat_withdraw(int32_t address, uint8_t command);
void exstat_reply(int32_t address, int32_t checkOk, double replyMs);
void exstat_timeout(int32_t address);
void exstat_echo(int32_t address);
void exstat_discarded(int32_t address, int64_t bytes);
int64_t exstat_sum(int64_t a, int64_t b);
void exstat_refused(int32_t address);
void exstat_good(int32_t address, double atSeconds);
int32_t exstat_figures(int32_t address, ExstatFigures *out);
// "requests=N replies=N timeouts=N refused=N check-bad=N echoes=N discarded=N min-ms=N
// median-ms=N p95-ms=N max-ms=N": the keys of the statistics' columns (trace/stats_columns.h),
// in their order; the overall line has the requests per letter after requests=N (V=N T=N ...),
// as the simulator's summary. Times are "-" before the first reply. 1, or 0 if size is too small.
int32_t exstat_fields(int32_t address, char *out, int32_t size);
// The first address above after (-1 to begin) that saw a request; -1 when none is left.
int32_t exstat_next_address(int32_t after);
int32_t exstat_part_fields(int32_t address, char *out, int32_t size);
int32_t exstat_part_next_address(int32_t after);
// The count of each of the EXSTAT_BINS bins into counts (size at least EXSTAT_BINS): 1, or 0
// for an address out of range.
int32_t exstat_histogram(int32_t address, uint32_t *counts, int32_t size);
double exstat_bin_floor(int32_t bin);
