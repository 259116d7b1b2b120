// The built VST3 bundle and VST2 library hosted with JUCE's own hosting
// classes, the editor in a host's window on the display: the panel's gain
// knob dragged with the display's own mouse reaches the host as one gesture
// on Gain with Gain's values between its begin and end, and the host holds
// the value the engine plays; a program change then brings the values that
// moved, with no gesture.

#include "GuiTestSupport.h"
#include "HostNoticeSupport.h"
#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"
#include "XPointer.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>

namespace
{
using plugintest::HostedPlugin;
using plugintest::HostNotices;

class HostedGestureTest : public plugintest::HostedOnDisplayTest
{
};

// A 300 x 150 panel with one gain knob, 60 x 60, at (100, 40).
constexpr int kKnobCentreX = 130;
constexpr int kKnobCentreY = 70;

fixtures::ZubFile gainKnobInstrument(const std::string& name)
{
    fixtures::ZubFile file = plugintest::toneInstrument(name);
    file.layout = "<Player width=\"300\" height=\"150\">"
                  "<knob x=\"100\" y=\"40\" width=\"60\" height=\"60\" 2=\"2\"/></Player>";
    return file;
}

// Host indices: 0 Gain (-60..6 dB), 2 Reverb, 4 Filter Cutoff Frequency (skew 0.2).
float normalisedGain(float decibels)
{
    return (decibels + 60.0f) / 66.0f;
}

float recordFloat(const juce::MemoryBlock& block, size_t offset)
{
    const auto bits = plugintest::recordField(block, offset);
    float value = std::nanf("");
    if (bits.has_value())
        std::memcpy(&value, &*bits, sizeof value);
    return value;
}
} // namespace

TEST_P(HostedGestureTest, OnDisplayADragOfTheGainKnobIsOneGestureOnGainAndAProgramChangeBringsValuesWithoutOne)
{
    fixtures::ZubFile alphaFile = gainKnobInstrument("Alpha");
    alphaFile.settings.gain = -12.0f;
    fixtures::ZubFile betaFile = gainKnobInstrument("Beta");
    betaFile.settings.gain = -20.0f;
    betaFile.settings.reverbSend = 0.3f;
    betaFile.settings.filterCutoff = 0.5f;
    const juce::String alpha = plugintest::writeInstrument(library.file("alpha.zub"), alphaFile);
    const juce::String beta = plugintest::writeInstrument(library.file("beta.zub"), betaFile);
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    auto& plugin = *host.instance;
    plugin.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(plugintest::waitForInstrument(plugin, alpha));
    auto* gainParameter = plugin.getParameters()[0];
    ASSERT_TRUE(plugintest::pumpMessagesUntil([&] { return gainParameter->getValue() == normalisedGain(-12.0f); }))
        << gainParameter->getValue();

    // The host reads the plug-in's state, as a host that saves its project
    // does; JUCE's VST3 host first hands the plug-in the values it still
    // holds for it (values it heard on another thread wait for that, or for
    // its next timer), so none of them comes in the middle of what follows.
    ASSERT_EQ(recordFloat(plugintest::pluginBlock(plugin), offsetof(KelInstrumentParams, gain)), -12.0f);

    plugintest::OpenEditor editor(plugin);
    ASSERT_TRUE(editor.isOpen());
    ASSERT_EQ(editor.getSize(), juce::Rectangle<int>(0, 0, 300, 150));
    // The editor gets its time while the host waits.
    const auto pumpUntil = [&editor](const std::function<bool()>& done)
    {
        return plugintest::pumpMessagesUntil([&]
        {
            editor.idle();
            return done();
        });
    };
    HostNotices notices;
    plugin.addListener(&notices);

    // Pressed on the knob, dragged 60 pixels up in six steps, let go.
    ASSERT_TRUE(xpointer::moveTo(editor.getWindow(), kKnobCentreX, kKnobCentreY));
    // The host's window holds the editor's own by then.
    ASSERT_TRUE(pumpUntil([&] { return xpointer::isOverWindowInside(editor.getWindow()); }));
    ASSERT_TRUE(xpointer::pressLeft());
    ASSERT_TRUE(pumpUntil([&] { return !notices.notices.empty(); }));
    EXPECT_EQ(notices.sequence(), "begin 0");
    for (int step = 1; step <= 6; ++step)
    {
        ASSERT_TRUE(xpointer::moveTo(editor.getWindow(), kKnobCentreX, kKnobCentreY - 10 * step));
        ASSERT_TRUE(pumpUntil([&] { return notices.countValues() >= step; })) << "step " << step;
    }
    ASSERT_TRUE(xpointer::releaseLeft());
    EXPECT_TRUE(pumpUntil([&] { return notices.countGestures() >= 2; }));
    plugintest::pumpPendingMessages();

    EXPECT_EQ(notices.sequence(), "begin 0, value 0, end 0");
    EXPECT_EQ(notices.countValues(), 6);
    // 60 pixels of the knob's 250 raise its position from 0.5 by 0.24: the
    // engine plays (0.74 - 1) * 36 + 6 = -3.36 dB, and the host holds that value.
    const float gain = recordFloat(plugintest::pluginBlock(plugin), offsetof(KelInstrumentParams, gain));
    EXPECT_NEAR(gain, -3.36f, 1e-4f);
    EXPECT_NEAR(notices.values[0], normalisedGain(gain), 1e-6f);
    EXPECT_EQ(gainParameter->getValue(), notices.values[0]);
    EXPECT_TRUE(gainParameter->getCurrentValueAsText().startsWith("-3.36"))
        << gainParameter->getCurrentValueAsText();

    // The host hands its values back with the next block: the engine keeps
    // what the panel wrote, bit for bit.
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    plugintest::pumpPendingMessages();
    const float gainAfterBlock = recordFloat(plugintest::pluginBlock(plugin), offsetof(KelInstrumentParams, gain));
    EXPECT_EQ(std::memcmp(&gainAfterBlock, &gain, sizeof gain), 0) << gainAfterBlock;
    EXPECT_EQ(notices.sequence(), "begin 0, value 0, end 0");

    // A program change: the values that moved, and no gesture.
    notices.clear();
    plugin.setCurrentProgram(1);
    ASSERT_TRUE(plugintest::waitForInstrument(plugin, beta));
    EXPECT_TRUE(pumpUntil([&] { return notices.values.size() >= 3; }));
    plugintest::pumpPendingMessages();
    std::set<int> moved;
    for (const auto& [index, value] : notices.values)
        moved.insert(index);
    EXPECT_EQ(moved, (std::set<int> { 0, 2, 4 }));
    EXPECT_EQ(notices.countGestures(), 0);
    EXPECT_FLOAT_EQ(notices.values[0], normalisedGain(-20.0f));
    EXPECT_FLOAT_EQ(notices.values[2], 0.3f);
    EXPECT_FLOAT_EQ(notices.values[4], std::pow(0.5f, 0.2f));
    EXPECT_EQ(gainParameter->getValue(), notices.values[0]);

    plugin.removeListener(&notices);
    // The display refused only what a window manager would have made.
    for (const auto& error : xErrors.getErrors())
        EXPECT_EQ(error.errorCode, xwindow::ScopedErrorHandler::kBadAtom) << "request " << error.requestCode;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedGestureTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
