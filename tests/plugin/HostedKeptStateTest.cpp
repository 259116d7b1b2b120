// Hosts the built VST3 bundle and VST2 library with JUCE's own hosting
// classes and reopens a project whose instrument cannot be found: the
// plug-in keeps playing, saves the state the project gave it byte for byte
// (also once its editor has been opened and closed), names the missing file
// in its log and, when its editor opens, in a message box, and plays the
// project's instrument with its settings once the file is back.

#include "GuiTestSupport.h"
#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"
#include "VespStateBlob.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
using plugintest::CapturedStandardError;
using plugintest::HostedPlugin;
using plugintest::pluginBlock;
using plugintest::pumpMessagesUntil;
using plugintest::renderBlock;
using plugintest::renderNote;
using plugintest::waitForInstrument;

class HostedKeptStateTest : public plugintest::HostedOnDisplayTest
{
};

// Host indices of two of the plug-in's parameters, and their ranges.
constexpr int kGainIndex = 0;    // -60 to 6 dB
constexpr int kReverbIndex = 2;  // 0 to 1
constexpr float kSavedReverb = 0.37f;

// The reverb send saved in a state block (NaN when the block holds no record).
float savedReverb(const juce::MemoryBlock& block)
{
    juce::String path;
    juce::MemoryBlock settings;
    if (!VespStateBlob::split(block.getData(), block.getSize(), path, settings)
        || settings.getSize() < offsetof(KelInstrumentParams, reverbSend) + sizeof(float))
        return std::nanf("");
    float value = 0.0f;
    std::memcpy(&value, static_cast<const char*>(settings.getData()) + offsetof(KelInstrumentParams, reverbSend),
                sizeof value);
    return value;
}

// True once the host reads `value` for the parameter at `index`.
bool hostReads(juce::AudioPluginInstance& plugin, int index, float value)
{
    return pumpMessagesUntil([&] { return std::fabs(plugin.getParameters()[index]->getValue() - value) < 1e-6f; });
}

// An instrument with a plain panel of its own.
fixtures::ZubFile withPanel(const std::string& name)
{
    fixtures::ZubFile file = plugintest::toneInstrument(name);
    file.layout = "<Player width=\"400\" height=\"200\"/>";
    return file;
}

bool isVst2(juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "VST";
}

// The name a host shows for the program it reports as current.
juce::String currentProgramName(juce::AudioPluginInstance& plugin)
{
    return plugin.getProgramName(plugin.getCurrentProgram());
}
} // namespace

TEST_P(HostedKeptStateTest, OnDisplayAProjectReopenedWithoutItsInstrumentSavesWhatItWasGivenUntilTheFileIsBack)
{
    const juce::String alpha = plugintest::writeInstrument(library.file("A/alpha.zub"), withPanel("Alpha"));
    const juce::String beta = plugintest::writeInstrument(library.file("B/beta.zub"), withPanel("Beta"));
    plugintest::writeToneWave(library.file("B/tone.wav"), 4410, 4000); // quieter than Alpha's
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    // The project: the second instrument with more reverb than its file gives.
    juce::MemoryBlock savedHostState;
    juce::MemoryBlock savedBlock;
    juce::AudioBuffer<float> played;
    {
        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        auto& plugin = *host.instance;
        plugin.setNonRealtime(true);
        plugin.prepareToPlay(44100.0, 512);
        ASSERT_TRUE(waitForInstrument(plugin, alpha));
        plugin.setCurrentProgram(1);
        ASSERT_TRUE(waitForInstrument(plugin, beta));
        plugin.getParameters()[kReverbIndex]->setValue(kSavedReverb);
        renderBlock(plugin, {}); // a VST3 host hands its values over with a block
        played = renderNote(plugin);
        plugin.getStateInformation(savedHostState);
        savedBlock = pluginBlock(plugin);
        plugin.releaseResources();
    }
    ASSERT_EQ(savedReverb(savedBlock), kSavedReverb);

    // Reopened while the instrument's file is somewhere else.
    const juce::File betaFile(beta);
    const juce::File movedAway = betaFile.getSiblingFile("beta.moved");
    ASSERT_TRUE(betaFile.moveFileTo(movedAway));

    HostedPlugin fresh(GetParam());
    ASSERT_NE(fresh.instance, nullptr);
    auto& plugin = *fresh.instance;
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(waitForInstrument(plugin, alpha));
    // A gain the editor's reload of the first instrument will put back.
    plugin.getParameters()[kGainIndex]->setValue(0.5f);
    renderBlock(plugin, {});
    {
        CapturedStandardError log;
        plugin.setStateInformation(savedHostState.getData(), int(savedHostState.getSize()));
        const juce::String expected = "Palovine: Unable to load this instrument: " + beta;
        EXPECT_TRUE(pumpMessagesUntil([&] { return log.text().contains(expected); })) << log.text();
    }
    EXPECT_EQ(pluginBlock(plugin), savedBlock);
    // The folder holds one instrument now. A VST2 host reads its name; JUCE's
    // VST3 client offers a program list only for two programs or more.
    if (isVst2(plugin))
    {
        EXPECT_EQ(currentProgramName(plugin), "Alpha");
    }

    // It plays on: the first instrument, as before the restore.
    EXPECT_GT(renderNote(plugin).getMagnitude(0, 612, 1000), 0.005f);
    EXPECT_EQ(pluginBlock(plugin), savedBlock);

    {
        // The editor names the missing instrument in a message box, which the
        // user answers; it asks for the first instrument again.
        plugintest::OpenEditor editor(plugin);
        ASSERT_TRUE(editor.isOpen());
        EXPECT_TRUE(pumpMessagesUntil([&]
        {
            editor.capture();
            return xwindow::countShownWindowsTitled("Palovine") == 1;
        }));
        EXPECT_TRUE(xwindow::pressReturnInWindowsTitled("Palovine"));
        EXPECT_TRUE(pumpMessagesUntil([&]
        {
            editor.capture();
            return xwindow::countShownWindowsTitled("Palovine") == 0;
        }));
    }
    // The first instrument loaded again with its own gain (0 dB), and the saved state is still the project's.
    EXPECT_TRUE(hostReads(plugin, kGainIndex, 60.0f / 66.0f)) << plugin.getParameters()[kGainIndex]->getValue();
    EXPECT_EQ(pluginBlock(plugin), savedBlock);

    // The file is back: the project's state plays the second instrument with its reverb.
    ASSERT_TRUE(movedAway.moveFileTo(betaFile));
    plugin.setStateInformation(savedHostState.getData(), int(savedHostState.getSize()));
    ASSERT_TRUE(hostReads(plugin, kReverbIndex, kSavedReverb)) << plugin.getParameters()[kReverbIndex]->getValue();
    EXPECT_EQ(pluginBlock(plugin), savedBlock);
    const auto restored = renderNote(plugin);
    plugin.releaseResources();
    ASSERT_EQ(restored.getNumChannels(), played.getNumChannels());
    for (int channel = 0; channel < played.getNumChannels(); ++channel)
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_EQ(restored.getSample(channel, i), played.getSample(channel, i))
                << "channel " << channel << ", sample " << i;

    for (const auto& error : xErrors.getErrors())
        EXPECT_EQ(error.errorCode, xwindow::ScopedErrorHandler::kBadAtom) << "request " << error.requestCode;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedKeptStateTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
