// ventra-sim's command line: usage text and parsing.
#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include "shell/version.h"

// Turns the command line into a SimOptions record and prints the help, the list of fault kinds and
// the usage errors. simo_parse fills in the defaults, then passes each option getopt_long finds to
// take_option, which checks the value, often through a small parse function, and stores it. The
// parse functions answer 1 for good text and 0 for bad; take_option turns that 0 into a simo_fail
// message. A result other than SIMO_RUN ends the parse at once, and options that exclude or need
// one another are compared only after the loop, so their order on the command line does not
// matter.
enum {
    DELAY_LIMIT_MS = 60000,
    SEED_LIMIT = 4294967295LL,
    HELP_NAME_WIDTH = 10,       // the fault kind's column in --help
    HELP_PUMP_NAME_WIDTH = 11,  // the pump fault kind's column
};

// Joined at compile time from neighbouring literals, so both macros must expand to string
// literals, not to numbers.
const char simoVersion[] = "ventra-sim " VENTRA_VERSION ", built " VENTRA_BUILD_DATE;

// Ends with the heading of the fault table, which simo_usage prints straight after it from the
// simf functions. The ranges and defaults in the text are typed by hand: a change in set_defaults,
// take_option or the limits above has to be repeated here.
static const char usageHead[] =
    "Usage: ventra-sim [options]\n"
    "The simulated Ventra device: 20 addresses (00-19), 16 pumps each, 8 hoses per pump.\n"
    "It answers V, T, S, Z, P, L, R, M, F, Y and O requests on a pseudo-terminal or a serial\n"
    "device, paced at the line rate, and writes a trace of everything it sees and sends.\n"
    "\n"
    "  --pty                   serve on a new pseudo-terminal (the default)\n"
    "  --link PATH             also make a symbolic link PATH to the pseudo-terminal (an old\n"
    "                          symbolic link there is replaced, nothing else); removed on exit\n"
    "  --device PATH           serve on a real serial device instead of a pseudo-terminal\n"
    "  --baud N                9600 (default), 4800, 2400, 1200: line setting of --device (and\n"
    "                          of --monitor) and the pacing rate\n"
    "  --data-bits 7|8         (default 8)\n"
    "  --parity none|odd|even  (default none)\n"
    "  --stop-bits 1|2         (default 1)\n"
    "  --match-settings        the pseudo-terminal's line is set as above: requests from a tester\n"
    "                          whose port is set otherwise are heard as its UART would hear them\n"
    "                          (another rate: bytes that frame nothing, no reply; other data\n"
    "                          bits or parity: often a reply in bytes that frame nothing). Only\n"
    "                          the rate, the stop bits and odd parity can be seen on a\n"
    "                          pseudo-terminal; the rest is taken to be as set here\n"
    "  --no-pacing             send replies as fast as possible: no wait for the request's time\n"
    "                          on the wire, no line rate (the reply delay still applies)\n"
    "  --reply-delay MS | MIN-MAX\n"
    "                          delay before a reply starts, fixed or drawn per reply (default 5)\n"
    "  --seed N                seed of the device state and of fault draws (default 1)\n"
    "  --frozen                the device's state does not move with time: repeatable replies\n"
    "  --pumps N               pumps per address, 1 to 16 (default 16): a request about pump\n"
    "                          index N or above gets the refusal\n"
    "  --fault KIND[:RATE]     inject a fault with a probability 0..1 per reply (default 1);\n"
    "                          repeatable for several kinds\n"
    "  --fault-address LIST    faults only for these addresses, 0 to 19 (e.g. 3,13)\n"
    "  --fault-command LETTERS faults only for these request letters, of V T S Z P L R M F Y O\n"
    "                          (e.g. VZ)\n"
    "  --list-faults           print the fault kinds, one a line: the name, a blank and what\n"
    "                          the kind does to a reply; and exit 0\n"
    "  --pump-fault KIND:ADDRESS:PUMPS\n"
    "                          a pump that misbehaves as pumps do, for the pump indexes PUMPS\n"
    "                          (0-15, by commas) at ADDRESS (e.g. stuck-hose:3:0,5); repeatable;\n"
    "                          the kinds are listed below\n"
    "  --list-pump-faults      print the pump fault kinds as --list-faults does; and exit 0\n"
    "  --trace FILE            write the trace there (default: stderr)\n"
    "  --replay FILE           answer as a captured device did: FILE is a capture (the tester's\n"
    "                          capture log, or a trace of ventra-sim or of its monitor); a\n"
    "                          request gets a reply recorded for the same address, command\n"
    "                          letter and payload (its sequence character and check byte made\n"
    "                          to fit), in recorded order and again from the first, with the\n"
    "                          recorded reply time; a recorded time-out stays one; a request\n"
    "                          never recorded gets no reply and a \"note unmatched\" trace\n"
    "                          line. --fault applies on top. FILE is read as a stream: a\n"
    "                          regular file up to 256 MB, not a FIFO or a device; the first\n"
    "                          1024 outcomes of each request are kept\n"
    "  --replay-strict         with --replay: end at the first request never recorded, naming it\n"
    "                          on stderr, with exit status 3\n"
    "  --monitor PATH          listen to the serial device (or pseudo-terminal) PATH, read-only,\n"
    "                          in the line settings above, where another master polls a device:\n"
    "                          requests, the replies heard (check verdict, reply time), time-outs\n"
    "                          and noise go to the trace, and a summary per address at the end.\n"
    "                          Nothing is ever written to PATH. Its trace replays with --replay\n"
    "  --reply-for HEX         print, as hex bytes on one line, the reply to the request frame\n"
    "                          HEX (e.g. \"3A 30 33 5A 04 05\" or \"3A30335A0405\") from the state\n"
    "                          at time 0 for --seed, and exit 0; several frames give one line\n"
    "                          each; nothing for a request that gets no reply (bad check byte)\n"
    "  --help, --version\n"
    "\n"
    "Once the line is ready it prints one line, \"PTY /dev/pts/N\" (or \"DEVICE PATH\", or\n"
    "\"MONITOR PATH\"), and runs until SIGINT or SIGTERM; then it removes its --link, writes a\n"
    "summary to the trace and exits 0.\n"
    "\n"
    "A reply starts no earlier than the request's own time on the wire (bytes x bits per\n"
    "character / baud, bits = start + data + parity + stop) plus the reply delay, and its\n"
    "bytes leave at the line rate. A request with a wrong check byte gets no reply. Addresses\n"
    "20-99 get no reply. A request the device cannot serve (unknown letter, payload of the\n"
    "wrong shape, a pump index it does not have) gets \":\" address \"?\" letter EOT check.\n"
    "\n"
    "Fault kinds (drawn in this order):\n";

