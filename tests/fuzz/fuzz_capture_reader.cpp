// libFuzzer: the capture reader on arbitrary text. A capture comes from a site, a disk, a
// mail attachment: it may be cut short, hold binary junk or be no capture at all. Whatever
// the bytes, reading must not crash, read out of bounds or overflow, and every exchange it
// gives must have a request and hold what its lines said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "trace/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CaprCapture capture;
    capr_read_text((const char *)data, size, &capture);
    if (capture.used + capture.skipped != capture.lines) abort();
    for (const CaprExchange &e : capture.exchanges) {
        if (e.request.empty() || e.line < 1 || e.line > capture.lines) abort();
        if (!e.answered && e.replyMs >= 0) abort();
    }
    return 0;
}
