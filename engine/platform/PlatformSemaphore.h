#pragma once
// A counting semaphore with an initial and a maximum count. A release that would
// raise the count above the maximum fails and changes nothing.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class PlatformSemaphore
{
public:
    // A maximum below 1 becomes 1; the initial count is held to 0..maximum.
    PlatformSemaphore(int32_t initialCount, int32_t maximumCount);

    // Adds `count` (> 0); false, with the count unchanged, when the result would pass the maximum.
    bool release(int32_t count = 1);
    // Waits until the count is above 0, then takes one.
    void wait();
    // Takes one when the count is above 0, without waiting.
    bool tryWait();
    // Waits at most `milliseconds` (0 or less: does not wait); true when one was taken.
    bool waitFor(int64_t milliseconds);

    int32_t getCount() const;
    int32_t getMaximumCount() const { return maximumCount; }

private:
    mutable std::mutex mutex;
    std::condition_variable available;
    int32_t count;
    const int32_t maximumCount;
};
