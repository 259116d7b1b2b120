/*
 * Builds a counting semaphore from a mutex and a condition variable. The count changes only under
 * the mutex, and waiters sleep on the condition until the count is above zero.
 */
#include "platform/PlatformSemaphore.h"

#include <algorithm>
#include <chrono>

namespace
{
// Longest single wait: about a century, far from overflowing the clock's nanoseconds.
constexpr int64_t longestWaitMs = int64_t(100) * 365 * 24 * 3600 * 1000;

// A maximum below 1 becomes 1; the constructor also clamps the initial count to 0..maximum.
int32_t validMaximum(int32_t maximumCount)
{
    return std::max<int32_t>(maximumCount, 1);
}
}

PlatformSemaphore::PlatformSemaphore(int32_t initialCount, int32_t maximum)
    : count(std::clamp<int32_t>(initialCount, 0, validMaximum(maximum))),
      maximumCount(validMaximum(maximum))
{
}

bool PlatformSemaphore::release(int32_t releaseCount)
{
    if (releaseCount <= 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Written as a subtraction so that count + releaseCount cannot overflow. With maximum 4
        // and count 3, a release of 2 is refused.
        if (releaseCount > maximumCount - count)
            return false;
        count += releaseCount;
    }
    // Notifying happens after the mutex is dropped; each woken waiter rechecks the count under the
    // lock.
    if (releaseCount == 1)
        available.notify_one();
    else
        available.notify_all();
    return true;
}

void PlatformSemaphore::wait()
{
    std::unique_lock<std::mutex> guard(mutex);
    available.wait(guard, [this] { return count > 0; });
    --count;
}

bool PlatformSemaphore::tryWait()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (count <= 0)
        return false;
    --count;
    return true;
}

bool PlatformSemaphore::waitFor(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return tryWait();
    // The cap keeps the timeout's conversion inside wait_for from overflowing.
    const auto timeout = std::chrono::milliseconds(std::min(milliseconds, longestWaitMs));
    std::unique_lock<std::mutex> guard(mutex);
    if (!available.wait_for(guard, timeout, [this] { return count > 0; }))
        return false;
    --count;
    return true;
}

int32_t PlatformSemaphore::getCount() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return count;
}
