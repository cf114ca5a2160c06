// The Pumps page's text: the bank's pumps one a line, and one pump's story.
#include "field/pumps_page.h"

#include <cstdio>
#include <cstring>

#include "trace/pump_story.h"

// Turns the recorded history of pumps into fixed-width text: ppage_lines makes the list, one row
// for each pump of a bank, and ppage_detail makes the longer page for a single pump. Both read
// records through the pump_story accessors, take the present time as now, write into the caller's
// lines and return how many they filled. The list works in two passes, first building the cells
// and measuring them, then printing them padded to the widest. Its cells sit in static buffers
// shared by every call, so two calls must not overlap.
enum {
    CELL_SIZE = 24,
    LIST_COLUMNS = 11,  // every column but the marks
};

// The list's columns in their order; the marks follow them.
static const char *const listHeadings[LIST_COLUMNS] = {"P#", "St",    "Since", "I%",     "H%",  "A%",
                                                       "F%", "Sales", "H#",    "Volume", "Took"};
static const char replyHeading[] = "Reply";
static const char marksHeading[] = "Marks";

// Bank 3 of device 1, for example, gives address 11 and first pump 8, counted from 0.
void ppage_bank_of(int32_t device, int32_t bank, int32_t *address, int32_t *firstPump)
{
    // As the poll engine's bank rule: banks 0 and 1 at the device's address, 2 and 3 ten above.
    *address = bank <= 1 ? device : device + 10;
    *firstPump = 8 * (bank & 1);
}

