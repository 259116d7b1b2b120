// MIDI on the panel: the host's notes, controllers and pitch bend shown by
// note buttons and knobs (the processor mirrors them to a visible editor),
// momentary note buttons that play while held, and the notes of the
// on-screen keyboards.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace editortest;
using plugintest::pumpPendingMessages;

namespace
{
struct MidiEvent
{
    int status, data1, data2;
    bool operator==(const MidiEvent& other) const
    {
        return status == other.status && data1 == other.data1 && data2 == other.data2;
    }
};

std::ostream& operator<<(std::ostream& out, const MidiEvent& event)
{
    return out << "{0x" << std::hex << event.status << std::dec << ", " << event.data1 << ", " << event.data2 << "}";
}

std::vector<MidiEvent> takeEvents(CVesp& processor)
{
    std::vector<MidiEvent> events;
    for (const auto& event : takeQueuedEvents(processor.instrument))
        events.push_back({ event.status, event.data1, event.data2 });
    return events;
}

std::string knob(int id, int x = 0)
{
    return "<knob 2=\"" + std::to_string(id) + "\" x=\"" + std::to_string(x) + "\" y=\"100\"/>";
}

// A note button 40 x 20 at (x, 0); `toggles` makes it a toggle-mode button.
std::string noteButton(int note, int x, bool toggles = false)
{
    return "<Button 2=\"10\" 10=\"" + std::to_string(note) + "\" x=\"" + std::to_string(x)
           + "\" y=\"0\" width=\"40\" height=\"20\"" + (toggles ? " 3=\"1\"" : "") + "/>";
}

// The mouse as JUCE hands it to a control (through its component face,
// where these are public).
void press(juce::Component& control, float x, float y)
{
    control.mouseDown(guitest::mouseAt(control, x, y));
}

void drag(juce::Component& control, juce::Point<float> from, juce::Point<float> to)
{
    control.mouseDrag(guitest::dragTo(control, from, to));
}

void release(juce::Component& control, float x, float y)
{
    control.mouseUp(guitest::mouseAt(control, x, y, juce::ModifierKeys()));
}

class EditorMidiTest : public EditorTestBase
{
protected:
    // The editor as a host shows it: visible, so the processor mirrors to it.
    std::unique_ptr<CVespGUI> openEditor(const std::string& layout)
    {
        if (load(instrumentWithLayout("Midi", player(layout, " width=\"400\" height=\"200\""))).isEmpty())
            return nullptr;
        auto editor = std::make_unique<CVespGUI>(*processor);
        editor->setVisible(true);
        processor->prepareToPlay(44100.0, 256);
        return editor;
    }

    // One block of the host's MIDI, then the editor's messages.
    void hostSends(std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> block(32, 256);
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& message : messages)
            midi.addEvent(message, position++);
        processor->processBlock(block, midi);
        pumpPendingMessages();
    }

    static bool isDown(const juce::Button& button) { return button.getState() == juce::Button::buttonDown; }
};
} // namespace

// ---- Mirroring ------------------------------------------------------------------------------------

TEST_F(EditorMidiTest, ControllersMoveTheKnobsThatFollowThemWithoutWritingTheEngine)
{
    auto editor = openEditor(knob(207, 0) + knob(207, 70) + knob(200, 140) + knob(210, 210) + knob(2, 280));
    ASSERT_NE(editor, nullptr);
    auto& knobs = editor->playerPanel->knobs;
    const float gain = processor->instrument.params.gain;
    const double gainPosition = knobs[4]->getValue();

    hostSends({ juce::MidiMessage::controllerEvent(1, 7, 64) });
    EXPECT_EQ(knobs[0]->getValue(), 64.0 / 127.0);
    EXPECT_EQ(knobs[1]->getValue(), 64.0 / 127.0);
    hostSends({ juce::MidiMessage::controllerEvent(9, 7, 127), juce::MidiMessage::controllerEvent(1, 0, 32) });
    EXPECT_EQ(knobs[0]->getValue(), 1.0);
    EXPECT_EQ(knobs[2]->getValue(), 32.0 / 127.0); // id 200 follows controller 0
    snapshot(*editor, "editor-controllers-7-at-127-0-at-32");
    EXPECT_EQ(knobs[3]->getValue(), 0.0);          // controller 10 never came
    EXPECT_EQ(knobs[4]->getValue(), gainPosition); // knobs of settings do not follow MIDI
    EXPECT_EQ(processor->instrument.params.gain, gain);
    EXPECT_TRUE(takeEvents(*processor).empty());

    // A refresh, and a new editor, show where the controllers left them.
    editor->refreshAllControls();
    EXPECT_EQ(knobs[0]->getValue(), 1.0);
    EXPECT_EQ(knobs[2]->getValue(), 32.0 / 127.0);
    editor.reset();
    CVespGUI next(*processor);
    EXPECT_EQ(next.playerPanel->knobs[1]->getValue(), 1.0);
    EXPECT_EQ(next.playerPanel->knobs[2]->getValue(), 32.0 / 127.0);
}

