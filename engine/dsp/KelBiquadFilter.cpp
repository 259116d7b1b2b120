/*
 * Turns a filter type, frequency, sample rate, Q and gain in dB into five normalised biquad
 * coefficients. computeInto checks the arguments and fills a scratch record, dividing every
 * coefficient by a0 so that a0 is 1. computeBiquadCoefficients copies the result into the caller's
 * filter only when all five are finite. On any refusal the filter keeps its old coefficients, and
 * its x and y history is never touched.
 */
#include "dsp/KelBiquadFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
// Highest usable frequency as a fraction of the sample rate: at and above
// half the rate the poles leave the unit circle.
constexpr double kMaxFrequencyRatio = 0.49;

// Peaking and shelf coefficients arrive here already as floats, so the division by a0 is done in
// single precision.
void storeFromSingles(KelBiquadFilter& filter, float b0, float b1, float b2, float a0, float a1, float a2)
{
    filter.b0 = b0 / a0;
    filter.b1 = b1 / a0;
    filter.b2 = b2 / a0;
    filter.a1 = a1 / a0;
    filter.a2 = a2 / a0;
}

// The other six types divide in double precision and round each quotient to float once.
void storeFromDoubles(KelBiquadFilter& filter, double b0, double b1, double b2, double a0, double a1, double a2)
{
    filter.b0 = (float) (b0 / a0);
    filter.b1 = (float) (b1 / a0);
    filter.b2 = (float) (b2 / a0);
    filter.a1 = (float) (a1 / a0);
    filter.a2 = (float) (a2 / a0);
}

bool computeInto(KelBiquadFilter& filter, int32_t type, double frequency, double sampleRate, double q,
                 double gainDb)
{
    // Types 0 to 8 only; gainDb is checked even for the types that ignore it.
    if (type < kelBiquadLowPass || type > kelBiquadHighShelf)
        return false;
    // Values that would give infinite or NaN coefficients (and so poison the
    // filter state for good), or an unstable filter, are refused.
    if (!std::isfinite(frequency) || !std::isfinite(sampleRate) || !std::isfinite(q)
        || !std::isfinite(gainDb))
        return false;
    if (frequency <= 0.0 || sampleRate <= 0.0 || q <= 0.0)
        return false;

    // Capping keeps w below pi: 30000 Hz at 44100 Hz becomes 21609 Hz.
    const double f = std::min(frequency, kMaxFrequencyRatio * sampleRate);
    const double w = kTwoPi * f / sampleRate;
    const double s = std::sin(w);
    const double c = std::cos(w);
    // alpha sets the bandwidth: at f = rate / 4, w is pi / 2 and s is 1, so Q 0.5 gives alpha 1.
    const double alpha = s / (2.0 * q);

    switch (type)
    {
        case kelBiquadLowPass:
            storeFromDoubles(filter, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            return true;
        case kelBiquadHighPass:
            storeFromDoubles(filter, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            return true;
        case kelBiquadBandPassSkirt:
            storeFromDoubles(filter, s / 2.0, 0.0, -s / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            return true;
        case kelBiquadBandPassPeak:
            storeFromDoubles(filter, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            return true;
        case kelBiquadNotch:
            storeFromDoubles(filter, 1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            return true;
        case kelBiquadAllPass:
            storeFromDoubles(filter, 1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            return true;
        // Types 6 to 8 leave the first switch here and are computed below with A.
        default:
            break;
    }

    // Peaking and shelves: each of the six values is rounded to single
    // precision before the normalising division.
    const double A = std::pow(10.0, gainDb / 40.0);
    // Only the shelves use beta.
    const double beta = std::sqrt(A) * s / q;

    switch (type)
    {
        case kelBiquadPeaking:
            storeFromSingles(filter, (float) (1.0 + alpha * A), (float) (-2.0 * c), (float) (1.0 - alpha * A),
                  (float) (1.0 + alpha / A), (float) (-2.0 * c), (float) (1.0 - alpha / A));
            return true;
        case kelBiquadLowShelf:
            storeFromSingles(filter, (float) (A * ((A + 1.0) - (A - 1.0) * c + beta)),
                  (float) (2.0 * A * ((A - 1.0) - (A + 1.0) * c)),
                  (float) (A * ((A + 1.0) - (A - 1.0) * c - beta)),
                  (float) ((A + 1.0) + (A - 1.0) * c + beta),
                  (float) (-2.0 * ((A - 1.0) + (A + 1.0) * c)),
                  (float) ((A + 1.0) + (A - 1.0) * c - beta));
            return true;
        case kelBiquadHighShelf:
            storeFromSingles(filter, (float) (A * ((A + 1.0) + (A - 1.0) * c + beta)),
                  (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * c)),
                  (float) (A * ((A + 1.0) + (A - 1.0) * c - beta)),
                  (float) ((A + 1.0) - (A - 1.0) * c + beta),
                  (float) (2.0 * ((A - 1.0) - (A + 1.0) * c)),
                  (float) ((A + 1.0) - (A - 1.0) * c - beta));
            return true;
        default:
            return false;
    }
}
} // namespace

bool computeBiquadCoefficients(KelBiquadFilter& filter, int32_t type, double frequency,
                               double sampleRate, double q, double gainDb)
{
    // Built in a scratch record, so that a refusal at any stage leaves the caller's coefficients
    // as they were.
    KelBiquadFilter result;
    if (!computeInto(result, type, frequency, sampleRate, q, gainDb))
        return false;
    // A gain far outside any sensible range can still overflow; such a record
    // would turn the filter state into NaN for good.
    if (!std::isfinite(result.b0) || !std::isfinite(result.b1) || !std::isfinite(result.b2)
        || !std::isfinite(result.a1) || !std::isfinite(result.a2))
        return false;
    // Only the five coefficients are copied, so the running state y1, y2, x1 and x2 carries on
    // across the change.
    filter.b0 = result.b0;
    filter.b1 = result.b1;
    filter.b2 = result.b2;
    filter.a1 = result.a1;
    filter.a2 = result.a2;
    return true;
}
