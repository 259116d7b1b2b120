/*
 * Tests KelLFO, a wavetable oscillator whose 32-bit phase uses its top 8 bits as an index into a
 * 256-step table and its low 24 bits as the fraction between two neighbouring points. tick returns
 * the linearly interpolated value at the current phase and then adds the increment, which setRate
 * derives as rate × 256 / sample rate × 2^24, reduced modulo 2^32. The table holds one extra point
 * at index 256 so the last step can interpolate toward the start of the cycle. The tests also
 * expect buildWaveTable, setRate and setSampleRate to leave the phase alone, and a new sample rate
 * to reach the increment at the next setRate.
 */
#include "dsp/KelLFO.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Phase for table index i plus a fraction of 2^-24 steps.
constexpr uint32_t phaseAt(uint32_t index, uint32_t fraction = 0)
{
    // index must stay below 256 and fraction below 2^24, or bits are lost or spill into the index;
    // phaseAt(32, kHalfStep) is 0x20800000, halfway from point 32 to point 33.
    return (index << 24) | fraction;
}
// 2^23, half of one table step.
constexpr uint32_t kHalfStep = 0x800000u;

float readAt(KelLFO& lfo, uint32_t phase)
{
    // tick reads before it advances, so this returns the table value at exactly this phase.
    lfo.setPhase(phase);
    return lfo.tick();
}

// 768 / 44100 x 2^24 in single precision is 292174.656; truncated.
constexpr uint32_t kIncrement3HzAt44100 = 292174u;
} // namespace

TEST(LFOTest, ConstructionGivesTriangleAtThreeHertzFrom44100)
{
    KelLFO lfo;
    EXPECT_EQ(lfo.getSampleRate(), 44100.0f);
    EXPECT_EQ(lfo.getPhase(), 0u);
    EXPECT_EQ(lfo.getIncrement(), kIncrement3HzAt44100);
    // The increment is computed in single precision, as here, and then truncated; 768 is 3 Hz
    // times the 256 table steps.
    float expected = 768.0f / 44100.0f;
    expected = expected * 16777216.0f;
    EXPECT_EQ(lfo.getIncrement(), (uint32_t) expected);
    // The default waveform is the triangle, seen by its peak at point 64 and its trough at point
    // 192.
    EXPECT_EQ(lfo.getTable()[64], 1.0f);
    EXPECT_EQ(lfo.getTable()[192], -1.0f);
}

TEST(LFOTest, FirstTickReturnsPointZeroThenAdvances)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOSaw);
    // Point 0 of the saw is -1; the phase moves only after the value is read.
    EXPECT_EQ(lfo.tick(), -1.0f);
    EXPECT_EQ(lfo.getPhase(), kIncrement3HzAt44100);
    lfo.tick();
    EXPECT_EQ(lfo.getPhase(), 2 * kIncrement3HzAt44100);
}

TEST(LFOTest, ThreeHertzCycleLastsAbout14700Samples)
{
    KelLFO lfo;
    int samples = 0;
    uint32_t previous = lfo.getPhase();
    // The phase grows on each tick until it passes 2^32, wraps and comes out smaller; 2^32 /
    // 292174 is about 14700.03 ticks.
    do
    {
        previous = lfo.getPhase();
        lfo.tick();
        ++samples;
    } while (lfo.getPhase() > previous);
    EXPECT_NEAR(samples, 14700, 1);
}

TEST(LFOTest, TriangleTable)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOTriangle);
    const float* t = lfo.getTable();
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(t[i], i / 64.0f);
        EXPECT_EQ(t[64 + i], (64 - i) / 64.0f);
        EXPECT_EQ(t[128 + i], -i / 64.0f);
        EXPECT_EQ(t[192 + i], (i - 64) / 64.0f);
    }
    // Point 256 repeats point 0, so the final step climbs from -1/64 back to 0.
    EXPECT_EQ(t[256], 0.0f);

    EXPECT_EQ(readAt(lfo, phaseAt(64)), 1.0f);
    EXPECT_EQ(readAt(lfo, phaseAt(192)), -1.0f);
    EXPECT_EQ(readAt(lfo, phaseAt(32)), 0.5f);
    // Halfway between 32/64 and 33/64 gives 32.5/64.
    EXPECT_EQ(readAt(lfo, phaseAt(32, kHalfStep)), 32.5f / 64.0f);
}

TEST(LFOTest, SquareEdgesAreOneStepRamps)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOSquare);
    const float* t = lfo.getTable();
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(t[i], 1.0f);
        EXPECT_EQ(t[128 + i], -1.0f);
    }
    // The guard point is +1 like point 0, so the -1 half ends with a one-step ramp back up.
    EXPECT_EQ(t[256], 1.0f);
    // Halfway from t[127] = 1 to t[128] = -1 is 0; at 126.5 both neighbours are 1.
    EXPECT_EQ(readAt(lfo, phaseAt(127, kHalfStep)), 0.0f);
    EXPECT_EQ(readAt(lfo, phaseAt(126, kHalfStep)), 1.0f);
    EXPECT_EQ(readAt(lfo, phaseAt(255, kHalfStep)), 0.0f);
    // A quarter step from t[255] = -1 toward t[256] = 1 gives -1 + 0.25 × 2 = -0.5.
    EXPECT_EQ(readAt(lfo, phaseAt(255, kHalfStep / 2)), -0.5f);
}

