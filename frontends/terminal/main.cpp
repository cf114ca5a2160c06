// ventra-tester: the Ventra tester in a terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "field/exchange_log.h"
#include "field/report_screen.h"
#include "field/tables.h"
#include "frontends/terminal/keys.h"
#include "frontends/terminal/options.h"
#include "frontends/terminal/scan_cli.h"
#include "frontends/terminal/send_cli.h"
#include "frontends/terminal/settings_file.h"
#include "frontends/terminal/ui.h"
#include "platform/platform.h"
#include "platform/posix/posix_ports.h"
#include "resources/resource.h"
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
    std::vector<std::string> captures(termOptions.captures, termOptions.captures + termOptions.captureCount);
    std::string notes;
    int32_t status = 0, made;
    if (termOptions.reportPath) {
        char maker[96];
        snprintf(maker, sizeof maker, "ventra-tester %s", programVersion);
        made = rpt_write(captures, output.c_str(), rscr_draw, maker, 0, &notes, &status);
    } else if (termOptions.csvSales) {
        made = pcsv_write(capture, output.c_str(), &notes, &status);
    } else {
        made = xcsv_write(captures, output.c_str(), 0, &notes, &status);
    }
    if (!made) {
        fprintf(stderr, "ventra-tester: %s\n", notes.c_str());
        return status;
    }
    // What the capture lacked: one line each, already ended.
    fprintf(stderr, "%s", notes.c_str());
    std::string named = capture;
    if (captures.size() > 1) named += " and " + std::to_string(captures.size() - 1) + " more";
    if (output != "-")
        fprintf(stderr, "ventra-tester: the %s of %s is in %s\n", termOptions.reportPath ? "report" : "CSV",
                named.c_str(), output.c_str());
    return 0;
}

// What the settings file has to tell, in a box the operator closes before the program goes on.
static void settings_box(void)
{
    const char *caption, *text, *detail;
    if (setf_box(&caption, &text, &detail)) term_message_box(caption, text, detail);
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
    if (termOptions.listName != nullptr) {
        if (strcmp(termOptions.listName, "keys") == 0) {
            keys_print_list(stdout);
        } else {
            static char text[TABL_TEXT_SIZE];
            if (tabl_text(termOptions.listName, text, sizeof text) < 0) return 1;
            fputs(text, stdout);
        }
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
        if (termOptions.logSplit) xlog_set_split(termOptions.logSplit);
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
    loop_start(termOptions.noReconnect == 1 ? 0 : 1);
    // What was wrong with the settings file, before anything else is asked; a remembered port
    // that cannot be opened is not started.
    setf_tell();
    settings_box();
    if (termOptions.start == 1 && setf_port_ready()) {
        loop_command(IDM_START_PORT);
    } else {
        settings_box();
    }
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
