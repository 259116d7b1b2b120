/*
 * Launches a native chooser kept in the caller's holder and turns JUCE's result list into one
 * optional path: the first result's full path, or nothing when the list is empty.
 */
#include "NativeFileChooser.h"

void launchNativeChooser(std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                         const juce::File& startFolder, const juce::String& pattern, int flags, ChooserAnswer answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!canShowWindows())
    {
        answer(std::nullopt);
        return;
    }

    // Assigning to the holder deletes any chooser still open there, so that one's answer never
    // comes; the final true asks JUCE for the platform's own dialog box.
    holder = std::make_unique<juce::FileChooser>(title, startFolder, pattern, true);
    holder->launchAsync(flags,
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
