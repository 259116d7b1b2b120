// One voice playing one zone from memory: its step through the sample, the
// interpolation kernels, the envelope, the gains, the loop and the end, the
// glide, the pitch modulation, stopping and the note queued behind a steal.

#include "dsp/KelTables.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class VoiceTest : public ::testing::Test
{
protected:
    VoiceTest()
    {
        fixtures::rebuildInstrument(instrument, { 64, true, false, 4 });
        group = instrument.getGroup(0);
        voice = instrument.getVoice(0);
    }

    // A zone on a 16-bit file of the given interleaved samples, played as recorded at key 60.
    KelZone* zoneOf(const std::vector<int16_t>& samples, int32_t channels = 1, uint32_t rate = 44100,
                    const std::optional<fixtures::SamplerInfo>& sampler = std::nullopt)
    {
        const std::string path = fixtures::writeWave16(dir, "z" + std::to_string(files++) + ".wav", samples,
                                                       channels, rate, sampler);
        KelZone* zone = fixtures::addZone(instrument, *group, path);
        EXPECT_TRUE(zone->isOpened());
        fixtures::playAsRecorded(*zone, 60);
        return zone;
    }

    // n frames of one constant mono value.
    static std::vector<int16_t> constant(int32_t frames, int16_t value)
    {
        return std::vector<int16_t>(size_t(frames), value);
    }

    // Renders n samples of the voice; returns how many of them it was playing for.
    int32_t renderWhilePlaying(int32_t n)
    {
        float left = 0.0f;
        float right = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            if (!voice->render(left, right))
                return i;
        }
        return n;
    }

    KelInstrument instrument;
    fixtures::TempDir dir;
    KelGroup* group = nullptr;
    KelVoice* voice = nullptr;
    int files = 0;
};
} // namespace

TEST_F(VoiceTest, StepFollowsKeyRootTuningAndTheTwoRates)
{
    instrument.setSampleRate(48000.0f);
    KelZone* zone = zoneOf(constant(100, 0));
    const double rateRatio = double(44100.0f / 48000.0f); // the ratio is single precision

    ASSERT_TRUE(voice->start(zone, 72, 100, 0));
    // 2 x 44100 / 48000 with the ratio in single precision.
    EXPECT_EQ(voice->increment, 1.8374999761581421);
    EXPECT_NEAR(voice->increment, 1.8374999762, 1e-10);
    voice->stop();

    // A fixed-pitch zone plays at the rate ratio for every key; tuning still counts.
    zone->params.fixedPitch = 1;
    for (uint8_t key : { 0, 60, 127 })
    {
        ASSERT_TRUE(voice->start(zone, key, 100, 0));
        EXPECT_EQ(voice->increment, double(float(rateRatio)));
        voice->stop();
    }
    group->params.tune = 1.0f;
    zone->params.fineTune = -50.0f;
    ASSERT_TRUE(voice->start(zone, 30, 100, 0));
    EXPECT_EQ(voice->baseIncrement, double(centTable[2450]) * rateRatio); // half a semitone up
    voice->stop();
}

