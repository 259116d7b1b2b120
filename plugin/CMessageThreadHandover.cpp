/*
 * Each call is a PendingCall shared by the waiting thread, the posted message and the pending
 * list. Its state moves from waiting to running and then done, or to cancelled from waiting or
 * running, always under its own lock. Both finish and callOff signal a manual-reset event, so a
 * waiter released before or after it starts waiting returns either way.
 */
#include "CMessageThreadHandover.h"

CMessageThreadHandover::PendingCall::PendingCall(std::function<void(Completion)> functionToRun)
    : function(std::move(functionToRun))
{
}

void CMessageThreadHandover::PendingCall::run()
{
    {
        const juce::ScopedLock hold(stateLock);
        // A call already called off never starts, and a second run is refused as well.
        if (state != State::waiting)
            return;
        state = State::running;
    }
    // The Completion keeps the call alive for as long as it is held.
    Ptr self(this);
    function([self] { self->finish(); });
}

void CMessageThreadHandover::PendingCall::finish()
{
    {
        const juce::ScopedLock hold(stateLock);
        // Only the first Completion counts; after callOff or an earlier finish it does nothing.
        if (state != State::running)
            return;
        state = State::done;
    }
    finished.signal();
}

void CMessageThreadHandover::PendingCall::callOff()
{
    {
        const juce::ScopedLock hold(stateLock);
        // A finished call keeps its result; a running one becomes cancelled, so ran() returns
        // false and its later Completion is ignored.
        if (state == State::done)
            return;
        state = State::cancelled;
    }
    finished.signal();
}

bool CMessageThreadHandover::PendingCall::ran() const
{
    const juce::ScopedLock hold(stateLock);
    return state == State::done;
}

void CMessageThreadHandover::PendingCall::waitUntilFinished()
{
    finished.wait(-1);
}

CMessageThreadHandover::~CMessageThreadHandover()
{
    cancel();
}

bool CMessageThreadHandover::callAndWait(std::function<void()> function)
{
    return callAndWaitForCompletion([function = std::move(function)](Completion done)
    {
        function();
        done();
    });
}

bool CMessageThreadHandover::callAndWaitForCompletion(std::function<void(Completion)> start)
{
    PendingCall::Ptr call = new PendingCall(std::move(start));

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (isCancelled())
            return false;
        call->run();
        // Nothing can wait here for a Completion that comes later.
        call->callOff();
        return call->ran();
    }

    {
        const juce::ScopedLock hold(lock);
        // Checked under the lock that cancel() takes, so a call is either refused here or listed
        // where cancel() will call it off.
        if (cancelled)
            return false;
        pending.add(call);
    }

    // When posting fails, nothing waits and the call returns false.
    const bool posted = juce::MessageManager::callAsync([call] { call->run(); });
    if (posted)
        call->waitUntilFinished();

    {
        const juce::ScopedLock hold(lock);
        pending.removeObject(call.get());
    }
    return posted && call->ran();
}

void CMessageThreadHandover::cancel()
{
    const juce::ScopedLock hold(lock);
    cancelled = true;
    for (auto* call : pending)
        call->callOff();
    pending.clear();
}

bool CMessageThreadHandover::isCancelled() const
{
    const juce::ScopedLock hold(lock);
    return cancelled;
}

int CMessageThreadHandover::getNumPendingCalls() const
{
    const juce::ScopedLock hold(lock);
    return pending.size();
}
