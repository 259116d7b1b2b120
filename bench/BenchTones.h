#pragma once
// Test tones for the benchmarks: interleaved 16-bit stereo of two slightly
// detuned sines, so that neighbouring frames differ and interpolation does work.

#include <cmath>
#include <cstdint>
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
