// The simulator's random streams.
#include "sim/sim_random.h"

// Draws repeatable pseudo-random numbers from a 64-bit state kept by the caller, which simr_next
// advances on each call.
enum { FRACTION_BITS = 53 };  // the bits a double holds exactly

uint64_t simr_stream(uint32_t seed, uint64_t salt)
{
    return ((uint64_t)seed << 32) ^ salt;
}

uint64_t simr_next(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Needs hi >= lo: 5 to 9 takes the remainder by 5, 0 to 4, and adds 5.
int64_t simr_draw(uint64_t *state, int64_t lo, int64_t hi)
{
    return lo + (int64_t)(simr_next(state) % (uint64_t)(hi - lo + 1));
}

double simr_fraction(uint64_t *state)
{
    return (double)(simr_next(state) >> (64 - FRACTION_BITS)) / (double)(1ull << FRACTION_BITS);
}
