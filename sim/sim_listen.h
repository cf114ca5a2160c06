// SIMN (its loop): ventra-sim --monitor PATH, the line monitor on a real line.
//
// Principles of operation: the serial device (or pseudo-terminal) is opened read-only, so
// the monitor can never put a byte on the line it taps, and set to the line's settings;
// one poll() loop waits for bytes, for SIGINT or SIGTERM, and for the moment a hanging
// frame has waited long enough. What is heard goes to the monitor (sim_monitor.h) with the
// time it was read. A line that goes away is noted and reopened every 300 ms.
//
//   simn_listen   run until SIGINT or SIGTERM: 0, or 1 when the line cannot be opened
#pragma once

#include "sim/sim_line.h"

int simn_listen(const char *path, const SimlSettings *settings, const char *tracePath);
