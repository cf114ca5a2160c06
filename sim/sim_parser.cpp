// Request frames on the simulated device's line: stream parser and decoder.
#include "sim/sim_parser.h"

#include <cstring>

// Cuts the incoming bytes into request frames and runs of noise, and splits a finished frame into
// address, command, sequence character and payload. One static parser record holds the state:
// simp_feed grows a frame or a noise run and hands either out through emit, and simp_flush empties
// what is left when the caller finds the line quiet. Noise is handed out before a frame starts, so
// the noise buffer is empty while a frame is open. simp_decode reads and updates lastSequenced in
// the same record, so frames must be decoded in order of arrival.
struct SimpParser {
    // One byte more than SIMP_MAX_FRAME: the EOT may be byte 64, and the check byte then lands at
    // index 64.
    uint8_t frame[SIMP_MAX_FRAME + 1];
    int32_t frameLength;  // 0: between frames
    int32_t eotSeen;
    uint8_t noise[SIMP_NOISE_SIZE];
    int32_t noiseLength;
    // Events point here, so simp_feed can start a new frame before the caller has read the old
    // bytes.
    uint8_t out[SIMP_NOISE_SIZE];
    int32_t lastSequenced;  // reading of the previous request that had a choice
};

static SimpParser parser;

static const char *const knownTypes[] = {
    "GilbarcoCL", "Gilbarco422", "GilbarcoGSite", "Tokheim", "Tokheim422", "WayneCL", "Bennett515",
};

static int32_t emit(SimpEvent *event, int32_t kind, const uint8_t *bytes, int32_t length)
{
    memcpy(parser.out, bytes, (size_t)length);
    event->kind = kind;
    event->bytes = parser.out;
    event->length = length;
    return 1;
}

static int32_t emit_noise(SimpEvent *event)
{
    int32_t length = parser.noiseLength;
    parser.noiseLength = 0;
    return emit(event, SIMP_NOISE, parser.noise, length);
}

// The partial frame (and the byte that spoilt it, if any) joins the pending noise.
static void frame_to_noise(const uint8_t *extra, int32_t extraLength)
{
    memcpy(parser.noise + parser.noiseLength, parser.frame, (size_t)parser.frameLength);
    parser.noiseLength += parser.frameLength;
    if (extraLength > 0) {
        memcpy(parser.noise + parser.noiseLength, extra, (size_t)extraLength);
        parser.noiseLength += extraLength;
    }
    parser.frameLength = 0;
    parser.eotSeen = 0;
}

static void start_frame(void)
{
    parser.frame[0] = ':';
    parser.frameLength = 1;
    parser.eotSeen = 0;
}

static int32_t is_digit(uint8_t b)
{
    return b >= '0' && b <= '9';
}

static int32_t digits(const uint8_t *p, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        if (!is_digit(p[i])) return 0;
    return 1;
}

// The result makes the bytes plus the check byte add up to 0 modulo 128. For ":00Z" and an EOT the
// sum is 248, and -248 & 0x7F gives 8.
uint8_t simp_check_byte(const uint8_t *bytes, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; i++) sum += bytes[i];
    return (uint8_t)((0u - sum) & 0x7F);
}

void simp_reset(void)
{
    memset(&parser, 0, sizeof parser);
}

int32_t simp_pending(void)
{
    return parser.frameLength + parser.noiseLength;
}

int32_t simp_frame_started(void)
{
    return parser.frameLength > 0;
}

int32_t simp_feed(uint8_t byte, SimpEvent *event)
{
    event->kind = SIMP_NONE;
    event->bytes = parser.out;
    event->length = 0;

    if (parser.frameLength == 0) {
        if (byte == ':') {
            // Handing the old run out first keeps the order of the line and leaves the noise
            // buffer free for this frame, should it be spoilt.
            int32_t had = parser.noiseLength > 0 ? emit_noise(event) : 0;
            start_frame();
            return had;
        }
        parser.noise[parser.noiseLength++] = byte;
        return parser.noiseLength >= SIMP_NOISE_RUN ? emit_noise(event) : 0;
    }

    // Tested before eotSeen, so a check byte with the top bit set turns the whole frame into noise
    // too.
    if (byte & 0x80) {
        frame_to_noise(&byte, 1);
        return parser.noiseLength >= SIMP_NOISE_RUN ? emit_noise(event) : 0;
    }

    // Whatever 7-bit byte follows the EOT ends the frame, even a ":"; whether it is the right
    // check byte is left to simp_decode.
    if (parser.eotSeen) {
        parser.frame[parser.frameLength++] = byte;
        int32_t length = parser.frameLength;
        parser.frameLength = 0;
        parser.eotSeen = 0;
        return emit(event, SIMP_FRAME, parser.frame, length);
    }

    int32_t offset = parser.frameLength;
    // A ":" where no sequence character can stand starts a new frame: whatever came
    // before it was cut short. Pending noise was handed out when this frame started.
    if (byte == ':' && offset != 4) {
        frame_to_noise(nullptr, 0);
        emit_noise(event);
        start_frame();
        return 1;
    }
    // From offset 4 on no shape is checked here, since the payload's shape depends on the command.
    int32_t shapeOk = 1;
    if (offset == 1 || offset == 2)
        shapeOk = is_digit(byte);
    else if (offset == 3)
        shapeOk = byte >= 0x21 && byte <= 0x7E;
    if (!shapeOk) {
        frame_to_noise(&byte, 1);
        return parser.noiseLength >= SIMP_NOISE_RUN ? emit_noise(event) : 0;
    }
    parser.frame[parser.frameLength++] = byte;
    if (byte == SIMP_EOT) {
        parser.eotSeen = 1;
    } else if (parser.frameLength >= SIMP_MAX_FRAME) {
        // No request is this long: the EOT (and check byte) could no longer fit.
        frame_to_noise(nullptr, 0);
        return parser.noiseLength >= SIMP_NOISE_RUN ? emit_noise(event) : 0;
    }
    return 0;
}

