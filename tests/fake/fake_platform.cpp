// The recording platform (see fake_platform.h). Test code: it may use the standard
// containers, but it must build with MinGW as well, so it uses no POSIX header.
#include "fake_platform.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/port_watch.h"

namespace {

// A semaphore that a holder polls this often without it being released is a wait for
// itself: fail loudly instead of hanging the test run.
const long SELF_WAIT_LIMIT = 10000000;

// Ports live in fixed slots: "COM1" .. "COM10" in slots 0 to 9, any other name in the
// next free one. A port handle names its slot (handle % PORT_SLOTS) and is never reused,
// so the byte path finds a port's record in constant time and a stale handle (of a port
// closed since) still finds nothing.
const PlatHandle PORT_HANDLE_BASE = 65536;  // a multiple of PORT_SLOTS, above every semaphore
// A semaphore's handle is this base plus its index: the third one made gets 9003.
const PlatHandle SEMAPHORE_HANDLE_BASE = 9001;
// 65536 is 1024 x 64, so handle % PORT_SLOTS gives the slot directly; changing PORT_SLOTS means
// checking that PORT_HANDLE_BASE is still a multiple of it. Slots 10 to 63 leave room for 54 names
// outside COM1 to COM10.
enum { PORT_SLOTS = 64, COM_SLOTS = 10 };

// A slot is claimed when its name is first looked up, not when the port opens, so a test can
// prepare a port beforehand. The port record lives on through closes and reopens until fake_reset;
// the handle changes with each open.
struct PortSlot {
    std::string name;  // empty: unused
    FakePort port;
    PlatHandle handle = 0;  // the handle of the current open
};

// What a test sets or reads, apart from the sleep record below. fake_reset clears it field by
// field, so a new field needs its own line there.
struct FakeState {
    std::array<PortSlot, PORT_SLOTS> ports;
    PlatHandle nextPortHandle = PORT_HANDLE_BASE;

    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> messages;
    std::function<void(const char *, const char *)> messageHook;

    std::vector<FakeSemaphore> semaphores;  // handle SEMAPHORE_HANDLE_BASE + index
    bool failSemaphoreCreate = false;
    // How many coming takes of a free semaphore answer busy first.
    int busyTries = 0;
    // Polls of a taken semaphore since the last successful take, held against SELF_WAIT_LIMIT.
    long busyInARow = 0;

    // Index 0 counts requests without erase, index 1 those with it.
    int screenChanges[2] = {0, 0};
    std::vector<FakeScreenChange> screenRequests;
    std::vector<std::string> titles;
    int aboutCalls = 0;
    int shutdownCalls = 0;

    bool failThreadStart = false;
    int threadsStarted = 0;
    uint32_t lastStackSize = 0;
    std::vector<std::thread> threads;

