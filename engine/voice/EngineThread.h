#pragma once
// The engine-wide state one per plug-in file: the instance count, the engine
// thread and its semaphore. The first live instrument starts the thread (and
// fills the tables and seeds the random sequence), the last one stops it.
// Disk-streaming voices wake the thread through the semaphore; on each wake-up
// it lets every registered instrument refill its voices.

#include "platform/PlatformSemaphore.h"
#include "voice/ZubThreadClient.h"

#include <atomic>
#include <cstdint>

constexpr int32_t kEngineSemaphoreMaximum = 999;

// Counting semaphore, initial count 0, maximum 999. It lives as long as the
// plug-in file; starting the thread empties it, as a new semaphore would be.
PlatformSemaphore& engineSemaphore();
// Set (under the registry lock) before the last instrument wakes the thread to end it.
extern std::atomic<bool> engineQuitFlag;

// The number of live KelInstrument objects (read under the registry lock).
int32_t getEngineInstanceCount();
bool isEngineThreadRunning();

// Called by the instrument's constructor: registers the client and counts it,
// all under the registry lock; the first live instrument also starts the
// engine thread, fills the conversion tables and seeds the random sequence.
// Returns true for the first one.
bool joinEngine(ZubThreadClient* client);
// Called by the instrument's destructor: unregisters and uncounts the client;
// the last one stops the engine thread (after letting the registry lock go).
void leaveEngine(ZubThreadClient* client);

// Clears the quit flag, empties the semaphore, starts the thread.
void startEngineThread();
// Sets the quit flag under the registry lock, wakes the thread once and waits for it to end.
void stopEngineThread();
// The thread's body: wait, then one pass over the clients, until the quit flag is set.
int engineThreadProc();

// One wake-up of the engine thread; a release beyond 999 is refused and the
// request is served at a later wake-up.
void signalEngineThread();
