// The line monitor: framing what is heard, telling requests from replies, tracing both.
#include "sim/sim_monitor.h"

#include <cstdio>
#include <cstring>

#include "sim/sim_parser.h"
#include "sim/sim_trace.h"
#include "trace/exchange_stats.h"

static const uint8_t eot = 0x04;
static const int64_t msNs = 1000000;
static const char knownLetters[] = "VTSZPLRMFYO";

struct SimnRequest {
    int32_t open;      // a request waits for its reply
    int32_t answered;  // the latest request has had its reply
    int32_t any;       // a request has been heard at all
    int32_t address;
    uint8_t command;
    int32_t sequence;
    int64_t endNs;  // when its check byte was heard
    uint8_t bytes[SIMN_MAX_FRAME];
    int32_t length;
};

struct SimnMonitor {
    int64_t startNs;
    uint8_t frame[SIMN_MAX_FRAME + 1];
    int32_t frameLength;
    int32_t eotSeen;
    int64_t frameStartNs, lastByteNs;
    uint8_t noise[SIMN_NOISE_RUN + SIMN_MAX_FRAME + 2];
    int32_t noiseLength;
    SimnRequest request;
    int64_t noiseRuns, badRequests;
    int64_t waiting;  // noise heard while no request was open: the next request's, as a tester counts it
};

static SimnMonitor mon;

static double seconds_at(int64_t nowNs)
{
    return (double)(nowNs - mon.startNs) / 1e9;
}

static void write_noise(int64_t nowNs)
{
    if (mon.noiseLength == 0) return;
    simt_noise(seconds_at(nowNs), mon.noise, mon.noiseLength);
    // The summary's discarded, by the address a tester gives them: noise while a request waits
    // for its reply is that request's (bytes before the reply's start); noise between exchanges
    // waits for the next request (its clean line throws it away).
    if (mon.request.open)
        exstat_discarded(mon.request.address, mon.noiseLength);
    else
        mon.waiting += mon.noiseLength;
    mon.noiseRuns++;
    mon.noiseLength = 0;
}

static void add_noise(const uint8_t *bytes, int32_t length, int64_t nowNs)
{
    for (int32_t i = 0; i < length; i++) {
        mon.noise[mon.noiseLength++] = bytes[i];
        if (mon.noiseLength >= SIMN_NOISE_RUN) write_noise(nowNs);
    }
}

static void frame_to_noise(int64_t nowNs)
{
    add_noise(mon.frame, mon.frameLength, nowNs);
    mon.frameLength = 0;
    mon.eotSeen = 0;
}

static int32_t digit(uint8_t b)
{
    return b >= '0' && b <= '9';
}

// A request with a good check byte whose payload fits a letter the device knows.
static int32_t looks_like_request(const uint8_t *f, int32_t n, SimRequest *q)
{
    if (!simp_decode(f, n, q)) return 0;
    if (!strchr(knownLetters, q->command) || !q->payloadOk) return 0;
    if (q->command == 'O' && !simp_known_type(q->payload, q->payloadLength)) return 0;
    return 1;
}

// ":" [the request's sequence character] and the request's two address digits.
static int32_t looks_like_reply_to(const uint8_t *f, int32_t n, const SimnRequest &r)
{
    int32_t at = 1;
    if (r.sequence >= 0) {
        if (n < 2 || f[1] != r.sequence) return 0;
        at = 2;
    }
    return n > at + 1 && digit(f[at]) && digit(f[at + 1]) && (f[at] - '0') * 10 + (f[at + 1] - '0') == r.address;
}

static void close_without_reply(int64_t nowNs)
{
    if (!mon.request.open) return;
    char fields[64];
    snprintf(fields, sizeof fields, "addr=%02d cmd=%c len=0 hex= text=\"\"", mon.request.address, mon.request.command);
    simt_line(seconds_at(nowNs), "timeout", fields);
    exstat_timeout(mon.request.address);
    mon.request.open = 0;
}

static void take_request(const SimRequest &q, const uint8_t *f, int64_t nowNs)
{
    close_without_reply(nowNs);
    simt_request(seconds_at(nowNs), &q, f);
    exstat_request(q.address, q.command);
    if (mon.waiting) exstat_discarded(q.address, mon.waiting);
    mon.waiting = 0;
    SimnRequest &r = mon.request;
    r.open = 1;
    r.answered = 0;
    r.any = 1;
    r.address = q.address;
    r.command = q.command;
    r.sequence = q.sequence;
    r.endNs = nowNs;
    r.length = q.frameLength < SIMN_MAX_FRAME ? q.frameLength : SIMN_MAX_FRAME;
    memcpy(r.bytes, f, (size_t)r.length);
}

// The open request's bytes again, starting at once after it: a two-wire line's echo, not a
// new request (the next request comes only after a reply or the reply time-out).
static int32_t is_echo(const uint8_t *f, int32_t n)
{
    const SimnRequest &r = mon.request;
    return r.open && n == r.length && memcmp(f, r.bytes, (size_t)n) == 0 &&
           mon.frameStartNs - r.endNs < (int64_t)SIMN_ECHO_MS * msNs;
}

