// The field report's last replies drawn by the tester's own views: a refused pump shows
// "refused", and the cells of a pump whose request timed out after its reply are grey
// (stale), as the screen marks them; a pump that answered last stays as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "field/report_screen.h"
#include "tests/support/capture_texts.h"
#include "trace/report.h"

namespace {

// The tester's Current Volume request for pump index p at address 03.
std::string v_request(int32_t pump)
{
    std::string body = ":03V";
    char field[16];
    for (int32_t hose = 0; hose < 8; hose++) {
        snprintf(field, sizeof field, " %02d%d", (int)pump, (int)hose);
        body += field;
    }
    return framed(body + "\x04");
}

std::string v_reply(int32_t pump)
{
    char body[160];
    snprintf(body, sizeof body,
             ":03V%02dFI     44.09 I     31.35 I     27.04 I     44.98 F     16.68 I      4.45 I"
             "     33.75 I     24.15 \x04",
             (int)pump);
    return framed(body);
}

// The text of the screen figure whose caption names pumps.
std::string screen_of(const std::string &html, const std::string &pumps)
{
    size_t caption = html.find("at address 03, " + pumps);
    if (caption == std::string::npos) return "";
    size_t pre = html.find("<pre>", caption);
    return html.substr(pre, html.find("</pre>", pre) - pre);
}

}  // namespace

TEST(ReportScreen, RefusedAndStaleCellsAsTheScreenShowsThem)
{
    std::string log = startNote;
    double t = 0.1;
    auto exchange = [&](int32_t pump, const std::string &outcome) {
        log += frame_line(t, "tx", "addr=03 cmd=V seq=-", v_request(pump)) + "\n";
        if (outcome == "good")
            log += frame_line(t + 0.1, "rx", "addr=03 cmd=V", v_reply(pump)) + " check=ok reply-ms=100\n";
        else if (outcome == "refused")
            log +=
                frame_line(t + 0.1, "rx", "addr=03 cmd=V", framed(":03?V\x04")) + " check=ok reply-ms=30 refused=1\n";
        else
            log += frame_line(t + 1, "timeout", "addr=03 cmd=V", "") + "\n";
        t += 1.2;
    };
    exchange(0, "good");
    exchange(1, "good");
    exchange(1, "timeout");
    exchange(12, "refused");
    std::string html;
    ASSERT_EQ(rpt_make_text(log.data(), log.size(), "site.log", rscr_draw, &html), 1);
    struct {
        const char *pumps;
        const char *shown;
        bool present;
    } cases[] = {
        {"P# 09-16", "refused", true},
        {"P# 09-16", "class=\"stale\"", false},
        {"P# 01-08", "<span class=\"stale\">P# 02 S:", true},
        {"P# 01-08", "44.09", true},
        {"P# 01-08", "<span class=\"stale\">P# 01", false},
    };
    for (const auto &c : cases) {
        std::string screen = screen_of(html, c.pumps);
        ASSERT_FALSE(screen.empty()) << c.pumps;
        EXPECT_EQ(screen.find(c.shown) != std::string::npos, c.present) << c.pumps << ": " << c.shown << "\n" << screen;
    }
}
