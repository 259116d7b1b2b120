/*
 * JUCE's MIDI keyboard with a switch for the C-key labels. Its range and channel setters limit
 * whatever layout values they are given before calling JUCE's own setters. JUCE calls
 * getWhiteNoteText while drawing the white keys, which is where the label switch takes effect.
 */
#include "CPlayerKeyboard.h"

#include <utility>

CPlayerKeyboard::CPlayerKeyboard(juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation)
    : juce::MidiKeyboardComponent(keyboardState, keyboardOrientation)
{
}

CPlayerKeyboard::~CPlayerKeyboard() = default;

void CPlayerKeyboard::setShowLabels(bool shouldShowLabels)
{
    showLabels = shouldShowLabels;
    repaint();
}

void CPlayerKeyboard::setAvailableRange(int lowestNote, int highestNote)
{
    // Example: (-5, 200) becomes (0, 127), and (96, 36) is swapped to (36, 96).
    lowestNote = juce::jlimit(kLowestNote, kHighestNote, lowestNote);
    highestNote = juce::jlimit(kLowestNote, kHighestNote, highestNote);
    if (highestNote < lowestNote)
        std::swap(lowestNote, highestNote);
    juce::MidiKeyboardComponent::setAvailableRange(lowestNote, highestNote);
}

void CPlayerKeyboard::setMidiChannel(int midiChannelNumber)
{
    juce::MidiKeyboardComponent::setMidiChannel(juce::jlimit(kFirstChannel, kLastChannel, midiChannelNumber));
}

juce::String CPlayerKeyboard::getWhiteNoteText(int midiNoteNumber)
{
    // C keys are the notes divisible by 12, so every other white key gets no text.
    if (!showLabels || midiNoteNumber % 12 != 0)
        return {};
    return juce::MidiMessage::getMidiNoteName(midiNoteNumber, true, true, getOctaveForMiddleC());
}
