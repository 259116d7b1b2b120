#pragma once
// Renders through a built Velloran plug-in (the VST3 bundle or the VST2
// library), hosted with JUCE's own hosting classes the way a host uses it.
//
// The instrument is chosen the way a host restores a project: the plug-in is
// handed a saved state that names the instrument file and carries no
// settings, so the instrument plays as its file says. The plug-in loads it on
// its own loader thread; this back end waits until the load has finished
// before the first block, watching the plug-in's saved state: while a load is
// queued or running the plug-in reports the state it was asked for (the path
// alone), and once it has finished, the path of the instrument it holds
// followed by that instrument's settings. (The plug-in tells the host of a new
// program only while its editor is open, so the host's own notifications
// cannot be waited for here.)
//
// The plug-in renders offline (non-real-time): it waits for its own disk
// reads after each block. Its engine times notes by the audio it has rendered,
// as the engine back end's does, so with the same blocks (the default block
// size primes one block in both) the two renders are the same sample for sample.
// JUCE's VST3 hosting hands MIDI controllers over as parameter changes at the
// start of their block, so through a VST3 bundle a block is cut where a
// controller is due, as a host that places parameter changes at their
// samples does; the plug-in renders the same whatever its blocks.

#include "RenderBackend.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

class PluginRenderBackend : public RenderBackend
{
public:
    // Wall-clock time the back end waits for the plug-in to load an instrument.
    static constexpr int kLoadTimeoutMs = 120000;

    PluginRenderBackend();
    ~PluginRenderBackend() override;
    PluginRenderBackend(const PluginRenderBackend&) = delete;
    PluginRenderBackend& operator=(const PluginRenderBackend&) = delete;

    // Loads the plug-in at `pluginPath` (a .vst3 bundle or a VST2 library) at
    // the given rate and largest block. False with a one-line reason.
    bool open(const std::string& pluginPath, int sampleRate, int blockSize, std::string& error);
    // Hands the plug-in a state naming the instrument file and waits until it
    // has loaded it. False with a one-line reason.
    bool loadInstrument(const std::string& path, std::string& error);

    // Prepares the plug-in for offline rendering, then renders and discards a
    // block (at least 256 samples), as the engine back end does, so that the
    // output volume's glide and the controllers' reset after the load are over.
    bool prepare(const RenderSettings& settings, std::string& error) override;
    bool renderBlock(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi, std::string& error) override;

    juce::AudioPluginInstance* getInstance() const { return instance.get(); }

private:
    // Keeps JUCE's hosting classes from logging to the console while the
    // plug-in is opened (the tool reports on stderr itself).
    struct QuietLogger : public juce::Logger
    {
        void logMessage(const juce::String&) override {}
    };

    QuietLogger quietLogger;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer scratchMidi;
    // JUCE's VST3 hosting hands controllers over at the start of a block.
    bool controllersArriveAtBlockStart = false;
};
