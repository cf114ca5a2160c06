// The exchanges as both programs observe them: statistics and the capture log.
#include "field/exchange_log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#endif

#include "field/line_view.h"
#include "link/link.h"
#include "platform/port_watch.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/scan.h"
#include "shell/shell.h"
#include "trace/exchange_facts.h"
#include "trace/exchange_stats.h"
#include "trace/file_flags.h"
#include "trace/pump_story.h"
#include "trace/trace_line.h"

// An address no tally has: what is counted for it is in the overall figures only.
enum { XLOG_PATH_SIZE = 256, XLOG_NO_REQUEST = EXSTAT_ADDRESSES };

struct XlogBefore {
    int32_t awaitingReply;
    int32_t txCount;
    int32_t rxCount;
    int64_t atNs;      // when the step began: a time-out ended before any request of the step
    uint64_t written;  // bytes the serial layer had written when the step began
};

struct XlogExchange {
    int32_t open;
    int32_t address;
    uint8_t command;
    int32_t sequence;
    int64_t endNs;   // the request's last byte written
    uint64_t first;  // place of the first byte the exchange took
    int32_t requestLength;
    int64_t skippedAt, echoesAt;  // the engine's running totals when the request went out
    uint8_t frame
        [POLL_FRAME_SIZE];  // the request: a request sent in the step that ends this exchange replaces the engine's
};

struct XlogSettings {
    SerialSettings serial;
    int32_t function, device, bank, saleGroup, useSequence, activePort;
    char dispenserType[16];
};

struct XlogState {
    int32_t state;
    int fd;
    int32_t borrowed;  // the descriptor is the caller's: neither cut back nor closed here
    const char *path;
    char reason[96];
    off_t complete;  // bytes of whole lines in the file
    int64_t startNs;
    int64_t lastNs;  // the time of the last line: no line is stamped earlier
    XlogBefore before;
    XlogExchange exchange;
    XlogSettings settings;
    int64_t cleanLineDiscarded;  // bytes the clean line threw away, every port together
    uint32_t downs, ups;         // the line's downs and ups already noted
    int32_t lineDown;            // the started port's line, as last seen
    int32_t begun;               // xlog_begin calls: the figures restart with a log opened later
    int32_t countedSince;        // XLOG_SINCE_...: what the figures were last restarted by
    int32_t scanOpen;            // a scan begun and not yet seen ending
    int32_t scanNoted;           // its results already noted
    uint64_t pumpMarks;          // the pump story's marks already noted
    int32_t splitByDay;          // --log-split day: a file for each local date
    int64_t splitBytes;          // --log-split SIZE: a new file once this many bytes are in one
    const char *base;            // the FILE given, which the split files are named from
    char name[XLOG_PATH_SIZE];   // the file being written, when split
    time_t wallAt;               // the calendar time when the log was opened...
    int64_t wallNs;              // ...and the watch's clock then: the dates follow the watch's clock
    TraceLine line;
};

static XlogState xlog;

// The Line view's copy of an event: the request's address and letter, the bytes given.
static LviewEvent *line_event(int32_t kind, int64_t atNs, int64_t sinceNs, const uint8_t *bytes, int32_t length)
{
    static LviewEvent e;
    const XlogExchange &x = xlog.exchange;
    e.atNs = atNs;
    e.sinceNs = sinceNs;
    e.kind = kind;
    e.address = x.address;
    e.command = x.command;
    e.sequence = x.sequence;
    e.checkOk = 0;
    e.cutEcho = 0;
    e.count = length;
    e.length = length < LVIEW_BYTES ? length : LVIEW_BYTES;
    if (length > 0) memcpy(e.bytes, bytes, (size_t)e.length);
    return &e;
}

static const char *const functionNames[] = {
    "current-volume", "stored-totals", "sale-info",        "price",  "load-total",
    "reset-totals",   "meter-totals",  "flow-rate-values", "status",
};

static const char *function_name(int32_t function)
{
    if (function >= 0 && function < (int32_t)(sizeof functionNames / sizeof functionNames[0]))
        return functionNames[function];
    return function == FN_DISPENSER_TYPE ? "dispenser-type" : "none";
}

static char parity_letter(int32_t parity)
{
    return parity == 1 ? 'O' : parity == 2 ? 'E' : 'N';
}

static double seconds_at(int64_t ns)
{
    return (double)(ns - xlog.startNs) / 1e9;
}

// A line stamped at ns, or at the line before it if that is later: the events' own times
// (a byte's arrival, a step's start, a write) are taken at different places in a step, and
// the log's times never go backwards.
static void begin_line(int64_t ns, const char *event)
{
    if (ns < xlog.lastNs) ns = xlog.lastNs;
    xlog.lastNs = ns;
    trl_begin(&xlog.line, seconds_at(ns), event);
}

static void stop(const char *reason)
{
    snprintf(xlog.reason, sizeof xlog.reason, "%s", reason);
    // Whatever part of a line got out is cut away, so the last line stays a whole one. If
    // even that fails there is nothing more to try: the log has stopped either way.
    if (!xlog.borrowed && ftruncate(xlog.fd, xlog.complete) != 0) xlog.complete = -1;
    if (!xlog.borrowed) close(xlog.fd);
    xlog.fd = -1;
    xlog.state = XLOG_STOPPED;
}

