// The UI loop: the Windows message loop's work in a terminal, and the shut-down. The
// operator's-side calls of platform/platform.h, which run passes of this loop while a box is
// up, are operator.cpp's.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "field/exchange_log.h"
#include "field/line_view.h"
#include "field/hand_request.h"
#include "frontends/terminal/find_box.h"
#include "frontends/terminal/menu_model.h"
#include "frontends/terminal/rhythm.h"
#include "frontends/terminal/send_box.h"
#include "frontends/terminal/settings_file.h"
#include "frontends/terminal/ui.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/posix/serial_posix.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/scan.h"

#include <curses.h>

enum { CTRL_C = 3 };
static const int64_t NS_PER_MS = 1000000;
static const int64_t STEP_NS = SHELL_TIMER_MS * NS_PER_MS;

// Set by SIGINT, SIGTERM and SIGHUP; the loop runs the shut-down when it sees it.
static volatile sig_atomic_t stopSignal = 0;

// The signals that must wake the loop at once. They are blocked but during the wait for
// a key, which opens them atomically (ppoll): one that comes after the pass looked at its
// flags and before the wait began still ends the wait, however long it was to be.
static const int wakeSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};
static sigset_t waitMask;  // the mask while waiting: the program's own, those open

// The steps' rhythm is kept on the monotonic clock, to the nanosecond.
static int64_t now_ns(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void block_wake_signals(void)
{
    sigset_t wake;
    sigemptyset(&wake);
    for (int number : wakeSignals) sigaddset(&wake, number);
    sigprocmask(SIG_BLOCK, &wake, &waitMask);
    for (int number : wakeSignals) sigdelset(&waitMask, number);
}

static void on_stop_signal(int)
{
    stopSignal = 1;
}

static void catch_stop_signals(void)
{
    for (int number : {SIGINT, SIGTERM, SIGHUP}) term_catch_signal(number, on_stop_signal);
}

// ---- Keys --------------------------------------------------------------------------------

enum { KEY_NONE = 0, KEY_GOT = 1, KEY_STOP = 2 };

// Waits up to waitNs (-1: until a key or a signal) for a key and turns it into a MenuKey.
// The wait is a poll on the terminal, cheaper than curses' own; curses is asked only when
// a byte is there, when a signal (a resize) cut the wait short, or right after a key,
// since curses may hold more bytes of a burst than the terminal still has.
static int read_key(int64_t waitNs, MenuKey *key)
{
    static int keyBefore = 0;
    int readable = 0;
    if (keyBefore == 0 && waitNs != 0) {
        struct pollfd terminal = {STDIN_FILENO, POLLIN, 0};
        struct timespec wait = {(time_t)(waitNs / 1000000000), (long)(waitNs % 1000000000)};
        int ready = ppoll(&terminal, 1, waitNs < 0 ? nullptr : &wait, &waitMask);
        if (ready == 0) return KEY_NONE;
        // A terminal that has hung up or gone: no key will ever come, and a poll that
        // returns at once would turn the loop into a busy one.
        if (ready > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            termUi.inputEnded = 1;
            return KEY_STOP;
        }
        readable = ready > 0;
    }
    timeout(0);
    int c = getch();
    keyBefore = c != ERR;
    if (c == ERR) {
        // Readable with nothing to read: the end of the input.
        int waiting = 0;
        if (readable && ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0) {
            termUi.inputEnded = 1;
            return KEY_STOP;
        }
        return KEY_NONE;
    }
    key->character = 0;
    switch (c) {
    case KEY_RESIZE: termUi.screenDirty = 1; return KEY_NONE;
    case CTRL_C: return KEY_STOP;
    case KEY_F(10): key->kind = MK_F10; return KEY_GOT;
    case KEY_F(1): key->kind = MK_F1; return KEY_GOT;
    case KEY_F(2): key->kind = MK_F2; return KEY_GOT;
    case KEY_F(3): key->kind = MK_F3; return KEY_GOT;
    case KEY_F(4): key->kind = MK_F4; return KEY_GOT;
    case KEY_PPAGE: key->kind = MK_PAGE_UP; return KEY_GOT;
    case KEY_NPAGE: key->kind = MK_PAGE_DOWN; return KEY_GOT;
    case KEY_HOME: key->kind = MK_HOME; return KEY_GOT;
    case KEY_END: key->kind = MK_END; return KEY_GOT;
    case KEY_LEFT: key->kind = MK_LEFT; return KEY_GOT;
    case KEY_RIGHT: key->kind = MK_RIGHT; return KEY_GOT;
    case KEY_UP: key->kind = MK_UP; return KEY_GOT;
    case KEY_DOWN: key->kind = MK_DOWN; return KEY_GOT;
    case KEY_ENTER:
    case '\r': key->kind = MK_ENTER; return KEY_GOT;
    case KEY_BACKSPACE:
        key->kind = MK_CHAR;
        key->character = 8;
        return KEY_GOT;
    case 27: {
        // Alt+x arrives as ESC x in one burst; ESC alone has nothing behind it.
        timeout(0);
        int next = getch();
        if (next != ERR && next >= 0x20 && next < 0x7F) {
            key->kind = MK_ALT;
            key->character = next;
            return KEY_GOT;
        }
        if (next != ERR) ungetch(next);
        key->kind = MK_ESC;
        return KEY_GOT;
    }
    default: break;
    }
    if (c >= 0 && c < 256) {
        key->kind = MK_CHAR;
        key->character = c;
    } else {
        key->kind = MK_OTHER;
    }
    return KEY_GOT;
}

// A save of the settings that failed, in a box: the settings file only leaves what it has
// to tell (setf_box), so that it calls nothing above it.
static void settings_box(void)
{
    const char *caption, *text, *detail;
    if (setf_box(&caption, &text, &detail)) loop_box(caption, text, detail);
}

// An operator command, noted in the capture log when it changes what is polled or how, and
// remembered in the settings file when it changed a setting.
static void run_command(int32_t id)
{
    if (id == IDM_FIND_DEVICE) {
        termUi.screenDirty = 1;
        if (find_box_open(now_ns() / NS_PER_MS)) xlog_scan_begin();
        return;
    }
    if (id == IDM_SEND_REQUEST) {
        termUi.screenDirty = 1;
        send_box_open();
        return;
    }
    xlog_command_before();
    cmd_execute(id);
    xlog_command_after(id);
    setf_changed();
    settings_box();
}

// A key while a message box is up: Enter, Esc or Space close it; nothing else gets through.
static void box_key(const MenuKey &key)
{
    if (key.kind == MK_ENTER || key.kind == MK_ESC || (key.kind == MK_CHAR && key.character == ' ')) {
        termUi.boxCount--;
        termUi.screenDirty = 1;
    }
}

static void handle_key(const MenuKey &key)
{
    if (termUi.boxCount > 0) {
        box_key(key);
        return;
    }
    if (findBox.open) {
        int32_t command = find_box_key(key);
        termUi.screenDirty = 1;
        xlog_scan_follow();
        // Enter used a find: its setting is noted, and the figures start again with it.
        if (command == IDM_START_PORT) xlog_scan_use(findBox.selected);
        if (command != 0) run_command(command);
        return;
    }
    if (sendBox.open) {
        send_box_key(key);
        termUi.screenDirty = 1;
        return;
    }
    if (view_key(key)) return;
    // An About box takes Enter and Esc while the menu is closed; it is modeless otherwise.
    if (termUi.aboutCount > 0 && menuState.depth == 0 && (key.kind == MK_ENTER || key.kind == MK_ESC)) {
        termUi.aboutCount--;
        termUi.screenDirty = 1;
        return;
    }
    MenuState before = menuState;
    MenuAction action = menu_key(key);
    if (memcmp(&before, &menuState, sizeof before) != 0) termUi.screenDirty = 1;
    if (action.kind == MA_COMMAND) run_command(action.value);
    if (action.kind == MA_TYPED) kynp_put(action.value);
}

// ---- The line --------------------------------------------------------------------------

// Lines that went down are tried again (every 500 ms, in the POSIX layer); the mark on the
// menu bar row follows the started port's line.
static void follow_line(void)
{
    if (termUi.reconnect == 1) serial_posix_reconnect();
    int32_t down = 0;
    PollContext &p = pollContext;
    if (p.activePort >= COM_FIRST_PORT_ID && p.activePort <= COM_LAST_PORT_ID) {
        int32_t slot = p.activePort - COM_FIRST_PORT_ID;
        PosixLineState state;
        if (portStates[slot].isOpen == 1 && serial_posix_line(portRecords[slot].portHandle, &state) == 1) {
            down = state.down;
            termUi.lineDowns = state.downs;
            termUi.lineUps = state.ups;
        }
    }
    if (down != termUi.lineDown) {
        // Back up: the request out went to the dead line, so polling goes on at once
        // instead of waiting out its time-out.
        if (down == 0) poll_line_back();
        // Down: every cell is stale, its own mark, until its pump's next good reply after the line is back.
        if (down == 1) disp_stale_all();
        termUi.lineDown = down;
        termUi.screenDirty = 1;
    }
    xlog_line(termUi.lineDowns, termUi.lineUps);
}

// ---- The loop ---------------------------------------------------------------------------

// The steps rest while they can do nothing: no port started, or the started port's line
// down (until a reopen brings it back, or START SERIAL PORT opens it again).
static int steps_wanted(void)
{
    return termUi.stepping == 1 && pollContext.activePort != 0 && termUi.lineDown == 0;
}

// When a pass must run with no key: the next step while the steps run, else the next
// reopen of a line that is down; a title held back; the viewport's return to the work.
// -1: not before a key or a signal.
static int64_t next_wake_ns(int64_t now)
{
    int64_t wake = -1;
    auto sooner = [&wake](int64_t at) {
        if (wake < 0 || at < wake) wake = at;
    };
    if (steps_wanted()) {
        sooner(termUi.resting == 1 ? now : termUi.nextStepNs);
    } else if (termUi.reconnect == 1) {
        int64_t left = serial_posix_next_try_ms();
        if (left >= 0) sooner(now + left * NS_PER_MS);
    }
    // A scan in the FIND DEVICE box runs in the poll step's rhythm, the port being its.
    if (scanState.phase != SCAN_IDLE && scanState.phase != SCAN_DONE) sooner(now + STEP_NS);
    if (termUi.setTerminalTitle == 1 && termUi.titlePending == 1) sooner(termUi.titleDueMs * NS_PER_MS);
    if (termUi.statsOpen == 1 || termUi.pumpsOpen == 1) sooner(termUi.statsDueMs * NS_PER_MS);
    if (termUi.viewHeld == 1) sooner((termUi.lastKeyMs + VIEW_RESUME_MS) * NS_PER_MS);
    return wake;
}

void loop_pass(void)
{
    if (stopSignal != 0) {
        stopSignal = 0;
        loop_stop();
    }
    if (termUi.running == 0) return;
    if (term_suspend_if_asked()) termUi.screenDirty = 1;

    int64_t now = now_ns();
    int64_t wake = next_wake_ns(now);
    MenuKey key;
    int got = read_key(rhythm_wait_ns(wake, now), &key);
    if (got == KEY_STOP) loop_stop();
    if (got == KEY_GOT) {
        handle_key(key);
        shell_after_message();
    }
    if (termUi.running == 0) return;
    view_idle();
    if (find_box_step(now_ns() / NS_PER_MS)) {
        // A scan that ended gave the port back: the status line says so.
        termUi.screenDirty = 1;
        shell_after_message();
        xlog_scan_follow();
    }
    // The statistics page's time since each address's latest good reply moves on by itself,
    // also while nothing is polled: drawn again once a second while the page is up.
    if ((termUi.statsOpen == 1 || termUi.pumpsOpen == 1) && now_ns() / NS_PER_MS >= termUi.statsDueMs) {
        termUi.statsDueMs = now_ns() / NS_PER_MS + STATS_EVERY_MS;
        termUi.screenDirty = 1;
    }

    now = now_ns();
    if (!steps_wanted()) {
        // Resting, the line is still followed: its reopen when due, START SERIAL PORT's open.
        termUi.resting = 1;
        follow_line();
    }
    if (steps_wanted() && termUi.resting == 1) {
        // The 10 ms grid starts again from here.
        termUi.resting = 0;
        termUi.nextStepNs = now + STEP_NS;
    } else if (steps_wanted() && now >= termUi.nextStepNs) {
        // One tick, then the poll step: the tick thread's work, in the same rhythm.
        termUi.nextStepNs = rhythm_after_step(termUi.nextStepNs, now);
        tick_step();
        xlog_step_before();
        poll_cycle();
        // The statistics page follows every exchange while it is up.
        if (xlog_step_after() && termUi.statsOpen) termUi.screenDirty = 1;
        hreq_follow();
        if (send_box_step()) termUi.screenDirty = 1;
        shell_after_message();
        follow_line();
    }

    // The Line page follows the line while it is up (paused, its count of new events).
    if (termUi.lineOpen && lview_total() != termUi.lineDrawn) termUi.screenDirty = 1;
    if (termUi.screenDirty == 1) {
        termUi.screenDirty = 0;
        draw_all();
    } else if (termUi.gridDirty == 1 || termUi.statusChanged == 1) {
        draw_changes();
    }
    // A title held back by the once-a-second rule goes out when it is due.
    term_send_title();
}

void loop_start(int32_t reconnect)
{
    catch_stop_signals();
    block_wake_signals();
    // The terminal program always has the field kit: a refused request shows "refused".
    screen.refusalText = 1;
    termUi.running = 1;
    termUi.reconnect = reconnect;
    // The first paint shows the grid as loaded, before the screen's reset.
    draw_all();
    status_line_update();
    termUi.stepping = 1;
    termUi.resting = 0;
    termUi.nextStepNs = now_ns() + STEP_NS;
    // No tick thread: each step of the loop runs its tick first.
    shell_start_own_ticks();
}

void loop_run(void)
{
    while (termUi.running == 1) loop_pass();
}

void loop_stop(void)
{
    if (termUi.running == 0) return;
    termUi.stepping = 0;
    shell_stop();
    termUi.running = 0;
}

// A box over the screen, not modal: the loop goes on, and a key closes it (box_key).
void loop_box(const char *caption, const char *text, const char *detail)
{
    if (termUi.cursesOn == 0 || termUi.boxCount >= UI_MAX_BOXES) return;
    termUi.boxCaption[termUi.boxCount] = caption;
    termUi.boxText[termUi.boxCount] = text;
    snprintf(termUi.boxDetail[termUi.boxCount], UI_DETAIL_SIZE, "%s", detail);
    termUi.boxCount++;
    termUi.screenDirty = 1;
}

void loop_command(int32_t id)
{
    run_command(id);
    shell_after_message();
}
