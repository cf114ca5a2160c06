// The settings file both testers read at start and write as the settings change.
#include "field/settings.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include "poll/poll.h"
#include "resources/resource.h"
#include "shell/shell.h"
#include "trace/file_flags.h"
#include "trace/pump_story.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0  // Windows: no symbolic links to follow
#endif

namespace {

enum KeyKind { KIND_NUMBER, KIND_CHOICE, KIND_TEXT };

struct Choice {
    const char *name;
    int32_t value;
};

struct KeySpec {
    const char *name;
    int32_t kind;
    int32_t lowest, highest;  // KIND_NUMBER
    const Choice *choices;    // KIND_CHOICE, ended by a null name
    const char *range;        // what a good value is, for the problem's text
};

const Choice onOff[] = {{"on", 1}, {"off", 0}, {nullptr, 0}};
const Choice yesNo[] = {{"yes", 1}, {"no", 0}, {nullptr, 0}};
const Choice bauds[] = {{"9600", 9600}, {"4800", 4800}, {"2400", 2400}, {"1200", 1200}, {nullptr, 0}};
const Choice dataBits[] = {{"7", 7}, {"8", 8}, {nullptr, 0}};
const Choice stopBits[] = {{"1", 1}, {"2", 2}, {nullptr, 0}};
const Choice parities[] = {{"none", 0}, {"odd", 1}, {"even", 2}, {nullptr, 0}};
// The polling functions, by the capture log's names; a one-shot is never remembered.
const Choice functions[] = {{"current-volume", FN_CURRENT_VOLUME},
                            {"stored-totals", FN_STORED_TOTALS},
                            {"sale-info", FN_SALE_INFO},
                            {"price", FN_PRICE},
                            {"meter-totals", FN_METER_TOTALS},
                            {"flow-rate-values", FN_FLOW_RATE},
                            {"status", FN_STATUS},
                            {nullptr, 0}};

// In the order of SettKey.
const KeySpec keys[SETT_KEY_COUNT] = {
    {"kit", KIND_CHOICE, 0, 0, onOff, "on or off"},
    {"com", KIND_NUMBER, 1, 9, nullptr, "a number from 1 to 9"},
    {"port-path", KIND_TEXT, 0, 0, nullptr, "a path"},
    {"baud", KIND_CHOICE, 0, 0, bauds, "9600, 4800, 2400 or 1200"},
    {"data-bits", KIND_CHOICE, 0, 0, dataBits, "7 or 8"},
    {"stop-bits", KIND_CHOICE, 0, 0, stopBits, "1 or 2"},
    {"parity", KIND_CHOICE, 0, 0, parities, "none, odd or even"},
    {"device", KIND_NUMBER, 0, 9, nullptr, "a number from 0 to 9"},
    {"function", KIND_CHOICE, 0, 0, functions,
     "current-volume, stored-totals, sale-info, price, meter-totals, flow-rate-values or status"},
    {"sequence-numbers", KIND_CHOICE, 0, 0, yesNo, "yes or no"},
    {"log-folder", KIND_TEXT, 0, 0, nullptr, "a path"},
    {"window-left", KIND_NUMBER, -SETT_PLACE_LIMIT, SETT_PLACE_LIMIT, nullptr, "a number from -32000 to 32000"},
    {"window-top", KIND_NUMBER, -SETT_PLACE_LIMIT, SETT_PLACE_LIMIT, nullptr, "a number from -32000 to 32000"},
    {"window-maximized", KIND_CHOICE, 0, 0, yesNo, "yes or no"},
    {"text-size", KIND_NUMBER, SETT_TEXT_SIZE_LOWEST, SETT_TEXT_SIZE_HIGHEST, nullptr, "a number from 6 to 96"},
    {"pump-not-moving", KIND_NUMBER, 1, SETT_PUMP_MAX_S, nullptr, "a number of seconds from 1 to 86400"},
    {"pump-held", KIND_NUMBER, 1, SETT_PUMP_MAX_S, nullptr, "a number of seconds from 1 to 86400"},
};

const SettValues defaults = {1, 1, "", 9600, 8, 1, 0, 0, FN_CURRENT_VOLUME, 0, "", 30, 50, 0, 0, 60, 300};

// The line ends a new file gets: the system's own.
#ifdef _WIN32
const char systemLineEnd[] = "\r\n";
#else
const char systemLineEnd[] = "\n";
#endif

enum {
    SHOWN_LIMIT = 24,  // characters of a bad key or value quoted in a problem
    NUMBER_DIGITS = 6,
    // The rendered text: the file's, every held value grown to the longest, every key added.
    OUT_SIZE = SETT_FILE_LIMIT + 2 * SETT_KEY_COUNT * (SETT_TEXT_SIZE_MAX + 32) + 256,
    PATH_LIMIT = 4096,
};

struct SettFile {
    char text[SETT_FILE_LIMIT];
    int32_t length;
    int32_t ignored;  // too large, or unreadable: never written over
    int32_t exists;   // the text came from a file (or was written to one)
    // The value's bytes of each key's holding line, text[start..end); start -1: none holds it.
    int32_t holderStart[SETT_KEY_COUNT];
    int32_t holderEnd[SETT_KEY_COUNT];
    int32_t holderLine[SETT_KEY_COUNT];
    int32_t problemCount;
    char problems[SETT_MAX_PROBLEMS][SETT_PROBLEM_SIZE];
    char out[OUT_SIZE];
    char target[PATH_LIMIT];
    char temporary[PATH_LIMIT + 24];
};

SettFile sett;

}  // namespace

