/*
 * Tests KelZone on an instrument fixture using ramp samples whose values name their frame index.
 * It checks what a new zone takes from its wave file, and how readFrames fills a KelSampleBuffer
 * with loop wrap, end-of-sample silence and buffer bounds. It also covers frameAt lookups in the
 * held frames, clampPoints, and the coefficients and gains that updateEnvelope and group updates
 * derive. Tests that read frames apply settings through useSettings before opening their zone. A
 * -1 sentinel shows which buffer samples a read left alone.
 */
#include "EngineFixtures.h"
#include "io/KelSampleBuffer.h"
#include "io/KelSoundFile.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace
{
// An instrument whose zones hold samples in memory (or stream, with the given
// preload length), and a wave directory for its samples.
class ZoneTest : public ::testing::Test
{
protected:
    // Sets the requested streaming flag, preload length and sample format, then applies them and
    // builds voices. Zones opened afterwards take these values; for example,
    // ReadFramesWrapsAtTheLoop expects preloadFrames to equal streamFrames.
    void useSettings(int32_t diskStreaming, int32_t streamFrames, int32_t use16Bit = 1)
    {
        instrument.params.requestedDiskStreaming = diskStreaming;
        instrument.params.requestedStreamFrames = streamFrames;
        instrument.params.requestedUse16Bit = use16Bit;
        instrument.params.requestedPolyphony = 4;
        instrument.applyRequestedSettings();
        instrument.createVoices();
    }

    // A mono ramp: frame i holds the sample value i.
    std::string ramp(int32_t frames, const std::optional<fixtures::SamplerInfo>& sampler = std::nullopt)
    {
        // Writes a 16-bit mono 44.1 kHz file named by its frame count, with an optional "smpl"
        // chunk, and returns its path.
        return fixtures::writeWave16(dir, "ramp" + std::to_string(frames) + ".wav", fixtures::rampSamples(frames, 1), 1,
                                     44100, sampler);
    }

    std::unique_ptr<KelZone> open(const std::string& path)
    {
        // A null container and offset 0 make the zone read from the path; the unique_ptr owns the
        // zone.
        return std::unique_ptr<KelZone>(new KelZone(&instrument, path, nullptr, 0));
    }

    fixtures::TempDir dir;
    KelInstrument instrument;
};

void setLoop(KelZone& zone, int32_t playMode, int64_t loopStart, int64_t loopEnd)
{
    zone.params.playMode = playMode;
    zone.params.loopStart = loopStart;
    zone.params.loopEnd = loopEnd;
}

// A buffer of `samples` samples in the format, each `value`, so that samples a read leaves alone show.
void prepare(KelSampleBuffer& buffer, size_t samples, bool sixteenBit, int16_t value)
{
    // Float buffers get the value unscaled, so a -1 sentinel is -1.0f, which no converted sample
    // of these ramps equals.
    ASSERT_TRUE(buffer.allocate(samples, sixteenBit));
    for (size_t i = 0; i < samples; ++i)
    {
        if (sixteenBit)
            buffer.getSamples16()[i] = value;
        else
            buffer.getSamplesFloat()[i] = float(value);
    }
}

std::vector<int16_t> samples16(const KelSampleBuffer& buffer)
{
    // The copy has getNumSamples values, which for the mono ramps equals the frame count.
    return std::vector<int16_t>(buffer.getSamples16(), buffer.getSamples16() + buffer.getNumSamples());
}

std::vector<int16_t> range(int16_t first, int16_t pastLast)
{
    std::vector<int16_t> values;
    // The range is half-open: range(150, 200) holds 50 values, 150 to 199.
    for (int16_t v = first; v < pastLast; ++v)
        values.push_back(v);
    return values;
}

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
} // namespace

