// ventra-sim: the simulated Ventra device on a pseudo-terminal or a serial device.
//
// One thread, one poll() loop: the line's descriptor, a signalfd for SIGINT and SIGTERM, and
// a time-out that wakes the loop when the next reply byte is due, when a partial frame has
// waited long enough to count as cut short, or when a hang-up ends. Reply bytes wait in a
// queue with their due times; nothing busy-waits.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sim/sim_fault.h"
#include "sim/sim_frame.h"
#include "sim/sim_line.h"
#include "sim/sim_model.h"
#include "sim/sim_trace.h"

namespace {

const char version[] = "ventra-sim 4.00";

const char usage[] =
    "Usage: ventra-sim [options]\n"
    "The simulated Ventra device: 20 addresses (00-19), 16 pumps each, 8 hoses per pump.\n"
    "It answers V, T, S, Z, P, L, R, M, F, Y and O requests on a pseudo-terminal or a serial\n"
    "device, paced at the line rate, and writes a trace of everything it sees and sends.\n"
    "\n"
    "  --pty                   serve on a new pseudo-terminal (the default)\n"
    "  --link PATH             also make a symbolic link PATH to the pseudo-terminal (an old\n"
    "                          symbolic link there is replaced); removed on exit\n"
    "  --device PATH           serve on a real serial device instead of a pseudo-terminal\n"
    "  --baud N                9600 (default), 4800, 2400, 1200: line setting of --device and\n"
    "                          the pacing rate\n"
    "  --data-bits 7|8         (default 8)\n"
    "  --parity none|odd|even  (default none)\n"
    "  --stop-bits 1|2         (default 1)\n"
    "  --no-pacing             send replies as fast as possible: no wait for the request's time\n"
    "                          on the wire, no line rate (the reply delay still applies)\n"
    "  --reply-delay MS | MIN-MAX\n"
    "                          delay before a reply starts, fixed or drawn per reply (default 5)\n"
    "  --seed N                seed of the device state and of fault draws (default 1)\n"
    "  --frozen                the device's state does not move with time: repeatable replies\n"
    "  --fault KIND[:RATE]     inject a fault with a probability 0..1 per reply (default 1);\n"
    "                          repeatable for several kinds\n"
    "  --fault-address LIST    faults only for these addresses (e.g. 3,13)\n"
    "  --fault-command LETTERS faults only for these command letters (e.g. VZ)\n"
    "  --trace FILE            write the trace there (default: stderr)\n"
    "  --reply-for HEX         print, as hex bytes on one line, the reply to the request frame\n"
    "                          HEX (e.g. \"3A 30 33 5A 04 05\" or \"3A30335A0405\") from the state\n"
    "                          at time 0 for --seed, and exit 0; several frames give one line\n"
    "                          each; nothing for a request that gets no reply (bad check byte)\n"
    "  --help, --version\n"
    "\n"
    "Once the line is ready it prints one line, \"PTY /dev/pts/N\" (or \"DEVICE PATH\"), and\n"
    "runs until SIGINT or SIGTERM; then it removes its --link, writes a summary to the trace\n"
    "and exits 0.\n"
    "\n"
    "A reply starts no earlier than the request's own time on the wire (bytes x bits per\n"
    "character / baud, bits = start + data + parity + stop) plus the reply delay, and its\n"
    "bytes leave at the line rate. A request with a wrong check byte gets no reply. Addresses\n"
    "20-99 get no reply. A request the device cannot serve (unknown letter, payload of the\n"
    "wrong shape, pump above 15) gets \":\" address \"?\" letter EOT check.\n"
    "\n"
    "Fault kinds:\n"
    "  lost       no reply\n"
    "  truncated  the reply cut short before its EOT\n"
    "  nocheck    the reply without its check byte\n"
    "  noise      1 to 8 junk bytes before the reply\n"
    "  echo       the request echoed at once, before the reply (a two-wire RS-485 line)\n"
    "  trailing   1 to 8 junk bytes after the reply\n"
    "  endless    the reply's fields over and over, never an EOT, until the next request\n"
    "  controls   CR, BEL, NUL, 0x9B, line feeds and ESC sequences written over field bytes\n"
    "  slow       byte by byte with gaps of 2 to 6 ms\n"
    "  split      the reply in two pieces with a 20 to 80 ms pause; the cut moves on by one\n"
    "             byte with every split reply\n"
    "  hangup     no reply: the line hangs up (the pseudo-terminal's slave side is hung up,\n"
    "             so the far end sees POLLHUP) and comes back 300 ms later on the same path\n"
    "  twice      the reply sent a second time right after the first\n"
    "Junk bytes are never EOT. Faults are drawn from --seed: the same requests give the same\n"
    "faults.\n"
    "\n"
    "Trace lines: <seconds> <event> key=value ..., events rx, drop, noise, tx, fault, note and\n"
    "summary (see docs/protocol.md).\n";

enum {
    QUEUE_SIZE = 8192,
    READ_CHUNK = 512,
    WRITE_CHUNK = 256,
    HANGUP_MS = 300,
    LETTERS = 11,
};

const char letters[LETTERS + 1] = "VTSZPLRMFYO";

struct Options {
    int32_t device;
    const char *devicePath;
    const char *linkPath;
    SimlSettings settings;
    int32_t pacing;
    int32_t delayMin, delayMax;
    uint32_t seed;
    int32_t frozen;
    const char *tracePath;
    const char *replyFor;
};

struct Sim {
    Options o;
    int64_t startNs;
    int32_t signalFd;
    int32_t linkMade;
    char linkTarget[256];
    // Reply bytes waiting for their time.
    uint8_t queue[QUEUE_SIZE];
    int64_t due[QUEUE_SIZE];
    int32_t head, count;
    int64_t lastDue;
    int32_t waitWritable;
    // An endless reply in progress.
    int32_t endless;
    uint8_t endlessBytes[SIMF_PLAN_SIZE];
    int32_t endlessLength, endlessNext;
    int64_t endlessSent;
    // Receiving.
    int64_t frameStartNs, lastRxNs;
    // Hang-up.
    int64_t hangupAt, restoreAt;
    uint64_t delayRandom;
    // Summary.
    int64_t requests, perLetter[LETTERS], bad, noise, faults;
    SimfPlan plan;
};

Sim sim;

int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

double seconds(void)
{
    return (double)(now_ns() - sim.startNs) / 1e9;
}

int64_t char_ns(void)
{
    const SimlSettings &s = sim.o.settings;
    int32_t bits = 1 + s.dataBits + (s.parity ? 1 : 0) + s.stopBits;
    return (int64_t)bits * 1000000000 / s.baud;
}

int32_t fail(const char *what, const char *value)
{
    fprintf(stderr, "ventra-sim: %s%s%s\n", what, value ? ": " : "", value ? value : "");
    return 0;
}

int32_t parse_int(const char *text, int64_t lo, int64_t hi, int64_t *out)
{
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return 0;
    *out = v;
    return 1;
}

int32_t parse_delay(const char *text, Options *o)
{
    char first[32];
    const char *dash = strchr(text, '-');
    int64_t lo, hi;
    if (!dash) {
        if (!parse_int(text, 0, 60000, &lo)) return 0;
        o->delayMin = o->delayMax = (int32_t)lo;
        return 1;
    }
    size_t n = (size_t)(dash - text);
    if (n == 0 || n >= sizeof first) return 0;
    memcpy(first, text, n);
    first[n] = 0;
    if (!parse_int(first, 0, 60000, &lo) || !parse_int(dash + 1, 0, 60000, &hi) || hi < lo) return 0;
    o->delayMin = (int32_t)lo;
    o->delayMax = (int32_t)hi;
    return 1;
}

int32_t parse_fault(const char *text)
{
    const char *colon = strchr(text, ':');
    int32_t nameLength = colon ? (int32_t)(colon - text) : (int32_t)strlen(text);
    int32_t kind = simf_kind_of(text, nameLength);
    if (kind < 0) return 0;
    double rate = 1.0;
    if (colon) {
        char *end;
        rate = strtod(colon + 1, &end);
        if (end == colon + 1 || *end) return 0;
    }
    return simf_add(kind, rate);
}

int32_t parse_addresses(const char *text)
{
    const char *p = text;
    while (*p) {
        char *end;
        long v = strtol(p, &end, 10);
        if (end == p || v < 0 || v > 99) return 0;
        simf_only_address((int32_t)v);
        p = end;
        if (*p == ',') p++;
        else if (*p) return 0;
    }
    return p != text;
}

// 1 to run, 0 for a usage error, -1 when done (help, version).
int32_t parse_options(int argc, char **argv, Options *o)
{
    *o = Options{0, nullptr, nullptr, {9600, 8, 0, 1}, 1, 5, 5, 1, 0, nullptr, nullptr};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        int64_t n;
        if (!strcmp(a, "--help")) {
            fputs(usage, stdout);
            return -1;
        }
        if (!strcmp(a, "--version")) {
            puts(version);
            return -1;
        }
        if (!strcmp(a, "--pty")) { o->device = 0; continue; }
        if (!strcmp(a, "--no-pacing")) { o->pacing = 0; continue; }
        if (!strcmp(a, "--frozen")) { o->frozen = 1; continue; }
        int32_t takesValue = !strcmp(a, "--link") || !strcmp(a, "--device") || !strcmp(a, "--baud") ||
                             !strcmp(a, "--data-bits") || !strcmp(a, "--parity") || !strcmp(a, "--stop-bits") ||
                             !strcmp(a, "--reply-delay") || !strcmp(a, "--seed") || !strcmp(a, "--fault") ||
                             !strcmp(a, "--fault-address") || !strcmp(a, "--fault-command") ||
                             !strcmp(a, "--trace") || !strcmp(a, "--reply-for");
        if (!takesValue) return fail("unknown option (see --help)", a);
        if (!v) return fail("missing value for", a);
        i++;
        if (!strcmp(a, "--link")) o->linkPath = v;
        else if (!strcmp(a, "--device")) { o->device = 1; o->devicePath = v; }
        else if (!strcmp(a, "--baud")) {
            if (!parse_int(v, 0, 1000000, &n) || (n != 9600 && n != 4800 && n != 2400 && n != 1200))
                return fail("--baud takes 9600, 4800, 2400 or 1200", v);
            o->settings.baud = (int32_t)n;
        } else if (!strcmp(a, "--data-bits")) {
            if (!parse_int(v, 7, 8, &n)) return fail("--data-bits takes 7 or 8", v);
            o->settings.dataBits = (int32_t)n;
        } else if (!strcmp(a, "--parity")) {
            if (!strcmp(v, "none")) o->settings.parity = 0;
            else if (!strcmp(v, "odd")) o->settings.parity = 1;
            else if (!strcmp(v, "even")) o->settings.parity = 2;
            else return fail("--parity takes none, odd or even", v);
        } else if (!strcmp(a, "--stop-bits")) {
            if (!parse_int(v, 1, 2, &n)) return fail("--stop-bits takes 1 or 2", v);
            o->settings.stopBits = (int32_t)n;
        } else if (!strcmp(a, "--reply-delay")) {
            if (!parse_delay(v, o)) return fail("--reply-delay takes MS or MIN-MAX (0 to 60000)", v);
        } else if (!strcmp(a, "--seed")) {
            if (!parse_int(v, 0, 4294967295LL, &n)) return fail("--seed takes a number from 0 to 4294967295", v);
            o->seed = (uint32_t)n;
        } else if (!strcmp(a, "--fault")) {
            if (!parse_fault(v)) return fail("--fault takes KIND[:RATE], RATE from 0 to 1 (see --help)", v);
        } else if (!strcmp(a, "--fault-address")) {
            if (!parse_addresses(v)) return fail("--fault-address takes a list such as 3,13", v);
        } else if (!strcmp(a, "--fault-command")) {
            if (!*v) return fail("--fault-command takes letters such as VZ", v);
            for (const char *c = v; *c; c++) simf_only_command((uint8_t)*c);
        } else if (!strcmp(a, "--trace")) o->tracePath = v;
        else if (!strcmp(a, "--reply-for")) o->replyFor = v;
    }
    return 1;
}