SettValues settValues = defaults;

// ---- Reading ---------------------------------------------------------------------------

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The bytes [from, to) equal the name, whatever their case.
static int same_word(const char *from, int32_t length, const char *name)
{
    if ((int32_t)strlen(name) != length) return 0;
    for (int32_t i = 0; i < length; i++)
        if (lower((uint8_t)from[i]) != (uint8_t)name[i]) return 0;
    return 1;
}

// A quote of the file's bytes fit for a message: printable ASCII as it is, any other byte as
// "?", cut with "..." after SHOWN_LIMIT characters.
static void shown(const char *from, int32_t length, char *out, int32_t size)
{
    int32_t n = 0;
    for (int32_t i = 0; i < length && i < SHOWN_LIMIT && n < size - 4; i++) {
        uint8_t c = (uint8_t)from[i];
        out[n++] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    if (length > SHOWN_LIMIT) {
        memcpy(out + n, "...", 3);
        n += 3;
    }
    out[n] = 0;
}

__attribute__((format(printf, 2, 3))) static void problem(int32_t line, const char *format, ...)
{
    int32_t index = sett.problemCount++;
    if (index >= SETT_MAX_PROBLEMS) return;
    char *out = sett.problems[index];
    int32_t used = snprintf(out, SETT_PROBLEM_SIZE, "line %d: ", (int)line);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(out + used, (size_t)(SETT_PROBLEM_SIZE - used), format, arguments);
    va_end(arguments);
}

static int32_t *number_of(SettValues *v, int32_t key)
{
    switch (key) {
    case SETT_KIT: return &v->kit;
    case SETT_COM: return &v->comNumber;
    case SETT_BAUD: return &v->baudRate;
    case SETT_DATA_BITS: return &v->dataBits;
    case SETT_STOP_BITS: return &v->stopBits;
    case SETT_PARITY: return &v->parity;
    case SETT_DEVICE: return &v->device;
    case SETT_FUNCTION: return &v->function;
    case SETT_SEQUENCE_NUMBERS: return &v->useSequence;
    case SETT_WINDOW_LEFT: return &v->windowLeft;
    case SETT_WINDOW_TOP: return &v->windowTop;
    case SETT_WINDOW_MAXIMIZED: return &v->windowMaximized;
    case SETT_TEXT_SIZE: return &v->textSize;
    case SETT_PUMP_NOT_MOVING: return &v->pumpNotMoving;
    case SETT_PUMP_HELD: return &v->pumpHeld;
    default: return nullptr;
    }
}

static char *text_of(SettValues *v, int32_t key)
{
    return key == SETT_PORT_PATH ? v->portPath : key == SETT_LOG_FOLDER ? v->logFolder : nullptr;
}

// A text value: no control byte, no blank at either end (the reader would trim it), and
// room for it with its terminating 0.
static int text_fits(const char *from, int32_t length)
{
    if (length >= SETT_TEXT_SIZE_MAX) return 0;
    if (length > 0 && (is_blank(from[0]) || is_blank(from[length - 1]))) return 0;
    for (int32_t i = 0; i < length; i++) {
        uint8_t c = (uint8_t)from[i];
        if (c < 0x20 || c == 0x7F) return 0;
    }
    return 1;
}

// The value of key in bytes [from, from + length): 1 with *number or text set, 0 when it is
// not one the key takes.
static int read_value(int32_t key, const char *from, int32_t length, int32_t *number, char *text)
{
    const KeySpec &spec = keys[key];
    if (spec.kind == KIND_TEXT) {
        if (!text_fits(from, length)) return 0;
        memcpy(text, from, (size_t)length);
        text[length] = 0;
        return 1;
    }
    if (spec.kind == KIND_CHOICE) {
        for (const Choice *c = spec.choices; c->name != nullptr; c++) {
            if (same_word(from, length, c->name)) {
                *number = c->value;
                return 1;
            }
        }
        return 0;
    }
    int32_t at = 0, negative = 0, value = 0;
    if (length > 0 && from[0] == '-') {
        negative = 1;
        at = 1;
    }
    if (length == at || length - at > NUMBER_DIGITS) return 0;
    for (; at < length; at++) {
        if (from[at] < '0' || from[at] > '9') return 0;
        value = value * 10 + (from[at] - '0');
    }
    if (negative) value = -value;
    if (value < spec.lowest || value > spec.highest) return 0;
    *number = value;
    return 1;
}

static int32_t find_key(const char *from, int32_t length)
{
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++)
        if (same_word(from, length, keys[key].name)) return key;
    return -1;
}