TEST_F(ZoneTest, NewZoneFromAPlainWaveTakesTheSamplesLengthAndDefaults)
{
    useSettings(0, 44100);
    auto zone = open(ramp(500));
    ASSERT_TRUE(zone->isOpened());
    const KelZoneParams& p = zone->params;
    EXPECT_EQ(p.playMode, 0);
    EXPECT_EQ(p.sampleStart, 0);
    // For 500 frames, the sample end and loop end both take the last index, 499. The release
    // defaults to 100 while the other times and ranges start at 0.
    EXPECT_EQ(p.sampleEnd, 499);
    EXPECT_EQ(p.loopStart, 0);
    EXPECT_EQ(p.loopEnd, 499);
    EXPECT_EQ(p.rootKey, 0);
    EXPECT_EQ(p.release, 100.0f);
    EXPECT_EQ(p.attack, 0.0f);
    EXPECT_EQ(p.keyLow, 0);
    EXPECT_EQ(p.keyHigh, 0);
    EXPECT_EQ(p.velocityLow, 0);
    EXPECT_EQ(p.velocityHigh, 0);
    EXPECT_EQ(p.exclusiveGroup, 0);
    for (int32_t word : p.reserved)
        ASSERT_EQ(word, 0);
    EXPECT_TRUE(zone->mono);
    EXPECT_EQ(zone->sourceSampleRate, 44100);
    EXPECT_EQ(zone->getBufferFrames(), 500);
    EXPECT_EQ(zone->group, nullptr);
    EXPECT_EQ(zone->instrument, &instrument);
    ASSERT_NE(zone->getSoundFile(), nullptr);
    EXPECT_FALSE(zone->getSoundFile()->isOpen()); // a wave file is open only while it is read
}

TEST_F(ZoneTest, WaveLoopAndRootNoteSetPlayModeLoopAndRootKey)
{
    useSettings(0, 44100);
    // A loop of 1000 to 2000 and root note 48 in "smpl" give play mode 2, the same loop points and
    // root key 48; the sample end still comes from the length.
    auto zone = open(ramp(3000, fixtures::SamplerInfo { 48, { { 1000, 2000 } }, std::nullopt }));
    ASSERT_TRUE(zone->isOpened());
    EXPECT_EQ(zone->params.playMode, 2);
    EXPECT_EQ(zone->params.loopStart, 1000);
    EXPECT_EQ(zone->params.loopEnd, 2000);
    EXPECT_EQ(zone->params.rootKey, 48);
    EXPECT_EQ(zone->params.sampleEnd, 2999);
}

TEST_F(ZoneTest, RootNoteIsTakenAsASignedByte)
{
    useSettings(0, 44100);
    // Root note 200 is read as a signed byte, 200 − 256 = -56; with no loop, the play mode stays
    // 0.
    auto zone = open(ramp(100, fixtures::SamplerInfo { 200, {}, std::nullopt }));
    ASSERT_TRUE(zone->isOpened());
    EXPECT_EQ(zone->params.rootKey, -56);
    EXPECT_EQ(zone->params.playMode, 0);
}

