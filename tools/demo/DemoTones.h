#pragma once
// The demo instrument's sounds, synthesized (no recorded samples): a decaying
// electric-piano-like tone in two velocity layers and two round-robin takes,
// a looping stereo pad whose loop is seamless by construction, and a short
// key-release thump. All at 44100 Hz, full scale ±1, deterministic.

#include <cstdint>
#include <vector>

namespace demo
{
constexpr int32_t kToneRate = 44100;

// Frequency of a MIDI key (A4 = key 69 = 440 Hz).
double keyFrequency(int32_t key);

// A mono tone at the key's pitch, 1.4 s, fading in over 3 ms and out over the
// last 60 ms. Layer 0 is soft and dark, layer 1 loud and bright; the two
// takes differ slightly in tuning, phases and decay.
std::vector<float> keysTone(int32_t rootKey, int layer, int take);

// A looping stereo pad: interleaved frames, the loop loopStart..loopEnd
// (loopEnd excluded) repeats seamlessly because every partial completes a
// whole number of cycles in it. Its partials lie on a grid of rate / loop
// length, so the fundamental is the grid frequency nearest to the key's; the
// zone's fine tune brings it back to the key.
struct PadTone
{
    std::vector<float> interleaved;
    int64_t frames = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    float fineTuneCents = 0.0f;
};
PadTone padTone(int32_t rootKey);

// A short low thump with a little noise, mono, 0.35 s.
std::vector<float> releaseThump();

// Samples scaled so that the largest magnitude is `peak`.
void normalise(std::vector<float>& samples, float peak);
std::vector<int16_t> toInt16(const std::vector<float>& samples);
} // namespace demo