int32_t hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// --reply-for: the device at time 0 answers the frames given in hex.
int run_reply_for(const char *hex)
{
    simm_init(sim.o.seed);
    simm_set_frozen(sim.o.frozen);
    simp_reset();
    static uint8_t bytes[4096];
    int32_t n = 0, half = -1;
    for (const char *c = hex; *c; c++) {
        if (*c == ' ' || *c == ',' || *c == '\t' || *c == ':') continue;
        int32_t v = hex_value(*c);
        if (v < 0 || n >= (int32_t)sizeof bytes) return fail("--reply-for takes hex bytes", hex), 2;
        if (half < 0) half = v;
        else {
            bytes[n++] = (uint8_t)(half * 16 + v);
            half = -1;
        }
    }
    if (half >= 0) return fail("--reply-for: odd number of hex digits", hex), 2;
    for (int32_t i = 0; i <= n; i++) {
        SimpEvent e;
        int32_t got = i < n ? simp_feed(bytes[i], &e) : simp_flush(&e);
        if (!got || e.kind != SIMP_FRAME) continue;
        SimRequest q;
        uint8_t reply[SIMM_REPLY_SIZE];
        SimmNote note;
        if (!simp_decode(e.bytes, e.length, &q)) continue;
        int32_t length = simm_answer(&q, reply, sizeof reply, &note);
        if (length <= 0) continue;
        simt_hex(stdout, reply, length);
        fputc('\n', stdout);
    }
    return 0;
}

