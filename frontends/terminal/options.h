// OPTS: the terminal program's command line.
//
//   --com N=PATH   COM N (1..9) is the device at PATH (repeatable; default /dev/ttyS(N-1));
//                  the first one given is the COM port chosen
//   --start        choose START SERIAL PORT at start-up
//   --no-settings  start from the defaults, and remember nothing
//   --no-reconnect a line that hangs up stays down until START SERIAL PORT
//   --log FILE     append a capture log of the exchanges to FILE
//   --log-split day|SIZE  with --log: a new file each day or past SIZE, named from FILE
//   --scan [--full] find the device on COM 1 or the one --com names, print what answered, exit
//   --send ADDR LETTER [PAYLOAD] [--repeat N] [--interval MS] [--yes]
//                  a hand-made request on COM 1 or the one --com names, the exchange on stdout, exit
//   --report LOG... [-o FILE], --csv LOG... [-o FILE]   the field report or the CSV of captures, exit
//   --list TABLE   print a table of the program's one entry a line, exit
//   --help, --version
//
//   options_parse        fill termOptions from argv: 1 when it can be used, 0 with a message in error
//   options_print_help   the usage, then the keys as the F1 page lists them
#pragma once

#include <cstdint>
#include <cstdio>

enum { OPTIONS_MAX_MAPS = 9, OPTIONS_MAX_CAPTURES = 1000 };

struct TermOptions {
    int32_t start;
    int32_t noReconnect;
    int32_t noSettings;
    int32_t help;
    int32_t version;
    int32_t scan;
    int32_t full;
    int32_t mapCount;
    int32_t mapComNumber[OPTIONS_MAX_MAPS];
    const char *mapPath[OPTIONS_MAX_MAPS];
    const char *logPath;
    const char *logSplit;  // --log-split: "day" or a size, checked
    int32_t send;          // --send: the address, letter and payload as typed
    const char *sendAddress;
    const char *sendLetter;
    const char *sendPayload;
    int32_t repeat;      // --repeat N, 1 without it
    int32_t intervalMs;  // --interval MS, 0 without it
    int32_t yes;         // --yes: L, R, O and unknown letters may go
    int32_t repeatGiven, intervalGiven;
    const char *reportPath;                      // --report LOG...: the first
    const char *csvPath;                         // --csv LOG...: the first, or --csv-sales LOG
    const char *captures[OPTIONS_MAX_CAPTURES];  // every LOG of --report or --csv
    int32_t captureCount;
    int32_t csvSales;        // 1: --csv-sales, the sales seen instead of the exchanges
    const char *outputPath;  // -o FILE
    const char *listName;    // --list TABLE
    char error[160];
};

extern TermOptions termOptions;
extern const char optionsUsage[];

int options_parse(int argc, char *const *argv);
void options_print_help(FILE *out);