static void put_line(void)
{
    if (xlog.state != XLOG_ON) return;
    trl_end(&xlog.line);
    struct stat st;
    if (fstat(xlog.fd, &st) == 0 && st.st_nlink == 0) {
        stop("the file was removed");
        return;
    }
    const char *at = xlog.line.text;
    int32_t left = xlog.line.length;
    while (left > 0) {
        ssize_t n = write(xlog.fd, at, (size_t)left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stop(n < 0 ? strerror(errno) : "nothing written");
            return;
        }
        at += n;
        left -= (int32_t)n;
    }
    xlog.complete += xlog.line.length;
}

static void port_fields(TraceLine *l)
{
    const SerialSettings &s = serialSettings;
    char path[XLOG_PATH_SIZE];
    plat_watch_port_path(s.comNumber, path, sizeof path);
    trl_field(l, "com=%d path=%s baud=%d parity=%c data-bits=%d stop-bits=%d", (int)s.comNumber, path, (int)s.baudRate,
              parity_letter(s.parity), (int)s.dataBits, (int)s.stopBits);
}

static void take_settings(XlogSettings *out)
{
    const PollContext &p = pollContext;
    out->serial = serialSettings;
    out->function = p.function;
    out->device = p.device;
    out->bank = p.bank;
    out->saleGroup = p.saleGroup;
    out->useSequence = p.useSequence;
    out->activePort = p.activePort;
    memcpy(out->dispenserType, p.dispenserType, sizeof out->dispenserType);
}

// The place of the next byte the engine will take: the receive ring holds the latest bytes
// handed to it (a discard empties it, a read takes from its front), so that is the first
// of those still waiting there.
static uint64_t next_place(void)
{
    int32_t port = pollContext.activePort;
    int32_t waiting = 0;
    if (port >= COM_FIRST_PORT_ID && port <= COM_LAST_PORT_ID)
        waiting = portRecords[port - COM_FIRST_PORT_ID].rxByteCount;
    PlatWatchCounts counts;
    plat_watch_counts(&counts);
    return counts.handed - (uint64_t)waiting;
}

static void note_discarded(int32_t address, int64_t bytes, int64_t atNs)
{
    exstat_discarded(address, bytes);
    if (xlog.state != XLOG_ON) return;
    begin_line(atNs, "note");
    trl_field(&xlog.line, "discarded bytes=%lld", (long long)bytes);
    put_line();
}

struct XlogSkips {
    int64_t echoes;       // the request came back byte for byte
    int64_t skipped;      // bytes that started no reply to it
    uint64_t thrownFrom;  // the place on the line of the first of them
};

// What the exchange threw away before its reply's start: the place of the store's first
// byte moves past it.
static XlogSkips pass_skips(void)
{
    const PollContext &p = pollContext;
    XlogExchange &e = xlog.exchange;
    XlogSkips k = {p.echoTotal - e.echoesAt, p.skippedTotal - e.skippedAt, e.first};
    e.first += (uint64_t)(k.skipped + k.echoes * e.requestLength);
    return k;
}

// Those as notes before the exchange's rx or timeout line.
static void note_skips(const XlogSkips &k, int64_t atNs)
{
    XlogExchange &e = xlog.exchange;
    for (int64_t i = 0; i < k.echoes; i++) {
        exstat_echo(e.address);
        lview_add(line_event(LV_ECHO, atNs, atNs - e.endNs, e.frame, e.requestLength));
        if (xlog.state != XLOG_ON) continue;
        begin_line(atNs, "note");
        trl_field(&xlog.line, "echo addr=%02d bytes=%d", (int)e.address, (int)e.requestLength);
        put_line();
    }
    if (k.skipped > 0) {
        lview_discarded(e.address, e.command, e.sequence, atNs, atNs - e.endNs, (int64_t)k.thrownFrom,
                        (int32_t)k.skipped, (int32_t)k.echoes, e.frame, e.requestLength);
        note_discarded(e.address, k.skipped, atNs);
    }
}

// The bytes thrown away unread since the last look: a note before the request they made room
// for, counted for its address; or, with no request (the port started, a scan begun), for no
// address (XLOG_NO_REQUEST): the overall figures only.
static int64_t clean_line_total(void);

static void note_discards(int32_t address, int64_t atNs)
{
    int64_t total = clean_line_total();
    if (total <= xlog.cleanLineDiscarded) return;
    int64_t fresh = total - xlog.cleanLineDiscarded;
    xlog.cleanLineDiscarded = total;
    // Waiting on the line, in the driver or the receive ring: which bytes they were is not kept.
    lview_discarded(LVIEW_NO_ADDRESS, 0, -1, atNs, -1, -1, (int32_t)fresh, 0, nullptr, 0);
    note_discarded(address, fresh, atNs);
}

static void port_path(char *out, int32_t size)
{
    plat_watch_port_path(serialSettings.comNumber, out, size);
}

