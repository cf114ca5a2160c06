// The poll engine's one record.
#include "poll/poll.h"

PollContext pollContext;

const char pollBanner[] = "POLL   1.00  " VENTRA_BUILD_DATE "  " VENTRA_BUILD_TIME;

void poll_init(void)
{
    // Assigns just the PollState part, since std::atomic members cannot be copy-assigned; the tick
    // thread's atomics are zeroed one by one.
    static_cast<PollState &>(pollContext) = PollState{};
    pollContext.turnaroundTicks.store(0);
    pollContext.replyTicks.store(0);
    pollContext.tickRun.store(0);
    pollContext.tickAlive.store(0);
}
