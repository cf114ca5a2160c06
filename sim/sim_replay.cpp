// Replay of a capture, matched request by request.
#include "sim/sim_replay.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Answers requests from a loaded capture. simc_load sorts the recorded exchanges into groups under
// a key of address, command and payload; simc_answer builds the same key for a live request and
// plays that group's outcomes in turn. Sequence characters stay out of the key, so a request
// matches whichever one it carries, and simc_reseq then fits the recorded reply to the live one.
// Groups and counts are static, so a new load replaces the old capture.
struct SimcRecorded {
    int32_t answered;
    std::vector<uint8_t> reply;
    double replyMs;
    int32_t sequence;  // of the recorded request
};

// Outcomes keep the order of the capture; next is the index to play, and starts at 0 because the
// map value-initialises a new group.
struct SimcGroup {
    std::vector<SimcRecorded> outcomes;
    size_t next;
};

static std::map<std::string, SimcGroup> groups;
static int32_t loadedExchanges, skippedLines;

static const uint8_t eot = 0x04;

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
    if (r.size() < 5 || r[0] != ':' || r[1] < '0' || r[1] > '9' || r[2] < '0' || r[2] > '9') return 0;
    size_t start = 4 + (e.sequence >= 0 ? 1 : 0);
    size_t end = start;
    while (end < r.size() && r[end] != eot) end++;
    if (end >= r.size()) return 0;
    *key = key_of((r[1] - '0') * 10 + (r[2] - '0'), r[3], r.data() + start, (int32_t)(end - start));
    return 1;
}

static uint8_t check_of(const uint8_t *bytes, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; i++) sum += bytes[i];
    return (uint8_t)((0u - sum) & 0x7F);
}

void simc_load(const CaprCapture *capture)
{
    groups.clear();
    // Counts every exchange of the capture, also those whose request gives no key and is passed
    // over below.
    loadedExchanges = (int32_t)capture->exchanges.size();
    skippedLines = capture->skipped;
    for (const CaprExchange &e : capture->exchanges) {
        std::string key;
        if (!recorded_key(e, &key)) continue;
        SimcGroup &g = groups[key];
        g.outcomes.push_back(SimcRecorded{e.answered, e.reply, e.replyMs, e.sequence});
    }
}

int32_t simc_requests(void)
{
    return (int32_t)groups.size();
}

void simc_counts(int32_t *exchanges, int32_t *skipped)
{
    *exchanges = loadedExchanges;
    *skipped = skippedLines;
}

// out must not overlap recorded, which is still read after out has been filled. Putting "7" for a
// recorded "5" keeps the length; a newSequence of -1 makes the frame one byte shorter.
int32_t simc_reseq(const uint8_t *recorded, int32_t length, int32_t recordedSequence, int32_t newSequence,
                   uint8_t *out, int32_t size)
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
    if (recordedSequence >= 0 && body < length && recorded[body] == recordedSequence) body++;
    int32_t added = newSequence >= 0 ? 1 : 0;
    int32_t newLength = colon + 1 + added + (length - body);
    if (newLength > size) return 0;
    memcpy(out, recorded, (size_t)colon + 1);
    if (added) out[colon + 1] = (uint8_t)newSequence;
    memcpy(out + colon + 1 + added, recorded + body, (size_t)(length - body));

    // The check byte follows the first EOT; it covers the frame from its ":" to that EOT.
    int32_t oldEot = body;
    while (oldEot < length && recorded[oldEot] != eot) oldEot++;
    if (oldEot + 1 >= length) return newLength;  // no check byte recorded: nothing to make anew
    // The EOT moves with the body: in ":5AB" and an EOT it stands at index 4, and at 3 once the
    // "5" is dropped.
    int32_t newEot = oldEot - body + colon + 1 + added;
    uint8_t oldRight = check_of(recorded + colon, oldEot + 1 - colon);
    uint8_t newRight = check_of(out + colon, newEot + 1 - colon);
    uint8_t was = recorded[oldEot + 1];
    // An error in the recorded check byte is carried over: 0x13 where 0x10 was right is 3 off, so
    // a new right value of 0x20 gives 0x23.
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
    // The index is in range: simc_load puts an outcome into each group it makes, and the step
    // below wraps to 0.
    const SimcRecorded &o = g.outcomes[g.next];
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