// Printed between the two generated tables: it closes the notes on reply faults and ends with the
// heading for the pump fault kinds.
static const char usageTail[] =
    "Junk bytes are never EOT. Faults are drawn from --seed: the same requests give the same\n"
    "faults.\n"
    "\n"
    "Pump faults (--pump-fault):\n";

// Follows the pump fault table, so it opens with the line feed that sets the trace and exit status
// notes apart from it.
static const char usageEnd[] =
    "\n"
    "Trace lines: <seconds> <event> key=value ..., events rx, drop, noise, tx, timeout, fault,\n"
    "note and summary (see docs/protocol.md).\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM; 1 when the line cannot be opened; 2 for a usage\n"
    "error or a capture that cannot be used; 3 when --replay-strict met an unrecorded request.\n";

// The options, with the value getopt_long hands back for each.
enum OptionId {
    OPT_PTY = 256,  // above every character, so that no short option can clash
    OPT_LINK,
    OPT_DEVICE,
    OPT_BAUD,
    OPT_DATA_BITS,
    OPT_PARITY,
    OPT_STOP_BITS,
    OPT_NO_PACING,
    OPT_MATCH_SETTINGS,
    OPT_REPLY_DELAY,
    OPT_SEED,
    OPT_FROZEN,
    OPT_PUMPS,
    OPT_FAULT,
    OPT_FAULT_ADDRESS,
    OPT_FAULT_COMMAND,
    OPT_TRACE,
    OPT_REPLY_FOR,
    OPT_REPLAY,
    OPT_REPLAY_STRICT,
    OPT_MONITOR,
    OPT_LIST_FAULTS,
    OPT_PUMP_FAULT,
    OPT_LIST_PUMP_FAULTS,
    OPT_HELP,
    OPT_VERSION,
};