TEST_F(VoiceTest, KernelsGiveTheirValuesBetweenTheMiddleFrames)
{
    struct Case
    {
        int32_t mode;
        float x, y0, y1, y2, y3;
        float expected;
    };
    const Case cases[] = {
        { 0, 0.25f, 0, 0, 1, 1, 0.25f },
        { 0, 0.5f, 9, 2, 4, -9, 3.0f },          // only the middle frames count
        { 1, 0.5f, 0, 0, 1, 1, 0.5f },           // Catmull-Rom
        { 1, 0.25f, 0, 1, 2, 3, 1.25f },         // a straight line stays straight
        { 2, 0.5f, 0, 0, 1, 1, 0.50000376f },    // 0.45868972 + 0.041314021
        { 2, 0.25f, 0, 0, 0, 0, 0.0f },
        { 3, 0.5f, 1, 1, 1, 1, 0.0f },           // no such kernel
        { -1, 0.5f, 1, 1, 1, 1, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(interpolate4(c.x, c.y0, c.y1, c.y2, c.y3, c.mode), c.expected) << "mode " << c.mode;
    // The optimal polynomial at the middle is exactly its c0 in single precision.
    EXPECT_EQ(interpolate4(0.5f, 0, 0, 1, 1, 2), 0.45868972f * 1.0f + 0.041314021f * 1.0f);
}

TEST_F(VoiceTest, AVoiceInterpolatesBetweenFramesAndReturnsStoredFramesAtWholePositions)
{
    // Frames 0, 0, 0.5, 0.5, ... played an octave down: positions 0, 0.5, 1, 1.5, 2 ...
    std::vector<int16_t> samples = { 0, 0, 16384, 16384, 16384, 16384, 16384, 16384 };
    KelZone* zone = zoneOf(samples);
    const float expectedAt15[] = { 0.25f, 0.25f, 0.25000188f, 0.0f };
    for (int32_t mode = 0; mode < 4; ++mode)
    {
        instrument.params.interpolation = mode;
        ASSERT_TRUE(voice->start(zone, 48, 100, 0));
        EXPECT_EQ(voice->increment, 0.5);
        float out[5][2];
        for (auto& frame : out)
            ASSERT_TRUE(voice->render(frame[0], frame[1]));
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        EXPECT_EQ(out[0][0], 0.0f);      // position 0: frame 0
        EXPECT_EQ(out[2][0], 0.0f);      // position 1: frame 1
        EXPECT_FLOAT_EQ(out[3][0], expectedAt15[mode]);
        EXPECT_EQ(out[4][0], 0.5f);      // position 2: frame 2, whatever the mode
        for (auto& frame : out)
            EXPECT_EQ(frame[0], frame[1]); // a mono sample gives equal sides
        voice->stop();
    }
}

TEST_F(VoiceTest, StereoFramesKeepTheirSides)
{
    KelZone* zone = zoneOf(fixtures::rampSamples(50, 2), 2);
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    float left = 0.0f;
    float right = 0.0f;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(voice->render(left, right));
    EXPECT_EQ(left, 3.0f / 32768.0f);
    EXPECT_EQ(right, -3.0f / 32768.0f);
}

TEST_F(VoiceTest, AttackZeroGivesFullLevelAtTheFirstSample)
{
    KelZone* zone = zoneOf(constant(100, 16384));
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    float left = 0.0f;
    float right = 0.0f;
    ASSERT_TRUE(voice->render(left, right));
    EXPECT_EQ(voice->envelope, 1.0f);
    EXPECT_FALSE(voice->attacking);
    EXPECT_EQ(left, 0.5f);
}

TEST_F(VoiceTest, AttackAndReleaseTakeAboutTheirTimeConstant)
{
    KelZone* zone = zoneOf(constant(20000, 16384));
    zone->params.attack = 10.0f;  // 441 samples
    zone->params.release = 10.0f;
    zone->updateEnvelope();
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    float left = 0.0f;
    float right = 0.0f;
    int32_t attackSamples = 0;
    while (voice->attacking && attackSamples < 1000)
    {
        voice->render(left, right);
        ++attackSamples;
    }
    EXPECT_EQ(attackSamples, 439); // aims at 1 / 0.63, cut at 1
    EXPECT_EQ(voice->envelope, 1.0f);

    voice->noteOff();
    EXPECT_EQ(renderWhilePlaying(1000), 438); // the 439th sample reaches 0 and ends the voice
    EXPECT_FALSE(voice->isActive());
}

TEST_F(VoiceTest, DecayApproachesTheSustainLevelAndStaysThere)
{
    KelZone* zone = zoneOf(constant(30000, 16384));
    zone->params.sustain = -6.0f;
    zone->params.decay = 10.0f;
    zone->updateEnvelope();
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    ASSERT_EQ(renderWhilePlaying(20000), 20000);
    // Single-precision steps stall once they round away, a little short of the level.
    EXPECT_NEAR(voice->envelope, zone->sustainGain, 2e-5);
    EXPECT_FLOAT_EQ(zone->sustainGain, 0.5011872f);
}

TEST_F(VoiceTest, FastReleaseFromFullLevelEndsIn44Samples)
{
    KelZone* zone = zoneOf(constant(20000, 16384));
    zone->params.release = 5000.0f; // the fast rate ignores the zone's release
    zone->updateEnvelope();
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    ASSERT_EQ(renderWhilePlaying(1), 1);
    voice->fastRelease();
    EXPECT_TRUE(voice->isReleasing());
    EXPECT_EQ(renderWhilePlaying(100), 43); // the 44th sample ends it
    EXPECT_FALSE(voice->isActive());
    EXPECT_FALSE(voice->fastReleasing.load());
}

TEST_F(VoiceTest, AReleaseCoefficientOfZeroSilencesAtOnce)
{
    KelZone* zone = zoneOf(constant(1000, 16384));
    zone->params.playMode = kelZoneOneShot;
    zone->params.release = 0.0f; // one-shot zones keep a release of 0
    zone->updateEnvelope();
    ASSERT_EQ(zone->releaseCoefficient, 0.0f);
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    ASSERT_EQ(renderWhilePlaying(10), 10);
    voice->noteOff();
    EXPECT_EQ(renderWhilePlaying(10), 0);
}

TEST_F(VoiceTest, GainsStartAtTheirTargetsAndThenMoveAHundredthPerSample)
{
    KelZone* zone = zoneOf(constant(1000, 16384));
    zone->params.ignoreVelocity = 0;
    zone->updateEnvelope();
    const float velocityGain = getVelocityGain(0, -48, 0, 64);
    ASSERT_TRUE(voice->start(zone, 60, 64, 0));
    EXPECT_EQ(voice->velocityGain, velocityGain);
    EXPECT_EQ(voice->gainLeft, double(velocityGain));
    voice->stop();

    // A zone that ignores velocity starts at its full gains whatever the velocity: no ramp.
    zone->params.ignoreVelocity = 1;
    for (uint8_t velocity : { 1, 127 })
    {
        ASSERT_TRUE(voice->start(zone, 60, velocity, 0));
        EXPECT_EQ(voice->velocityGain, 1.0f);
        float left = 0.0f;
        float right = 0.0f;
        ASSERT_TRUE(voice->render(left, right));
        EXPECT_EQ(left, 0.5f);
        voice->stop();
    }

    // The zone gets quieter and panned while the note plays: the gains move 0.01 per sample.
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    zone->params.pan = -0.5f;
    zone->updateEnvelope();
    float left = 0.0f;
    float right = 0.0f;
    ASSERT_TRUE(voice->render(left, right));
    EXPECT_EQ(voice->gainLeft, 1.0);
    EXPECT_EQ(voice->gainRight, 1.0 - double(0.01f));
    EXPECT_EQ(right, float(0.5 * (1.0 - double(0.01f))));
    // 0.01 is a little more than the single-precision step, so 50 steps leave
    // a rest just above 0.5, taken in the 51st.
    for (int i = 0; i < 49; ++i)
        voice->render(left, right);
    EXPECT_NEAR(voice->gainRight, 0.5, 0.011);
    EXPECT_NE(voice->gainRight, 0.5);
    voice->render(left, right);
    EXPECT_EQ(voice->gainRight, 0.5);
}

TEST_F(VoiceTest, APlayModeTwoZoneLoopsAndOthersStopAtTheEnd)
{
    KelZone* zone = zoneOf(fixtures::rampSamples(2000, 1));
    zone->params.loopStart = 200;
    zone->params.loopEnd = 1000;
    zone->params.sampleEnd = 1500;
    struct Case
    {
        int32_t playMode;
        double after;
        bool playing;
    };
    const Case cases[] = { { 2, 200.5, true }, { 3, 1000.5, true }, { 0, 1000.5, true }, { 1, 1000.5, true } };
    for (const Case& c : cases)
    {
        zone->params.playMode = c.playMode;
        ASSERT_TRUE(voice->start(zone, 60, 100, 0));
        voice->position = 999.5;
        float left = 0.0f;
        float right = 0.0f;
        EXPECT_EQ(voice->render(left, right), c.playing);
        EXPECT_EQ(voice->position, c.after) << "play mode " << c.playMode;
        voice->stop();
    }

    // Reaching sampleEnd stops the voice in every mode but the loop.
    zone->params.sampleEnd = 1000;
    for (int32_t playMode : { 0, 1, 3 })
    {
        zone->params.playMode = playMode;
        ASSERT_TRUE(voice->start(zone, 60, 100, 0));
        voice->position = 999.0;
        EXPECT_EQ(renderWhilePlaying(5), 0) << "play mode " << playMode;
    }
    // A looping voice keeps looping while it fades.
    zone->params.playMode = 2;
    zone->params.release = 1000.0f;
    zone->updateEnvelope();
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    ASSERT_EQ(renderWhilePlaying(10), 10);
    voice->noteOff();
    EXPECT_EQ(renderWhilePlaying(3000), 3000);
    EXPECT_LT(voice->position, 1000.0);
}

TEST_F(VoiceTest, PolyStartsAtItsOwnPitchWhateverTheLastNote)
{
    KelZone* zone = zoneOf(constant(1000, 0));
    instrument.params.glideTime = 100.0f; // ignored in Poly
    instrument.lastNote = 48;
    ASSERT_TRUE(voice->start(zone, 67, 100, 0));
    EXPECT_EQ(voice->glideRatio, 1.0f);
    EXPECT_EQ(voice->glideTarget, 1.0f);
    EXPECT_EQ(voice->glideTime, 0.0f);
    EXPECT_EQ(voice->increment, double(centTable[3100]));

    // Reused while playing, a Poly voice keeps its pitch.
    ASSERT_TRUE(voice->start(zone, 72, 100, 0));
    EXPECT_EQ(voice->getNote(), 72);
    EXPECT_EQ(voice->increment, double(centTable[3100]));
}

TEST_F(VoiceTest, MonoGlideStartsAtThePreviousNoteAndArrivesAfterTheGlideTime)
{
    instrument.setSampleRate(48000.0f);
    KelZone* zone = zoneOf(constant(20000, 0), 1, 48000);
    zone->params.playMode = kelZoneLoop;
    instrument.params.playMode = kelPlayModeMono;
    instrument.params.glideTime = 100.0f;
    instrument.lastNote = 60;
    ASSERT_TRUE(voice->start(zone, 67, 100, 0)); // a fifth above
    const float from = semitonesToRatio(-7.0f);
    EXPECT_EQ(voice->glideRatio, from);
    EXPECT_EQ(voice->glideTarget, 1.0f);
    EXPECT_EQ(voice->glideStep, (1.0f - from) / 4800.0f);
    EXPECT_EQ(voice->increment, double(float(voice->baseIncrement) * from));

    int32_t samples = 0;
    float left = 0.0f;
    float right = 0.0f;
    while (voice->glideRatio != 1.0f && samples < 10000)
    {
        ASSERT_TRUE(voice->render(left, right));
        ++samples;
    }
    // 4800 steps of a single-precision sum, and the rest in one: about the glide time.
    EXPECT_NEAR(samples, 4800, 3);
    EXPECT_EQ(voice->increment, double(float(voice->baseIncrement)));
}

TEST_F(VoiceTest, ALegatoReuseKeepsTheSampleAndGlidesToTheNewKey)
{
    KelZone* zone = zoneOf(constant(20000, 0));
    instrument.params.playMode = kelPlayModeLegato;
    instrument.params.glideTime = 10.0f;
    instrument.lastNote = 60;
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    ASSERT_EQ(renderWhilePlaying(100), 100);
    const double position = voice->position;

    ASSERT_TRUE(voice->start(zone, 64, 100, 0));
    EXPECT_EQ(voice->position, position);
    EXPECT_EQ(voice->getNote(), 64);
    EXPECT_EQ(voice->startKey, 60);
    EXPECT_EQ(voice->glideTarget, semitonesToRatio(4.0f));
    EXPECT_EQ(voice->glideRatio, 1.0f);
    ASSERT_EQ(renderWhilePlaying(1000), 1000);
    EXPECT_EQ(voice->glideRatio, semitonesToRatio(4.0f));

    // Without a glide time the new pitch is there at once.
    instrument.params.glideTime = 0.0f;
    ASSERT_TRUE(voice->start(zone, 55, 100, 0));
    EXPECT_EQ(voice->glideRatio, semitonesToRatio(-5.0f));
}

TEST_F(VoiceTest, PitchFollowsTheBendAndTheLfoWhileTheyMove)
{
    KelZone* zone = zoneOf(constant(20000, 0));
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    float left = 0.0f;
    float right = 0.0f;

    // Neither moving: the pitch is not recomputed.
    instrument.pitchFactor = 2.0f;
    instrument.pitchMoving = false;
    voice->render(left, right);
    EXPECT_EQ(voice->increment, 1.0);
    instrument.pitchMoving = true;
    voice->render(left, right);
    EXPECT_EQ(voice->increment, 2.0);

    // The LFO bends by up to a semitone at depth 1, only towards "Pitch".
    instrument.pitchFactor = 1.0f;
    instrument.pitchMoving = false;
    instrument.lfoValue = 1.0f;
    instrument.params.lfoDepth = 0.5f;
    voice->render(left, right);
    EXPECT_EQ(voice->increment, double(semitonesToRatio(0.5f)));
    instrument.params.lfoDestination = kelLFODestinationExpression;
    voice->render(left, right);
    EXPECT_EQ(voice->increment, 1.0);
}

TEST_F(VoiceTest, AStolenVoiceFadesFastThenPlaysTheQueuedNoteFromItsStart)
{
    KelZone* first = zoneOf(constant(20000, 16384));
    first->params.release = 3000.0f;
    first->updateEnvelope();
    KelZone* second = zoneOf(fixtures::rampSamples(1000, 1));
    fixtures::playAsRecorded(*second, 62);
    second->params.sampleStart = 10;
    ASSERT_TRUE(voice->start(first, 60, 100, 0));
    ASSERT_EQ(renderWhilePlaying(10), 10);

    voice->steal();
    EXPECT_TRUE(voice->stealing.load());
    EXPECT_FALSE(voice->start(second, 62, 90, 3)); // queued
    EXPECT_TRUE(voice->isQueuedNote(62, 3));
    EXPECT_FALSE(voice->isQueuedNote(62, 4));
    EXPECT_EQ(voice->getZone(), first);

    // 43 fading samples; in the 44th the queued note starts, silent, and has advanced once.
    float left = 0.0f;
    float right = 0.0f;
    for (int i = 0; i < 43; ++i)
    {
        ASSERT_TRUE(voice->render(left, right));
        ASSERT_EQ(voice->getZone(), first);
    }
    ASSERT_TRUE(voice->render(left, right));
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(voice->getZone(), second);
    EXPECT_EQ(voice->getNote(), 62);
    EXPECT_EQ(voice->getChannel(), 3);
    EXPECT_FALSE(voice->stealing.load());
    EXPECT_EQ(voice->position, 11.0);
    ASSERT_TRUE(voice->render(left, right));
    EXPECT_EQ(left, 11.0f / 32768.0f);
}

TEST_F(VoiceTest, StealingAVoiceAlreadyBeingStolenStartsItsQueuedNoteAtOnce)
{
    KelZone* zone = zoneOf(constant(20000, 16384));
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    voice->steal();
    EXPECT_FALSE(voice->start(zone, 62, 100, 0));
    voice->steal();
    EXPECT_TRUE(voice->isActive());
    EXPECT_FALSE(voice->isReleasing());
    EXPECT_EQ(voice->getNote(), 62);

    // A cancelled queued note leaves the release to end in silence, at the
    // zone's own rate now that the voice is no longer being stolen (100 ms).
    ASSERT_EQ(renderWhilePlaying(5), 5);
    voice->steal();
    EXPECT_FALSE(voice->start(zone, 64, 100, 0));
    voice->cancelQueuedNote();
    EXPECT_FALSE(voice->isQueuedNote(64, 0));
    EXPECT_FALSE(voice->stealing.load());
    EXPECT_EQ(renderWhilePlaying(10000), 4384);
    EXPECT_FALSE(voice->isActive());
    EXPECT_EQ(voice->getNote(), 62);
}

TEST_F(VoiceTest, StartWithoutAZoneDoesNothing)
{
    EXPECT_FALSE(voice->start(nullptr, 60, 100, 0));
    EXPECT_FALSE(voice->isActive());
    float left = 7.0f;
    float right = 7.0f;
    EXPECT_FALSE(voice->render(left, right));
    EXPECT_EQ(left, 7.0f); // an idle voice leaves the sample alone
}

TEST_F(VoiceTest, PositionsThatAreNotNumbersOrBeyondAnySampleNeverIndexOutside)
{
    KelZone* zone = zoneOf(fixtures::rampSamples(100, 2), 2);
    float left = 0.0f;
    float right = 0.0f;
    for (double position : { std::numeric_limits<double>::quiet_NaN(), 1.0e300, -5.5,
                             std::numeric_limits<double>::infinity() })
    {
        ASSERT_TRUE(voice->start(zone, 60, 100, 0));
        voice->position = position;
        voice->render(left, right);
        EXPECT_TRUE(std::isfinite(left) && std::isfinite(right));
        // A position that is not a number, or past the end, ends the note.
        if (!(position < 0.0))
        {
            EXPECT_FALSE(voice->isActive()) << position;
        }
        voice->stop();
    }

    // A huge tuning gives an infinite step: the first frame plays, then the note ends.
    group->params.tune = 1.0e30f;
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    EXPECT_TRUE(std::isinf(voice->increment));
    EXPECT_FALSE(voice->render(left, right));
    EXPECT_FALSE(voice->isActive());
}