TEST(LFOTest, SawRisesToOneAndFallsWithinTheLastStep)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOSaw);
    const float* t = lfo.getTable();
    EXPECT_EQ(t[0], -1.0f);
    EXPECT_EQ(t[255], 1.0f);
    EXPECT_EQ(t[256], -1.0f);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[i], (float) i / 255.0f * 2.0f - 1.0f);
    EXPECT_EQ(readAt(lfo, phaseAt(255, kHalfStep)), 0.0f);
}

TEST(LFOTest, SineUsesTheSinglePrecisionPeriod)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOSin);
    const float* t = lfo.getTable();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_NEAR(t[64], 1.0f, 1e-7f);
    EXPECT_NEAR(t[128], 0.0f, 1e-6f);
    EXPECT_NEAR(t[192], -1.0f, 1e-7f);
    // sin of 2*pi rounded to a float: not 0 but about 1.748e-7.
    EXPECT_NEAR(t[256], 1.74845553e-7f, 1e-12f);
}

TEST(LFOTest, ExponentRisesThenFalls)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOExponent);
    const float* t = lfo.getTable();
    EXPECT_EQ(t[0], -1.0f);
    EXPECT_NEAR(t[127], 0.9754f, 1e-4f);
    EXPECT_NEAR(t[128], 1.0f, 1e-6f);
    EXPECT_NEAR(t[255], -0.9909f, 1e-4f);
    EXPECT_EQ(t[256], -1.0f);
    // Each half is strictly monotonic: rising over points 0..128 and falling over 128..256.
    for (int b = 1; b < 128; ++b)
    {
        EXPECT_GT(t[b], t[b - 1]) << b;
        EXPECT_LT(t[128 + b], t[128 + b - 1]) << b;
    }
}

TEST(LFOTest, UnknownWaveformKeepsTheTable)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOSaw);
    float before[KelLFO::kTablePoints];
    std::memcpy(before, lfo.getTable(), sizeof before);
    // None of these values names a waveform, so the saw table must stay byte for byte.
    for (int32_t waveform : {5, 7, -1, INT32_MAX})
    {
        lfo.buildWaveTable(waveform);
        EXPECT_EQ(0, std::memcmp(before, lfo.getTable(), sizeof before)) << waveform;
    }
}

TEST(LFOTest, SampleRateOfZeroOrBelowBecomes44100)
{
    KelLFO lfo;
    for (float rate : {0.0f, -1.0f, -96000.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        // A valid rate is set first so the test sees the fallback replace it, NaN included,
        // instead of an earlier value surviving.
        lfo.setSampleRate(12345.0f);
        lfo.setSampleRate(rate);
        EXPECT_EQ(lfo.getSampleRate(), 44100.0f) << rate;
    }
}

TEST(LFOTest, NewSampleRateTakesEffectAtTheNextSetRate)
{
    KelLFO lfo;
    lfo.setSampleRate(96000.0f);
    EXPECT_EQ(lfo.getSampleRate(), 96000.0f);
    // setSampleRate keeps the old increment; the new rate is only used when setRate runs: 768 /
    // 96000 × 2^24 = 134217.728.
    EXPECT_EQ(lfo.getIncrement(), kIncrement3HzAt44100);
    lfo.setRate(3.0f);
    EXPECT_EQ(lfo.getIncrement(), 134217u); // 768 / 96000 x 2^24, truncated
}

TEST(LFOTest, RateGivesIncrementModulo2To32)
{
    struct Case
    {
        float rate;
        uint32_t increment;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each increment is rate / 44100 × 2^32 reduced modulo 2^32; 100000 Hz gives 9739154432, and
    // subtracting twice 2^32 leaves 1149219840.
    const Case cases[] = {
        {3.0f, kIncrement3HzAt44100},
        {0.0f, 0u},
        {22050.0f, 0x80000000u},                  // half the rate: half a cycle per sample
        {44100.0f, 0u},                           // 2^32 wraps to 0
        {100000.0f, 1149219840u},                 // 9739154432 modulo 2^32
        {-3.0f, 4294967296u - kIncrement3HzAt44100}, // runs backwards
        // Not finite or beyond 64 bits: the oscillator stands still.
        {std::numeric_limits<float>::quiet_NaN(), 0u},
        {inf, 0u},
        {-inf, 0u},
        {1e30f, 0u},
        {-1e30f, 0u},
        {FLT_MAX, 0u},
    };
    KelLFO lfo;
    for (const Case& c : cases)
    {
        // One object serves every case, so a rate that gives 0 is seen replacing the previous
        // nonzero increment.
        lfo.setRate(c.rate);
        EXPECT_EQ(lfo.getIncrement(), c.increment) << c.rate;
    }
}

TEST(LFOTest, PhaseRunsFreelyThroughSettingChanges)
{
    KelLFO lfo;
    lfo.setPhase(0x12345678u);
    lfo.setRate(7.0f);
    lfo.buildWaveTable(kelLFOSquare);
    lfo.setSampleRate(48000.0f);
    EXPECT_EQ(lfo.getPhase(), 0x12345678u);
}

TEST(LFOTest, PhaseWrapsModulo2To32)
{
    KelLFO lfo;
    lfo.buildWaveTable(kelLFOSaw);
    lfo.setRate(-3.0f);
    lfo.setPhase(0);
    // The value is read before the step, so point 0 comes out, and the phase then wraps below zero
    // to 2^32 - 292174.
    EXPECT_EQ(lfo.tick(), -1.0f);
    EXPECT_EQ(lfo.getPhase(), 4294967296u - kIncrement3HzAt44100);
}