// The third column is null, so getopt_long returns the fourth as its result, and take_option
// switches on that. Long names may be shortened as far as they stay unique, so a new name can make
// an abbreviation in use ambiguous; an exact match such as "fault" still wins over
// "fault-address". The row of zeros ends the table and must stay last.
static const struct option longOptions[] = {
    {"pty", no_argument, nullptr, OPT_PTY},
    {"link", required_argument, nullptr, OPT_LINK},
    {"device", required_argument, nullptr, OPT_DEVICE},
    {"baud", required_argument, nullptr, OPT_BAUD},
    {"data-bits", required_argument, nullptr, OPT_DATA_BITS},
    {"parity", required_argument, nullptr, OPT_PARITY},
    {"stop-bits", required_argument, nullptr, OPT_STOP_BITS},
    {"no-pacing", no_argument, nullptr, OPT_NO_PACING},
    {"match-settings", no_argument, nullptr, OPT_MATCH_SETTINGS},
    {"reply-delay", required_argument, nullptr, OPT_REPLY_DELAY},
    {"seed", required_argument, nullptr, OPT_SEED},
    {"frozen", no_argument, nullptr, OPT_FROZEN},
    {"pumps", required_argument, nullptr, OPT_PUMPS},
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"fault-address", required_argument, nullptr, OPT_FAULT_ADDRESS},
    {"fault-command", required_argument, nullptr, OPT_FAULT_COMMAND},
    {"trace", required_argument, nullptr, OPT_TRACE},
    {"reply-for", required_argument, nullptr, OPT_REPLY_FOR},
    {"replay", required_argument, nullptr, OPT_REPLAY},
    {"replay-strict", no_argument, nullptr, OPT_REPLAY_STRICT},
    {"monitor", required_argument, nullptr, OPT_MONITOR},
    {"list-faults", no_argument, nullptr, OPT_LIST_FAULTS},
    {"pump-fault", required_argument, nullptr, OPT_PUMP_FAULT},
    {"list-pump-faults", no_argument, nullptr, OPT_LIST_PUMP_FAULTS},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Decimal number in lo to hi, both included. The whole text must be used up: "12x" and "" fail.
// *out is written only on success, so a caller's earlier value survives a failure. Leading blanks
// and a "+" pass, because strtoll skips them.
static int32_t parse_int(const char *text, int64_t lo, int64_t hi, int64_t *out)
{
    char *end;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return 0;
    *out = v;
    return 1;
}

// Takes "20" as a fixed delay, stored as minimum and maximum alike, and "10-50" as a range.
// Nothing is stored until both ends have been checked.
static int32_t parse_delay(const char *text, SimOptions *o)
{
    char first[32];
    // The first dash decides the form, so "-5" is read as a range with an empty minimum and
    // refused below, not as a negative number.
    const char *dash = strchr(text, '-');
    int64_t lo, hi;
    if (!dash) {
        if (!parse_int(text, 0, DELAY_LIMIT_MS, &lo)) return 0;
        o->delayMinMs = o->delayMaxMs = (int32_t)lo;
        return 1;
    }
    size_t n = (size_t)(dash - text);
    // The minimum is copied out because parse_int wants its text to end after the digits. One byte
    // of the buffer is kept for the closing zero, so at most 31 characters fit.
    if (n == 0 || n >= sizeof first) return 0;
    memcpy(first, text, n);
    first[n] = 0;
    // "10-" fails here because the text after the dash is empty, "10--5" because -5 is below 0,
    // and "50-10" because the range runs backwards. "10-10" is allowed and equals a fixed 10.
    if (!parse_int(first, 0, DELAY_LIMIT_MS, &lo) || !parse_int(dash + 1, 0, DELAY_LIMIT_MS, &hi) || hi < lo) return 0;
    o->delayMinMs = (int32_t)lo;
    o->delayMaxMs = (int32_t)hi;
    return 1;
}

