#pragma once
// A plain mutex and a re-entrant lock, with scoped holders.

#include <mutex>

class PlatformMutex
{
public:
    void lock() { mutex.lock(); }
    bool tryLock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::mutex mutex;
};

// May be taken again by the thread that holds it (as a critical section can).
class PlatformRecursiveLock
{
public:
    void lock() { mutex.lock(); }
    bool tryLock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

template <typename Lockable>
class PlatformScopedLock
{
public:
    explicit PlatformScopedLock(Lockable& l) : lockable(l) { lockable.lock(); }
    ~PlatformScopedLock() { lockable.unlock(); }
    PlatformScopedLock(const PlatformScopedLock&) = delete;
    PlatformScopedLock& operator=(const PlatformScopedLock&) = delete;

private:
    Lockable& lockable;
};
