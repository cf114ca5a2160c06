// The command line: the only input besides the keys and the serial line.
#include "frontends/terminal/options.h"

#include <cstring>
#include <initializer_list>

#include "field/exchange_log.h"
#include "field/tables.h"
#include "frontends/terminal/keys.h"

// Turns argv into termOptions and refuses combinations of options that cannot go together.
// options_parse walks the arguments once, filling flags, numbers and pointers, with add_map and
// number_of checking single values. Only when the walk is done does scan_options_fit judge the
// options as a set, calling report_options_fit first. A refusal goes through fail, which leaves
// one line in termOptions.error and yields 0, and that 0 is handed up unchanged to the caller. The
// stored strings are pointers into argv, so argv has to live as long as termOptions is read.
TermOptions termOptions;

// One string built from adjacent literals, printed as it stands, so the column layout here is what
// the operator sees. Defaults and ranges in it are copies of values held in code: COM 1 to 9 is
// tested in add_map, and the repeat count of 1 is set in options_parse. A change there needs the
// same change here. The doubled backslashes print as single ones.
const char optionsUsage[] =
    "Usage: ventra-tester [--com N=PATH]... [--start] [--no-reconnect] [--log FILE]\n"
    "                     [--log-split day|SIZE] [--no-settings]\n"
    "       ventra-tester --scan [--full] [--com N=PATH]\n"
    "       ventra-tester --send ADDR LETTER [PAYLOAD] [--com N=PATH] [--repeat N] [--interval MS] [--yes]\n"
    "       ventra-tester --report LOG... [-o FILE]\n"
    "       ventra-tester --csv LOG... [-o FILE]\n"
    "       ventra-tester --list TABLE\n"
    "       ventra-tester --csv-sales LOG [-o FILE]\n"
    "The Ventra tester in this terminal (80 x 24 or larger). F10 or Alt+letter opens the menu,\n"
    "F1 lists the keys, File > Exit leaves. The settings chosen are remembered for the next run\n"
    "in $XDG_CONFIG_HOME/ventra-tester/ventra-tester.conf (~/.config/... when it is not set);\n"
    "the options win over them.\n"
    "  --com N=PATH    COM N (1 to 9) is the serial device at PATH (default /dev/ttyS(N-1));\n"
    "                  the first --com given is the COM port chosen\n"
    "  --start         start the serial port at once (Serial Setup > START SERIAL PORT)\n"
    "  --no-reconnect  a line that hangs up or goes away (an adapter unplugged) stays down\n"
    "                  until START SERIAL PORT; without it the tester opens the same path\n"
    "                  again every half second and polling goes on once it is back\n"
    "  --log FILE      append a capture log to FILE: every request, reply and time-out with\n"
    "                  its time, the operator's commands, the line going down and up, and a\n"
    "                  summary per address at exit, in the trace format of ventra-sim\n"
    "                  (docs/protocol.md), whose replay answers as the logged device did\n"
    "  --log-split day|SIZE\n"
    "                  with --log: a new file each day, or once a file holds SIZE (50M, 2G;\n"
    "                  at least 1M), named from FILE with the local date it began:\n"
    "                  site.log gives site-2026-12-18.log, then site-2026-12-18-2.log past\n"
    "                  the size. Each file ends with its summary and the next begins with\n"
    "                  its own start note; --report reads the set. The figures of the\n"
    "                  statistics page go on across the files\n"
    "  --no-settings   start from the default settings, and read and write no settings file\n"
    "  --scan          find the device without a screen: try every line setting (9600,\n"
    "                  4800, 2400, 1200 baud; parity none, even, odd; 8 and 7 data bits;\n"
    "                  1 stop bit) and addresses 00 to 19 with the Price status request\n"
    "                  (Z), which changes nothing in the device, on COM 1 or the one COM\n"
    "                  that --com names. One line on the output per find, for example\n"
    "                  \"found addr=03 baud=2400 parity=E data=8 stop=1 reply=ok\", per\n"
    "                  setting where bytes framed nothing (\"noise baud=4800 parity=N\n"
    "                  data=8 bytes=17\") and per setting the port refused (\"refused ...\");\n"
    "                  the progress on standard error when it is a terminal. It stops after\n"
    "                  the first setting where a device answered. Exit status 0 when a\n"
    "                  device answered, 1 when none did or the output closed (| head),\n"
    "                  2 for a usage error\n"
    "  --full          with --scan: go on through every setting\n"
    "  --send ADDR LETTER [PAYLOAD]\n"
    "                  send one hand-made request without a screen, on COM 1 or the one COM\n"
    "                  that --com names (9600 baud, 8 data bits, no parity, 1 stop bit):\n"
    "                  address 00 to 99, command letter A to Z, the payload with \\xHH for any\n"
    "                  byte and \\\\ for a backslash (its EOT added when missing), framed as\n"
    "                  every request with its check byte. The exchange on standard output as\n"
    "                  the capture log writes it (a start note, then per request its\n"
    "                  hand-made note, tx, any notes, and rx or timeout), then summary lines\n"
    "                  that count replies, time-outs and refusals. Ctrl-C or SIGTERM stops\n"
    "                  after the exchange under way, a second one at once; a closed output\n"
    "                  (| head) ends it; the port is released either way. Exit status 0 when\n"
    "                  every request got a good reply (a good check byte, no refusal), 1 when\n"
    "                  any did not (a refusal, a time-out, a bad check byte), the port cannot\n"
    "                  be started or the run was stopped early, 2 for a usage error (nothing\n"
    "                  sent)\n"
    "  --repeat N      with --send: send it N times (default 1)\n"
    "  --interval MS   with --send: at least MS milliseconds from one request to the next\n"
    "                  (default 0: each as soon as the exchange before it ended)\n"
    "  --yes           with --send: letters that change the device (L Load Total, R Reset\n"
    "                  Totals, O dispenser type) and letters the tester does not know go\n"
    "                  too; without it they are refused\n"
    "  --report LOG... write the field report of the capture LOG (the tester's capture log,\n"
    "                  or a trace of ventra-sim or of its monitor) as one HTML page that\n"
    "                  needs nothing else: per session, what was polled, a verdict, the\n"
    "                  statistics per address, reply-time and timeline charts, the events\n"
    "                  worth a look and the last replies as the screen showed them. Several\n"
    "                  logs (a log kept one file a day, the logs of one site) make one\n"
    "                  report, their runs in the order they were made; a log of any size.\n"
    "                  To the first LOG with the ending .html, or to the FILE of -o. Exit\n"
    "                  status 0 when written, 2 when a LOG is no capture, 1 when FILE\n"
    "                  cannot be written\n"
    "  --csv LOG...    write one CSV row per exchange of the capture LOG (time, address,\n"
    "                  letter, pump, sequence character, outcome, reply time, check\n"
    "                  verdict, reply bytes in hex), several logs as one, to the first LOG\n"
    "                  with the ending .csv or to the FILE of -o; exit status as for --report\n"
    "  --csv-sales LOG write one CSV row per sale seen in the capture LOG (session, start,\n"
    "                  end and duration in seconds, address, pump, hose, volume), to LOG\n"
    "                  with the ending -sales.csv or to the FILE of -o; exit status as for\n"
    "                  --report\n"
    "  -o FILE         with --report or --csv: write to FILE (- for standard output)\n"
    "  --list TABLE    print one of the program's tables, one entry a line after a line of\n"
    "                  the fields' names, the fields separated by a tab, and exit 0. TABLE:\n"
    "                  columns (the statistics' columns: key in the summary lines, heading,\n"
    "                  format, keep, least width, what it shows), settings (the settings\n"
    "                  file's keys: key, values, default, the programs that read it),\n"
    "                  verdicts (the Line page's: verdict, the capture log's event, what it\n"
    "                  shows), log-lines (the capture log's lines: event, kind, keys in\n"
    "                  order, what it says), keys (the key list: group, keys, what they do)\n"
    "  --help          this text\n"
    "  --version       the program's name, version and build date\n"
    "Without --scan or --send it needs a terminal that can place its cursor (not TERM=dumb) on its\n"
    "input and output.\n";

