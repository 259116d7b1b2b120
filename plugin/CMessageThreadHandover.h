#pragma once
// Runs a function on the message thread for another thread and waits until it
// has run (or, for a call that finishes later, until it says it has finished),
// in a way its owner can call off.
//
// The loader thread hands its end-of-load step and its missing-sample
// questions to the message thread this way. The processor cancels the
// hand-over first thing when it is destroyed (on the message thread): every
// caller still waiting returns at once, its function never runs, and every
// later call returns at once too. So no call stays pending past the processor,
// and the loader pool's shutdown never waits on a message thread that is busy
// destroying the processor.

#include <juce_events/juce_events.h>

#include <functional>

class CMessageThreadHandover
{
public:
    CMessageThreadHandover() = default;
    // Cancels.
    ~CMessageThreadHandover();

    // Any thread. Runs `function` on the message thread (directly when called
    // there) and waits until it has run. Returns true when it ran; false when
    // the hand-over was cancelled first, or when there is no message loop to
    // post to.
    bool callAndWait(std::function<void()> function);

    // Finishes the call it was handed to; may be called on any thread, at most
    // once counts. Calling it after the call was called off does nothing.
    using Completion = std::function<void()>;

    // Any thread. Runs `start` on the message thread with a Completion and
    // waits until that Completion has been called: at once, inside `start`, or
    // later (an asynchronous question). Returns true when it was called; false
    // when the hand-over was cancelled first, or when there is no message loop.
    // On the message thread itself `start` runs at once, and a Completion not
    // called before `start` returns counts as called off (nothing can wait for
    // it there).
    bool callAndWaitForCompletion(std::function<void(Completion)> start);

    // Any thread, normally the message thread: calls off every waiting call and
    // every later one. Waiting callers return false at once. Called on the
    // message thread, no function starts after it returns.
    void cancel();
    bool isCancelled() const;
    // Callers waiting for the message thread right now.
    int getNumPendingCalls() const;

private:
    // One call on its way: shared by the waiting thread, the posted message and
    // the hand-over's list, so that whichever lets go last frees it.
    class PendingCall : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PendingCall>;

        explicit PendingCall(std::function<void(Completion)> functionToRun);
        // Message thread: starts the function unless the call was called off first.
        void run();
        // The function's Completion: the waiting thread goes on.
        void finish();
        // Releases the waiting thread without the function having run (or, when
        // it runs already, without waiting for it to end).
        void callOff();
        bool ran() const;
        void waitUntilFinished();

    private:
        enum class State
        {
            waiting,
            running,
            done,
            cancelled
        };

        std::function<void(Completion)> function;
        juce::CriticalSection stateLock;
        State state = State::waiting;
        juce::WaitableEvent finished { true };
    };

    juce::CriticalSection lock;
    bool cancelled = false;
    juce::ReferenceCountedArray<PendingCall> pending;

    JUCE_DECLARE_NON_COPYABLE(CMessageThreadHandover)
};
