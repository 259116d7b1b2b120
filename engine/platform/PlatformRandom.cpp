#include "platform/PlatformRandom.h"

#include <atomic>
#include <chrono>

namespace
{
// The classic C run-time generator: state = state * 214013 + 2531011 (mod 2^32),
// value = bits 16..30 of the new state. An unseeded sequence starts from 1.
constexpr uint32_t multiplier = 214013u;
constexpr uint32_t increment = 2531011u;

std::atomic<uint32_t> randomState { 1u };
}

int platformRand()
{
    uint32_t state = randomState.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = state * multiplier + increment;
    while (!randomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return int((next >> 16) & 0x7FFFu);
}

void platformSrand(uint32_t seed)
{
    randomState.store(seed, std::memory_order_relaxed);
}

void platformSeedRandomFromTime()
{
    // Wall-clock seconds since 1970, cut to 32 bits as the C run time's seeding does.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    platformSrand(uint32_t(uint64_t(seconds.count())));
}
