// The Line view: the ring of the latest events and the page over it.
#include "field/line_view.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/port_watch.h"

enum {
    RUN_SIZE = 1024,  // an exchange throws away at most 500 bytes, and echoes up to its bound
    TIME_SIZE = 16,
    NONE = -1,
};

struct LviewRing {
    LviewEvent events[LVIEW_EVENTS];
    uint64_t total;  // events added since the start; event n is in events[n % LVIEW_EVENTS]
};

struct LviewState {
    LviewRing live;
    LviewRing held;        // the ring as it was when the page paused
    int64_t wallOffsetNs;  // the wall clock less the serial layer's, taken at the first event
    int32_t haveOffset;
    int32_t paused;
    int32_t detail;      // the selected entry's whole frame is shown
    int32_t detailTop;   // its first line shown
    int32_t filter;      // the address shown alone, or NONE
    int32_t firstDigit;  // a digit typed, waiting for the second, or NONE
    int32_t ready;       // filter and firstDigit set: a record of zeros is the page at start
    uint64_t selected;   // paused: the selected event, or held.total for none
    uint64_t bottom;     // paused: the event on the last row
};

static LviewState lview;

static const LviewRing &shown(void)
{
    return lview.paused ? lview.held : lview.live;
}

static uint64_t oldest_kept(const LviewRing &r)
{
    return r.total > LVIEW_EVENTS ? r.total - LVIEW_EVENTS : 0;
}

static const LviewEvent &event_at(const LviewRing &r, uint64_t n)
{
    return r.events[n % LVIEW_EVENTS];
}

void lview_init(void)
{
    memset(&lview, 0, sizeof lview);
    lview.filter = NONE;
    lview.firstDigit = NONE;
    lview.ready = 1;
}

// A program that never called lview_init starts with the record's zeros.
static void ready(void)
{
    if (!lview.ready) lview_init();
}

