// Replay of a capture, matched request by request.
#include "sim/sim_capture.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Indexes recorded exchanges by address, command letter and payload, and answers live requests
// from that index. Both loaders clear the table first and then pass exchanges one at a time
// through simc_add, which applies the bounds. simc_answer builds its lookup key with the same
// key_of, picks the group's next outcome and lets simc_reseq rewrite the bytes for the sequence
// character now in use. The table, its counts and the byte budget are file-wide state, which
// simc_clear resets together.
struct SimcRecorded {
    int32_t answered;
    std::vector<uint8_t> reply;
    double replyMs;
    int32_t sequence;  // of the recorded request
};

struct SimcGroup {
    std::vector<SimcRecorded> outcomes;
    // Index of the outcome to serve next; it stays below outcomes.size() once the group holds an
    // outcome.
    size_t next;
};

static std::map<std::string, SimcGroup> groups;
static SimcCounts counts;
static size_t furtherBytes;  // memory of the outcomes kept after each request's first

static const uint8_t eot = 0x04;

// Address and command take one byte each, so the payload starts at a fixed place and two different
// requests cannot share a key. The length is explicit, so a payload may contain zero bytes.
static std::string key_of(int32_t address, uint8_t command, const uint8_t *payload, int32_t length)
{
    std::string key(1, (char)address);
    key += (char)command;
    key.append((const char *)payload, (size_t)length);
    return key;
}

// The recorded request's key: address digits, letter, and the payload between the letter
// (or the sequence character) and the first EOT. 0 when the bytes are not a request.
static int32_t recorded_key(const CaprExchange &e, std::string *key)
{
    const std::vector<uint8_t> &r = e.request;
    // Five bytes is the shortest request: ":", two digits, the letter and EOT.
    if (r.size() < 5 || r[0] != ':' || r[1] < '0' || r[1] > '9' || r[2] < '0' || r[2] > '9') return 0;
    size_t start = 4 + (e.sequence >= 0 ? 1 : 0);
    size_t end = start;
    while (end < r.size() && r[end] != eot) end++;
    if (end >= r.size()) return 0;
    *key = key_of((r[1] - '0') * 10 + (r[2] - '0'), r[3], r.data() + start, (int32_t)(end - start));
    return 1;
}

// The negated sum modulo 128: bytes 0x3A and 0x04 add up to 0x3E and give 0x42, which brings the
// total to 0x80.
static uint8_t check_of(const uint8_t *bytes, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; i++) sum += bytes[i];
    return (uint8_t)((0u - sum) & 0x7F);
}

void simc_clear(void)
{
    groups.clear();
    counts = SimcCounts();
    furtherBytes = 0;
}

// An exchange the table leaves out, by its capture line.
static void unkept(const CaprExchange *e)
{
    if (counts.unkept++ == 0) counts.firstUnkept = e->line;
}

void simc_add(const CaprExchange *e)
{
    counts.exchanges++;
    std::string key;
    if (!recorded_key(*e, &key)) {
        unkept(e);
        return;
    }
    auto found = groups.find(key);
    size_t replyLength = e->reply.size() < SIMC_MAX_REPLY ? e->reply.size() : (size_t)SIMC_MAX_REPLY;
    if (found == groups.end()) {
        // A full table turns away new requests only; requests already in it can still gain
        // outcomes.
        if ((int32_t)groups.size() >= SIMC_MAX_REQUESTS) {
            unkept(e);
            return;
        }
        // The first outcome is not charged to furtherBytes. The push_back at the end always
        // follows, so no group stays empty, which simc_answer relies on when it indexes outcomes.
        found = groups.emplace(std::move(key), SimcGroup()).first;
        found->second.next = 0;
    } else {
        size_t cost = sizeof(SimcRecorded) + replyLength;
        if ((int32_t)found->second.outcomes.size() >= SIMC_MAX_OUTCOMES || furtherBytes + cost > SIMC_MAX_BYTES) {
            unkept(e);
            return;
        }
        furtherBytes += cost;
    }
    if (e->replyCut > 0 || e->reply.size() > replyLength) {
        if (counts.cut++ == 0) counts.firstCut = e->line;
    }
    found->second.outcomes.push_back(SimcRecorded{
        e->answered, std::vector<uint8_t>(e->reply.data(), e->reply.data() + replyLength), e->replyMs, e->sequence});
}

