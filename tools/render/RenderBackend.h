#pragma once
// What makes the sound of an offline render. The renderer (renderSong) reads
// the song, cuts it into blocks and writes the wave file; a back end turns one
// block of MIDI into one block of audio. EngineRenderBackend drives the sound
// engine directly; a back end that hosts a built plug-in slots in beside it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

struct RenderSettings
{
    int sampleRate = 44100;
    int blockSize = 512;  // the largest block renderBlock is given
    int channels = 2;
};

class RenderBackend
{
public:
    virtual ~RenderBackend() = default;

    // Once, before the first block. False with a one-line reason.
    virtual bool prepare(const RenderSettings& settings, std::string& error) = 0;

    // Overwrites every channel of `block` for block.getNumSamples() samples,
    // playing `midi` (positions within the block). Runs on the renderer's
    // thread, which may wait here for the back end's own threads (an offline
    // render never has to keep up with real time). False with a one-line
    // reason when the render cannot go on.
    virtual bool renderBlock(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi, std::string& error) = 0;
};
