// ventra-tester --scan: the scan engine driven from the command line.
#include "frontends/terminal/scan_cli.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

#include "link/link.h"
#include "platform/posix/posix_ports.h"
#include "platform/posix/serial_posix.h"
#include "shell/scan.h"
#include "shell/shell.h"

enum { PROGRESS_MS = 100, BAR_WIDTH = 24 };

static const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

static volatile sig_atomic_t stopAsked = 0;

static void on_stop(int)
{
    stopAsked = 1;
}

// The stop signals are blocked but during the wait, which opens them atomically (ppoll): one
// that comes between the look at stopAsked and the wait still ends the wait at once.
static void catch_stop_signals(sigset_t *waitMask)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int number : stopSignals) {
        signal(number, on_stop);
        sigaddset(&stops, number);
    }
    sigprocmask(SIG_BLOCK, &stops, waitMask);
    for (int number : stopSignals) sigdelset(waitMask, number);
}

static int64_t now_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static char parity_letter(int32_t parity)
{
    return parity == 2 ? 'E' : parity == 1 ? 'O' : 'N';
}

void scan_cli_result_line(const ScanResult &result, char *out, int32_t size)
{
    ScanSetting s = scan_setting(result.setting);
    char p = parity_letter(s.parity);
    switch (result.kind) {
    case SCAN_FOUND_OK:
    case SCAN_FOUND_REFUSAL:
        snprintf(out, (size_t)size, "found addr=%02d baud=%d parity=%c data=%d stop=%d reply=%s", (int)result.address,
                 (int)s.baudRate, p, (int)s.dataBits, (int)s.stopBits, result.kind == SCAN_FOUND_OK ? "ok" : "refusal");
        break;
    case SCAN_NOISE:
        snprintf(out, (size_t)size, "noise baud=%d parity=%c data=%d bytes=%d", (int)s.baudRate, p, (int)s.dataBits,
                 (int)result.bytes);
        break;
    default:
        snprintf(out, (size_t)size, "refused baud=%d parity=%c data=%d stop=%d", (int)s.baudRate, p, (int)s.dataBits,
                 (int)s.stopBits);
        break;
    }
}

// One line, written over itself: the setting and address under way, a bar, the time left.
static void show_progress(void)
{
    const ScanState &st = scanState;
    ScanSetting s = scan_setting(st.setting);
    int32_t filled = st.probesTotal > 0 ? st.probesDone * BAR_WIDTH / st.probesTotal : 0;
    char bar[BAR_WIDTH + 1];
    for (int32_t i = 0; i < BAR_WIDTH; i++) bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = 0;
    int64_t left = (scan_time_left_ms() + 999) / 1000;
    fprintf(stderr, "\r%5d %c%d%d addr %02d [%s] %3d/%d  %2d:%02d left at most ", (int)s.baudRate,
            parity_letter(s.parity), (int)s.dataBits, (int)s.stopBits, (int)st.address, bar, (int)st.probesDone,
            (int)st.probesTotal, (int)(left / 60), (int)(left % 60));
}

static void clear_progress(void)
{
    fprintf(stderr, "\r%78s\r", "");
}

// Waits until wakeMs (-1: no time of its own), the port has bytes, or a stop signal. The
// port's descriptor is left out of the wait once it reports a hang-up or an error without
// bytes: it would end every wait at once, and the scan's own deadlines carry it to its end.
static void wait_for_line(int32_t portId, int64_t wakeMs, const sigset_t *waitMask)
{
    static int lineUsable = 1;
    int64_t now = now_ms();
    if (wakeMs >= 0 && wakeMs <= now) return;
    struct pollfd line = {-1, POLLIN, 0};
    if (lineUsable && portId >= COM_FIRST_PORT_ID && portId <= COM_LAST_PORT_ID &&
        portStates[portId - COM_FIRST_PORT_ID].isOpen == 1)
        line.fd = (int)portRecords[portId - COM_FIRST_PORT_ID].portHandle;
    int64_t waitMs = wakeMs < 0 ? 1000 : wakeMs - now;
    struct timespec wait = {(time_t)(waitMs / 1000), (long)(waitMs % 1000) * 1000000L};
    int ready = ppoll(&line, 1, &wait, waitMask);
    if (ready > 0 && (line.revents & POLLIN) == 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        lineUsable = 0;
}

int scan_cli_run(int32_t comNumber, int32_t full)
{
    sigset_t waitMask;
    catch_stop_signals(&waitMask);
    // A reader that has gone (| head -1) is a failed write that stops the scan, with the port
    // closed; SIGPIPE would end the program with the port's exclusive mark left on.
    signal(SIGPIPE, SIG_IGN);
    serial_posix_let_go_on_fatal_signals();
    int outputLost = 0;
    irqc_init();
    com_init_table();
    char path[POSIX_PORT_PATH_SIZE];
    posix_port_path(comNumber, path, sizeof path);
    const int32_t portId = com_port_id(comNumber);
    if (!scan_start(portId, full, now_ms())) {
        char reason[POSIX_PORT_PATH_SIZE + 64];
        if (!posix_port_open_error(reason, sizeof reason))
            snprintf(reason, sizeof reason, "%s: cannot be set up", path);
        fprintf(stderr, "ventra-tester: cannot scan COM %d: %s\n", (int)comNumber, reason);
        irqc_close();
        return 1;
    }
    const int progress = isatty(STDERR_FILENO);
    int32_t printed = 0;
    int64_t nextProgress = 0;
    int running = 1;
    while (running) {
        int64_t now = now_ms();
        if (stopAsked || outputLost) scan_stop();
        running = scan_step(now);
        if (printed < scanState.resultCount) {
            if (progress) clear_progress();
            char line[128];
            for (; printed < scanState.resultCount; printed++) {
                scan_cli_result_line(scanState.results[printed], line, sizeof line);
                puts(line);
            }
            if (fflush(stdout) != 0 || ferror(stdout)) outputLost = 1;
            nextProgress = 0;
        }
        if (progress && running && now >= nextProgress) {
            show_progress();
            nextProgress = now + PROGRESS_MS;
        }
        if (running) {
            // The scan's own next step (RTS down, a deadline), the next progress line, or
            // the line's bytes, whichever comes first.
            int64_t wake = scan_wake_ms();
            if (progress && (wake < 0 || nextProgress < wake)) wake = nextProgress;
            if (!stopAsked && !outputLost) wait_for_line(portId, wake, &waitMask);
        }
    }
    if (progress) clear_progress();
    if (outputLost)
        fprintf(stderr, "ventra-tester: standard output failed: scan stopped\n");
    else if (scanState.end == SCAN_END_STOPPED)
        fprintf(stderr, "ventra-tester: scan stopped\n");
    if (scanState.devicesFound == 0)
        fprintf(stderr, "ventra-tester: no device answered on COM %d (%s)\n", (int)comNumber, path);
    irqc_close();
    return scanState.devicesFound > 0 && !outputLost ? 0 : 1;
}
