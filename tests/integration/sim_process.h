// ventra-sim as a child process: started with its options and a trace file of its own,
// its pseudo-terminal read from the line it prints, stopped with SIGTERM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TraceEvent {
    double seconds;
    std::string event;                                // rx, drop, noise, tx, fault, note, summary
    std::string line;                                 // the whole line
    std::string field(const std::string &key) const;  // value of key=..., "" when absent
    std::vector<uint8_t> bytes() const;               // the hex= field
};

class SimProcess {
public:
    ~SimProcess();

    // Starts binary with args (a --trace into a private directory is added). 1 when it
    // printed its ready line ("PTY PATH", "DEVICE PATH" with --device, "MONITOR PATH" with
    // --monitor) within the deadline.
    int start(const std::string &binary, const std::vector<std::string> &args);
    // SIGTERM, then its exit status; -1 when it had to be killed or was not running. The
    // trace stays readable until the next start or the end of the object.
    int stop();
    int pid() const
    {
        return pid_;
    }
    const std::string &pty() const
    {
        return pty_;
    }  // the line's path (the device's with --device)
    const std::string &ready_line() const
    {
        return ready_;
    }  // as printed, without its line feed
    const std::string &trace_path() const
    {
        return tracePath_;
    }

    std::string trace_text() const;
    std::vector<TraceEvent> trace() const;
    std::vector<TraceEvent> trace(const std::string &event) const;

private:
    void remove_directory();

    int pid_ = -1;
    int stdout_ = -1;
    std::string pty_;
    std::string ready_;
    std::string directory_;
    std::string tracePath_;
};

// The reply that binary, with args (--seed, --frozen), gives to the request frame.
// Empty when it gives none.
std::vector<uint8_t> sim_reply_for(const std::string &binary, const std::vector<std::string> &args,
                                   const std::vector<uint8_t> &request);

std::string hex_of(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> bytes_of_hex(const std::string &hex);
