// libFuzzer: the settings file's reader and writer on any bytes. A settings file is edited by
// hand, copied between machines, saved by editors in other encodings, or cut short by a full
// disk: whatever it holds, reading must not crash, every value read must be one its key
// takes, the text written back with nothing changed must be the bytes read, and with every
// value changed it must keep every other line byte for byte and read back as the new values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "field/settings.h"
#include "shell/shell.h"

namespace {

// Every key of the table.
const uint32_t ALL_KEYS = (1u << SETT_KEY_COUNT) - 1;

void check(bool good)
{
    if (!good) abort();
}

// Every value one its key takes (the settings table's ranges and choices), or its default.
void check_ranges(void)
{
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) check(sett_value_good(key) == 1);
}

// Each key's value now as the file writes it ("" where the file cannot hold it).
std::vector<std::string> texts_now(void)
{
    std::vector<std::string> texts;
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) {
        char text[SETT_TEXT_SIZE_MAX] = "";
        if (!sett_value_text(key, text, sizeof text)) text[0] = 0;
        texts.emplace_back(text);
    }
    return texts;
}

// Other good values for every key, taken from the settings table (a choice, a number's
// lowest or highest; a text made here), picked by the input's size so that each run changes
// them differently: the values of a text of "key=value" lines read by the reader. The
// module's text is that text afterwards.
SettValues changed(size_t size)
{
    const std::vector<std::string> before = texts_now();
    std::string text;
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) {
        char value[SETT_TEXT_SIZE_MAX] = "";
        int32_t count = 0;
        while (sett_key_value(key, count, value, sizeof value)) count++;
        for (int32_t i = 0; i < count; i++) {
            sett_key_value(key, (int32_t)((size + (size_t)i) % (size_t)count), value, sizeof value);
            if (before[(size_t)key] != value) break;
        }
        if (count == 0) snprintf(value, sizeof value, "/v %zu%s", size, before[(size_t)key][0] == '/' ? "x" : "");
        text += std::string(sett_key_name(key)) + "=" + value + "\n";
    }
    check(sett_parse(text.data(), (int32_t)text.size()) == 1 && sett_problem_count() == 0);
    check(texts_now() != before);
    return settValues;
}

std::vector<std::string> lines_of(const char *text, size_t length)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] != '\n') continue;
        lines.emplace_back(text + start, i - start);
        start = i + 1;
    }
    if (start < length) lines.emplace_back(text + start, length - start);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char out[SETT_FILE_LIMIT * 2];
    if (size > SETT_FILE_LIMIT + 1) size = SETT_FILE_LIMIT + 1;
    const char *text = (const char *)data;
    shell_init();
    if (!sett_parse(text, (int32_t)size)) {
        check(size > SETT_FILE_LIMIT);
        return 0;
    }
    check_ranges();
    check(sett_problem_count() >= 0);
    for (int32_t i = 0; i < sett_problem_count() && i < SETT_MAX_PROBLEMS; i++)
        check(strncmp(sett_problem(i), "line ", 5) == 0);
    // The values into the core and out again: still in range.
    sett_to_core();
    sett_from_core();
    check_ranges();

    // Every value changed, worked out from the values read; then nothing changed: the bytes read.
    sett_parse(text, (int32_t)size);
    const SettValues now = changed(size);
    sett_parse(text, (int32_t)size);
    int32_t length = sett_render(out, sizeof out, 0, nullptr);
    check(length == (int32_t)size && memcmp(out, text, size) == 0);

    // Every value changed: the lines that held none are the same, in the same places; each
    // changed line keeps its key and "=" as they were.
    int32_t given = 0;
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) given += sett_given(key);
    settValues = now;
    const std::vector<std::string> expected = texts_now();
    length = sett_render(out, sizeof out, ALL_KEYS, "; settings");
    check(length >= 0);
    const std::vector<std::string> before = lines_of(text, size), after = lines_of(out, (size_t)length);
    check(after.size() >= before.size());
    int32_t differing = 0;
    for (size_t i = 0; i < before.size(); i++) {
        std::string line = after[i];
        // The last line of a text without a line end gets one when keys are added after it.
        if (i + 1 == before.size() && text[size - 1] != '\n' && line.size() == before[i].size() + 1 &&
            line.back() == '\r')
            line.pop_back();
        if (line == before[i]) continue;
        differing++;
        size_t equals = before[i].find('=');
        check(equals != std::string::npos && line.compare(0, equals + 1, before[i], 0, equals + 1) == 0);
    }
    check(differing <= given);

    // Read back: the new values, every one.
    std::string written(out, (size_t)length);
    check(sett_parse(written.data(), (int32_t)written.size()) == 1);
    check(texts_now() == expected);
    return 0;
}