void lview_add(const LviewEvent *event)
{
    ready();
    if (!lview.haveOffset) {
        int64_t wall = (int64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
        lview.wallOffsetNs = wall - plat_watch_now_ns();
        lview.haveOffset = 1;
    }
    LviewRing &r = lview.live;
    LviewEvent &slot = r.events[r.total % LVIEW_EVENTS];
    // The header, then only the bytes the event has.
    memcpy(&slot, event, offsetof(LviewEvent, bytes));
    if (slot.length < 0) slot.length = 0;
    if (slot.length > LVIEW_BYTES) slot.length = LVIEW_BYTES;
    memcpy(slot.bytes, event->bytes, (size_t)slot.length);
    r.total++;
}

// The first run equal to frame in run[0..length), or -1.
static int32_t find_frame(const uint8_t *run, int32_t length, const uint8_t *frame, int32_t frameLength)
{
    for (int32_t at = 0; frameLength > 0 && at + frameLength <= length; at++)
        if (memcmp(run + at, frame, (size_t)frameLength) == 0) return at;
    return -1;
}

void lview_discarded(int32_t address, uint8_t command, int32_t sequence, int64_t atNs, int64_t sinceNs, int64_t first,
                     int32_t count, int32_t echoes, const uint8_t *frame, int32_t frameLength)
{
    static LviewEvent e;
    static uint8_t run[RUN_SIZE];
    e.atNs = atNs;
    e.sinceNs = sinceNs;
    e.kind = LV_DISCARDED;
    e.address = address;
    e.command = command;
    e.sequence = sequence;
    e.checkOk = 0;
    e.count = count;
    e.length = 0;
    int64_t runLength = (int64_t)count + (int64_t)echoes * frameLength;
    int32_t known = first >= 0 && runLength <= RUN_SIZE;
    for (int32_t i = 0; known && i < (int32_t)runLength; i++) {
        int64_t when;
        known = plat_watch_byte((uint64_t)first + (uint64_t)i, &run[i], &when);
    }
    // The echoes are the request's own bytes, whole; what is left is what was thrown away.
    int32_t left = known ? (int32_t)runLength : 0;
    for (int32_t i = 0; known && i < echoes; i++) {
        int32_t at = find_frame(run, left, frame, frameLength);
        if (at < 0) {
            known = 0;
            break;
        }
        memmove(run + at, run + at + frameLength, (size_t)(left - at - frameLength));
        left -= frameLength;
    }
    if (known && left == count && count <= LVIEW_BYTES) {
        memcpy(e.bytes, run, (size_t)count);
        e.length = count;
    }
    // The request handed back without its end: it starts like a reply of the same address,
    // but it is the line's echo, not the device's answer.
    e.cutEcho = e.length > 0 && frame != nullptr && count < frameLength && memcmp(e.bytes, frame, (size_t)count) == 0;
    lview_add(&e);
}

uint64_t lview_total(void)
{
    return lview.live.total;
}

int32_t lview_event(uint64_t n, LviewEvent *out)
{
    const LviewRing &r = lview.live;
    if (n >= r.total || n < oldest_kept(r)) return 0;
    *out = event_at(r, n);
    return 1;
}

int32_t lview_paused(void)
{
    return lview.paused;
}

// ---- The text of an entry ----------------------------------------------------------------

static int32_t is_printable(uint8_t b)
{
    return b >= 0x20 && b < 0x7F;
}

static void wall_text(int64_t atNs, char *out, size_t size)
{
    int64_t wallNs = atNs + lview.wallOffsetNs;
    time_t seconds = (time_t)(wallNs / 1000000000);
    int32_t ms = (int32_t)(wallNs / 1000000 % 1000);
    struct tm local;
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    snprintf(out, size, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, (int)ms);
}

// The address a run of discarded bytes holds a reply header of (":" [sequence] two digits),
// or -1 for none: a reply to another address, or a late one to the same.
static int32_t header_address(const LviewEvent *e)
{
    for (int32_t i = 0; i + 2 < e->length; i++) {
        if (e->bytes[i] != ':') continue;
        for (int32_t skip = 0; skip <= (e->sequence >= 0 ? 1 : 0); skip++) {
            int32_t d = i + 1 + skip;
            if (d + 1 < e->length && e->bytes[d] >= '0' && e->bytes[d] <= '9' && e->bytes[d + 1] >= '0' &&
                e->bytes[d + 1] <= '9')
                return (e->bytes[d] - '0') * 10 + (e->bytes[d + 1] - '0');
        }
    }
    return -1;
}

static int32_t is_refusal(const LviewEvent *e)
{
    int32_t at = e->sequence >= 0 ? 4 : 3;
    return e->length > at + 1 && e->bytes[0] == ':' && e->bytes[at] == '?';
}

// The page's verdicts, one entry each: the page writes them, --list verdicts prints them, and
// the tests that read the page take them from here. "NN" stands for the address it names.
// clang-format off
static const LviewVerdict verdicts[] = {
    {"request", "tx", "a request written"},
    {"unsent", "note unsent", "a request the line did not take whole (it was down)"},
    {"reply ok", "rx", "a reply with a good check byte"},
    {"reply BAD", "rx", "a reply whose check byte is wrong"},
    {"refused", "rx", "a refusal: the device cannot serve the request"},
    {"refused BAD", "rx", "a refusal whose check byte is wrong"},
    {"time-out", "timeout", "an exchange that ended without a reply, with what it held"},
    {"echo", "note echo", "the request handed back by a two-wire line"},
    {"line down", "note line-down", "the line hung up or went away"},
    {"line up", "note line-up", "the line came back"},
    {"discarded", "note discarded", "bytes thrown away that the serial layer no longer holds whole"},
    {"cut echo", "note discarded", "the start of an echo cut short"},
    {"noise", "note discarded", "bytes thrown away that start no reply"},
    {"late reply", "note discarded", "a reply from the address asked, too late for its request"},
    {"reply of NN", "note discarded", "a reply from address NN, not the one asked"},
};
// clang-format on
enum { VERDICT_COUNT = sizeof verdicts / sizeof verdicts[0] };

int32_t lview_verdict_count(void)
{
    return VERDICT_COUNT;
}

const LviewVerdict &lview_verdict_at(int32_t n)
{
    return verdicts[n < 0 ? 0 : n >= VERDICT_COUNT ? VERDICT_COUNT - 1 : n];
}

static int32_t verdict_named(const char *text)
{
    for (int32_t n = 0; n < VERDICT_COUNT; n++)
        if (strcmp(verdicts[n].text, text) == 0) return n;
    return 0;
}

// The entry of the table for an event; *address the address a "reply of NN" names.
static int32_t verdict_of(const LviewEvent *e, int32_t *address)
{
    switch (e->kind) {
    case LV_REQUEST: return verdict_named("request");
    case LV_UNSENT: return verdict_named("unsent");
    case LV_REPLY:
        if (is_refusal(e)) return verdict_named(e->checkOk ? "refused" : "refused BAD");
        return verdict_named(e->checkOk ? "reply ok" : "reply BAD");
    case LV_TIMEOUT: return verdict_named("time-out");
    case LV_ECHO: return verdict_named("echo");
    case LV_LINE_DOWN: return verdict_named("line down");
    case LV_LINE_UP: return verdict_named("line up");
    default: break;
    }
    if (e->length < e->count || e->count == 0) return verdict_named("discarded");
    if (e->cutEcho) return verdict_named("cut echo");
    *address = header_address(e);
    if (*address < 0) return verdict_named("noise");
    if (*address == e->address) return verdict_named("late reply");
    return verdict_named("reply of NN");
}

static void verdict_text(const LviewEvent *e, char *out, size_t size)
{
    int32_t address = -1;
    const char *text = verdicts[verdict_of(e, &address)].text;
    const char *nn = strstr(text, "NN");
    if (nn != nullptr && address >= 0)
        snprintf(out, size, "%.*s%02d%s", (int)(nn - text), text, (int)address, nn + 2);
    else
        snprintf(out, size, "%s", text);
}

static char direction_of(const LviewEvent *e)
{
    switch (e->kind) {
    case LV_REQUEST:
    case LV_UNSENT: return '>';
    case LV_LINE_DOWN:
    case LV_LINE_UP: return ' ';
    default: return '<';
    }
}

// Where the bytes begin on an entry line: marker, time, since, direction, verdict, address
// and letter, length.
enum { BYTES_COLUMN = 44 };

static const char headings[] = " Time         Since D Event       Addr  Len Bytes (hex, then text)";

void lview_entry_text(const LviewEvent *e, int32_t width, char *out, int32_t size)
{
    if (size <= 0) return;
    if (width > size - 1) width = size - 1;
    char time[TIME_SIZE], since[16] = "", verdict[16], request[24] = "";
    wall_text(e->atNs, time, sizeof time);
    if (e->sinceNs >= 0) snprintf(since, sizeof since, "%.0f", (double)e->sinceNs / 1e6);
    verdict_text(e, verdict, sizeof verdict);
    if (e->address >= 0)
        snprintf(request, sizeof request, "%02d %c", (int)e->address, is_printable(e->command) ? e->command : '?');
    char count[16] = "";
    if (e->kind != LV_LINE_DOWN && e->kind != LV_LINE_UP) snprintf(count, sizeof count, "%d", (int)e->count);
    char line[LVIEW_LINE_SIZE * 2];
    int32_t used = snprintf(line, sizeof line, " %s %5s %c %-11s %-4s %4s ", time, since, direction_of(e), verdict,
                            request, count);
    // As many bytes as the width holds: "HH " each, a mark, a blank, then one character each.
    int32_t room = width - used;
    int32_t fit = room > 1 ? (room - 1) / 4 : 0;
    int32_t n = e->length < fit ? e->length : fit;
    for (int32_t i = 0; i < n; i++)
        used += snprintf(line + used, sizeof line - (size_t)used, i + 1 < n ? "%02X " : "%02X", e->bytes[i]);
    if (n > 0) {
        line[used++] = n < e->count ? '+' : ' ';
        line[used++] = ' ';
        for (int32_t i = 0; i < n; i++) line[used++] = is_printable(e->bytes[i]) ? (char)e->bytes[i] : '.';
    }
    line[used] = 0;
    // The padding of an entry without bytes (a blank in the bytes' text is a byte).
    while (n == 0 && used > 0 && line[used - 1] == ' ') line[--used] = 0;
    snprintf(out, (size_t)size, "%.*s", (int)width, line);
}

// ---- The page --------------------------------------------------------------------------

static int32_t matches(const LviewEvent &e)
{
    return lview.filter == NONE || e.address == LVIEW_NO_ADDRESS || e.address == lview.filter;
}

// The nearest event before n (or after, with step 1) that the filter shows; n itself when none.
static uint64_t step_from(uint64_t n, int32_t step)
{
    const LviewRing &r = shown();
    uint64_t oldest = oldest_kept(r);
    uint64_t at = n;
    for (;;) {
        if (step < 0 && at <= oldest) return n;
        if (step > 0 && at + 1 >= r.total) return n;
        at = step < 0 ? at - 1 : at + 1;
        if (matches(event_at(r, at))) return at;
    }
}

// The newest event the filter shows, or the ring's total for none.
static uint64_t newest_match(void)
{
    const LviewRing &r = shown();
    if (r.total == 0) return 0;
    uint64_t last = r.total - 1;
    if (matches(event_at(r, last))) return last;
    uint64_t before = step_from(last, -1);
    return before == last ? r.total : before;
}

// The selected entry kept inside the rows that end at bottom.
static void keep_in_view(int32_t entryRows)
{
    if (lview.selected > lview.bottom || lview.bottom >= shown().total) lview.bottom = lview.selected;
    uint64_t top = lview.bottom;
    for (int32_t i = 1; i < entryRows; i++) top = step_from(top, -1);
    if (lview.selected < top) {
        lview.bottom = lview.selected;
        for (int32_t i = 1; i < entryRows; i++) lview.bottom = step_from(lview.bottom, 1);
    }
}

static void pause_view(void)
{
    memcpy(&lview.held, &lview.live, sizeof lview.held);
    lview.paused = 1;
    lview.detail = 0;
    lview.selected = newest_match();
    lview.bottom = lview.selected;
}

static int32_t detail_lines(void)
{
    const LviewEvent &e = event_at(shown(), lview.selected);
    return 2 + (e.length + LVIEW_DETAIL_PER_LINE - 1) / LVIEW_DETAIL_PER_LINE;
}

// The rows a whole frame's lines get on a page of rows: all but the state line above them,
// and on a page of one row that row itself, so that every line can still be shown.
static int32_t detail_rows(int32_t rows)
{
    if (rows < 1) return 0;
    return rows == 1 ? 1 : rows - 1;
}

// A page's step: all but one of its rows, so that a row stays in sight; at least one.
static int32_t page_step(int32_t rows)
{
    return rows > 1 ? rows - 1 : 1;
}

// The keys page by the rows the lines are drawn in (detail_rows, as lview_page draws them).
static int32_t detail_key(int32_t key, int32_t pageRows)
{
    const int32_t rows = detail_rows(pageRows);
    int32_t top = lview.detailTop;
    int32_t last = detail_lines() - rows;
    if (last < 0) last = 0;
    switch (key) {
    case LVK_ENTER:
    case LVK_ESC: lview.detail = 0; return LVIEW_CHANGED;
    case LVK_PAUSE:
        lview.detail = 0;
        lview.paused = 0;
        return LVIEW_CHANGED;
    case LVK_UP: top--; break;
    case LVK_DOWN: top++; break;
    case LVK_PAGE_UP: top -= page_step(rows); break;
    case LVK_PAGE_DOWN: top += page_step(rows); break;
    case LVK_HOME: top = 0; break;
    case LVK_END: top = last; break;
    default: return LVIEW_SAME;
    }
    if (top > last) top = last;
    if (top < 0) top = 0;
    if (top == lview.detailTop) return LVIEW_SAME;
    lview.detailTop = top;
    return LVIEW_CHANGED;
}

static int32_t filter_key(int32_t key, int32_t digit)
{
    if (key == LVK_ALL) {
        if (lview.filter == NONE && lview.firstDigit == NONE) return LVIEW_SAME;
        lview.filter = NONE;
        lview.firstDigit = NONE;
    } else if (digit < 0 || digit > 9) {
        return LVIEW_SAME;
    } else if (lview.firstDigit == NONE) {
        lview.firstDigit = digit;
        return LVIEW_CHANGED;
    } else {
        lview.filter = lview.firstDigit * 10 + digit;
        lview.firstDigit = NONE;
    }
    if (lview.paused) {
        lview.selected = newest_match();
        lview.bottom = lview.selected;
    }
    return LVIEW_CHANGED;
}

int32_t lview_key(int32_t key, int32_t digit, int32_t rows)
{
    ready();
    int32_t entryRows = rows - LVIEW_HEAD_LINES;
    if (entryRows < 1) entryRows = 1;
    if (lview.detail) return detail_key(key, rows);
    if (key == LVK_ESC) return LVIEW_CLOSE;
    if (key == LVK_DIGIT || key == LVK_ALL) return filter_key(key, digit);
    if (key == LVK_PAUSE) {
        if (lview.paused)
            lview.paused = 0;
        else
            pause_view();
        return LVIEW_CHANGED;
    }
    // A scroll key or Enter while live pauses the view on the newest entry first.
    int32_t changed = LVIEW_SAME;
    if (!lview.paused) {
        if (key != LVK_UP && key != LVK_DOWN && key != LVK_PAGE_UP && key != LVK_PAGE_DOWN && key != LVK_HOME &&
            key != LVK_END && key != LVK_ENTER)
            return LVIEW_SAME;
        pause_view();
        changed = LVIEW_CHANGED;
    }
    uint64_t was = lview.selected;
    if (lview.selected >= shown().total) return changed;  // nothing to select
    switch (key) {
    case LVK_UP: lview.selected = step_from(lview.selected, -1); break;
    case LVK_DOWN: lview.selected = step_from(lview.selected, 1); break;
    case LVK_PAGE_UP:
        for (int32_t i = 0; i < page_step(entryRows); i++) lview.selected = step_from(lview.selected, -1);
        break;
    case LVK_PAGE_DOWN:
        for (int32_t i = 0; i < page_step(entryRows); i++) lview.selected = step_from(lview.selected, 1);
        break;
    case LVK_HOME:
        while (step_from(lview.selected, -1) != lview.selected) lview.selected = step_from(lview.selected, -1);
        break;
    case LVK_END: lview.selected = newest_match(); break;
    case LVK_ENTER:
        lview.detail = 1;
        lview.detailTop = 0;
        return LVIEW_CHANGED;
    default: return changed;
    }
    keep_in_view(entryRows);
    return lview.selected != was ? LVIEW_CHANGED : changed;
}

static void state_line(int32_t width, char *out)
{
    const LviewRing &r = shown();
    char filter[32];
    if (lview.firstDigit != NONE)
        snprintf(filter, sizeof filter, "address %d_", (int)lview.firstDigit);
    else if (lview.filter != NONE)
        snprintf(filter, sizeof filter, "address %02d alone", (int)lview.filter);
    else
        snprintf(filter, sizeof filter, "every address");
    char state[64];
    if (lview.paused)
        snprintf(state, sizeof state, "PAUSED (%llu new since)", (unsigned long long)(lview.live.total - r.total));
    else
        snprintf(state, sizeof state, "live, newest last");
    char line[LVIEW_LINE_SIZE * 2];
    uint64_t kept = r.total - oldest_kept(r);
    snprintf(line, sizeof line, " Line: %s | %s | %llu events, the latest %llu kept", state, filter,
             (unsigned long long)r.total, (unsigned long long)kept);
    snprintf(out, LVIEW_LINE_SIZE, "%.*s", (int)width, line);
}

static int32_t detail_page(int32_t width, int32_t rows, char (*lines)[LVIEW_LINE_SIZE])
{
    const LviewEvent &e = event_at(shown(), lview.selected);
    int32_t n = 0;
    for (int32_t line = lview.detailTop; line < detail_lines() && n < rows; line++) {
        char *out = lines[n++];
        if (line == 0) {
            lview_entry_text(&e, width < BYTES_COLUMN ? width : BYTES_COLUMN, out, LVIEW_LINE_SIZE);
            continue;
        }
        if (line == 1) {
            if (e.length < e.count)
                snprintf(out, LVIEW_LINE_SIZE, " %d bytes, no longer held (Enter or Esc goes back)", (int)e.count);
            else
                snprintf(out, LVIEW_LINE_SIZE, " %d bytes (Enter or Esc goes back)", (int)e.count);
            continue;
        }
        int32_t first = (line - 2) * LVIEW_DETAIL_PER_LINE;
        char text[LVIEW_LINE_SIZE * 2];
        int32_t used = snprintf(text, sizeof text, " %04X ", (unsigned)first);
        for (int32_t i = 0; i < LVIEW_DETAIL_PER_LINE; i++) {
            if (first + i < e.length)
                used += snprintf(text + used, sizeof text - (size_t)used, " %02X", e.bytes[first + i]);
            else
                used += snprintf(text + used, sizeof text - (size_t)used, "   ");
        }
        text[used++] = ' ';
        text[used++] = ' ';
        for (int32_t i = 0; i < LVIEW_DETAIL_PER_LINE && first + i < e.length; i++)
            text[used++] = is_printable(e.bytes[first + i]) ? (char)e.bytes[first + i] : '.';
        text[used] = 0;
        snprintf(out, LVIEW_LINE_SIZE, "%.*s", (int)width, text);
    }
    return n;
}

int32_t lview_page(int32_t width, int32_t rows, char (*lines)[LVIEW_LINE_SIZE], int32_t *selected)
{
    ready();
    if (width < LVIEW_MIN_WIDTH) width = LVIEW_MIN_WIDTH;
    if (width > LVIEW_MAX_WIDTH) width = LVIEW_MAX_WIDTH;
    *selected = -1;
    // A whole frame on a page of one row: its lines alone, the state line left out.
    if (lview.detail && rows == 1) return detail_page(width, detail_rows(rows), lines);
    if (rows < LVIEW_HEAD_LINES + 1 && !lview.detail) return 0;
    if (rows < 1) return 0;
    state_line(width, lines[0]);
    if (lview.detail) return 1 + detail_page(width, detail_rows(rows), lines + 1);
    snprintf(lines[1], LVIEW_LINE_SIZE, "%.*s", (int)width, headings);
    const LviewRing &r = shown();
    int32_t entryRows = rows - LVIEW_HEAD_LINES;
    uint64_t bottom = lview.paused ? lview.bottom : newest_match();
    if (bottom >= r.total) return LVIEW_HEAD_LINES;
    // The rows end at bottom: count back to the first of them.
    uint64_t top = bottom;
    int32_t count = 1;
    while (count < entryRows && step_from(top, -1) != top) {
        top = step_from(top, -1);
        count++;
    }
    int32_t n = LVIEW_HEAD_LINES;
    for (uint64_t at = top;; at = step_from(at, 1)) {
        lview_entry_text(&event_at(r, at), width, lines[n], LVIEW_LINE_SIZE);
        if (lview.paused && at == lview.selected) {
            lines[n][0] = '>';
            *selected = n;
        }
        n++;
        if (at == bottom || n >= rows) break;
    }
    return n;
}