    int64_t nowNs = 0;  // the clock of platform/port_watch.h
    // Totals over all the ports together, not per port.
    uint32_t lineDowns = 0, lineUps = 0;
};

FakeState state;

// Sleeps come from two threads; their record has its own lock.
std::mutex sleepLock;
std::vector<int32_t> uiSleeps;
// Sleeps on this thread are listed one by one, those on other threads just counted. It is first
// the thread that runs the static initialisers, then whichever one last called fake_reset.
std::thread::id uiThread = std::this_thread::get_id();
std::function<void(int32_t)> sleepHook;
std::atomic<long> otherSleeps{0};

// Guards state.threads, which plat_thread_start fills and fake_join_threads empties.
std::mutex threadLock;

// The slot of a COM name: "COMn" with n from 1 to 10 by its number, any other name by a
// search (test set-up only, never the byte path); -1 when the slots are full.
int slot_of(const std::string &name)
{
    // "COM10" gives slot 9. "COM11" is out of range and "COM01" has a leading zero, so both go to
    // the search below as ordinary names.
    if (name.size() >= 4 && name.size() <= 5 && name.compare(0, 3, "COM") == 0) {
        int number = 0;
        bool digits = name[3] != '0';
        for (size_t i = 3; i < name.size(); i++) {
            digits = digits && name[i] >= '0' && name[i] <= '9';
            number = number * 10 + (name[i] - '0');
        }
        if (digits && number >= 1 && number <= COM_SLOTS) {
            // Naming the slot marks it as used; fake_reset skips slots without a name.
            state.ports[number - 1].name = name;
            return number - 1;
        }
    }
    for (int i = COM_SLOTS; i < PORT_SLOTS; i++) {
        if (state.ports[i].name == name) return i;
        // Names are removed by fake_reset alone, all at once, so the used slots have no gaps and
        // the first empty one proves the name is new.
        if (state.ports[i].name.empty()) {
            state.ports[i].name = name;
            return i;
        }
    }
    return -1;
}

PortSlot *slot_of(PlatHandle handle)
{
    // This also turns away 0, the handle of a closed slot, which would otherwise match slot 0
    // while COM1 is closed.
    if (handle < PORT_HANDLE_BASE) return nullptr;
    PortSlot &slot = state.ports[(size_t)(handle % PORT_SLOTS)];
    // If COM3 is the first port opened it gets 65538, and 65602 when it is opened again next. Both
    // lead to slot 2, but just the current one equals the stored handle.
    return slot.handle == handle ? &slot : nullptr;
}

FakePort *port_of(PlatHandle handle)
{
    PortSlot *slot = slot_of(handle);
    return slot != nullptr && slot->port.open ? &slot->port : nullptr;
}

std::string name_of(PlatHandle handle)
{
    PortSlot *slot = slot_of(handle);
    return slot == nullptr ? std::string("?") : slot->name;
}

FakeSemaphore *semaphore_of(PlatHandle handle)
{
    if (handle < SEMAPHORE_HANDLE_BASE || handle - SEMAPHORE_HANDLE_BASE >= (PlatHandle)state.semaphores.size())
        return nullptr;
    // The pointer lasts until the next plat_semaphore_create, which may move the vector's storage.
    return &state.semaphores[(size_t)(handle - SEMAPHORE_HANDLE_BASE)];
}

void log_call(const std::string &text)
{
    state.calls.push_back(text);
}

}  // namespace

// Waits for every thread started through plat_thread_start, so the caller must first have made
// their entry functions return. The list is swapped out under the lock and joined outside it; a
// thread that starts another one meanwhile would otherwise block on threadLock and never end.
void fake_join_threads(void)
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(threadLock);
        threads.swap(state.threads);
    }
    for (std::thread &thread : threads)
        if (thread.joinable()) thread.join();
}

void fake_reset(void)
{
    // Joined first, so that no started thread still calls into the fake while its records are
    // cleared.
    fake_join_threads();
    // Assigned from a blank record rather than rebuilt, so that the containers keep their
    // storage: a fuzz target resets the fake for every input.
    static const FakePort blank;
    for (PortSlot &slot : state.ports) {
        if (slot.name.empty()) continue;
        slot.name.clear();
        slot.port = blank;
        slot.handle = 0;
    }
    // Numbering starts over, so a handle kept from before the reset may match a port opened after
    // it.
    state.nextPortHandle = PORT_HANDLE_BASE;
    state.calls.clear();
    state.messages.clear();
    state.messageHook = nullptr;
    state.semaphores.clear();
    state.failSemaphoreCreate = false;
    state.busyTries = 0;
    state.busyInARow = 0;
    state.screenChanges[0] = state.screenChanges[1] = 0;
    state.screenRequests.clear();
    state.titles.clear();
    state.aboutCalls = 0;
    state.shutdownCalls = 0;
    state.failThreadStart = false;
    state.threadsStarted = 0;
    state.lastStackSize = 0;
    state.nowNs = 0;
    state.lineDowns = state.lineUps = 0;
    // The watch keeps its own record outside FakeState, so it needs its own call.
    plat_watch_reset();
    std::lock_guard<std::mutex> hold(sleepLock);
    uiSleeps.clear();
    uiThread = std::this_thread::get_id();
    sleepHook = nullptr;
    otherSleeps = 0;
}

// Finds the port's record, claiming a slot on first use, open or not. The reference stays valid
// because the slots are a fixed array, but fake_reset blanks what it refers to.
FakePort &fake_port(const std::string &name)
{
    int slot = slot_of(name);
    if (slot < 0) {
        fprintf(stderr, "fake platform: more than %d port names\n", (int)PORT_SLOTS);
        abort();
    }
    return state.ports[(size_t)slot].port;
}

