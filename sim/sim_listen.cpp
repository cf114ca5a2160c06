// The line monitor's loop.
#include "sim/sim_listen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "sim/sim_monitor.h"
#include "sim/sim_trace.h"

static const int64_t reopenNs = 300000000;  // the simulator's own wait before a line comes back
enum { READ_CHUNK = 512 };

// Deadlines and trace times are all taken from the monotonic clock, so setting the wall clock
// neither shifts a wait nor makes the trace run backwards.
static int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// Read-only: nothing this program does can reach the line.
static int open_line(const char *path, const SimlSettings *settings)
{
    // O_NONBLOCK keeps the open from waiting for a carrier and later reads from stalling the loop;
    // O_NOCTTY keeps the line from becoming the controlling terminal.
    int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Only a terminal gets the settings; any other path is read as it is. errno is set after
    // close, which may change it, because simn_listen prints it.
    if (isatty(fd) && !siml_configure(fd, settings)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int simn_listen(const char *path, const SimlSettings *settings, const char *tracePath)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Both signals are blocked before signalfd, or their default action would end the process
    // before the trace is finished.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    int signalFd = signalfd(-1, &stops, SFD_CLOEXEC);
    if (signalFd < 0) {
        fprintf(stderr, "ventra-sim: signalfd failed: %s\n", strerror(errno));
        return 1;
    }
    int fd = open_line(path, settings);
    if (fd < 0) {
        fprintf(stderr, "ventra-sim: cannot open the line to monitor: %s: %s\n", path, strerror(errno));
        return 1;
    }
    if (!simt_open(tracePath)) {
        fprintf(stderr, "ventra-sim: cannot write the trace: %s: %s\n", tracePath, strerror(errno));
        close(fd);
        return 1;
    }
    int64_t start = now_ns();
    simn_start(start);
    char fields[400];
    snprintf(fields, sizeof fields, "start monitor=%s baud=%d data-bits=%d parity=%s stop-bits=%d", path,
             settings->baud, settings->dataBits,
             settings->parity == 1   ? "odd"
             : settings->parity == 2 ? "even"
                                     : "none",
             settings->stopBits);
    simt_line(0.0, "note", fields);
    printf("MONITOR %s\n", path);
    fflush(stdout);

    int64_t reopenAt = -1;
    for (;;) {
        int64_t now = now_ns();
        int64_t next = simn_deadline();
        // A negative time means no deadline, so the reopening time counts when it is the only one
        // or the earlier one.
        if (reopenAt >= 0 && (next < 0 || reopenAt < next)) next = reopenAt;
        int timeout = -1;
        // Rounded up to whole milliseconds: 2,500,000 ns gives 3. Rounding down would wake the
        // loop early and spin it through the last fraction.
        if (next >= 0) timeout = next <= now ? 0 : (int)((next - now + 999999) / 1000000);
        struct pollfd fds[2] = {{signalFd, POLLIN, 0}, {fd, POLLIN, 0}};
        // While the line is down only the signal descriptor is polled, so a stop still works.
        int ready = poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        // The poll may have slept, so the time is taken again before it stamps bytes or is
        // compared with reopenAt.
        now = now_ns();
        if (ready > 0 && (fds[0].revents & POLLIN)) break;
        if (ready > 0 && fd >= 0 && fds[1].revents) {
            uint8_t bytes[READ_CHUNK];
            ssize_t n = read(fd, bytes, sizeof bytes);
            // Hang-ups and errors also set revents without being asked for; the result of read
            // tells them from data.
            if (n > 0) {
                simn_heard(bytes, (int32_t)n, now);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The far side is gone (the adapter unplugged, the pseudo-terminal closed):
                // wait for it rather than spin on a descriptor that is always ready.
                simt_line((double)(now - start) / 1e9, "note", n == 0 ? "line-closed" : "line-error");
                close(fd);
                fd = -1;
                reopenAt = now + reopenNs;
            }
        }
        if (fd < 0 && reopenAt >= 0 && now >= reopenAt) {
            fd = open_line(path, settings);
            if (fd >= 0) {
                reopenAt = -1;
                snprintf(fields, sizeof fields, "line-up path=%s", path);
                simt_line((double)(now - start) / 1e9, "note", fields);
            } else {
                // A failed attempt sets the next one 300 ms on, without a further note.
                reopenAt = now + reopenNs;
            }
        }
        // Runs on every pass, after any bytes of that pass have been handed over.
        simn_idle(now);
    }
    // The monitor finishes while the trace is still open.
    simn_finish(now_ns());
    simt_close();
    if (fd >= 0) close(fd);
    close(signalFd);
    return 0;
}