// Queue -------------------------------------------------------------------------------------

int32_t queue_push(uint8_t byte, int64_t due)
{
    if (sim.count >= QUEUE_SIZE) return 0;
    int32_t at = (sim.head + sim.count) % QUEUE_SIZE;
    sim.queue[at] = byte;
    sim.due[at] = due;
    sim.count++;
    sim.lastDue = due;
    return 1;
}

void queue_clear(void)
{
    sim.head = 0;
    sim.count = 0;
    sim.waitWritable = 0;
}

int64_t draw_delay_ns(void)
{
    int64_t span = sim.o.delayMax - sim.o.delayMin;
    int64_t ms = sim.o.delayMin;
    if (span > 0) {
        uint64_t z = (sim.delayRandom += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        ms += (int64_t)((z ^ (z >> 31)) % (uint64_t)(span + 1));
    }
    return ms * 1000000;
}

void refill_endless(int64_t now)
{
    int64_t step = sim.o.pacing ? char_ns() : 0;
    int64_t t = sim.lastDue > now ? sim.lastDue : now;
    for (int32_t i = 0; i < 64 && sim.endlessLength > 0; i++) {
        t += step;
        if (!queue_push(sim.endlessBytes[sim.endlessNext], t)) break;
        sim.endlessNext = (sim.endlessNext + 1) % sim.endlessLength;
        sim.endlessSent++;
    }
}

void stop_endless(void)
{
    if (!sim.endless) return;
    char fields[64];
    snprintf(fields, sizeof fields, "endless-stopped sent=%lld", (long long)sim.endlessSent);
    simt_line(seconds(), "note", fields);
    sim.endless = 0;
    queue_clear();
}

void schedule(const SimfPlan *plan, int64_t now, int32_t frameLength)
{
    int64_t step = sim.o.pacing ? char_ns() : 0;
    int64_t t = now;
    if (sim.count > 0 && sim.lastDue + step > t) t = sim.lastDue + step;
    int32_t i = 0;
    for (; i < plan->echoLength; i++, t += step) queue_push(plan->bytes[i], t);
    // The reply waits for the request to have passed the wire, then for the reply delay.
    int64_t start = now;
    if (sim.o.pacing) {
        int64_t wireEnd = sim.frameStartNs + (int64_t)frameLength * step;
        if (wireEnd > start) start = wireEnd;
    }
    start += draw_delay_ns();
    if (start < t) start = t;
    t = start;
    for (; i < plan->length; i++) {
        t += (int64_t)plan->pauseBefore[i] * 1000000;
        if (!queue_push(plan->bytes[i], t)) break;
        t += step;
    }
    if (plan->endless) {
        sim.endless = 1;
        memcpy(sim.endlessBytes, plan->endlessBytes, (size_t)plan->endlessLength);
        sim.endlessLength = plan->endlessLength;
        sim.endlessNext = 0;
        sim.endlessSent = 0;
    }
}

// Line events -------------------------------------------------------------------------------

void update_link(void)
{
    if (!sim.o.linkPath) return;
    if (sim.linkMade && !strcmp(sim.linkTarget, siml_path())) return;
    struct stat st;
    if (lstat(sim.o.linkPath, &st) == 0 && S_ISLNK(st.st_mode)) unlink(sim.o.linkPath);
    if (symlink(siml_path(), sim.o.linkPath) == 0) {
        sim.linkMade = 1;
        snprintf(sim.linkTarget, sizeof sim.linkTarget, "%s", siml_path());
    }
}

void handle_frame(const uint8_t *frame, int32_t length, int64_t now)
{
    SimRequest q;
    if (!simp_decode(frame, length, &q)) return;
    simt_request(seconds(), &q, frame);
    if (!q.checkOk) {
        sim.bad++;
        return;
    }
    sim.requests++;
    const char *slot = strchr(letters, q.command);
    if (slot && q.command) sim.perLetter[slot - letters]++;
    stop_endless();

    if (!sim.o.frozen) simm_advance_to((now - sim.startNs) / 1000000);
    uint8_t reply[SIMM_REPLY_SIZE];
    SimmNote note;
    int32_t replyLength = simm_answer(&q, reply, sizeof reply, &note);
    if (note.kind != SIMM_NOTE_NONE) {
        char fields[96];
        snprintf(fields, sizeof fields, "%s addr=%02d", note.text, q.address);
        simt_line(seconds(), "note", fields);
    }
    if (replyLength <= 0) return;

    SimfPlan *plan = &sim.plan;
    simf_plan(&q, frame, reply, replyLength, plan);
    for (int32_t k = 0; k < SIMF_KINDS; k++) {
        if (!plan->applied[k]) continue;
        char fields[64];
        if (q.command > 0x20 && q.command < 0x7F)
            snprintf(fields, sizeof fields, "kind=%s addr=%02d cmd=%c", simf_kind_name(k), q.address, q.command);
        else
            snprintf(fields, sizeof fields, "kind=%s addr=%02d cmd=\\x%02X", simf_kind_name(k), q.address,
                     q.command);
        simt_line(seconds(), "fault", fields);
        sim.faults++;
    }
    if (plan->hangup) {
        sim.hangupAt = now + draw_delay_ns();
        return;
    }
    if (plan->length == 0 && !plan->endless) return;
    simt_reply(seconds(), q.address, q.command, plan->bytes, plan->length);
    schedule(plan, now, q.frameLength);
}

void handle_event(const SimpEvent *e, int64_t now)
{
    if (e->kind == SIMP_NOISE) {
        simt_noise(seconds(), e->bytes, e->length);
        sim.noise++;
    } else if (e->kind == SIMP_FRAME) {
        handle_frame(e->bytes, e->length, now);
    }
}

// A partial frame or noise counts as finished once the line has been quiet this long.
int64_t quiet_ns(void)
{
    int64_t twenty = 20 * char_ns();
    return twenty > 100000000 ? twenty : 100000000;
}

void read_line(int64_t now)
{
    uint8_t bytes[READ_CHUNK];
    ssize_t n = read(siml_fd(), bytes, sizeof bytes);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // The far side is gone (a serial device unplugged): take the line down and retry
        // later rather than spin on a descriptor that is always readable.
        simt_line(seconds(), "note", n == 0 ? "line-closed" : "line-error");
        siml_hangup();
        queue_clear();
        sim.restoreAt = now + (int64_t)HANGUP_MS * 1000000;
        return;
    }
    for (ssize_t i = 0; i < n; i++) {
        if (!simp_frame_started() && bytes[i] == ':') sim.frameStartNs = now;
        SimpEvent e;
        if (simp_feed(bytes[i], &e)) handle_event(&e, now);
    }
    sim.lastRxNs = now;
}

