#pragma once
// An atomic 32-bit counter: increments publish what was written before them
// (release), reads see what was published (acquire).

#include <atomic>
#include <cstdint>

class PlatformAtomicCounter
{
public:
    explicit PlatformAtomicCounter(int32_t initial = 0) : value(initial) {}

    int32_t increment() { return value.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t decrement() { return value.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int32_t get() const { return value.load(std::memory_order_acquire); }
    void set(int32_t v) { value.store(v, std::memory_order_release); }

private:
    std::atomic<int32_t> value;
};
