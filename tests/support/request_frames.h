// Request frames as the tester sends them, for every C++ test suite (unit, simulator,
// integration): ":", the two address digits, the command letter, [the sequence character],
// the payload, EOT, and the check byte: (-sum) AND 0x7F over every byte before it.
// tests/unit/link_frame_test.cpp keeps its expected frames written out byte by byte on
// purpose: that suite is the independent check of these builders and of the engine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline uint8_t check_byte_of(const Bytes &bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return (uint8_t)((0u - sum) & 0x7F);
}

// The payload without its EOT, which is added here; sequence -1 for none.
inline Bytes request_frame(int address, char letter, const std::string &payload, int sequence = -1)
{
    Bytes f = {':', (uint8_t)('0' + address / 10), (uint8_t)('0' + address % 10), (uint8_t)letter};
    if (sequence >= 0) f.push_back((uint8_t)sequence);
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x04);
    f.push_back(check_byte_of(f));
    return f;
}

inline std::string two_digits(int value)
{
    char text[8];
    snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The eight hose groups of a Current Volume or Stored Totals request: " pp0 pp1 ... pp7".
inline std::string eight_hoses(int pump)
{
    std::string text;
    for (int hose = 0; hose < 8; hose++) text += " " + two_digits(pump) + (char)('0' + hose);
    return text;
}