// Writes the usage text and then the key list, taking the keys from keys_help_line so that the
// list exists in one place only. The stream is the caller's: it is neither flushed nor closed
// here.
void options_print_help(FILE *out)
{
    // fputs does no formatting, so a percent sign added to the usage text would need no escaping.
    fputs(optionsUsage, out);
    fputs("\nKeys (the same list as on the F1 page):\n", out);
    char line[128];
    // Each key line is built in the same 128-byte buffer and printed before the next call
    // overwrites it.
    for (int32_t i = 0; i < keys_help_count(); i++) {
        keys_help_line(i, line, sizeof line);
        fprintf(out, "  %s\n", line);
    }
}

// Always returns 0, so a check can record its message and report failure in one return statement.
// Every format passed in must hold exactly one %s, which is why some callers pass a fixed option
// name as what. A message longer than the error field is cut short by snprintf, still with its
// ending zero.
static int fail(const char *format, const char *what)
{
    snprintf(termOptions.error, sizeof termOptions.error, format, what);
    return 0;
}

// "N=PATH": a COM number 1..9, "=", a path that is not empty. A later mapping of the same
// number replaces the earlier one.
static int add_map(const char *text)
{
    // The tests run left to right and stop at the first failure, so text[1] and text[2] are read
    // only when the characters before them exist. The number is a single digit: "12=/dev/ttyS0"
    // fails because text[1] is '2' and not '='.
    if (text[0] < '1' || text[0] > '9' || text[1] != '=' || text[2] == 0)
        return fail("--com wants N=PATH with N from 1 to 9, not \"%s\"", text);
    int32_t comNumber = text[0] - '0';
    TermOptions &o = termOptions;
    // Replacing in place keeps the position of the first mention. After 2=/a, 4=/b, 2=/c the list
    // is 2=/c, 4=/b, and COM 2 is still the first one given. It also keeps the numbers distinct,
    // so mapCount cannot pass 9.
    for (int32_t i = 0; i < o.mapCount; i++) {
        if (o.mapComNumber[i] == comNumber) {
            // Points past the digit and the "=" into the argument itself; no copy is made.
            o.mapPath[i] = text + 2;
            return 1;
        }
    }
    o.mapComNumber[o.mapCount] = comNumber;
    o.mapPath[o.mapCount] = text + 2;
    o.mapCount++;
    return 1;
}