static void log_request(void)
{
    const PollContext &p = pollContext;
    XlogExchange &e = xlog.exchange;
    e.open = 1;
    e.address = p.address;
    e.command = p.commandLetter;
    e.sequence = p.useSequence != 0 && p.requestLength > 4 ? p.requestFrame[4] : -1;
    PlatWatchCounts counts;
    plat_watch_counts(&counts);
    e.endNs = counts.lastWriteNs;
    e.first = next_place();
    e.requestLength = p.requestLength;
    e.skippedAt = p.skippedTotal;
    e.echoesAt = p.echoTotal;
    memcpy(e.frame, p.requestFrame, (size_t)p.requestLength);
    exstat_request(e.address, e.command);
    pump_request(e.address, e.command);
    lview_add(line_event(LV_REQUEST, e.endNs, -1, e.frame, e.requestLength));
    if (xlog.state != XLOG_ON) return;
    TraceLine *l = &xlog.line;
    if (p.phase == PHASE_HAND_MADE) {
        // The operator's own request, told apart from the polling's before its line.
        begin_line(e.endNs, "note");
        trl_field(l, "hand-made addr=%02d", e.address);
        trl_command(l, e.command);
        put_line();
    }
    begin_line(e.endNs, "tx");
    trl_field(l, "addr=%02d", e.address);
    trl_command(l, e.command);
    trl_sequence(l, e.sequence);
    trl_frame(l, p.requestFrame, p.requestLength);
    put_line();
}

// A request the line did not take whole (it was down, or went down while the request was
// written): no exchange, as nothing reached the device; a note says what became of it.
static void log_unsent(int32_t written)
{
    const PollContext &p = pollContext;
    xlog.exchange.open = 0;
    LviewEvent *seen = line_event(LV_UNSENT, plat_watch_now_ns(), -1, p.requestFrame, p.requestLength);
    seen->address = p.address;
    seen->command = p.commandLetter;
    seen->sequence = p.useSequence != 0 && p.requestLength > 4 ? p.requestFrame[4] : -1;
    lview_add(seen);
    if (xlog.state != XLOG_ON) return;
    TraceLine *l = &xlog.line;
    begin_line(plat_watch_now_ns(), "note");
    trl_field(l, "unsent addr=%02d", (int)p.address);
    trl_command(l, p.commandLetter);
    trl_field(l, "written=%d", (int)written);
    trl_frame(l, p.requestFrame, p.requestLength);
    put_line();
}

// The bytes the reply store took, from the serial layer's ring; where it no longer holds one (it
// keeps the latest PLAT_WATCH_SIZE), the store's own copy.
static void held_bytes(int32_t count, uint8_t *out)
{
    for (int32_t i = 0; i < count; i++) {
        int64_t when;
        if (!plat_watch_byte(xlog.exchange.first + (uint64_t)i, &out[i], &when)) out[i] = pollContext.reply[i];
    }
}

// The pump story's new marks, a note each: "pump-mark addr=NN pump=PP hose=H what=KIND" and
// what was seen (hose=- when the mark is about no hose). Read whether or not the log is on,
// so that a log opened later does not get old marks.
static void note_pump_marks(int64_t atNs)
{
    PumpMark m;
    while (pump_next_mark(&xlog.pumpMarks, &m)) {
        if (xlog.state != XLOG_ON) continue;
        begin_line(atNs, "note");
        trl_field(&xlog.line, "pump-mark addr=%02d pump=%02d", (int)m.address, (int)m.pump);
        if (m.hose > 0)
            trl_field(&xlog.line, "hose=%d", (int)m.hose);
        else
            trl_field(&xlog.line, "hose=-");
        trl_field(&xlog.line, "what=%s %s", pump_mark_name(m.kind), m.values);
        put_line();
    }
}

static void log_reply(int32_t replyLength)
{
    XlogExchange &e = xlog.exchange;
    static uint8_t bytes[POLL_REPLY_SIZE + 1];  // disp_refusal reads a whole store's room
    uint8_t check = 0;
    int64_t arrived = plat_watch_now_ns();
    XlogSkips skips = pass_skips();
    int32_t haveCheck = plat_watch_byte(e.first + (uint64_t)replyLength, &check, &arrived);
    // What was thrown away came before the check byte that completed the reply.
    note_skips(skips, arrived);
    held_bytes(replyLength, bytes);
    bytes[replyLength] = check;
    int32_t length = replyLength + (haveCheck ? 1 : 0);
    // The store holds the frame from its ":" on: what came before it is in the notes above.
    int32_t checkOk = haveCheck && replyLength > 0 && poll_check_byte(bytes, replyLength) == check;
    double replyMs = (double)(arrived - e.endNs) / 1e6;
    // A refusal (":" address "?" letter): a reply, counted as refused, and no good one.
    int32_t refused = disp_refusal(bytes, e.sequence >= 0 ? 1 : 0);
    exstat_reply(e.address, checkOk, replyMs);
    LviewEvent *seen = line_event(LV_REPLY, arrived, arrived - e.endNs, bytes, length);
    seen->checkOk = checkOk;
    lview_add(seen);
    if (refused) exstat_refused(e.address);
    if (checkOk && !refused) exstat_good(e.address, (double)arrived / 1e9);
    int32_t pump = xfact_pump(e.frame, e.requestLength, e.command, e.sequence);
    if (refused)
        pump_refused(seconds_at(arrived), e.address, pump);
    else if (checkOk)
        pump_reply(seconds_at(arrived), e.address, e.command, pump, bytes, length, e.sequence >= 0 ? 1 : 0);
    e.open = 0;
    if (xlog.state != XLOG_ON) {
        note_pump_marks(arrived);
        return;
    }
    TraceLine *l = &xlog.line;
    begin_line(arrived, "rx");
    trl_field(l, "addr=%02d", e.address);
    trl_command(l, e.command);
    trl_frame(l, bytes, length);
    trl_field(l, "check=%s reply-ms=%.0f", checkOk ? "ok" : "bad", replyMs);
    if (refused) trl_field(l, "refused=1");
    put_line();
    note_pump_marks(arrived);
}

