#include "platform/PlatformThread.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

void platformSleepMicroseconds(int64_t microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// What the running body and its owner share. The thread holds its own reference,
// so a thread that cannot be joined (a body that tries to join itself) never
// writes into freed memory.
struct PlatformThreadState
{
    std::atomic<bool> running { false };
    std::atomic<int> result { 0 };
};

struct PlatformThread::Impl
{
    std::thread thread;
    std::shared_ptr<PlatformThreadState> state;
};

PlatformThread::PlatformThread() = default;

PlatformThread::~PlatformThread()
{
    join();
}

bool PlatformThread::start(std::function<int()> body)
{
    if (!body)
        return false;
    if (impl && impl->thread.joinable())
    {
        if (impl->state->running.load(std::memory_order_acquire))
            return false;
        join(); // a body that has finished but was never joined
        if (impl->thread.joinable())
            return false;
    }
    if (!impl)
        impl = std::make_unique<Impl>();

    auto state = std::make_shared<PlatformThreadState>();
    state->running.store(true, std::memory_order_release);
    try
    {
        impl->thread = std::thread([state, run = std::move(body)]() {
            state->result.store(run(), std::memory_order_relaxed);
            state->running.store(false, std::memory_order_release);
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    impl->state = std::move(state);
    return true;
}

int PlatformThread::join()
{
    if (!impl || !impl->thread.joinable())
        return 0;
    if (impl->thread.get_id() == std::this_thread::get_id())
    {
        // The body cannot wait for itself; let it finish on its own.
        impl->thread.detach();
        return 0;
    }
    impl->thread.join();
    return impl->state->result.load(std::memory_order_relaxed);
}

bool PlatformThread::isRunning() const
{
    return impl && impl->state && impl->state->running.load(std::memory_order_acquire);
}
