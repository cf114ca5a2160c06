// STPG: the text of the statistics page (F2; the Windows program's Statistics window): per
// address polled, and overall, a row of the statistics' columns (trace/stats_columns.h:
// requests, replies, time-outs, refusals, bad check bytes, echoes, discarded bytes, the reply
// times, the time since the latest good reply), from the exchange statistics
// (trace/exchange_stats.h), then how the times are measured and the state of the capture
// log. Pure text, so that a test can hold it to an 80 x 24 terminal; the time since the
// latest good reply is read against the serial layer's clock (platform/port_watch.h), as the
// capture log takes the replies' times.
//
// Principles of operation: each column is as wide as its heading (split on two lines where
// the table allows) or its widest figure, right-aligned, one blank before it, after the
// row's name ("Addr": the address, or "All"). Where the width asked for cannot hold every
// column, the table's rule leaves out the least wanted ones and a line names them; a
// number is never cut. The address rows go as far as the lines asked for have room, and a
// line counts the rest. Bytes discarded with no request out (the port starting, a scan
// beginning) are in no address's row: their own row ("--", only its Discarded filled) and a
// line saying what they are show them, so that All is the sum of the rows shown.
//
//   stpg_lines     the page's lines (without its frame), at most maxLines and width: the count made
//   stpg_log_line  the last of them, uncut: where the log goes, or that it stopped and why
#pragma once

#include <cstdint>

enum {
    STPG_WIDTH = 76,  // the page on 80 columns: its frame is 80 wide
    STPG_MAX_WIDTH = 160,
    STPG_LINE_SIZE = STPG_MAX_WIDTH + 1,
    STPG_FIXED_LINES = 9,  // every line but the address rows and the line of columns left out
    STPG_LOOSE_LINES = 2,  // the row of the bytes discarded with no request out, and its line
};

// The last line when no log is kept: how to keep one, in the front end's terms.
extern const char *stpgNoLogText;

void stpg_log_line(char *out, int32_t size, int32_t logState, const char *logPath, const char *logReason);

// width: the page's, STPG_WIDTH on an 80-column terminal, up to STPG_MAX_WIDTH.
// logState: XLOG_OFF, XLOG_ON or XLOG_STOPPED, with the log's path and why it stopped.
int32_t stpg_lines(int32_t maxLines, int32_t width, char (*lines)[STPG_LINE_SIZE], int32_t logState,
                   const char *logPath, const char *logReason);
