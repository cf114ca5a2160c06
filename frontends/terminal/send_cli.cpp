// ventra-tester --send: a hand-made request driven from the command line.
#include "frontends/terminal/send_cli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

#include "field/exchange_log.h"
#include "field/hand_request.h"
#include "link/link.h"
#include "platform/posix/posix_ports.h"
#include "platform/posix/serial_posix.h"
#include "poll/poll.h"
#include "shell/shell.h"

enum { EXIT_ALL_GOOD = 0, EXIT_NOT_ALL = 1, EXIT_USAGE = 2 };

// How an exchange ended for the run: a good reply, anything else the device or the line
// gave (a refusal, a bad check byte, a time-out, a request the line did not take), or cut
// short by the run's end (a second stop signal, or the output gone) before it ended.
enum ExchangeEnd { EXCHANGE_GOOD, EXCHANGE_NOT_GOOD, EXCHANGE_CUT };

// Stop signals received: 1 stops after the exchange under way, 2 at once.
static volatile sig_atomic_t stopsAsked = 0;

static void on_stop(int)
{
    if (stopsAsked < 2) stopsAsked = stopsAsked + 1;
}

static int64_t now_ns(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// The stop signals are blocked but during the sleeps, which open them atomically (ppoll):
// one that comes between the look at stopsAsked and the sleep still ends the sleep at once.
static sigset_t waitMask;

static void catch_stop_signals(void)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        signal(number, on_stop);
        sigaddset(&stops, number);
    }
    sigprocmask(SIG_BLOCK, &stops, &waitMask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waitMask, number);
}

// Sleeps until atNs. A stop signal ends the sleep early only when it asks for as much:
// `stops` of them (1 between requests; 2 inside an exchange, whose steps must keep their
// time to the end so that its reply is taken as it comes, never a time-out the stop made).
static void sleep_until(int64_t atNs, sig_atomic_t stops)
{
    for (;;) {
        if (stopsAsked >= stops) return;
        int64_t left = atNs - now_ns();
        if (left <= 0) return;
        timespec wait = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
        ppoll(nullptr, 0, &wait, &waitMask);
    }
}

// The output is gone (a pipe whose reader has ended: the log stopped on EPIPE).
static int output_lost(void)
{
    return xlog_state(nullptr, nullptr) == XLOG_STOPPED;
}

// START SERIAL PORT on COM comNumber; 1 when the port is open.
static int start_port(int32_t comNumber)
{
    cmd_execute(IDM_COM1 + comNumber - 1);
    cmd_execute(IDM_START_PORT);
    int32_t port = pollContext.activePort;
    if (port >= COM_FIRST_PORT_ID && port <= COM_LAST_PORT_ID && portStates[port - COM_FIRST_PORT_ID].isOpen == 1)
        return 1;
    char reason[POSIX_PORT_PATH_SIZE + 64];
    if (!posix_port_open_error(reason, sizeof reason)) {
        char path[POSIX_PORT_PATH_SIZE];
        posix_port_path(comNumber, path, sizeof path);
        snprintf(reason, sizeof reason, "%s: cannot be set up", path);
    }
    fprintf(stderr, "ventra-tester: --send: cannot start COM %d: %s\n", (int)comNumber, reason);
    return 0;
}

// One exchange, stepped every 10 ms from the request's hand-over to its end.
static int exchange(const HreqRequest &request)
{
    if (!hreq_send(&request)) return EXCHANGE_NOT_GOOD;
    int64_t next = now_ns();
    while (hreq_state() != HREQ_ENDED) {
        if (stopsAsked >= 2 || output_lost()) return EXCHANGE_CUT;
        sleep_until(next, 2);
        if (stopsAsked >= 2) return EXCHANGE_CUT;
        next += (int64_t)SHELL_TIMER_MS * 1000000;
        tick_step();
        xlog_step_before();
        poll_cycle();
        xlog_step_after();
        hreq_follow();
        shell_after_message();
    }
    HreqOutcome outcome;
    int good = hreq_outcome(&outcome) && outcome.end == HREQ_REPLY && outcome.checkOk && !outcome.refused;
    return good ? EXCHANGE_GOOD : EXCHANGE_NOT_GOOD;
}

int send_cli_run(int32_t comNumber, const char *address, const char *letter, const char *payload, int32_t repeat,
                 int32_t intervalMs, int32_t yes)
{
    static HreqRequest request;
    char error[160];
    if (!hreq_parse(address, letter, payload, &request, error, sizeof error)) {
        fprintf(stderr, "ventra-tester: --send: %s\n", error);
        return EXIT_USAGE;
    }
    if (hreq_changes_device(request.letter) && !yes) {
        fprintf(stderr, "ventra-tester: --send: %c is %s; nothing sent (--yes sends it)\n", request.letter,
                hreq_letter_text(request.letter));
        return EXIT_USAGE;
    }
    catch_stop_signals();
    // A reader that has gone (| head -1) is a failed write, told and ended like any other,
    // with the port closed; SIGPIPE would end the program with the port's mark left on.
    signal(SIGPIPE, SIG_IGN);
    serial_posix_let_go_on_fatal_signals();
    shell_start_own_ticks();
    if (!start_port(comNumber)) {
        shell_stop();
        return EXIT_NOT_ALL;
    }
    xlog_open_output(STDOUT_FILENO, "standard output");
    xlog_begin();
    int allGood = 1, end = EXCHANGE_GOOD;
    int32_t sent = 0;
    int64_t lastSent = 0;
    for (; sent < repeat && stopsAsked == 0 && end != EXCHANGE_CUT && !output_lost(); sent++) {
        if (sent > 0) sleep_until(lastSent + (int64_t)intervalMs * 1000000, 1);
        if (stopsAsked > 0) break;
        lastSent = now_ns();
        end = exchange(request);
        if (end != EXCHANGE_GOOD) allGood = 0;
    }
    const char *reason = "";
    if (output_lost()) {
        xlog_state(nullptr, &reason);
        fprintf(stderr, "ventra-tester: --send: standard output failed (%s): stopped\n", reason);
    } else if (end == EXCHANGE_CUT) {
        fprintf(stderr, "ventra-tester: --send stopped at once: the exchange under way was cut short\n");
    } else if (stopsAsked > 0 && sent < repeat) {
        fprintf(stderr, "ventra-tester: --send stopped after %d of %d requests\n", (int)sent, (int)repeat);
    }
    if (sent < repeat) allGood = 0;
    // The summary lines: requests, replies, time-outs, refusals, bad check bytes.
    xlog_finish();
    com_close(pollContext.activePort);
    shell_stop();
    return allGood ? EXIT_ALL_GOOD : EXIT_NOT_ALL;
}
