#pragma once
// The rendered audio as a 32-bit float wave file of all channels. It is
// written into a temporary file beside the target and moved over the target
// only when complete, so that a failed render leaves no half-written file and
// does not clobber an earlier one.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

class WaveOutput
{
public:
    WaveOutput() = default;
    ~WaveOutput();
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    // False with a one-line reason when the path cannot be written.
    bool open(const std::string& path, int sampleRate, int channels, std::string& error);
    // Appends the first `samples` samples of every channel of `block`.
    bool write(const juce::AudioBuffer<float>& block, int samples, std::string& error);
    // Completes the file and moves it to the target path.
    bool commit(std::string& error);

private:
    std::string displayPath;
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
