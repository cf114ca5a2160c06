// ventra-bench: how close the tester comes to the line's own limit.
//
// For each line rate it starts ventra-sim with line-rate pacing, runs the core on the
// POSIX layer the way a front end does, polling Current Volume for a fixed number of
// exchanges, and prints: exchanges per second, the wire limit for the same frames (bytes
// x bits per character / baud, plus the simulator's reply delay), their ratio, CPU time
// per exchange and peak memory. Each rate runs in both rhythms: the Windows program's
// ("thread": the tick thread, poll_cycle on a 10 ms timer) and the terminal program's
// ("loop": no tick thread, tick_step then poll_cycle at each 10 ms step).
//
// Usage: ventra-bench [--exchanges N] [--sim PATH]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/resource.h>

#include "link/link.h"
#include "operator_side.h"
#include "platform/platform.h"
#include "platform/posix/posix_ports.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "sim_process.h"

namespace {

const int kReplyDelayMs = 5;
const int kBitsPerCharacter = 10;  // start, 8 data, no parity, 1 stop

enum Rhythm { TICK_THREAD, LOOP_TICKS };
const char *const kRhythmNames[] = {"thread", "loop"};

struct Rate {
    int32_t baud;
    int32_t command;
};

const Rate kRates[] = {
    {9600, IDM_BAUD_9600},
    {4800, IDM_BAUD_4800},
    {2400, IDM_BAUD_2400},
    {1200, IDM_BAUD_1200},
};

struct Figures {
    int32_t exchanges;
    int32_t timeOuts;
    double seconds;
    double bytes;  // request and reply bytes of the exchanges measured, check bytes included
    double cpuMs;
    int32_t steps;  // 10 ms timer steps taken while measuring
    long peakKiB;
};

double monotonic_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double cpu_ms(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long peak_kib(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The front end's 10 ms timer: steps on a fixed grid, so a slow step does not shift the rest.
struct Timer {
    struct timespec next;
    void start()
    {
        clock_gettime(CLOCK_MONOTONIC, &next);
    }
    void wait()
    {
        next.tv_nsec += SHELL_TIMER_MS * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {}
    }
};

// CPU per timer step of the idle program: the tick thread and the timer loop with no
// port started. It is paid whatever the line does, so it is shown apart.
double idle_cpu_per_step(void)
{
    if (core_start() != 1) return 0;
    const int32_t steps = 300;
    Timer timer;
    timer.start();
    double start = cpu_ms();
    for (int32_t i = 0; i < steps; i++) {
        poll_cycle();
        timer.wait();
    }
    double perStep = (cpu_ms() - start) / steps;
    shell_stop();
    return perStep;
}

int run_rate(const std::string &sim, const Rate &rate, Rhythm rhythm, int32_t exchanges, Figures *out)
{
    SimProcess device;
    if (!device.start(sim, {"--baud", std::to_string(rate.baud), "--frozen", "--seed", "1", "--reply-delay",
                            std::to_string(kReplyDelayMs)})) {
        fprintf(stderr, "ventra-bench: %s did not start\n", sim.c_str());
        return 0;
    }
    posix_port_map(1, device.pty().c_str());

    if (rhythm == TICK_THREAD && core_start() != 1) return 0;
    if (rhythm == LOOP_TICKS) core_start_own_ticks();

    cmd_execute(rate.command);
    cmd_execute(IDM_DEVICE_3);
    cmd_execute(IDM_START_PORT);
    if (operatorSide.messageCount != 0) {
        fprintf(stderr, "ventra-bench: %s: %s\n", operatorSide.captions[0], operatorSide.texts[0]);
        return 0;
    }

    // The first exchange warms up; measuring starts as its successor's request goes out.
    Timer timer;
    timer.start();
    int32_t completed = -1;
    Figures f = {};
    double start = 0, cpuStart = 0;
    while (completed < exchanges) {
        int32_t awaiting = pollContext.awaitingReply;
        int32_t requestLength = pollContext.requestLength;
        if (rhythm == LOOP_TICKS) tick_step();
        poll_cycle();
        if (awaiting == 1 && pollContext.awaitingReply == 0) {
            completed++;
            if (completed == 0) {
                start = monotonic_seconds();
                cpuStart = cpu_ms();
            } else if (pollContext.replyTimedOut == 1) {
                f.timeOuts++;
            } else {
                f.bytes += requestLength + pollContext.replyLength + 1;
            }
        }
        shell_after_message();
        if (completed >= 0) f.steps++;
        timer.wait();
    }
    f.seconds = monotonic_seconds() - start;
    f.cpuMs = cpu_ms() - cpuStart;
    f.exchanges = exchanges;
    f.peakKiB = peak_kib();

    shell_stop();
    com_close(pollContext.activePort);
    device.stop();
    *out = f;
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    int32_t exchanges = 40;
    std::string sim = VENTRA_SIM_PATH;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--exchanges") == 0 && i + 1 < argc) {
            exchanges = (int32_t)strtol(argv[++i], nullptr, 10);
        } else if (strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
            sim = argv[++i];
        } else {
            fprintf(stderr, "usage: ventra-bench [--exchanges N] [--sim PATH]\n");
            return 2;
        }
    }
    if (exchanges < 1) exchanges = 1;

    double idle = idle_cpu_per_step();
    printf("Current Volume, device 03, %d exchanges per rate, reply delay %d ms, 8N1\n", exchanges, kReplyDelayMs);
    printf("idle program (tick thread and 10 ms timer, no port): %.3f ms CPU per step\n", idle);
    printf("%6s %8s %8s %6s %8s %9s %9s %9s %9s %7s\n", "baud", "exch/s", "wire/s", "ratio", "bytes/ex", "cpu ms/ex",
           "steps/ex", "time-outs", "peak KiB", "ticks");
    for (int i = 0; i < 2 * (int)(sizeof kRates / sizeof kRates[0]); i++) {
        const Rate &rate = kRates[i / 2];
        Rhythm rhythm = (Rhythm)(i % 2);
        Figures f;
        if (!run_rate(sim, rate, rhythm, exchanges, &f)) return 1;
        int32_t good = f.exchanges - f.timeOuts;
        double bytesPerExchange = good > 0 ? f.bytes / good : 0;
        double achieved = f.exchanges / f.seconds;
        double wireSeconds = bytesPerExchange * kBitsPerCharacter / rate.baud + kReplyDelayMs / 1000.0;
        double limit = wireSeconds > 0 ? 1.0 / wireSeconds : 0;
        printf("%6d %8.2f %8.2f %6.3f %8.1f %9.3f %9.1f %9d %9ld %7s\n", rate.baud, achieved, limit,
               limit > 0 ? achieved / limit : 0, bytesPerExchange, f.cpuMs / f.exchanges, (double)f.steps / f.exchanges,
               f.timeOuts, f.peakKiB, kRhythmNames[rhythm]);
        fflush(stdout);
    }
    return 0;
}
