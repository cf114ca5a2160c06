// RPT: the field report, one self-contained HTML page made of a capture (the tester's
// capture log, ventra-sim's trace, the line monitor's trace) for the people the log goes to:
// per run of the log (a session; newest first), a verdict that tells the device, its pumps
// and the line apart, what was polled and how, the statistics table per address (the
// columns of the statistics page) and a table per pump, a reply-time histogram per address
// and a timeline of the session (counts per bin) as inline SVG, the events worth a look
// (every line-down, bad check byte, hand-made request and action of the operator, runs of
// time-outs, and the refusals of a run of pumps as one row), and the last reply of every
// pump per function as the tester's screen showed it, refused and stale cells as it marks them.
//
// Principles of operation: the capture is streamed (capr_stream); the module keeps one
// session under way in its record, with everything in fixed bounds: the exchange statistics
// (trace/exchange_stats.h, cleared at each session's start), a timeline of RPT_BINS bins
// whose width doubles as the session grows, at most RPT_MAX_EVENTS events of each kind (the
// rest counted by kind), counts per pump of each address, the last replies of at most
// RPT_MAX_KEPT_REPLIES pumps. When a session ends its
// section is written out as HTML at once and kept; the oldest sections are shortened to one
// line when the kept ones pass RPT_FULL_BUDGET bytes, and at most RPT_MAX_LISTED sessions
// are listed. So memory stays flat and the page stays under 2 MB whatever the capture's size.
//
// The table's figures are the log's own summary lines where the session has them (the
// program that wrote the log measured the reply times to the microsecond; the log keeps
// them to the millisecond), else they are worked out from its lines as the program did. The
// page is ASCII: every byte from the capture is escaped, a frame shown in hex and as text
// with every byte that is not printable ASCII as a visible placeholder, a text of the log
// (a path) with its valid UTF-8 as character references and the rest as placeholders; no
// byte of the capture reaches a tag or an attribute. The page needs nothing from outside
// (its Content-Security-Policy forbids anything but its own style) and has no script.
//
// The screens need the tester's views, which live outside trace/: the caller hands in a
// function that draws one reply into an 80 x 30 grid (field/report_screen.h); without one
// the last replies are listed as text.
//
//   rpt_write       the report of the capture at path, to output ("-": standard output)
//   rpt_make_text   the report of a capture held in memory, into a string (tests, fuzzing)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum {
    RPT_ROWS = 30,
    RPT_COLUMNS = 80,
    RPT_BINS = 120,
    RPT_MAX_EVENTS = 100,  // of each kind
    RPT_FRAME_SHOWN = 96,  // bytes of a frame shown in an event
    RPT_FRAME_TAIL = 24,   // of them, the frame's last (a longer frame loses its middle)
    RPT_MAX_SCREENS = 12,
    RPT_MAX_KEPT_REPLIES = 512,
    RPT_MAX_HISTOGRAMS = 8,
    RPT_MAX_ROWS = 100,  // addresses in the table
    RPT_FULL_BUDGET = 1400 * 1000,
    RPT_MAX_LISTED = 800,
};

// Draws reply (length bytes, the request's letter, pump index and sequence-character use;
// statuses: the 16 price statuses before a P reply) into cells as the tester's view does,
// a refusal as "refused"; timedOut: a request after it got no reply, and the cells it
// leaves are marked 1 in stale, as the screen marks them.
typedef void (*RptScreenDraw)(uint8_t letter, int32_t pump, const uint8_t *reply, int32_t length, int32_t useSequence,
                              const uint8_t *statuses, int32_t timedOut, uint8_t (*cells)[RPT_COLUMNS],
                              uint8_t (*stale)[RPT_COLUMNS]);

// 1 when written, with what the capture lacked in notes (a line cut short, lines skipped).
// 0 with the reason in notes and status 2 (the capture cannot be used) or 1 (the output
// cannot be written). maker names the program and version for the page's foot.
int32_t rpt_write(const char *path, const char *output, RptScreenDraw draw, const char *maker, std::string *notes,
                  int32_t *status);
// 1 with the page in html; 0 when the bytes hold no trace line (no capture).
int32_t rpt_make_text(const char *bytes, size_t size, const char *name, RptScreenDraw draw, std::string *html);
