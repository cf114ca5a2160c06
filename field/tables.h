// TABL: the tables a maintainer edits, printed by the programs that hold them (ventra-tester
// --list TABLE), so that tests, scripts and the documents' check read each list from the one
// table instead of a copy of it.
//
// Principles of operation: a table is printed one entry a line, in the table's own order,
// after one line of its field names; the fields are separated by a tab (a heading or a
// description may hold blanks, never a tab), so that a reader takes a field by its name. A
// field with no value is "-". The form stays: a new field goes at the end of the line.
//
//   columns    the statistics' columns (trace/stats_columns.cpp): key in the summary lines,
//              heading, format (count, ms, age), keep (a number, or always), least width,
//              what it shows
//   settings   the settings file's keys (field/settings.cpp): key, values (a|b, LOW..HIGH,
//              text), default, the programs that read it (terminal, windows)
//   verdicts   the Line view's verdicts (field/line_view.cpp): verdict, the capture log's
//              event it stands for, what it shows
//   log-lines  the capture log's lines (field/exchange_log.cpp): event, kind (a note's first
//              word or key, a summary's overall or per address), keys in order (in brackets:
//              only sometimes), what it says
//
//   tabl_known   1 when a table has that name
//   tabl_text    the table of that name as text into out: its length, or -1 for a name it
//                does not know or a text that does not fit (TABL_TEXT_SIZE holds every table)
//   tabl_names   the names, comma-separated, for a usage
#pragma once

#include <cstdint>

enum { TABL_TEXT_SIZE = 16384 };

extern const char tablNames[];

int tabl_known(const char *name);
int32_t tabl_text(const char *name, char *out, int32_t size);