// One line, text[start, end) without its line end. apply 0 only finds the holders again
// (after a write): the values stay as they are.
static void read_line(int32_t number, int32_t start, int32_t end, int apply)
{
    const char *text = sett.text;
    // A byte-order mark (Notepad's UTF-8) before the first line is not part of it.
    if (number == 1 && end - start >= 3 && memcmp(text + start, "\xEF\xBB\xBF", 3) == 0) start += 3;
    for (int32_t i = start; i < end; i++) {
        uint8_t c = (uint8_t)text[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            problem(number, "not text (a control byte, 0x%02X)", (unsigned)c);
            return;
        }
    }
    int32_t at = start;
    while (at < end && is_blank(text[at])) at++;
    if (at == end || text[at] == ';' || text[at] == '#' || text[at] == '[') return;
    int32_t equals = at;
    while (equals < end && text[equals] != '=') equals++;
    char quote[SHOWN_LIMIT + 8];
    if (equals == end) {
        shown(text + at, end - at, quote, sizeof quote);
        problem(number, "\"%s\" is not key=value", quote);
        return;
    }
    int32_t keyEnd = equals;
    while (keyEnd > at && is_blank(text[keyEnd - 1])) keyEnd--;
    int32_t key = find_key(text + at, keyEnd - at);
    if (key < 0) {
        shown(text + at, keyEnd - at, quote, sizeof quote);
        problem(number, "unknown key \"%s\"", quote);
        return;
    }
    int32_t valueStart = equals + 1, valueEnd = end;
    while (valueStart < valueEnd && is_blank(text[valueStart])) valueStart++;
    while (valueEnd > valueStart && is_blank(text[valueEnd - 1])) valueEnd--;
    if (sett.holderStart[key] >= 0) {
        problem(number, "%s is given again (line %d holds it)", keys[key].name, (int)sett.holderLine[key]);
        return;
    }
    int32_t number_read = 0;
    char text_read[SETT_TEXT_SIZE_MAX];
    if (!read_value(key, text + valueStart, valueEnd - valueStart, &number_read, text_read)) {
        if (keys[key].kind == KIND_TEXT && valueEnd - valueStart >= SETT_TEXT_SIZE_MAX)
            problem(number, "%s is too long (%d characters, at most %d)", keys[key].name, (int)(valueEnd - valueStart),
                    SETT_TEXT_SIZE_MAX - 1);
        else if (valueEnd == valueStart)
            problem(number, "%s has no value: it takes %s", keys[key].name, keys[key].range);
        else {
            shown(text + valueStart, valueEnd - valueStart, quote, sizeof quote);
            problem(number, "%s \"%s\" is not %s", keys[key].name, quote, keys[key].range);
        }
        return;
    }
    sett.holderStart[key] = valueStart;
    sett.holderEnd[key] = valueEnd;
    sett.holderLine[key] = number;
    if (!apply) return;
    if (keys[key].kind == KIND_TEXT)
        memcpy(text_of(&settValues, key), text_read, sizeof text_read);
    else
        *number_of(&settValues, key) = number_read;
}

