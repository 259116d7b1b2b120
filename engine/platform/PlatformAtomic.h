#pragma once
// An atomic 32-bit counter: increments publish what was written before them
// (release), reads see what was published (acquire). And whole loads and
// stores of a 4-byte field of a plain record, for settings that one thread
// writes while another reads them.

#include <atomic>
#include <cstdint>
#include <type_traits>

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

// A 4-byte field (int32 or float) of a record that stays a plain block of
// bytes (read from files, copied into saved states) but is written by one
// thread while another reads it: the value moves whole, never torn, and
// carries no ordering of its own (what must be seen with it is published by
// a flag or counter of acquire/release order). On x86-64 both are one plain
// move, so results do not change.
template <typename T>
inline T platformLoadField(const T& field)
{
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable<T>::value, "a 4-byte record field");
    T value;
    __atomic_load(&field, &value, __ATOMIC_RELAXED);
    return value;
}

template <typename T>
inline void platformStoreField(T& field, T value)
{
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable<T>::value, "a 4-byte record field");
    __atomic_store(&field, &value, __ATOMIC_RELAXED);
}