TEST_F(ZoneTest, ASampleThatDoesNotOpenLeavesTheZoneEmpty)
{
    // A zone whose file does not open keeps a sample end of 0 and a release of 0 rather than the
    // 100 of an opened zone. frameAt gives silence, and clampPoints does not widen the empty
    // range.
    auto missing = open(dir.file("nothing.wav"));
    EXPECT_FALSE(missing->isOpened());
    EXPECT_EQ(missing->getBufferFrames(), 0);
    EXPECT_EQ(missing->params.sampleEnd, 0);
    EXPECT_EQ(missing->params.release, 0.0f);
    float left = 1.0f, right = 1.0f;
    missing->frameAt(0, left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    missing->clampPoints();
    EXPECT_EQ(missing->params.sampleEnd, 0);
}

TEST_F(ZoneTest, ASampleWithoutFramesIsRefused)
{
    // A stereo file with no frames is refused, so the zone stays unopened with zero points.
    const std::string path = fixtures::writeWave16(dir, "empty.wav", {}, 2);
    auto zone = open(path);
    EXPECT_FALSE(zone->isOpened());
    EXPECT_EQ(zone->params.sampleEnd, 0);
    EXPECT_EQ(zone->params.loopEnd, 0);
    EXPECT_EQ(zone->getBufferFrames(), 0);
}

TEST_F(ZoneTest, ReadFramesWrapsAtTheLoop)
{
    struct Case
    {
        int32_t preload;
        uint64_t first;
        uint64_t next;
        std::vector<int16_t> frames;
    };
    // The buffer holds `preload` frames read from `first`, and reaching the loop end of 200 jumps
    // back to 100. For 150 with 250 frames, that is 50 frames up to 199 followed by two full
    // loops, with the next frame at the loop end already wrapped to 100. Starting at 200 wraps at
    // once.
    const Case cases[] = {
        { 250, 150, 100, concat({ range(150, 200), range(100, 200), range(100, 200) }) },
        { 120, 150, 170, concat({ range(150, 200), range(100, 170) }) },
        { 120, 0, 120, concat({ range(0, 120) }) }, // ends before the loop's end: no wrap
        { 120, 90, 110, concat({ range(90, 200), range(100, 110) }) },
        { 100, 200, 100, concat({ range(100, 200) }) }, // starting at the loop's end
    };
    const std::string path = ramp(1000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "preload " << c.preload << " from " << c.first);
        useSettings(1, c.preload);
        auto zone = open(path);
        ASSERT_TRUE(zone->isOpened());
        ASSERT_EQ(zone->preloadFrames, c.preload);
        setLoop(*zone, 2, 100, 200);
        KelSampleBuffer buffer;
        prepare(buffer, size_t(c.preload), true, -1);
        // readFrames returns the frame where the next read should start, after any wrap.
        EXPECT_EQ(zone->readFrames(c.first, buffer), c.next);
        EXPECT_EQ(samples16(buffer), c.frames);
    }
}

TEST_F(ZoneTest, ReadFramesIgnoresTheLoopBelowPlayModeTwo)
{
    useSettings(1, 120);
    auto zone = open(ramp(1000));
    for (int32_t mode : { 0, 1 })
    {
        setLoop(*zone, mode, 100, 200);
        KelSampleBuffer buffer;
        prepare(buffer, 120, true, -1);
        // Modes 0 and 1 read straight through, so 150 + 120 = 270; mode 3 wraps, reading 50 frames
        // to 200 and then 70 from 100, giving 170.
        EXPECT_EQ(zone->readFrames(150, buffer), 270u);
        EXPECT_EQ(samples16(buffer), range(150, 270));
    }
    // Play mode 3 wraps on disk like 2.
    setLoop(*zone, 3, 100, 200);
    KelSampleBuffer buffer;
    prepare(buffer, 120, true, -1);
    EXPECT_EQ(zone->readFrames(150, buffer), 170u);
}

TEST_F(ZoneTest, ReadFramesStopsAtTheEndOfTheSample)
{
    useSettings(1, 120);
    auto zone = open(ramp(1000));
    KelSampleBuffer buffer;
    prepare(buffer, 120, true, -1);
    // 950 + 120 would pass the 1000-frame end, so the read stops there and returns 1000.
    EXPECT_EQ(zone->readFrames(950, buffer), 1000u);
    EXPECT_EQ(std::vector<int16_t>(buffer.getSamples16(), buffer.getSamples16() + 50), range(950, 1000));
}

TEST_F(ZoneTest, ReadFramesPastTheEndOfTheSampleGiveSilenceNotWhatTheBufferHeld)
{
    // A half buffer that held other frames (-1 here) gets the last 50 frames
    // of the sample and then silence, in both formats.
    useSettings(1, 120);
    auto zone = open(ramp(1000));
    for (const bool sixteenBit : { true, false })
    {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "float");
        KelSampleBuffer buffer;
        prepare(buffer, 120, sixteenBit, -1);
        EXPECT_EQ(zone->readFrames(950, buffer), 1000u);
        for (size_t i = 0; i < 120; ++i)
        {
            const float expected = i < 50 ? float(950 + i) : 0.0f;
            // Float samples are the 16-bit value divided by 32768, so multiplying by 32768 gives
            // back the integer. A -1 left from before, or anything other than 0 past frame 50,
            // fails the check.
            const float held = sixteenBit ? float(buffer.getSamples16()[i]) : buffer.getSamplesFloat()[i] * 32768.0f;
            ASSERT_EQ(held, expected) << "frame " << i;
        }
    }
}

