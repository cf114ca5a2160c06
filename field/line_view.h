// LVIEW: the Line view, the line as it happens (the terminal program's F3 page, the Windows
// program's Line window): one entry per event, newest last: a request, a reply with its
// check verdict (or a refusal) and its reply time, the request's echo, bytes thrown away
// (noise, a late reply, another address's reply), a time-out with what it held, the line
// going down and coming back, a request the line did not take.
//
// Principles of operation: the exchange observer (exchange_log.h) hands every event it
// notes to lview_add, the same events as the capture log's lines, in their order, with
// their bytes, whether a log is kept or not; the bytes an exchange threw away it hands as
// their place in the stream the serial layer saw, and they are read here from that record
// (platform/port_watch.h), as are the times. lview_add copies the event into a ring of the
// latest LVIEW_EVENTS, in fixed memory, and does nothing else: closed, the view costs a
// copy per event, and polling never waits for it.
//
// The page over the ring: live, it shows the newest events at the bottom. Paused (Space),
// it shows a copy of the ring as it was, with one entry selected that the scroll keys move
// (Up, Down, PgUp, PgDn, Home, End), while new events go on into the ring; Enter shows the
// selected entry's whole frame, 16 bytes a line. Two digits show one address alone (the
// line's own events stay), "*" or Backspace every address again. An entry is one line: the
// wall clock to the millisecond, the milliseconds since its request's last byte was
// written, the direction, the verdict, the address and letter, the length, and as many of
// the bytes as the width holds, in hex and as text side by side (a byte that is not
// printable ASCII shows as "."), cut with "+" where the frame goes on. The text is made
// here for a width, so both front ends show the same lines.
//
//   lview_init        every event forgotten, the page live, every address
//   lview_add         an event the observer noted (request, reply, time-out, echo, line, unsent)
//   lview_discarded   bytes an exchange or the clean line threw away, read from the serial
//                     layer's record where it still holds them (less the request's echoes)
//   lview_total       events noted since the start: a page redraws when it moves
//   lview_event       event n (counted from the start) while the ring still holds it
//   lview_key         a key of the page: LVIEW_SAME, LVIEW_CHANGED or LVIEW_CLOSE
//   lview_page        the page's lines for a width and a number of rows, and which one is selected
//   lview_entry_text  one event as its entry line
//   lview_paused      1 while the page is paused
//   lview_verdict_count, lview_verdict_at   the table of the entries' verdicts (what each
//                     shows, and the capture log's line it stands for)
#pragma once

#include <cstdint>

enum {
    LVIEW_EVENTS = 256,  // the history kept
    LVIEW_BYTES = 512,   // the longest frame (505 bytes) and a reply with its check byte
    LVIEW_MIN_WIDTH = 60,
    LVIEW_MAX_WIDTH = 240,
    LVIEW_LINE_SIZE = LVIEW_MAX_WIDTH + 1,
    LVIEW_HEAD_LINES = 2,        // the page's state and the column headings
    LVIEW_DETAIL_PER_LINE = 16,  // bytes a line of a whole frame
    LVIEW_NO_ADDRESS = -1,       // the line's own events
};

enum LviewKind {
    LV_REQUEST,    // a request written ("tx")
    LV_REPLY,      // a reply taken ("rx"), with its check verdict
    LV_TIMEOUT,    // an exchange that ended without a reply, with what it held
    LV_ECHO,       // the request handed back by a two-wire line
    LV_DISCARDED,  // bytes thrown away: before a reply's start, or waiting when a request went out
    LV_LINE_DOWN,
    LV_LINE_UP,
    LV_UNSENT,  // a request the line did not take whole
};

struct LviewEvent {
    int64_t atNs;      // on the serial layer's clock (plat_watch_now_ns)
    int64_t sinceNs;   // since the request's last byte was written; -1 for none
    int32_t kind;      // LviewKind
    int32_t address;   // the request's address, LVIEW_NO_ADDRESS for the line's own events
    uint8_t command;   // the request's letter, 0 for none
    int32_t sequence;  // the request's sequence character, -1 for none
    int32_t checkOk;   // replies: the check byte is right
    int32_t count;     // the bytes the event stands for
    int32_t length;    // of them kept in bytes (a discard of bytes no longer held: 0)
    int32_t cutEcho;   // discards: the bytes are the request's own, cut short (a two-wire line)
    uint8_t bytes[LVIEW_BYTES];
};

enum LviewKey {
    LVK_PAUSE,  // Space: pause or go live again
    LVK_UP,
    LVK_DOWN,
    LVK_PAGE_UP,
    LVK_PAGE_DOWN,
    LVK_HOME,
    LVK_END,
    LVK_ENTER,  // the selected entry's whole frame, or back from it
    LVK_ESC,    // back from a whole frame, else close
    LVK_DIGIT,  // a digit of the address to show alone
    LVK_ALL,    // every address again
};

enum { LVIEW_SAME = 0, LVIEW_CHANGED = 1, LVIEW_CLOSE = 2 };

void lview_init(void);
void lview_add(const LviewEvent *event);
// count bytes from place first of the stream the serial layer handed over (-1: no longer
// known), of which echoes runs equal to frame; the rest is the event's bytes.
void lview_discarded(int32_t address, uint8_t command, int32_t sequence, int64_t atNs, int64_t sinceNs, int64_t first,
                     int32_t count, int32_t echoes, const uint8_t *frame, int32_t frameLength);
uint64_t lview_total(void);
// 1 with the event in *out; 0 when n is not held (not yet noted, or overwritten).
int32_t lview_event(uint64_t n, LviewEvent *out);
int32_t lview_paused(void);
// rows: the page's entry rows, for the scroll keys' steps.
int32_t lview_key(int32_t key, int32_t digit, int32_t rows);
// Up to rows lines of the page, each at most width (LVIEW_MIN_WIDTH..LVIEW_MAX_WIDTH)
// characters: the state, the headings and the entries (or a whole frame). Returns the
// count; *selected is the line of the selected entry, or -1.
int32_t lview_page(int32_t width, int32_t rows, char (*lines)[LVIEW_LINE_SIZE], int32_t *selected);
void lview_entry_text(const LviewEvent *event, int32_t width, char *out, int32_t size);

// A verdict of the page's entries: its text ("NN" for the address it names), the capture
// log's event it stands for ("tx", "note echo"), what it shows.
struct LviewVerdict {
    const char *text;
    const char *event;
    const char *shows;
};

int32_t lview_verdict_count(void);
const LviewVerdict &lview_verdict_at(int32_t n);
