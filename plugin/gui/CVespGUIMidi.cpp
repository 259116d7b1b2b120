// MIDI on the panel: note buttons and knobs that show the host's MIDI, the
// momentary note buttons, and the notes of the on-screen keyboard. For now
// only the posting of a note message does anything.

#include "CVespGUI.h"

#include "CNoteButtonMessage.h"

void CVespGUI::handleMessage(const juce::Message&) {}

void CVespGUI::buttonStateChanged(juce::Button*) {}

void CVespGUI::handleNoteOn(juce::MidiKeyboardState*, int, int, float) {}

void CVespGUI::handleNoteOff(juce::MidiKeyboardState*, int, int, float) {}

void CVespGUI::postNoteButtonMessage(const juce::MidiMessage& message)
{
    postMessage(new CNoteButtonMessage(message));
}
