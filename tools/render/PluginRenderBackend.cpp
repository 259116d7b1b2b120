#include "PluginRenderBackend.h"

#include "ArgumentPath.h"
#include "HostedPluginState.h"

#include "VespStateBlob.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Blocks rendered and discarded after the load, at least this many samples.
constexpr int kPrimingSamples = 256;
constexpr int kLoadPollMs = 5;
// Behind the path of the state that asks for an instrument: too short to be
// settings, so the plug-in loads the instrument with its own; a plug-in whose
// load fails keeps the block, marker included.
constexpr char kRequestMarker[] = { 'r' };

// What the plug-in's saved state says of a load: still under way, done with
// the instrument asked for, or done with another one (the load failed).
// The messages JUCE's VST3 hosting hands over as parameter changes at the
// start of their block: controllers, channel pressure and pitch bend.
bool reachesVst3AsParameter(const juce::MidiMessage& message)
{
    return message.isController() || message.isChannelPressure() || message.isPitchWheel();
}

enum class LoadState
{
    pending,
    loaded,
    failed,
    unreadable
};

// Sends standard error to /dev/null while it lives.
class ScopedSilentStandardError
{
public:
    ScopedSilentStandardError()
    {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (saved >= 0 && nowhere >= 0)
            ::dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0)
            ::close(nowhere);
    }
    ~ScopedSilentStandardError()
    {
        if (saved < 0)
            return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    ScopedSilentStandardError(const ScopedSilentStandardError&) = delete;
    ScopedSilentStandardError& operator=(const ScopedSilentStandardError&) = delete;

private:
    int saved = -1;
};

LoadState readLoadState(juce::AudioPluginInstance& instance, const juce::String& wanted)
{
    juce::MemoryBlock block;
    if (!hostedstate::readBlock(instance, block))
        return LoadState::unreadable;
    juce::String path;
    juce::MemoryBlock settings;
    if (!VespStateBlob::split(block.getData(), block.getSize(), path, settings))
        return LoadState::unreadable;
    // The engine's state always carries settings.
    if (VespStateBlob::isWellFormed(settings))
        return path == wanted ? LoadState::loaded : LoadState::failed;
    // While the load is under way the plug-in saves the request without the
    // settings it cannot read; once the load has failed, the block it was
    // given, marker included.
    return settings.getSize() == 0 ? LoadState::pending : LoadState::failed;
}
} // namespace

PluginRenderBackend::PluginRenderBackend()
{
    juce::Logger::setCurrentLogger(&quietLogger);
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::VSTPluginFormat());
}

PluginRenderBackend::~PluginRenderBackend()
{
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();
    juce::Logger::setCurrentLogger(nullptr);
}

bool PluginRenderBackend::open(const std::string& pluginPath, int sampleRate, int blockSize, std::string& error)
{
    const juce::File file = fileFromArgument(pluginPath);
    if (!file.exists())
    {
        error = "plug-in not found: " + pluginPath;
        return false;
    }
    for (auto* format : formats.getFormats())
    {
        if (!format->fileMightContainThisPluginType(file.getFullPathName()))
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, file.getFullPathName());
        if (found.isEmpty())
            continue;
        juce::String reason;
        instance = formats.createPluginInstance(*found[0], double(sampleRate), blockSize, reason);
        if (instance == nullptr)
        {
            error = "cannot open plug-in " + pluginPath + ": " + reason.toStdString();
            return false;
        }
        controllersArriveAtBlockStart = format->getName() == "VST3";
        if (instance->getName() != "Palovine")
        {
            error = "not a Velloran plug-in: " + pluginPath;
            instance.reset();
            return false;
        }
        return true;
    }
    error = "cannot open plug-in " + pluginPath + ": not a VST3 bundle or VST2 library";
    return false;
}

bool PluginRenderBackend::loadInstrument(const std::string& path, std::string& error)
{
    const juce::File file(fileFromArgument(path));
    if (!file.existsAsFile())
    {
        error = "instrument not found: " + path;
        return false;
    }
    const juce::String fullPath = file.getFullPathName();
    // The plug-in writes a failed load to its log, on standard error; this
    // tool tells of it itself, in one line.
    const ScopedSilentStandardError quiet;
    // The path and a marker that the plug-in reads as no settings.
    juce::MemoryBlock block;
    VespStateBlob::appendPath(block, fullPath);
    block.append(kRequestMarker, sizeof kRequestMarker);
    if (!hostedstate::writeBlock(*instance, block))
    {
        error = "the plug-in's saved state has an unknown form";
        return false;
    }

    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const LoadState state = readLoadState(*instance, fullPath);
        if (state == LoadState::loaded)
            return true;
        if (state == LoadState::failed)
        {
            error = "cannot load instrument " + path + ": the plug-in could not read it";
            return false;
        }
        if (state == LoadState::unreadable)
        {
            error = "the plug-in's saved state cannot be read";
            return false;
        }
        if (juce::Time::getMillisecondCounter() - start > juce::uint32(kLoadTimeoutMs))
        {
            error = "the plug-in did not finish loading " + path + " in time";
            return false;
        }
        juce::Thread::sleep(kLoadPollMs);
    }
}

bool PluginRenderBackend::prepare(const RenderSettings& settings, std::string& error)
{
    instance->setNonRealtime(true);
    instance->prepareToPlay(double(settings.sampleRate), settings.blockSize);
    // Every output channel of the plug-in; the render keeps the first ones.
    scratch.setSize(std::max(instance->getTotalNumOutputChannels(), settings.channels), settings.blockSize);

    juce::AudioBuffer<float> discard(settings.channels, settings.blockSize);
    for (int primed = 0; primed < kPrimingSamples; primed += settings.blockSize)
    {
        if (!renderBlock(discard, {}, error))
            return false;
    }
    return true;
}

bool PluginRenderBackend::renderBlock(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi, std::string& error)
{
    const int samples = block.getNumSamples();
    if (samples > scratch.getNumSamples())
    {
        error = "a block is longer than the plug-in was prepared for";
        return false;
    }
    // Through VST3 a controller reaches the plug-in as a parameter change at
    // the start of the block it is handed in: the block is cut where one is
    // due, as a host that places parameter changes at their samples does.
    int start = 0;
    while (start < samples)
    {
        int end = samples;
        if (controllersArriveAtBlockStart)
        {
            for (const auto metadata : midi)
            {
                const int position = metadata.samplePosition;
                if (position > start && position < end && reachesVst3AsParameter(metadata.getMessage()))
                {
                    end = position;
                    break;
                }
            }
        }
        scratchMidi.clear();
        scratchMidi.addEvents(midi, start, end - start, -start);
        juce::AudioBuffer<float> view(scratch.getArrayOfWritePointers(), scratch.getNumChannels(), start,
                                      end - start);
        view.clear();
        instance->processBlock(view, scratchMidi);
        start = end;
    }
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        block.copyFrom(channel, 0, scratch, channel, 0, samples);
    return true;
}
