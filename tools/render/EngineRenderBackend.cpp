#include "EngineRenderBackend.h"

#include "ArgumentPath.h"

#include "model/KelGroup.h"

EngineRenderBackend::EngineRenderBackend()
{
    instrument.setDelegate(this);
}

EngineRenderBackend::~EngineRenderBackend()
{
    instrument.setDelegate(nullptr);
}

bool EngineRenderBackend::loadInstrument(const std::string& path, std::string& error)
{
    const juce::File file(fileFromArgument(path));
    if (!file.existsAsFile())
    {
        error = "instrument not found: " + path;
        return false;
    }

    missingSamples.clear();
    // Sample paths inside the file resolve against the instrument's own path.
    const std::string fullPath = file.getFullPathName().toStdString();
    instrument.setLoading(true);
    const bool loaded = instrument.loadInstrument(fullPath);
    instrument.setLoading(false);
    if (!loaded)
    {
        error = "cannot load instrument " + path + ": not a readable Velloran instrument (.zub) file";
        return false;
    }
    if (getNumZones() == 0)
    {
        error = "cannot load instrument " + path + ": it has no zone that can play (damaged, or its samples are missing)";
        return false;
    }
    return true;
}

int32_t EngineRenderBackend::getNumZones() const
{
    int32_t zones = 0;
    for (int32_t g = 0; g < instrument.getNumGroups(); ++g)
        zones += instrument.getGroup(g)->getNumZones();
    return zones;
}

bool EngineRenderBackend::loadProgress(float fraction, const std::string&, const std::string&)
{
    if (loadProgressCallback)
        loadProgressCallback(fraction);
    return true;
}

void EngineRenderBackend::locateMissingSample(const std::string& path, char*)
{
    // No one to ask: the answer stays empty and the zone is dropped.
    missingSamples.push_back(path);
}

bool EngineRenderBackend::prepare(const RenderSettings& settings, std::string& error)
{
    // The zones, the LFO's step and the output filter follow the rate at once.
    instrument.setSampleRate(float(settings.sampleRate));
    // Blocks until the output volume has reached its target (a second at most:
    // an LFO on the expression keeps it moving).
    juce::AudioBuffer<float> scratch(settings.channels, settings.blockSize);
    int64_t primed = 0;
    do
    {
        if (!renderEngineBlock(scratch, error))
            return false;
        primed += settings.blockSize;
    } while (primed < settings.sampleRate && instrument.volume != instrument.volumeTarget);
    return true;
}

bool EngineRenderBackend::renderBlock(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi, std::string& error)
{
    // The engine takes the messages as it takes a host's.
    for (const juce::MidiMessageMetadata event : midi)
        instrument.queueMidiBytes(event.data, event.numBytes, event.samplePosition);
    return renderEngineBlock(block, error);
}

bool EngineRenderBackend::renderEngineBlock(juce::AudioBuffer<float>& block, std::string& error)
{
    instrument.render(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    if (!instrument.waitForRefills(kRefillTimeoutMs))
    {
        error = "the engine's disk thread did not read the samples in time";
        return false;
    }
    return true;
}