int32_t simp_flush(SimpEvent *event)
{
    event->kind = SIMP_NONE;
    event->bytes = parser.out;
    event->length = 0;
    if (parser.frameLength > 0) frame_to_noise(nullptr, 0);
    return parser.noiseLength > 0 ? emit_noise(event) : 0;
}

int32_t simp_known_type(const uint8_t *text, int32_t length)
{
    for (const char *name : knownTypes)
        if ((int32_t)strlen(name) == length && memcmp(name, text, (size_t)length) == 0) return 1;
    return 0;
}

// V and T take eight groups of a blank and three digits, such as " 007". Unknown letters fit with
// any payload, so shape alone seldom settles their sequence character.
int32_t simp_payload_fits(uint8_t command, const uint8_t *payload, int32_t length)
{
    switch (command) {
    case 'V':
    case 'T':
        if (length != 32) return 0;
        for (int32_t g = 0; g < 8; g++)
            if (payload[4 * g] != ' ' || !digits(payload + 4 * g + 1, 3)) return 0;
        return 1;
    case 'S':
    case 'P': return length == 2 && digits(payload, 2);
    case 'Z':
    case 'R': return length == 0;
    case 'L': return length == 13 && digits(payload, 13);
    case 'M':
    case 'F':
    case 'Y': return length == 3 && payload[0] == ' ' && digits(payload + 1, 2);
    case 'O':
        if (length < 1 || length > 15) return 0;
        for (int32_t i = 0; i < length; i++)
            if (payload[i] < 0x21 || payload[i] > 0x7E) return 0;
        return 1;
    default: return 1;
    }
}

int32_t simp_decode(const uint8_t *frame, int32_t length, SimRequest *r)
{
    memset(r, 0, sizeof *r);
    r->sequence = -1;
    r->frameLength = length;
    // Shape as the parser guarantees it: ":", two digits, a letter, at least an EOT, the check byte.
    if (length < 6 || frame[0] != ':' || !digits(frame + 1, 2) || frame[length - 2] != SIMP_EOT) return 0;
    r->address = (frame[1] - '0') * 10 + (frame[2] - '0');
    r->command = frame[3];
    r->checkOk = simp_check_byte(frame, length - 1) == frame[length - 1];

    const uint8_t *body = frame + 4;  // through the byte before the EOT
    // Six bytes are not payload: the ":", two digits, the letter, the EOT and the check byte.
    int32_t bodyLength = length - 6;
    int32_t plainFits = simp_payload_fits(r->command, body, bodyLength);
    int32_t canSequence = bodyLength >= 1 && body[0] >= 0x20 && body[0] <= 0x7F;
    int32_t sequencedFits = canSequence && simp_payload_fits(r->command, body + 1, bodyLength - 1);

    int32_t sequenced;
    // Just one reading fits: S with "512" is too long as it stands, but "12" fits, so "5" is the
    // sequence character.
    if (plainFits != sequencedFits) {
        sequenced = sequencedFits;
    } else if (r->command == 'O' && plainFits &&
               simp_known_type(body, bodyLength) != simp_known_type(body + 1, bodyLength - 1)) {
        sequenced = simp_known_type(body + 1, bodyLength - 1);
    } else {
        sequenced = canSequence && parser.lastSequenced;
    }
    // A damaged frame, or one that fits neither way, must not sway how later ones are read.
    if (r->checkOk && (plainFits || sequencedFits)) parser.lastSequenced = sequenced;

    if (sequenced) {
        r->sequence = body[0];
        // The payload points into the frame and is no copy, so it lasts only as long as the caller
        // keeps those bytes.
        r->payload = body + 1;
        r->payloadLength = bodyLength - 1;
    } else {
        r->payload = body;
        r->payloadLength = bodyLength;
    }
    r->payloadOk = simp_payload_fits(r->command, r->payload, r->payloadLength);
    return 1;
}
