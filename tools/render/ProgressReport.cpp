/*
 * Prints progress lines on stderr, limited by time. update stays silent for the first second, then
 * prints at most once a second; finish ends an in-place line once.
 */
#include "ProgressReport.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
constexpr std::chrono::milliseconds kQuietStart { 1000 };
constexpr std::chrono::milliseconds kInterval { 1000 };
} // namespace

ProgressReport::ProgressReport(std::string linePrefix)
    : prefix(std::move(linePrefix)), started(Clock::now()), lastShown(started), inPlace(isatty(STDERR_FILENO) != 0)
{
}

ProgressReport::~ProgressReport()
{
    finish();
}

void ProgressReport::update(double fraction, const std::string& detail)
{
    const Clock::time_point now = Clock::now();
    // The first line waits only for kQuietStart; each later line also waits kInterval after the
    // previous one.
    if (now - started < kQuietStart || (shown && now - lastShown < kInterval))
        return;
    shown = true;
    lastShown = now;
    // The percentage is truncated, so 0.999 shows as 99%. Fractions outside 0..1 are clamped
    // first.
    const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100.0);
    std::fprintf(stderr, "%s%s %3d%%%s%s", inPlace ? "\r" : "", prefix.c_str(), percent,
                 detail.empty() ? "" : " ", detail.c_str());
    if (!inPlace)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgressReport::finish()
{
    // finished keeps a second call, such as the destructor's after an explicit finish, from
    // printing another newline.
    if (shown && inPlace && !finished)
    {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    finished = true;
}
