// SIMR: the simulator's random streams (splitmix64): small, fast and good enough for a
// device's whims. Each stream is one 64-bit state; a stream seeded the same way draws the
// same numbers, which is what makes seeded runs repeat.
//
//   simr_stream    a state from the run's seed and a salt that keeps streams apart
//   simr_next      the next 64 random bits
//   simr_draw      a number from lo to hi, both included
//   simr_fraction  a number from 0 (included) to 1 (excluded)
#pragma once

#include <cstdint>

uint64_t simr_stream(uint32_t seed, uint64_t salt);
uint64_t simr_next(uint64_t *state);
int64_t simr_draw(uint64_t *state, int64_t lo, int64_t hi);
double simr_fraction(uint64_t *state);
