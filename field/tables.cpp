// The tables printed, one entry a line (tables.h).
#include "field/tables.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "field/exchange_log.h"
#include "field/line_view.h"
#include "field/settings.h"
#include "trace/stats_columns.h"

// Renders one of four named tables as tab-separated text into a buffer the caller owns: a heading
// line, then a line for each entry. tabl_text picks the printer by name, and the printers append
// through put, which keeps the position and a sticky full mark in a Text, so they need no checks
// of their own. A new table's name has to go here, into tabl_known and into tabl_text alike.
const char tablNames[] = "columns, settings, verdicts, log-lines";

// The text so far, in the caller's buffer; full once a line did not fit.
struct Text {
    char *out;
    // used leaves out the terminating 0 and stays below size, so out + used is where the next line
    // starts.
    int32_t size, used, full;
};

static void put(Text *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void put(Text *t, const char *format, ...)
{
    // Once one line has failed to fit, a shorter one after it must not slip in and leave a gap.
    if (t->full) return;
    va_list arguments;
    va_start(arguments, format);
    int written = vsnprintf(t->out + t->used, (size_t)(t->size - t->used), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length it needed without the terminating 0, so equality is too long as
    // well: with size 10 and used 4, 6 characters do not fit but 5 do. The cut line is then
    // dropped whole.
    if (written < 0 || t->used + written >= t->size) {
        t->full = 1;
        t->out[t->used] = 0;
        return;
    }
    t->used += written;
}

static const char *or_none(const char *text)
{
    // A "-" keeps an empty field visible between its tabs.
    return text != nullptr && text[0] != 0 ? text : "-";
}

static void print_columns(Text *out)
{
    // Indexed by the column's format number, so the order matters; a number outside 0..2 prints
    // "-".
    static const char *const formats[] = {"count", "ms", "age"};
    put(out, "key\theading\tformat\tkeep\twidth\tshows\n");
    for (int32_t n = 0; n < excol_count(); n++) {
        const ExcolColumn &c = excol_at(n);
        char keep[16];
        if (c.keep >= EXCOL_KEEP_ALWAYS)
            snprintf(keep, sizeof keep, "always");
        else
            snprintf(keep, sizeof keep, "%d", (int)c.keep);
        const char *format = c.format >= 0 && c.format < 3 ? formats[c.format] : "-";
        put(out, "%s\t%s\t%s\t%s\t%d\t%s\n", or_none(c.key), c.heading, format, keep, (int)c.width, or_none(c.shows));
    }
}

static void print_settings(Text *out)
{
    put(out, "key\tvalues\tdefault\tread-by\n");
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) {
        char values[SETT_TEXT_SIZE_MAX], value[SETT_TEXT_SIZE_MAX];
        sett_key_values(key, values, sizeof values);
        if (!sett_default_text(key, value, sizeof value)) snprintf(value, sizeof value, "-");
        // For example, SETT_COM is in both masks and gives "terminal,windows", SETT_PORT_PATH
        // gives "terminal", SETT_KIT "windows".
        uint32_t mask = SETT_MASK(key);
        const char *readBy = (SETT_TERMINAL_READS & mask) && (SETT_WINDOWS_READS & mask) ? "terminal,windows"
                             : (SETT_TERMINAL_READS & mask)                              ? "terminal"
                             : (SETT_WINDOWS_READS & mask)                               ? "windows"
                                                                                         : "-";
        put(out, "%s\t%s\t%s\t%s\n", sett_key_name(key), values, value, readBy);
    }
}

static void print_verdicts(Text *out)
{
    put(out, "verdict\tevent\tshows\n");
    for (int32_t n = 0; n < lview_verdict_count(); n++) {
        const LviewVerdict &v = lview_verdict_at(n);
        put(out, "%s\t%s\t%s\n", v.text, v.event, v.shows);
    }
}

int tabl_known(const char *name)
{
    return strcmp(name, "columns") == 0 || strcmp(name, "settings") == 0 || strcmp(name, "verdicts") == 0 ||
           strcmp(name, "log-lines") == 0;
}

static void print_log_lines(Text *out)
{
    put(out, "event\tkind\tkeys\tsays\n");
    for (int32_t n = 0; n < xlog_line_count(); n++) {
        const XlogLine &line = xlog_line_at(n);
        char keys[1024];
        xlog_line_keys(n, keys, sizeof keys);
        put(out, "%s\t%s\t%s\t%s\n", line.event, or_none(line.kind), keys, line.says);
    }
}

int32_t tabl_text(const char *name, char *out, int32_t size)
{
    if (size <= 0) return -1;
    Text text = {out, size, 0, 0};
    out[0] = 0;
    if (strcmp(name, "columns") == 0)
        print_columns(&text);
    else if (strcmp(name, "settings") == 0)
        print_settings(&text);
    else if (strcmp(name, "verdicts") == 0)
        print_verdicts(&text);
    else if (strcmp(name, "log-lines") == 0)
        print_log_lines(&text);
    else
        return -1;
    // When full, out still holds the whole lines that fitted, but the caller gets -1 rather than
    // their length.
    return text.full ? -1 : text.used;
}
