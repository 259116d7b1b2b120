#pragma once
// Failures shown to the user: a native message box with no icon and one "OK"
// button, shown without waiting. Whoever shows one keeps it in a replaceable
// function (defaulting to showNativeMessageAsync), so tests and command-line
// tools can see the message instead of a box.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// True when there is a display to show windows on (not in a headless host).
bool canShowWindows();

// Shows `text` in a native box titled `title`; returns at once, from any
// thread: the box is built on the message thread when it next dispatches its
// messages. Without a display the message is written to JUCE's log instead
// (at once when called on the message thread).
void showNativeMessageAsync(const juce::String& title, const juce::String& text);

// How a failure reaches the user (title, text); message thread.
using FailureMessageFunction = std::function<void(const juce::String& title, const juce::String& text)>;
