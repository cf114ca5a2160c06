// The capture's exchanges as CSV.
#include "trace/exchange_csv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "trace/capture.h"
#include "trace/exchange_facts.h"

const char xcsvHeader[] =
    "session,time,seconds,address,letter,pump,sequence,outcome,reply_ms,check,reply_length,reply_hex\r\n";

enum {
    XCSV_STAMP_SIZE = 40,
    XCSV_HEX_BYTES = 10000,  // a spreadsheet cell holds 32,767 characters
};

// The request the run has open: written as "open" when the run ends without its outcome (it
// counts among the run's requests, as the summary counts it).
struct XcsvOpen {
    int32_t line;  // 0: none
    double seconds;
    int32_t address;
    uint8_t command;
    int32_t sequence;
    int32_t pump;
};

struct XcsvState {
    FILE *out;
    const char *path;
    int32_t failed;  // a write failed, with errno then
    int32_t session;
    int32_t testerSide;
    char stamp[XCSV_STAMP_SIZE];  // the start note's time=, or empty
    XcsvOpen open;
    std::string row;
};

static XcsvState xcsv;

static void failed(void)
{
    if (!xcsv.failed) xcsv.failed = errno ? errno : EIO;
}

static void put(const std::string &text)
{
    if (xcsv.failed) return;
    if (!xcsv.out) {
        errno = 0;
        xcsv.out = strcmp(xcsv.path, "-") == 0 ? stdout : fopen(xcsv.path, "wb");
        if (!xcsv.out || fputs(xcsvHeader, xcsv.out) < 0) {
            failed();
            return;
        }
    }
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), xcsv.out) != text.size()) failed();
}

static void letter_cell(std::string *row, uint8_t letter)
{
    char text[8];
    if ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') || (letter >= '0' && letter <= '9'))
        snprintf(text, sizeof text, "%c", letter);
    else
        snprintf(text, sizeof text, "\\x%02X", letter);
    *row += text;
}

// session,time,seconds,address,letter,pump,sequence: the request's own cells.
static void request_cells(double seconds, int32_t address, uint8_t command, int32_t sequence, int32_t pump)
{
    char text[96];
    std::string &row = xcsv.row;
    row.clear();
    snprintf(text, sizeof text, "%d,", (int)xcsv.session);
    row += text;
    if (xcsv.stamp[0] && xfact_clock(xcsv.stamp, seconds, 1, text, sizeof text)) row += text;
    // The address as a text cell (="03"): a spreadsheet keeps its two digits. Nothing of the
    // capture can stand in it: it is the reader's number, 00 to 99.
    snprintf(text, sizeof text, ",%.6f,=\"%02d\",", seconds, (int)address);
    row += text;
    letter_cell(&row, command);
    row += ',';
    if (pump >= 0) row += std::to_string(pump + 1);  // as the screen numbers it: P# 05 is 5
    row += ',';
    if (sequence >= 0) {
        snprintf(text, sizeof text, "%02X", sequence & 0xFF);
        row += text;
    }
}

static void write_open(void)
{
    if (!xcsv.open.line) return;
    const XcsvOpen &o = xcsv.open;
    request_cells(o.seconds, o.address, o.command, o.sequence, o.pump);
    xcsv.row += ",open,,,,\r\n";
    put(xcsv.row);
    xcsv.open.line = 0;
}

