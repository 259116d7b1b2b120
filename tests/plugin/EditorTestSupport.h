#pragma once
// Helpers for the tests of the real editor, CVespGUI, built in-process on a
// processor (no window):
//
//   class MyTest : public editortest::EditorTestBase {};
//   TEST_F(MyTest, ...)
//   {
//       ASSERT_TRUE(load(instrumentWithLayout("A", player("<knob 2=\"2\"/>"))));
//       CVespGUI editor(*processor);                 // built on the loaded instrument
//       auto* gain = withId(editor.playerPanel->knobs, 2);
//   }
//
// The editor registers with the processor, so loads, engine notices and
// refresh requests reach it as they reach the plug-in's; timers are driven by
// calling their callbacks.

#include "CVesp.h"
#include "CVespGUI.h"
#include "GuiTestSupport.h"
#include "PluginTestSupport.h"
#include "model/KelGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest
{
// A layout document: the root element with these children.
inline std::string player(const std::string& children, const std::string& rootAttributes = "")
{
    return "<Player" + rootAttributes + ">" + children + "</Player>";
}

// An instrument whose panel is `layout`, with `groups` groups named g0, g1,
// ... (only g0 active), one zone each on tone.wav.
inline fixtures::ZubFile instrumentWithLayout(const std::string& name, const std::string& layout, int groups = 1)
{
    fixtures::ZubFile file = plugintest::toneInstrument(name, "Velloran Tests", groups);
    for (int i = 0; i < groups; ++i)
        file.groups[size_t(i)].name = "g" + std::to_string(i);
    file.layout = layout;
    return file;
}

// The first control of the list whose control id is `id`, or null.
template <typename Control>
Control* withId(const juce::OwnedArray<Control>& controls, int id)
{
    for (auto* control : controls)
        if (PlayerControls::getControlId(*control) == id)
            return control;
    return nullptr;
}

// The events queued in the engine since the last call (no block takes them over).
inline std::vector<KelMidiEvent> takeQueuedEvents(KelInstrument& instrument)
{
    const PlatformScopedLock<PlatformMutex> hold(instrument.midiLock);
    std::vector<KelMidiEvent> events = instrument.midiQueue;
    instrument.midiQueue.clear();
    return events;
}

// The processor tests' set-up with one processor, made after HOME and the
// instrument folder are in place; editors made in a test go before it.
class EditorTestBase : public plugintest::ProcessorTestBase
{
protected:
    EditorTestBase() : processor(std::make_unique<CVesp>()) {}

    // Writes the instrument into the instrument folder as `fileName` and
    // loads it; the path, or empty text when it did not load.
    juce::String load(const fixtures::ZubFile& instrument, const std::string& fileName = "panel.zub")
    {
        const juce::String path = plugintest::writeInstrument(file(fileName), instrument);
        processor->loadInstrument(-1, path, {}, false);
        if (!plugintest::waitForLoader(*processor))
            return {};
        plugintest::pumpPendingMessages();
        return processor->lastLoadSucceeded.load() ? path : juce::String();
    }

    // The editor's picture, kept as NAME.png when VELLORAN_SNAPSHOT_DIR is set.
    static juce::Image snapshot(CVespGUI& editor, const juce::String& name)
    {
        const juce::Image image = guitest::snapshot(editor);
        guitest::saveSnapshot(image, name);
        return image;
    }

    std::unique_ptr<CVesp> processor;
};
} // namespace editortest
