// PCSV: the sales seen in a capture as CSV for spreadsheets (RFC 4180: comma-separated, CRLF
// line ends, a header row), one row per sale: its session, when it began and ended (seconds
// from the session's start), how long it took, the address, the pump index, the hose and the
// last volume the hose showed.
//
// Principles of operation: the capture is streamed (capr_stream) through the pump story
// (trace/pump_story.h) as the tester feeds it while polling, a session at a time: a sale's row
// is written when a reply shows its pump out of F, and the sales still flowing when a session
// ends are written with an empty end. Memory stays the story's fixed record whatever the
// capture's length. The output file is created only once the capture has given its first
// line, as for the CSV of exchanges.
//
//   pcsv_header   the header row's column names
//   pcsv_write    the sales of the capture at path to output ("-": standard output)
#pragma once

#include <cstdint>
#include <string>

extern const char pcsvHeader[];

// As xcsv_write: 1 when written, with what the capture lacked in notes; 0 with the reason in
// notes and status 2 (the capture cannot be used) or 1 (the output cannot be written).
int32_t pcsv_write(const char *path, const char *output, std::string *notes, int32_t *status);
