// TEXT: what the terminal shows of the core's texts and cells.
//
//   text_fit_title   the status line cut to a width: its runs of blanks shortened, longest
//                    first; if single blanks still do not fit, the build-date group goes,
//                    then the end is cut
//   text_cell_glyph  the character a screen cell is drawn as, and whether it is a placeholder
//   text_same_but_indicators  two status lines alike but for their T and R indicators
#pragma once

#include <cstdint>

void text_fit_title(const char *title, int32_t width, char *out, int32_t size);

// 1 when a and b differ at most in the characters right after "T:" and "R:".
int text_same_but_indicators(const char *a, const char *b);

enum { TEXT_PLACEHOLDER = '?' };

// Printable ASCII stands as itself. A 0 draws as a blank while the grid has never been
// cleared (the state before start-up's clear), as a placeholder afterwards; every other
// control byte, DEL and every byte above is a placeholder: a device byte never reaches
// the terminal raw, and curses would draw a control byte as two cells.
int32_t text_cell_glyph(uint8_t cell, int32_t everCleared, int32_t *placeholder);
