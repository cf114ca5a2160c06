// Captures written in the tests, for the tests of what is made of a capture (the field report,
// the CSV export, the facts read from an exchange): a request and a hostile reply framed with
// their check bytes, the tester's log of a few exchanges, and a throw-away folder to write in.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

inline std::string hex_of(const std::string &bytes)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(two, sizeof two, "%02X", (unsigned char)bytes[i]);
        out += (i ? " " : "") + std::string(two);
    }
    return out;
}

// A frame with its check byte: (-sum) AND 7F over the bytes before it; bad: one more.
inline std::string framed(const std::string &body, bool bad = false)
{
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    return body + (char)((((0u - sum) & 0x7F) + (bad ? 1 : 0)) & 0x7F);
}

inline std::string frame_line(double seconds, const std::string &event, const std::string &fields,
                              const std::string &bytes)
{
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%.6f", seconds);
    return std::string(stamp) + " " + event + " " + fields + " len=" + std::to_string(bytes.size()) +
           " hex=" + hex_of(bytes);
}

inline const std::string vRequest = framed(":03V 000 001 002 003 004 005 006 007\x04");
inline const std::string startNote = "0.000000 note start program=ventra-tester version=4.00 "
                                     "time=2026-12-15T08:00:00+01:00 com=1 path=/dev/ttyUSB0 baud=9600 parity=N "
                                     "data-bits=8 stop-bits=1 device=3 function=current-volume sequence-numbers=no\n";

// A reply that tries to be markup, with control bytes.
inline const std::string hostileReply = framed(
    std::string(":03V00FI</svg><script>alert(1)</script>&amp;\"'\x1b[2J") + std::string("\0\x9b", 2) + "\x04", true);

inline std::string tester_log(int32_t exchanges)
{
    std::string log = startNote;
    for (int32_t i = 0; i < exchanges; i++) {
        log += frame_line(0.1 + i, "tx", "addr=03 cmd=V seq=-", vRequest) + "\n";
        log += frame_line(0.2 + i, "rx", "addr=03 cmd=V", hostileReply) + " check=bad reply-ms=100\n";
    }
    return log;
}

struct TempDir {
    std::string path;
    // In the system's folder for temporary files, under a name no other test took (the
    // folder is made exclusively): on every system the tests run on, Wine's included.
    TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code failed;
        fs::path base = fs::temp_directory_path(failed);
        if (failed) base = ".";
        std::random_device random;
        auto clock = (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && path.empty(); attempt++) {
            fs::path made =
                base / ("ventra-report-" + std::to_string(clock + attempt) + "-" + std::to_string(random()));
            if (fs::create_directory(made, failed)) path = made.string();
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string &name, const std::string &content) const
    {
        std::ofstream(path + "/" + name, std::ios::binary) << content;
        return path + "/" + name;
    }
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}
