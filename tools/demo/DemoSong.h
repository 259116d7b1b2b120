#pragma once
// The demo song: five bars at 96 beats per minute in 4/4 (12.5 s), a
// Standard MIDI File of type 1 with 480 ticks per quarter note. Track 0 holds
// the tempo and time signature; "Chords" plays held chords in the pad's range
// (C, Am, F, G, then a low C to end) with the sustain pedal changed at each
// bar; "Melody" plays above them at changing velocities (both velocity layers,
// repeated notes for the round robin) and ends on a long note with a little
// modulation-wheel vibrato. Everything on MIDI channel 1.

#include <string>

namespace demo
{
constexpr int kTicksPerQuarter = 480;
constexpr int kBeatsPerMinute = 96;

// False with a one-line reason.
bool writeDemoSong(const std::string& path, std::string& error);
} // namespace demo
