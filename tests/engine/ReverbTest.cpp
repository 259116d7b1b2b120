/*
 * Tests the reverb and the comb and allpass filters it is built from. Each filter gets a tiny
 * buffer so that its output can be traced by hand. The reverb's raw and scaled setters are checked
 * through its getters, including the settings copied into every left and right comb. Whole-signal
 * tests then check when an impulse first returns, that the input is a mono sum, how the tail
 * decays, and how freeze and clear behave, using the helpers below.
 */
#include "dsp/KelReverb.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace
{
// The settings an instrument gives its reverb, as raw values.
std::unique_ptr<KelReverb> makeInstrumentReverb()
{
    auto reverb = std::make_unique<KelReverb>();
    reverb->setRawDryLevel(0.0f);
    reverb->setRawWetLevel(1.5f);
    reverb->setRawWidth(0.7f);
    reverb->setRawMode(0.0f);
    reverb->setRawDamping(0.4f);
    reverb->setRawRoomSize(0.868f);
    return reverb;
}

// A fixed, deterministic test signal.
float signalAt(int n)
{
    // A slow sine of amplitude 0.5 plus a click of 0.3 on every multiple of 13, since 7919 leaves
    // remainder 2 mod 13. For example, n = 13 gives 0.5 sin(0.13) + 0.3.
    return 0.5f * std::sin(0.01f * (float) n) + ((n * 7919) % 13 == 0 ? 0.3f : 0.0f);
}

void feedSignal(KelReverb& reverb, int samples)
{
    float l, r;
    for (int n = 0; n < samples; ++n)
        reverb.process(signalAt(n), -signalAt(n + 17), l, r);
}

// Feeds silence for `samples` steps and returns the RMS over both channels. Each call moves the
// reverb on, so it also serves to skip ahead; zero samples gives 0/0.
double rmsOfSilenceResponse(KelReverb& reverb, int samples)
{
    double sum = 0.0;
    float l, r;
    for (int n = 0; n < samples; ++n)
    {
        reverb.process(0.0f, 0.0f, l, r);
        sum += (double) l * l + (double) r * r;
    }
    return std::sqrt(sum / samples);
}

// Exact equality, so each comb must hold the very value the reverb computed, for every index and
// both channels.
void expectCombSettings(const KelReverb& reverb, float feedback, float damp1, float damp2)
{
    for (int i = 0; i < KelReverb::kNumCombs; ++i)
    {
        for (const KelCombFilter* comb : {&reverb.getCombLeft(i), &reverb.getCombRight(i)})
        {
            EXPECT_EQ(comb->getFeedback(), feedback) << i;
            EXPECT_EQ(comb->getDamp1(), damp1) << i;
            EXPECT_EQ(comb->getDamp2(), damp2) << i;
        }
    }
}
} // namespace

