#include "DemoSong.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace demo
{
namespace
{
constexpr int kChannel = 1; // JUCE counts MIDI channels from 1
constexpr int kBeat = kTicksPerQuarter;
constexpr int kBar = 4 * kBeat;
constexpr int kBars = 5;

void addNote(juce::MidiMessageSequence& track, int key, int velocity, int startTick, int lengthTicks)
{
    track.addEvent(juce::MidiMessage::noteOn(kChannel, key, juce::uint8(velocity)), startTick);
    track.addEvent(juce::MidiMessage::noteOff(kChannel, key), startTick + lengthTicks);
}

void addController(juce::MidiMessageSequence& track, int controller, int value, int tick)
{
    track.addEvent(juce::MidiMessage::controllerEvent(kChannel, controller, value), tick);
}

juce::MidiMessageSequence tempoTrack()
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::textMetaEvent(3, "Velloran demo"), 0);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(60000000 / kBeatsPerMinute), 0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0);
    return track;
}

juce::MidiMessageSequence chordTrack()
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::textMetaEvent(3, "Chords"), 0);
    // C, Am, F, G: struck on the bar, held three beats, the pedal carrying them
    // to the next bar; the pedal is lifted just before each change. No
    // controller of the song shares its tick with a note: a host may hand a
    // controller over ahead of the notes of its sample (VST3 parameters do).
    const int chords[4][4] = { { 48, 52, 55, 60 }, { 45, 52, 57, 60 }, { 41, 53, 57, 60 }, { 43, 50, 55, 59 } };
    const int velocities[4] = { 72, 64, 70, 80 };
    for (int bar = 0; bar < 4; ++bar)
    {
        const int start = bar * kBar;
        for (int i = 0; i < 4; ++i)
            addNote(track, chords[bar][i], velocities[bar] - i * 3, start + i * 12, 3 * kBeat);
        addController(track, 64, 127, start + 40);
        addController(track, 64, 0, start + kBar - 24);
    }
    // The last chord: a low C, held two beats and then let go without the
    // pedal, so that its release is heard.
    const int last[5] = { 36, 48, 55, 60, 64 };
    for (int i = 0; i < 5; ++i)
        addNote(track, last[i], 86 - i * 4, 4 * kBar + i * 10, 2 * kBeat);
    return track;
}

juce::MidiMessageSequence melodyTrack()
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::textMetaEvent(3, "Melody"), 0);
    struct Note
    {
        int key;
        int velocity;
        int eighths; // length in eighth notes
    };
    // Four bars of eighths and quarters, then a long last note.
    const Note notes[] = {
        { 76, 92, 2 }, { 79, 100, 2 }, { 84, 112, 2 }, { 83, 88, 1 }, { 81, 80, 1 },   // bar 1
        { 81, 96, 3 }, { 79, 76, 1 }, { 76, 90, 2 }, { 72, 70, 2 },                    // bar 2
        { 77, 84, 2 }, { 81, 96, 2 }, { 84, 118, 2 }, { 81, 86, 1 }, { 79, 78, 1 },    // bar 3
        { 79, 100, 1 }, { 79, 90, 1 }, { 79, 104, 1 }, { 77, 80, 1 }, { 74, 88, 2 }, { 71, 76, 2 }, // bar 4
        { 72, 96, 6 },                                                                  // bar 5
    };
    const int eighth = kBeat / 2;
    int tick = 0;
    for (const Note& note : notes)
    {
        // Slightly detached, except the last note.
        const int length = note.eighths * eighth;
        addNote(track, note.key, note.velocity, tick, tick >= 4 * kBar ? length : length - 30);
        tick += length;
    }
    // Vibrato on the last note: the modulation wheel rises and falls back.
    const int lastStart = 4 * kBar;
    for (int step = 0; step <= 8; ++step)
        addController(track, 1, step * 3, lastStart + kBeat + step * 60 + 5);
    addController(track, 1, 0, lastStart + 3 * kBeat + 65);
    return track;
}
} // namespace

bool writeDemoSong(const std::string& path, std::string& error)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(kTicksPerQuarter);
    juce::MidiMessageSequence tracks[3] = { tempoTrack(), chordTrack(), melodyTrack() };
    for (juce::MidiMessageSequence& track : tracks)
    {
        // Every track ends with the song: five bars.
        track.addEvent(juce::MidiMessage::endOfTrack(), kBars * kBar);
        track.sort();
        midi.addTrack(track);
    }

    const juce::File file(juce::String::fromUTF8(path.c_str()));
    file.deleteFile();
    juce::FileOutputStream stream(file);
    if (stream.failedToOpen() || !midi.writeTo(stream, 1))
    {
        error = "cannot write " + path;
        return false;
    }
    stream.flush();
    if (stream.getStatus().failed())
    {
        error = "cannot write " + path + ": " + stream.getStatus().getErrorMessage().toStdString();
        return false;
    }
    return true;
}
} // namespace demo
