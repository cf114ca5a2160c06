// OPTS: the terminal program's command line.
//
//   --com N=PATH   COM N (1..9) is the device at PATH (repeatable; default /dev/ttyS(N-1))
//   --start        choose START SERIAL PORT at start-up
//   --no-reconnect a line that hangs up stays down until START SERIAL PORT
//   --log FILE     append a capture log of the exchanges to FILE
//   --scan [--full] find the device on COM 1 or the one --com names, print what answered, exit
//   --report LOG [-o FILE], --csv LOG [-o FILE]   the field report or the CSV of a capture, exit
//   --help, --version
//
//   options_parse        fill termOptions from argv: 1 when it can be used, 0 with a message in error
//   options_print_help   the usage, then the keys as the F1 page lists them
#pragma once

#include <cstdint>
#include <cstdio>

enum { OPTIONS_MAX_MAPS = 9 };

struct TermOptions {
    int32_t start;
    int32_t noReconnect;
    int32_t help;
    int32_t version;
    int32_t scan;
    int32_t full;
    int32_t mapCount;
    int32_t mapComNumber[OPTIONS_MAX_MAPS];
    const char *mapPath[OPTIONS_MAX_MAPS];
    const char *logPath;
    const char *reportPath;  // --report LOG
    const char *csvPath;     // --csv LOG
    const char *outputPath;  // -o FILE
    char error[160];
};

extern TermOptions termOptions;
extern const char optionsUsage[];

int options_parse(int argc, char *const *argv);
void options_print_help(FILE *out);
