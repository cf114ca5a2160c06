// The simulator's output queue.
#include "sim/sim_queue.h"

#include <cstring>

#include "sim/sim_random.h"

// Holds bytes to be written, each with the time it may leave, in one static ring. simq_schedule
// turns a fault plan into timed bytes and appends them in order of due time, so simq_due_bytes can
// stop at the first byte not yet due. That call only copies; the bytes stay queued until simq_sent
// tells how many the line took. An endless reply is stored aside and refills the ring only when it
// has run empty. simq_init must come first.
enum {
    QUEUE_SIZE = 8192,
    ENDLESS_REFILL = 64,  // bytes of an endless reply queued at a time
    NS_PER_MS = 1000000,
};

// Keeps the reply-delay stream apart from the other streams drawn from the same seed.
static const uint64_t DELAY_STREAM_SALT = 0xDE1A7;

struct SimqQueue {
    int64_t charNs;  // one character on the wire; 0 without pacing
    int32_t delayMinMs, delayMaxMs;
    uint64_t delayRandom;
    uint8_t bytes[QUEUE_SIZE];  // a ring from head, count bytes long
    int64_t due[QUEUE_SIZE];
    int32_t head, count;
    int64_t lastDue;
    int32_t lineFull;
    int32_t endless;  // an endless reply in progress
    uint8_t endlessBytes[SIMF_PLAN_SIZE];
    int32_t endlessLength, endlessNext;
    int64_t endlessSent;
    int64_t nextDelayNs;  // the next reply's delay when set (>= 0), else drawn
};

static SimqQueue queue;

static int32_t push(uint8_t byte, int64_t due)
{
    if (queue.count >= QUEUE_SIZE) return 0;
    // Wraps round the ring: head 8190 with 5 bytes held puts the next one at 8195 % 8192 = 3.
    int32_t at = (queue.head + queue.count) % QUEUE_SIZE;
    queue.bytes[at] = byte;
    queue.due[at] = due;
    queue.count++;
    queue.lastDue = due;
    return 1;
}

static void refill_endless(int64_t now)
{
    // Goes on from the last queued byte's time if that is still ahead, so a refill does not crowd
    // the characters.
    int64_t t = queue.lastDue > now ? queue.lastDue : now;
    for (int32_t i = 0; i < ENDLESS_REFILL && queue.endlessLength > 0; i++) {
        t += queue.charNs;
        if (!push(queue.endlessBytes[queue.endlessNext], t)) break;
        queue.endlessNext = (queue.endlessNext + 1) % queue.endlessLength;
        queue.endlessSent++;
    }
}

void simq_init(int64_t charNs, int32_t delayMinMs, int32_t delayMaxMs, uint32_t seed)
{
    memset(&queue, 0, sizeof queue);
    queue.charNs = charNs;
    queue.delayMinMs = delayMinMs;
    queue.delayMaxMs = delayMaxMs;
    queue.delayRandom = simr_stream(seed, DELAY_STREAM_SALT);
    // Unset is -1, because 0 is a valid delay.
    queue.nextDelayNs = -1;
}

void simq_next_delay(int64_t delayNs)
{
    queue.nextDelayNs = delayNs;
}

int64_t simq_delay_ns(void)
{
    int64_t ms = queue.delayMinMs;
    if (queue.delayMaxMs > queue.delayMinMs) ms = simr_draw(&queue.delayRandom, queue.delayMinMs, queue.delayMaxMs);
    return ms * NS_PER_MS;
}

void simq_schedule(const SimfPlan *plan, int64_t now, int64_t requestStart, int32_t frameLength)
{
    int64_t step = queue.charNs;
    int64_t t = now;
    if (queue.count > 0 && queue.lastDue + step > t) t = queue.lastDue + step;
    int32_t i = 0;
    for (; i < plan->echoLength; i++, t += step) push(plan->bytes[i], t);
    // The reply waits for the request to have passed the wire, then for the reply delay.
    int64_t start = now;
    // With 1 ms a character, a request of 8 bytes begun at 0 and handled at 3 ms has passed the
    // wire at 8 ms; a delay of 20 ms then starts the reply at 28 ms.
    int64_t wireEnd = requestStart + (int64_t)frameLength * step;
    if (wireEnd > start) start = wireEnd;
    start += queue.nextDelayNs >= 0 ? queue.nextDelayNs : simq_delay_ns();
    // A set delay serves one reply only.
    queue.nextDelayNs = -1;
    if (start < t) start = t;
    t = start;
    for (; i < plan->length; i++) {
        // The pause moves t itself, so the bytes after this one shift with it.
        t += (int64_t)plan->pauseBefore[i] * NS_PER_MS;
        if (!push(plan->bytes[i], t)) break;
        t += step;
    }
    if (plan->endless) {
        queue.endless = 1;
        memcpy(queue.endlessBytes, plan->endlessBytes, (size_t)plan->endlessLength);
        queue.endlessLength = plan->endlessLength;
        queue.endlessNext = 0;
        queue.endlessSent = 0;
    }
}

int32_t simq_stop_endless(int64_t *sent)
{
    if (!queue.endless) return 0;
    *sent = queue.endlessSent;
    simq_clear();
    return 1;
}

void simq_drop(void)
{
    queue.head = 0;
    queue.count = 0;
    queue.lineFull = 0;
}

void simq_clear(void)
{
    simq_drop();
    queue.endless = 0;
}

int32_t simq_due_bytes(int64_t now, uint8_t *bytes, int32_t capacity)
{
    if (queue.count == 0 && queue.endless) refill_endless(now);
    int32_t n = 0;
    while (n < queue.count && n < capacity && queue.due[(queue.head + n) % QUEUE_SIZE] <= now) {
        bytes[n] = queue.bytes[(queue.head + n) % QUEUE_SIZE];
        n++;
    }
    return n;
}

// The count must not exceed what simq_due_bytes returned; a smaller one leaves the rest at the
// head for the next try.
void simq_sent(int32_t count, int32_t lineFull)
{
    queue.lineFull = lineFull;
    queue.head = (queue.head + count) % QUEUE_SIZE;
    queue.count -= count;
}

void simq_writable(void)
{
    queue.lineFull = 0;
}

int32_t simq_line_full(void)
{
    return queue.lineFull;
}

int64_t simq_next_due(int64_t now)
{
    if (queue.count > 0) return queue.lineFull ? -1 : queue.due[queue.head];
    // An empty ring with an endless reply is due at once, since simq_due_bytes does the refill.
    return queue.endless ? now : -1;
}
