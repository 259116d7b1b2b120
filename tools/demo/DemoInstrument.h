#pragma once
// The demo instrument, in two files that sound the same:
//   demo.zub         "Velloran Demo": the samples embedded as 16-bit sample blocks
//   demo-waves.zub   "Velloran Demo WAV files": the samples as 16-bit wave
//                    files in demo-samples/ beside it
// The names differ so that a host's program list tells the two apart; a VST2
// host shows at most 24 characters of a program name.
// Groups, in file order:
//   "Keys"     every key: zones an octave apart (roots C1..C7), two velocity
//              layers (0..84 soft, 85..127 loud), two takes of each chosen in
//              round robin
//   "Pad"      keys up to E4 (64): looping stereo pads (roots C2, C3, C4) with
//              a slow attack and a long release
//   "Release"  a release trigger: a soft thump at every note-off, fading with
//              the time the key was held
// The instrument streams from disk (preload 16,384 frames) with 48 voices.
// Its player panel has a layout and a background picture of its own (DemoLayout.h).

#include "DemoLayout.h"
#include "ZubWriter.h"

#include <string>
#include <vector>

namespace demo
{
// One sample of the demo: its name (without extension) and its frames.
struct DemoSample
{
    std::string name;
    int32_t channels = 1;
    std::vector<int16_t> interleaved;
    int32_t rootKey = 60;
    bool looped = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
};

// One zone: its sample (an index into DemoInstrument::samples) and its record.
struct DemoZone
{
    size_t sample = 0;
    KelZoneParams record {};
};

struct DemoGroup
{
    std::string name;
    KelGroupParams record {};
    std::vector<DemoZone> zones;
};

struct DemoInstrument
{
    std::string name;
    std::string maker;
    KelInstrumentParams settings {};
    std::vector<DemoSample> samples;
    std::vector<DemoGroup> groups;
    DemoPanel panel;
};

constexpr const char* kSampleFolder = "demo-samples";

DemoInstrument buildDemoInstrument();

// The file: embedded sample blocks, or stored paths "demo-samples\NAME.wav".
writers::ZubFile demoZubFile(const DemoInstrument& instrument, bool embedded);

// Writes demo.zub, demo-waves.zub and demo-samples/*.wav into `folder`
// (which must exist). False with a one-line reason.
bool writeDemoInstrument(const std::string& folder, std::string& error);
} // namespace demo
