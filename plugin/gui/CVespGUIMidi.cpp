// MIDI on the panel: note buttons and knobs that show the MIDI the processor
// mirrors to the editor, the momentary note buttons, and the notes of the
// on-screen keyboards. Showing MIDI never sends any: buttons move under the
// name "reflecting", which their own listener ignores, and knobs are set
// without notification (the engine already has the MIDI from the host).

#include "CVespGUI.h"

#include "CNoteButtonMessage.h"
#include "CVesp.h"
#include "KelParameterCode.h"
#include "model/KelInstrument.h"

using namespace PlayerControls;

namespace
{
// The note a note button plays and shows: 1..127, or -1 for none.
int noteOf(const juce::Button& button)
{
    const juce::var* property = button.getProperties().getVarPointer(kNoteProperty);
    const int note = property != nullptr ? int(*property) : 0;
    return note >= 1 && note <= kelMidiMaxDataByte ? note : -1;
}

bool isNoteButton(const juce::Button& button)
{
    return getControlId(button) == int(PlayerButtonAction::note);
}

// The knobs that follow controller n carry the id kFirstControllerKnob + n.
constexpr int kFirstControllerKnob = int(KelParameterCode::midiControllerBase);
constexpr double kControllerSteps = 127.0;
constexpr float kPitchBendSteps = 16383.0f;

// Set on a momentary note button by its note-off until the message loop
// runs: a down that follows it while the mouse does not hold the button is
// the flash inside a release (see buttonStateChanged).
constexpr const char* kJustReleasedProperty = "justReleased";

// A keyboard's velocity 0..1 as a MIDI data byte, cut toward zero.
uint8_t velocityByte(float velocity)
{
    return uint8_t(juce::jlimit(0, int(kelMidiMaxDataByte), int(velocity * 127.0f)));
}
} // namespace

void CVespGUI::postNoteButtonMessage(const juce::MidiMessage& message)
{
    postMessage(new CNoteButtonMessage(message));
}

void CVespGUI::handleMessage(const juce::Message& message)
{
    const auto* noteMessage = dynamic_cast<const CNoteButtonMessage*>(&message);
    if (noteMessage == nullptr || playerPanel == nullptr)
        return;
    const juce::MidiMessage& midi = noteMessage->message;
    const juce::uint8* bytes = midi.getRawData();
    const int size = midi.getRawDataSize();
    if (size < 1)
        return;
    // The channel plays no part.
    const int kind = bytes[0] & kelMidiStatusMask;
    const int data1 = size > 1 ? bytes[1] : 0;
    const int data2 = size > 2 ? bytes[2] : 0;

    if (kind == kelMidiNoteOn || kind == kelMidiNoteOff)
    {
        // A note-on with velocity 0 is a note-off.
        const auto state = kind == kelMidiNoteOn && data2 != 0 ? juce::Button::buttonDown : juce::Button::buttonNormal;
        for (auto* button : playerPanel->buttons)
        {
            if (!isNoteButton(*button) || noteOf(*button) != data1)
                continue;
            // Toggling buttons move too; their toggle state stays.
            button->setName(kReflectingName);
            button->setState(state);
            button->setName({});
        }
    }

    for (auto* knob : playerPanel->knobs)
    {
        const int id = getControlId(*knob);
        if (id >= kFirstControllerKnob && kind == kelMidiControlChange)
        {
            if (id - kFirstControllerKnob == data1)
                knob->setValue(double(data2) / kControllerSteps, juce::dontSendNotification);
        }
        else if (kind == kelMidiPitchBend && id == int(KelParameterCode::pitchBend))
        {
            knob->setValue(float((data2 << 7) | data1) / kPitchBendSteps, juce::dontSendNotification);
        }
    }
}

void CVespGUI::buttonStateChanged(juce::Button* button)
{
    if (button == nullptr || !isNoteButton(*button) || button->getClickingTogglesState()
        || button->getName() == kReflectingName)
        return;
    const int note = noteOf(*button);
    if (note < 0)
        return;

    auto& buttonProperties = button->getProperties();
    const bool wasDown = bool(buttonProperties.getWithDefault(kWasDownProperty, false));
    if (button->getState() == juce::Button::buttonDown)
    {
        // A click released before the pressed button was painted flashes it
        // down once more, inside the same release: that is no new press. The
        // mouse has let go of the button by then; a down while it still holds
        // the button (dragged back onto it, or pressed again before the
        // message loop ran) plays the note again.
        if (buttonProperties.contains(kJustReleasedProperty) && !button->isMouseButtonDown())
            return;
        playMomentaryNote(*button, juce::MidiMessage::noteOn(1, note, juce::uint8(kNoteButtonVelocity)), true);
    }
    else if (wasDown)
    {
        playMomentaryNote(*button, juce::MidiMessage::noteOff(1, note, juce::uint8(0)), false);
        buttonProperties.set(kJustReleasedProperty, true);
        juce::Component::SafePointer<juce::Button> released(button);
        juce::MessageManager::callAsync([released]
        {
            if (released != nullptr)
                released->getProperties().remove(kJustReleasedProperty);
        });
    }
}

void CVespGUI::playMomentaryNote(juce::Button& button, const juce::MidiMessage& message, bool owesNoteOff)
{
    const juce::uint8* bytes = message.getRawData();
    processor->instrument.queueMidiEvent(uint8_t(bytes[0] & kelMidiStatusMask), 0, bytes[1], bytes[2],
                                         kelMidiOffsetNow);
    {
        // The keyboards show the key; the state's listener call comes back
        // here, and the note, queued once above, is not queued again. The
        // state's own note calls take its lock, which the audio thread holds
        // while it shows the host's notes.
        const juce::ScopedValueSetter<bool> handing(passingButtonNote, true);
        auto& keys = playerPanel->keyboardState;
        if (message.isNoteOn())
            keys.noteOn(message.getChannel(), message.getNoteNumber(), message.getFloatVelocity());
        else
            keys.noteOff(message.getChannel(), message.getNoteNumber(), 0.0f);
    }
    button.getProperties().set(kWasDownProperty, owesNoteOff);
    // Every note button of that note shows it.
    postNoteButtonMessage(message);
}

void CVespGUI::handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // The host's notes pass the keyboard state on the audio thread: the
    // processor queues those itself.
    if (!juce::MessageManager::existsAndIsCurrentThread() || passingButtonNote)
        return;
    processor->instrument.queueMidiEvent(kelMidiNoteOn, uint8_t((midiChannel - 1) & kelMidiChannelMask),
                                         uint8_t(midiNoteNumber), velocityByte(velocity), kelMidiOffsetNow);
}

void CVespGUI::handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (!juce::MessageManager::existsAndIsCurrentThread() || passingButtonNote)
        return;
    // The release velocity is not passed on.
    processor->instrument.queueMidiEvent(kelMidiNoteOff, uint8_t((midiChannel - 1) & kelMidiChannelMask),
                                         uint8_t(midiNoteNumber), 0, kelMidiOffsetNow);
}
