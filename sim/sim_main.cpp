// ventra-sim: the simulated Ventra device on a pseudo-terminal or a serial device.
//
// One thread, one poll() loop: the line's descriptor, a signalfd for SIGINT and SIGTERM, and
// a time-out that wakes the loop when the next reply byte is due, when a partial frame has
// waited long enough to count as cut short, or when a hang-up ends (sim_serve says when).
// Reply bytes wait in a queue with their due times; nothing busy-waits.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/signalfd.h>

#include "sim/sim_fault.h"
#include "sim/sim_line.h"
#include "sim/sim_listen.h"
#include "sim/sim_options.h"
#include "sim/sim_pump_fault.h"
#include "sim/sim_capture.h"
#include "sim/sim_reply_for.h"
#include "sim/sim_serve.h"
#include "sim/sim_trace.h"

enum {
    EXIT_OK = 0,
    EXIT_LINE_FAILED = 1,  // the trace, the line or its link could not be made
    EXIT_USAGE = 2,        // also a --replay capture that cannot be used
};

// The fault configuration of the record, applied once the whole command line is read.
static void apply_faults(const SimOptions *o)
{
    simf_init(o->seed);
    for (int32_t k = 0; k < SIMF_KINDS; k++)
        if (o->faultRate[k] >= 0.0) simf_add(k, o->faultRate[k]);
    for (int32_t a = 0; a < SIMO_ADDRESSES; a++)
        if (o->faultAddress[a]) simf_only_address(a);
    for (int32_t c = 0; c < SIMO_LETTERS; c++)
        if (o->faultCommand[c]) simf_only_command((uint8_t)c);
}

// SIGINT and SIGTERM as a descriptor the loop can wait on; -1 on failure.
static int32_t open_stop_signals(void)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &stops, SFD_CLOEXEC);
}

// The trace, then the line and its link: 1 when all are there, else all closed again.
static int32_t open_line(const SimOptions *o)
{
    if (!simt_open(o->tracePath)) return simo_fail("cannot write the trace", o->tracePath);
    if (o->matchSettings) siml_set_own(&o->settings);  // the tester's end starts where ours is
    int32_t opened = o->device ? siml_open_device(o->devicePath, &o->settings) : siml_open_pty();
    if (!opened) {
        simo_fail(o->device ? "cannot open the device" : "cannot make a pseudo-terminal",
                  o->device ? o->devicePath : strerror(errno));
        simt_close();
        return 0;
    }
    const char *why;
    if (o->linkPath && !siml_link(o->linkPath, &why)) {
        std::string where = std::string(o->linkPath) + ": " + why;
        simo_fail("cannot make the link", where.c_str());
        siml_close();
        simt_close();
        return 0;
    }
    return 1;
}

// Serves the line until SIGINT or SIGTERM.
static int run_line(const SimOptions *o)
{
    int32_t signalFd = open_stop_signals();
    if (signalFd < 0) {
        simo_fail("signalfd failed", strerror(errno));
        return EXIT_LINE_FAILED;
    }
    if (!open_line(o)) return EXIT_LINE_FAILED;
    sims_start(o, sims_now_ns());
    printf("%s %s\n", o->device ? "DEVICE" : "PTY", siml_path());
    fflush(stdout);

    while (sims_exit_status() == EXIT_OK) {
        int64_t now = sims_now_ns();
        struct pollfd fds[2];
        fds[0] = {signalFd, POLLIN, 0};
        int32_t lineFd = siml_fd();
        fds[1] = {lineFd, (short)(POLLIN | (sims_wants_write() ? POLLOUT : 0)), 0};
        int ready = poll(fds, lineFd >= 0 ? 2 : 1, sims_timeout_ms(now));
        if (ready < 0 && errno != EINTR) break;
        now = sims_now_ns();
        if (ready > 0 && (fds[0].revents & POLLIN)) break;
        if (ready > 0 && lineFd >= 0 && fds[1].revents) {
            if (fds[1].revents & POLLOUT) sims_writable();
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) sims_readable(now);
        }
        sims_timers(now);
        sims_write_due(sims_now_ns());
    }

    siml_close();
    sims_summary();
    simt_close();
    return sims_exit_status();
}

// --replay: the capture read before the line is made, so that one that cannot be used is
// reported like a bad command line.
static int32_t load_capture(const char *path)
{
    std::string error;
    if (!simc_load_file(path, &error)) return simo_fail("--replay", error.c_str());
    return 1;
}

int main(int argc, char **argv)
{
    SimOptions options;
    switch (simo_parse(argc, argv, &options)) {
    case SIMO_HELP: simo_usage(stdout); return EXIT_OK;
    case SIMO_VERSION: puts(simoVersion); return EXIT_OK;
    case SIMO_LIST_FAULTS: simo_list_faults(stdout); return EXIT_OK;
    case SIMO_LIST_PUMP_FAULTS: simpf_list(stdout); return EXIT_OK;
    case SIMO_USAGE_ERROR: return EXIT_USAGE;
    default: break;
    }
    apply_faults(&options);
    if (options.replyFor) return sim_run_reply_for(&options);
    if (options.monitorPath) return simn_listen(options.monitorPath, &options.settings, options.tracePath);
    if (options.replayPath && !load_capture(options.replayPath)) return EXIT_USAGE;
    return run_line(&options);
}