// A whole number from 0 to limit, or -1.
static int32_t number_of(const char *text, int32_t limit)
{
    // The empty string needs its own test, since the loop would not run and the result would be 0,
    // a valid number.
    if (text == nullptr || *text == 0) return -1;
    int64_t value = 0;
    for (const char *c = text; *c != 0; c++) {
        if (*c < '0' || *c > '9') return -1;
        // value is at most limit before this step, and limit is an int32_t, so the product fits in
        // 64 bits. Testing against limit after every digit keeps that true however long the text
        // is. With limit 1000000, "10000000" gives up at its eighth digit.
        value = value * 10 + (*c - '0');
        if (value > limit) return -1;
    }
    return (int32_t)value;
}

// A report or a CSV is made of a capture, without a screen or a port: nothing else goes with it.
static int report_options_fit(void)
{
    // Returns 1 both when the options fit and when no report or CSV was asked for, so the caller
    // must go on with its own checks after a 1.
    const TermOptions &o = termOptions;
    // Chosen before it is known that either path is set. With neither given it holds "--csv", but
    // the function returns before using it.
    const char *what = o.reportPath ? "--report" : "--csv";
    if (o.outputPath && !o.reportPath && !o.csvPath) return fail("%s goes with --report or --csv", "-o");
    if (!o.reportPath && !o.csvPath) return 1;
    if (o.reportPath && o.csvPath) return fail("%s does not go with --csv: one at a time", "--report");
    // Options that belong to --send are not listed here, apart from --send itself. With "--report
    // a.log --yes" this function returns 1, and scan_options_fit then refuses --yes because no
    // --send was given.
    if (o.start == 1 || o.noReconnect == 1 || o.scan == 1 || o.full == 1 || o.logPath || o.logSplit || o.mapCount > 0 ||
        o.send == 1)
        return fail("%s takes only -o besides its capture", what);
    return 1;
}

