// The simulated device serving its line.
#include "sim/sim_serve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "sim/sim_fault.h"
#include "sim/sim_parser.h"
#include "sim/sim_line.h"
#include "sim/sim_model.h"
#include "sim/sim_pump_fault.h"
#include "sim/sim_queue.h"
#include "sim/sim_capture.h"
#include "sim/sim_trace.h"
#include "sim/sim_uart.h"

enum {
    READ_CHUNK = 512,
    WRITE_CHUNK = 256,
    HANGUP_MS = 300,         // how long a hung-up line stays down
    RESTORE_RETRY_MS = 100,  // a line that would not come back is tried again this often
    QUIET_CHARS = 20,        // a partial frame is cut short after this many quiet characters,
    QUIET_MIN_MS = 100,      // and never sooner than this
    WAIT_LIMIT_MS = 60000,   // the longest the loop waits without a reason to wake
    LETTERS = 11,
    FIELDS_SIZE = 128,       // one trace line's fields
    PATH_FIELDS_SIZE = 400,  // fields with a path in them
    EXIT_UNRECORDED = 3,     // --replay-strict met a request the capture never recorded
};

static const int64_t NS_PER_MS = 1000000;
static const int64_t NS_PER_S = 1000000000;

// The request letters counted one by one in the summary, in its order.
static const char letters[LETTERS + 1] = "VTSZPLRMFYO";

struct SimsServe {
    int64_t startNs;
    int64_t charNs;  // one character on the wire at the line's settings
    int32_t frozen;
    int32_t pacing;
    int32_t replaying, replayStrict;
    int32_t exitStatus;
    int64_t frameStartNs;  // when the ":" of the frame under way arrived
    int64_t lastRxNs;
    int64_t hangupAt, restoreAt;  // -1: not due
    int64_t requests, perLetter[LETTERS], bad, noise, faults;
    SimfPlan plan;
    int32_t matchSettings;  // --match-settings: the tester's end is heard through the UART model
    SimlSettings own, far;  // this line's settings; what the tester's end was last seen set to
    int32_t farSeen;
};

static SimsServe serve;

static double seconds(void)
{
    return (double)(sims_now_ns() - serve.startNs) / (double)NS_PER_S;
}

// --replay: the recorded outcome for a request. 0 when the request was never recorded
// (noted; with --replay-strict also named on stderr, and the run ends); 1 otherwise, with
// *length 0 for a recorded time-out. The recorded reply time is kept: with pacing, the
// reply's own time on the wire is part of it, so the delay before it is what remains.
static int32_t replay_answer(const SimRequest *q, const uint8_t *frame, uint8_t *reply, int32_t size, int32_t *length)
{
    SimcAnswer a;
    *length = 0;
    if (simc_answer(q, reply, size, &a) == SIMC_UNMATCHED) {
        simt_unmatched(seconds(), q, frame);
        if (serve.replayStrict) {
            fprintf(stderr, "ventra-sim: request never recorded: addr=%02d cmd=%c seq=", q->address, q->command);
            if (q->sequence >= 0)
                fprintf(stderr, "%02X", q->sequence);
            else
                fputc('-', stderr);
            fprintf(stderr, " len=%d hex=", q->frameLength);
            simt_hex(stderr, frame, q->frameLength);
            fputc('\n', stderr);
            serve.exitStatus = EXIT_UNRECORDED;
        }
        return 0;
    }
    *length = a.length;
    if (a.replyMs >= 0) {
        int64_t delay = (int64_t)(a.replyMs * NS_PER_MS);
        if (serve.pacing) delay -= (int64_t)a.length * serve.charNs;
        simq_next_delay(delay > 0 ? delay : 0);
    }
    return 1;
}

// The plan of a reply whose bytes go out as they are: a replayed reply that does not end
// "EOT check" (cut short, junk after it) has no fields for the faults to work on.
static void plain_plan(const uint8_t *reply, int32_t length, SimfPlan *plan)
{
    memset(plan->applied, 0, sizeof plan->applied);
    plan->appliedCount = plan->echoLength = plan->endless = plan->endlessLength = plan->hangup = 0;
    memcpy(plan->bytes, reply, (size_t)length);
    memset(plan->pauseBefore, 0, sizeof plan->pauseBefore);
    plan->length = length;
    plan->replyFrom = 0;
    plan->replyEnd = length;
}