// heldLength -1: every byte the exchange took after what it threw away (a request sent in
// the same step emptied the store's length). Stamped atNs.
static void log_timeout(int32_t heldLength, int64_t atNs)
{
    XlogExchange &e = xlog.exchange;
    static uint8_t bytes[POLL_REPLY_SIZE];
    note_skips(pass_skips(), atNs);
    if (heldLength < 0) {
        PlatWatchCounts counts;
        plat_watch_counts(&counts);
        heldLength = counts.handed > e.first ? (int32_t)(counts.handed - e.first) : 0;
    }
    if (heldLength > POLL_REPLY_SIZE) heldLength = POLL_REPLY_SIZE;
    held_bytes(heldLength, bytes);
    exstat_timeout(e.address);
    pump_timeout(seconds_at(atNs), e.address, xfact_pump(e.frame, e.requestLength, e.command, e.sequence));
    lview_add(line_event(LV_TIMEOUT, xlog.before.atNs, xlog.before.atNs - e.endNs, bytes, heldLength));
    e.open = 0;
    if (xlog.state != XLOG_ON) {
        note_pump_marks(atNs);
        return;
    }
    TraceLine *l = &xlog.line;
    begin_line(atNs, "timeout");
    trl_field(l, "addr=%02d", e.address);
    trl_command(l, e.command);
    trl_frame(l, bytes, heldLength);
    put_line();
    note_pump_marks(atNs);
}

static int32_t first_eot_length(void)
{
    for (int32_t i = 0; i < POLL_REPLY_SIZE; i++)
        if (pollContext.reply[i] == POLL_EOT) return i + 1;
    return POLL_REPLY_SIZE;
}

// A path that names anything but a regular file (a FIFO nobody reads, a terminal, a
// device) is refused without waiting on it: looked at before the open, opened without
// waiting (a FIFO with no reader fails at once), and looked at again once open.
void xlog_init(void)
{
    if (xlog.state == XLOG_ON && !xlog.borrowed) close(xlog.fd);
    memset(&xlog, 0, sizeof xlog);
    xlog.fd = -1;
    exstat_clear();
    pump_clear();
    lview_init();
}

static int open_file(const char *path, char *error, int32_t size)
{
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        snprintf(error, (size_t)size, "not a regular file");
        return 0;
    }
    // NOLINTNEXTLINE(misc-redundant-expression): on Windows the flags its C runtime lacks are 0 (trace/file_flags.h)
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_BINARY, 0644);
    if (fd < 0) {
        snprintf(error, (size_t)size, "%s", errno == ENXIO ? "not a regular file" : strerror(errno));
        return 0;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        snprintf(error, (size_t)size, "not a regular file");
        close(fd);
        return 0;
    }
#ifndef _WIN32
    // Held while the log is written, so that a report made of it meanwhile knows the last run
    // is still going. Advisory: a second tester appending to the same file still may.
    flock(fd, LOCK_EX | LOCK_NB);
#endif
#ifdef SIGXFSZ
    // Past a file size limit a write must fail (EFBIG, as on a full disk), not end the
    // program with SIGXFSZ: the log stops and polling goes on.
    signal(SIGXFSZ, SIG_IGN);
#endif
    xlog.fd = fd;
    xlog.path = path;
    xlog.reason[0] = 0;
    xlog.complete = st.st_size;
    xlog.state = XLOG_ON;
    return 1;
}

int xlog_split_parse(const char *word, int64_t *bytes)
{
    if (strcmp(word, "day") == 0) {
        *bytes = 0;
        return 1;
    }
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(word, &end, 10);
    if (errno != 0 || end == word || n <= 0) return 0;
    long long unit = 1;
    if (*end == 'K' || *end == 'k') unit = 1LL << 10;
    if (*end == 'M' || *end == 'm') unit = 1LL << 20;
    if (*end == 'G' || *end == 'g') unit = 1LL << 30;
    if (unit > 1) end++;
    if (*end != 0 || n > INT64_MAX / unit || n * unit < XLOG_SPLIT_MIN_BYTES) return 0;
    *bytes = n * unit;
    return 1;
}

int xlog_set_split(const char *word)
{
    int64_t bytes = 0;
    if (!xlog_split_parse(word, &bytes)) return 0;
    xlog.splitByDay = bytes == 0;
    xlog.splitBytes = bytes;
    return 1;
}

// The calendar time on the watch's clock: a log's dates move with the times in it.
static time_t wall_now(void)
{
    return xlog.wallAt + (time_t)((plat_watch_now_ns() - xlog.wallNs) / 1000000000);
}

static void local_time(time_t at, struct tm *local)
{
#ifdef _WIN32
    localtime_s(local, &at);
#else
    localtime_r(&at, local);
#endif
}