// KIND or KIND:RATE. Each kind has its own slot in faultRate, so several kinds add up, while the
// same kind given again replaces its earlier rate.
static int32_t parse_fault(const char *text, SimOptions *o)
{
    const char *colon = strchr(text, ':');
    // The name is passed with its length, since in KIND:RATE it ends at the colon and not at a
    // zero byte.
    int32_t nameLength = colon ? (int32_t)(colon - text) : (int32_t)strlen(text);
    int32_t kind = simf_kind_of(text, nameLength);
    if (kind < 0) return 0;
    double rate = 1.0;
    if (colon) {
        char *end;
        rate = strtod(colon + 1, &end);
        // Refuses a colon with nothing after it and a number with something behind it, such as
        // "0.5x".
        if (end == colon + 1 || *end) return 0;
    }
    // Written as a negated range test because strtod also accepts "nan": a NaN fails both
    // comparisons and is refused, whereas "rate < 0 || rate > 1" would let it through.
    if (!(rate >= 0.0 && rate <= 1.0)) return 0;
    o->faultRate[kind] = rate;
    return 1;
}

// Addresses the device answers: faults at 20 to 99 would never show.
static int32_t parse_addresses(const char *text, SimOptions *o)
{
    const char *p = text;
    while (*p) {
        char *end;
        if (*p < '0' || *p > '9') return 0;  // no sign, no blank
        long v = strtol(p, &end, 10);
        // The limit also keeps v inside faultAddress. A number too long for a long comes back from
        // strtol as LONG_MAX and is refused here as well.
        if (end == p || v < 0 || v > SIMO_LAST_ANSWERED) return 0;
        // For "3,13" the first pass marks 3 and steps over the comma, the second marks 13 and ends
        // at the closing zero. Marks add up over repeated options, and those set before a bad
        // entry stay, which does not matter as the parse then stops.
        o->faultAddress[v] = 1;
        p = end;
        if (*p == ',')
            p++;
        else if (*p)
            return 0;
    }
    // Still at the start means the list was empty, which is refused.
    return p != text;
}

// Letters some request uses: a fault filter on any other would never match.
static int32_t parse_letters(const char *text, SimOptions *o)
{
    static const char requestLetters[] = "VTSZPLRMFYO";
    if (!*text) return 0;
    // The whole text is checked before anything is marked, so "VX" leaves the filter untouched.
    // Lower-case letters are refused, as strchr compares exactly.
    for (const char *c = text; *c; c++)
        if (!strchr(requestLetters, *c)) return 0;
    for (const char *c = text; *c; c++) o->faultCommand[(uint8_t)*c] = 1;
    return 1;
}

// The range check in parse_int refuses 19200, the table refuses values in between such as 1300. On
// that second failure *out already holds the number, so callers must look at the result first.
static int32_t parse_baud(const char *text, int64_t *out)
{
    static const int64_t rates[] = {9600, 4800, 2400, 1200};
    if (!parse_int(text, 1200, 9600, out)) return 0;
    for (int64_t rate : rates)
        if (*out == rate) return 1;
    return 0;
}

static int32_t parse_parity(const char *text, SimOptions *o)
{
    // The index found is what gets stored: "even" gives 2. Reordering the names would change the
    // parity set on the line.
    static const char *const names[] = {"none", "odd", "even"};  // in the order of SimlSettings.parity
    for (int32_t i = 0; i < (int32_t)(sizeof names / sizeof names[0]); i++) {
        if (!strcmp(text, names[i])) {
            o->settings.parity = i;
            return 1;
        }
    }
    return 0;
}

// Has to run before any option is taken, as it overwrites the whole record. The values repeat the
// defaults that the usage text promises.
static void set_defaults(SimOptions *o)
{
    // Clears the paths to null, which the checks at the end of simo_parse read as "not given", and
    // empties the flags and filters. The lines below set what must not be zero.
    memset(o, 0, sizeof *o);
    o->settings = SimlSettings{9600, 8, 0, 1};
    o->pacing = 1;
    o->delayMinMs = o->delayMaxMs = 5;
    o->seed = 1;
    o->pumps = 16;
    // parse_fault stores only 0 to 1, so a negative rate marks a kind not named on the command
    // line, distinct from one given with rate 0.
    for (double &rate : o->faultRate) rate = -1.0;
}