// Every line of the text: the holders and the problems, and with apply the values.
static void read_text(int apply)
{
    sett.problemCount = 0;
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) {
        sett.holderStart[key] = -1;
        sett.holderEnd[key] = -1;
        sett.holderLine[key] = 0;
    }
    int32_t start = 0, number = 1;
    while (start < sett.length) {
        int32_t next = start;
        while (next < sett.length && sett.text[next] != '\n') next++;
        // A line ends at "\n", "\r\n", or a "\r" that ends the text.
        int32_t end = next;
        if (end > start && sett.text[end - 1] == '\r') end--;
        read_line(number, start, end, apply);
        start = next + 1;
        number++;
    }
}

void sett_init(void)
{
    settValues = defaults;
    sett.length = 0;
    sett.ignored = 0;
    sett.exists = 0;
    read_text(0);
}

int sett_parse(const char *bytes, int32_t length)
{
    sett_init();
    if (length < 0 || length > SETT_FILE_LIMIT) {
        sett.ignored = 1;
        return 0;
    }
    if (length > 0) memcpy(sett.text, bytes, (size_t)length);
    sett.length = length;
    read_text(1);
    return 1;
}

static int say(char *reason, int32_t size, const char *text)
{
    if (size > 0) snprintf(reason, (size_t)size, "%s", text);
    return 0;
}

#ifdef _WIN32
// While another program moves its save over the file, or reads it (a reader shares no delete),
// the file cannot be opened, nor replaced by MoveFileEx: a few milliseconds. Tried again for
// at most about half a second (1 ms apart, then 10 ms) before it is told.
enum { SHARED_ATTEMPTS = 50, SHORT_WAITS = 10 };

static void wait_before_trying_again(int32_t attempt)
{
    Sleep(attempt < SHORT_WAITS ? 1 : 10);
}
#endif