// The file to write now: FILE's name with the local date before its extension, and past
// the size a count from 2: the first of them that is not yet full.
static void split_name(char *out, int32_t size)
{
    const char *slash = strrchr(xlog.base, '/');
#ifdef _WIN32
    const char *back = strrchr(xlog.base, '\\');
    if (back && (!slash || back > slash)) slash = back;
#endif
    const char *dot = strrchr(slash ? slash + 1 : xlog.base, '.');
    if (!dot || dot == (slash ? slash + 1 : xlog.base)) dot = xlog.base + strlen(xlog.base);
    struct tm local;
    local_time(wall_now(), &local);
    char date[16];
    strftime(date, sizeof date, "%Y-%m-%d", &local);
    for (int32_t count = 1;; count++) {
        char suffix[16] = "";
        if (count > 1) snprintf(suffix, sizeof suffix, "-%d", (int)count);
        snprintf(out, (size_t)size, "%.*s-%s%s%s", (int)(dot - xlog.base), xlog.base, date, suffix, dot);
        struct stat st;
        if (xlog.splitBytes == 0 || stat(out, &st) != 0 || st.st_size < xlog.splitBytes) return;
    }
}

int xlog_open(const char *path, char *error, int32_t size)
{
    xlog.base = path;
    xlog.wallAt = time(nullptr);
    xlog.wallNs = plat_watch_now_ns();
    if (!xlog.splitByDay && xlog.splitBytes == 0) return open_file(path, error, size);
    split_name(xlog.name, sizeof xlog.name);
    return open_file(xlog.name, error, size);
}

void xlog_open_output(int fd, const char *name)
{
    xlog.fd = fd;
    xlog.borrowed = 1;
    xlog.path = name;
    xlog.reason[0] = 0;
    xlog.complete = 0;
    xlog.state = XLOG_ON;
}

// The bytes the clean line has thrown away so far, every port together.
static int64_t clean_line_total(void)
{
    int64_t total = 0;
    for (int32_t slot = 0; slot < COM_SLOTS; slot++) total += portRecords[slot].rxDiscarded;
    return total;
}

// The figures from 0. The exchange under way is left out: its request is neither in the
// figures nor (a log opened now) in the log, so neither is its reply.
static void restart_figures(int32_t since)
{
    xlog.begun++;
    xlog.countedSince = since;
    exstat_clear();
    pump_clear();
    xlog.pumpMarks = 0;
    xlog.exchange.open = 0;
    xlog.cleanLineDiscarded = clean_line_total();
}

// A run of the log: its start note, its own figures, its own clock.
// A split file's run goes on counting the statistics page's figures: only the log's own
// (the summary's part) start from 0.
static void begin_run(int32_t since, int32_t split)
{
    xlog.startNs = plat_watch_now_ns();
    xlog.lastNs = xlog.startNs;
    if (split)
        exstat_part_clear();
    else
        restart_figures(since);
    take_settings(&xlog.settings);
    if (xlog.state != XLOG_ON) return;
    char stamp[40];
    time_t now = xlog.wallNs != 0 ? wall_now() : time(nullptr);
    struct tm local, utc;
    local_time(now, &local);
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset from UTC, from the two clocks' readings: at most a day apart.
    long days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1) : local.tm_yday - utc.tm_yday;
    long offset = days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    TraceLine *l = &xlog.line;
    trl_begin(l, 0.0, "note");
    trl_field(l, "start program=ventra-tester version=%s time=%s%c%02ld:%02ld", programVersion, stamp, sign,
              offset / 60, offset % 60);
    port_fields(l);
    trl_field(l, "device=%d function=%s sequence-numbers=%s", (int)pollContext.device,
              function_name(pollContext.function), pollContext.useSequence ? "yes" : "no");
    put_line();
}

void xlog_begin(void)
{
    begin_run(xlog.begun == 0 ? XLOG_SINCE_START : XLOG_SINCE_LOG, 0);
}

static int32_t follow_line(void);
static void write_summary(void);

// Between exchanges, a new file once the date has changed or the file is full: the one
// written ends with its summary and the next begins with its start note, as at a find used.
static void split_if_due(void)
{
    if (xlog.state != XLOG_ON || xlog.borrowed || xlog.exchange.open) return;
    if (xlog.splitBytes > 0 ? xlog.complete < xlog.splitBytes : !xlog.splitByDay) return;
    char name[XLOG_PATH_SIZE];
    split_name(name, sizeof name);
    if (strcmp(name, xlog.name) == 0) return;
    write_summary();
    if (xlog.state != XLOG_ON) return;
    close(xlog.fd);
    xlog.fd = -1;
    snprintf(xlog.name, sizeof xlog.name, "%s", name);
    char error[96];
    if (!open_file(xlog.name, error, sizeof error)) {
        snprintf(xlog.reason, sizeof xlog.reason, "%s", error);
        xlog.state = XLOG_STOPPED;
        return;
    }
    begin_run(xlog.countedSince, 1);
}

void xlog_step_before(void)
{
    const PollContext &p = pollContext;
    PlatWatchCounts counts;
    plat_watch_counts(&counts);
    xlog.before = XlogBefore{p.awaitingReply, p.txCount, p.rxCount, plat_watch_now_ns(), counts.written};
}

