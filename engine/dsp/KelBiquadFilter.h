#pragma once
// The output filter of one channel: normalised biquad coefficients and the
// direct form I state, all single precision.

#include <cstdint>

enum KelBiquadType : int32_t
{
    kelBiquadLowPass = 0,
    kelBiquadHighPass = 1,
    kelBiquadBandPassSkirt = 2,
    kelBiquadBandPassPeak = 3,
    kelBiquadNotch = 4,
    kelBiquadAllPass = 5,
    kelBiquadPeaking = 6,
    kelBiquadLowShelf = 7,
    kelBiquadHighShelf = 8
};

struct KelBiquadFilter
{
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float y1 = 0, y2 = 0, x1 = 0, x2 = 0;

    inline float process(float x)
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Writes b0..a2 of the record for a KelBiquadType; the state is not touched.
// The frequency is capped at 0.49 x the sample rate (a biquad at or above half
// the rate is unstable). A type outside 0..8, a non-finite argument, a
// frequency, rate or Q of 0 or below, or a gain so extreme that a coefficient
// overflows leaves the coefficients unchanged and returns false.
bool computeBiquadCoefficients(KelBiquadFilter& filter, int32_t type, double frequency,
                               double sampleRate, double q, double gainDb);
