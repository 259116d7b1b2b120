// The real editor with several threads at once (also run under
// ThreadSanitizer): editors that come and go while the host's audio thread
// renders notes, mirrors them to the panel and raises the meters, the meter
// timer reading the peaks, and loads that rebuild the panel meanwhile.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace editortest;
using plugintest::pumpMessagesUntil;
using plugintest::pumpPendingMessages;

namespace
{
class EditorConcurrencyTest : public EditorTestBase
{
};

std::string panelWithMetersAndKeys(int width)
{
    return player("<keyboard x=\"0\" y=\"100\" width=\"300\" height=\"60\"/>"
                  "<meter x=\"0\" y=\"0\" 2=\"33\"/><meter x=\"20\" y=\"0\" 2=\"1\"/>"
                  "<knob x=\"40\" y=\"0\" 2=\"2\"/><Label x=\"100\" y=\"0\" width=\"100\" height=\"20\" 2=\"3\"/>",
                  " width=\"" + std::to_string(width) + "\" height=\"200\"");
}
} // namespace

TEST_F(EditorConcurrencyTest, EditorsComeAndGoWhileBlocksRenderAndLoadsRebuildThePanel)
{
    const juce::String a = load(instrumentWithLayout("A", panelWithMetersAndKeys(300), 2), "a.zub");
    ASSERT_TRUE(a.isNotEmpty());
    const juce::String b =
        plugintest::writeInstrument(file("b.zub"), instrumentWithLayout("B", panelWithMetersAndKeys(320), 2));
    processor->prepareToPlay(44100.0, 256);
    plugintest::HostAudioThread audio(*processor, 2);

    bool sawPeak = false;
    for (int round = 0; round < 12; ++round)
    {
        auto editor = std::make_unique<CVespGUI>(*processor);
        editor->setVisible(true);
        // New meters show 0 dB: they fall first, so that a rise comes from the blocks.
        for (auto* meter : editor->playerPanel->meters)
            while (meter->getLevelDecibels() >= RLevelMeter::floorDecibels)
                meter->decay();
        if (round % 3 == 2)
            processor->loadInstrument(-1, round % 2 == 0 ? b : a, {}, false);
        const int before = audio.blocks.load();
        ASSERT_TRUE(pumpMessagesUntil([&]
        {
            editor->timerCallback(CVespGUI::kMeterTimer);
            for (auto* meter : editor->playerPanel->meters)
                sawPeak = sawPeak || meter->getLevelDecibels() > RLevelMeter::floorDecibels;
            return audio.blocks.load() > before + 8 && processor->loaderPool.getNumJobs() == 0;
        }));
        pumpPendingMessages();
        EXPECT_FALSE(processor->isLoading.load());
        EXPECT_TRUE(editor->getWidth() == 300 || editor->getWidth() == 320) << editor->getWidth();
        editor.reset();
        pumpPendingMessages();
    }
    EXPECT_TRUE(sawPeak);
}

TEST_F(EditorConcurrencyTest, TheMeterTimerTheMirroredMidiThePanelsNotesAndALoadRunTogether)
{
    std::string controls = "<knob x=\"0\" y=\"0\" 2=\"207\"/><knob x=\"40\" y=\"0\" 2=\"9\"/>"
                           "<meter x=\"80\" y=\"0\" 2=\"33\"/>"
                           "<keyboard 2=\"2\" x=\"0\" y=\"100\" width=\"300\" height=\"60\"/>";
    for (int note = 48; note < 72; ++note)
        controls += "<Button 2=\"10\" 10=\"" + std::to_string(note) + "\"" + (note % 2 == 0 ? " 3=\"1\"" : "")
                    + " x=\"" + std::to_string((note - 48) * 12) + "\" y=\"60\" width=\"12\" height=\"20\"/>";
    const std::string layout = player(controls, " width=\"300\" height=\"200\"");
    const juce::String a = load(instrumentWithLayout("A", layout, 2), "a.zub");
    ASSERT_TRUE(a.isNotEmpty());
    const juce::String b = plugintest::writeInstrument(file("b.zub"), instrumentWithLayout("B", layout, 2));
    processor->prepareToPlay(44100.0, 256);
    auto editor = std::make_unique<CVespGUI>(*processor);
    editor->setVisible(true);
    // The host's notes, controller 7 and the pitch wheel, all shown on the panel.
    plugintest::HostAudioThread audio(*processor, 1, true, true);

    for (int round = 0; round < 6; ++round)
    {
        processor->loadInstrument(-1, round % 2 == 0 ? b : a, {}, false);
        const int before = audio.blocks.load();
        int step = 0;
        ASSERT_TRUE(pumpMessagesUntil([&]
        {
            editor->timerCallback(CVespGUI::kMeterTimer);
            // The panel plays too: a momentary note button and a keyboard key.
            auto& buttons = editor->playerPanel->buttons;
            if (!buttons.isEmpty())
            {
                auto* button = buttons[(step * 2 + 1) % buttons.size()];
                button->setState(step % 2 == 0 ? juce::Button::buttonDown : juce::Button::buttonNormal);
            }
            auto& keys = editor->playerPanel->keyboardState;
            if (step % 2 == 0)
                keys.noteOn(2, 60 + step % 12, 0.5f);
            else
                keys.noteOff(2, 60 + (step - 1) % 12, 0.0f);
            ++step;
            return audio.blocks.load() > before + 16 && processor->loaderPool.getNumJobs() == 0;
        }));
        pumpPendingMessages();
        EXPECT_FALSE(processor->isLoading.load());
    }
    // The controller knob followed the host's controller 7 (values 64..127).
    pumpMessagesUntil([&] { return editor->playerPanel->knobs[0]->getValue() >= 64.0 / 127.0; });
    EXPECT_GE(editor->playerPanel->knobs[0]->getValue(), 64.0 / 127.0);
    editor.reset();
    pumpPendingMessages();
}