int32_t xlog_step_after(void)
{
    const PollContext &p = pollContext;
    const XlogBefore &b = xlog.before;
    PlatWatchCounts counts;
    plat_watch_counts(&counts);
    int32_t sent = p.txCount != b.txCount;
    int32_t completed = p.rxCount != b.rxCount;
    if (xlog.exchange.open && b.awaitingReply == 1) {
        if (completed) {
            // A request sent in the same step (Price after its status) emptied the store's
            // length, not its bytes: the reply ends at its first EOT.
            log_reply(sent ? first_eot_length() : p.replyLength);
        } else if (sent || p.awaitingReply == 0) {
            // Timed out: the store's first byte is cleared for the views, and a request
            // sent at once emptied its length; the serial layer's ring says what it took.
            log_timeout(sent ? -1 : p.replyLength, xlog.before.atNs);
        }
    }
    split_if_due();
    if (sent) {
        note_discards(pollContext.address, xlog.before.atNs);
        uint64_t written = counts.written - b.written;
        if (written == (uint64_t)p.requestLength)
            log_request();
        else
            log_unsent((int32_t)written);
    }
    int32_t lineChanged = follow_line();
    return sent || (b.awaitingReply == 1 && !xlog.exchange.open) || lineChanged;
}

// The started port's line, through the serial layer: a note for each down and up. 1 when
// the line went down or came back since the last look. With no port started (a START that
// found none, a scan holding the port) no line is down.
static int32_t follow_line(void)
{
    int32_t port = pollContext.activePort;
    int32_t slot = port - COM_FIRST_PORT_ID;
    PlatLineState line;
    if (port < COM_FIRST_PORT_ID || port > COM_LAST_PORT_ID || portStates[slot].isOpen != 1 ||
        !plat_watch_line(portRecords[slot].portHandle, &line)) {
        int32_t changed = xlog.lineDown != 0;
        xlog.lineDown = 0;
        return changed;
    }
    xlog_line(line.downs, line.ups);
    int32_t changed = line.down != xlog.lineDown;
    xlog.lineDown = line.down;
    return changed;
}

int32_t xlog_line_down(void)
{
    return xlog.lineDown;
}

void xlog_command_before(void)
{
    take_settings(&xlog.settings);
}

void xlog_command_after(int32_t id)
{
    XlogSettings was = xlog.settings;
    take_settings(&xlog.settings);
    const XlogSettings &now = xlog.settings;
    const PollContext &p = pollContext;
    TraceLine *l = &xlog.line;
    begin_line(plat_watch_now_ns(), "note");
    if (id == IDM_START_PORT) {
        note_discards(XLOG_NO_REQUEST, plat_watch_now_ns());
        begin_line(plat_watch_now_ns(), "note");
        trl_field(l, "start-serial-port");
        port_fields(l);
        int32_t port = now.activePort;
        int32_t open =
            port >= COM_FIRST_PORT_ID && port <= COM_LAST_PORT_ID && portStates[port - COM_FIRST_PORT_ID].isOpen == 1;
        trl_field(l, "result=%s", open ? "ok" : "failed");
    } else if ((id >= IDM_COM1 && id <= IDM_COM9) || (id >= IDM_BAUD_9600 && id <= IDM_DATA_BITS_8) ||
               (id >= IDM_PARITY_NONE && id <= IDM_PARITY_ODD)) {
        trl_field(l, "settings");
        port_fields(l);
    } else if (id >= IDM_DEVICE_0 && id <= IDM_DEVICE_9) {
        trl_field(l, "device=%d addresses=%02d,%02d", (int)p.device, (int)p.device, (int)p.device + 10);
    } else if (id >= IDM_TYPE_GILBARCO_CL && id <= IDM_TYPE_BENNETT_515) {
        trl_field(l, "dispenser-type=%.15s", p.dispenserType);
    } else if (id == IDM_SEQUENCE_YES || id == IDM_SEQUENCE_NO) {
        trl_field(l, "sequence-numbers=%s", p.useSequence ? "yes" : "no");
    } else if (id == IDM_BANK_INCREMENT) {
        trl_field(l, "bank-increment bank=%d sale-group=%d", (int)p.bank + 1, (int)p.saleGroup + 1);
    } else if (now.function != was.function || id == IDM_CURRENT_VOLUME || id == IDM_STORED_TOTALS ||
               id == IDM_SALE_INFO || id == IDM_PRICE || id == IDM_LOAD_TOTAL || id == IDM_RESET_TOTALS ||
               id == IDM_METER_TOTALS || id == IDM_FLOW_RATE_VALUES || id == IDM_STATUS) {
        trl_field(l, "function=%s", function_name(p.function));
    } else {
        return;  // Exit, About: nothing about the polling
    }
    put_line();
}

void xlog_line(uint32_t downs, uint32_t ups)
{
    // Asked on every step: the path is looked up only when there is something to write.
    if (downs == xlog.downs && ups == xlog.ups) return;
    char fields[XLOG_PATH_SIZE + 32];
    char path[XLOG_PATH_SIZE];
    port_path(path, sizeof path);
    LviewEvent *seen = line_event(LV_LINE_DOWN, plat_watch_now_ns(), -1, nullptr, 0);
    seen->address = LVIEW_NO_ADDRESS;
    seen->command = 0;
    if (downs != xlog.downs) {
        xlog.downs = downs;
        lview_add(seen);
        snprintf(fields, sizeof fields, "line-down path=%s", path);
        xlog_note(fields);
    }
    if (ups != xlog.ups) {
        xlog.ups = ups;
        seen->kind = LV_LINE_UP;
        lview_add(seen);
        snprintf(fields, sizeof fields, "line-up path=%s", path);
        xlog_note(fields);
    }
}

