/*
 * Tests the engine's lookup tables and the conversions that read them. One table holds pitch
 * ratios for every cent within two octaves. Another holds gains for every hundredth of a decibel
 * from -60 to 0 dB. There are also three velocity curves. fillEngineTables fills the shared tables
 * before any test reads them. semitonesToRatio and decibelsToGain index those tables inside their
 * range and use powf outside it, and getVelocityGain turns a curve value, a floor and a span into
 * decibels and then into a gain.
 */
#include "dsp/KelTables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
class TablesTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite because every test reads the global tables it fills.
    static void SetUpTestSuite() { fillEngineTables(); }
};

// Curve selectors for getVelocityCurveValue; a later test shows that every value other than 0 and
// 2 selects the same curve as 1.
constexpr int32_t kNormal = 0;
constexpr int32_t kWeak = 1;
constexpr int32_t kStrong = 2;
} // namespace

TEST_F(TablesTest, CentTableHoldsOneRatioPerCentComputedWithPowf)
{
    // Index 2400 is 0 cents, so index i holds 2^((i-2400)/1200); index 0 is -2400 cents, a ratio
    // of 0.25.
    EXPECT_EQ(centTable[0], 0.25f);
    EXPECT_EQ(centTable[1200], 0.5f);
    EXPECT_EQ(centTable[2400], 1.0f);
    EXPECT_EQ(centTable[3600], 2.0f);
    EXPECT_EQ(centTable[4800], 4.0f);
    // Exact equality with powf means the entries are computed in single precision with powf
    // itself.
    for (int k = -2400; k <= 2400; ++k)
        ASSERT_EQ(centTable[k + 2400], powf(2.0f, (float) k / 1200.0f)) << "cents " << k;
}

TEST_F(TablesTest, DecibelTableHoldsOneGainPerHundredthOfADecibel)
{
    // Index 6000 is 0 dB, so index i holds 10^((i-6000)/2000); for example, index 4000 is -20 dB,
    // a gain of 0.1.
    EXPECT_EQ(decibelTable[6000], 1.0f);
    EXPECT_FLOAT_EQ(decibelTable[4000], 0.1f);
    EXPECT_FLOAT_EQ(decibelTable[0], 0.001f);
    for (int k = -6000; k <= 0; ++k)
        ASSERT_EQ(decibelTable[k + 6000], powf(10.0f, (float) k / 2000.0f)) << "hundredths " << k;
}

TEST_F(TablesTest, FillingAgainGivesTheSameTables)
{
    const std::vector<float> cents(centTable, centTable + kCentTableSize);
    const std::vector<float> decibels(decibelTable, decibelTable + kDecibelTableSize);
    // Refilling must reproduce every byte, so filling carries no state from one call to the next.
    fillEngineTables();
    EXPECT_EQ(0, std::memcmp(cents.data(), centTable, sizeof centTable));
    EXPECT_EQ(0, std::memcmp(decibels.data(), decibelTable, sizeof decibelTable));
}