TEST(CombFilterTest, LowpassFeedbackLoop)
{
    float buffer[3];
    KelCombFilter comb;
    comb.setBuffer(buffer, 3);
    comb.clear();
    comb.setFeedback(0.5f);
    comb.setDamping(0.25f);
    EXPECT_EQ(comb.getDamp1(), 0.25f);
    EXPECT_EQ(comb.getDamp2(), 0.75f);

    // Store: y x 0.75 + store x 0.25; written back: input + store x 0.5.
    const float input[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    // With 3 cells, the 1 returns at n = 3. There the store becomes 0.75 and 0.375 is written,
    // then 0.1875 gives 0.09375 and 0.046875 gives 0.0234375. Each written value is read back
    // three samples later.
    const float expected[] = {0, 0, 0, 1, 0, 0, 0.375f, 0.09375f, 0.0234375f};
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(comb.process(input[n]), expected[n]) << n;
}

TEST(CombFilterTest, UndampedUnityFeedbackCirculatesExactly)
{
    float buffer[5];
    KelCombFilter comb;
    comb.setBuffer(buffer, 5);
    comb.clear();
    comb.setFeedback(1.0f);
    comb.setDamping(0.0f);
    const float pattern[] = {0.25f, -1.0f, 0.0f, 3.5f, 1e-3f};
    for (float x : pattern)
        comb.process(x);
    // Feedback 1 with damp2 1 makes the store equal the value read, so each cell gets back exactly
    // what it gave. The five values must repeat unchanged for 100 rounds.
    for (int round = 0; round < 100; ++round)
        for (int n = 0; n < 5; ++n)
            ASSERT_EQ(comb.process(0.0f), pattern[n]) << round << " " << n;
}

TEST(CombFilterTest, DenormalsReadFromTheBufferBecomeZero)
{
    float buffer[1] = {1e-40f};
    KelCombFilter comb;
    comb.setBuffer(buffer, 1);
    comb.setFeedback(0.5f);
    comb.setDamping(0.0f);
    // 1e-40 lies below FLT_MIN, so the value read must come out as 0 rather than as a denormal.
    EXPECT_EQ(comb.process(0.0f), 0.0f);
}

TEST(CombFilterTest, DenormalFilterStoreBecomesZero)
{
    float buffer[1];
    KelCombFilter comb;
    comb.setBuffer(buffer, 1);
    comb.clear();
    comb.setFeedback(1.0f);
    comb.setDamping(1.0f - 5.9604645e-8f); // damp2 = 2^-24
    // The first read is the cleared 0, and 1e-32 is written into the single cell.
    EXPECT_EQ(comb.process(1e-32f), 0.0f);
    // The store 1e-32 x 2^-24 is denormal and flushed, so FLT_MIN is written alone.
    EXPECT_EQ(comb.process(FLT_MIN), 1e-32f);
    EXPECT_EQ(comb.process(0.0f), FLT_MIN);
}

TEST(AllpassFilterTest, DelayedMinusInput)
{
    float buffer[2];
    KelAllpassFilter allpass;
    allpass.setBuffer(buffer, 2);
    allpass.clear();
    allpass.setFeedback(0.5f);
    const float input[] = {1, 0, 0, 0, 0, 0, 0};
    // Output is the stored value minus the input, and input + stored × 0.5 is written back. At n =
    // 0 the output is -1 and 1 is written. At n = 2 the output is 1 and 0.5 is written, then 0.25
    // follows.
    const float expected[] = {-1, 0, 1, 0, 0.5f, 0, 0.25f};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(allpass.process(input[n]), expected[n]) << n;
}

TEST(AllpassFilterTest, DenormalsReadFromTheBufferBecomeZero)
{
    float buffer[1] = {-1e-40f};
    KelAllpassFilter allpass;
    allpass.setBuffer(buffer, 1);
    allpass.setFeedback(0.5f);
    EXPECT_EQ(allpass.process(0.0f), 0.0f);
}

TEST(ReverbTest, NewReverbHasTheDefaultRawSettings)
{
    auto reverb = std::make_unique<KelReverb>();
    EXPECT_EQ(reverb->getRoomSize(), 0.84f);
    EXPECT_EQ(reverb->getWet1(), 1.0f); // wet 1, width 1
    EXPECT_EQ(reverb->getWet2(), 0.0f);
    EXPECT_EQ(reverb->getInputGain(), 0.015f);
    EXPECT_EQ(reverb->getFreezeMode(), 0);
    // Damping 0.2 sets damp1 to 0.2 and damp2 to 0.8 on every comb.
    expectCombSettings(*reverb, 0.84f, 0.2f, 1.0f - 0.2f);
}

TEST(ReverbTest, InstrumentSettings)
{
    auto reverb = makeInstrumentReverb();
    // Raw wet 1.5 and width 0.7 give wet1 = 1.5 × 0.85 and wet2 = 1.5 × 0.15.
    EXPECT_FLOAT_EQ(reverb->getWet1(), 1.275f);
    EXPECT_FLOAT_EQ(reverb->getWet2(), 0.225f);
    EXPECT_EQ(reverb->getInputGain(), 0.015f);
    expectCombSettings(*reverb, 0.868f, 0.4f, 0.6f);
}

TEST(ReverbTest, ScaledSetters)
{
    auto reverb = std::make_unique<KelReverb>();
    reverb->setRoomSize(0.5f);
    // The checked pairs fit room = 0.7 + 0.28 × value, so 0.5 gives 0.84 and 1 gives 0.98. Damping
    // scales by 0.4, wet by 3, and freeze turns on from 0.5.
    EXPECT_FLOAT_EQ(reverb->getRoomSize(), 0.84f);
    reverb->setRoomSize(1.0f);
    EXPECT_FLOAT_EQ(reverb->getRoomSize(), 0.98f);
    EXPECT_FLOAT_EQ(reverb->getCombLeft(3).getFeedback(), 0.98f);

    reverb->setDamping(0.5f);
    EXPECT_FLOAT_EQ(reverb->getCombRight(7).getDamp1(), 0.2f);
    EXPECT_FLOAT_EQ(reverb->getCombRight(7).getDamp2(), 0.8f);

    reverb->setWidth(0.0f);
    reverb->setWetLevel(0.5f); // wet 1.5: wet1 = 1.5 x 0.5, wet2 = 1.5 x 0.5
    EXPECT_FLOAT_EQ(reverb->getWet1(), 0.75f);
    EXPECT_FLOAT_EQ(reverb->getWet2(), 0.75f);

    reverb->setFreezeMode(0.49f);
    EXPECT_EQ(reverb->getFreezeMode(), 0);
    reverb->setFreezeMode(0.5f);
    EXPECT_EQ(reverb->getFreezeMode(), 1);
}

TEST(ReverbTest, ImpulseReturnsAfterTheShortestComb)
{
    auto reverb = makeInstrumentReverb();
    float l, r;
    reverb->process(1.0f, 0.0f, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    // For 1116 samples after the impulse, no output may leave the reverb.
    for (int n = 1; n < 1116; ++n)
    {
        reverb->process(0.0f, 0.0f, l, r);
        ASSERT_EQ(l, 0.0f) << n;
        ASSERT_EQ(r, 0.0f) << n;
    }
    // Only left comb 0 answers: 0.015 through four allpasses (negated four
    // times), then spread by wet1 and wet2.
    reverb->process(0.0f, 0.0f, l, r);
    EXPECT_FLOAT_EQ(l, 0.015f * 1.275f);
    EXPECT_FLOAT_EQ(r, 0.015f * 0.225f);
    // Exact equality ties the first echo to the stored wet gains, not only to the approximate
    // values above.
    EXPECT_EQ(l, 0.015f * reverb->getWet1());
    EXPECT_EQ(r, 0.015f * reverb->getWet2());
}

TEST(ReverbTest, InputIsTheSumOfBothChannels)
{
    auto a = makeInstrumentReverb();
    auto b = makeInstrumentReverb();
    float la, ra, lb, rb;
    for (int n = 0; n < 4000; ++n)
    {
        // Both get signal + 0.25 on opposite channels, so bit-equal outputs show that only the sum
        // of the channels reaches the combs.
        a->process(signalAt(n), 0.25f, la, ra);
        b->process(0.25f, signalAt(n), lb, rb);
        ASSERT_EQ(la, lb) << n;
        ASSERT_EQ(ra, rb) << n;
    }
}

TEST(ReverbTest, TailDecaysWhenNotFrozen)
{
    auto reverb = makeInstrumentReverb();
    feedSignal(*reverb, 3000);
    // Compares an early window with one taken after skipping 180000 samples; the tail must drop
    // below a thousandth.
    const double early = rmsOfSilenceResponse(*reverb, 20000);
    rmsOfSilenceResponse(*reverb, 180000);
    const double late = rmsOfSilenceResponse(*reverb, 20000);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, early * 1e-3);
}

TEST(ReverbTest, FrozenReverbCirculatesAndTakesNoInput)
{
    auto a = makeInstrumentReverb();
    auto b = makeInstrumentReverb();
    feedSignal(*a, 3000);
    feedSignal(*b, 3000);
    // Freezing sets the input gain to 0, the feedback to 1 and damp1 to 0.
    a->setRawMode(1.0f);
    b->setRawMode(1.0f);
    EXPECT_EQ(a->getFreezeMode(), 1);
    EXPECT_EQ(a->getInputGain(), 0.0f);
    expectCombSettings(*a, 1.0f, 0.0f, 1.0f);

    float la, ra, lb, rb;
    bool sounding = false;
    for (int n = 0; n < 5000; ++n)
    {
        // Though fed, a must match the silent b exactly.
        a->process(1.0f, -0.7f, la, ra); // ignored while frozen
        b->process(0.0f, 0.0f, lb, rb);
        ASSERT_EQ(la, lb) << n;
        ASSERT_EQ(ra, rb) << n;
        sounding = sounding || la != 0.0f;
    }
    EXPECT_TRUE(sounding);

    const double early = rmsOfSilenceResponse(*b, 20000);
    rmsOfSilenceResponse(*b, 180000);
    const double late = rmsOfSilenceResponse(*b, 20000);
    // Frozen, the late RMS stays within a factor of two of the early one.
    EXPECT_GT(late, early * 0.5);
    EXPECT_LT(late, early * 2.0);
}

TEST(ReverbTest, ClearSilencesTheDelayLines)
{
    auto reverb = makeInstrumentReverb();
    feedSignal(*reverb, 3000);
    reverb->clear();
    float l, r;
    // After clear, silence must last as long as the shortest comb's delay.
    for (int n = 0; n < 1116; ++n)
    {
        reverb->process(0.0f, 0.0f, l, r);
        ASSERT_EQ(l, 0.0f) << n;
        ASSERT_EQ(r, 0.0f) << n;
    }
}

TEST(ReverbTest, ClearDoesNothingWhileFrozen)
{
    auto a = makeInstrumentReverb();
    auto b = makeInstrumentReverb();
    feedSignal(*a, 3000);
    feedSignal(*b, 3000);
    a->setFreezeMode(1.0f);
    b->setFreezeMode(1.0f);
    // Only a is cleared; bit-equal output with b shows clear had no effect while frozen.
    a->clear();
    float la, ra, lb, rb;
    bool sounding = false;
    for (int n = 0; n < 3000; ++n)
    {
        a->process(0.0f, 0.0f, la, ra);
        b->process(0.0f, 0.0f, lb, rb);
        ASSERT_EQ(la, lb) << n;
        ASSERT_EQ(ra, rb) << n;
        sounding = sounding || la != 0.0f;
    }
    EXPECT_TRUE(sounding);
}

TEST(ReverbTest, UnfreezingRestoresTheSettings)
{
    auto reverb = makeInstrumentReverb();
    reverb->setRawMode(1.0f);
    // Unfreezing brings back the input gain and the instrument's comb settings.
    reverb->setRawMode(0.0f);
    EXPECT_EQ(reverb->getInputGain(), 0.015f);
    expectCombSettings(*reverb, 0.868f, 0.4f, 0.6f);
}
