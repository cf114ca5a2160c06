// Replays the Current Volume replies of a ventra-sim trace through the real screen and
// views, as the tester got them, and prints the grid as the terminal front end draws it
// after each of the last few replies. The end-to-end test of device control bytes
// compares ventra-tester's screen with these grids.
//
// Usage: e2e_replay TRACE [LAST]   (LAST: how many of the final grids, default 4)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/terminal/text.h"
#include "platform/platform.h"
#include "screen/screen.h"

void plat_screen_changed(int, PlatArea) {}

namespace {

struct Exchange {
    int pump;
    std::vector<uint8_t> reply;
};

std::vector<uint8_t> hex_field(const std::string &line)
{
    std::vector<uint8_t> bytes;
    size_t at = line.find(" hex=");
    size_t end = line.find(" text=");
    if (at == std::string::npos || end == std::string::npos) return bytes;
    for (size_t i = at + 5; i + 1 < end; i += 3)
        bytes.push_back((uint8_t)strtol(line.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

void print_grid(size_t done)
{
    printf("== %zu\n", done);
    for (int r = 0; r < SCREEN_ROWS; r++) {
        for (int c = 0; c < SCREEN_COLUMNS; c++) {
            int placeholder;
            int glyph = text_cell_glyph(screen.cells[r][c], 1, &placeholder);
            putchar(r == screen.cursorRow && c == screen.cursorColumn ? '_' : glyph);
        }
        putchar('\n');
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    size_t last = argc > 2 ? (size_t)strtoul(argv[2], nullptr, 10) : 4;
    FILE *trace = fopen(argv[1], "r");
    if (trace == nullptr) return 2;
    std::vector<Exchange> exchanges;
    int pump = -1;
    char buffer[8192];
    while (fgets(buffer, sizeof buffer, trace) != nullptr) {
        std::string line(buffer);
        size_t first = line.find(' ');
        if (first == std::string::npos) continue;
        std::string event = line.substr(first + 1, line.find(' ', first + 1) - first - 1);
        if (event == "rx" && line.find(" cmd=V ") != std::string::npos) {
            std::vector<uint8_t> request = hex_field(line);
            pump = request.size() > 6 ? (request[5] - '0') * 10 + (request[6] - '0') : -1;
        } else if (event == "tx" && pump >= 0) {
            exchanges.push_back(Exchange{pump, hex_field(line)});
            pump = -1;
        }
    }
    fclose(trace);

    // The reply store keeps what earlier, longer replies left beyond the current one.
    uint8_t store[500] = {0};
    disp_init();
    disp_reset();
    size_t firstPrinted = exchanges.size() > last ? exchanges.size() - last : 0;
    if (firstPrinted == 0) print_grid(0);
    for (size_t i = 0; i < exchanges.size(); i++) {
        const std::vector<uint8_t> &reply = exchanges[i].reply;
        memcpy(store, reply.data(), reply.size() < sizeof store ? reply.size() : sizeof store);
        disp_current_volume(exchanges[i].pump, store, 0);
        if (i + 1 > firstPrinted) print_grid(i + 1);
    }
    return 0;
}