static int open_to_read(const char *path)
{
    for (int32_t attempt = 1;; attempt++) {
        // Not waiting on a FIFO or a device that someone put in the file's place.
        // NOLINTNEXTLINE(misc-redundant-expression): on Windows the flags its C runtime lacks are 0 (trace/file_flags.h)
        int fd = open(path, O_RDONLY | O_BINARY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#ifdef _WIN32
        if (fd < 0 && errno == EACCES && attempt < SHARED_ATTEMPTS) {
            wait_before_trying_again(attempt);
            continue;
        }
#endif
        return fd;
    }
}

int sett_load(const char *path, char *reason, int32_t size)
{
    sett_init();
    int fd = open_to_read(path);
    if (fd < 0) {
        if (errno == ENOENT) return 1;
        sett.ignored = 1;
        return say(reason, size, strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        sett.ignored = 1;
        return say(reason, size, "not a regular file");
    }
    int32_t length = 0;
    for (;;) {
        // One byte more than the limit tells a file that is too large, also one that grew.
        static char over[1];
        char *into = length < SETT_FILE_LIMIT ? sett.text + length : over;
        int32_t room = length < SETT_FILE_LIMIT ? SETT_FILE_LIMIT - length : 1;
        int n = (int)read(fd, into, (unsigned)room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            sett.ignored = 1;
            return say(reason, size, strerror(error));
        }
        if (n == 0) break;
        if (into == over) {
            close(fd);
            sett_init();
            sett.ignored = 1;
            char text[96];
            snprintf(text, sizeof text, "larger than %d bytes (%lld)", SETT_FILE_LIMIT, (long long)st.st_size);
            return say(reason, size, text);
        }
        length += n;
    }
    close(fd);
    sett.length = length;
    sett.exists = 1;
    read_text(1);
    return 1;
}

int32_t sett_given(int32_t key)
{
    return key >= 0 && key < SETT_KEY_COUNT && sett.holderStart[key] >= 0;
}

int32_t sett_problem_count(void)
{
    return sett.problemCount;
}

const char *sett_problem(int32_t index)
{
    return index >= 0 && index < sett.problemCount && index < SETT_MAX_PROBLEMS ? sett.problems[index] : "";
}

// ---- Writing ---------------------------------------------------------------------------

struct Output {
    char *out;
    int32_t size;
    int32_t used;
    int32_t full;
};

static void put(Output *o, const char *from, int32_t length)
{
    if (o->full || length > o->size - o->used) {
        o->full = 1;
        return;
    }
    memcpy(o->out + o->used, from, (size_t)length);
    o->used += length;
}

// The value as the file writes it; 0 when the value now is not one the file can hold (a
// path with a line break, a place off the range): it is then not written.
static int value_text(int32_t key, char *out, int32_t size)
{
    const KeySpec &spec = keys[key];
    if (spec.kind == KIND_TEXT) {
        const char *text = text_of(&settValues, key);
        int32_t length = (int32_t)strnlen(text, SETT_TEXT_SIZE_MAX);
        if (!text_fits(text, length)) return 0;
        snprintf(out, (size_t)size, "%s", text);
        return 1;
    }
    int32_t value = *number_of(&settValues, key);
    if (spec.kind == KIND_CHOICE) {
        for (const Choice *c = spec.choices; c->name != nullptr; c++) {
            if (c->value == value) {
                snprintf(out, (size_t)size, "%s", c->name);
                return 1;
            }
        }
        return 0;
    }
    if (value < spec.lowest || value > spec.highest) return 0;
    snprintf(out, (size_t)size, "%d", (int)value);
    return 1;
}

// 1 when the held bytes read as the value now: they are then written as they stand.
static int holder_current(int32_t key)
{
    int32_t number = 0;
    char text[SETT_TEXT_SIZE_MAX];
    int32_t start = sett.holderStart[key];
    if (!read_value(key, sett.text + start, sett.holderEnd[key] - start, &number, text)) return 0;
    if (keys[key].kind == KIND_TEXT) return strcmp(text, text_of(&settValues, key)) == 0;
    return number == *number_of(&settValues, key);
}

static const char *line_end_of_text(void)
{
    for (int32_t i = 0; i < sett.length; i++)
        if (sett.text[i] == '\n') return i > 0 && sett.text[i - 1] == '\r' ? "\r\n" : "\n";
    return systemLineEnd;
}

// NOLINTNEXTLINE(readability-non-const-parameter): written through the Output record
int32_t sett_render(char *out, int32_t size, uint32_t keep, const char *header)
{
    Output o = {out, size, 0, 0};
    char value[SETT_TEXT_SIZE_MAX];
    // The text, each held value in its place: keys in the order their values stand.
    int32_t at = 0;
    uint32_t done = 0;  // an empty value starts where the one before it ended
    for (;;) {
        int32_t next = -1;
        for (int32_t key = 0; key < SETT_KEY_COUNT; key++)
            if ((done & SETT_MASK(key)) == 0 && sett.holderStart[key] >= at &&
                (next < 0 || sett.holderStart[key] < sett.holderStart[next]))
                next = key;
        if (next < 0) break;
        done |= SETT_MASK(next);
        int32_t start = sett.holderStart[next], end = sett.holderEnd[next];
        put(&o, sett.text + at, start - at);
        if (!holder_current(next) && value_text(next, value, sizeof value))
            put(&o, value, (int32_t)strlen(value));
        else
            put(&o, sett.text + start, end - start);
        at = end;
    }
    put(&o, sett.text + at, sett.length - at);
    // The keys remembered that no line holds, at the end.
    const char *lineEnd = line_end_of_text();
    const int32_t lineEndLength = (int32_t)strlen(lineEnd);
    if (sett.length == 0 && header != nullptr) {
        put(&o, header, (int32_t)strlen(header));
        put(&o, lineEnd, lineEndLength);
    }
    int32_t ended = sett.length == 0 || sett.text[sett.length - 1] == '\n';
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) {
        if ((keep & SETT_MASK(key)) == 0 || sett.holderStart[key] >= 0) continue;
        // An empty path says nothing: no line for it.
        if (!value_text(key, value, sizeof value) || value[0] == 0) continue;
        // The last line ended: a "\r" there already is the start of its line end.
        if (!ended && sett.text[sett.length - 1] == '\r')
            put(&o, "\n", 1);
        else if (!ended)
            put(&o, lineEnd, lineEndLength);
        ended = 1;
        put(&o, keys[key].name, (int32_t)strlen(keys[key].name));
        put(&o, "=", 1);
        put(&o, value, (int32_t)strlen(value));
        put(&o, lineEnd, lineEndLength);
    }
    return o.full ? -1 : o.used;
}

static int write_all(int fd, const char *from, int32_t length)
{
    while (length > 0) {
        int n = (int)write(fd, from, (unsigned)length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return 0;
        }
        from += n;
        length -= n;
    }
    return 1;
}

static int flush_to_disk(int fd)
{
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    return fsync(fd) == 0;
#endif
}

// The temporary file takes the place of the old one in one step.
static int replace(const char *from, const char *to, char *reason, int32_t size)
{
#ifdef _WIN32
    // Refused with access denied or a sharing violation while the file is held (see
    // open_to_read); one that stays refused (made read-only) is told.
    for (int32_t attempt = 1;; attempt++) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == SHARED_ATTEMPTS) {
            char text[64];
            snprintf(text, sizeof text, "cannot replace the file (Windows error %lu)", (unsigned long)error);
            return say(reason, size, text);
        }
        wait_before_trying_again(attempt);
    }
