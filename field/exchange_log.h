// XLOG: both programs' record of the exchanges: the statistics' figures and the capture
// log (--log FILE, and the Windows program's File > Capture Log...).
//
// Principles of operation: the poll engine is not told anything. Around every step of the
// poll cycle the front end calls xlog_step_before and xlog_step_after, which compare what
// the engine left in pollContext (its transmit and receive counters, the reply store) and
// the port table with what the serial layer saw, read through platform/port_watch.h (the
// time of the last byte written, every byte handed to the core with the time it arrived,
// the line's downs and ups). A request is the frame the engine just wrote; a
// reply is the reply store plus the check byte that completed it, which the engine reads
// but does not keep, found in the tap at its place in the received stream; a time-out is
// an exchange that ended without one. So the engine's bytes and timing are the same with
// or without the log.
//
// A request that the line did not take whole (it was down) is no exchange: "note unsent",
// counted nowhere else.
//
// Bytes that the clean line before a request (or START SERIAL PORT) threw away unread are
// noted as "note discarded bytes=N" before the request, and counted in the summary.
//
// The log is opened for appending and never truncated; a path that is not a regular file (a
// FIFO, a terminal, a device) is refused without waiting on it. Each line is written whole
// with one write(); when a write fails or the file has been removed, the log stops (the
// file is cut back to its last complete line) and polling goes on; xlog_state says so.
// Only the C library's file calls: the module builds for both systems.
//
// A log split by day or size (--log-split) is a set of files named from FILE. Between two
// exchanges, once the local date (on the watch's clock, from the calendar time at the open)
// has changed or the file holds the size, the file ends with the summary of its own part of
// the figures and the next begins with its start note, the boundary a find used makes; the
// statistics page's figures go on (exchange_stats' part beside the whole).
//
//   xlog_init         everything back to program start, a log kept closed (tests)
//   xlog_set_split    before xlog_open: "day" or a size ("50M", at least 1M): FILE names a
//                     set (site.log: site-2026-12-18.log, site-2026-12-18-2.log past the size),
//                     each file a whole run (start note to summary); 0 for a word that is neither
//   xlog_split_parse  the same word read: 1 with the size in bytes (0: by day), or 0
//   xlog_open         open FILE for appending: 1, or 0 with the reason
//   xlog_open_output  log to a descriptor already open (--send: standard output), left open
//   xlog_begin        the start note (time, port, settings); the statistics start from 0,
//                     so a log opened while polling goes on counts its own exchanges
//   xlog_counted_since  what the figures count from: the program's start, a log's, a find used
//   xlog_seconds      the log's clock now (seconds since the run began), which the pump story's
//                     times (trace/pump_story.h, fed here) are on
//   xlog_scan_begin   after scan_start: the scan's note (port, what it tries); the poll
//                     engine's exchange under way ends as timed out
//   xlog_scan_follow  after every scan step or stop: a note for each result, and the end
//   xlog_scan_use     after scan_apply of a result: its note; the run ends with its summary
//                     and a new one begins (start note, figures from 0) with the setting chosen
//   xlog_step_before / xlog_step_after   around one poll_cycle (after: 1 when something
//                     happened: an exchange began or ended, the line went down or came back)
//   xlog_line_down    the started port's line as the last step saw it: 1 while down
//   xlog_command_before / xlog_command_after   around one operator command
//   xlog_line         the line's downs and ups so far (the serial layer's counts): a note
//                     line-down or line-up for each change (xlog_step_after looks itself)
//   xlog_note         a note line of the caller's
//   xlog_finish       the summary lines; the log is closed
//   xlog_stop         the same, and the log is STOPPED with the given reason (the operator's)
//   xlog_state        XLOG_OFF (no --log), XLOG_ON, XLOG_STOPPED with the reason
//   xlog_line_count, xlog_line_at, xlog_line_keys   the table of the log's lines: each event
//                     (a note by its kind, its first word or key), its keys in order, what it says
#pragma once

#include <cstdint>

enum { XLOG_OFF = 0, XLOG_ON = 1, XLOG_STOPPED = 2 };

enum { XLOG_SPLIT_MIN_BYTES = 1 << 20 };

enum { XLOG_SINCE_START = 0, XLOG_SINCE_LOG = 1, XLOG_SINCE_USE = 2 };

void xlog_init(void);
int xlog_set_split(const char *word);
int xlog_split_parse(const char *word, int64_t *bytes);
int xlog_open(const char *path, char *error, int32_t size);
void xlog_open_output(int fd, const char *name);
void xlog_begin(void);
void xlog_step_before(void);
int32_t xlog_step_after(void);  // 1 when an exchange began or ended, or the line changed
int32_t xlog_line_down(void);
void xlog_command_before(void);
void xlog_command_after(int32_t commandId);
void xlog_line(uint32_t downs, uint32_t ups);
void xlog_note(const char *fields);
void xlog_finish(void);
void xlog_stop(const char *reason);
int32_t xlog_counted_since(void);
double xlog_seconds(void);
void xlog_scan_begin(void);
void xlog_scan_follow(void);
void xlog_scan_use(int32_t resultIndex);
int32_t xlog_state(const char **path, const char **reason);

// A line of the capture log: its event, its kind (a note's first word or key; a summary's
// "overall" or "per address"; "" for the others), its keys in order (a key in brackets only
// sometimes; "@summary": the summary's, which the columns' table gives), what it says. Any
// line may end in cut=1 (trace/trace_line.h).
struct XlogLine {
    const char *event;
    const char *kind;
    const char *keys;
    const char *says;
};

int32_t xlog_line_count(void);
const XlogLine &xlog_line_at(int32_t n);
// The keys of line n in order, blank-separated, "@summary" worked out; brackets kept.
void xlog_line_keys(int32_t n, char *out, int32_t size);