TEST_F(ZoneTest, ReadFramesWithoutAUsableLoopReadsStraightOnInsideTheBuffer)
{
    struct Case
    {
        int64_t loopStart;
        int64_t loopEnd;
        uint64_t first;
    };
    const Case cases[] = {
        { 150, 150, 100 }, // empty loop: nothing to divide by
        { 180, 150, 100 }, // inverted loop
        { 100, 200, 300 }, // start past the loop's end (reachable after clamping)
        { -50, 200, 150 }, // loop start before the sample
    };
    useSettings(1, 120);
    auto zone = open(ramp(1000));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "loop " << c.loopStart << ".." << c.loopEnd << " from " << c.first);
        setLoop(*zone, 2, c.loopStart, c.loopEnd);
        // Exactly the frames asked for: AddressSanitizer sees any write outside.
        KelSampleBuffer buffer;
        ASSERT_TRUE(buffer.allocate(120, true));
        // With no loop it can wrap at, each case reads 120 frames straight from `first`, so the
        // buffer's ends hold `first` and `first` + 119.
        EXPECT_EQ(zone->readFrames(c.first, buffer), c.first + 120);
        EXPECT_EQ(buffer.getSamples16()[0], int16_t(c.first));
        EXPECT_EQ(buffer.getSamples16()[119], int16_t(c.first + 119));
    }
}

TEST_F(ZoneTest, ReadFramesFillsTheBufferInItsOwnFormatAndNeverPastItsEnd)
{
    useSettings(1, 120, 0); // a float zone
    auto zone = open(ramp(1000));
    // Room for 50 of the 120 frames asked for: the read stops there (AddressSanitizer
    // sees any write beyond), and the next read continues after what was read.
    KelSampleBuffer buffer;
    ASSERT_TRUE(buffer.allocate(50, true));
    // The buffer's own 16-bit format decides what is written even in a float zone. There is room
    // for only 50 frames, 150 to 199, so the read returns 200; this zone's loop comes from a plain
    // wave, so nothing wraps.
    EXPECT_EQ(zone->readFrames(150, buffer), 200u);
    EXPECT_EQ(samples16(buffer), range(150, 200));
}

TEST_F(ZoneTest, FloatZonesReadFloatFrames)
{
    useSettings(1, 120, 0);
    auto zone = open(ramp(1000));
    setLoop(*zone, 2, 100, 200);
    KelSampleBuffer buffer;
    prepare(buffer, 120, false, -1);
    EXPECT_EQ(zone->readFrames(150, buffer), 170u);
    // The wrap from 200 back to 100 lands at index 50, after frames 150 to 199.
    EXPECT_EQ(buffer.getSamplesFloat()[0], 150.0f / 32768.0f);
    EXPECT_EQ(buffer.getSamplesFloat()[50], 100.0f / 32768.0f);
    float left, right;
    // frameAt reads the held preload; a mono zone gives the same value to both sides.
    zone->frameAt(3, left, right);
    EXPECT_EQ(left, 3.0f / 32768.0f);
    EXPECT_EQ(right, left);
}

TEST_F(ZoneTest, StereoFramesAreInterleaved)
{
    useSettings(1, 100);
    auto zone = std::unique_ptr<KelZone>(
        new KelZone(&instrument, fixtures::writeWave16(dir, "stereo.wav", fixtures::rampSamples(1000, 2), 2), nullptr, 0));
    ASSERT_TRUE(zone->isOpened());
    EXPECT_FALSE(zone->mono);
    setLoop(*zone, 2, 100, 200);
    KelSampleBuffer buffer;
    ASSERT_TRUE(buffer.allocate(200, true));
    // allocate counts samples, so 200 samples are 100 stereo frames. That is 50 frames from 150 to
    // 199 and 50 from 100 to 149, so the read returns 150, and sample 100 is the left side of
    // frame 100.
    EXPECT_EQ(zone->readFrames(150, buffer), 150u);
    EXPECT_EQ(buffer.getSamples16()[0], 150);
    EXPECT_EQ(buffer.getSamples16()[1], -150);
    EXPECT_EQ(buffer.getSamples16()[100], 100);
    EXPECT_EQ(buffer.getSamples16()[101], -100);
    float left, right;
    zone->frameAt(7, left, right);
    EXPECT_EQ(left, 7.0f / 32768.0f);
    EXPECT_EQ(right, -7.0f / 32768.0f);
}

