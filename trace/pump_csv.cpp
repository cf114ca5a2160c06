// The sales seen in a capture, as CSV.
#include "trace/pump_csv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "trace/capture.h"
#include "trace/exchange_facts.h"
#include "trace/pump_story.h"

const char pcsvHeader[] = "session,start_s,end_s,duration_s,address,pump,hose,volume\r\n";

struct PcsvState {
    FILE *out;
    const char *path;
    int32_t failed;  // a write failed, with errno then
    int32_t session;
};

static PcsvState pcsv;

static void put(const char *text)
{
    if (pcsv.failed) return;
    if (!pcsv.out) {
        errno = 0;
        pcsv.out = strcmp(pcsv.path, "-") == 0 ? stdout : fopen(pcsv.path, "wb");
        if (!pcsv.out || fputs(pcsvHeader, pcsv.out) < 0) {
            pcsv.failed = errno ? errno : EIO;
            return;
        }
    }
    errno = 0;
    if (fputs(text, pcsv.out) < 0 && !pcsv.failed) pcsv.failed = errno ? errno : EIO;
}

// The volume is the device's text: digits and a point, nothing a spreadsheet takes for a formula.
// The address and pump as the exchanges' CSV has them: the address a text cell (="03") that
// keeps its two digits, the pump as the screen numbers it (P# 05 is 5).
static void write_sale(const PumpSale *s, int32_t address, int32_t pump)
{
    char volume[PUMP_TEXT];
    int32_t n = 0;
    for (const char *c = s->volume; *c && n < PUMP_TEXT - 1; c++)
        if ((*c >= '0' && *c <= '9') || *c == '.') volume[n++] = *c;
    volume[n] = 0;
    char row[160];
    if (s->to >= 0)
        snprintf(row, sizeof row, "%d,%.3f,%.3f,%.3f,=\"%02d\",%d,%d,%s\r\n", (int)pcsv.session, s->from, s->to,
                 s->to - s->from, (int)address, (int)pump + 1, (int)s->hose, volume);
    else
        snprintf(row, sizeof row, "%d,%.3f,,,=\"%02d\",%d,%d,%s\r\n", (int)pcsv.session, s->from, (int)address,
                 (int)pump + 1, (int)s->hose, volume);
    put(row);
}

// The session's sales still flowing at its end, then a story afresh for the next.
static void end_session(void)
{
    for (int32_t a = 0; a < PUMP_ADDRESSES; a++)
        for (int32_t p = 0; p < PUMP_PUMPS; p++) {
            const PumpSale *s = pump_sale(pump_record(a, p), 0);
            if (s != nullptr && s->to < 0) write_sale(s, a, p);
        }
    pump_clear();
}

static void take_exchange(const CaprExchange *e, void *)
{
    if (pcsv.session == 0) pcsv.session = 1;  // lines before any start note: a run without its start
    pump_request(e->address, e->command);
    int32_t pump = xfact_pump(e->request.data(), (int32_t)e->request.size(), e->command, e->sequence);
    const PumpRecord *r = pump_record(e->address, pump);
    if (r == nullptr) return;
    double at = e->seconds + (e->replyMs >= 0 ? e->replyMs / 1000 : 0);
    if (!e->answered) {
        pump_timeout(at, e->address, pump);
    } else if (e->refused || xfact_refusal(e)) {
        pump_refused(at, e->address, pump);
    } else if (xfact_check(e)) {
        const PumpSale *before = pump_sale(r, 0);
        int32_t open = before != nullptr && before->to < 0;
        pump_reply(at, e->address, e->command, pump, e->reply.data(), (int32_t)e->reply.size(),
                   e->sequence >= 0 ? 1 : 0);
        if (open && before->to >= 0) write_sale(before, e->address, pump);
    }
}

static void take_line(const CaprLine *line, const char *, int32_t, int32_t, void *)
{
    if (line->event == CAPR_NOTE && strcmp(line->word, "start") == 0) {
        end_session();
        pcsv.session++;
    } else if (line->event == CAPR_SUMMARY) {
        end_session();
    }
}

int32_t pcsv_write(const char *path, const char *output, std::string *notes, int32_t *status)
{
    notes->clear();
    if (strcmp(output, "-") != 0 && xfact_same_file(path, output)) {
        *notes = std::string(output) + ": the CSV would overwrite the capture";
        *status = 2;
        return 0;
    }
    pcsv = PcsvState();
    pcsv.path = output;
    pump_clear();
    CaprSinks sinks = {take_exchange, take_line, nullptr, 1, 0};
    CaprCapture capture;
    std::string error;
    int32_t ok = capr_stream(path, &sinks, &capture, &error);
    end_session();
    // A capture of trace lines without one sale still gives its header.
    if (ok || capture.used > 0) {
        ok = 1;
        put("");
    }
    errno = 0;
    if (pcsv.out && pcsv.out != stdout && fclose(pcsv.out) != 0 && !pcsv.failed) pcsv.failed = errno ? errno : EIO;
    if (pcsv.out == stdout && fflush(stdout) != 0 && !pcsv.failed) pcsv.failed = errno ? errno : EIO;
    if (!ok) {
        if (pcsv.out && pcsv.out != stdout) remove(output);
        *notes = error;
        *status = 2;
        return 0;
    }
    if (pcsv.failed) {
        *notes = std::string(output) + ": " + strerror(pcsv.failed);
        if (pcsv.out != stdout) remove(output);
        *status = 1;
        return 0;
    }
    char text[160];
    if (capture.skipped > 0) {
        snprintf(text, sizeof text, "%s: %d lines are not trace lines (the first is line %d): skipped\n", path,
                 (int)capture.skipped, (int)capture.firstSkipped);
        *notes += text;
    }
    *status = 0;
    return 1;
}
