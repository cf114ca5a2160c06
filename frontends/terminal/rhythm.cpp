// The steps' grid and the wait before the next thing due.
#include "frontends/terminal/rhythm.h"

#include "shell/shell.h"

static const int64_t STEP_NS = (int64_t)SHELL_TIMER_MS * 1000000;

int64_t rhythm_after_step(int64_t dueNs, int64_t nowNs)
{
    int64_t next = dueNs + STEP_NS;
    return next > nowNs ? next : nowNs + STEP_NS;
}

int64_t rhythm_wait_ns(int64_t wakeNs, int64_t nowNs)
{
    if (wakeNs < 0) return -1;
    return wakeNs > nowNs ? wakeNs - nowNs : 0;
}