// One option and its value into the record: SIMO_RUN, or what to stop with.
static int32_t take_option(int32_t id, const char *v, SimOptions *o)
{
    int64_t n;
    switch (id) {
    case OPT_HELP: return SIMO_HELP;
    case OPT_VERSION: return SIMO_VERSION;
    case OPT_LIST_FAULTS: return SIMO_LIST_FAULTS;
    case OPT_LIST_PUMP_FAULTS: return SIMO_LIST_PUMP_FAULTS;
    case OPT_PUMP_FAULT:
        if (!simpf_parse(v, o->pumpFaults))
            return simo_fail("--pump-fault takes KIND:ADDRESS:PUMPS such as stuck-hose:3:0,5 (see --help)", v);
        break;
    // --pty and --device set the same flag, so the later of the two wins.
    case OPT_PTY: o->device = 0; break;
    case OPT_NO_PACING: o->pacing = 0; break;
    case OPT_MATCH_SETTINGS: o->matchSettings = 1; break;
    case OPT_FROZEN: o->frozen = 1; break;
    // Paths are kept as pointers into argv, not copied, so argv must outlive the record.
    case OPT_LINK: o->linkPath = v; break;
    case OPT_DEVICE:
        o->device = 1;
        o->devicePath = v;
        break;
    case OPT_BAUD:
        if (!parse_baud(v, &n)) return simo_fail("--baud takes 9600, 4800, 2400 or 1200", v);
        o->settings.baud = (int32_t)n;
        break;
    case OPT_DATA_BITS:
        if (!parse_int(v, 7, 8, &n)) return simo_fail("--data-bits takes 7 or 8", v);
        o->settings.dataBits = (int32_t)n;
        break;
    case OPT_PARITY:
        if (!parse_parity(v, o)) return simo_fail("--parity takes none, odd or even", v);
        break;
    case OPT_STOP_BITS:
        if (!parse_int(v, 1, 2, &n)) return simo_fail("--stop-bits takes 1 or 2", v);
        o->settings.stopBits = (int32_t)n;
        break;
    case OPT_REPLY_DELAY:
        if (!parse_delay(v, o)) return simo_fail("--reply-delay takes MS or MIN-MAX (0 to 60000)", v);
        break;
    case OPT_SEED:
        if (!parse_int(v, 0, SEED_LIMIT, &n)) return simo_fail("--seed takes a number from 0 to 4294967295", v);
        // SEED_LIMIT is the largest 32-bit value, so the cast loses nothing.
        o->seed = (uint32_t)n;
        break;
    case OPT_PUMPS:
        if (!parse_int(v, 1, 16, &n)) return simo_fail("--pumps takes a number from 1 to 16", v);
        o->pumps = (int32_t)n;
        break;
    case OPT_FAULT:
        if (!parse_fault(v, o)) return simo_fail("--fault takes KIND[:RATE], RATE from 0 to 1 (see --help)", v);
        break;
    case OPT_FAULT_ADDRESS:
        if (!parse_addresses(v, o)) return simo_fail("--fault-address takes addresses 0 to 19 such as 3,13", v);
        break;
    case OPT_FAULT_COMMAND:
        if (!parse_letters(v, o))
            return simo_fail("--fault-command takes request letters (V T S Z P L R M F Y O) such as VZ", v);
        break;
    case OPT_TRACE: o->tracePath = v; break;
    case OPT_REPLY_FOR: o->replyFor = v; break;
    case OPT_REPLAY: o->replayPath = v; break;
    case OPT_REPLAY_STRICT: o->replayStrict = 1; break;
    case OPT_MONITOR: o->monitorPath = v; break;
    }
    return SIMO_RUN;
}

