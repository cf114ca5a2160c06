// libFuzzer: the field report of any bytes taken for a capture. Whatever the bytes, the
// report must not crash, read out of bounds or overflow; its page stays under 2 MB; and the
// page is well formed with nothing of the capture outside an escaped text node
// (tests/support/html_check.h), the last replies drawn by the tester's own views.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "field/report_screen.h"
#include "tests/support/html_check.h"
#include "trace/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string html;
    // A capture's name is the operator's: it is escaped like the rest.
    if (!rpt_make_text((const char *)data, size, "/tmp/<b>&\"site\x1b\xff.log", rscr_draw, &html)) return 0;
    if (html.size() > 2 * 1024 * 1024) abort();
    std::string why = html_check::check(html);
    if (!why.empty()) {
        fprintf(stderr, "report not well formed: %s\n", why.c_str());
        abort();
    }
    return 0;
}
