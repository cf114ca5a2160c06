// The recording platform: every call of platform/platform.h, implemented for unit tests
// and fuzzing. Nothing real happens: ports are records with a queue of incoming bytes and
// a log of what was written, sleeps return at once, message boxes close themselves.
//
// Principles of operation: one record per COM name ("COM1" .. "COM10"), kept in a fixed
// slot that a port handle names, so that reads, writes and the gate's semaphore find their
// record in constant time (the fuzz targets go through them for every byte), holds what a
// test arranges (absent, failures, incoming bytes) and what the core did (bytes written,
// RTS and DTR changes, configure arguments). A global call log keeps the order of the
// port calls, the UI thread's sleeps and the message boxes as short texts, e.g.
// "open COM2", "configure COM2 9600 8 0 1", "timeouts COM2", "dtr COM2", "rts_raise COM2",
// "rts COM2 0", "discard COM2", "sleep 250", "message Error: Unable to open the port".
// Writes and reads are not in the log (they are counted per port instead).
//
// Threads: the tick thread calls plat_sleep_ms too. Sleeps on the thread that last
// called fake_reset (the UI thread) are recorded in order; sleeps on any other thread
// only count. Everything else is for the UI thread alone.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

struct FakePort {
    struct Configure {
        int32_t baudRate, dataBits, parity, stopBits;
    };
    // Arranged by the test.
    bool absent = false;    // no such device: open fails
    bool failOpen = false;  // another program holds it: open fails
    bool failConfigure = false;
    bool failTimeouts = false;
    bool failClose = false;
    bool hungUp = false;            // the line hung up: the open handle refuses settings and reads
                                    // nothing until it is closed; a fresh open is good again
    bool refuseWrites = false;      // written bytes never reach the line (the serial layer's record
                                    // of platform/port_watch.h counts none)
    std::deque<uint8_t> incoming;   // bytes that have arrived and wait to be read
    std::vector<Configure> refuse;  // settings this port refuses, as a pseudo-terminal some

    // Recorded.
    bool open = false;
    int opens = 0;  // successful opens
    int closes = 0;
    int reads = 0;  // plat_port_read calls
    int timeoutsSet = 0;
    int discards = 0;               // plat_port_discard_input calls (also "discard COMn" in the log)
    int discarded = 0;              // bytes they threw away
    std::vector<size_t> discardAt;  // bytes written before each discard
    std::vector<uint8_t> written;
    std::vector<size_t> flushAt;        // bytes written before each plat_port_flush
    std::vector<int> rts;               // every RTS change in order: 1 raised, 0 lowered
    std::vector<int> dtr;               // every DTR change in order
    std::vector<Configure> configures;  // applied (successful) configurations, in order

    // The RTS line as it stands after the last change (0 before any).
    int rtsLevel() const
    {
        return rts.empty() ? 0 : rts.back();
    }
};

// Forget everything: every port present and closed, no failure armed, logs empty, no hook.
// The calling thread becomes the UI thread for sleep recording. Joins started threads first.
void fake_reset(void);

// The record of a COM name, created on first use.
FakePort &fake_port(const std::string &name);
void fake_queue(const std::string &name, const std::vector<uint8_t> &bytes);
void fake_queue(const std::string &name, const std::string &bytes);

// The global order of calls (see above).
const std::vector<std::string> &fake_calls(void);
void fake_clear_calls(void);

// Sleeps of the UI thread in order, and the count of sleeps on other threads.
std::vector<int32_t> fake_sleeps(void);
long fake_other_sleeps(void);
// Called on every sleep, on whatever thread sleeps (runs outside the fake's lock).
void fake_set_sleep_hook(std::function<void(int32_t milliseconds)> hook);

// Semaphores.
void fake_fail_semaphore_create(bool fail);
// The next n tries on a free semaphore report it busy before one takes it.
void fake_semaphore_busy_tries(int n);
struct FakeSemaphore {
    bool closed = false;
    bool taken = false;
    int takes = 0;
    int releases = 0;
};
// The last semaphore made (a default record when none was).
FakeSemaphore fake_semaphore(void);
int fake_semaphores_made(void);

// Message boxes shown, in order (caption, text); the hook runs "while the box is open".
const std::vector<std::pair<std::string, std::string>> &fake_messages(void);
void fake_set_message_box_hook(std::function<void(const char *caption, const char *text)> hook);

// Screen refresh requests: counts by erase flag (0 or 1), and each request in order.
int fake_screen_changes(int erase);
struct FakeScreenChange {
    int erase;
    PlatArea area;
};
const std::vector<FakeScreenChange> &fake_screen_requests(void);
inline bool operator==(const FakeScreenChange &a, const FakeScreenChange &b)
{
    return a.erase == b.erase && a.area.top == b.area.top && a.area.left == b.area.left &&
           a.area.bottom == b.area.bottom && a.area.right == b.area.right;
}
inline std::ostream &operator<<(std::ostream &out, const FakeScreenChange &c)
{
    return out << "{erase " << c.erase << ", rows " << c.area.top << "-" << c.area.bottom << ", columns " << c.area.left
               << "-" << c.area.right << "}";
}
// Titles set, in order.
const std::vector<std::string> &fake_titles(void);
int fake_about_calls(void);
int fake_shutdown_calls(void);

// platform/port_watch.h: the fake's clock starts at 0 and moves only when a test moves it;
// bytes written and read are noted at its time. fake_line puts a port's line down (hung
// up) or back up and counts the change, as a serial layer that reconnects does.
void fake_advance_ms(int64_t milliseconds);
int64_t fake_now_ns(void);
void fake_line(const std::string &name, bool down);

// Threads: plat_thread_start starts a real thread unless armed to fail.
void fake_fail_thread_start(bool fail);
int fake_threads_started(void);
uint32_t fake_last_stack_size(void);
void fake_join_threads(void);
