// ventra-tester: the Ventra tester in a terminal.
#include <cstdio>
#include <string>

#include "field/exchange_log.h"
#include "field/report_screen.h"
#include "frontends/terminal/options.h"
#include "frontends/terminal/scan_cli.h"
#include "frontends/terminal/send_cli.h"
#include "frontends/terminal/settings_file.h"
#include "frontends/terminal/ui.h"
#include "platform/platform.h"
#include "platform/posix/posix_ports.h"
#include "shell/shell.h"
#include "trace/exchange_csv.h"
#include "trace/exchange_facts.h"
#include "trace/pump_csv.h"
#include "trace/report.h"

// --report and --csv: a file made of a capture, without a screen. The exit status: 0 when
// written, 2 when the capture cannot be used, 1 when the output cannot be written.
static int make_from_capture(void)
{
    const char *capture = termOptions.reportPath ? termOptions.reportPath : termOptions.csvPath;
    const char *ending = termOptions.reportPath ? ".html" : termOptions.csvSales ? "-sales.csv" : ".csv";
    std::string output = xfact_output(capture, termOptions.outputPath, ending);
    std::string notes;
    int32_t status = 0, made;
    if (termOptions.reportPath) {
        char maker[96];
        snprintf(maker, sizeof maker, "ventra-tester %s", programVersion);
        made = rpt_write(capture, output.c_str(), rscr_draw, maker, &notes, &status);
    } else if (termOptions.csvSales) {
        made = pcsv_write(capture, output.c_str(), &notes, &status);
    } else {
        made = xcsv_write(capture, output.c_str(), &notes, &status);
    }
    if (!made) {
        fprintf(stderr, "ventra-tester: %s\n", notes.c_str());
        return status;
    }
    // What the capture lacked: one line each, already ended.
    fprintf(stderr, "%s", notes.c_str());
    if (output != "-")
        fprintf(stderr, "ventra-tester: the %s of %s is in %s\n", termOptions.reportPath ? "report" : "CSV", capture,
                output.c_str());
    return 0;
}

int main(int argc, char **argv)
{
    if (!options_parse(argc, argv)) {
        fprintf(stderr, "ventra-tester: %s\n%s", termOptions.error, optionsUsage);
        return 2;
    }
    if (termOptions.help == 1) {
        options_print_help(stdout);
        return 0;
    }
    if (termOptions.version == 1) {
        printf("ventra-tester (%s) %s, built %s\n", programName, programVersion, buildDate);
        return 0;
    }
    if (termOptions.reportPath || termOptions.csvPath) return make_from_capture();
    for (int32_t i = 0; i < termOptions.mapCount; i++) {
        if (!posix_port_map(termOptions.mapComNumber[i], termOptions.mapPath[i])) {
            fprintf(stderr, "ventra-tester: cannot map COM %d to %s (path too long)\n",
                    (int)termOptions.mapComNumber[i], termOptions.mapPath[i]);
            return 2;
        }
    }
    if (termOptions.scan == 1)
        return scan_cli_run(termOptions.mapCount == 1 ? termOptions.mapComNumber[0] : 1, termOptions.full);
    if (termOptions.send == 1) {
        const TermOptions &o = termOptions;
        return send_cli_run(o.mapCount == 1 ? o.mapComNumber[0] : 1, o.sendAddress, o.sendLetter, o.sendPayload,
                            o.repeat, o.intervalMs, o.yes);
    }
    if (termOptions.logPath != nullptr) {
        char reason[128];
        if (!xlog_open(termOptions.logPath, reason, sizeof reason)) {
            fprintf(stderr, "ventra-tester: cannot open the log %s: %s\n", termOptions.logPath, reason);
            return 2;
        }
    }
    const char *why = nullptr;
    if (!term_open(&why)) {
        fprintf(stderr, "ventra-tester: needs a terminal that can place its cursor on its input and output: %s\n", why);
        return 1;
    }
    // The remembered settings, then the options over them.
    setf_start();
    // The window's first title, until start-up builds the status line.
    plat_set_title(programName);
    xlog_begin();
    loop_start(termOptions.start, termOptions.noReconnect == 1 ? 0 : 1);
    loop_run();
    xlog_finish();
    term_close();
    setf_finish();
    if (termUi.inputEnded == 1) {
        fprintf(stderr, "ventra-tester: the terminal's input has ended\n");
        return 1;
    }
    return 0;
}