// The scan and a hand-made request take one port and run without a screen: the options of
// the screen do not go with them, nor with each other.
static int scan_options_fit(void)
{
    const TermOptions &o = termOptions;
    if (!report_options_fit()) return 0;
    // This one test also covers --send and --scan: both refuse --log further down, so --log-split
    // cannot get through with either of them.
    if (o.logSplit && !o.logPath) return fail("%s goes with --log", "--log-split");
    if (o.full == 1 && o.scan == 0) return fail("%s goes with --scan", "--full");
    for (const char *option : {"--repeat", "--interval", "--yes"}) {
        // The third character tells the three names apart: 'r' for --repeat, 'i' for --interval,
        // anything else for --yes. An option added to the list needs its own case here. The first
        // two use separate given flags because their values cannot show it: repeat is 1 by
        // default, and 0 is a valid interval.
        int32_t given = option[2] == 'r' ? o.repeatGiven : option[2] == 'i' ? o.intervalGiven : o.yes;
        if (given && o.send == 0) return fail("%s goes with --send", option);
    }
    if (o.send == 1) {
        if (o.scan == 1) return fail("--send does not go with %s", "--scan");
        if (o.start == 1) return fail("--send does not go with %s", "--start");
        if (o.noReconnect == 1) return fail("--send does not go with %s", "--no-reconnect");
        if (o.logPath != nullptr) return fail("--send writes the exchange to standard output: not with %s", "--log");
        // mapCount counts different COM numbers, not uses of --com. "--com 3=/a --com 3=/b" leaves
        // one mapping and passes; "--com 3=/a --com 4=/b" leaves two and is refused.
        if (o.mapCount > 1) return fail("--send uses one port: give %s once", "--com");
        return 1;
    }
    // Everything below concerns --scan alone. The --send case has already returned, so the two
    // sets of rules never apply together.
    if (o.scan == 0) return 1;
    if (o.start == 1) return fail("--scan does not go with %s", "--start");
    if (o.noReconnect == 1) return fail("--scan does not go with %s", "--no-reconnect");
    if (o.logPath != nullptr) return fail("--scan does not go with %s", "--log");
    if (o.mapCount > 1) return fail("--scan scans one port: give %s once", "--com");
    return 1;
}