#else
    if (rename(from, to) != 0) return say(reason, size, strerror(errno));
    // The rename itself on the disk too: the folder's entry.
    char folder[PATH_LIMIT];
    snprintf(folder, sizeof folder, "%s", to);
    char *slash = strrchr(folder, '/');
    if (slash == folder)
        slash[1] = 0;
    else if (slash != nullptr)
        *slash = 0;
    else
        snprintf(folder, sizeof folder, ".");
    int fd = open(folder, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 1;
#endif
}

// The file the bytes go to: path itself, or where its symbolic links lead (the links stay,
// their target gets the new text). A link to a file not there yet leads to that new file.
static int resolve_target(const char *path, char *target, int32_t targetSize, char *reason, int32_t size)
{
    if (snprintf(target, (size_t)targetSize, "%s", path) >= targetSize)
        return say(reason, size, "the path is too long");
#ifndef _WIN32
    enum { LINKS_FOLLOWED = 40 };  // as the system follows them
    for (int32_t hop = 0;; hop++) {
        struct stat st;
        if (lstat(target, &st) != 0) {
            if (errno == ENOENT) return 1;
            return say(reason, size, strerror(errno));
        }
        if (!S_ISLNK(st.st_mode)) return 1;
        if (hop == LINKS_FOLLOWED) return say(reason, size, strerror(ELOOP));
        char link[PATH_LIMIT];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0) return say(reason, size, strerror(errno));
        link[length] = 0;
        char *slash = strrchr(target, '/');
        if (link[0] == '/' || slash == nullptr) {
            if (snprintf(target, (size_t)targetSize, "%s", link) >= targetSize)
                return say(reason, size, "the path is too long");
        } else {
            // Relative to the link's own folder.
            int32_t folderLength = (int32_t)(slash - target) + 1;
            if (folderLength + (int32_t)length >= targetSize) return say(reason, size, "the path is too long");
            memcpy(target + folderLength, link, (size_t)length + 1);
        }
    }
#else
    return 1;
#endif
}

// -1, the descriptor that is not, with the reason.
static int refused(char *reason, int32_t size, const char *text)
{
    say(reason, size, text);
    return -1;
}

static int32_t process_id(void)
{
#ifdef _WIN32
    return (int32_t)GetCurrentProcessId();
#else
    return (int32_t)getpid();
#endif
}

// The temporary file, made anew (never one that was there, never through a link), with the
// mode the file is to keep. Its name is the file's with this process's id, so two programs
// saving the same file never share one; a file of that name can only be left by a program
// that had this id before and ended in the middle of a save: ours, removed and made again.
static int make_temporary(const char *target, char *reason, int32_t size)
{
    if (snprintf(sett.temporary, sizeof sett.temporary, "%s.%d.tmp", target, (int)process_id()) >=
        (int)sizeof sett.temporary)
        return refused(reason, size, "the path is too long");
    int keepMode = 0;
#ifndef _WIN32
    // An existing file's mode is kept: the temporary is the owner's alone until it has it.
    struct stat old;
    keepMode = stat(target, &old) == 0 && S_ISREG(old.st_mode);
#endif
    // A new file: the mode the user's umask leaves.
    int mode = keepMode ? 0600 : 0666;
    for (int32_t attempt = 0;; attempt++) {
        // NOLINTNEXTLINE(misc-redundant-expression): on Windows the flags its C runtime lacks are 0
        int fd = open(sett.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_BINARY | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
#ifndef _WIN32
            if (keepMode && fchmod(fd, old.st_mode & 07777) != 0) {
                int error = errno;
                close(fd);
                remove(sett.temporary);
                return refused(reason, size, strerror(error));
            }
#endif
            return fd;
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST || attempt > 0) return refused(reason, size, strerror(errno));
        remove(sett.temporary);  // left by a crash of a program with our id
    }
}