TEST_F(ZoneTest, FrameAtBeyondTheDataGivesTheLastFrame)
{
    useSettings(0, 44100);
    auto zone = std::unique_ptr<KelZone>(
        new KelZone(&instrument, fixtures::writeWave16(dir, "two.wav", { 100, -32768 }, 1), nullptr, 0));
    ASSERT_TRUE(zone->isOpened());
    // With two frames, index 1 and anything beyond it, up to ~0, give the last frame, -32768 /
    // 32768 = -1.
    for (uint64_t index : { uint64_t(1), uint64_t(2), uint64_t(1) << 40, ~uint64_t(0) })
    {
        float left = 0.0f, right = 0.0f;
        zone->frameAt(index, left, right);
        EXPECT_EQ(left, -1.0f) << index;
        EXPECT_EQ(right, -1.0f) << index;
    }
}

TEST_F(ZoneTest, StreamingZonesHoldThePreloadFromTheStart)
{
    useSettings(1, 100);
    auto zone = open(ramp(1000));
    ASSERT_TRUE(zone->isOpened());
    EXPECT_TRUE(zone->streaming);
    // A streaming zone holds only its 100 preload frames. Past them, frameAt gives the last held
    // frame, 99, and frameAt counts from the zone's start, as frame 300 at index 0 shows.
    EXPECT_EQ(zone->getBufferFrames(), 100);
    float left, right;
    zone->frameAt(99, left, right);
    EXPECT_EQ(left, 99.0f / 32768.0f);
    zone->frameAt(500, left, right);
    EXPECT_EQ(left, 99.0f / 32768.0f);

    // Clamping reads the preload again from the new start.
    zone->params.sampleStart = 300;
    zone->clampPoints();
    zone->frameAt(0, left, right);
    EXPECT_EQ(left, 300.0f / 32768.0f);
}

TEST_F(ZoneTest, PreloadOfALoopingZoneWrapsAtTheLoop)
{
    useSettings(1, 250);
    auto zone = open(ramp(1000, fixtures::SamplerInfo { 60, { { 100, 200 } }, std::nullopt }));
    ASSERT_TRUE(zone->isOpened());
    float left, right;
    // The preload of 250 frames wraps at the loop end taken from "smpl", so held index 200 is
    // frame 100.
    zone->frameAt(199, left, right);
    EXPECT_EQ(left, 199.0f / 32768.0f);
    zone->frameAt(200, left, right);
    EXPECT_EQ(left, 100.0f / 32768.0f);
}

TEST_F(ZoneTest, ClampPointsBringsThePointsInsideTheSample)
{
    struct Case
    {
        int64_t start, end, loopStart, loopEnd;
        int64_t clampedStart, clampedEnd, clampedLoopStart, clampedLoopEnd;
    };
    // The ramp has 10,000 frames, and the first case shows ends cut to the last index, 9999. In
    // the second case, 0..0 is widened to end at 1. In the third and fourth, the start at or past
    // the end, or negative, becomes end − 1, and the loop start, then before the sample start,
    // becomes loop end − 1.
    const Case cases[] = {
        { 5000, 20000, 8000, 12000, 5000, 9999, 8000, 9999 },
        { 0, 0, 0, 0, 0, 1, 0, 1 },
        { 3000, 2000, 100, 1500, 1999, 2000, 1499, 1500 },
        { -1, 5000, 0, 100, 4999, 5000, 99, 100 },
        { 100, 9999, 200, 300, 100, 9999, 200, 300 },
    };
    useSettings(0, 44100);
    auto zone = open(ramp(10000));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.loopStart << " " << c.loopEnd);
        zone->params.sampleStart = c.start;
        zone->params.sampleEnd = c.end;
        zone->params.loopStart = c.loopStart;
        zone->params.loopEnd = c.loopEnd;
        zone->clampPoints();
        EXPECT_EQ(zone->params.sampleStart, c.clampedStart);
        EXPECT_EQ(zone->params.sampleEnd, c.clampedEnd);
        EXPECT_EQ(zone->params.loopStart, c.clampedLoopStart);
        EXPECT_EQ(zone->params.loopEnd, c.clampedLoopEnd);
    }
}