static void take_exchange(const CaprExchange *e, void *)
{
    if (e->line == xcsv.open.line) xcsv.open.line = 0;
    int32_t pump = xfact_pump(e->request.data(), (int32_t)e->request.size(), e->command, e->sequence);
    request_cells(e->seconds, e->address, e->command, e->sequence, pump);
    std::string &row = xcsv.row;
    if (!e->answered) {
        row += ",timeout,,,,\r\n";
        put(row);
        return;
    }
    char text[64];
    row += xfact_refusal(e) ? ",refusal," : ",reply,";
    if (e->replyMs >= 0) {
        snprintf(text, sizeof text, "%.3f", e->replyMs);
        // 100.000 reads 100: the log's milliseconds are mostly whole.
        char *end = text + strlen(text);
        while (end[-1] == '0') *--end = 0;
        if (end[-1] == '.') end[-1] = 0;
        row += text;
    }
    row += xfact_check(e) ? ",ok," : ",bad,";
    size_t length = e->reply.size() + (size_t)e->replyCut;
    row += std::to_string(length) + ",";
    static const char digits[] = "0123456789ABCDEF";
    size_t shown = e->reply.size() < (size_t)XCSV_HEX_BYTES ? e->reply.size() : (size_t)XCSV_HEX_BYTES;
    for (size_t i = 0; i < shown; i++) {
        if (i) row += ' ';
        row += digits[e->reply[i] >> 4];
        row += digits[e->reply[i] & 15];
    }
    row += "\r\n";
    put(row);
}

static void take_line(const CaprLine *line, const char *text, int32_t length, int32_t number, void *)
{
    if (line->event == CAPR_NOTE && strcmp(line->word, "start") == 0) {
        write_open();
        xcsv.session++;
        xcsv.testerSide = line->testerSide;
        if (!xfact_field(text, length, "time", xcsv.stamp, sizeof xcsv.stamp)) xcsv.stamp[0] = 0;
        return;
    }
    if (line->event == CAPR_SUMMARY) {
        write_open();
        return;
    }
    if (xcsv.session == 0) xcsv.session = 1;  // lines before any start note: a run without its start
    int32_t request = xcsv.testerSide ? CAPR_TX : CAPR_RX;
    if (line->event == request && line->check != 0) {
        // The exchange of the request before it, if any, has just been handed on.
        xcsv.open =
            XcsvOpen{number,         line->seconds,
                     line->address,  (uint8_t)line->command,
                     line->sequence, xfact_pump(line->bytes, line->length, (uint8_t)line->command, line->sequence)};
    }
}

int32_t xcsv_write(const std::vector<std::string> &paths, const char *output, int32_t running, std::string *notes,
                   int32_t *status)
{
    notes->clear();
    for (const std::string &path : paths)
        if (strcmp(output, "-") != 0 && xfact_same_file(path.c_str(), output)) {
            *notes = std::string(output) + ": the CSV would overwrite the capture";
            *status = 2;
            return 0;
        }
    xcsv = XcsvState();
    xcsv.path = output;
    CaprSinks sinks = {take_exchange, take_line, nullptr, 1, 0};
    std::vector<std::string> ordered = xfact_in_time_order(paths);
    std::string error, lacks;
    int32_t ok = 1, any = 0;
    for (size_t i = 0; i < ordered.size() && ok; i++) {
        CaprCapture capture;
        int32_t read = capr_stream(ordered[i].c_str(), &sinks, &capture, &error);
        // A capture of trace lines without one exchange is part of the CSV all the same.
        ok = read || capture.used > 0;
        any = any || read;
        lacks += xfact_lacks(ordered[i].c_str(), &capture);
        // A request out when a capture ends: open, but the request in flight of a run still
        // going, which is no row yet.
        if (i + 1 == ordered.size() && (running || capture.stillWritten)) xcsv.open.line = 0;
        write_open();
    }
    // Captures of trace lines without one exchange still give the header.
    if (ok && !any) put("");
    errno = 0;
    if (xcsv.out && xcsv.out != stdout && fclose(xcsv.out) != 0) failed();
    if (xcsv.out == stdout && fflush(stdout) != 0) failed();
    if (!ok) {
        if (xcsv.out && xcsv.out != stdout) remove(output);
        *notes = error;
        *status = 2;
        return 0;
    }
    if (xcsv.failed) {
        *notes = std::string(output) + ": " + strerror(xcsv.failed);
        if (xcsv.out != stdout) remove(output);
        *status = 1;
        return 0;
    }
    *notes += lacks;
    *status = 0;
    return 1;
}
