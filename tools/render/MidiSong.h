#pragma once
// A Standard MIDI File read into the channel messages a renderer plays, each
// at its sample position: the tracks merged, ticks converted to seconds with
// the file's tempo map, seconds to samples by rounding at the render rate.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

struct TimedMidiMessage
{
    int64_t samplePosition = 0;
    juce::MidiMessage message; // a channel message (status 0x80..0xEF) of 2 or 3 bytes
};

class MidiSong
{
public:
    // Songs longer than this are refused: a damaged file can claim days.
    static constexpr double kMaxSeconds = 4.0 * 3600.0;

    // Reads the file; false with a one-line reason when it cannot be read, is
    // not a well-formed Standard MIDI File, or its timing is unusable.
    bool read(const std::string& path, int sampleRate, std::string& error);

    // Channel messages in playing order: by time; at equal times note-offs
    // first, then by track, then in their order in the track. System and meta
    // events are left out.
    const std::vector<TimedMidiMessage>& getMessages() const { return messages; }
    // The time of the song's last event of any kind (meta events such as the
    // end of a track included), in samples; 0 for an empty song.
    int64_t getLengthInSamples() const { return lengthInSamples; }
    double getLengthInSeconds() const { return lengthInSeconds; }

private:
    std::vector<TimedMidiMessage> messages;
    int64_t lengthInSamples = 0;
    double lengthInSeconds = 0.0;
};
