// Hosts the built VST3 bundle and VST2 library with JUCE's own hosting
// classes as a host that reads a plug-in file's description does: it makes an
// instance and destroys it again while the instance's first load runs. A load
// stopped because its instance is going away is no failure, so nothing is
// logged; a first load that fails on its own is still logged with its file.

#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace
{
using plugintest::CapturedStandardError;
using plugintest::HostedPlugin;
using plugintest::pumpMessagesUntil;

const char* const kFailureText = "Unable to load this instrument";

class HostedFirstLoadOnDisplayTest : public plugintest::HostedOnDisplayTest
{
};

class HostedFirstLoadTest : public ::testing::TestWithParam<const char*>
{
protected:
    const juce::ScopedJuceInitialiser_GUI juceInit;
    plugintest::ScopedHome home;
    fixtures::TempDir library;
};
} // namespace

TEST_P(HostedFirstLoadOnDisplayTest, OnDisplayAnInstanceDestroyedWhileItsFirstLoadRunsLogsNoFailure)
{
    // The only instrument's first sample is missing: its load waits for the
    // user to pick a folder, with the rest of its zones still to load.
    std::vector<std::string> samples { "gone.wav" };
    samples.insert(samples.end(), 8, "tone.wav");
    plugintest::writeInstrument(library.file("held.zub"), plugintest::toneInstrument("Held", "Velloran Tests", 1, samples));
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));
    const juce::String question = "Locate Sample Folder for gone.wav";

    CapturedStandardError log;
    {
        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        ASSERT_TRUE(pumpMessagesUntil([&] { return xwindow::countShownWindowsTitled(question) == 1; }));

        const plugintest::ReturnGuard guard("destroying the instance");
        host.instance.reset();
    }
    EXPECT_FALSE(log.text().contains(kFailureText)) << log.text();
    EXPECT_EQ(xwindow::countShownWindowsTitled(question), 0);
}

TEST_P(HostedFirstLoadTest, AFirstLoadThatFailsIsStillLoggedWithItsFile)
{
    // Listed (its header reads) but refused by the loader: too old a version.
    fixtures::ZubFile old = plugintest::toneInstrument("Old");
    old.version = 199;
    const juce::String path = plugintest::writeInstrument(library.file("old.zub"), old);
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    CapturedStandardError log;
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    const juce::String expected = juce::String("Palovine: ") + kFailureText + ": " + path;
    EXPECT_TRUE(pumpMessagesUntil([&] { return log.text().contains(expected); })) << log.text();
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedFirstLoadOnDisplayTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
INSTANTIATE_TEST_SUITE_P(BothFormats, HostedFirstLoadTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
