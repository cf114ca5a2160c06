// PPAGE: the text of the Pumps page (F4; the Windows program's Pumps window): each pump's
// story (trace/pump_story.h) for the address and bank polled, one line a pump, and one pump's
// whole story when the operator asks for it. Pure text, so that a test can hold it to an
// 80 x 24 terminal; times are read against the capture log's clock (xlog_seconds), which
// the story's times are on.
//
// Principles of operation: the list is a table of columns, each as wide as its heading or
// its widest figure; the marks take the rest of the line (their names, as the log writes
// them, by commas, cut at the width). A pump not yet asked about shows its number alone. The
// detail lists the counts and marks, then the spans, the sales and the value changes, newest
// first, each section given a share of the lines there are and saying how many it left out.
//
//   ppage_bank_of   the address and first pump of the bank polled, from the engine's settings
//   ppage_lines     the list: a heading, then one line a pump; the selected pump marked
//   ppage_detail    one pump's story
//   ppage_clock     seconds as "h:mm:ss" (or "m:ss" under an hour)
#pragma once

#include <cstdint>

enum {
    PPAGE_WIDTH = 76,  // the page on 80 columns: its frame is 80 wide
    PPAGE_MAX_WIDTH = 160,
    PPAGE_LINE_SIZE = PPAGE_MAX_WIDTH + 1,
    PPAGE_PUMPS = 8,  // a bank
};

void ppage_bank_of(int32_t device, int32_t bank, int32_t *address, int32_t *firstPump);
// lines[0] the heading; lines[1 + i] pump firstPump + i. selected: 0-7, or -1. The count made.
int32_t ppage_lines(int32_t address, int32_t firstPump, int32_t selected, double now, int32_t maxLines, int32_t width,
                    char (*lines)[PPAGE_LINE_SIZE]);
int32_t ppage_detail(int32_t address, int32_t pump, double now, int32_t maxLines, int32_t width,
                     char (*lines)[PPAGE_LINE_SIZE]);
void ppage_clock(double seconds, char *out, int32_t size);
