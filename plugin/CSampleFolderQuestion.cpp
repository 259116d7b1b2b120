#include "CSampleFolderQuestion.h"

void CSampleFolderChooser::ask(const juce::String& title, const juce::File& startFolder, Answer answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        answer(std::nullopt);
        return;
    }

    // A new question replaces one still open (its answer never comes).
    chooser = std::make_unique<juce::FileChooser>(title, startFolder, "*", true);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [answer = std::move(answer)](const juce::FileChooser& finished)
                         {
                             // JUCE reports a cancelled chooser by an empty result list.
                             const juce::Array<juce::File> results = finished.getResults();
                             if (results.isEmpty())
                                 answer(std::nullopt);
                             else
                                 answer(results.getFirst().getFullPathName());
                         });
}