TEST_F(EditorMidiTest, PitchBendMovesThePitchBendKnob)
{
    auto editor = openEditor(knob(9) + knob(209));
    ASSERT_NE(editor, nullptr);
    auto& knobs = editor->playerPanel->knobs;
    const struct
    {
        int value;
        double expected;
    } cases[] = { { 8192, double(8192.0f / 16383.0f) }, { 0, 0.0 }, { 16383, 1.0 }, { 1, double(1.0f / 16383.0f) } };
    for (const auto& c : cases)
    {
        hostSends({ juce::MidiMessage::pitchWheel(3, c.value) });
        EXPECT_EQ(knobs[0]->getValue(), c.expected) << c.value;
        EXPECT_EQ(knobs[1]->getValue(), 0.0) << c.value; // controller 9's knob is not the pitch wheel's
    }
}

TEST_F(EditorMidiTest, HostNotesOnAnyChannelShowTheirNoteButtonsDownUntilANoteOffOrVelocityZero)
{
    auto editor = openEditor(noteButton(60, 0) + noteButton(60, 50, true) + noteButton(62, 100));
    ASSERT_NE(editor, nullptr);
    auto& buttons = editor->playerPanel->buttons;

    hostSends({ juce::MidiMessage::noteOn(5, 60, juce::uint8(90)) });
    EXPECT_TRUE(isDown(*buttons[0]));
    EXPECT_TRUE(isDown(*buttons[1]));
    EXPECT_FALSE(isDown(*buttons[2]));
    EXPECT_FALSE(buttons[1]->getToggleState()); // moved, not toggled
    EXPECT_TRUE(editor->playerPanel->keyboardState.isNoteOn(5, 60));
    EXPECT_FALSE(buttons[0]->getProperties().contains(CVespGUI::kWasDownProperty));
    snapshot(*editor, "editor-host-note-60-held");

    // A note-on with velocity 0 ends the note like a note-off.
    hostSends({ juce::MidiMessage::noteOn(5, 60, juce::uint8(0)) });
    EXPECT_FALSE(isDown(*buttons[0]));
    EXPECT_FALSE(isDown(*buttons[1]));

    hostSends({ juce::MidiMessage::noteOn(16, 62, juce::uint8(1)) });
    EXPECT_TRUE(isDown(*buttons[2]));
    hostSends({ juce::MidiMessage::noteOff(16, 62) });
    EXPECT_FALSE(isDown(*buttons[2]));
    // Showing the host's notes sends nothing back into the engine.
    EXPECT_TRUE(takeEvents(*processor).empty());
    for (auto* button : buttons)
        EXPECT_EQ(button->getName(), "");
}

TEST_F(EditorMidiTest, OnlyNotesControllersAndPitchBendAreShownAndOnlyToAVisibleEditorInRealTime)
{
    auto editor = openEditor(noteButton(60, 0) + knob(201));
    ASSERT_NE(editor, nullptr);
    auto& button = *editor->playerPanel->buttons[0];
    auto& modWheel = *editor->playerPanel->knobs[0];

    hostSends({ juce::MidiMessage::aftertouchChange(1, 60, 100), juce::MidiMessage::programChange(1, 3),
                juce::MidiMessage::channelPressureChange(1, 100) });
    EXPECT_FALSE(isDown(button));

    processor->setNonRealtime(true);
    hostSends({ juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), juce::MidiMessage::controllerEvent(1, 1, 127) });
    EXPECT_FALSE(isDown(button));
    EXPECT_EQ(modWheel.getValue(), 0.0);
    processor->setNonRealtime(false);

    editor->setVisible(false);
    hostSends({ juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), juce::MidiMessage::controllerEvent(1, 1, 127) });
    EXPECT_FALSE(isDown(button));
    EXPECT_EQ(modWheel.getValue(), 0.0);
}