void write_due(int64_t now)
{
    if (sim.count == 0 && sim.endless) refill_endless(now);
    uint8_t chunk[WRITE_CHUNK];
    int32_t n = 0;
    while (n < sim.count && n < WRITE_CHUNK && sim.due[(sim.head + n) % QUEUE_SIZE] <= now) {
        chunk[n] = sim.queue[(sim.head + n) % QUEUE_SIZE];
        n++;
    }
    if (n == 0 || siml_fd() < 0) return;
    ssize_t written = write(siml_fd(), chunk, (size_t)n);
    if (written < 0) {
        sim.waitWritable = errno == EAGAIN;
        if (errno != EAGAIN) queue_clear();  // nobody to send to: the reply is lost
        return;
    }
    sim.waitWritable = written < n;
    sim.head = (sim.head + (int32_t)written) % QUEUE_SIZE;
    sim.count -= (int32_t)written;
}

void run_timers(int64_t now)
{
    if (sim.hangupAt >= 0 && now >= sim.hangupAt) {
        sim.hangupAt = -1;
        queue_clear();
        sim.endless = 0;
        siml_hangup();
        simt_line(seconds(), "note", "hangup");
        sim.restoreAt = now + (int64_t)HANGUP_MS * 1000000;
    }
    if (sim.restoreAt >= 0 && now >= sim.restoreAt) {
        if (siml_restore()) {
            sim.restoreAt = -1;
            simp_reset();
            update_link();
            char fields[300];
            snprintf(fields, sizeof fields, "line-up path=%s", siml_path());
            simt_line(seconds(), "note", fields);
        } else {
            sim.restoreAt = now + 100000000;
        }
    }
    if (simp_pending() > 0 && now - sim.lastRxNs >= quiet_ns()) {
        SimpEvent e;
        if (simp_flush(&e)) handle_event(&e, now);
    }
}

