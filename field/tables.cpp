// The tables printed, one entry a line (tables.h).
#include "field/tables.h"

#include <cstdint>
#include <cstring>

#include "field/line_view.h"
#include "field/settings.h"
#include "trace/stats_columns.h"

const char tablNames[] = "columns, settings, verdicts";

static const char *or_none(const char *text)
{
    return text != nullptr && text[0] != 0 ? text : "-";
}

static void print_columns(FILE *out)
{
    static const char *const formats[] = {"count", "ms", "age"};
    fputs("key\theading\tformat\tkeep\twidth\tshows\n", out);
    for (int32_t n = 0; n < excol_count(); n++) {
        const ExcolColumn &c = excol_at(n);
        char keep[16];
        if (c.keep >= EXCOL_KEEP_ALWAYS)
            snprintf(keep, sizeof keep, "always");
        else
            snprintf(keep, sizeof keep, "%d", (int)c.keep);
        const char *format = c.format >= 0 && c.format < 3 ? formats[c.format] : "-";
        fprintf(out, "%s\t%s\t%s\t%s\t%d\t%s\n", or_none(c.key), c.heading, format, keep, (int)c.width,
                or_none(c.shows));
    }
}

static void print_settings(FILE *out)
{
    fputs("key\tvalues\tdefault\tread-by\n", out);
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) {
        char values[SETT_TEXT_SIZE_MAX], value[SETT_TEXT_SIZE_MAX];
        sett_key_values(key, values, sizeof values);
        if (!sett_default_text(key, value, sizeof value)) snprintf(value, sizeof value, "-");
        uint32_t mask = SETT_MASK(key);
        const char *readBy = (SETT_TERMINAL_READS & mask) && (SETT_WINDOWS_READS & mask) ? "terminal,windows"
                             : (SETT_TERMINAL_READS & mask)                              ? "terminal"
                             : (SETT_WINDOWS_READS & mask)                               ? "windows"
                                                                                         : "-";
        fprintf(out, "%s\t%s\t%s\t%s\n", sett_key_name(key), values, value, readBy);
    }
}

static void print_verdicts(FILE *out)
{
    fputs("verdict\tevent\tshows\n", out);
    for (int32_t n = 0; n < lview_verdict_count(); n++) {
        const LviewVerdict &v = lview_verdict_at(n);
        fprintf(out, "%s\t%s\t%s\n", v.text, v.event, v.shows);
    }
}

int tabl_known(const char *name)
{
    return strcmp(name, "columns") == 0 || strcmp(name, "settings") == 0 || strcmp(name, "verdicts") == 0;
}

int tabl_print(const char *name, FILE *out)
{
    if (strcmp(name, "columns") == 0)
        print_columns(out);
    else if (strcmp(name, "settings") == 0)
        print_settings(out);
    else if (strcmp(name, "verdicts") == 0)
        print_verdicts(out);
    else
        return 0;
    return 1;
}
