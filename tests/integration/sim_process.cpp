/*
 * Runs a simulator binary as a child process and reads back what it did. SimProcess::start makes a
 * fresh temporary directory for the trace, spawns the child with its stdout on a pipe and takes
 * the device path from the first line printed. stop ends the child but leaves the directory, so
 * the trace can be parsed afterwards; the next start or the destructor removes it. sim_reply_for
 * shares the spawn and read_line steps for a single run whose first line is a reply in hex.
 */
#include "sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Runs binary with args, stdout into a pipe whose descriptor is returned in *out.
int spawn(const std::string &binary, const std::vector<std::string> &args, int *out)
{
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the program that execv loads, and out of children
    // spawned later. The copy dup2 makes on descriptor 1 does not carry the flag, so stdout
    // survives.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    // The pointers refer to the caller's strings, which must stay unchanged until execv has used
    // them; execv needs the closing null.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        execv(binary.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers that the child inherited from the test
        // program. wait_for_exit then reports 127 for a binary that could not be run.
        _exit(127);
    }
    // While the parent held this end open, read_line would see no end of file after the child's
    // death and would wait out its deadline.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    *out = pipeFds[0];
    return pid;
}

// Reads from fd until a line feed, end of file or the deadline.
std::string read_line(int fd, double deadlineMs)
{
    std::string line;
    for (;;) {
        double left = deadlineMs - now_ms();
        if (left <= 0) return line;
        struct pollfd p = {fd, POLLIN, 0};
        // A time-out and an interrupted poll both go back to the deadline check. A remainder below
        // 1 ms is cut to 0, so the last moments are spent polling without a wait.
        if (poll(&p, 1, (int)left) <= 0) continue;
        char c;
        // Reading single bytes leaves whatever follows the line feed in the pipe. A line cut short
        // by end of file or the deadline is returned like a whole one.
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) return line;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

// The exit status, -1 when it had to be killed.
int wait_for_exit(int pid)
{
    double deadline = now_ms() + 5000;
    int status;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, so no zombie is left.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    // A child ended by a signal, such as a SIGTERM it does not handle, also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string TraceEvent::field(const std::string &key) const
{
    // The leading space makes the key match as a whole word: "ms" is not found in " reply-ms=30".
    std::string probe = " " + key + "=";
    size_t at = line.find(probe);
    if (at == std::string::npos) return "";
    at += probe.size();
    if (key == "hex") {
        // hex holds spaces; it runs up to the text field that follows it.
        size_t end = line.find(" text=", at);
        return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::vector<uint8_t> TraceEvent::bytes() const
{
    return bytes_of_hex(field("hex"));
}

SimProcess::~SimProcess()
{
    stop();
    remove_directory();
}

int SimProcess::start(const std::string &binary, const std::vector<std::string> &args)
{
    stop();
    remove_directory();
    char dir[] = "/tmp/ventra-sim-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 0;
    directory_ = dir;
    tracePath_ = directory_ + "/trace";
    std::vector<std::string> all = args;
    all.push_back("--trace");
    all.push_back(tracePath_);
    int out = -1;
    pid_ = spawn(binary, all, &out);
    if (pid_ < 0) return 0;
    // The pipe stays open while the simulator runs, so that nothing it prints can fail.
    stdout_ = out;
    std::string line = read_line(out, now_ms() + 10000);
    ready_ = line;
    for (const char *prefix : {"PTY ", "DEVICE ", "MONITOR "}) {
        if (line.compare(0, strlen(prefix), prefix) == 0) {
            pty_ = line.substr(strlen(prefix));
            return 1;
        }
    }
    // The child may still be running here; pid_ keeps it until stop, another start or the
    // destructor ends it. ready_ holds what was read instead of a ready line.
    return 0;
}

int SimProcess::stop()
{
    int status = -1;
    if (pid_ > 0) {
        // A suspended child would not act on SIGTERM until continued, and would end up killed
        // after the five seconds.
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        status = wait_for_exit(pid_);
        pid_ = -1;
    }
    if (stdout_ >= 0) {
        close(stdout_);
        stdout_ = -1;
    }
    return status;
}

void SimProcess::remove_directory()
{
    if (directory_.empty()) return;
    // rmdir removes only an empty directory, so the trace has to go first.
    unlink(tracePath_.c_str());
    rmdir(directory_.c_str());
    directory_.clear();
}

std::string SimProcess::trace_text() const
{
    std::ifstream in(tracePath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<TraceEvent> SimProcess::trace() const
{
    std::vector<TraceEvent> events;
    std::ifstream in(tracePath_);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written
        TraceEvent e;
        std::istringstream words(line);
        words >> e.seconds >> e.event;
        e.line = line;
        events.push_back(e);
    }
    return events;
}

std::vector<TraceEvent> SimProcess::trace(const std::string &event) const
{
    std::vector<TraceEvent> chosen;
    for (const TraceEvent &e : trace())
        if (e.event == event) chosen.push_back(e);
    return chosen;
}

std::vector<uint8_t> sim_reply_for(const std::string &binary, const std::vector<std::string> &args,
                                   const std::vector<uint8_t> &request)
{
    std::vector<std::string> all = args;
    all.push_back("--reply-for");
    all.push_back(hex_of(request));
    int out = -1;
    int pid = spawn(binary, all, &out);
    if (pid < 0) return {};
    std::string line = read_line(out, now_ms() + 10000);
    // Closed before the wait, so that a child printing more than one line cannot block on a full
    // pipe.
    close(out);
    wait_for_exit(pid);
    return bytes_of_hex(line);
}

std::string hex_of(const std::vector<uint8_t> &bytes)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i > 0) text.push_back(' ');
        text += two;
    }
    return text;
}

std::vector<uint8_t> bytes_of_hex(const std::string &hex)
{
    std::vector<uint8_t> bytes;
    int digits = 0, value = 0;
    for (char c : hex) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // Any other character ends a byte and drops a lone digit before it: "3A 4 05" gives 3A and
        // 05. Separators are optional, so "3A05" gives the same two bytes.
        if (d < 0) {
            digits = 0;
            value = 0;
            continue;
        }
        value = value * 16 + d;
        if (++digits == 2) {
            bytes.push_back((uint8_t)value);
            digits = 0;
            value = 0;
        }
    }
    return bytes;
}