TEST_F(EditorMidiTest, ANoteButtonWithoutAPlayableNoteNeitherPlaysNorShowsNotes)
{
    auto editor = openEditor(noteButton(60, 0) + noteButton(60, 50));
    ASSERT_NE(editor, nullptr);
    auto& buttons = editor->playerPanel->buttons;
    // Note 0 and a note past 127 name no playable note.
    buttons[0]->getProperties().set(PlayerControls::kNoteProperty, 0);
    buttons[1]->getProperties().set(PlayerControls::kNoteProperty, 188);

    hostSends({ juce::MidiMessage::noteOn(1, 0, juce::uint8(100)), juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) });
    EXPECT_FALSE(isDown(*buttons[0]));
    EXPECT_FALSE(isDown(*buttons[1]));

    for (auto* button : buttons)
        press(*button, 5, 5);
    pumpPendingMessages();
    EXPECT_TRUE(takeEvents(*processor).empty());
}

TEST_F(EditorMidiTest, AMessageForADeletedEditorIsDropped)
{
    auto editor = openEditor(noteButton(60, 0));
    ASSERT_NE(editor, nullptr);
    juce::AudioBuffer<float> block(32, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 0);
    processor->processBlock(block, midi);
    editor.reset();
    pumpPendingMessages(); // nothing left to deliver it to
    SUCCEED();
}

// ---- Momentary note buttons ---------------------------------------------------------------------------

TEST_F(EditorMidiTest, AMomentaryNoteButtonQueuesItsNoteOnceWhenPressedAndOnceWhenReleased)
{
    auto editor = openEditor(noteButton(60, 0) + noteButton(60, 50) + noteButton(61, 100));
    ASSERT_NE(editor, nullptr);
    auto& buttons = editor->playerPanel->buttons;
    auto& pressed = *buttons[0];
    takeEvents(*processor);

    press(pressed, 5, 5);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x90, 60, 100 } }));
    EXPECT_TRUE(editor->playerPanel->keyboardState.isNoteOn(1, 60));
    EXPECT_TRUE(bool(pressed.getProperties()[CVespGUI::kWasDownProperty]));
    pumpPendingMessages();
    // The other button of that note shows it; it owes nothing.
    EXPECT_TRUE(isDown(*buttons[1]));
    EXPECT_FALSE(bool(buttons[1]->getProperties().getWithDefault(CVespGUI::kWasDownProperty, false)));
    EXPECT_FALSE(isDown(*buttons[2]));
    EXPECT_TRUE(takeEvents(*processor).empty());

    release(pressed, 5, 5);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x80, 60, 0 } }));
    EXPECT_FALSE(editor->playerPanel->keyboardState.isNoteOn(1, 60));
    EXPECT_FALSE(bool(pressed.getProperties()[CVespGUI::kWasDownProperty]));
    pumpPendingMessages();
    EXPECT_FALSE(isDown(*buttons[1]));
    EXPECT_TRUE(takeEvents(*processor).empty());
}

TEST_F(EditorMidiTest, DraggingOffAHeldButtonSendsTheNoteOffThenAndAReturnPlaysAgain)
{
    auto editor = openEditor(noteButton(72, 0));
    ASSERT_NE(editor, nullptr);
    auto& button = *editor->playerPanel->buttons[0];
    takeEvents(*processor);

    press(button, 5, 5);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x90, 72, 100 } }));
    // The mouse is not over the button any more: its state drops from down.
    drag(button, { 5.0f, 5.0f }, { 300.0f, 150.0f });
    EXPECT_EQ(button.getState(), juce::Button::buttonNormal);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x80, 72, 0 } }));
    // Released elsewhere: nothing more is owed.
    release(button, 300, 150);
    EXPECT_TRUE(takeEvents(*processor).empty());

    // Back on the button while held: down again, a new note-on; hovering sends nothing.
    pumpPendingMessages();
    button.setState(juce::Button::buttonDown);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x90, 72, 100 } }));
    button.setState(juce::Button::buttonOver);
    button.setState(juce::Button::buttonNormal);
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x80, 72, 0 } }));
}

