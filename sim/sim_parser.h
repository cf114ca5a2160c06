// SIMP: request frames as the simulated device sees them on its line.
//
// Principles of operation: bytes arrive one at a time, in any pieces. A request starts at
// ":" and ends with the byte after its first EOT (the check byte). Everything else is noise:
// bytes between frames, a frame cut short (the line went quiet, or a new ":" came where no
// sequence character can stand), a frame that has no EOT within SIMP_MAX_FRAME bytes,
// anything with the top bit set (no request byte ever has it). Noise is gathered into runs
// and handed out as one event per run, so a burst of junk gives one trace line, not fifty.
// Each byte fed gives at most one event; the event's bytes stay valid until the next call.
//
// A complete frame is decoded separately: check byte, address, command letter, and whether
// the byte after the command letter is a sequence character. That byte is a sequence
// character when the payload only fits its command's shape with the byte taken away
// (every command but "O" has a fixed payload length). For "O" and for unknown letters both
// readings can fit: a known dispenser-type name decides, else the reading of the previous
// request that had a sequence choice, else "no sequence character".
//
//   simp_check_byte  the 7-bit check byte of a run of bytes
//   simp_reset       forget any partial frame, noise and the previous request's reading
//   simp_feed        one byte in; 1 and an event when a frame or a noise run is complete
//   simp_flush       the line went quiet: a partial frame or pending noise becomes noise
//   simp_pending     bytes held (partial frame plus pending noise)
//   simp_frame_start 1 while a frame has been started and not finished
//   simp_decode      split a complete frame into a SimRequest
#pragma once

#include <cstdint>

enum {
    SIMP_EOT = 0x04,
    SIMP_MAX_FRAME = 64,   // the longest request (Current Volume with a sequence character) is 39
    SIMP_NOISE_RUN = 192,  // a noise run is handed out once it is this long
    SIMP_NOISE_SIZE = SIMP_NOISE_RUN + SIMP_MAX_FRAME + 4,
};

enum SimpKind { SIMP_NONE = 0, SIMP_FRAME = 1, SIMP_NOISE = 2 };

struct SimpEvent {
    int32_t kind;  // SimpKind
    const uint8_t *bytes;
    int32_t length;
};

struct SimRequest {
    int32_t address;         // 0..99, from the two digits
    uint8_t command;         // 0x21..0x7E
    int32_t sequence;        // the sequence character 0x20..0x7F, or -1 without one
    int32_t checkOk;         // 1 when the check byte matches
    int32_t payloadOk;       // 1 when the payload has its command's shape
    const uint8_t *payload;  // payload without its EOT
    int32_t payloadLength;
    int32_t frameLength;
};

uint8_t simp_check_byte(const uint8_t *bytes, int32_t length);
void simp_reset(void);
int32_t simp_feed(uint8_t byte, SimpEvent *event);
int32_t simp_flush(SimpEvent *event);
int32_t simp_pending(void);
int32_t simp_frame_started(void);
int32_t simp_decode(const uint8_t *frame, int32_t length, SimRequest *request);

// Whether payload (without EOT) has the shape of the command's payload.
int32_t simp_payload_fits(uint8_t command, const uint8_t *payload, int32_t length);
// 1 for a dispenser-type name the device knows.
int32_t simp_known_type(const uint8_t *text, int32_t length);
