// The status line: the main window's title, built anew from the settings and the engine.
#include <cstdio>

#include "platform/platform.h"
#include "poll/poll.h"
#include "shell/shell.h"

static const char *function_abbreviation(int32_t function)
{
    switch (function) {
    case FN_CURRENT_VOLUME: return "CV";
    case FN_STORED_TOTALS: return "ST";
    case FN_SALE_INFO: return "SI";
    case FN_LOAD_TOTAL: return "LT";
    case FN_RESET_TOTALS: return "RT";
    case FN_METER_TOTALS: return "MT";
    case FN_FLOW_RATE: return "FRT";
    default: return "";
    }
}

// The indicator flips with every step of its counter; a counter out of range goes back to 0.
static char activity(int32_t *counter)
{
    switch (*counter) {
    case 0:
    case 2: return '*';
    case 1:
    case 3: return '0';
    default: *counter = 0; return '*';
    }
}

void status_line_build(char *out, int32_t size)
{
    const PollContext &p = pollContext;
    const SerialSettings &s = serialSettings;
    const char *parity = s.parity == 1 ? "O" : s.parity == 2 ? "E" : "N";
    char settings[96];
    snprintf(settings, sizeof settings, "%s %d, %d, %s, %d, %d", p.activePort != 0 ? "A" : "D", (int)s.comNumber,
             (int)s.baudRate, parity, (int)s.dataBits, (int)s.stopBits);
    char transmit = activity(&pollContext.txCount);
    char receive = activity(&pollContext.rxCount);
    snprintf(out, (size_t)size, "%s %s  (D-%d) (F-%s)  (SP: %s)          (%s)                  T:%c  R:%c", programName,
             programVersion, (int)p.address, function_abbreviation(p.function), settings, buildDate, transmit, receive);
}

void status_line_update(void)
{
    char title[STATUS_LINE_SIZE];
    status_line_build(title, sizeof title);
    plat_set_title(title);
}
