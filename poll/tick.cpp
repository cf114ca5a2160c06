// The tick thread: the engine's clock.
#include "platform/platform.h"
#include "poll/poll.h"

// One decrement that never goes below 0 and never undoes a reload: it takes effect only
// if the countdown still holds the value it was computed from.
static void count_down(std::atomic<int32_t> &countdown)
{
    int32_t seen = countdown.load();
    while (seen > 0 && !countdown.compare_exchange_weak(seen, seen - 1)) {}
}

void tick_step(void)
{
    count_down(pollContext.replyTicks);
    count_down(pollContext.turnaroundTicks);
}

void tick_thread(void)
{
    pollContext.tickAlive.store(1);
    pollContext.tickRun.store(1);
    while (pollContext.tickRun.load() == 1) {
        plat_sleep_ms(POLL_TICK_MS);
        tick_step();
    }
    pollContext.tickAlive.store(0);
}

int tick_stop(void)
{
    pollContext.tickRun.store(0);
    int32_t waitsLeft = POLL_STOP_WAITS;
    while (pollContext.tickAlive.load() == 1 && waitsLeft > 0) {
        plat_sleep_ms(POLL_TICK_MS);
        waitsLeft--;
    }
    return pollContext.tickAlive.load() == 1 ? 0 : 1;
}
