// libFuzzer: the settings file's reader and writer on any bytes. A settings file is edited by
// hand, copied between machines, saved by editors in other encodings, or cut short by a full
// disk: whatever it holds, reading must not crash, every value read must be one its key
// takes, the text written back with nothing changed must be the bytes read, and with every
// value changed it must keep every other line byte for byte and read back as the new values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "field/settings.h"
#include "poll/poll.h"
#include "shell/shell.h"

namespace {

const uint32_t ALL_KEYS = SETT_SERIAL_KEYS | SETT_WINDOW_KEYS | SETT_MASK(SETT_PORT_PATH) | SETT_MASK(SETT_KIT);

void check(bool good)
{
    if (!good) abort();
}

bool text_ok(const char *text)
{
    size_t length = strnlen(text, SETT_TEXT_SIZE_MAX);
    if (length >= SETT_TEXT_SIZE_MAX) return false;
    for (size_t i = 0; i < length; i++)
        if ((uint8_t)text[i] < 0x20 || text[i] == 0x7F) return false;
    return true;
}

void check_ranges(const SettValues &v)
{
    check(v.kit == 0 || v.kit == 1);
    check(v.comNumber >= 1 && v.comNumber <= 9);
    check(v.baudRate == 9600 || v.baudRate == 4800 || v.baudRate == 2400 || v.baudRate == 1200);
    check(v.dataBits == 7 || v.dataBits == 8);
    check(v.stopBits == 1 || v.stopBits == 2);
    check(v.parity >= 0 && v.parity <= 2);
    check(v.device >= 0 && v.device <= 9);
    check(v.function == FN_CURRENT_VOLUME || v.function == FN_STORED_TOTALS || v.function == FN_SALE_INFO ||
          v.function == FN_PRICE || v.function == FN_METER_TOTALS || v.function == FN_FLOW_RATE ||
          v.function == FN_STATUS);
    check(v.useSequence == 0 || v.useSequence == 1);
    check(v.windowLeft >= -SETT_PLACE_LIMIT && v.windowLeft <= SETT_PLACE_LIMIT);
    check(v.windowTop >= -SETT_PLACE_LIMIT && v.windowTop <= SETT_PLACE_LIMIT);
    check(v.windowMaximized == 0 || v.windowMaximized == 1);
    check(v.textSize == 0 || (v.textSize >= SETT_TEXT_SIZE_LOWEST && v.textSize <= SETT_TEXT_SIZE_HIGHEST));
    check(text_ok(v.portPath) && text_ok(v.logFolder));
}

// Other good values, picked by the input's size so that each run changes them differently.
SettValues changed(const SettValues &v, size_t size)
{
    static const int32_t bauds[] = {9600, 4800, 2400, 1200};
    static const int32_t functions[] = {FN_CURRENT_VOLUME, FN_STORED_TOTALS, FN_SALE_INFO, FN_PRICE,
                                        FN_METER_TOTALS,   FN_FLOW_RATE,     FN_STATUS};
    SettValues c = v;
    c.kit = 1 - v.kit;
    c.comNumber = v.comNumber % 9 + 1;
    c.baudRate = bauds[(size + 1) % 4] == v.baudRate ? bauds[(size + 2) % 4] : bauds[(size + 1) % 4];
    c.dataBits = 15 - v.dataBits;
    c.stopBits = 3 - v.stopBits;
    c.parity = (v.parity + 1) % 3;
    c.device = (v.device + 1) % 10;
    c.function = functions[size % 7] == v.function ? functions[(size + 1) % 7] : functions[size % 7];
    c.useSequence = 1 - v.useSequence;
    c.windowLeft = v.windowLeft == -7 ? 7 : -7;
    c.windowTop = (int32_t)(size % 1000) == v.windowTop ? 1001 : (int32_t)(size % 1000);
    c.windowMaximized = 1 - v.windowMaximized;
    c.textSize = v.textSize == 24 ? 25 : 24;
    snprintf(c.portPath, sizeof c.portPath, "/dev/ttyUSB%zu", size % 100 + (strcmp(v.portPath, "/dev/ttyUSB0") == 0));
    snprintf(c.logFolder, sizeof c.logFolder, "C:\\Logs %zu%s", size, v.logFolder[0] == 'C' ? "x" : "");
    return c;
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
    check_ranges(settValues);
    check(sett_problem_count() >= 0);
    for (int32_t i = 0; i < sett_problem_count() && i < SETT_MAX_PROBLEMS; i++)
        check(strncmp(sett_problem(i), "line ", 5) == 0);
    // The values into the core and out again: still in range.
    sett_to_core();
    sett_from_core();
    check_ranges(settValues);

    // Nothing changed: the bytes read.
    sett_parse(text, (int32_t)size);
    int32_t length = sett_render(out, sizeof out, 0, nullptr);
    check(length == (int32_t)size && memcmp(out, text, size) == 0);

    // Every value changed: the lines that held none are the same, in the same places; each
    // changed line keeps its key and "=" as they were.
    int32_t given = 0;
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) given += sett_given(key);
    const SettValues now = changed(settValues, size);
    settValues = now;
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
    const SettValues &v = settValues;
    check(v.kit == now.kit && v.comNumber == now.comNumber && v.baudRate == now.baudRate &&
          v.dataBits == now.dataBits && v.stopBits == now.stopBits && v.parity == now.parity &&
          v.device == now.device && v.function == now.function && v.useSequence == now.useSequence &&
          v.windowLeft == now.windowLeft && v.windowTop == now.windowTop && v.windowMaximized == now.windowMaximized &&
          v.textSize == now.textSize);
    check(strcmp(v.portPath, now.portPath) == 0 && strcmp(v.logFolder, now.logFolder) == 0);
    return 0;
}
