#pragma once
// A function run on the message thread on request, from any thread: requests
// that come before it runs are served by one run, and a run still pending when
// the object goes is dropped.

#include <juce_events/juce_events.h>

#include <functional>

class CAsyncCall : private juce::AsyncUpdater
{
public:
    explicit CAsyncCall(std::function<void()> functionToCall) : function(std::move(functionToCall)) {}
    ~CAsyncCall() override { cancelPendingUpdate(); }

    // Any thread.
    void request() { triggerAsyncUpdate(); }
    void cancel() { cancelPendingUpdate(); }

private:
    void handleAsyncUpdate() override { function(); }

    const std::function<void()> function;

    JUCE_DECLARE_NON_COPYABLE(CAsyncCall)
};
