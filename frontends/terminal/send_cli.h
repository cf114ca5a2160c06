// A hand-made request from the command line (--send): no curses, no terminal needed.
//
// Principles of operation: the request is read and checked first (field/hand_request.h);
// anything no request could carry, and a letter that changes the device without --yes, is
// a usage error and nothing is sent. Then the port is started as START SERIAL PORT starts
// it, and the engine runs in the terminal program's rhythm (one tick, then one poll step,
// every 10 ms) only while a hand-made request of this run is waiting or out, so nothing of
// the polling goes out. The exchange observer writes to standard output as it writes a
// capture log: the start note, then for each request its hand-made note, its tx line, any
// echo or discard notes, and its rx or timeout line, and at the end the summary lines
// (requests, replies, time-outs, refusals), so that whatever reads a capture reads this.
// SIGINT, SIGTERM and SIGHUP stop after the exchange under way: its steps keep their time,
// so its reply is taken and logged as it comes, never a time-out made by the stop; a second
// one stops at once (the exchange cut short, said on stderr). SIGPIPE is ignored: an
// output that fails (a pipe whose reader has gone) ends the run, said on stderr. Every way
// out closes the port, which takes its exclusive mark off.
//
//   send_cli_run   the requests on COM comNumber: 0 every one got a good reply (a good check
//                  byte, no refusal); 1 any did not, the port did not open, or the run was
//                  stopped or lost its output before the last; 2 for a usage error (nothing sent)
#pragma once

#include <cstdint>

int send_cli_run(int32_t comNumber, const char *address, const char *letter, const char *payload, int32_t repeat,
                 int32_t intervalMs, int32_t yes);