void xlog_note(const char *fields)
{
    begin_line(plat_watch_now_ns(), "note");
    trl_field(&xlog.line, "%s", fields);
    put_line();
}

// The run's figures as its summary lines.
static void write_summary(void)
{
    if (xlog.state != XLOG_ON) return;
    char fields[512];
    int64_t at = plat_watch_now_ns();
    exstat_part_fields(EXSTAT_OVERALL, fields, sizeof fields);
    begin_line(at, "summary");
    trl_field(&xlog.line, "%s", fields);
    put_line();
    for (int32_t a = exstat_part_next_address(-1); a >= 0; a = exstat_part_next_address(a)) {
        exstat_part_fields(a, fields, sizeof fields);
        begin_line(at, "summary");
        trl_field(&xlog.line, "%s addr=%02d", fields, (int)a);
        put_line();
    }
}

void xlog_finish(void)
{
    write_summary();
    if (xlog.state == XLOG_ON) {
        if (!xlog.borrowed) close(xlog.fd);
        xlog.fd = -1;
        xlog.state = XLOG_OFF;
    }
}

void xlog_stop(const char *reason)
{
    if (xlog.state != XLOG_ON) return;
    xlog_finish();
    snprintf(xlog.reason, sizeof xlog.reason, "%s", reason);
    xlog.state = XLOG_STOPPED;
}

double xlog_seconds(void)
{
    return seconds_at(plat_watch_now_ns());
}

int32_t xlog_counted_since(void)
{
    return xlog.countedSince;
}

// ---- The scan ----------------------------------------------------------------------------

static void setting_fields(TraceLine *l, ScanSetting t)
{
    trl_field(l, "baud=%d parity=%c data-bits=%d stop-bits=%d", (int)t.baudRate, parity_letter(t.parity),
              (int)t.dataBits, (int)t.stopBits);
}

void xlog_scan_begin(void)
{
    const ScanState &s = scanState;
    xlog.scanOpen = 1;
    xlog.scanNoted = 0;
    // The poll engine's exchange under way ends as timed out (its reply is lost to the scan);
    // said here, before the probes, and not again when polling resumes.
    if (xlog.exchange.open) log_timeout(pollContext.replyLength, plat_watch_now_ns());
    note_discards(XLOG_NO_REQUEST, plat_watch_now_ns());
    int32_t comNumber = s.portId - COM_FIRST_PORT_ID + 1;
    char path[XLOG_PATH_SIZE];
    plat_watch_port_path(comNumber, path, sizeof path);
    TraceLine *l = &xlog.line;
    begin_line(plat_watch_now_ns(), "note");
    trl_field(l, "scan-start com=%d path=%s request=Z addresses=00-19 baud=9600,4800,2400,1200 parity=N,E,O",
              (int)comNumber, path);
    trl_field(l, "data-bits=8,7 stop-bits=1 until=%s", s.full ? "all-settings" : "first-setting-found");
    put_line();
}

void xlog_scan_follow(void)
{
    const ScanState &s = scanState;
    if (!xlog.scanOpen) return;
    TraceLine *l = &xlog.line;
    for (; xlog.scanNoted < s.resultCount; xlog.scanNoted++) {
        const ScanResult &r = s.results[xlog.scanNoted];
        begin_line(plat_watch_now_ns(), "note");
        if (r.kind == SCAN_FOUND_OK || r.kind == SCAN_FOUND_REFUSAL) {
            trl_field(l, "scan-found addr=%02d", (int)r.address);
            setting_fields(l, scan_setting(r.setting));
            trl_field(l, "reply=%s", r.kind == SCAN_FOUND_OK ? "ok" : "refusal");
        } else if (r.kind == SCAN_NOISE) {
            trl_field(l, "scan-noise");
            setting_fields(l, scan_setting(r.setting));
            trl_field(l, "bytes=%d", (int)r.bytes);
        } else {
            trl_field(l, "scan-refused");
            setting_fields(l, scan_setting(r.setting));
        }
        put_line();
    }
    if (scan_running()) return;
    xlog.scanOpen = 0;
    // What the scan's clean lines threw away answers nothing the poll engine asked.
    xlog.cleanLineDiscarded = clean_line_total();
    begin_line(plat_watch_now_ns(), "note");
    trl_field(l, "scan-end result=%s found=%d probes=%d", s.end == SCAN_END_STOPPED ? "stopped" : "complete",
              (int)s.devicesFound, (int)s.probesDone);
    put_line();
}

void xlog_scan_use(int32_t resultIndex)
{
    xlog_scan_follow();
    if (resultIndex < 0 || resultIndex >= scanState.resultCount) return;
    const ScanResult &r = scanState.results[resultIndex];
    TraceLine *l = &xlog.line;
    begin_line(plat_watch_now_ns(), "note");
    trl_field(l, "scan-use addr=%02d", (int)r.address);
    port_fields(l);
    trl_field(l, "device=%d", (int)pollContext.device);
    put_line();
    // Figures of two line settings would mix: the log's run ends with its summary, and a new
    // one, with figures of its own, begins with the setting chosen.
    write_summary();
    begin_run(XLOG_SINCE_USE, 0);
}