static void take_reply(const uint8_t *f, int32_t n, int64_t nowNs)
{
    SimnRequest &r = mon.request;
    // The framer ends every frame with the byte after its first EOT: the check byte.
    int32_t checkOk = simp_check_byte(f, n - 1) == f[n - 1];
    double replyMs = r.open ? (double)(nowNs - r.endNs) / 1e6 : -1;
    // A refusal: ":" [sequence character] address "?" letter EOT check.
    int32_t at = r.sequence >= 0 ? 4 : 3;
    int32_t refused = n == at + 4 && f[at] == '?';
    simt_heard_reply(seconds_at(nowNs), r.address, r.command, f, n, checkOk, replyMs, refused);
    if (r.open) {
        exstat_reply(r.address, checkOk, replyMs);
        if (refused) exstat_refused(r.address);
        if (checkOk && !refused) exstat_good(r.address, seconds_at(nowNs));
    }
    r.open = 0;
    r.answered = 1;
}

static void take_frame(int64_t nowNs)
{
    const uint8_t *f = mon.frame;
    int32_t n = mon.frameLength;
    mon.frameLength = 0;
    mon.eotSeen = 0;
    const SimnRequest &r = mon.request;
    if (is_echo(f, n)) {
        char fields[64];
        snprintf(fields, sizeof fields, "echo addr=%02d bytes=%d", r.address, n);
        simt_line(seconds_at(nowNs), "note", fields);
        exstat_echo(r.address);
        return;
    }
    SimRequest q;
    int32_t requestShaped = looks_like_request(f, n, &q);
    if (requestShaped && r.open) {
        int32_t within = mon.frameStartNs - r.endNs < (int64_t)SIMN_REPLY_WINDOW_MS * msNs;
        int32_t ambiguous = (q.command == 'R' || q.command == 'O') && q.command == r.command;
        if (within && ambiguous && looks_like_reply_to(f, n, r)) requestShaped = 0;
    }
    if (requestShaped) {
        take_request(q, f, nowNs);
        return;
    }
    // A request with a bad check byte: the device ignores it, and so does the exchange.
    SimRequest bad;
    if (simp_decode(f, n, &bad) && !bad.checkOk && strchr(knownLetters, bad.command) && bad.payloadOk &&
        !(r.open && looks_like_reply_to(f, n, r))) {
        simt_request(seconds_at(nowNs), &bad, f);
        mon.badRequests++;
        return;
    }
    if (!r.any) {
        add_noise(f, n, nowNs);  // a reply to nothing heard: the monitor started mid-exchange
        return;
    }
    take_reply(f, n, nowNs);
}

static void feed(uint8_t b, int64_t nowNs)
{
    if (mon.frameLength > 0 && mon.eotSeen) {
        mon.frame[mon.frameLength++] = b;
        take_frame(nowNs);
        return;
    }
    if (b == ':') {
        // A ":" where a sequence character may stand belongs to the frame; elsewhere it
        // starts a new one.
        int32_t sequenceSlot = mon.frameLength == 1 || mon.frameLength == 4;
        if (mon.frameLength == 0 || !sequenceSlot) {
            if (mon.frameLength > 0) frame_to_noise(nowNs);
            write_noise(nowNs);
            mon.frame[0] = b;
            mon.frameLength = 1;
            mon.frameStartNs = nowNs;
            return;
        }
    }
    if (mon.frameLength == 0) {
        add_noise(&b, 1, nowNs);
        return;
    }
    mon.frame[mon.frameLength++] = b;
    if (b == eot)
        mon.eotSeen = 1;
    else if (mon.frameLength >= SIMN_MAX_FRAME)
        frame_to_noise(nowNs);
}

void simn_start(int64_t nowNs)
{
    memset(&mon, 0, sizeof mon);
    mon.startNs = nowNs;
    mon.request.sequence = -1;
    exstat_clear();
    simp_reset();
}

void simn_heard(const uint8_t *bytes, int32_t length, int64_t nowNs)
{
    for (int32_t i = 0; i < length; i++) feed(bytes[i], nowNs);
    mon.lastByteNs = nowNs;
}

int64_t simn_deadline(void)
{
    int64_t window = (int64_t)SIMN_REPLY_WINDOW_MS * msNs;
    if (mon.frameLength > 0 || mon.noiseLength > 0) return mon.lastByteNs + window;
    return -1;
}

void simn_idle(int64_t nowNs)
{
    int64_t deadline = simn_deadline();
    if (deadline < 0 || nowNs < deadline) return;
    if (mon.frameLength > 0) frame_to_noise(nowNs);
    write_noise(nowNs);
}

void simn_finish(int64_t nowNs)
{
    if (mon.frameLength > 0) frame_to_noise(nowNs);
    write_noise(nowNs);
    // Noise no request came after: the last request's, so that the addresses sum to the whole.
    if (mon.waiting) exstat_discarded(mon.request.any ? mon.request.address : EXSTAT_ADDRESSES, mon.waiting);
    mon.waiting = 0;
    // A request still open when the time-out has passed got no reply; one younger than
    // that might still have had one, and is left as it is.
    if (mon.request.open && nowNs - mon.request.endNs >= (int64_t)SIMN_REPLY_WINDOW_MS * msNs)
        close_without_reply(nowNs);
    char fields[512];
    exstat_fields(EXSTAT_OVERALL, fields, sizeof fields - 64);
    size_t used = strlen(fields);
    snprintf(fields + used, sizeof fields - used, " bad=%lld noise=%lld", (long long)mon.badRequests,
             (long long)mon.noiseRuns);
    simt_line(seconds_at(nowNs), "summary", fields);
    for (int32_t a = exstat_next_address(-1); a >= 0; a = exstat_next_address(a)) {
        exstat_fields(a, fields, sizeof fields - 16);
        used = strlen(fields);
        snprintf(fields + used, sizeof fields - used, " addr=%02d", a);
        simt_line(seconds_at(nowNs), "summary", fields);
    }
}