// --match-settings with the tester's end set otherwise: the reply's bytes as the tester's
// UART assembles them. An echo stays as it is: the tester's own bytes, in its own setting.
static void as_the_tester_hears(SimfPlan *plan)
{
    static uint8_t heard[SIMF_PLAN_SIZE];
    int32_t echo = plan->echoLength;
    int32_t n =
        simu_hear(&serve.own, &serve.far, plan->bytes + echo, plan->length - echo, heard, SIMF_PLAN_SIZE - echo);
    memcpy(plan->bytes + echo, heard, (size_t)n);
    memset(plan->pauseBefore + echo, 0, sizeof plan->pauseBefore[0] * (size_t)n);
    plan->length = echo + n;
    // Which of the bytes heard are the reply is no longer known: all of them, after the echo.
    plan->replyFrom = echo;
    plan->replyEnd = plan->length;
    if (plan->endless) {
        plan->endlessLength =
            simu_hear(&serve.own, &serve.far, plan->endlessBytes, plan->endlessLength, heard, SIMF_PLAN_SIZE);
        memcpy(plan->endlessBytes, heard, (size_t)plan->endlessLength);
        if (plan->endlessLength == 0) plan->endless = 0;
    }
}

// --match-settings: what the tester's end is set to now, noted when it changes.
static void look_at_the_far_end(void)
{
    SimlSettings far;
    if (!siml_far_settings(&serve.own, &far)) return;
    if (serve.farSeen && !memcmp(&far, &serve.far, sizeof far)) return;
    serve.far = far;
    serve.farSeen = 1;
    char fields[FIELDS_SIZE];
    snprintf(fields, sizeof fields, "far-end baud=%d stop-bits=%d parity-odd=%d match=%d", far.baud, far.stopBits,
             far.parity == 1, simu_same(&far, &serve.own));
    simt_line(seconds(), "note", fields);
}

static void handle_frame(const uint8_t *frame, int32_t length, int64_t now)
{
    SimRequest q;
    if (!simp_decode(frame, length, &q)) return;
    simt_request(seconds(), &q, frame);
    if (!q.checkOk) {
        serve.bad++;
        return;
    }
    serve.requests++;
    const char *slot = strchr(letters, q.command);
    if (slot && q.command) serve.perLetter[slot - letters]++;
    int64_t endlessSent;
    if (simq_stop_endless(&endlessSent)) {
        char fields[FIELDS_SIZE];
        snprintf(fields, sizeof fields, "endless-stopped sent=%lld", (long long)endlessSent);
        simt_line(seconds(), "note", fields);
    }

    if (!serve.frozen) simm_advance_to((now - serve.startNs) / NS_PER_MS);
    uint8_t reply[SIMF_PLAN_SIZE];
    SimmNote note;
    int32_t replyLength;
    if (serve.replaying) {
        note.kind = SIMM_NOTE_NONE;
        if (!replay_answer(&q, frame, reply, sizeof reply, &replyLength)) return;
    } else {
        replyLength = simm_answer(&q, reply, SIMM_REPLY_SIZE, &note);
    }
    if (note.kind != SIMM_NOTE_NONE) {
        char fields[FIELDS_SIZE];
        snprintf(fields, sizeof fields, "%s addr=%02d", note.text, q.address);
        simt_line(seconds(), "note", fields);
    }
    if (replyLength <= 0) return;

    SimfPlan *plan = &serve.plan;
    if (!serve.replaying || (replyLength >= 6 && reply[replyLength - 2] == SIMP_EOT))
        simf_plan(&q, frame, reply, replyLength, plan);
    else
        plain_plan(reply, replyLength, plan);
    // A lost reply or a hang-up sends nothing: the other kinds drawn with it did not happen,
    // and the trace must not say they did (an echo noted where none was sent).
    int32_t silent = plan->applied[SIMF_LOST] || plan->applied[SIMF_HANGUP];
    for (int32_t k = 0; k < SIMF_KINDS; k++) {
        if (!plan->applied[k] || (silent && k != SIMF_LOST && k != SIMF_HANGUP)) continue;
        simt_fault(seconds(), simf_kind_name(k), q.address, q.command);
        serve.faults++;
    }
    if (plan->hangup) {
        serve.hangupAt = now + simq_delay_ns();
        return;
    }
    if (plan->length == 0 && !plan->endless) return;
    if (serve.matchSettings && !simu_same(&serve.far, &serve.own)) as_the_tester_hears(plan);
    simt_reply(seconds(), q.address, q.command, plan->bytes, plan->length, plan->echoLength,
               plan->replyFrom - plan->echoLength, plan->length - plan->replyEnd);
    simq_schedule(plan, now, serve.frameStartNs, q.frameLength);
}

