// Hosts the built VST3 bundle and VST2 library with JUCE's own hosting
// classes, as a plug-in host does.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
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

class HostedPluginTest : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(HostedPluginTest, LoadsWithIdentityAndThirtyTwoOutputs)
{
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    // A VST2 host names the plug-in after its file and reads the effect name
    // into the descriptive name; a VST3 host takes the class name.
    EXPECT_EQ(host.description.pluginFormatName == "VST" ? host.description.descriptiveName : host.description.name,
              "Palovine");
    EXPECT_EQ(host.description.manufacturerName, "Sarvonic");
    EXPECT_TRUE(host.description.version.startsWith("2.8.4")) << host.description.version;
    EXPECT_TRUE(host.description.isInstrument);
    EXPECT_EQ(host.description.numInputChannels, 0);
    EXPECT_EQ(host.description.numOutputChannels, 32);

    auto& plugin = *host.instance;
    EXPECT_EQ(plugin.getName(), "Palovine");
    EXPECT_EQ(plugin.getTotalNumOutputChannels(), 32);
    EXPECT_EQ(plugin.getTotalNumInputChannels(), 0);
    EXPECT_TRUE(plugin.acceptsMidi());
}

TEST_P(HostedPluginTest, PresentsTheSevenParametersInOrder)
{
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    const juce::StringArray expected { "Gain", "Pan", "Reverb", "Glide Time", "Filter Cutoff Frequency",
                                       "LFO Rate", "LFO Depth" };
    juce::StringArray names;
    for (auto* parameter : host.instance->getParameters())
        names.add(parameter->getName(100));
    // The VST3 client adds a bypass parameter of its own behind them.
    ASSERT_GE(names.size(), expected.size()) << names.joinIntoString(", ");
    names.removeRange(expected.size(), names.size());
    EXPECT_EQ(names, expected);
    if (host.description.pluginFormatName == "VST")
        EXPECT_EQ(host.instance->getParameters().size(), 7);

    // A host value reaches the plug-in and comes back as JUCE's text.
    auto* gain = host.instance->getParameters()[0];
    gain->setValue(0.5f);
    EXPECT_TRUE(gain->getCurrentValueAsText().startsWith("-27")) << gain->getCurrentValueAsText();
}

TEST_P(HostedPluginTest, TakesMidiAndRendersAllOutputs)
{
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    auto& plugin = *host.instance;
    plugin.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 512);
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block, (juce::uint8) 100), 10);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 20);
        midi.addEvent(juce::MidiMessage::noteOff(1, 60 + block), 400);
        plugin.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getNumChannels(), 32);
        // Nothing is loaded yet: the default instrument is silent.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            EXPECT_EQ(buffer.getMagnitude(channel, 0, 512), 0.0f);
    }
    plugin.releaseResources();
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedPluginTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& info) { return info.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