TEST_F(ZoneTest, EnvelopeCoefficientsFollowThePhaseTimes)
{
    useSettings(0, 44100);
    auto zone = open(ramp(100));
    zone->params.attack = 10.0f;
    zone->params.decay = 0.0f;
    zone->params.release = 100.0f;
    zone->updateEnvelope();
    // 1 - e^(-1/n) for n = 441 and 4410 samples.
    EXPECT_FLOAT_EQ(zone->attackCoefficient, 0.0022650047f);
    // A zero decay gives a zero coefficient, while a zero attack gives 1, so the attack completes
    // at once.
    EXPECT_EQ(zone->decayCoefficient, 0.0f);
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, 0.00022673166f);
    EXPECT_EQ(zone->sustainGain, 1.0f);
    EXPECT_EQ(zone->volumeGain, 1.0f);

    zone->params.attack = 0.0f;
    zone->updateEnvelope();
    EXPECT_EQ(zone->attackCoefficient, 1.0f);
}

TEST_F(ZoneTest, SustainBelowZeroNeedsADecayAndReleaseNeedsOneMillisecondUnlessOneShot)
{
    useSettings(0, 44100);
    auto zone = open(ramp(100));
    zone->params.sustain = -6.0f;
    zone->params.decay = 0.0f;
    zone->params.release = 0.0f;
    zone->params.playMode = 0;
    zone->updateEnvelope();
    // A sustain below 0 dB with no decay or release raises both to 1 ms at 44.1 kHz, which is 1 −
    // e^(-1/44.1). The sustain gain is 10^(-6/20).
    EXPECT_FLOAT_EQ(zone->decayCoefficient, 0.022420576f);
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, 0.022420576f);
    EXPECT_EQ(zone->sustainGain, std::pow(10.0f, -0.3f));

    zone->params.playMode = 1;
    zone->updateEnvelope();
    // In play mode 1, the release coefficient is 0 rather than the 1 ms minimum.
    EXPECT_EQ(zone->releaseCoefficient, 0.0f);
}

TEST_F(ZoneTest, GroupValuesReachTheZone)
{
    useSettings(0, 44100);
    KelGroup* group = instrument.addGroup("G");
    KelZone* zone = fixtures::addZone(instrument, *group, ramp(100));
    group->params.sustainScale = 1.5f;
    zone->params.sustain = -10.0f;
    group->updateZones();
    EXPECT_EQ(zone->sustainGain, 1.0f); // 5 dB, capped at 0 dB

    group->params.volume = -6.0f;
    zone->params.volume = 3.0f;
    group->updateZones();
    // The group and zone volumes add: -6 + 3 = -3 dB, so the gain is 10^(-3/20).
    EXPECT_EQ(zone->volumeGain, std::pow(10.0f, -3.0f / 20.0f));

    group->params.releaseScale = 0.5f;
    zone->params.release = 200.0f;
    group->updateZones();
    // A scale of 0.5 on 200 ms gives 100 ms, the same 4410-sample coefficient as in
    // EnvelopeCoefficientsFollowThePhaseTimes.
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, 0.00022673166f);
}

TEST_F(ZoneTest, PanGainsComeFromZoneAndGroupPanClamped)
{
    struct Case
    {
        float zonePan, groupPan, left, right;
    };
    // The zone and group pans add and are clamped to -1..1. The side opposite the pan gets 1 −
    // |pan|. For example, 0.5 + 0.75 clamps to 1, giving a left of 0 and a right of 1.
    const Case cases[] = {
        { -0.25f, 0.0f, 1.0f, 0.75f },
        { 0.5f, 0.75f, 0.0f, 1.0f },
        { 0.25f, 0.0f, 0.75f, 1.0f },
        { -0.75f, -0.75f, 1.0f, 0.0f },
        { 0.0f, 0.0f, 1.0f, 1.0f },
    };
    KelGroup* group = instrument.addGroup("G");
    // Pan, gain and coefficients do not need samples, so a zone whose file is missing is enough
    // here.
    KelZone* zone = fixtures::addZone(instrument, *group, "missing.wav");
    for (const Case& c : cases)
    {
        zone->params.pan = c.zonePan;
        group->params.pan = c.groupPan;
        zone->updateEnvelope();
        EXPECT_EQ(zone->panLeft, c.left) << c.zonePan << " + " << c.groupPan;
        EXPECT_EQ(zone->panRight, c.right) << c.zonePan << " + " << c.groupPan;
    }
}

