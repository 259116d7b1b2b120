/*
 * Tests computeBiquadCoefficients and KelBiquadFilter::process. The coefficients are checked
 * against the biquad formulas, and the transfer function's magnitude is measured at chosen
 * frequencies. magnitudeAt evaluates (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) on the
 * unit circle. sentinelFilter gives each field a distinct value, so expectUnchanged can tell
 * whether a call wrote anything. make expects success, so its filters come from accepted calls.
 */
#include "dsp/KelBiquadFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586;

// Magnitude of the record's transfer function at a frequency.
double magnitudeAt(const KelBiquadFilter& f, double hertz, double rate = kRate)
{
    // z1 is e^(-jw) with w = 2π·hertz / rate: at 0 Hz it is 1, and at half the rate it is -1.
    const std::complex<double> z1 = std::polar(1.0, -kTwoPi * hertz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = (double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2;
    const std::complex<double> den = 1.0 + (double) f.a1 * z1 + (double) f.a2 * z2;
    return std::abs(num / den);
}

KelBiquadFilter sentinelFilter()
{
    KelBiquadFilter f;
    // Distinct values per field, so a field written from another field's value shows as a
    // mismatch.
    f.b0 = 11;
    f.b1 = 12;
    f.b2 = 13;
    f.a1 = 14;
    f.a2 = 15;
    f.y1 = 21;
    f.y2 = 22;
    f.x1 = 23;
    f.x2 = 24;
    return f;
}

void expectUnchanged(const KelBiquadFilter& f)
{
    EXPECT_EQ(f.b0, 11);
    EXPECT_EQ(f.b1, 12);
    EXPECT_EQ(f.b2, 13);
    EXPECT_EQ(f.a1, 14);
    EXPECT_EQ(f.a2, 15);
    EXPECT_EQ(f.y1, 21);
    EXPECT_EQ(f.y2, 22);
    EXPECT_EQ(f.x1, 23);
    EXPECT_EQ(f.x2, 24);
}

bool sameCoefficients(const KelBiquadFilter& a, const KelBiquadFilter& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

KelBiquadFilter make(int32_t type, double hertz, double q = 1.0, double gainDb = 0.0, double rate = kRate)
{
    KelBiquadFilter f;
    // EXPECT rather than ASSERT: a refused call is reported, and the test goes on with the record
    // as it stands.
    EXPECT_TRUE(computeBiquadCoefficients(f, type, hertz, rate, q, gainDb));
    return f;
}
} // namespace

TEST(BiquadFilterTest, NewRecordIsAllZero)
{
    KelBiquadFilter f;
    for (float v : {f.b0, f.b1, f.b2, f.a1, f.a2, f.y1, f.y2, f.x1, f.x2})
        EXPECT_EQ(v, 0.0f);
    // Nine floats and nothing else: no other members and no padding.
    EXPECT_EQ(sizeof(KelBiquadFilter), 9 * sizeof(float));
}

TEST(BiquadFilterTest, ProcessIsDirectFormOne)
{
    KelBiquadFilter f;
    f.b0 = 0.5f;
    f.b1 = 0.25f;
    f.b2 = 0.125f;
    f.a1 = -0.5f;
    f.a2 = 0.25f;
    const float input[] = {1, 0, 0, 0, 2};
    // Traced with y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2: 0.5; 0.25 + 0.25; 0.125 + 0.25 -
    // 0.125; 0.125 - 0.125; 1 - 0.0625. Every value is exact in float, so equality holds.
    const float expected[] = {0.5f, 0.5f, 0.25f, 0.0f, 0.9375f};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(f.process(input[n]), expected[n]) << n;
    // After the last sample, x1 holds the 2 just fed and y1 the last output; both older slots hold
    // 0.
    EXPECT_EQ(f.x1, 2.0f);
    EXPECT_EQ(f.x2, 0.0f);
    EXPECT_EQ(f.y1, 0.9375f);
    EXPECT_EQ(f.y2, 0.0f);
}

TEST(BiquadFilterTest, LowPassAt1000Hz)
{
    const KelBiquadFilter f = make(kelBiquadLowPass, 1000.0);
    const double w = kTwoPi * 1000.0 / kRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / 2.0;
    // Exact equality: each coefficient must match this double expression rounded once to float.
    EXPECT_EQ(f.b0, (float) ((1.0 - c) / 2.0 / (1.0 + alpha)));
    EXPECT_EQ(f.b2, f.b0);
    EXPECT_EQ(f.b1, (float) ((1.0 - c) / (1.0 + alpha)));
    EXPECT_EQ(f.a1, (float) (-2.0 * c / (1.0 + alpha)));
    EXPECT_EQ(f.a2, (float) ((1.0 - alpha) / (1.0 + alpha)));
    EXPECT_FLOAT_EQ(f.b0, 0.00473041739f);
    EXPECT_FLOAT_EQ(f.a1, -1.84849691f);
    EXPECT_FLOAT_EQ(f.a2, 0.867418587f);

    // The gain at DC is the transfer function at z = 1: the sum of the b terms over 1 + a1 + a2.
    const double dcGain = ((double) f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);
    EXPECT_NEAR(dcGain, 1.0, 1e-5);
    EXPECT_NEAR(magnitudeAt(f, 1000.0), 1.0, 1e-5); // Q 1: 0 dB at the cutoff
}

TEST(BiquadFilterTest, HighPassBlocksDc)
{
    const KelBiquadFilter f = make(kelBiquadHighPass, 1000.0);
    // The numerator at z = 1 is zero, so the high pass has a zero at DC.
    EXPECT_NEAR((double) f.b0 + f.b1 + f.b2, 0.0, 1e-7);
    EXPECT_NEAR(magnitudeAt(f, 0.0), 0.0, 1e-6);
    // At half the rate, z1 is -1, where the high pass passes at unit gain.
    EXPECT_NEAR(magnitudeAt(f, kRate / 2.0), 1.0, 1e-5);
}

TEST(BiquadFilterTest, AllPassHasUnitMagnitudeEverywhere)
{
    const KelBiquadFilter f = make(kelBiquadAllPass, 1000.0);
    for (double hertz : {0.0, 50.0, 1000.0, 5000.0, 15000.0, 22050.0})
        EXPECT_NEAR(magnitudeAt(f, hertz), 1.0, 1e-5) << hertz;
}

TEST(BiquadFilterTest, BandPassesAndNotch)
{
    // Constant skirt gain: the peak gain is Q.
    const KelBiquadFilter skirt = make(kelBiquadBandPassSkirt, 2000.0, 2.0);
    // b1 = 0 and b2 = -b0 put zeros at z = 1 and z = -1, so neither DC nor half the rate passes.
    EXPECT_EQ(skirt.b1, 0.0f);
    EXPECT_EQ(skirt.b2, -skirt.b0);
    EXPECT_NEAR(magnitudeAt(skirt, 2000.0), 2.0, 1e-4);
    EXPECT_NEAR(magnitudeAt(skirt, 0.0), 0.0, 1e-6);

    // Constant 0 dB peak.
    const KelBiquadFilter peak = make(kelBiquadBandPassPeak, 2000.0, 2.0);
    EXPECT_NEAR(magnitudeAt(peak, 2000.0), 1.0, 1e-4);

    // At Q 1 the two band passes coincide (s / 2 = alpha).
    EXPECT_TRUE(sameCoefficients(make(kelBiquadBandPassSkirt, 3000.0), make(kelBiquadBandPassPeak, 3000.0)));

    const KelBiquadFilter notch = make(kelBiquadNotch, 2000.0);
    // The notch's zero sits on the centre frequency, while DC passes at unit gain.
    EXPECT_NEAR(magnitudeAt(notch, 2000.0), 0.0, 1e-5);
    EXPECT_NEAR(magnitudeAt(notch, 0.0), 1.0, 1e-5);
}

TEST(BiquadFilterTest, PeakingAndShelvesAtZeroDecibelsPassUnchanged)
{
    for (int32_t type : {kelBiquadPeaking, kelBiquadLowShelf, kelBiquadHighShelf})
    {
        const KelBiquadFilter f = make(type, 1000.0);
        // At 0 dB the numerator equals the denominator, so the magnitude is 1 at every frequency.
        EXPECT_EQ(f.b0, 1.0f) << type;
        EXPECT_EQ(f.b1, f.a1) << type;
        EXPECT_EQ(f.b2, f.a2) << type;
        for (double hertz : {0.0, 1000.0, 10000.0})
            EXPECT_NEAR(magnitudeAt(f, hertz), 1.0, 1e-6) << type << " " << hertz;
    }
    const double w = kTwoPi * 1000.0 / kRate;
    const double alpha = std::sin(w) / 2.0;
    // With A = 1, the peaking denominator's alpha / A is plain alpha, so a1 follows the low-pass
    // form.
    EXPECT_FLOAT_EQ(make(kelBiquadPeaking, 1000.0).a1, (float) (-2.0 * std::cos(w) / (1.0 + alpha)));
}

TEST(BiquadFilterTest, PeakingAndShelvesWithGain)
{
    const double gain6 = std::pow(10.0, 6.0 / 20.0); // A^2
    // +6 dB is 10^(6/20) ≈ 1.995: the peak at 1000 Hz, the low shelf at DC and the high shelf at
    // 22050 Hz, each with unit gain at the other end.
    EXPECT_NEAR(magnitudeAt(make(kelBiquadPeaking, 1000.0, 1.0, 6.0), 1000.0), gain6, 1e-4);
    EXPECT_NEAR(magnitudeAt(make(kelBiquadPeaking, 1000.0, 1.0, 6.0), 0.0), 1.0, 1e-4);
    EXPECT_NEAR(magnitudeAt(make(kelBiquadLowShelf, 1000.0, 1.0, 6.0), 0.0), gain6, 1e-4);
    EXPECT_NEAR(magnitudeAt(make(kelBiquadLowShelf, 1000.0, 1.0, 6.0), 22050.0), 1.0, 1e-4);
    EXPECT_NEAR(magnitudeAt(make(kelBiquadHighShelf, 1000.0, 1.0, 6.0), 0.0), 1.0, 1e-4);
    EXPECT_NEAR(magnitudeAt(make(kelBiquadHighShelf, 1000.0, 1.0, 6.0), 22050.0), gain6, 1e-4);
    // -12 dB is 10^(-12/20) ≈ 0.2512 at DC for a low shelf cut.
    EXPECT_NEAR(magnitudeAt(make(kelBiquadLowShelf, 1000.0, 1.0, -12.0), 0.0), 0.25118864, 1e-4);
}

TEST(BiquadFilterTest, ComputingLeavesTheStateAlone)
{
    KelBiquadFilter f = sentinelFilter();
    // Only the five coefficients are written; the delay line keeps the sentinel values.
    ASSERT_TRUE(computeBiquadCoefficients(f, kelBiquadLowPass, 1000.0, kRate, 1.0, 0.0));
    EXPECT_EQ(f.y1, 21);
    EXPECT_EQ(f.y2, 22);
    EXPECT_EQ(f.x1, 23);
    EXPECT_EQ(f.x2, 24);
}

TEST(BiquadFilterTest, FrequencyIsCappedBelowHalfTheRate)
{
    // 0.49 x 44100 = 21609 Hz.
    const KelBiquadFilter capped = make(kelBiquadLowPass, 21609.0);
    for (double hertz : {22050.0, 30000.0, 1e9})
    {
        const KelBiquadFilter f = make(kelBiquadLowPass, hertz);
        // Any request above the cap, up to 1e9 Hz, gives exactly the coefficients for 21609 Hz.
        EXPECT_TRUE(sameCoefficients(f, capped)) << hertz;
    }
    // Stable: both poles inside the unit circle.
    EXPECT_LT(std::fabs(capped.a2), 1.0f);
    EXPECT_LT(std::fabs(capped.a1), 1.0f + capped.a2);

    // The panel's 20000 Hz maximum is below the cap at 44100 and 48000 Hz.
    EXPECT_FALSE(sameCoefficients(make(kelBiquadLowPass, 20000.0), capped));
    // At 48000 Hz the cap is 0.49 × 48000 = 23520 Hz, so 20000 Hz is not moved to it.
    EXPECT_FALSE(sameCoefficients(make(kelBiquadLowPass, 20000.0, 1.0, 0.0, 48000.0),
                                  make(kelBiquadLowPass, 23520.0, 1.0, 0.0, 48000.0)));

    // A capped filter stays finite on a long loud signal.
    KelBiquadFilter running = make(kelBiquadHighPass, 30000.0);
    float y = 0.0f;
    for (int n = 0; n < 100000; ++n)
        y = running.process((n & 1) ? 1.0f : -1.0f);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_LT(std::fabs(y), 10.0f);
}

TEST(BiquadFilterTest, RefusedArgumentsLeaveTheRecordUnchanged)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int32_t type;
        double frequency, rate, q, gainDb;
    };
    // Refused inputs: an unknown type; a non-finite or non-positive frequency or rate; a NaN, zero
    // or negative Q; a NaN gain; and gains so large or small that the peaking or shelf terms stop
    // being finite.
    const Case cases[] = {
        {9, 1000.0, kRate, 1.0, 0.0},
        {-1, 1000.0, kRate, 1.0, 0.0},
        {INT32_MAX, 1000.0, kRate, 1.0, 0.0},
        {kelBiquadLowPass, nan, kRate, 1.0, 0.0},
        {kelBiquadLowPass, inf, kRate, 1.0, 0.0},
        {kelBiquadLowPass, 1000.0, nan, 1.0, 0.0},
        {kelBiquadLowPass, 1000.0, inf, 1.0, 0.0},
        {kelBiquadLowPass, 1000.0, 0.0, 1.0, 0.0},
        {kelBiquadLowPass, 1000.0, -kRate, 1.0, 0.0},
        {kelBiquadLowPass, 1000.0, kRate, nan, 0.0},
        {kelBiquadLowPass, 1000.0, kRate, 0.0, 0.0},
        {kelBiquadLowPass, 1000.0, kRate, -1.0, 0.0},
        {kelBiquadLowPass, 0.0, kRate, 1.0, 0.0},
        {kelBiquadLowPass, -19960.0, kRate, 1.0, 0.0},
        {kelBiquadPeaking, 1000.0, kRate, 1.0, nan},
        {kelBiquadLowShelf, 1000.0, kRate, 1.0, 1e6},  // A overflows
        {kelBiquadHighShelf, 1000.0, kRate, 1.0, 1e6},
        {kelBiquadPeaking, 1000.0, kRate, 1.0, -1e6},  // A underflows to 0: alpha / A overflows
    };
    for (const Case& c : cases)
    {
        KelBiquadFilter f = sentinelFilter();
        EXPECT_FALSE(computeBiquadCoefficients(f, c.type, c.frequency, c.rate, c.q, c.gainDb))
            << c.type << " " << c.frequency << " " << c.rate << " " << c.q << " " << c.gainDb;
        // A refused call writes nothing: no coefficient, and no part of the state.
        expectUnchanged(f);
    }
}
