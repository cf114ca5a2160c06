// SIMT: the simulator's trace, one line per event:
//   <seconds since start, 6 decimals> <event> key=value ...
// Lines are built whole (trace/trace_line.h, the format ventra-tester's log shares) and
// flushed one by one, so that a test can read the trace while the simulator runs.
//
//   simt_open      write to a file (created or truncated), or to stderr with a null path
//   simt_close     flush and close
//   simt_request   rx / drop line for a decoded request
//   simt_noise     noise line
//   simt_reply     tx line: every byte sent for a request, with how many of them are the
//                  request's echo, noise before the reply's start, and bytes after its end
//   simt_heard_reply  tx line of a reply heard by the line monitor: check verdict, reply time, refusal
//   simt_unmatched note unmatched: a request the replayed capture never recorded
//   simt_fault     fault line
//   simt_line      any other event: the caller's fields after the time and the event word
//   simt_hex / simt_text  the hex= and text= renderings
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/sim_parser.h"

int32_t simt_open(const char *path);
void simt_close(void);
void simt_request(double seconds, const SimRequest *request, const uint8_t *frame);
void simt_noise(double seconds, const uint8_t *bytes, int32_t length);
void simt_reply(double seconds, int32_t address, uint8_t command, const uint8_t *bytes, int32_t length, int32_t echo,
                int32_t noise, int32_t after);
void simt_heard_reply(double seconds, int32_t address, uint8_t command, const uint8_t *bytes, int32_t length,
                      int32_t checkOk, double replyMs, int32_t refused);
void simt_unmatched(double seconds, const SimRequest *request, const uint8_t *frame);
void simt_fault(double seconds, const char *kind, int32_t address, uint8_t command);
void simt_line(double seconds, const char *event, const char *fields);
void simt_hex(FILE *out, const uint8_t *bytes, int32_t length);
void simt_text(FILE *out, const uint8_t *bytes, int32_t length);
