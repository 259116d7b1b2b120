#pragma once
// The built VST3 bundle or VST2 library hosted in this process with JUCE's
// own hosting classes, as a plug-in host does:
//
//   plugintest::HostedPlugin host(VELLORAN_VST3_BUNDLE);
//   ASSERT_NE(host.instance, nullptr);
//   host.instance->processBlock(buffer, midi);
//
// The plug-in file keeps its own copy of JUCE; it runs its message thread's
// work on this thread when this thread dispatches messages.

#include "PluginTestSupport.h"
#include "VespStateBlob.h"

#include "../../tools/render/HostedPluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace plugintest
{
struct HostedPlugin
{
    explicit HostedPlugin(const juce::String& path)
    {
        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::VSTPluginFormat());
        for (auto* format : formats.getFormats())
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile(found, path);
            if (found.isEmpty())
                continue;
            description = *found[0];
            juce::String error;
            instance = formats.createPluginInstance(description, 44100.0, 512, error);
            break;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The plug-in's own state block of a hosted instance (empty when unreadable).
inline juce::MemoryBlock pluginBlock(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    hostedstate::readBlock(instance, block);
    return block;
}

// Waits until the hosted plug-in holds the instrument at `path` after a
// request that named only the path: while the load is under way the plug-in's
// state is the request (the path alone); once loaded, the path and the
// instrument's settings.
inline bool waitForInstrument(juce::AudioPluginInstance& instance, const juce::String& path)
{
    return pumpMessagesUntil([&]
    {
        const juce::MemoryBlock block = pluginBlock(instance);
        juce::String savedPath;
        juce::MemoryBlock settings;
        return VespStateBlob::split(block.getData(), block.getSize(), savedPath, settings) && savedPath == path
               && VespStateBlob::isWellFormed(settings);
    });
}
} // namespace plugintest
