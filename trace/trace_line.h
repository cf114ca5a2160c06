// TRL: one line of the trace, the format both ventra-sim and ventra-tester write:
//   <seconds since start, 6 decimals> <event> key=value ...
//
// Principles of operation: a line is built whole in a fixed buffer, then handed out in
// one piece, so that a writer can put it down with one write and a reader never sees
// half a line from a healthy writer. Nothing is allocated. A line that would not fit is
// cut at a field boundary and marked with " cut=1" (the buffer holds the longest line
// either program makes with room to spare). docs/protocol.md, section Trace, lists the
// events and fields.
//
//   trl_begin     stamp and event word
//   trl_field     " " and printf-style text (one or more key=value pairs)
//   trl_command   " cmd=C" (or cmd=\xHH for a byte that is not a printable letter)
//   trl_sequence  " seq=HH" or " seq=-"
//   trl_frame     " len=N hex=HH HH ... text=\"...\""
//   trl_bytes     " len=N hex=HH HH ..." (noise: no text)
//   trl_end       the closing newline; the line is then in text[0..length)
#pragma once

#include <cstdint>

enum { TRL_SIZE = 16384, TRL_MAX_BYTES = 2048 };

struct TraceLine {
    char text[TRL_SIZE];
    int32_t length;
    int32_t cut;  // 1 when something did not fit
};

void trl_begin(TraceLine *line, double seconds, const char *event);
void trl_field(TraceLine *line, const char *format, ...) __attribute__((format(printf, 2, 3)));
void trl_command(TraceLine *line, uint8_t command);
void trl_sequence(TraceLine *line, int32_t sequence);
void trl_frame(TraceLine *line, const uint8_t *bytes, int32_t length);
void trl_bytes(TraceLine *line, const uint8_t *bytes, int32_t length);
void trl_end(TraceLine *line);
