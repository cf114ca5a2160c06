// XCSV: a capture's exchanges as CSV for spreadsheets (RFC 4180: comma-separated, CRLF line
// ends, a header row), one row per request: its session, wall clock (where the session's
// start note gives one) and seconds, address (a text cell, ="03", so that a spreadsheet keeps
// both digits), command letter, pump (numbered as the screen numbers it: P# 05 is 5),
// sequence character, outcome, reply time, check verdict and the reply's bytes in hex.
// Several captures of one site make one CSV, their runs in the order they were made.
//
// Principles of operation: the capture is streamed (capr_stream), each row written as its
// exchange is handed on, so that memory stays flat whatever the capture's length. The
// outcome is "reply", "refusal" (the device's ":" address "?" letter reply), "timeout", or
// "open" for a request still out when its run ended (the capture does not say what became
// of it; the summary counts it among the requests), so that the rows of a session are its
// summary's requests; the request in flight of a run still going is left out, and its replies, time-outs and bad check bytes are counted
// by outcome and check verdict. Nothing from the capture reaches a cell as anything but
// digits, hex or letters (the address cell is the reader's own number): a command letter that is not a letter or a digit is written
// "\xHH", so that no cell starts a spreadsheet formula. The output file is created only
// once the capture has given its first line: a file that is no capture leaves none.
//
//   xcsv_header     the header row's column names
//   xcsv_write      the CSV of the captures at paths to output ("-": standard output)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const char xcsvHeader[];

// 1 when written, with what the capture lacked in notes (a line cut short, lines skipped:
// one line each, or empty). 0 with the reason in notes and status 2 (the capture cannot be
// used) or 1 (the output cannot be written).
// running: the caller knows the last capture is still being written (the tester's lock on
// its log tells on POSIX).
int32_t xcsv_write(const std::vector<std::string> &paths, const char *output, int32_t running, std::string *notes,
                   int32_t *status);
