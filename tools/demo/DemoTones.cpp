#include "DemoTones.h"

#include <algorithm>
#include <cmath>

namespace demo
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kKeysSeconds = 1.4;
constexpr int64_t kPadLoopFrames = 2 * kToneRate; // partials on a 0.5 Hz grid
constexpr int64_t kPadLoopStart = 2048;
// Frames after the loop end: the interpolation reads up to two frames past it.
constexpr int64_t kPadFramesAfterLoop = 16;
// Partials stay below this, well inside the band.
constexpr double kHighestPartialHz = 16000.0;

// A small deterministic generator for phases and noise.
class Lcg
{
public:
    explicit Lcg(uint32_t seed) : state(seed) {}
    // Uniform in [0, 1).
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }

private:
    uint32_t state;
};
} // namespace

double keyFrequency(int32_t key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

std::vector<float> keysTone(int32_t rootKey, int layer, int take)
{
    const auto frames = size_t(kKeysSeconds * kToneRate);
    std::vector<float> tone(frames, 0.0f);
    Lcg random(uint32_t(rootKey * 131 + layer * 17 + take * 7 + 1));

    // The second take is 3 cents sharp and rings a little shorter.
    const double f0 = keyFrequency(rootKey) * std::pow(2.0, (take == 0 ? 0.0 : 3.0) / 1200.0);
    const double tau = std::clamp(1.1 * std::pow(f0 / 261.63, -0.3), 0.35, 2.5) * (take == 0 ? 1.0 : 0.9);
    const int partials = layer == 0 ? 6 : 12;
    const double rolloff = layer == 0 ? 2.2 : 1.25;

    for (int h = 1; h <= partials; ++h)
    {
        // A touch of inharmonicity, as in struck tines.
        const double f = f0 * h * (1.0 + 0.0004 * h * h);
        if (f > kHighestPartialHz)
            break;
        const double amplitude = 1.0 / std::pow(double(h), rolloff);
        const double decay = tau / (1.0 + 0.6 * (h - 1));
        const double phase = kTwoPi * random.next();
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = double(i) / kToneRate;
            tone[i] += float(amplitude * std::exp(-t / decay) * std::sin(kTwoPi * f * t + phase));
        }
    }
    // The loud layer's bark: a quickly fading partial two octaves and a fifth up.
    if (layer == 1 && f0 * 6.0 < kHighestPartialHz)
    {
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = double(i) / kToneRate;
            tone[i] += float(0.25 * std::exp(-t / 0.03) * std::sin(kTwoPi * f0 * 6.0 * t));
        }
    }

    const auto fadeIn = size_t(0.003 * kToneRate);
    const auto fadeOut = size_t(0.06 * kToneRate);
    for (size_t i = 0; i < fadeIn; ++i)
        tone[i] *= float(i) / float(fadeIn);
    for (size_t i = 0; i < fadeOut; ++i)
        tone[frames - 1 - i] *= float(i) / float(fadeOut);

    normalise(tone, layer == 0 ? 0.45f : 0.85f);
    return tone;
}

PadTone padTone(int32_t rootKey)
{
    PadTone pad;
    pad.loopStart = kPadLoopStart;
    pad.loopEnd = kPadLoopStart + kPadLoopFrames;
    pad.frames = pad.loopEnd + kPadFramesAfterLoop;

    // Cycles of the fundamental in one loop, and the frequency that gives.
    const double wanted = keyFrequency(rootKey);
    const double cycles = std::max(1.0, std::round(wanted * double(kPadLoopFrames) / kToneRate));
    const double grid = double(kToneRate) / double(kPadLoopFrames);
    pad.fineTuneCents = float(1200.0 * std::log2(wanted / (cycles * grid)));

    pad.interleaved.assign(size_t(pad.frames) * 2, 0.0f);
    Lcg random(uint32_t(rootKey * 977 + 5));
    for (int h = 1;; ++h)
    {
        const double k = cycles * h; // whole cycles per loop
        if (k * grid > 8000.0)
            break;
        const double amplitude = (1.0 / h) / (1.0 + std::pow(k * grid / 1200.0, 2.0));
        // Each channel: the partial and a copy one grid step away (0.5 Hz),
        // sharp on the left and flat on the right, for a slow stereo chorus.
        const double detunedLeft = k + 1.0;
        const double detunedRight = std::max(1.0, k - 1.0);
        const double phases[3] = { kTwoPi * random.next(), kTwoPi * random.next(), kTwoPi * random.next() };
        for (int64_t i = 0; i < pad.frames; ++i)
        {
            const double cycle = kTwoPi * double(i) / double(kPadLoopFrames);
            const double main = std::sin(cycle * k + phases[0]);
            pad.interleaved[size_t(i) * 2] += float(amplitude * (main + 0.7 * std::sin(cycle * detunedLeft + phases[1])));
            pad.interleaved[size_t(i) * 2 + 1] +=
                float(amplitude * (main + 0.7 * std::sin(cycle * detunedRight + phases[2])));
        }
    }
    normalise(pad.interleaved, 0.6f);
    return pad;
}

std::vector<float> releaseThump()
{
    const auto frames = size_t(0.35 * kToneRate);
    std::vector<float> thump(frames, 0.0f);
    Lcg random(4242);
    double lowPassed = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / kToneRate;
        lowPassed += 0.08 * ((random.next() * 2.0 - 1.0) - lowPassed);
        const double body = std::exp(-t / 0.045) * std::sin(kTwoPi * 70.0 * t);
        const double noise = std::exp(-t / 0.012) * lowPassed * 2.0;
        thump[i] = float(body + noise);
    }
    const auto fadeOut = size_t(0.02 * kToneRate);
    for (size_t i = 0; i < fadeOut; ++i)
        thump[frames - 1 - i] *= float(i) / float(fadeOut);
    normalise(thump, 0.5f);
    return thump;
}

void normalise(std::vector<float>& samples, float peak)
{
    float largest = 0.0f;
    for (float s : samples)
        largest = std::max(largest, std::fabs(s));
    if (largest > 0.0f)
        for (float& s : samples)
            s *= peak / largest;
}

std::vector<int16_t> toInt16(const std::vector<float>& samples)
{
    std::vector<int16_t> result(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        result[i] = int16_t(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return result;
}
} // namespace demo