TEST_F(TablesTest, SemitonesToRatioReadsWholeCentsWithinTwoOctaves)
{
    struct Case
    {
        float semitones;
        float expected;
    };
    // Semitones become cents truncated toward zero: -7.005 gives -700.5 cents, then -700, then
    // index 1700. Beyond ±24 semitones the exact value goes to powf.
    const Case cases[] = {
        {12.0f, 2.0f},
        {-24.0f, 0.25f},
        {24.0f, 4.0f},
        {0.0f, 1.0f},
        {0.009f, 1.0f},            // 0.9 cent truncates to 0
        {0.019f, centTable[2401]}, // 1.9 cents -> 1 cent
        {-0.019f, centTable[2399]},// truncation toward zero, also below 0
        {-7.005f, centTable[1700]},
        {30.0f, powf(2.0f, 2.5f)},        // outside the table: powf
        {-24.5f, powf(2.0f, -24.5f / 12.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(semitonesToRatio(c.semitones), c.expected) << c.semitones;
    // NaN comes back as NaN instead of being used as an index.
    EXPECT_TRUE(std::isnan(semitonesToRatio(NAN)));
}

TEST_F(TablesTest, DecibelsToGainReadsHundredthsOfADecibelWithinTheTable)
{
    struct Case
    {
        float decibels;
        float expected;
    };
    // Hundredths also truncate toward zero: -3.456 dB gives -345.6, then -345, then index 5655.
    const Case cases[] = {
        {0.0f, 1.0f},
        {-0.004f, 1.0f},                 // below a hundredth: the 0 dB entry
        {-60.0f, decibelTable[0]},
        {-3.456f, decibelTable[6000 - 345]}, // reads the -3.45 dB entry
        {-20.0f, decibelTable[4000]},
        {-60.5f, powf(10.0f, -60.5f / 20.0f)}, // outside the table: powf
        {6.0f, powf(10.0f, 6.0f / 20.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decibelsToGain(c.decibels), c.expected) << c.decibels;
    EXPECT_FLOAT_EQ(decibelsToGain(-60.0f), 0.001f);
    // Below the table the powf fallback keeps lower decibels giving lower gains.
    EXPECT_LT(decibelsToGain(-60.5f), decibelsToGain(-60.0f));
    EXPECT_TRUE(std::isnan(decibelsToGain(NAN)));
}

TEST_F(TablesTest, VelocityCurvesFixedEntries)
{
    // The Normal curve starts at 0.01 and then holds multiples of 1/300, while Weak and Strong
    // both start at 0.
    EXPECT_EQ(getVelocityCurveValue(kNormal, 0), 0.01f);
    EXPECT_EQ(getVelocityCurveValue(kNormal, 1), 7.0f / 300.0f);
    EXPECT_EQ(getVelocityCurveValue(kNormal, 64), 226.0f / 300.0f);
    EXPECT_EQ(getVelocityCurveValue(kNormal, 126), 299.0f / 300.0f);
    EXPECT_EQ(getVelocityCurveValue(kNormal, 127), 1.0f);
    EXPECT_EQ(getVelocityCurveValue(kWeak, 0), 0.0f);
    EXPECT_EQ(getVelocityCurveValue(kWeak, 127), 1.0f);
    EXPECT_EQ(getVelocityCurveValue(kStrong, 0), 0.0f);
    EXPECT_EQ(getVelocityCurveValue(kStrong, 1), 0.00787402f);
    EXPECT_EQ(getVelocityCurveValue(kStrong, 64), 0.503937f);
    EXPECT_EQ(getVelocityCurveValue(kStrong, 127), 1.0f);
}

TEST_F(TablesTest, WeakCurveIsTheQuarterCircleInSinglePrecision)
{
    for (int v = 1; v < 128; ++v)
    {
        // Each step is rounded to float in turn, so the table must be built in this same order for
        // ASSERT_EQ to hold.
        const float x = (float) (v + 1) / 128.0f;
        const float squared = x * x;
        const float rest = 1.0f - squared;
        const float root = sqrtf(rest);
        const float expected = 1.0f - root;
        ASSERT_EQ(getVelocityCurveValue(kWeak, (uint8_t) v), expected) << v;
    }
}

TEST_F(TablesTest, StrongCurveIsVelocityOver127ToSixSignificantDigits)
{
    for (int v = 0; v < 128; ++v)
    {
        char text[32];
        // Strong entries are v/127 rounded to six significant digits, not the exact quotient.
        std::snprintf(text, sizeof text, "%.6g", v / 127.0);
        ASSERT_EQ(getVelocityCurveValue(kStrong, (uint8_t) v), std::strtof(text, nullptr)) << v;
    }
}

TEST_F(TablesTest, EveryOtherCurveValueSelectsTheWeakCurve)
{
    for (int32_t curve : {1, 3, 5, -1, INT32_MAX, INT32_MIN})
        for (int v = 0; v < 128; ++v)
            ASSERT_EQ(getVelocityCurveValue(curve, (uint8_t) v), getVelocityCurveValue(kWeak, (uint8_t) v))
                << curve << " " << v;
}

TEST_F(TablesTest, VelocityAbove127ReadsTheLastEntry)
{
    // Velocities above 127 read the entry for 127 instead of reading past the curve.
    for (int32_t curve : {kNormal, kWeak, kStrong})
        for (int v : {128, 200, 255})
            EXPECT_EQ(getVelocityCurveValue(curve, (uint8_t) v), getVelocityCurveValue(curve, 127))
                << curve << " " << v;
}

TEST_F(TablesTest, VelocityGainCombinesCurveFloorAndSpan)
{
    struct Case
    {
        int32_t curve, floor, span;
        uint8_t velocity;
        float expected;
    };
    // The gain in dB is curve × |floor + span| + floor, then passed through decibelsToGain. For
    // Normal at velocity 0: 0.01 × |-48| - 48 = -47.52 dB, which is index 1248.
    const Case cases[] = {
        {kNormal, -48, 0, 127, 1.0f},                        // loudest: 0 dB
        {kNormal, -48, 0, 0, decibelTable[6000 - 4752]},     // 0.01 x 48 - 48 = -47.52 dB
        {kNormal, -48, -10, 127, powf(10.0f, 10.0f / 20.0f)}, // negative span: +10 dB (powf)
        {kNormal, -48, 10, 127, decibelTable[6000 - 1000]},  // positive span: -10 dB
        {kWeak, -48, 0, 0, decibelTable[6000 - 4800]},       // Weak 0 gives the floor
        {kStrong, -48, 0, 64, decibelTable[6000 - 2381]},    // 0.503937 x 48 - 48 = -23.81 dB
        {kStrong, -20, -100, 127, powf(10.0f, 100.0f / 20.0f)}, // |-120| - 20 = +100 dB
    };
    for (const Case& c : cases)
        EXPECT_EQ(getVelocityGain(c.curve, c.floor, c.span, c.velocity), c.expected)
            << c.curve << " " << c.floor << " " << c.span << " " << (int) c.velocity;

    // -23.81 dB is about 0.0645, a rough check on the exact table entry above.
    EXPECT_NEAR(getVelocityGain(kStrong, -48, 0, 64), 0.0645f, 0.0001f);
}

TEST_F(TablesTest, VelocityGainSumOfExtremeFieldsDoesNotOverflow)
{
    // The integer sum of span and floor exceeds 32 bits; it must still be exact.
    // c = 1: |(-2^31) + (-2^31)| - 2^31 = +2^31 dB -> infinite gain, no wrap to -2^32.
    EXPECT_TRUE(std::isinf(getVelocityGain(kNormal, INT32_MIN, INT32_MIN, 127)));
    // c = 0 (Weak, velocity 0): the floor alone, far below the table: powf gives 0.
    EXPECT_EQ(getVelocityGain(kWeak, INT32_MIN, INT32_MIN, 0), 0.0f);
    // With c = 0.01 at velocity 0: 0.01 × (2^32 - 2) + (2^31 - 1) dB is far above the table, so
    // powf overflows to infinity.
    EXPECT_TRUE(std::isinf(getVelocityGain(kNormal, INT32_MAX, INT32_MAX, 0)));
}
