#pragma once
// One MIDI message on its way to the editor: posted by the audio callback for
// every note, controller and pitch-bend event it mirrors, and by momentary note
// buttons. JUCE owns it once posted and drops it if the editor is gone first.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage(const juce::MidiMessage& midiMessage) : message(midiMessage) {}

    juce::MidiMessage message;
};
