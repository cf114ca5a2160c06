// STPG: the text of the statistics page (F2; the Windows program's Statistics window): per
// address polled, and overall, the requests, replies, time-outs, refusals, replies with a
// bad check byte, echoes, the reply times and the time since the latest good reply, from
// the exchange statistics (trace/exchange_stats.h), then how the times are measured and the
// state of the capture log. Pure text, so that a test can hold it to an 80 x 24 terminal;
// the time since the latest good reply is read against the serial layer's clock
// (platform/port_watch.h), as the capture log takes the replies' times.
//
//   stpg_lines     the page's lines (without its frame), at most maxLines: the count made
//   stpg_log_line  the last of them, uncut: where the log goes, or that it stopped and why
#pragma once

#include <cstdint>

enum {
    STPG_WIDTH = 76,  // the widest line: the page's frame is 80 wide, on 80 columns
    STPG_LINE_SIZE = STPG_WIDTH + 1,
    STPG_FIXED_LINES = 9,  // every line but the address rows
};

// The last line when no log is kept: how to keep one, in the front end's terms.
extern const char *stpgNoLogText;

void stpg_log_line(char *out, int32_t size, int32_t logState, const char *logPath, const char *logReason);

// logState: XLOG_OFF, XLOG_ON or XLOG_STOPPED, with the log's path and why it stopped.
int32_t stpg_lines(int32_t maxLines, char (*lines)[STPG_LINE_SIZE], int32_t logState, const char *logPath,
                   const char *logReason);
