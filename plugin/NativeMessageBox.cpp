#include "NativeMessageBox.h"

void showNativeMessageAsync(const juce::String& title, const juce::String& text)
{
    juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, title, text);
}