void ppage_clock(double seconds, char *out, int32_t size)
{
    // A start later than now gives a negative length, which is shown as zero.
    if (seconds < 0) seconds = 0;
    // The fraction is dropped, not rounded: 59.9 reads "0:59", 125 reads "2:05" and 3725 reads
    // "1:02:05".
    long s = (long)seconds;
    if (s >= 3600)
        snprintf(out, (size_t)size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(out, (size_t)size, "%ld:%02ld", s / 60, s % 60);
}

// How long ago, in at most 5 characters: "0.3s", "42s", "17m", "3h".
static void age(double seconds, char *out, int32_t size)
{
    // Each limit lies above one whole unit of the next, so the figure keeps two digits for longer:
    // 99 reads "99s", while 100 is already rounded to "2m".
    if (seconds < 0) seconds = 0;
    if (seconds < 10)
        snprintf(out, (size_t)size, "%.1fs", seconds);
    else if (seconds < 100)
        snprintf(out, (size_t)size, "%.0fs", seconds);
    else if (seconds < 6000)
        snprintf(out, (size_t)size, "%.0fm", seconds / 60);
    else
        snprintf(out, (size_t)size, "%.0fh", seconds / 3600);
}

// The names of the marks made for a pump, by commas: "" when there is none.
static void marks_of(const PumpRecord *r, char *out, int32_t size)
{
    int32_t used = 0;
    out[0] = 0;
    // snprintf returns the length it wanted to write, so used can pass size once a name is cut;
    // the test then ends the loop before size - used reaches zero or goes negative.
    for (int32_t k = 0; k < PUMP_MARK_KINDS && used < size; k++)
        if (r->marked[k] > 0)
            used += snprintf(out + used, (size_t)(size - used), "%s%s", used > 0 ? "," : "", pump_mark_name(k));
}

// One pump's cells, in the columns' order, and its reply age and marks.
static void cells_of(const PumpRecord *r, int32_t pump, double now, char (*cells)[CELL_SIZE], char *reply, char *marks,
                     int32_t marksSize)
{
    // Cleared first because a pump not yet seen returns early below, and its row must show the
    // number alone, not text left in the static buffers by an earlier call.
    for (int32_t c = 0; c < LIST_COLUMNS; c++) cells[c][0] = 0;
    snprintf(cells[0], CELL_SIZE, "%02d", (int)(pump + 1));
    reply[0] = 0;
    marks[0] = 0;
    if (!r->seen) return;
    // Index 0 is the newest span, so its start is when the present state began.
    const PumpSpan *span = pump_span(r, 0);
    snprintf(cells[1], CELL_SIZE, "%c", span != nullptr ? span->state : '-');
    if (span != nullptr) ppage_clock(now - span->from, cells[2], CELL_SIZE);
    double total = 0;
    for (double s : r->inState) total += s;
    // The shares go into cells 3 onward, so PUMP_STATES and the order of inState must agree with
    // the I%, H%, A% and F% headings. Times of 30, 10, 0 and 60 seconds give 30, 10, 0 and 60;
    // each is rounded by itself, so a row need not add up to 100.
    for (int32_t s = 0; s < PUMP_STATES; s++) {
        if (total > 0)
            snprintf(cells[3 + s], CELL_SIZE, "%.0f", 100.0 * r->inState[s] / total);
        else
            snprintf(cells[3 + s], CELL_SIZE, "-");
    }
    snprintf(cells[7], CELL_SIZE, "%lld", (long long)r->saleCount);
    const PumpSale *sale = pump_sale(r, 0);
    if (sale != nullptr) {
        if (sale->hose > 0) snprintf(cells[8], CELL_SIZE, "%d", (int)sale->hose);
        snprintf(cells[9], CELL_SIZE, "%s", sale->volume);
        // "+": the sale goes on.
        ppage_clock((sale->to < 0 ? now : sale->to) - sale->from, cells[10], CELL_SIZE - 1);
        size_t n = strlen(cells[10]);
        if (sale->to < 0) memcpy(cells[10] + n, "+", 2);
    }
    if (r->good > 0)
        age(now - r->lastGood, reply, CELL_SIZE);
    else
        snprintf(reply, CELL_SIZE, "-");
    marks_of(r, marks, marksSize);
}

int32_t ppage_lines(int32_t address, int32_t firstPump, int32_t selected, double now, int32_t maxLines, int32_t width,
                    char (*lines)[PPAGE_LINE_SIZE])
{
    if (maxLines <= 0) return 0;
    if (width > PPAGE_MAX_WIDTH) width = PPAGE_MAX_WIDTH;
    static char cells[PPAGE_PUMPS][LIST_COLUMNS][CELL_SIZE];
    static char replies[PPAGE_PUMPS][CELL_SIZE];
    static char marks[PPAGE_PUMPS][PPAGE_LINE_SIZE];
    // Stands in for a pump without a record; its seen is zero, so the row still appears with just
    // its number.
    static const PumpRecord empty = {};
    int32_t widths[LIST_COLUMNS + 1];
    for (int32_t c = 0; c < LIST_COLUMNS; c++) widths[c] = (int32_t)strlen(listHeadings[c]);
    widths[LIST_COLUMNS] = (int32_t)strlen(replyHeading);
    // All the rows are measured, even those maxLines will leave out, so the columns keep their
    // widths whatever the height.
    for (int32_t i = 0; i < PPAGE_PUMPS; i++) {
        const PumpRecord *r = pump_record(address, firstPump + i);
        cells_of(r != nullptr ? r : &empty, firstPump + i, now, cells[i], replies[i], marks[i], PPAGE_LINE_SIZE);
        for (int32_t c = 0; c < LIST_COLUMNS; c++)
            if ((int32_t)strlen(cells[i][c]) > widths[c]) widths[c] = (int32_t)strlen(cells[i][c]);
        if ((int32_t)strlen(replies[i]) > widths[LIST_COLUMNS]) widths[LIST_COLUMNS] = (int32_t)strlen(replies[i]);
    }
    int32_t count = 0;
    // Row -1 is the heading line, which takes one of maxLines; the test on row >= 0 keeps a
    // selected of -1 from marking it.
    for (int32_t row = -1; row < PPAGE_PUMPS && count < maxLines; row++) {
        char *out = lines[count++];
        int32_t used = snprintf(out, PPAGE_LINE_SIZE, "%c", row >= 0 && row == selected ? '>' : ' ');
        for (int32_t c = 0; c <= LIST_COLUMNS; c++) {
            const char *text = c == LIST_COLUMNS ? (row < 0 ? replyHeading : replies[row])
                                                 : (row < 0 ? listHeadings[c] : cells[row][c]);
            // The pump's number and state letter on the left; figures on the right.
            const char *format = c <= 1 ? "%s%-*s" : "%s%*s";
            used += snprintf(out + used, (size_t)(PPAGE_LINE_SIZE - used), format, c == 0 ? "" : " ", widths[c], text);
        }
        snprintf(out + used, (size_t)(PPAGE_LINE_SIZE - used), " %s", row < 0 ? marksHeading : marks[row]);
        // Cuts only lines longer than width; a shorter one has already ended at its own
        // terminator.
        out[width] = 0;
    }
    return count;
}

static const char *function_of(char letter)
{
    switch (letter) {
    case 'T': return "stored total";
    case 'M': return "meter total";
    case 'F': return "flow rate";
    case 'P': return "price";
    default: return "";
    }
}

// A section's heading: what it holds, how many were seen and how many are shown.
static void section_heading(char *out, const char *what, int64_t seen, int32_t shown)
{
    if (shown < seen)
        snprintf(out, PPAGE_LINE_SIZE, "%s, newest first: %lld seen, %d shown", what, (long long)seen, (int)shown);
    else
        snprintf(out, PPAGE_LINE_SIZE, "%s, newest first: %lld seen", what, (long long)seen);
}

int32_t ppage_detail(int32_t address, int32_t pump, double now, int32_t maxLines, int32_t width,
                     char (*lines)[PPAGE_LINE_SIZE])
{
    const PumpRecord *r = pump_record(address, pump);
    // The summary and the marks line are written without further checks, so two lines are the
    // least this page accepts.
    if (r == nullptr || maxLines < 2) return 0;
    if (width > PPAGE_MAX_WIDTH) width = PPAGE_MAX_WIDTH;
    int32_t count = 0;
    char latest[CELL_SIZE] = "-";
    if (r->good > 0) age(now - r->lastGood, latest, sizeof latest);
    snprintf(lines[count++], PPAGE_LINE_SIZE,
             "P# %02d at %02d: %lld good replies, %lld refused, %lld timed out; latest %s ago", (int)(pump + 1),
             (int)address, (long long)r->good, (long long)r->refused, (long long)r->timeouts, latest);
    int32_t used = snprintf(lines[count], PPAGE_LINE_SIZE, "Marks:");
    for (int32_t k = 0; k < PUMP_MARK_KINDS; k++)
        if (r->marked[k] > 0 && used < PPAGE_LINE_SIZE)
            used += snprintf(lines[count] + used, (size_t)(PPAGE_LINE_SIZE - used), " %s x%d", pump_mark_name(k),
                             (int)r->marked[k]);
    // Nothing was appended, so no kind of mark has been made.
    if (used == (int32_t)strlen("Marks:")) snprintf(lines[count], PPAGE_LINE_SIZE, "Marks: none");
    count++;

    // The rows left, shared by the three sections: each its fair part, what one does not
    // need going to the next.
    const int64_t seen[3] = {r->spanCount, r->saleCount, r->valueCount};
    // The counts go on rising after the record's store is full, so what can still be read is the
    // smaller of count and capacity.
    const int32_t kept[3] = {r->spanCount < PUMP_SPANS ? (int32_t)r->spanCount : PUMP_SPANS,
                             r->saleCount < PUMP_SALES ? (int32_t)r->saleCount : PUMP_SALES,
                             r->valueCount < PUMP_VALUES ? (int32_t)r->valueCount : PUMP_VALUES};
    // Three rows are set aside for the section headings. With maxLines below 5 this is negative,
    // every share becomes 0 and the loop below prints the headings that fit.
    int32_t rows = maxLines - count - 3;
    int32_t shown[3];
    // With 9 rows and 10, 2 and 3 entries kept, the first share is 3, but the later sections can
    // use only 5 of the other 6, so it grows to 4. The second then shows 2 and the last 3, which
    // fills all 9.
    for (int32_t s = 0; s < 3; s++) {
        int32_t share = rows > 0 ? rows / (3 - s) : 0;
        int32_t more = 0;
        for (int32_t later = s + 1; later < 3; later++) more += kept[later];
        // What the later sections cannot use is this one's too.
        if (rows - share > more) share = rows - more;
        shown[s] = kept[s] < share ? kept[s] : share;
        rows -= shown[s];
    }
    static const char *const titles[3] = {"States", "Sales", "Values as they changed"};
    for (int32_t s = 0; s < 3 && count < maxLines; s++) {
        section_heading(lines[count++], titles[s], seen[s], shown[s]);
        for (int32_t i = 0; i < shown[s] && count < maxLines; i++) {
            char *out = lines[count++];
            char from[CELL_SIZE], length[CELL_SIZE];
            if (s == 0) {
                // Used without a null check, here and for sales and values: i stays below shown,
                // which never exceeds the number kept.
                const PumpSpan *span = pump_span(r, i);
                ppage_clock(span->from, from, sizeof from);
                ppage_clock(span->to - span->from, length, sizeof length);
                snprintf(out, PPAGE_LINE_SIZE, "  %c  from %8s  for %8s", span->state, from, length);
            } else if (s == 1) {
                const PumpSale *sale = pump_sale(r, i);
                ppage_clock(sale->from, from, sizeof from);
                // A negative end marks a sale still running, so its length is counted up to now
                // and the line ends with "flowing".
                ppage_clock((sale->to < 0 ? now : sale->to) - sale->from, length, sizeof length);
                snprintf(out, PPAGE_LINE_SIZE, "  H#%c %10s  from %8s  for %8s%s",
                         sale->hose > 0 ? '0' + sale->hose : '-', sale->volume, from, length,
                         sale->to < 0 ? ", flowing" : "");
            } else {
                const PumpValue *v = pump_value(r, i);
                ppage_clock(v->at, from, sizeof from);
                snprintf(out, PPAGE_LINE_SIZE, "  %8s  H#%d %-12s %s", from, (int)v->hose, function_of(v->letter),
                         v->text);
            }
        }
    }
    for (int32_t i = 0; i < count; i++) lines[i][width] = 0;
    return count;
}
