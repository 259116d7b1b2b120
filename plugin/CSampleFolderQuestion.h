#pragma once
// Asks the user which folder holds a sample that an instrument names but that
// could not be found. Message thread only.
//
// The processor owns its question object and deletes it first when it is
// destroyed: an open chooser closes then, and its answer never comes. Tests
// put a question of their own in its place and answer it themselves.

#include "NativeFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CSampleFolderQuestion
{
public:
    // The chosen folder (empty text when the chooser returned none), or
    // nothing when the user cancelled. Message thread, at once or later.
    using Answer = ChooserAnswer;

    virtual ~CSampleFolderQuestion() = default;

    // Shows the question with its title, starting at `startFolder`; calls
    // `answer` exactly once, unless the question is deleted first.
    virtual void ask(const juce::String& title, const juce::File& startFolder, Answer answer) = 0;
};

// The real question: the platform's folder chooser, shown without blocking
// the message thread. With no display to show it on (a headless host), it
// answers "cancelled" at once.
class CSampleFolderChooser : public CSampleFolderQuestion
{
public:
    void ask(const juce::String& title, const juce::File& startFolder, Answer answer) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