static void handle_event(const SimpEvent *e, int64_t now)
{
    if (e->kind == SIMP_NOISE) {
        simt_noise(seconds(), e->bytes, e->length);
        serve.noise++;
    } else if (e->kind == SIMP_FRAME) {
        handle_frame(e->bytes, e->length, now);
    }
}

// A partial frame or noise counts as finished once the line has been quiet this long.
static int64_t quiet_ns(void)
{
    int64_t chars = QUIET_CHARS * serve.charNs;
    return chars > QUIET_MIN_MS * NS_PER_MS ? chars : QUIET_MIN_MS * NS_PER_MS;
}

int64_t sims_now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * NS_PER_S + t.tv_nsec;
}

void sims_start(const SimOptions *o, int64_t now)
{
    memset(&serve, 0, sizeof serve);
    const SimlSettings &s = o->settings;
    int32_t bits = 1 + s.dataBits + (s.parity ? 1 : 0) + s.stopBits;  // start, data, parity, stop
    serve.charNs = (int64_t)bits * NS_PER_S / s.baud;
    serve.frozen = o->frozen;
    serve.pacing = o->pacing;
    serve.replaying = o->replayPath != nullptr;
    serve.replayStrict = o->replayStrict;
    serve.matchSettings = o->matchSettings;
    serve.own = s;
    serve.far = s;
    serve.hangupAt = -1;
    serve.restoreAt = -1;
    simm_init(o->seed);
    simm_set_frozen(o->frozen);
    simm_set_pumps(o->pumps);
    simpf_apply(o->pumpFaults);
    simp_reset();
    simq_init(o->pacing ? serve.charNs : 0, o->delayMinMs, o->delayMaxMs, o->seed);
    serve.startNs = now;
    char fields[PATH_FIELDS_SIZE];
    int32_t used = snprintf(fields, sizeof fields, "start path=%s baud=%d seed=%u frozen=%d pacing=%d pumps=%d",
                            siml_path(), s.baud, o->seed, o->frozen, o->pacing, (int)o->pumps);
    if (serve.replaying && used > 0 && used < (int32_t)sizeof fields) {
        // What the capture held, and which of its lines the table could not use, by number.
        SimcCounts c;
        simc_counts(&c);
        used += snprintf(fields + used, sizeof fields - (size_t)used, " replay=%s exchanges=%d requests=%d skipped=%d",
                         o->replayPath, c.exchanges, c.requests, c.skipped);
        if (c.skipped > 0 && used > 0 && used < (int32_t)sizeof fields)
            used += snprintf(fields + used, sizeof fields - (size_t)used, " first-skipped=%d", c.firstSkipped);
        if (c.unkept > 0 && used > 0 && used < (int32_t)sizeof fields)
            used += snprintf(fields + used, sizeof fields - (size_t)used, " unkept=%d first-unkept=%d", c.unkept,
                             c.firstUnkept);
        if (c.cut > 0 && used > 0 && used < (int32_t)sizeof fields)
            snprintf(fields + used, sizeof fields - (size_t)used, " cut=%d first-cut=%d", c.cut, c.firstCut);
    }
    simt_line(0.0, "note", fields);
}

