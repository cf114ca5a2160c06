// The scan from the command line (--scan): no curses, no terminal needed on stdin or stdout.
//
// Principles of operation: the shared scan engine (shell/scan.h) is stepped on this
// process's monotonic clock when it asks to be (scan_wake_ms: RTS down, a probe's deadline)
// and whenever the port has bytes, the process asleep in between (a few wake-ups a probe,
// not one a millisecond); each find, noise and refused setting is one line on stdout as
// soon as it is known; stderr shows the progress, ten times a second, when it is a
// terminal. SIGINT, SIGTERM and SIGHUP end the scan early with the port given back.
//
//   scan_cli_result_line   a result as its stdout line (tests read the same text)
//   scan_cli_run           the whole scan of COM comNumber: 0 a device found, 1 none
#pragma once

#include <cstdint>

struct ScanResult;

void scan_cli_result_line(const ScanResult &result, char *out, int32_t size);
int scan_cli_run(int32_t comNumber, int32_t full);