int32_t xlog_state(const char **path, const char **reason)
{
    if (path) *path = xlog.path;
    if (reason) *reason = xlog.reason;
    return xlog.state;
}

// ---- The table of the log's lines ----------------------------------------------------------

// Every line the log writes, in the order a run meets them; what writes each is above. A test
// holds every line the observer writes against it, and --list log-lines prints it.
// clang-format off
static const XlogLine logLines[] = {
    {"note", "start", "program version time com path baud parity data-bits stop-bits device function sequence-numbers",
     "a run began: the program, the wall clock, the port and what is polled"},
    {"tx", "", "addr cmd seq len hex text", "a request written, stamped when its last byte was"},
    {"rx", "", "addr cmd len hex text check reply-ms [refused]",
     "a reply taken: its check verdict, its reply time, refused=1 for a refusal"},
    {"timeout", "", "addr cmd len hex text", "an exchange that ended without a reply, with the bytes it held"},
    {"note", "discarded", "bytes", "bytes thrown away: before a request, or by the exchange before its end"},
    {"note", "echo", "addr bytes", "the request handed back by a two-wire line, dropped"},
    {"note", "unsent", "addr cmd written len hex text", "a request the line did not take whole: no exchange"},
    {"note", "hand-made", "addr cmd", "the tx line that follows is the operator's hand-made request"},
    {"note", "pump-mark", "addr pump hose what total from to", "a pump's stored or meter total went down"},
    {"note", "pump-mark", "addr pump hose what volume for-s", "a flowing hose whose volume stood still"},
    {"note", "pump-mark", "addr pump hose what state since for-s", "a pump held in H or A"},
    {"note", "pump-mark", "addr pump hose what refused good", "a pump refused every time"},
    {"note", "pump-mark", "addr pump hose what good refused timeouts", "a pump that only sometimes answered"},
    {"note", "line-down", "path", "the line hung up or went away"},
    {"note", "line-up", "path", "the line came back"},
    {"note", "start-serial-port", "com path baud parity data-bits stop-bits result", "START SERIAL PORT"},
    {"note", "settings", "com path baud parity data-bits stop-bits", "a serial setting chosen"},
    {"note", "device", "device addresses", "the device pair chosen"},
    {"note", "function", "function", "the function polled"},
    {"note", "bank-increment", "bank sale-group", "BANK: INCREMENT"},
    {"note", "dispenser-type", "dispenser-type", "the dispenser type chosen"},
    {"note", "sequence-numbers", "sequence-numbers", "USE SEQUENCE NUMBERS chosen"},
    {"note", "scan-start", "com path request addresses baud parity data-bits stop-bits until",
     "FIND DEVICE... began: what it tries"},
    {"note", "scan-found", "addr baud parity data-bits stop-bits reply", "the scan found a device"},
    {"note", "scan-noise", "baud parity data-bits stop-bits bytes", "bytes at a setting that framed nothing"},
    {"note", "scan-refused", "baud parity data-bits stop-bits", "a setting the port refused"},
    {"note", "scan-end", "result found probes", "the scan ended"},
    {"note", "scan-use", "addr com path baud parity data-bits stop-bits device",
     "a find used: the run ends with its summary and a new one begins"},
    {"summary", "overall", "@summary", "at a run's end: the figures overall, the requests per letter after requests"},
    {"summary", "per address", "@summary addr", "at a run's end: the figures of one address"},
};
// clang-format on
enum { LOG_LINES = sizeof logLines / sizeof logLines[0] };

int32_t xlog_line_count(void)
{
    return LOG_LINES;
}

const XlogLine &xlog_line_at(int32_t n)
{
    return logLines[n < 0 ? 0 : n >= LOG_LINES ? LOG_LINES - 1 : n];
}

void xlog_line_keys(int32_t n, char *out, int32_t size)
{
    if (size <= 0) return;
    const XlogLine &line = xlog_line_at(n);
    if (strncmp(line.keys, "@summary", 8) != 0) {
        snprintf(out, (size_t)size, "%s", line.keys);
        return;
    }
    // The summary's keys as exstat_fields writes them: its text without the values.
    char fields[512];
    if (!exstat_fields(strcmp(line.kind, "overall") == 0 ? EXSTAT_OVERALL : 0, fields, sizeof fields)) fields[0] = 0;
    int32_t used = 0;
    out[0] = 0;
    for (const char *at = fields; *at && used < size;) {
        const char *equals = strchr(at, '='), *blank = strchr(at, ' ');
        if (equals == nullptr) break;
        used += snprintf(out + used, (size_t)(size - used), "%s%.*s", used > 0 ? " " : "", (int)(equals - at), at);
        if (blank == nullptr) break;
        at = blank + 1;
    }
    const char *after = line.keys + 8 + (line.keys[8] == ' ');
    if (*after && used < size) snprintf(out + used, (size_t)(size - used), "%s%s", used > 0 ? " " : "", after);
}