// Returns 1 when the command line is usable and 0 with termOptions.error filled in. Parsing stops
// at the first bad argument, leaving the fields set so far in place, so the rest of termOptions
// should not be relied on after a 0. --help and --version only set a flag: a bad argument after
// them still makes the parse fail.
int options_parse(int argc, char *const *argv)
{
    // Starts each parse from nothing given: flags are 0 and paths are null, which is how the later
    // checks tell that an option is absent. The repeat count has to be set after this, because its
    // default is not 0.
    memset(&termOptions, 0, sizeof termOptions);
    termOptions.repeat = 1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--send") == 0) {
            // Both values must exist before i moves: with i at 1, argc has to be at least 4. The
            // address and the letter are stored as text and are not examined here.
            if (i + 2 >= argc) return fail("%s needs an address and a command letter", a);
            termOptions.send = 1;
            termOptions.sendAddress = argv[++i];
            termOptions.sendLetter = argv[++i];
            termOptions.sendPayload = "";
            // The payload is optional; an argument that starts an option is not one.
            if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) termOptions.sendPayload = argv[++i];
        } else if (strcmp(a, "--repeat") == 0) {
            // A missing value becomes -1, the same as text that is no number, so one test below
            // catches both. "--repeat 0" is parsed as 0 and refused there too, whereas --interval
            // accepts 0.
            termOptions.repeat = i + 1 < argc ? number_of(argv[++i], 1000000) : -1;
            termOptions.repeatGiven = 1;
            if (termOptions.repeat < 1) return fail("%s takes a number of requests from 1 to 1000000", a);
        } else if (strcmp(a, "--interval") == 0) {
            termOptions.intervalMs = i + 1 < argc ? number_of(argv[++i], 3600000) : -1;
            termOptions.intervalGiven = 1;
            if (termOptions.intervalMs < 0) return fail("%s takes milliseconds from 0 to 3600000", a);
        } else if (strcmp(a, "--yes") == 0) {
            termOptions.yes = 1;
        } else if (strcmp(a, "--list") == 0) {
            if (i + 1 >= argc) return fail("%s needs a table (see --help)", a);
            termOptions.listName = argv[++i];
            // The key list is accepted by its own name here, beside the tables that tabl_known
            // answers for.
            if (!tabl_known(termOptions.listName) && strcmp(termOptions.listName, "keys") != 0)
                return fail("--list knows no table \"%s\" (see --help)", termOptions.listName);
        } else if (strcmp(a, "--start") == 0) {
            termOptions.start = 1;
        } else if (strcmp(a, "--no-reconnect") == 0) {
            termOptions.noReconnect = 1;
        } else if (strcmp(a, "--no-settings") == 0) {
            termOptions.noSettings = 1;
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            termOptions.help = 1;
        } else if (strcmp(a, "--version") == 0) {
            termOptions.version = 1;
        } else if (strcmp(a, "--scan") == 0) {
            termOptions.scan = 1;
        } else if (strcmp(a, "--full") == 0) {
            termOptions.full = 1;
        } else if (strcmp(a, "--com") == 0) {
            if (i + 1 >= argc) return fail("%s needs N=PATH", a);
            // add_map has already written the message, so a plain 0 is enough and its text is
            // kept.
            if (!add_map(argv[++i])) return 0;
        } else if (strncmp(a, "--com=", 6) == 0) {
            if (!add_map(a + 6)) return 0;
        } else if (strcmp(a, "--log") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == 0) return fail("%s needs a file name", a);
            termOptions.logPath = argv[++i];
        } else if (strcmp(a, "--csv-sales") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == 0) return fail("%s needs a file name", a);
            // Setting csvPath makes the rules for --csv hold for this option as well, and csvSales
            // tells the two apart. Exactly one capture is taken, so a second file name after it is
            // met by the main loop and refused as an unknown argument.
            termOptions.csvPath = argv[++i];
            termOptions.csvSales = 1;
            termOptions.captureCount = 1;
            termOptions.captures[0] = termOptions.csvPath;
        } else if (strcmp(a, "--report") == 0 || strcmp(a, "--csv") == 0 || strcmp(a, "-o") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == 0) return fail("%s needs a file name", a);
            const char *value = argv[++i];
            // Three options share the test for a value and are told apart by single characters:
            // a[1] is 'o' only in "-o", and a[2] is 'r' in "--report" and 'c' in "--csv". The
            // value of -o is taken without a look at its first character, so "-" gets through.
            if (a[1] == 'o') {
                termOptions.outputPath = value;
                continue;
            }
            if (a[2] == 'r')
                termOptions.reportPath = value;
            else
                termOptions.csvPath = value;
            // More logs of the same site may follow, up to the next option.
            termOptions.captureCount = 0;
            // The first log is stored twice: as the path that marks which output was asked for,
            // and as the first entry of the captures. The count restarts with each such option, so
            // a later one replaces the list.
            termOptions.captures[termOptions.captureCount++] = value;
            // For "--report a.log b.log -o out.html" this takes b.log and stops at -o, leaving two
            // captures. An empty argument also stops it, and the main loop then refuses that
            // argument as unknown.
            while (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != 0) {
                // Tested before the store, so a full array is never written past its end. The 1000
                // in the message is plain text and has to follow OPTIONS_MAX_CAPTURES.
                if (termOptions.captureCount == OPTIONS_MAX_CAPTURES) return fail("%s takes at most 1000 logs", a);
                termOptions.captures[termOptions.captureCount++] = argv[++i];
            }
        } else if (strcmp(a, "--log-split") == 0 || strncmp(a, "--log-split=", 12) == 0) {
            // "--log-split" is 11 characters long, so a[11] is either the "=" or the ending zero.
            // "--log-split=50M" gives the word "50M" from a + 12; without "=" the next argument is
            // taken, and when there is none an empty word goes to the parser.
            const char *word = a[11] == '=' ? a + 12 : i + 1 < argc ? argv[++i] : "";
            int64_t bytes = 0;
            // The parse serves here only as a check. The size in bytes is dropped and the word
            // itself is kept.
            if (!xlog_split_parse(word, &bytes)) return fail("%s takes day or a size from 1M (50M, 2G)", "--log-split");
            termOptions.logSplit = word;
        } else if (strncmp(a, "--log=", 6) == 0) {
            if (a[6] == 0) return fail("%s needs a file name", "--log");
            termOptions.logPath = a + 6;
        } else {
            return fail("unknown argument \"%s\"", a);
        }
    }
    // Judging the set only now makes the order of the options irrelevant: "--full --scan" passes
    // just as "--scan --full" does.
    return scan_options_fit();
}