// Adds to the end of what plat_port_read will hand out. The port may still be closed: opening it
// leaves the queue as it is.
void fake_queue(const std::string &name, const std::vector<uint8_t> &bytes)
{
    FakePort &port = fake_port(name);
    port.incoming.insert(port.incoming.end(), bytes.begin(), bytes.end());
}

void fake_queue(const std::string &name, const std::string &bytes)
{
    fake_queue(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// This is the live list, which grows with later calls; fake_sleeps returns a copy instead.
const std::vector<std::string> &fake_calls(void)
{
    return state.calls;
}

void fake_clear_calls(void)
{
    state.calls.clear();
}

std::vector<int32_t> fake_sleeps(void)
{
    std::lock_guard<std::mutex> hold(sleepLock);
    return uiSleeps;
}

long fake_other_sleeps(void)
{
    return otherSleeps.load();
}

void fake_set_sleep_hook(std::function<void(int32_t)> hook)
{
    std::lock_guard<std::mutex> hold(sleepLock);
    sleepHook = std::move(hook);
}

void fake_fail_semaphore_create(bool fail)
{
    state.failSemaphoreCreate = fail;
}

// With n = 2 the next three tries on a free semaphore give busy, busy, taken. Tries on a semaphore
// already taken do not use these up.
void fake_semaphore_busy_tries(int n)
{
    state.busyTries = n;
}

// The one made last, or a blank record when there is none.
FakeSemaphore fake_semaphore(void)
{
    return state.semaphores.empty() ? FakeSemaphore() : state.semaphores.back();
}

// Closed semaphores stay in the list, so this counts those made since the reset, not those still
// open.
int fake_semaphores_made(void)
{
    return (int)state.semaphores.size();
}

const std::vector<std::pair<std::string, std::string>> &fake_messages(void)
{
    return state.messages;
}

void fake_set_message_box_hook(std::function<void(const char *, const char *)> hook)
{
    state.messageHook = std::move(hook);
}

int fake_screen_changes(int erase)
{
    return state.screenChanges[erase != 0 ? 1 : 0];
}

const std::vector<FakeScreenChange> &fake_screen_requests(void)
{
    return state.screenRequests;
}

const std::vector<std::string> &fake_titles(void)
{
    return state.titles;
}

int fake_about_calls(void)
{
    return state.aboutCalls;
}

int fake_shutdown_calls(void)
{
    return state.shutdownCalls;
}

void fake_fail_thread_start(bool fail)
{
    state.failThreadStart = fail;
}

int fake_threads_started(void)
{
    return state.threadsStarted;
}

uint32_t fake_last_stack_size(void)
{
    return state.lastStackSize;
}

// ---- platform/platform.h ----------------------------------------------------------

int plat_port_open(const char *name, PlatHandle *port)
{
    int slot = slot_of(std::string(name));
    // Logged before the checks, so a refused open appears in the calls too, while opens counts
    // successes.
    log_call(std::string("open ") + name);
    if (slot < 0) return 0;
    PortSlot &record = state.ports[(size_t)slot];
    // A port already open is refused as well: one holder at a time.
    if (record.port.absent || record.port.failOpen || record.port.open) return 0;
    record.port.open = true;
    record.port.opens++;
    // nextPortHandle stays a multiple of PORT_SLOTS, so adding the slot keeps handle % PORT_SLOTS
    // equal to it. COM3 and then COM1 opened after a reset get 65538 and 65600.
    record.handle = state.nextPortHandle + slot;
    state.nextPortHandle += PORT_SLOTS;
    *port = record.handle;
    return 1;
}

int plat_port_configure(PlatHandle port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    char text[96];
    snprintf(text, sizeof text, " %d %d %d %d", (int)baudRate, (int)dataBits, (int)parity, (int)stopBits);
    log_call("configure " + name_of(port) + text);
    FakePort *record = port_of(port);
    if (record == nullptr || record->failConfigure || record->hungUp) return 0;
    // A refusal needs all four values to match; the same baud rate with another parity still
    // passes.
    for (const FakePort::Configure &c : record->refuse)
        if (c.baudRate == baudRate && c.dataBits == dataBits && c.parity == parity && c.stopBits == stopBits) return 0;
    // Holds accepted settings only; the call log has the refused attempts too.
    record->configures.push_back({baudRate, dataBits, parity, stopBits});
    return 1;
}

int plat_port_set_timeouts(PlatHandle port)
{
    log_call("timeouts " + name_of(port));
    FakePort *record = port_of(port);
    if (record == nullptr || record->failTimeouts) return 0;
    record->timeoutsSet++;
    return 1;
}

void plat_port_raise_dtr(PlatHandle port)
{
    log_call("dtr " + name_of(port));
    if (FakePort *record = port_of(port)) record->dtr.push_back(1);
}

void plat_port_raise_rts(PlatHandle port)
{
    log_call("rts_raise " + name_of(port));
    if (FakePort *record = port_of(port)) record->rts.push_back(1);
}

void plat_port_set_rts(PlatHandle port, int on)
{
    log_call("rts " + name_of(port) + (on == 1 ? " 1" : " 0"));
    // Exactly 1 means on; any other value, nonzero or not, is recorded as off.
    if (FakePort *record = port_of(port)) record->rts.push_back(on == 1 ? 1 : 0);
}

void plat_port_write_byte(PlatHandle port, uint8_t value)
{
    FakePort *record = port_of(port);
    if (record == nullptr) return;
    // Every byte given to an open port is kept here, even one the line does not take; the watch
    // hears just of those taken. Bytes are not put in the call log.
    record->written.push_back(value);
    // A hung-up line or one armed to refuse takes nothing: the serial layer's record says so.
    if (!record->hungUp && !record->refuseWrites) plat_watch_written(1, state.nowNs);
}

void plat_port_flush(PlatHandle port)
{
    // Stores how many bytes had been written by then: 7 means the flush came between the seventh
    // and eighth byte.
    if (FakePort *record = port_of(port)) record->flushAt.push_back(record->written.size());
}

int32_t plat_port_read(PlatHandle port, uint8_t *buffer, int32_t size)
{
    FakePort *record = port_of(port);
    if (record == nullptr) return 0;
    record->reads++;
    // Queued bytes stay where they are and can be read once the line is back up.
    if (record->hungUp) return 0;
    int32_t count = 0;
    // Hands over what is there, up to size, and returns without waiting; an empty queue gives 0.
    while (count < size && !record->incoming.empty()) {
        buffer[count++] = record->incoming.front();
        record->incoming.pop_front();
    }
    plat_watch_handed(buffer, count, state.nowNs);
    return count;
}

int32_t plat_port_discard_input(PlatHandle port)
{
    log_call("discard " + name_of(port));
    FakePort *record = port_of(port);
    if (record == nullptr) return 0;
    // There is no check for a hung-up line here, so a discard empties the queue even when a read
    // would return nothing.
    int32_t count = (int32_t)record->incoming.size();
    record->incoming.clear();
    record->discards++;
    record->discardAt.push_back(record->written.size());
    record->discarded += count;
    return count;
}

int plat_port_close(PlatHandle port)
{
    log_call("close " + name_of(port));
    FakePort *record = port_of(port);
    // A close armed to fail leaves the port open and its handle valid.
    if (record == nullptr || record->failClose) return 0;
    record->open = false;
    // The hang-up ends with the close but is not counted in lineUps; fake_line does that counting.
    record->hungUp = false;
    record->closes++;
    // From here on the old handle finds nothing. The close is logged above, while the handle still
    // leads to the name.
    slot_of(port)->handle = 0;
    return 1;
}

int plat_semaphore_create(PlatHandle *semaphore)
{
    if (state.failSemaphoreCreate) return 0;
    state.semaphores.emplace_back();
    *semaphore = SEMAPHORE_HANDLE_BASE + (PlatHandle)state.semaphores.size() - 1;
    return 1;
}

// A closed or unknown semaphore fails, a taken one is busy, and a free one is taken once the
// scripted busy tries have run out.
int plat_semaphore_try_take(PlatHandle semaphore)
{
    FakeSemaphore *found = semaphore_of(semaphore);
    if (found == nullptr || found->closed) return PLAT_SEM_FAILED;
    FakeSemaphore &record = *found;
    if (record.taken) {
        // Only the UI thread takes it, so nobody else can ever release it.
        if (++state.busyInARow >= SELF_WAIT_LIMIT) {
            fprintf(stderr, "fake platform: a semaphore held by its own thread was polled %ld times\n",
                    state.busyInARow);
            abort();
        }
        return PLAT_SEM_BUSY;
    }
    // Scripted busy answers do not add to busyInARow, so they cannot trigger the abort above.
    if (state.busyTries > 0) {
        state.busyTries--;
        return PLAT_SEM_BUSY;
    }
    state.busyInARow = 0;
    record.taken = true;
    record.takes++;
    return PLAT_SEM_TAKEN;
}

void plat_semaphore_release(PlatHandle semaphore)
{
    FakeSemaphore *found = semaphore_of(semaphore);
    if (found == nullptr || found->closed) return;
    found->taken = false;
    found->releases++;
}

void plat_semaphore_close(PlatHandle semaphore)
{
    // Marked rather than erased: handles are built from indexes, and erasing one would shift those
    // after it.
    if (FakeSemaphore *found = semaphore_of(semaphore)) found->closed = true;
}

// Records the sleep and returns at once; neither real time nor the fake clock moves unless the
// hook makes it. The hook is copied under the lock and run after it is let go, so it may call
// fake_sleeps or set another hook without deadlock. It runs on the sleeping thread, whichever that
// is.
void plat_sleep_ms(int32_t milliseconds)
{
    std::function<void(int32_t)> hook;
    {
        std::lock_guard<std::mutex> hold(sleepLock);
        if (std::this_thread::get_id() == uiThread) {
            uiSleeps.push_back(milliseconds);
            // Also put in the call log, so a test can check where a sleep falls between port
            // calls.
            state.calls.push_back("sleep " + std::to_string(milliseconds));
        } else {
            otherSleeps++;
        }
        hook = sleepHook;
    }
    if (hook) hook(milliseconds);
}

int plat_thread_start(void (*entry)(void), uint32_t stackSize)
{
    // Noted even when the start is set to fail. The size is just recorded; the std::thread below
    // gets its default stack.
    state.lastStackSize = stackSize;
    if (state.failThreadStart) return 0;
    std::lock_guard<std::mutex> hold(threadLock);
    state.threads.emplace_back(entry);
    state.threadsStarted++;
    return 1;
}

void plat_message_box(const char *caption, const char *text)
{
    // Recorded before the hook runs, so the hook can already find this message in fake_messages.
    // No box waits for an answer: the call returns when the hook does.
    state.messages.emplace_back(caption, text);
    log_call(std::string("message ") + caption + ": " + text);
    // Copied: the hook may set a new one while it runs.
    std::function<void(const char *, const char *)> hook = state.messageHook;
    if (hook) hook(caption, text);
}

void plat_screen_changed(int erase, PlatArea area)
{
    state.screenChanges[erase != 0 ? 1 : 0]++;
    // The request keeps erase as it was passed, while the counter above folds every nonzero value
    // into 1.
    state.screenRequests.push_back({erase, area});
}

void plat_set_title(const char *text)
{
    state.titles.push_back(text);
}

void plat_open_about(void)
{
    state.aboutCalls++;
}

void plat_shutdown(void)
{
    state.shutdownCalls++;
    log_call("shutdown");
}

// ---- platform/port_watch.h (the ring itself is the platforms' shared one) ------------

int64_t plat_watch_now_ns(void)
{
    // This clock stands still until fake_advance_ms moves it; fake_reset puts it back to 0.
    return state.nowNs;
}

int plat_watch_line(PlatHandle port, PlatLineState *out)
{
    FakePort *record = port_of(port);
    if (record == nullptr || out == nullptr) return 0;
    out->down = record->hungUp ? 1 : 0;
    out->downs = state.lineDowns;
    out->ups = state.lineUps;
    return 1;
}

int plat_watch_port_path(int32_t comNumber, char *out, int32_t size)
{
    if (out == nullptr || size <= 0) return 0;
    // The path is simply the name, such as "COM3" for 3; a buffer too small gets a shortened,
    // still terminated text.
    snprintf(out, (size_t)size, "COM%d", (int)comNumber);
    return 1;
}

void fake_advance_ms(int64_t milliseconds)
{
    // Milliseconds to nanoseconds: 1500 adds 1,500,000,000.
    state.nowNs += milliseconds * 1000000;
}

int64_t fake_now_ns(void)
{
    return state.nowNs;
}

void fake_line(const std::string &name, bool down)
{
    FakePort &record = fake_port(name);
    // Only a change counts, so setting the same state twice adds nothing to the totals.
    if (record.hungUp == down) return;
    record.hungUp = down;
    if (down)
        state.lineDowns++;
    else
        state.lineUps++;
}