int sett_save(const char *path, uint32_t keep, const char *header, char *reason, int32_t size)
{
    if (sett.ignored) return say(reason, size, "the file was not read, so it is not written over");
    int32_t length = sett_render(sett.out, OUT_SIZE, keep, header);
    if (length < 0 || length > SETT_FILE_LIMIT) return say(reason, size, "the settings would not fit in the file");
    if (sett.exists && length == sett.length && memcmp(sett.out, sett.text, (size_t)length) == 0) return 1;
    if (!resolve_target(path, sett.target, sizeof sett.target, reason, size)) return 0;
    int fd = make_temporary(sett.target, reason, size);
    if (fd < 0) return 0;
    int written = write_all(fd, sett.out, length) && flush_to_disk(fd);
    int error = errno;
    if (close(fd) != 0 && written) {
        written = 0;
        error = errno;
    }
    if (!written) {
        remove(sett.temporary);
        return say(reason, size, strerror(error));
    }
    if (!replace(sett.temporary, sett.target, reason, size)) {
        remove(sett.temporary);
        return 0;
    }
    // The file now holds the rendered text: its holders are found again in it.
    memcpy(sett.text, sett.out, (size_t)length);
    sett.length = length;
    sett.exists = 1;
    read_text(0);
    return 1;
}

// ---- The core's settings ---------------------------------------------------------------

static int is_one_shot(int32_t function)
{
    return function == FN_LOAD_TOTAL || function == FN_RESET_TOTALS || function == FN_DISPENSER_TYPE;
}

static int32_t function_command(int32_t function)
{
    switch (function) {
    case FN_CURRENT_VOLUME: return IDM_CURRENT_VOLUME;
    case FN_STORED_TOTALS: return IDM_STORED_TOTALS;
    case FN_SALE_INFO: return IDM_SALE_INFO;
    case FN_PRICE: return IDM_PRICE;
    case FN_LOAD_TOTAL: return IDM_LOAD_TOTAL;
    case FN_RESET_TOTALS: return IDM_RESET_TOTALS;
    case FN_METER_TOTALS: return IDM_METER_TOTALS;
    case FN_FLOW_RATE: return IDM_FLOW_RATE_VALUES;
    case FN_STATUS: return IDM_STATUS;
    default: return 0;
    }
}

// The function the operator has chosen, as the menu shows it: a dispenser type (no item of
// its own) counts as the function it falls back to.
static int32_t function_shown(void)
{
    const PollContext &p = pollContext;
    return p.function == FN_DISPENSER_TYPE ? p.previousFunction : p.function;
}

void sett_from_core(void)
{
    const SerialSettings &s = serialSettings;
    const PollContext &p = pollContext;
    SettValues &v = settValues;
    v.comNumber = s.comNumber;
    v.baudRate = s.baudRate;
    v.dataBits = s.dataBits;
    v.stopBits = s.stopBits;
    v.parity = s.parity;
    v.device = p.device;
    int32_t function = is_one_shot(p.function) ? p.previousFunction : p.function;
    v.function = is_one_shot(function) || function_command(function) == 0 ? FN_CURRENT_VOLUME : function;
    v.useSequence = p.useSequence == 1 ? 1 : 0;
}

void sett_to_core(void)
{
    const SettValues &v = settValues;
    if (sett_given(SETT_COM)) cmd_execute(IDM_COM1 + v.comNumber - 1);
    if (sett_given(SETT_BAUD)) {
        cmd_execute(v.baudRate == 4800   ? IDM_BAUD_4800
                    : v.baudRate == 2400 ? IDM_BAUD_2400
                    : v.baudRate == 1200 ? IDM_BAUD_1200
                                         : IDM_BAUD_9600);
    }
    if (sett_given(SETT_DATA_BITS)) cmd_execute(v.dataBits == 7 ? IDM_DATA_BITS_7 : IDM_DATA_BITS_8);
    if (sett_given(SETT_STOP_BITS)) cmd_execute(v.stopBits == 2 ? IDM_STOP_BITS_2 : IDM_STOP_BITS_1);
    if (sett_given(SETT_PARITY))
        cmd_execute(v.parity == 1 ? IDM_PARITY_ODD : v.parity == 2 ? IDM_PARITY_EVEN : IDM_PARITY_NONE);
    if (sett_given(SETT_DEVICE)) cmd_execute(IDM_DEVICE_0 + v.device);
    if (sett_given(SETT_FUNCTION)) cmd_execute(function_command(v.function));
    if (sett_given(SETT_SEQUENCE_NUMBERS)) cmd_execute(v.useSequence ? IDM_SEQUENCE_YES : IDM_SEQUENCE_NO);
    pump_limits(v.pumpNotMoving, v.pumpHeld);
}