int32_t poll_timeout_ms(int64_t now)
{
    int64_t next = -1;
    auto consider = [&](int64_t at) {
        if (at >= 0 && (next < 0 || at < next)) next = at;
    };
    if (sim.count > 0 && !sim.waitWritable) consider(sim.due[sim.head]);
    if (sim.count == 0 && sim.endless) consider(now);
    consider(sim.hangupAt);
    consider(sim.restoreAt);
    if (simp_pending() > 0) consider(sim.lastRxNs + quiet_ns());
    if (next < 0) return -1;
    if (next <= now) return 0;
    int64_t ms = (next - now + 999999) / 1000000;
    return ms > 60000 ? 60000 : (int32_t)ms;
}

int run_line(void)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sim.signalFd = signalfd(-1, &stops, SFD_CLOEXEC);
    if (sim.signalFd < 0) return fail("signalfd failed", strerror(errno)), 1;

    if (!simt_open(sim.o.tracePath)) return fail("cannot write the trace", sim.o.tracePath), 1;
    int32_t opened = sim.o.device ? siml_open_device(sim.o.devicePath, &sim.o.settings) : siml_open_pty();
    if (!opened) {
        fail(sim.o.device ? "cannot open the device" : "cannot make a pseudo-terminal",
             sim.o.device ? sim.o.devicePath : strerror(errno));
        simt_close();
        return 1;
    }
    if (sim.o.linkPath) {
        update_link();
        if (!sim.linkMade) {
            fail("cannot make the link", sim.o.linkPath);
            siml_close();
            simt_close();
            return 1;
        }
    }
    simm_init(sim.o.seed);
    simm_set_frozen(sim.o.frozen);
    simp_reset();
    sim.hangupAt = -1;
    sim.restoreAt = -1;
    sim.delayRandom = ((uint64_t)sim.o.seed << 32) ^ 0xDE1A7ull;
    sim.startNs = now_ns();
    {
        char fields[400];
        snprintf(fields, sizeof fields, "start path=%s baud=%d seed=%u frozen=%d pacing=%d", siml_path(),
                 sim.o.settings.baud, sim.o.seed, sim.o.frozen, sim.o.pacing);
        simt_line(0.0, "note", fields);
    }
    printf("%s %s\n", sim.o.device ? "DEVICE" : "PTY", siml_path());
    fflush(stdout);

    for (;;) {
        int64_t now = now_ns();
        struct pollfd fds[2];
        fds[0] = {sim.signalFd, POLLIN, 0};
        int32_t lineFd = siml_fd();
        fds[1] = {lineFd, (short)(POLLIN | (sim.waitWritable ? POLLOUT : 0)), 0};
        int ready = poll(fds, lineFd >= 0 ? 2 : 1, poll_timeout_ms(now));
        if (ready < 0 && errno != EINTR) break;
        now = now_ns();
        if (ready > 0 && (fds[0].revents & POLLIN)) break;
        if (ready > 0 && lineFd >= 0 && fds[1].revents) {
            if (fds[1].revents & POLLOUT) sim.waitWritable = 0;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) read_line(now);
        }
        run_timers(now);
        write_due(now_ns());
    }

    if (sim.linkMade) unlink(sim.o.linkPath);
    char fields[400];
    int32_t used = snprintf(fields, sizeof fields, "requests=%lld", (long long)sim.requests);
    for (int32_t i = 0; i < LETTERS; i++)
        used += snprintf(fields + used, sizeof fields - (size_t)used, " %c=%lld", letters[i],
                         (long long)sim.perLetter[i]);
    snprintf(fields + used, sizeof fields - (size_t)used, " bad=%lld noise=%lld faults=%lld", (long long)sim.bad,
             (long long)sim.noise, (long long)sim.faults);
    simt_line(seconds(), "summary", fields);
    simt_close();
    siml_close();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    simf_init(1);
    // The fault stream is seeded from --seed, which may come after --fault: read the seed first.
    for (int i = 1; i + 1 < argc; i++) {
        char *end;
        if (!strcmp(argv[i], "--seed")) {
            unsigned long long v = strtoull(argv[i + 1], &end, 10);
            if (end != argv[i + 1] && !*end) simf_init((uint32_t)v);
        }
    }
    int32_t parsed = parse_options(argc, argv, &sim.o);
    if (parsed < 0) return 0;
    if (parsed == 0) return 2;
    if (sim.o.replyFor) return run_reply_for(sim.o.replyFor);
    return run_line();
}
