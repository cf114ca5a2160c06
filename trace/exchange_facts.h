// XFACT: what the field report and the CSV export read out of a capture's exchanges and
// lines beyond what the capture reader pairs: the pump a request asks about, whether a
// reply is a refusal, a reply's check verdict where the capture does not say it, a field of
// a note by its key, the wall clock of a line, and the output file both write.
//
// Principles of operation: pure functions over the bytes and the text they are given; a
// question the bytes cannot answer gets -1 (or 0), never a guess. The request's layout is
// the one docs/protocol.md gives (section 2): the pump index stands two digits after the
// command letter (and the sequence character, when there is one), behind a blank in V, T, M,
// F and Y. The wall clock comes from the start note's time= (local time and its offset from
// UTC, as the tester writes it) plus a line's seconds since the start.
//
//   xfact_pump         the pump index a request asks about: 0..99, or -1 (Z, R, O, no digits)
//   xfact_refusal      1 when a reply is the refusal ":" address "?" letter EOT check
//   xfact_check        a reply's check verdict: the capture's where it says one, else worked out
//   xfact_field        the value of key= in a line's text, up to the next blank
//   xfact_clock        "YYYY-MM-DDTHH:MM:SS+HH:MM" and seconds after it into a wall clock text
//   xfact_same_file    1 when two paths name the same existing file
//   xfact_output       the output path: the given one, or the capture's path with another ending
//   xfact_in_time_order  several captures of one site in the order they were made
//   xfact_lacks        what a capture read lacked (a last line cut short, lines skipped), as
//                      the notes the report and the CSV print, one a line
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/capture.h"

// The first of the name's endings a command letter has: "Current Volume" for V, "" for others.
const char *xfact_function_name(uint8_t letter);
int32_t xfact_pump(const uint8_t *request, int32_t length, uint8_t letter, int32_t sequence);
int32_t xfact_refusal(const CaprExchange *exchange);
// 1 ok, 0 bad; a reply without its EOT or its check byte is bad.
int32_t xfact_check(const CaprExchange *exchange);
// 1 with the value (at most size - 1 bytes) in out; 0 when the key is not there.
int32_t xfact_field(const char *text, int32_t length, const char *key, char *out, int32_t size);
// 1 with "YYYY-MM-DD HH:MM:SS" (withMillis: ".mmm" after it) in out; 0 when stamp is not such a time.
int32_t xfact_clock(const char *stamp, double seconds, int32_t withMillis, char *out, int32_t size);
int32_t xfact_same_file(const char *a, const char *b);
// output when it is given; else the capture's path with its last ending (".log") replaced by ending.
std::string xfact_output(const char *capture, const char *output, const char *ending);
std::string xfact_lacks(const char *path, const CaprCapture *capture);
// The captures in the order their first runs began (the start note's time=); one without a
// wall clock stays after the one given before it.
std::vector<std::string> xfact_in_time_order(const std::vector<std::string> &paths);