int32_t sims_timeout_ms(int64_t now)
{
    int64_t next = -1;
    auto consider = [&](int64_t at) {
        if (at >= 0 && (next < 0 || at < next)) next = at;
    };
    consider(simq_next_due(now));
    consider(serve.hangupAt);
    consider(serve.restoreAt);
    if (simp_pending() > 0) consider(serve.lastRxNs + quiet_ns());
    if (next < 0) return -1;
    if (next <= now) return 0;
    int64_t ms = (next - now + NS_PER_MS - 1) / NS_PER_MS;
    return ms > WAIT_LIMIT_MS ? WAIT_LIMIT_MS : (int32_t)ms;
}

int32_t sims_wants_write(void)
{
    return simq_line_full();
}

void sims_readable(int64_t now)
{
    uint8_t bytes[READ_CHUNK];
    ssize_t n = read(siml_fd(), bytes, sizeof bytes);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // The far side is gone (a serial device unplugged): take the line down and retry
        // later rather than spin on a descriptor that is always readable.
        simt_line(seconds(), "note", n == 0 ? "line-closed" : "line-error");
        siml_hangup();
        simq_drop();
        serve.restoreAt = now + HANGUP_MS * NS_PER_MS;
        return;
    }
    uint8_t *heard = bytes;
    if (serve.matchSettings) {
        // The request as this line's UART hears it from the tester's setting.
        static uint8_t asHeard[READ_CHUNK * SIMU_SLOWEST_RATIO * 2];
        look_at_the_far_end();
        if (!simu_same(&serve.far, &serve.own)) {
            n = simu_hear(&serve.far, &serve.own, bytes, (int32_t)n, asHeard, sizeof asHeard);
            heard = asHeard;
        }
    }
    for (ssize_t i = 0; i < n; i++) {
        if (!simp_frame_started() && heard[i] == ':') serve.frameStartNs = now;
        SimpEvent e;
        if (simp_feed(heard[i], &e)) handle_event(&e, now);
    }
    serve.lastRxNs = now;
}

void sims_writable(void)
{
    simq_writable();
}

void sims_timers(int64_t now)
{
    if (serve.hangupAt >= 0 && now >= serve.hangupAt) {
        serve.hangupAt = -1;
        simq_clear();
        siml_hangup();
        simt_line(seconds(), "note", "hangup");
        serve.restoreAt = now + HANGUP_MS * NS_PER_MS;
    }
    if (serve.restoreAt >= 0 && now >= serve.restoreAt) {
        if (siml_restore()) {
            serve.restoreAt = -1;
            simp_reset();
            char fields[PATH_FIELDS_SIZE];
            snprintf(fields, sizeof fields, "line-up path=%s", siml_path());
            simt_line(seconds(), "note", fields);
        } else {
            serve.restoreAt = now + RESTORE_RETRY_MS * NS_PER_MS;
        }
    }
    if (simp_pending() > 0 && now - serve.lastRxNs >= quiet_ns()) {
        SimpEvent e;
        if (simp_flush(&e)) handle_event(&e, now);
    }
}

void sims_write_due(int64_t now)
{
    uint8_t chunk[WRITE_CHUNK];
    int32_t n = simq_due_bytes(now, chunk, WRITE_CHUNK);
    if (n == 0 || siml_fd() < 0) return;
    ssize_t written = write(siml_fd(), chunk, (size_t)n);
    if (written >= 0)
        simq_sent((int32_t)written, written < n);
    else if (errno == EAGAIN)
        simq_sent(0, 1);
    else
        simq_drop();  // nobody to send to: the reply is lost
}

int32_t sims_exit_status(void)
{
    return serve.exitStatus;
}

void sims_summary(void)
{
    char fields[PATH_FIELDS_SIZE];
    int32_t used = snprintf(fields, sizeof fields, "requests=%lld", (long long)serve.requests);
    for (int32_t i = 0; i < LETTERS; i++)
        used += snprintf(fields + used, sizeof fields - (size_t)used, " %c=%lld", letters[i],
                         (long long)serve.perLetter[i]);
    snprintf(fields + used, sizeof fields - (size_t)used, " bad=%lld noise=%lld faults=%lld", (long long)serve.bad,
             (long long)serve.noise, (long long)serve.faults);
    simt_line(seconds(), "summary", fields);
}