static void note_lines(const CaprCapture *capture)
{
    counts.skipped = capture->skipped;
    counts.firstSkipped = capture->firstSkipped;
}

void simc_load(const CaprCapture *capture)
{
    simc_clear();
    for (const CaprExchange &e : capture->exchanges) simc_add(&e);
    note_lines(capture);
}

static void add_streamed(const CaprExchange *exchange, void *)
{
    simc_add(exchange);
}

int32_t simc_load_file(const char *path, std::string *error)
{
    // The old table is gone even when the load fails, and exchanges added before the failure stay.
    simc_clear();
    CaprCapture capture;
    int32_t ok = capr_stream_file(path, add_streamed, nullptr, &capture, error);
    note_lines(&capture);
    return ok;
}

int32_t simc_requests(void)
{
    return (int32_t)groups.size();
}

void simc_counts(SimcCounts *out)
{
    *out = counts;
    // Taken from the table here, because simc_add does not keep counts.requests up to date.
    out->requests = (int32_t)groups.size();
}

int32_t simc_reseq(const uint8_t *recorded, int32_t length, int32_t recordedSequence, int32_t newSequence, uint8_t *out,
                   int32_t size)
{
    // The frame starts at the first ":"; bytes before it (noise heard first) stay as they were.
    int32_t colon = 0;
    while (colon < length && recorded[colon] != ':') colon++;
    if (colon == length) {
        if (length > size) return 0;
        memcpy(out, recorded, (size_t)length);
        return length;
    }
    int32_t body = colon + 1;
    // The old sequence character is dropped only if it really stands after the ":"; otherwise that
    // byte is kept as part of the body.
    if (recordedSequence >= 0 && body < length && recorded[body] == recordedSequence) body++;
    int32_t added = newSequence >= 0 ? 1 : 0;
    // With the ":" at 0, a 12-byte reply that loses its sequence character gives 0 + 1 + 0 + (12 -
    // 2) = 11.
    int32_t newLength = colon + 1 + added + (length - body);
    if (newLength > size) return 0;
    memcpy(out, recorded, (size_t)colon + 1);
    if (added) out[colon + 1] = (uint8_t)newSequence;
    memcpy(out + colon + 1 + added, recorded + body, (size_t)(length - body));

    // The check byte follows the first EOT; it covers the frame from its ":" to that EOT.
    int32_t oldEot = body;
    while (oldEot < length && recorded[oldEot] != eot) oldEot++;
    if (oldEot + 1 >= length) return newLength;  // no check byte recorded: nothing to make anew
    int32_t newEot = oldEot - body + colon + 1 + added;
    uint8_t oldRight = check_of(recorded + colon, oldEot + 1 - colon);
    uint8_t newRight = check_of(out + colon, newEot + 1 - colon);
    uint8_t was = recorded[oldEot + 1];
    // Carries a recorded error over: was 0x25 where 0x20 was right is 5 too many, so a new right
    // value of 0x7E becomes 0x83, masked to 0x03. The top bit is kept as recorded.
    out[newEot + 1] = was == oldRight ? newRight : (uint8_t)(((was - oldRight + newRight) & 0x7F) | (was & 0x80));
    return newLength;
}

int32_t simc_answer(const SimRequest *request, uint8_t *reply, int32_t size, SimcAnswer *answer)
{
    answer->outcome = SIMC_UNMATCHED;
    answer->length = 0;
    answer->replyMs = -1;
    auto found = groups.find(key_of(request->address, request->command, request->payload, request->payloadLength));
    if (found == groups.end()) return SIMC_UNMATCHED;
    SimcGroup &g = found->second;
    const SimcRecorded &o = g.outcomes[g.next];
    // Moves on for silent outcomes too, so losses keep their place in the cycle: three outcomes
    // are served as 0, 1, 2, 0.
    g.next = g.next + 1 >= g.outcomes.size() ? 0 : g.next + 1;
    answer->replyMs = o.replyMs;
    if (!o.answered) {
        answer->outcome = SIMC_SILENT;
        return SIMC_SILENT;
    }
    answer->length = simc_reseq(o.reply.data(), (int32_t)o.reply.size(), o.sequence, request->sequence, reply, size);
    answer->outcome = SIMC_REPLY;
    return SIMC_REPLY;
}
