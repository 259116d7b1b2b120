#include "CMessageThreadHandover.h"

CMessageThreadHandover::PendingCall::PendingCall(std::function<void()> functionToRun)
    : function(std::move(functionToRun))
{
}

void CMessageThreadHandover::PendingCall::run()
{
    {
        const juce::ScopedLock hold(stateLock);
        if (state != State::waiting)
            return;
        state = State::running;
    }
    function();
    {
        const juce::ScopedLock hold(stateLock);
        if (state == State::running)
            state = State::done;
    }
    finished.signal();
}

void CMessageThreadHandover::PendingCall::callOff()
{
    {
        const juce::ScopedLock hold(stateLock);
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
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (isCancelled())
            return false;
        function();
        return true;
    }

    PendingCall::Ptr call = new PendingCall(std::move(function));
    {
        const juce::ScopedLock hold(lock);
        if (cancelled)
            return false;
        pending.add(call);
    }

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
