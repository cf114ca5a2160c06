// Compares captures for the capture and replay tests, with the program's own capture
// reader. Prints what differs and exits 1; prints a one-line account and exits 0 when
// everything agrees.
//
//   capture_compare log TRACE LOG        the tester's log against the simulator's trace: every
//                                        request, reply and held byte the same, in order, and
//                                        the summary's counts those of the lines above it
//   capture_compare replayed FIRST LOG   every reply in LOG is one recorded in FIRST for the
//                                        same request, every time-out one recorded there too
//   capture_compare pairs A B            the same request/reply pairs in both
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trace/capture.h"

namespace {

int failures = 0;

void fail(const char *format, const std::string &a, const std::string &b = "")
{
    fprintf(stderr, "MISMATCH: ");
    fprintf(stderr, format, a.c_str(), b.c_str());
    fputc('\n', stderr);
    failures++;
}

std::string hex(const std::vector<uint8_t> &b)
{
    std::string s;
    char two[4];
    for (size_t i = 0; i < b.size(); i++) {
        snprintf(two, sizeof two, i ? " %02X" : "%02X", b[i]);
        s += two;
    }
    return s;
}

std::string read_all(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct Line {
    CaprLine parsed;
    std::string text;
};

std::vector<Line> parsed_lines(const char *path)
{
    std::vector<Line> out;
    for (const std::string &text : lines_of(read_all(path))) {
        static CaprLine l;
        if (!capr_parse_line(text.data(), (int32_t)text.size(), &l)) continue;
        out.push_back({l, text});
    }
    return out;
}

std::vector<uint8_t> bytes_of(const CaprLine &l)
{
    return std::vector<uint8_t>(l.bytes, l.bytes + l.length);
}

long field(const std::string &line, const std::string &key)
{
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return -1;
    return strtol(line.c_str() + at + key.size() + 2, nullptr, 10);
}

// The simulator's trace: per request received, the bytes it sent back (empty: none).
struct Served {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
    int replied;
};

int compare_log(const char *tracePath, const char *logPath)
{
    std::vector<Served> served;
    for (const Line &l : parsed_lines(tracePath)) {
        if (l.parsed.event == CAPR_RX) served.push_back({bytes_of(l.parsed), {}, 0});
        if (l.parsed.event == CAPR_TX && !served.empty()) {
            std::vector<uint8_t> b = bytes_of(l.parsed);
            served.back().reply.insert(served.back().reply.end(), b.begin(), b.end());
            served.back().replied = 1;
        }
    }
    size_t request = 0;
    long requests = 0, replies = 0, timeouts = 0, checkBad = 0, discarded = 0, echoes = 0, unsent = 0;
    // What the simulator sent that the log has not accounted for yet: from each request on,
    // its reply; bytes after a check byte (junk after a reply) wait there for the clean line
    // before the next request. Within an exchange, the log notes the request's echo and the
    // bytes thrown away before the reply's start, in the order they came.
    std::vector<uint8_t> stream;
    int summarised = 0;
    for (const Line &l : parsed_lines(logPath)) {
        const CaprLine &c = l.parsed;
        if (c.event == CAPR_TX) {
            if (request >= served.size()) {
                fail("the log's request %s is not in the trace", hex(bytes_of(c)));
                break;
            }
            if (bytes_of(c) != served[request].request)
                fail("request %s differs from the one the simulator received, %s", hex(bytes_of(c)),
                     hex(served[request].request));
            stream.insert(stream.end(), served[request].reply.begin(), served[request].reply.end());
            request++;
            requests++;
        } else if (c.event == CAPR_RX || c.event == CAPR_TIMEOUT) {
            std::vector<uint8_t> got = bytes_of(c);
            if (c.event == CAPR_RX) {
                replies++;
                if (c.check == 0) checkBad++;
            } else {
                timeouts++;
            }
            // A reply is what was sent up to its check byte; the rest waits for the next request.
            if (got.size() > stream.size() || !std::equal(got.begin(), got.end(), stream.begin())) {
                fail(c.event == CAPR_RX ? "reply %s differs from what the simulator sent, %s"
                                        : "time-out holding %s, but the simulator sent %s",
                     hex(got), hex(stream));
                stream.clear();
                continue;
            }
            stream.erase(stream.begin(), stream.begin() + (long)got.size());
            if (c.event == CAPR_TIMEOUT && !stream.empty())
                fail("time-out holding %s, but the simulator sent more: %s", hex(got), hex(stream));
        } else if (c.event == CAPR_NOTE && !strcmp(c.word, "discarded")) {
            long n = field(l.text, "bytes");
            discarded += n;
            if (n <= 0 || (size_t)n > stream.size())
                fail("%s: the simulator sent no such bytes (%s left)", l.text, std::to_string(stream.size()));
            else
                stream.erase(stream.begin(), stream.begin() + n);
        } else if (c.event == CAPR_NOTE && !strcmp(c.word, "echo")) {
            long n = field(l.text, "bytes");
            echoes++;
            std::vector<uint8_t> echoed = request > 0 ? served[request - 1].request : std::vector<uint8_t>();
            if (n != (long)echoed.size() || stream.size() < echoed.size() ||
                !std::equal(echoed.begin(), echoed.end(), stream.begin()))
                fail("%s: the simulator sent no echo of the request here (%s)", l.text, hex(stream));
            else
                stream.erase(stream.begin(), stream.begin() + n);
        } else if (c.event == CAPR_NOTE && !strcmp(c.word, "unsent")) {
            unsent++;
        } else if (c.event == CAPR_SUMMARY && field(l.text, "addr") < 0) {
            summarised = 1;
            long figures[6] = {field(l.text, "requests"),  field(l.text, "replies"),   field(l.text, "timeouts"),
                               field(l.text, "check-bad"), field(l.text, "discarded"), field(l.text, "echoes")};
            long counted[6] = {requests, replies, timeouts, checkBad, discarded, echoes};
            for (int i = 0; i < 6; i++)
                if (figures[i] != counted[i])
                    fail("summary %s does not count the lines above it (%s)", l.text, std::to_string(counted[i]));
        }
    }
    if (!summarised) fail("no summary in the log%s", "");
    if (requests == 0 || replies == 0) fail("nothing logged%s", "");
    printf("log: %ld requests, %ld replies (%ld with a bad check byte), %ld time-outs, %ld bytes discarded, %ld "
           "echoes, %ld requests unsent, all as the simulator has them\n",
           requests, replies, checkBad, timeouts, discarded, echoes, unsent);
    return failures ? 1 : 0;
}

std::string key_of(const CaprExchange &e)
{
    return hex(e.request);
}

int compare_replayed(const char *firstPath, const char *logPath)
{
    CaprCapture first, again;
    std::string error;
    if (!capr_read_file(firstPath, &first, &error) || !capr_read_file(logPath, &again, &error)) {
        fail("%s", error);
        return 1;
    }
    std::map<std::string, std::set<std::string>> recorded;  // request: replies ("" for none)
    for (const CaprExchange &e : first.exchanges) recorded[key_of(e)].insert(e.answered ? hex(e.reply) : "");
    int served = 0;
    for (const CaprExchange &e : again.exchanges) {
        auto found = recorded.find(key_of(e));
        if (found == recorded.end()) {
            fail("request %s was never recorded", key_of(e));
            continue;
        }
        std::string got = e.answered ? hex(e.reply) : "";
        if (!found->second.count(got)) fail("request %s got %s, which was never recorded for it", key_of(e), got);
        served++;
    }
    if (served == 0) fail("nothing replayed%s", "");
    printf("replayed: %d exchanges, each as recorded\n", served);
    return failures ? 1 : 0;
}

int compare_pairs(const char *a, const char *b)
{
    CaprCapture one, two;
    std::string error;
    if (!capr_read_file(a, &one, &error) || !capr_read_file(b, &two, &error)) {
        fail("%s", error);
        return 1;
    }
    if (one.exchanges.size() != two.exchanges.size())
        fail("%s exchanges against %s", std::to_string(one.exchanges.size()), std::to_string(two.exchanges.size()));
    for (size_t i = 0; i < one.exchanges.size() && i < two.exchanges.size(); i++) {
        const CaprExchange &x = one.exchanges[i], &y = two.exchanges[i];
        if (x.request != y.request) fail("request %s against %s", hex(x.request), hex(y.request));
        if (x.answered != y.answered || x.reply != y.reply) fail("reply %s against %s", hex(x.reply), hex(y.reply));
    }
    printf("pairs: %zu exchanges in both\n", one.exchanges.size());
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "log")) return compare_log(argv[2], argv[3]);
    if (argc == 4 && !strcmp(argv[1], "replayed")) return compare_replayed(argv[2], argv[3]);
    if (argc == 4 && !strcmp(argv[1], "pairs")) return compare_pairs(argv[2], argv[3]);
    fprintf(stderr, "usage: capture_compare log TRACE LOG | replayed FIRST LOG | pairs A B\n");
    return 2;
}
