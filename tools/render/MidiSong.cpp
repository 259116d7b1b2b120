/*
 * Reads a Standard MIDI File into channel messages placed at sample positions. read resets the
 * song, then validates the file and each event's time. It collects every track's channel messages
 * with their track and position and sorts them into one playing order. Only after sorting does it
 * convert seconds to samples at the requested rate, so a failed read leaves no messages and a
 * length of 0 samples.
 */
#include "MidiSong.h"

#include "ArgumentPath.h"

#include "model/KelMidiEvent.h"

#include <algorithm>
#include <cmath>

namespace
{
int64_t secondsToSamples(double seconds, int sampleRate)
{
    // Rounds to the nearest sample, halves away from zero: 0.5 s at 44100 Hz gives 22050, and 1/3
    // s at 48000 Hz gives 16000.
    return int64_t(std::llround(seconds * double(sampleRate)));
}

bool isChannelMessage(const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    // The size test and the status range together keep only channel messages; longer messages fail
    // the size test, and the status check drops the rest.
    if (size < 2 || size > 3)
        return false;
    const auto status = message.getRawData()[0];
    return status >= kelMidiNoteOff && status < kelMidiSystem;
}
} // namespace

bool MidiSong::read(const std::string& path, int sampleRate, std::string& error)
{
    messages.clear();
    lengthInSamples = 0;
    lengthInSeconds = 0.0;

    const juce::File file(fileFromArgument(path));
    if (!file.existsAsFile())
    {
        error = "MIDI file not found: " + path;
        return false;
    }
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
    {
        error = "cannot open MIDI file " + path + ": " + stream.getStatus().getErrorMessage().toStdString();
        return false;
    }

    juce::MidiFile midi;
    if (!midi.readFrom(stream, false))
    {
        error = "cannot read MIDI file " + path + ": not a complete Standard MIDI File";
        return false;
    }
    // A division of 0 ticks per quarter note leaves the times in ticks.
    if (midi.getTimeFormat() == 0)
    {
        error = "cannot read MIDI file " + path + ": its time division is 0";
        return false;
    }
    midi.convertTimestampTicksToSeconds();

    // track and index make the order total, which matters because std::sort is not stable: two
    // entries compare equal only if they are the same event.
    struct Entry
    {
        double seconds;
        bool noteOff;
        int track;
        int index;
        juce::MidiMessage message;
    };
    std::vector<Entry> entries;
    for (int track = 0; track < midi.getNumTracks(); ++track)
    {
        const juce::MidiMessageSequence* sequence = midi.getTrack(track);
        for (int index = 0; index < sequence->getNumEvents(); ++index)
        {
            const juce::MidiMessage& message = sequence->getEventPointer(index)->message;
            const double seconds = message.getTimeStamp();
            // NaN, infinite and negative times are refused as impossible, while finite times past
            // kMaxSeconds get their own message.
            if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kMaxSeconds)
            {
                error = "cannot read MIDI file " + path + ": an event lies "
                        + (std::isfinite(seconds) && seconds > kMaxSeconds ? "more than 4 hours into the song"
                                                                           : "at an impossible time");
                return false;
            }
            // Taken over every event before the channel filter, meta events included, so the
            // length covers a final end-of-track event.
            lengthInSeconds = std::max(lengthInSeconds, seconds);
            if (isChannelMessage(message))
                entries.push_back({ seconds, message.isNoteOff(true), track, index, message });
        }
    }

    // Tracks merge by time. At equal times note-offs come first (as within a
    // track, so that a note ending where the same key starts again does not cut
    // the new one), then the earlier track, then file order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // For example, at 1.0 s a note-off on track 2 comes before a note-on on track 0, while two
        // note-ons at that time keep track 0 before track 2.
        if (a.seconds != b.seconds)
            return a.seconds < b.seconds;
        if (a.noteOff != b.noteOff)
            return a.noteOff;
        return a.track != b.track ? a.track < b.track : a.index < b.index;
    });

    messages.reserve(entries.size());
    for (Entry& entry : entries)
        messages.push_back({ secondsToSamples(entry.seconds, sampleRate), std::move(entry.message) });
    // Rounded the same way as the messages, so no message lies after the length.
    lengthInSamples = secondsToSamples(lengthInSeconds, sampleRate);
    return true;
}
