#pragma once
// The player panel's on-screen keyboard: JUCE's MIDI keyboard with a switch
// for the note names on the C keys. Key drawing, playing into the keyboard
// state, the computer-keyboard mapping and the rest are JUCE's.
//
// The key range and the MIDI channel come from layout documents, so the
// setters here take any integer and limit it before JUCE's own setters, which
// assert on values out of range, see it.
//
// Message thread only; the keyboard state it shows may be fed from any thread.

#include <juce_audio_utils/juce_audio_utils.h>

class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    static constexpr int kLowestNote = 0;
    static constexpr int kHighestNote = 127;
    static constexpr int kFirstChannel = 1;
    static constexpr int kLastChannel = 16;

    CPlayerKeyboard(juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation);
    ~CPlayerKeyboard() override;

    // Note names on the C keys (on after construction); repaints the keyboard.
    void setShowLabels(bool shouldShowLabels);

    // The keys shown: each end limited to 0..127; ends given the wrong way
    // round are swapped, so the keyboard never has an empty range.
    void setAvailableRange(int lowestNote, int highestNote);

    // The channel the keys play on, limited to 1..16.
    void setMidiChannel(int midiChannelNumber);

    // The name of a C key with its octave ("C3" for note 60 with JUCE's default
    // octave for middle C); empty for other keys and while labels are off.
    juce::String getWhiteNoteText(int midiNoteNumber) override;

private:
    bool showLabels = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerKeyboard)
};
