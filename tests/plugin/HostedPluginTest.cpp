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
    plugin.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    plugin.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getNumChannels(), 32);
    plugin.releaseResources();
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedPluginTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& info) { return info.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