// Pointer events as a window delivers them, one after another with no
// message loop between them: a press, a drag off the button, a drag back onto
// it and the release on it. They come from a pen, whose position a button takes
// from the events (a mouse's position it reads from the display).
TEST_F(EditorMidiTest, AButtonDraggedOffAndBackWithinOneBatchOfMouseEventsPlaysAgain)
{
    auto editor = openEditor(noteButton(67, 0));
    ASSERT_NE(editor, nullptr);
    auto& button = *editor->playerPanel->buttons[0];
    guitest::HeadlessWindow window(editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible(*editor);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    takeEvents(*processor);

    const auto start = juce::Time::currentTimeMillis();
    int step = 0;
    const auto mouse = [&](float x, float y, bool held)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::pen, { x, y },
                               held ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               start + 10 * ++step);
    };
    mouse(10, 10, false);
    mouse(10, 10, true);
    mouse(300, 150, true);
    EXPECT_EQ(button.getState(), juce::Button::buttonNormal);
    mouse(12, 10, true);
    EXPECT_EQ(button.getState(), juce::Button::buttonDown);
    // Released on the button, which was never painted down: JUCE flashes it
    // down inside the release, which plays nothing.
    mouse(12, 10, false);
    mouse(300, 150, false);
    window.removeChildComponent(editor.get());

    EXPECT_EQ(takeEvents(*processor),
              (std::vector<MidiEvent> { { 0x90, 67, 100 }, { 0x80, 67, 0 }, { 0x90, 67, 100 }, { 0x80, 67, 0 } }));
    EXPECT_FALSE(editor->playerPanel->keyboardState.isNoteOn(1, 67));
    EXPECT_FALSE(bool(button.getProperties()[CVespGUI::kWasDownProperty]));
}

TEST_F(EditorMidiTest, AQuickClickPlaysItsNoteOnceThoughTheButtonFlashes)
{
    auto editor = openEditor(noteButton(65, 0));
    ASSERT_NE(editor, nullptr);
    auto& button = *editor->playerPanel->buttons[0];
    takeEvents(*processor);

    // Released on the button before it was ever painted down: JUCE flashes
    // it down and up again inside the release.
    for (int round = 0; round < 2; ++round)
    {
        press(button, 5, 5);
        release(button, 5, 5);
        EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x90, 65, 100 }, { 0x80, 65, 0 } }))
            << "round " << round;
        pumpPendingMessages();
    }
}

TEST_F(EditorMidiTest, AToggleNoteButtonMovesNoOtherButton)
{
    auto editor = openEditor(noteButton(60, 0, true) + noteButton(60, 50));
    ASSERT_NE(editor, nullptr);
    auto& buttons = editor->playerPanel->buttons;
    takeEvents(*processor);

    buttons[0]->triggerClick();
    ASSERT_TRUE(plugintest::pumpMessagesUntil([&] { return buttons[0]->getToggleState(); }));
    pumpPendingMessages();
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x90, 60, 100 } }));
    EXPECT_FALSE(isDown(*buttons[1]));
    EXPECT_FALSE(buttons[0]->getProperties().contains(CVespGUI::kWasDownProperty));
}

// ---- On-screen keyboard -----------------------------------------------------------------------------------

TEST_F(EditorMidiTest, AKeyStruckOnTheScreenQueuesItsNoteOnTheKeyboardsChannel)
{
    // A keyboard plays on its control id as MIDI channel.
    auto editor = openEditor("<keyboard 2=\"3\" x=\"0\" y=\"100\" width=\"400\" height=\"80\"/>");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->playerPanel->keyboards.size(), 1);
    auto& keyboard = *editor->playerPanel->keyboards[0];
    keyboard.setVelocity(0.5f, false);
    // JUCE finds the key under the mouse only in a keyboard that is showing.
    guitest::HeadlessWindow window(editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible(*editor);
    takeEvents(*processor);

    // A white key an octave up (the lowest one lies under the scroll button).
    const int note = keyboard.getLowestVisibleKey() + 12;
    const auto key = keyboard.getRectangleForKey(note);
    press(keyboard, key.getCentreX(), key.getBottom() - 5.0f);
    release(keyboard, key.getCentreX(), key.getBottom() - 5.0f);
    window.removeChildComponent(editor.get());
    // 0.5 * 127 = 63.5, cut to 63; the release velocity is not passed on.
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x92, note, 63 }, { 0x82, note, 0 } }));
}

TEST_F(EditorMidiTest, KeyboardNotesFromOtherThreadsAreNotQueuedByTheEditor)
{
    auto editor = openEditor("");
    ASSERT_NE(editor, nullptr);
    takeEvents(*processor);
    std::thread audio([&]
    {
        editor->handleNoteOn(&editor->playerPanel->keyboardState, 1, 60, 1.0f);
        editor->handleNoteOff(&editor->playerPanel->keyboardState, 1, 60, 0.0f);
    });
    audio.join();
    EXPECT_TRUE(takeEvents(*processor).empty());

    editor->handleNoteOn(&editor->playerPanel->keyboardState, 16, 127, 1.0f);
    editor->handleNoteOff(&editor->playerPanel->keyboardState, 16, 127, 0.9f);
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x9f, 127, 127 }, { 0x8f, 127, 0 } }));
}
