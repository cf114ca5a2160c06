// CAPR: the capture reader. Reads a trace back: ventra-tester's --log, ventra-sim's own
// --trace, or the line monitor's output, and pairs each request with what answered it.
//
// Principles of operation: a capture is read line by line; a line that is not a trace
// line (cut short, binary junk, an event or a field this reader does not know how to
// use) is skipped and counted, never fatal, and the first one is remembered by its line
// number for the messages. Which event is a request depends on who wrote the trace: the
// device side (ventra-sim, the monitor) writes requests as "rx" and replies as "tx"; the
// tester's log, whose start note says program=ventra-tester, the other way round. Every
// "note start" begins a new session, as a log appended to by several runs holds several.
//
// An exchange is a request with a good check byte and its outcome: the reply bytes (all
// reply lines up to the next request, in order), or no reply (a "timeout" line, or the
// next request with no reply in between). A reply line marked refused=1 (the tester's log
// and the line monitor mark a refusal so: ":" address "?" letter) makes the exchange a
// refused one. The reply is what a tester takes: from its ':' to its check byte, so the
// bytes a reply line marks as the echo, noise before it or bytes after it are left out of it.
// A request still open when its session ends is left out: the capture does not say what
// became of it.
//
// A summary line carries counts (refused=213 is the run's refusals, not a reply's mark):
// every value of it is a count or a reply time; a note's counts (bytes=) are counts too. A
// count that is negative or does not fit an int64_t makes its line a bad one, skipped and
// named like any other, so that it is never summed.
//
// The reader is a stream: it holds one line (at most CAPR_MAX_LINE bytes; the rest of a
// longer one is passed over unread into memory) and the exchange under way, and hands each
// exchange on as soon as its outcome is known. Its memory does not grow with the capture;
// what the caller keeps of the exchanges is the caller's affair. A reply is kept up to
// CAPR_MAX_REPLY bytes (a babbling line recorded for hours), the rest counted as cut.
// Only a regular file is read: a FIFO or a pipe could keep the reader waiting for ever, a
// device (/dev/zero) never ends; both are refused by their kind, without being read. A
// reader that holds what it reads in memory (the replay's table) bounds the file's size
// (CAPR_MAX_FILE for capr_stream_file, also against a file that grows while it is read); the
// report and the CSV stream any size. A log that a tester is still writing (it holds the
// log's lock while it runs) is marked so (stillWritten): its last run is under way.
//
//
// A reader that needs more than the exchanges (the field report: the notes, the summary
// lines, the line going down) gets every trace line it used as well, through a line sink,
// each right after what the line did to the exchanges: an exchange that a line completes
// reaches the exchange sink before that line reaches the line sink.
//
//   capr_parse_line   one line into a CaprLine: 1 when it is a trace line this reader uses
//   capr_stream       a capture file, each exchange (and each line) handed to the sinks;
//                     counts, and a message naming the path, the reason and, about a line,
//                     its number
//   capr_stream_text  the same over a capture in memory
//   capr_stream_file  capr_stream with an exchange sink alone
//   capr_read_text    a whole capture from memory into exchanges
//   capr_read_file    the same from a file, through capr_stream_file
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/trace_line.h"

enum CaprEvent {
    CAPR_RX,
    CAPR_TX,
    CAPR_DROP,
    CAPR_NOISE,
    CAPR_TIMEOUT,
    CAPR_FAULT,
    CAPR_NOTE,
    CAPR_SUMMARY,
};

enum {
    CAPR_MAX_LINE = 65536,
    CAPR_WORD_SIZE = 32,
    CAPR_MAX_FILE = 256 * 1024 * 1024,
    CAPR_MAX_REPLY = 65536,  // reply bytes kept per exchange
};

struct CaprLine {
    double seconds;
    int32_t event;     // CaprEvent
    int32_t address;   // addr=, -1 when absent
    int32_t command;   // cmd=, -1 when absent
    int32_t sequence;  // seq=, -1 for "-" or absent
    int32_t check;     // check=: 1 ok, 0 bad, -1 absent
    double replyMs;    // reply-ms=, -1 when absent
    int32_t refused;   // a reply's refused=1: 1; refused=0 or absent: 0
    int64_t count;     // a note's bytes=, -1 when absent
    // The simulator's reply line holds every byte it sent for a request: the first echoBytes
    // are the request's echo, the next noiseBytes junk before the reply's ':', the last
    // afterBytes what followed its check byte. All 0 in other lines.
    int32_t echoBytes, noiseBytes, afterBytes;
    int32_t hasBytes;  // len= and hex= were there and agree
    int32_t length;
    uint8_t bytes[TRL_MAX_BYTES];
    char word[CAPR_WORD_SIZE];  // a note's first word (start, unmatched, line-down, type, ...)
    int32_t testerSide;         // a start note of ventra-tester's log
};

struct CaprExchange {
    int32_t line;    // line number of the request, from 1
    double seconds;  // the request's time, as its line says
    int32_t address;
    uint8_t command;
    int32_t sequence;  // -1 without a sequence character
    std::vector<uint8_t> request;
    int32_t answered;  // 1: reply holds what came back; 0: no reply
    std::vector<uint8_t> reply;
    int32_t replyCut;    // reply bytes left out beyond CAPR_MAX_REPLY
    double replyMs;      // -1 when the capture does not say
    int32_t replyCheck;  // the reply's check verdict as its line says: 1 ok, 0 bad, -1 not said
    int32_t refused;     // 1: the reply was a refusal (its line marked refused=1)
};

struct CaprCapture {
    std::vector<CaprExchange> exchanges;  // filled by capr_read_*, left empty by capr_stream_file
    int32_t lines;                        // lines in the capture
    int32_t used;                         // lines understood
    int32_t skipped;                      // lines not understood
    int32_t firstSkipped;                 // line number of the first of them, 0 when none
    int32_t sessions;                     // start notes seen
    int32_t paired;                       // exchanges made (handed on)
    int32_t lastLeftOpen;                 // line number of the last request left out as open, 0 when none
    int32_t cutLast;                      // line number of a last line without its line feed, 0 when none
    int32_t stillWritten;                 // a tester held the file's lock: it was writing it as it was read
};

// Receives each exchange once its outcome is known, in the capture's order; the exchange
// is the reader's and is gone after the call.
typedef void (*CaprSink)(const CaprExchange *exchange, void *context);
// Receives each trace line the reader used, parsed, with its text (without the line feed)
// and its number; both are the reader's and gone after the call.
typedef void (*CaprLineSink)(const CaprLine *line, const char *text, int32_t length, int32_t number, void *context);

struct CaprSinks {
    CaprSink exchange;    // null: the exchanges are not wanted
    CaprLineSink line;    // null: nor the lines
    void *context;        // handed to both
    int32_t skipCutLast;  // 1: a last line without its line feed is skipped (the file was cut inside it)
    int64_t maxBytes;     // a larger file is refused; 0: any size
};

int32_t capr_parse_line(const char *text, int32_t length, CaprLine *line);
// 1 with at least one exchange; 0 with a message in error ("PATH: ..." with the reason and,
// about a line, its number).
int32_t capr_stream(const char *path, const CaprSinks *sinks, CaprCapture *capture, std::string *error);
void capr_stream_text(const char *text, size_t size, const CaprSinks *sinks, CaprCapture *capture);
int32_t capr_stream_file(const char *path, CaprSink sink, void *context, CaprCapture *capture, std::string *error);
void capr_read_text(const char *text, size_t size, CaprCapture *capture);
int32_t capr_read_file(const char *path, CaprCapture *capture, std::string *error);
