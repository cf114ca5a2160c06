// Request frames as the tester builds them, for the simulator's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline uint8_t check_of(const Bytes &bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return (uint8_t)((0u - sum) & 0x7F);
}

// ":" address letter [sequence] payload EOT check; sequence -1 for none.
inline Bytes request(int address, char letter, const std::string &payload, int sequence = -1)
{
    Bytes f = {':', (uint8_t)('0' + address / 10), (uint8_t)('0' + address % 10), (uint8_t)letter};
    if (sequence >= 0) f.push_back((uint8_t)sequence);
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x04);
    f.push_back(check_of(f));
    return f;
}

inline std::string eight_groups(int pump)
{
    std::string s;
    char group[8];
    for (int h = 0; h < 8; h++) {
        snprintf(group, sizeof group, " %02d%d", pump, h);
        s += group;
    }
    return s;
}

inline std::string two(int pump)
{
    char text[4];
    snprintf(text, sizeof text, "%02d", pump);
    return text;
}

// The payload the tester sends for a command letter and pump index.
inline std::string payload_for(char letter, int pump)
{
    switch (letter) {
    case 'V':
    case 'T': return eight_groups(pump);
    case 'S':
    case 'P': return two(pump);
    case 'M':
    case 'F':
    case 'Y': return " " + two(pump);
    case 'L': return "0110123456789";
    case 'O': return "GilbarcoCL";
    default: return "";
    }
}
