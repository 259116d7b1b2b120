#pragma once
// What the engine thread serves: every live engine instrument of this plug-in
// file registers itself as a ZubThreadClient, and each wake-up of the engine
// thread calls threadCallback of every registered client, in registration order.

#include "platform/PlatformMutex.h"

#include <vector>

class ZubThreadClient
{
public:
    // Runs on the engine thread, with the registry lock held.
    virtual void threadCallback() = 0;

protected:
    // Never destroyed through this interface.
    ~ZubThreadClient() = default;
};

// One per plug-in file. The lock is held by clients joining and leaving
// (together with the instance count and the thread's start), by
// KelInstrument::setLoading, and by the engine thread for each whole pass over
// the clients: once a client has left or set its loading flag, the engine
// thread is not inside its callback.
class ZubThreadClientRegistry
{
public:
    static ZubThreadClientRegistry& get();

    PlatformRecursiveLock lock;
    std::vector<ZubThreadClient*> clients;
};

// Append to, and remove the first occurrence from, the registry's list (taking its lock).
void addThreadClient(ZubThreadClient* client);
void removeThreadClient(ZubThreadClient* client);
