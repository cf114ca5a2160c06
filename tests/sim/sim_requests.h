// Request frames as the tester builds them, for the simulator's tests: the shared builders
// of tests/support/request_frames.h, and the payload of each command letter.
#pragma once

#include <string>

#include "tests/support/request_frames.h"

// The simulator suites' short names for the shared builders.
inline uint8_t check_of(const Bytes &bytes)
{
    return check_byte_of(bytes);
}
inline Bytes request(int address, char letter, const std::string &payload, int sequence = -1)
{
    return request_frame(address, letter, payload, sequence);
}
inline std::string eight_groups(int pump)
{
    return eight_hoses(pump);
}
inline std::string two(int pump)
{
    return two_digits(pump);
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
