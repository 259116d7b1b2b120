#include "voice/EngineThread.h"

#include "dsp/KelTables.h"
#include "model/KelInstrument.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformMutex.h"
#include "platform/PlatformRandom.h"
#include "platform/PlatformThread.h"
#include "voice/KelDSVoice.h"

#include <algorithm>

std::atomic<bool> engineQuitFlag { false };

namespace
{
// Guarded by the registry lock.
int32_t engineInstanceCount = 0;

// The engine-wide objects live until the process ends and are never destroyed:
// no order of static destruction can pull them from under a thread, and an
// instrument left alive at exit cannot make the exit wait for its thread.
PlatformThread& engineThread()
{
    static PlatformThread* thread = new PlatformThread();
    return *thread;
}

// Keeps one instrument's arrival apart from another's departure as a whole
// (count, thread start and stop), so that a thread being stopped is never
// started again before it has ended.
PlatformMutex& lifecycleLock()
{
    static PlatformMutex* lock = new PlatformMutex();
    return *lock;
}
} // namespace

ZubThreadClientRegistry& ZubThreadClientRegistry::get()
{
    static ZubThreadClientRegistry* registry = new ZubThreadClientRegistry();
    return *registry;
}

void addThreadClient(ZubThreadClient* client)
{
    ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
    PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
    registry.clients.push_back(client);
}

void removeThreadClient(ZubThreadClient* client)
{
    ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
    PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
    auto found = std::find(registry.clients.begin(), registry.clients.end(), client);
    if (found != registry.clients.end())
        registry.clients.erase(found);
}

PlatformSemaphore& engineSemaphore()
{
    static PlatformSemaphore* semaphore = new PlatformSemaphore(0, kEngineSemaphoreMaximum);
    return *semaphore;
}

int32_t getEngineInstanceCount()
{
    ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
    PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
    return engineInstanceCount;
}

bool isEngineThreadRunning()
{
    return engineThread().isRunning();
}

bool joinEngine(ZubThreadClient* client)
{
    PlatformScopedLock<PlatformMutex> lifecycle(lifecycleLock());
    ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
    PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);

    addThreadClient(client);
    ++engineInstanceCount;
    if (engineInstanceCount != 1)
        return false;

    startEngineThread();
    fillEngineTables();
    platformSeedRandomFromTime();
    return true;
}

void leaveEngine(ZubThreadClient* client)
{
    PlatformScopedLock<PlatformMutex> lifecycle(lifecycleLock());
    bool last = false;
    {
        ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
        PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
        removeThreadClient(client);
        --engineInstanceCount;
        last = engineInstanceCount == 0;
    }
    if (last)
        stopEngineThread();
}

void startEngineThread()
{
    engineQuitFlag.store(false);
    // A fresh start begins with a count of 0, as a new semaphore would.
    while (engineSemaphore().tryWait())
    {
    }
    engineThread().start(engineThreadProc);
}

void stopEngineThread()
{
    {
        // Set under the lock, so that the thread's last pass sees it once it lets the lock go.
        ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
        PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
        engineQuitFlag.store(true);
    }
    // The lock is free again, so the thread can finish the pass it is in.
    engineSemaphore().release(1);
    engineThread().join();
}

int engineThreadProc()
{
    ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
    while (!engineQuitFlag.load())
    {
        engineSemaphore().wait();
        PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
        for (ZubThreadClient* client : registry.clients)
            client->threadCallback();
    }
    return 0;
}

void signalEngineThread()
{
    engineSemaphore().release(1);
}

void KelInstrument::setLoading(bool isLoading)
{
    ZubThreadClientRegistry& registry = ZubThreadClientRegistry::get();
    PlatformScopedLock<PlatformRecursiveLock> hold(registry.lock);
    loading.store(isLoading);
}

bool KelInstrument::servesRefills() const
{
    // The loading flag first: a load (which sets it under the registry lock
    // this thread holds for its pass) rewrites the record meanwhile.
    // voicesStream is the kind of pool built at the last createVoices (it
    // changes only under the registry lock); the active diskStreaming setting
    // says whether the instrument streams at all.
    return !loading.load() && voicesStream && params.diskStreaming != 0;
}

void KelInstrument::threadCallback()
{
    if (!servesRefills())
        return;
    // Voices that are not active are skipped even with requests pending: a new start resets the count.
    for (KelVoice* voice : voices)
    {
        if (voice->isActive())
            static_cast<KelDSVoice*>(voice)->refill();
    }
}

bool KelInstrument::hasPendingRefills() const
{
    if (!servesRefills())
        return false;
    for (const KelVoice* voice : voices)
    {
        if (voice->isActive() && static_cast<const KelDSVoice*>(voice)->pendingRefills.get() > 0)
            return true;
    }
    return false;
}

bool KelInstrument::waitForRefills(double limitMs) const
{
    // Short sleeps: a refill takes a disk read, and every block waits here.
    constexpr int64_t kPollMicroseconds = 50;
    const double start = platformSystemTimeMs();
    while (hasPendingRefills())
    {
        if (platformSystemTimeMs() - start > limitMs)
            return false;
        platformSleepMicroseconds(kPollMicroseconds);
    }
    return true;
}
