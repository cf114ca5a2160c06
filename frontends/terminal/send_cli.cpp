// ventra-tester --send: a hand-made request driven from the command line.
#include "frontends/terminal/send_cli.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <unistd.h>

#include "field/exchange_log.h"
#include "field/hand_request.h"
#include "link/link.h"
#include "platform/posix/posix_ports.h"
#include "poll/poll.h"
#include "shell/shell.h"

enum { EXIT_ALL_GOOD = 0, EXIT_NOT_ALL = 1, EXIT_USAGE = 2 };

static volatile sig_atomic_t stopAsked = 0;

static void on_stop(int)
{
    stopAsked = 1;
}

static int64_t now_ns(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void sleep_until(int64_t atNs)
{
    timespec at = {(time_t)(atNs / 1000000000), (long)(atNs % 1000000000)};
    while (!stopAsked && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {}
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

// One exchange, stepped every 10 ms from the request's hand-over to its end. 1 for a reply
// with a good check byte.
static int exchange(const HreqRequest &request)
{
    if (!hreq_send(&request)) return 0;
    int64_t next = now_ns();
    while (hreq_state() != HREQ_ENDED) {
        sleep_until(next);
        next += (int64_t)SHELL_TIMER_MS * 1000000;
        tick_step();
        xlog_step_before();
        poll_cycle();
        xlog_step_after();
        hreq_follow();
        shell_after_message();
    }
    HreqOutcome outcome;
    return hreq_outcome(&outcome) && outcome.end == HREQ_REPLY && outcome.checkOk;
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
    for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, on_stop);
    shell_start_own_ticks();
    if (!start_port(comNumber)) {
        shell_stop();
        return EXIT_NOT_ALL;
    }
    xlog_open_output(STDOUT_FILENO, "standard output");
    xlog_begin();
    int allGood = 1;
    int64_t lastSent = 0;
    for (int32_t i = 0; i < repeat && !stopAsked; i++) {
        if (i > 0) sleep_until(lastSent + (int64_t)intervalMs * 1000000);
        if (stopAsked) break;
        lastSent = now_ns();
        if (!exchange(request)) allGood = 0;
    }
    if (stopAsked) {
        fprintf(stderr, "ventra-tester: --send stopped\n");
        allGood = 0;
    }
    com_close(pollContext.activePort);
    shell_stop();
    return allGood ? EXIT_ALL_GOOD : EXIT_NOT_ALL;
}
