/*
 * Opens the native chooser in open mode with folders selectable, passing the caller's answer
 * through unchanged.
 */
#include "CSampleFolderQuestion.h"

void CSampleFolderChooser::ask(const juce::String& title, const juce::File& startFolder, Answer answer)
{
    launchNativeChooser(chooser, title, startFolder, "*",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                        std::move(answer));
}
