// The tick thread: countdowns that never go below 0 and never undo a reload, and the
// stop handshake. Built on its own so that the ThreadSanitizer build runs just these.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_platform.h"
#include "poll/poll.h"

namespace {

// Waits with a generous deadline for something another thread does.
template <typename Condition> bool eventually(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        poll_init();
    }
    void TearDown() override
    {
        pollContext.tickRun.store(0);
        fake_join_threads();
        fake_reset();
    }
};

TEST_F(TickTest, CountdownsRunDownToZeroAndStay)
{
    pollContext.turnaroundTicks.store(3);
    pollContext.replyTicks.store(100);
    tick_step();
    tick_step();
    EXPECT_EQ(pollContext.turnaroundTicks.load(), 1);
    tick_step();
    EXPECT_EQ(pollContext.turnaroundTicks.load(), 0);
    for (int i = 3; i < 99; i++) tick_step();
    EXPECT_EQ(pollContext.replyTicks.load(), 1);
    tick_step();
    EXPECT_EQ(pollContext.replyTicks.load(), 0);
    for (int i = 0; i < 5; i++) tick_step();
    EXPECT_EQ(pollContext.replyTicks.load(), 0);
    EXPECT_EQ(pollContext.turnaroundTicks.load(), 0);
}

// A reload by the UI thread while the tick thread decrements: the countdown runs from the
// value loaded. A decrement computed from the value before the reload would leave it just
// below that old value right after the reload, far below what the ticks since can explain.
// Both countdowns are reloaded mid-run (at 50 or less), when decrements are under way.
TEST_F(TickTest, DecrementsNeverUndoAReload)
{
    std::atomic<bool> stop{false};
    std::atomic<long> ticksDone{0};
    std::thread ticker([&] {
        while (!stop.load()) {
            tick_step();
            ticksDone.fetch_add(1);
        }
    });
    const int32_t load = POLL_REPLY_TICKS;
    int failures = 0;
    for (int i = 0; i < 20000 && failures == 0; i++) {
        std::atomic<int32_t> &countdown = i % 2 == 0 ? pollContext.replyTicks : pollContext.turnaroundTicks;
        if (!eventually([&] { return countdown.load() <= 50; })) {
            ADD_FAILURE() << "the countdown does not run down";
            break;
        }
        long before = ticksDone.load();
        countdown.store(load);
        int32_t value = countdown.load();
        long since = ticksDone.load() - before + 1;  // +1: a tick under way at either end
        if (value < load - since || value < 0) {
            ADD_FAILURE() << "reload undone: " << value << " after " << since << " ticks";
            failures++;
        }
    }
    stop.store(true);
    ticker.join();
}

TEST_F(TickTest, ThreadCountsAndStopsWithinATick)
{
    std::atomic<int> tickSleepMs{0};
    const std::thread::id ui = std::this_thread::get_id();
    fake_set_sleep_hook([&](int32_t milliseconds) {
        if (std::this_thread::get_id() != ui) {
            tickSleepMs.store(milliseconds);
            return;
        }
        // The UI thread's waits in the stop handshake last until the thread has ended,
        // as real 10 ms waits would.
        eventually([] { return pollContext.tickAlive.load() == 0; });
    });
    ASSERT_EQ(plat_thread_start(tick_thread, 1000000), 1);
    ASSERT_TRUE(eventually([] { return pollContext.tickAlive.load() == 1 && pollContext.tickRun.load() == 1; }));
    pollContext.turnaroundTicks.store(3);
    pollContext.replyTicks.store(100);
    ASSERT_TRUE(
        eventually([] { return pollContext.turnaroundTicks.load() == 0 && pollContext.replyTicks.load() == 0; }));
    EXPECT_EQ(tickSleepMs.load(), 10);

    EXPECT_EQ(tick_stop(), 1);
    EXPECT_EQ(pollContext.tickAlive.load(), 0);
    EXPECT_EQ(pollContext.tickRun.load(), 0);
    EXPECT_LE(fake_sleeps().size(), 2u);
    fake_join_threads();
    EXPECT_EQ(fake_threads_started(), 1);
}

TEST_F(TickTest, StopAfterTheThreadEndedDoesNotWait)
{
    EXPECT_EQ(tick_stop(), 1);
    EXPECT_TRUE(fake_sleeps().empty());
}

TEST_F(TickTest, StopGivesUpAfterThe1000thWait)
{
    pollContext.tickAlive.store(1);  // a thread that never ends
    EXPECT_EQ(tick_stop(), 0);
    EXPECT_EQ(fake_sleeps(), std::vector<int32_t>(1000, 10));
    EXPECT_EQ(pollContext.tickRun.load(), 0);
}

}  // namespace
