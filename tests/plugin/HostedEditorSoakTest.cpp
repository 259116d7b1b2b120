// The built VST3 bundle and VST2 library hosted with JUCE's own hosting
// classes, their editor opened and closed two hundred times in a row while
// the host's audio thread sends notes, controllers, pitch bend and program
// changes (which the open editor shows) and the host switches programs, so
// that instruments load and panels are rebuilt meanwhile. Run on a display
// (ctest: plugin_soak_on_display, under xvfb-run), and under AddressSanitizer
// and LeakSanitizer by the sanitizer job.

#include "GuiTestSupport.h"
#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr int kEditorCycles = 200;
// Every this many cycles the host switches to the other program.
constexpr int kCyclesPerProgramChange = 40; // five changes: the last one chooses the second program

// Two instruments whose panels differ in size, so that the editor's size
// tells which one it shows.
fixtures::ZubFile soakInstrument(const std::string& name, int width, int height)
{
    fixtures::ZubFile file = plugintest::toneInstrument(name);
    std::string buttons;
    for (int note = 60; note < 64; ++note)
        buttons += "<Button 2=\"10\" 10=\"" + std::to_string(note) + "\" x=\"" + std::to_string((note - 60) * 30)
                   + "\" y=\"0\" width=\"30\" height=\"20\"/>";
    file.layout = "<Player width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">"
                  + buttons + "<knob x=\"0\" y=\"30\" 2=\"207\"/><knob x=\"40\" y=\"30\" 2=\"9\"/>"
                  + "<meter x=\"80\" y=\"30\" 2=\"33\"/><Label x=\"120\" y=\"30\" width=\"100\" height=\"20\" 2=\"1\"/>"
                  + "<keyboard x=\"0\" y=\"80\" width=\"" + std::to_string(width) + "\" height=\"60\"/></Player>";
    return file;
}

// The host's audio thread: notes on every channel, controller 7, the pitch
// wheel and now and then a program change, in every block, until stopped.
std::function<void(int)> hostBlocks(juce::AudioPluginInstance& plugin)
{
    return [&plugin, buffer = juce::AudioBuffer<float>(plugin.getTotalNumOutputChannels(), 512)](int block) mutable
    {
        juce::MidiBuffer midi;
        const int note = 60 + block % 4;
        midi.addEvent(juce::MidiMessage::noteOn(1 + block % 16, note, juce::uint8(100)), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, block % 128), 100);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 997) % 16384), 200);
        if (block % 16 == 0)
            midi.addEvent(juce::MidiMessage::programChange(1, block % 2), 300);
        midi.addEvent(juce::MidiMessage::noteOff(1 + block % 16, note), 400);
        buffer.clear();
        plugin.processBlock(buffer, midi);
    };
}

class HostedEditorSoakTest : public plugintest::HostedOnDisplayTest
{
};
} // namespace

TEST_P(HostedEditorSoakTest, TheEditorOpensAndClosesTwoHundredTimesWhileMidiFlowsAndInstrumentsLoad)
{
    const juce::String alpha = plugintest::writeInstrument(library.file("alpha.zub"), soakInstrument("Alpha", 300, 150));
    const juce::String beta = plugintest::writeInstrument(library.file("beta.zub"), soakInstrument("Beta", 320, 170));
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    plugintest::HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    auto& plugin = *host.instance;
    ASSERT_TRUE(plugintest::waitForInstrument(plugin, alpha));
    plugin.prepareToPlay(44100.0, 512);

    int program = 0;
    {
        plugintest::BlockThread audio(hostBlocks(plugin), 1);
        for (int cycle = 0; cycle < kEditorCycles; ++cycle)
        {
            if (cycle % kCyclesPerProgramChange == kCyclesPerProgramChange - 1)
            {
                program = 1 - program;
                plugin.setCurrentProgram(program); // a load, which rebuilds an open panel when it ends
            }
            plugintest::OpenEditor editor(plugin);
            ASSERT_TRUE(editor.isOpen()) << "cycle " << cycle;
            // The editor takes what is waiting for it: mirrored MIDI, refreshes, the end of a load.
            plugintest::pumpPendingMessages();
        }
        const int before = audio.blocks.load();
        ASSERT_TRUE(plugintest::pumpMessagesUntil([&] { return audio.blocks.load() > before + 4; }));
    }

    // The last program chosen is the one loaded, and a new editor shows its panel.
    ASSERT_TRUE(plugintest::waitForInstrument(plugin, program == 0 ? alpha : beta));
    plugintest::pumpPendingMessages();
    {
        plugintest::OpenEditor editor(plugin);
        ASSERT_TRUE(editor.isOpen());
        EXPECT_EQ(editor.getSize(), program == 0 ? juce::Rectangle<int>(0, 0, 300, 150)
                                                 : juce::Rectangle<int>(0, 0, 320, 170));
    }
    plugin.releaseResources();
    plugintest::pumpPendingMessages();
    // The display refused only what a window manager would have made.
    for (const auto& error : xErrors.getErrors())
        EXPECT_EQ(error.errorCode, xwindow::ScopedErrorHandler::kBadAtom) << "request " << error.requestCode;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedEditorSoakTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
