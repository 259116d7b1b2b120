#include "platform/PlatformClock.h"

#include <atomic>
#include <chrono>

namespace
{
std::atomic<PlatformClockSource> clockSource { nullptr };

// Whole milliseconds of the monotonic clock (on Linux: since the system started,
// as the multimedia timer counts). Kept in a double, so it never wraps.
double systemTimeMs()
{
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return double(std::chrono::floor<std::chrono::milliseconds>(sinceOrigin).count());
}
}

double platformTimeMs()
{
    if (const PlatformClockSource source = clockSource.load(std::memory_order_acquire))
        return source();
    return systemTimeMs();
}

void setPlatformClockSource(PlatformClockSource source)
{
    clockSource.store(source, std::memory_order_release);
}

double platformSystemTimeMs()
{
    return systemTimeMs();
}
