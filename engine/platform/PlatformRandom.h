#pragma once
// The engine's own pseudo-random sequence (values 0..32767), independent of the
// C library's shared state. Seeded once from the time by the first engine
// instrument; tests seed it directly.

#include <cstdint>

int platformRand();
void platformSrand(uint32_t seed);
void platformSeedRandomFromTime();
