// KYNP: the keystroke buffer, a 100-character ring.
#include "link/link.h"

// Keys leave in the order they came: kynp_put writes, kynp_get reads, and keyCount tells a full
// ring from an empty one, since the indices are equal in both.
KeyBuffer keyBuffer;

const char kynpBanner[] = "KYNP   1.00  " VENTRA_BUILD_DATE "  " VENTRA_BUILD_TIME;

static int32_t next_key_position(int32_t position)
{
    // 98 gives 99, and 99 gives 0.
    return position + 1 > KYNP_SIZE - 1 ? 0 : position + 1;
}

void kynp_put(int32_t character)
{
    if (keyBuffer.keyCount >= KYNP_SIZE) return;
    if (irqc_enter() == 0) return;  // gate held further up: dropped, as when full
    keyBuffer.keys[keyBuffer.keyWriteIndex] = (uint8_t)(character & 0xFF);
    keyBuffer.keyWriteIndex = next_key_position(keyBuffer.keyWriteIndex);
    keyBuffer.keyCount++;
    irqc_leave();
}

int kynp_get(uint8_t *out)
{
    if (keyBuffer.keyCount <= 0) return 0;
    // To the caller a refusal looks like an empty ring; the key stays for a later call.
    if (irqc_enter() == 0) return 0;
    *out = keyBuffer.keys[keyBuffer.keyReadIndex];
    keyBuffer.keyReadIndex = next_key_position(keyBuffer.keyReadIndex);
    keyBuffer.keyCount--;
    irqc_leave();
    return 1;
}
