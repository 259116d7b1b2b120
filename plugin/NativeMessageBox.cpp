#include "NativeMessageBox.h"

bool canShowWindows()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

void showNativeMessageAsync(const juce::String& title, const juce::String& text)
{
    // Without a display (a headless host) there is no box to show: JUCE would
    // lay one out against screens that do not exist. The message goes to the log.
    if (!canShowWindows())
    {
        juce::Logger::writeToLog(title + ": " + text);
        return;
    }
    juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, title, text);
}
