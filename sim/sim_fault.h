// SIMF: faults on the simulated device's replies.
//
// Principles of operation: for every reply that passes the filters (addresses, command
// letters), every configured fault kind is drawn in a fixed order with its own rate, from one
// random stream seeded at start. The draws are made whether or not an earlier kind already
// spoilt the reply, so a run with the same seed and the same requests repeats exactly.
// The result is a plan: the bytes to send, a pause before each byte, and what the line
// handling must do beyond sending (send the echo at once, keep sending without end, hang up).
//
//   simf_init          no faults, the random stream seeded
//   simf_add           configure a kind with a rate 0..1
//   simf_only_address  limit faults to an address (call once per address)
//   simf_only_command  limit faults to a command letter (call once per letter)
//   simf_plan          the plan for one reply
//   simf_kind_name / simf_kind_of   names as the command line and the trace use them
//   simf_kind_help     the kind's text in --help
//
// A new kind takes a name here, a row in the kind table of sim_fault.cpp (which a
// compile-time check holds to this list) and its effect in simf_plan.
#pragma once

#include <cstdint>

#include "sim/sim_parser.h"

// In the order of the kind table, which is the order of the draws.
enum SimfKind {
    SIMF_LOST,
    SIMF_HANGUP,
    SIMF_CONTROLS,
    SIMF_TRUNCATED,
    SIMF_ENDLESS,
    SIMF_NOCHECK,
    SIMF_NOISE,
    SIMF_ECHO,
    SIMF_TRAILING,
    SIMF_SLOW,
    SIMF_SPLIT,
    SIMF_TWICE,
    SIMF_KINDS,
};

enum { SIMF_PLAN_SIZE = 1024 };

struct SimfPlan {
    uint8_t bytes[SIMF_PLAN_SIZE];
    uint16_t pauseBefore[SIMF_PLAN_SIZE];  // ms of silence before each byte, beyond the line rate
    int32_t length;
    int32_t echoLength;  // the first echoLength bytes go out at once, before the reply delay
    int32_t replyFrom;   // the reply's ':' (after the echo and the noise before it)
    int32_t replyEnd;    // just past the reply's last byte (junk after it, the reply again, follow)
    int32_t endless;     // 1: after the bytes, repeat endlessBytes until the next request
    uint8_t endlessBytes[SIMF_PLAN_SIZE];
    int32_t endlessLength;
    int32_t hangup;               // 1: no reply, the line hangs up instead
    int32_t applied[SIMF_KINDS];  // which kinds were drawn for this reply
    int32_t appliedCount;
};

void simf_init(uint32_t seed);
int32_t simf_add(int32_t kind, double rate);
void simf_only_address(int32_t address);
void simf_only_command(uint8_t letter);
void simf_plan(const SimRequest *request, const uint8_t *frame, const uint8_t *reply, int32_t replyLength,
               SimfPlan *plan);
const char *simf_kind_name(int32_t kind);
int32_t simf_kind_of(const char *name, int32_t length);  // -1 for an unknown name
const char *simf_kind_help(int32_t kind);
