// A hand-made request from the command line (--send): no curses, no terminal needed.
//
// Principles of operation: the request is read and checked first (field/hand_request.h);
// anything no request could carry, and a letter that changes the device without --yes, is
// a usage error and nothing is sent. Then the port is started as START SERIAL PORT starts
// it, and the engine runs in the terminal program's rhythm (one tick, then one poll step,
// every 10 ms) only while a hand-made request of this run is waiting or out, so nothing of
// the polling goes out. The exchange observer writes to standard output as it writes a
// capture log: the start note, then for each request its hand-made note, its tx line, any
// echo or discard notes, and its rx or timeout line, so that whatever reads a capture reads
// this.
// SIGINT, SIGTERM and SIGHUP stop after the exchange under way.
//
//   send_cli_run   the requests on COM comNumber: 0 every one got a reply with a good check
//                  byte, 1 otherwise (or the port did not open), 2 for a request refused
#pragma once

#include <cstdint>

int send_cli_run(int32_t comNumber, const char *address, const char *letter, const char *payload, int32_t repeat,
                 int32_t intervalMs, int32_t yes);
