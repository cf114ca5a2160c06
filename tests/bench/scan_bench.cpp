// ventra-scan-bench: how long the scan for the device takes, against the floor of its
// probes' own time on the wire. Prints figures; it is not a test and never fails on a slow
// machine.
//
//   planned    every setting's probe wait (request and longest reply on the wire, plus the
//              margin) and its drain for late replies added up: a full scan on a port that
//              takes every setting, and the default scan's time to its first find for a
//              device at 9600 8N1, 2400 even and 1200 odd 7 data bits (address 00)
//   measured   the engine on the POSIX layer, stepped as the terminal program steps it
//              (from the command line when the scan asks or the line has bytes, every
//              10 ms in the FIND DEVICE box), with the steps counted: ventra-sim at 9600
//              8N1 answering at once and 100 ms after each probe (its first find and the end
//              of that setting), and a pseudo-terminal with nothing on the other end for a
//              full scan (it refuses some parity and data-bit settings, so those take no
//              time there)
//
// Usage: ventra-scan-bench [--sim PATH] [--no-full]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "link/link.h"
#include "platform/posix/posix_ports.h"
#include "shell/scan.h"
#include "shell/shell.h"
#include "sim_process.h"

namespace {

int64_t now_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void pause_ms(int32_t ms)
{
    timespec t = {0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

// As --scan waits: until the scan's next step is due or the port has bytes.
void wait_as_asked(void)
{
    int64_t wake = scan_wake_ms(), now = now_ms();
    if (wake >= 0 && wake <= now) return;
    struct pollfd line = {(int)portRecords[0].portHandle, POLLIN, 0};
    poll(&line, 1, wake < 0 ? 1000 : (int)(wake - now));
}

// A setting's planned time: its 20 probes' waits and its drain.
double setting_ms(int32_t index)
{
    ScanSetting s = scan_setting(index);
    return SCAN_ADDRESSES * scan_probe_ms(s) + scan_drain_ms(s);
}

double floor_ms(ScanSetting s)
{
    int32_t bits = 1 + s.dataBits + (s.parity != 0 ? 1 : 0) + s.stopBits;
    return (SCAN_REQUEST_BYTES + SCAN_LONGEST_REPLY) * bits * 1000.0 / s.baudRate;
}

int32_t index_of(int32_t baud, int32_t parity, int32_t dataBits)
{
    for (int32_t i = 0; i < scan_settings_count(); i++) {
        ScanSetting s = scan_setting(i);
        if (s.baudRate == baud && s.parity == parity && s.dataBits == dataBits) return i;
    }
    return 0;
}

void print_planned(void)
{
    double planned = 0, floor = 0;
    for (int32_t i = 0; i < scan_settings_count(); i++) {
        planned += setting_ms(i);
        floor += SCAN_ADDRESSES * floor_ms(scan_setting(i));
    }
    printf("probe margin %d ms, late replies heard up to %d ms; %d settings x %d addresses = %d probes\n",
           SCAN_MARGIN_MS, SCAN_LATE_MS, scan_settings_count(), SCAN_ADDRESSES, scan_settings_count() * SCAN_ADDRESSES);
    printf("%-44s %9s %9s %7s\n", "planned", "seconds", "floor s", "ratio");
    printf("%-44s %9.2f %9.2f %7.2f\n", "full scan, nothing on the line", planned / 1000, floor / 1000,
           planned / floor);
    struct {
        const char *name;
        int32_t baud, parity, dataBits;
    } finds[] = {{"first find, device at 9600 8N1 (addr 00)", 9600, 0, 8},
                 {"first find, device at 2400 8E1 (addr 00)", 2400, 2, 8},
                 {"first find, device at 1200 7O1 (addr 00)", 1200, 1, 7}};
    for (auto &f : finds) {
        int32_t last = index_of(f.baud, f.parity, f.dataBits);
        double p = 0, fl = 0;
        for (int32_t i = 0; i < last; i++) {
            p += setting_ms(i);
            fl += SCAN_ADDRESSES * floor_ms(scan_setting(i));
        }
        p += scan_probe_ms(scan_setting(last)) - SCAN_MARGIN_MS;  // its reply ends the probe
        fl += floor_ms(scan_setting(last));
        printf("%-44s %9.2f %9.2f %7.2f\n", f.name, p / 1000, fl / 1000, p / fl);
    }
}

struct Run {
    int64_t firstFindMs = -1;
    int64_t totalMs = 0;
    int32_t finds = 0;
    int32_t refused = 0;
    int64_t steps = 0;
    double plannedMs = 0;  // the planned waits of the settings the port took
    double floorMs = 0;
};

// One scan of COM 1 stepped every stepMs (0: when it asks, as --scan); 0 when the port could
// not be used.
int scan_once(int32_t full, int32_t stepMs, Run *run)
{
    irqc_init();
    com_init_table();
    int64_t start = now_ms();
    if (!scan_start(com_port_id(1), full, start)) return 0;
    while (scan_step(now_ms())) {
        run->steps++;
        if (run->firstFindMs < 0 && scanState.devicesFound > 0) run->firstFindMs = now_ms() - start;
        if (stepMs > 0)
            pause_ms(stepMs);
        else
            wait_as_asked();
    }
    if (run->firstFindMs < 0 && scanState.devicesFound > 0) run->firstFindMs = now_ms() - start;
    run->totalMs = now_ms() - start;
    run->finds = scanState.devicesFound;
    int32_t lastSetting = 0;
    for (int32_t i = 0; i < scanState.resultCount; i++) {
        const ScanResult &r = scanState.results[i];
        if (r.kind == SCAN_REFUSED) run->refused++;
        if (r.setting > lastSetting) lastSetting = r.setting;
    }
    int32_t settingsDone = full ? scan_settings_count() : scanState.setting;
    for (int32_t i = 0; i < settingsDone; i++) {
        int refused = 0;
        for (int32_t k = 0; k < scanState.resultCount; k++)
            if (scanState.results[k].kind == SCAN_REFUSED && scanState.results[k].setting == i) refused = 1;
        if (refused) continue;
        run->plannedMs += setting_ms(i);
        run->floorMs += SCAN_ADDRESSES * floor_ms(scan_setting(i));
    }
    irqc_close();
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string sim = VENTRA_SIM_PATH;
    int full = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--sim") == 0 && i + 1 < argc)
            sim = argv[++i];
        else if (strcmp(argv[i], "--no-full") == 0)
            full = 0;
        else {
            fprintf(stderr, "usage: ventra-scan-bench [--sim PATH] [--no-full]\n");
            return 2;
        }
    }
    print_planned();

    printf("\n%-44s %9s %9s %9s %7s %7s\n", "measured (POSIX layer, pseudo-terminal)", "first s", "total s", "floor s",
           "ratio", "steps");
    for (const char *delay : {"5", "100"}) {
        for (int32_t stepMs : {0, 10}) {
            char how[16];
            snprintf(how, sizeof how, stepMs > 0 ? "step %d ms" : "as asked", stepMs);
            SimProcess device;
            if (!device.start(sim, {"--seed", "1", "--reply-delay", delay})) {
                printf("ventra-sim at 9600 8N1, %s: n/a (ventra-sim did not start)\n", how);
                continue;
            }
            posix_port_map(1, device.pty().c_str());
            Run run;
            if (!scan_once(0, stepMs, &run)) {
                printf("ventra-sim at 9600 8N1, %s: n/a (port)\n", how);
                continue;
            }
            char name[64];
            snprintf(name, sizeof name, "sim 9600 8N1 +%s ms, %s, %d finds", delay, how, run.finds);
            printf("%-44s %9.2f %9.2f %9.2f %7.2f %7lld\n", name, run.firstFindMs / 1000.0, run.totalMs / 1000.0,
                   run.floorMs / 1000.0, run.totalMs / run.floorMs, (long long)run.steps);
            device.stop();
        }
    }

    if (full) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            printf("full scan, nothing on the line: n/a (no pseudo-terminal)\n");
            return 0;
        }
        posix_port_map(1, ptsname(master));
        for (int32_t stepMs : {0, 10}) {
            Run run;
            if (!scan_once(1, stepMs, &run)) {
                printf("full scan, nothing on the line: n/a (port)\n");
                break;
            }
            char name[64], how[16];
            snprintf(how, sizeof how, stepMs > 0 ? "step %d ms" : "as asked", stepMs);
            snprintf(name, sizeof name, "full, silent, %s, %d of %d refused", how, run.refused, scan_settings_count());
            printf("%-44s %9s %9.2f %9.2f %7.2f %7lld   (planned %.2f s for the settings taken)\n", name, "-",
                   run.totalMs / 1000.0, run.floorMs / 1000.0, run.totalMs / run.floorMs, (long long)run.steps,
                   run.plannedMs / 1000.0);
            // What the settings taken cost per planned second, applied to all of them.
            double plannedAll = 0;
            for (int32_t i = 0; i < scan_settings_count(); i++) plannedAll += setting_ms(i);
            printf("%-44s %9s %9.2f\n", "  scaled to a port that takes every setting", "-",
                   plannedAll * run.totalMs / run.plannedMs / 1000.0);
        }
        close(master);
    }
    return 0;
}
