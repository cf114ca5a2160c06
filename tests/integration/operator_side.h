// The operator's side of platform/platform.h for tests that run the core on the POSIX
// layer without a front end: each call is recorded, a message box returns at once.
#pragma once

#include <cstdint>

enum { OPERATOR_MESSAGES = 8, OPERATOR_TEXT_SIZE = 128 };

struct OperatorSide {
    int32_t messageCount;  // every message shown, also past the ones kept
    char captions[OPERATOR_MESSAGES][OPERATOR_TEXT_SIZE];
    char texts[OPERATOR_MESSAGES][OPERATOR_TEXT_SIZE];
    int32_t repaints;
    char title[OPERATOR_TEXT_SIZE];
    int32_t aboutOpened;
    int32_t shutdowns;
};

extern OperatorSide operatorSide;

void operator_side_init(void);

// Every record back to its start, then the front ends' start-up (shell_start): tick
// thread, gate, port table, a blank screen. 1 when the tick thread runs.
int core_start(void);
// The same start-up for a loop that runs tick_step itself before each poll_cycle: no
// tick thread (shell_start_own_ticks).
void core_start_own_ticks(void);