int32_t sett_command_checked(int32_t id)
{
    const SerialSettings &s = serialSettings;
    const PollContext &p = pollContext;
    if (id >= IDM_COM1 && id <= IDM_COM9) return s.comNumber == id - IDM_COM1 + 1;
    if (id >= IDM_DEVICE_0 && id <= IDM_DEVICE_9) return p.device == id - IDM_DEVICE_0;
    switch (id) {
    case IDM_BAUD_9600: return s.baudRate == 9600;
    case IDM_BAUD_4800: return s.baudRate == 4800;
    case IDM_BAUD_2400: return s.baudRate == 2400;
    case IDM_BAUD_1200: return s.baudRate == 1200;
    case IDM_STOP_BITS_1: return s.stopBits != 2;
    case IDM_STOP_BITS_2: return s.stopBits == 2;
    case IDM_DATA_BITS_7: return s.dataBits == 7;
    case IDM_DATA_BITS_8: return s.dataBits == 8;
    case IDM_PARITY_NONE: return s.parity != 1 && s.parity != 2;
    case IDM_PARITY_ODD: return s.parity == 1;
    case IDM_PARITY_EVEN: return s.parity == 2;
    case IDM_SEQUENCE_YES: return p.useSequence == 1;
    case IDM_SEQUENCE_NO: return p.useSequence != 1;
    default: break;
    }
    int32_t command = function_command(function_shown());
    return command != 0 && command == id;
}

// ---- The table, for its readers ---------------------------------------------------------

const char *sett_key_name(int32_t key)
{
    return key >= 0 && key < SETT_KEY_COUNT ? keys[key].name : "";
}

int32_t sett_key_value(int32_t key, int32_t n, char *out, int32_t size)
{
    if (key < 0 || key >= SETT_KEY_COUNT || n < 0 || size <= 0) return 0;
    const KeySpec &spec = keys[key];
    if (spec.kind == KIND_NUMBER && n < 2) {
        snprintf(out, (size_t)size, "%d", (int)(n == 0 ? spec.lowest : spec.highest));
        return 1;
    }
    if (spec.kind != KIND_CHOICE) return 0;
    for (int32_t i = 0; spec.choices[i].name != nullptr; i++) {
        if (i == n) {
            snprintf(out, (size_t)size, "%s", spec.choices[i].name);
            return 1;
        }
    }
    return 0;
}

void sett_key_values(int32_t key, char *out, int32_t size)
{
    if (size <= 0) return;
    out[0] = 0;
    if (key < 0 || key >= SETT_KEY_COUNT) return;
    const KeySpec &spec = keys[key];
    if (spec.kind == KIND_TEXT) {
        snprintf(out, (size_t)size, "text");
        return;
    }
    if (spec.kind == KIND_NUMBER) {
        snprintf(out, (size_t)size, "%d..%d", (int)spec.lowest, (int)spec.highest);
        return;
    }
    int32_t used = 0;
    for (const Choice *c = spec.choices; c->name != nullptr && used < size; c++)
        used += snprintf(out + used, (size_t)(size - used), "%s%s", used > 0 ? "|" : "", c->name);
}

int32_t sett_value_text(int32_t key, char *out, int32_t size)
{
    if (key < 0 || key >= SETT_KEY_COUNT || size <= 0) return 0;
    return value_text(key, out, size);
}

int32_t sett_default_text(int32_t key, char *out, int32_t size)
{
    if (key < 0 || key >= SETT_KEY_COUNT || size <= 0) return 0;
    const SettValues now = settValues;
    settValues = defaults;
    int32_t good = value_text(key, out, size);
    settValues = now;
    if (good && out[0] == 0) good = 0;  // an empty text: none
    return good;
}

int32_t sett_value_good(int32_t key)
{
    if (key < 0 || key >= SETT_KEY_COUNT) return 0;
    char text[SETT_TEXT_SIZE_MAX];
    if (value_text(key, text, sizeof text)) return 1;
    // A default the file cannot hold (text-size's "not given") is good too.
    SettValues fallback = defaults;
    const int32_t *now = number_of(&settValues, key), *given = number_of(&fallback, key);
    if (now != nullptr) return *now == *given;
    return strcmp(text_of(&settValues, key), text_of(&fallback, key)) == 0;
}
