#include "dsp/KelLFO.h"

#include "dsp/KelFinite.h"

#include <cmath>

namespace
{
constexpr float kDefaultSampleRate = 44100.0f;
constexpr float kDefaultRate = 3.0f;
constexpr float kPhaseFractionScale = 16777216.0f; // 2^24: one table step in phase units
// Beyond 2^63 a value cannot be converted to a 64-bit integer; every float at
// or above 2^56 is a whole multiple of 2^32 anyway, so 0 is its value modulo 2^32.
constexpr float kInt64Limit = 9223372036854775808.0f; // 2^63
} // namespace

KelLFO::KelLFO()
{
    buildWaveTable(kelLFOTriangle);
    setRate(kDefaultRate);
}

void KelLFO::buildWaveTable(int32_t waveform)
{
    switch (waveform)
    {
        case kelLFOTriangle:
            for (int i = 0; i < 64; ++i)
            {
                table[i] = (float) i / 64.0f;
                table[64 + i] = (float) (64 - i) / 64.0f;
                table[128 + i] = (float) -i / 64.0f;
                table[192 + i] = (float) (i - 64) / 64.0f;
            }
            table[256] = 0.0f;
            break;

        case kelLFOSin:
        {
            // The period is 2*pi rounded to single precision, so point 256 is
            // the sine of that float (about 1.7e-7), not exactly 0.
            const float twoPi = (float) (2.0 * (4.0 * std::atan(1.0)));
            for (int i = 0; i < kTablePoints; ++i)
            {
                const float angle = (float) i * (1.0f / 256.0f) * twoPi;
                table[i] = (float) std::sin((double) angle);
            }
            break;
        }

        case kelLFOSaw:
            for (int i = 0; i < 256; ++i)
                table[i] = (float) i / 255.0f * 2.0f - 1.0f;
            table[256] = -1.0f;
            break;

        case kelLFOSquare:
            for (int i = 0; i < 128; ++i)
            {
                table[i] = 1.0f;
                table[128 + i] = -1.0f;
            }
            table[256] = 1.0f;
            break;

        case kelLFOExponent:
        {
            const float eMinusOne = (float) std::exp(1.0) - 1.0f;
            for (int b = 0; b < 128; ++b)
            {
                const float rising = (float) b / 128.0f;
                const float falling = (float) (128 - b) / 128.0f;
                table[b] = (float) ((std::exp((double) rising) - 1.0) / eMinusOne * 2.0 - 1.0);
                table[128 + b] = (float) ((std::exp((double) falling) - 1.0) / eMinusOne * 2.0 - 1.0);
            }
            table[256] = -1.0f;
            break;
        }

        default:
            break; // not a waveform: keep the current table
    }
}

void KelLFO::setSampleRate(float rate)
{
    // Also catches NaN, which fails the comparison.
    sampleRate = rate > 0.0f ? rate : kDefaultSampleRate;
}

void KelLFO::setRate(float hertz)
{
    // A rate that is not a number or infinite means no movement.
    const float rate = finiteOrZero(hertz);

    float steps = rate * 256.0f;
    steps = steps / sampleRate;
    steps = steps * kPhaseFractionScale;

    // Truncated toward zero to 64 bits and kept modulo 2^32, so rates at or
    // above the sample rate alias and negative rates run backwards. Products
    // too large for 64 bits (or that overflowed to infinity) are multiples of
    // 2^32 and leave the oscillator standing.
    if (std::isfinite(steps) && std::fabs(steps) < kInt64Limit)
        increment = (uint32_t) (uint64_t) (int64_t) steps;
    else
        increment = 0;
}