TEST_F(ZoneTest, NonFiniteRecordFloatsCountAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    KelGroup* group = instrument.addGroup("G");
    KelZone* zone = fixtures::addZone(instrument, *group, "missing.wav");
    zone->params.volume = nan;
    zone->params.pan = nan;
    zone->params.attack = inf;
    zone->params.sustain = nan;
    group->params.pan = inf;
    group->params.volume = nan;
    zone->updateEnvelope();
    // Each non-finite value counts as 0: 0 dB volume and sustain give gain 1, a centred pan gives
    // 1 on each side, and a zero attack gives coefficient 1.
    EXPECT_EQ(zone->volumeGain, 1.0f);
    EXPECT_EQ(zone->panLeft, 1.0f);
    EXPECT_EQ(zone->panRight, 1.0f);
    EXPECT_EQ(zone->attackCoefficient, 1.0f);
    EXPECT_EQ(zone->sustainGain, 1.0f);
    EXPECT_TRUE(std::isnan(zone->params.volume)); // the record keeps its bytes
}

TEST_F(ZoneTest, CoefficientsFollowTheInstrumentSampleRate)
{
    KelGroup* group = instrument.addGroup("G");
    KelZone* zone = fixtures::addZone(instrument, *group, "missing.wav");
    zone->params.attack = 10.0f;
    instrument.setSampleRate(48000.0f);
    // No updateEnvelope call is made, so setSampleRate must bring the zone's coefficients up to
    // date. Ten milliseconds at 48 kHz is 480 samples.
    EXPECT_FLOAT_EQ(zone->attackCoefficient, float(1.0 - std::exp(-1.0 / 480.0)));
}

TEST_F(ZoneTest, ZonesOnAnEmbeddedBlockReadFromTheInstrumentFile)
{
    fixtures::EmbeddedBlock block;
    block.format = 2;
    block.channels = 1;
    block.sampleRate = 22050;
    for (int16_t i = 0; i < 300; ++i)
        block.samples16.push_back(int16_t(i * 2));
    fixtures::ByteWriter file;
    // A thousand zero bytes precede the block, so the zone is given offset 1000 into the
    // container.
    file.zeros(1000).append(fixtures::embeddedBlockBytes(block));
    const std::string path = dir.file("inst.zub");
    ASSERT_TRUE(fixtures::writeFile(path, file.bytes()));
    FILE* container = std::fopen(path.c_str(), "rb");
    ASSERT_NE(container, nullptr);

    useSettings(1, 100);
    {
        // An empty path with a container and offset makes the zone read the embedded block. The
        // frame values are i × 2, so frame 150 is 300, and after the wrap at 200, frame 100 is
        // 200.
        KelZone zone(&instrument, "", container, 1000);
        ASSERT_TRUE(zone.isOpened());
        EXPECT_EQ(zone.params.sampleEnd, 299);
        EXPECT_EQ(zone.params.playMode, 0);
        EXPECT_EQ(zone.params.rootKey, 0);
        EXPECT_EQ(zone.sourceSampleRate, 22050);
        setLoop(zone, 2, 100, 200);
        KelSampleBuffer buffer;
        prepare(buffer, 100, true, -1);
        EXPECT_EQ(zone.readFrames(150, buffer), 150u);
        EXPECT_EQ(buffer.getSamples16()[0], 300);
        EXPECT_EQ(buffer.getSamples16()[50], 200);
    }
    // The container belongs to the test and is closed only after the zone, scoped above, has been
    // destroyed.
    std::fclose(container);
}
