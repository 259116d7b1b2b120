#pragma once
// Progress of a long job on stderr. Nothing is shown for jobs that end within
// the first second; after that one line about every second (rewritten in
// place on a terminal).

#include <chrono>
#include <string>

class ProgressReport
{
public:
    // `prefix` starts every line, e.g. "velloran-render: rendering".
    explicit ProgressReport(std::string prefix);
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // fraction 0..1; `detail` follows the percentage.
    void update(double fraction, const std::string& detail = {});
    // Ends an in-place line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::string prefix;
    Clock::time_point started;
    Clock::time_point lastShown;
    bool shown = false;
    bool inPlace = false;
    bool finished = false;
};
