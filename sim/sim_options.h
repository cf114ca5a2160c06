// SIMO: ventra-sim's command line.
//
// Principles of operation: parsing only fills a plain record; nothing is configured while
// the options are read, so their order does not matter (a --seed after a --fault still
// seeds that fault's draws). The caller applies the record once parsing has succeeded.
//
//   simo_parse   fill the record from argv; errors go to stderr
//   simo_usage   the --help text
//   simo_list_faults  the --list-faults text: every fault kind of the table, one a line
//   simo_fail    an error line "ventra-sim: what: value" on stderr; returns 0
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/sim_fault.h"
#include "sim/sim_line.h"
#include "sim/sim_pump_fault.h"

enum SimoResult {
    SIMO_RUN = 1,                // run with the record
    SIMO_USAGE_ERROR = 0,        // a bad command line: exit status 2
    SIMO_HELP = -1,              // --help: print the usage, exit 0
    SIMO_VERSION = -2,           // --version: print the version, exit 0
    SIMO_LIST_FAULTS = -3,       // --list-faults: print the fault kinds, exit 0
    SIMO_LIST_PUMP_FAULTS = -4,  // --list-pump-faults: print the pump fault kinds, exit 0
};

enum {
    SIMO_ADDRESSES = 100,     // the addresses a request can carry, 00 to 99
    SIMO_LAST_ANSWERED = 19,  // the device answers 00 to 19
    SIMO_LETTERS = 128,       // the command letters a fault filter can name
};

struct SimOptions {
    int32_t device;  // 1: serve devicePath, 0: a new pseudo-terminal
    const char *devicePath;
    const char *linkPath;
    SimlSettings settings;
    int32_t pacing;
    int32_t delayMinMs, delayMaxMs;
    uint32_t seed;
    int32_t frozen;
    int32_t pumps;                         // pumps per address, 1 to 16
    const char *tracePath;                 // null: stderr
    const char *replyFor;                  // --reply-for's hex, or null
    const char *replayPath;                // --replay's capture, or null
    int32_t replayStrict;                  // 1: end at the first request the capture never recorded
    int32_t matchSettings;                 // 1: answer as a device at settings only a tester set alike hears
    const char *monitorPath;               // --monitor's line, or null
    double faultRate[SIMF_KINDS];          // below 0: kind not asked for
    uint8_t faultAddress[SIMO_ADDRESSES];  // 1: faults for this address (none set: every address)
    uint8_t faultCommand[SIMO_LETTERS];    // 1: faults for this letter (none set: every letter)
    SimpfFaults pumpFaults;                // --pump-fault: each pump's fault bits
};

extern const char simoVersion[];

int32_t simo_parse(int argc, char **argv, SimOptions *options);
void simo_usage(FILE *out);
void simo_list_faults(FILE *out);
int32_t simo_fail(const char *what, const char *value);
