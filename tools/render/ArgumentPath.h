#pragma once
// A path from the command line as a file: relative paths count from the
// current folder; the text is UTF-8.

#include <juce_core/juce_core.h>

#include <string>

inline juce::File fileFromArgument(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}
