#pragma once
// What the render benchmarks share: a looped stereo test tone (two slightly
// detuned sines, so that neighbouring frames differ and interpolation does
// work) and a chord of notes around its root.

#include "EngineFixtures.h"
#include "model/KelInstrument.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<int16_t> benchStereoTone(int32_t frames)
{
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i)
    {
        samples.push_back(int16_t(8000.0 * std::sin(i * 0.031)));
        samples.push_back(int16_t(8000.0 * std::sin(i * 0.029)));
    }
    return samples;
}

// The tone as a 16-bit stereo wave file with root key 60, looped from frame
// 1000 to 1000 before its end, so that no voice ends while it is measured.
inline std::string writeBenchTone(const fixtures::TempDir& dir, int32_t frames, int32_t rate)
{
    return fixtures::writeWave16(dir, "tone.wav", benchStereoTone(frames), 2, rate,
                                 fixtures::SamplerInfo { 60, { { 1000, frames - 1000 } }, std::nullopt });
}

// Queues `voiceCount` note-ons around the root, none an octave from it, so
// that every voice steps with a fraction to interpolate.
inline void queueBenchChord(KelInstrument& instrument, int32_t voiceCount)
{
    for (int32_t v = 0; v < voiceCount; ++v)
    {
        int32_t key = 49 + v % 23;
        if (key == 60)
            key = 71;
        instrument.queueMidiEvent(0x90, 0, uint8_t(key), 100, 0);
    }
}
