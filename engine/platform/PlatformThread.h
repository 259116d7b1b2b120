#pragma once
// A thread that is started and joined, never killed.

#include <cstdint>
#include <functional>
#include <memory>

// Lets the calling thread sleep for about this many microseconds.
void platformSleepMicroseconds(int64_t microseconds);

class PlatformThread
{
public:
    PlatformThread();                        // defined where Impl is complete
    ~PlatformThread();                       // joins a thread that is still running
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // Starts the body on a new thread; false when a thread is already running or cannot be created.
    bool start(std::function<int()> body);
    // Waits until the body has returned; returns its result (0 when no thread ran).
    int join();
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