// Returns SIMO_RUN, one of the other SIMO_ codes when the caller has something to print instead,
// or 0 after simo_fail has reported an error. The first option that stops the parse decides:
// "--help --baud 5" gives the help, "--baud 5 --help" the error.
int32_t simo_parse(int argc, char **argv, SimOptions *o)
{
    set_defaults(o);
    opterr = 0;  // our own messages below
    optind = 1;
    for (;;) {
        // "+": stop at the first word that is not an option (reported below as unknown);
        // ":": tell a missing value apart from an unknown option.
        int id = getopt_long(argc, argv, "+:", longOptions, nullptr);
        if (id == -1) break;
        // getopt_long has already stepped past the option, so the word before optind is its name:
        // a final "--baud" is reported as "missing value for: --baud".
        if (id == ':') return simo_fail("missing value for", argv[optind - 1]);
        if (id == '?') {
            // For an unknown short option optopt holds the letter, which is shown by itself
            // because one word can carry several. For an unknown long option it is 0 and the whole
            // word is shown.
            char shortOption[3] = {'-', (char)optopt, 0};
            return simo_fail("unknown option (see --help)", optopt ? shortOption : argv[optind - 1]);
        }
        int32_t result = take_option(id, optarg, o);
        if (result != SIMO_RUN) return result;
    }
    // The loop also ends at a plain word or after "--", so anything left over is an error: "--pty
    // extra" names "extra".
    if (optind < argc) return simo_fail("unknown option (see --help)", argv[optind]);
    if (o->replayStrict && !o->replayPath) return simo_fail("--replay-strict needs --replay FILE", nullptr);
    // Tests the flag and not devicePath: after "--device PATH --pty" the path is still set, but
    // the pseudo-terminal is what was chosen.
    if (o->matchSettings && (o->device || o->monitorPath || o->replyFor))
        return simo_fail("--match-settings works on a pseudo-terminal: a serial device's own line does it", nullptr);
    if (o->monitorPath && (o->replayPath || o->device || o->linkPath))
        return simo_fail("--monitor only listens: it takes no --replay, --device or --link", nullptr);
    return SIMO_RUN;
}

// Prints the three fixed texts with the kind tables between them. The tables come from the same
// lookups that serve the options, so a new kind appears here without a change to the text.
void simo_usage(FILE *out)
{
    fputs(usageHead, out);
    for (int32_t k = 0; k < SIMF_KINDS; k++) {
        fprintf(out, "  %-*s ", HELP_NAME_WIDTH, simf_kind_name(k));
        // A line feed in the help text continues it under its first line.
        for (const char *c = simf_kind_help(k); *c; c++) {
            fputc(*c, out);
            // An empty name padded to the full width puts the continued text under the first
            // line's, at column 13: two blanks, ten for the name, one blank.
            if (*c == '\n') fprintf(out, "  %-*s ", HELP_NAME_WIDTH, "");
        }
        fputc('\n', out);
    }
    fputs(usageTail, out);
    // Unlike the table above, a line feed in a help text is not indented here, so these texts need
    // to be single lines to keep the column.
    for (int32_t k = 0; k < SIMPF_KINDS; k++)
        fprintf(out, "  %-*s %s\n", HELP_PUMP_NAME_WIDTH, simpf_kind_name(k), simpf_kind_help(k));
    fputs(usageEnd, out);
}

// One line per kind, in the table's order: its name, a blank and its help text on one line
// (the help's line feeds become blanks), so that a reader can take the first word.
void simo_list_faults(FILE *out)
{
    for (int32_t k = 0; k < SIMF_KINDS; k++) {
        const char *help = simf_kind_help(k);
        // The blank depends on the help text, so a kind without one gives its bare name and no
        // trailing blank.
        fprintf(out, "%s%s", simf_kind_name(k), *help ? " " : "");
        for (const char *c = help; *c; c++) fputc(*c == '\n' ? ' ' : *c, out);
        fputc('\n', out);
    }
}

// Writes one line to stderr and returns 0, so that a caller can report and stop in a single
// return. SIMO_RUN must therefore never be 0, or simo_parse would carry on after an error. A null
// value leaves out the colon as well, for errors that concern no single word.
int32_t simo_fail(const char *what, const char *value)
{
    fprintf(stderr, "ventra-sim: %s%s%s\n", what, value ? ": " : "", value ? value : "");
    return 0;
}
