#pragma once
// The platform's file and folder choosers, shown without blocking the message
// thread (there are no modal loops here): the answer comes later, in a
// callback. Whoever shows one keeps the chooser alive until it answers;
// deleting it closes the chooser, and its answer never comes.

#include "NativeMessageBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// The chosen file's or folder's full path (empty text when the chooser
// returned none), or nothing when the user cancelled. Message thread.
using ChooserAnswer = std::function<void(std::optional<juce::String> path)>;

// Shows a native chooser in `holder` (replacing one still open there, whose
// answer never comes) with the title, start folder, wildcard pattern ("*" for
// any file) and juce::FileBrowserComponent flags, and calls `answer` exactly
// once when it closes, unless `holder` lets go of it first. With no display
// it answers "cancelled" at once. Message thread.
void launchNativeChooser(std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                         const juce::File& startFolder, const juce::String& pattern, int flags, ChooserAnswer answer);
