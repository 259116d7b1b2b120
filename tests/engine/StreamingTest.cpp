// Streaming voices and the engine thread: a streamed note sounds exactly as
// the same note played from memory, across half switches and loops; where the
// halves switch and which refills they ask for; the pending-refill query an
// offline renderer waits on; and the engine thread's life with the instruments.

#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/EngineThread.h"
#include "voice/KelDSVoice.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr uint8_t kNoteOn = 0x90;

// Interleaved 16-bit samples that never repeat within a few thousand frames
// (frame i, channel c), so that a frame read from the wrong place shows.
std::vector<int16_t> distinctSamples(int32_t frames, int32_t channels)
{
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            samples.push_back(int16_t((i * 7 + c * 3001) % 20011 - 10005));
    return samples;
}

struct StreamCase
{
    const char* name;
    int32_t channels;
    bool use16Bit;
    int32_t playMode;
    int64_t loopStart, loopEnd;
    uint8_t key;          // root 60: key 60 steps 1 frame, key 48 half a frame
    int32_t interpolation;
    int64_t sampleEnd;    // -1: the file's last frame
    int32_t samples;      // to render
};

// An instrument holding one zone on `path`, streamed or from memory, whose zone plays as recorded.
std::unique_ptr<KelInstrument> instrumentFor(const std::string& path, bool streaming, const StreamCase& s)
{
    auto instrument = std::make_unique<KelInstrument>();
    fixtures::rebuildInstrument(*instrument, { 64, s.use16Bit, streaming, 2 });
    instrument->params.interpolation = s.interpolation;
    KelZone* zone = fixtures::addZone(*instrument, *instrument->getGroup(0), path);
    EXPECT_TRUE(zone->isOpened());
    fixtures::playAsRecorded(*zone, 60);
    zone->params.playMode = s.playMode;
    zone->params.loopStart = s.loopStart;
    zone->params.loopEnd = s.loopEnd;
    if (s.sampleEnd >= 0)
        zone->params.sampleEnd = s.sampleEnd;
    zone->clampPoints(); // reads the preload again with the loop
    return instrument;
}
} // namespace

TEST(StreamingTest, AStreamedNoteEqualsTheSameNoteFromMemoryBitForBit)
{
    fixtures::TempDir dir;
    const StreamCase setups[] = {
        // 2000 frames at step 1: the preload, then the halves 30 times.
        { "plain", 1, true, 0, 0, 1999, 60, 2, -1, 2100 },
        // A loop 300..700 played round six times.
        { "loop", 1, true, 2, 300, 700, 60, 2, -1, 3000 },
        // A loop that ends inside the preload: the first refill starts where it wrapped.
        { "short loop", 2, true, 2, 10, 50, 60, 2, -1, 1000 },
        { "stereo float", 2, false, 2, 123, 1500, 60, 2, -1, 3000 },
        // Half a frame per sample: the neighbours across a switch come from the other half and the frame kept.
        { "half steps high", 2, true, 0, 0, 1990, 48, 2, 1990, 4200 },
        { "half steps mid", 1, false, 0, 0, 1990, 48, 1, 1990, 4200 },
        { "half steps low", 1, true, 0, 0, 1990, 48, 0, 1990, 4200 },
    };
    for (const StreamCase& s : setups)
    {
        SCOPED_TRACE(s.name);
        const std::string path = fixtures::writeWave16(dir, std::string(s.name) + ".wav",
                                                       distinctSamples(2000, s.channels), s.channels);
        auto streamed = instrumentFor(path, true, s);
        auto inMemory = instrumentFor(path, false, s);
        ASSERT_TRUE(streamed->voicesStream);
        ASSERT_FALSE(inMemory->voicesStream);
        streamed->queueMidiEvent(kNoteOn, 0, s.key, 100, 0);
        inMemory->queueMidiEvent(kNoteOn, 0, s.key, 100, 0);

        // Blocks shorter than a half, waiting after each for the refills it asked for.
        const fixtures::Channels fromDisk = fixtures::renderBlocks(*streamed, 2, s.samples, 37, true);
        const fixtures::Channels fromMemory = fixtures::renderBlocks(*inMemory, 2, s.samples, 37);
        ASSERT_EQ(fromDisk[0].size(), size_t(s.samples));
        int32_t sounding = 0;
        for (size_t i = 0; i < size_t(s.samples); ++i)
        {
            ASSERT_EQ(fromDisk[0][i], fromMemory[0][i]) << "sample " << i;
            ASSERT_EQ(fromDisk[1][i], fromMemory[1][i]) << "sample " << i;
            sounding += fromMemory[0][i] != 0.0f ? 1 : 0;
        }
        EXPECT_GT(sounding, s.samples / 2);
        auto* voice = static_cast<KelDSVoice*>(streamed->getVoice(0));
        EXPECT_GT(voice->streamPosition, 3.0 * 64.0); // at least three switches
    }
}

TEST(StreamingTest, HalvesSwitchAfterEachStretchAndAskForTheHalfJustLeft)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "long.wav", distinctSamples(140000, 1), 1);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { 44100, true, true, 1 });
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    ASSERT_TRUE(zone->isOpened());
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));

    struct Switch
    {
        int32_t renders;       // output samples before the switch took effect
        double streamPosition;
        int32_t half;
        int32_t pending;       // requests counted so far (the start's included)
        int32_t target;        // the oldest request not yet served
    };
    // Step 1, then step 2 (an octave up): the halves go twice as fast.
    for (const int32_t rootKey : { 60, 48 })
    {
        const int32_t step = rootKey == 60 ? 1 : 2;
        SCOPED_TRACE(testing::Message() << "step " << step);
        fixtures::playAsRecorded(*zone, rootKey);
        instrument.setLoading(true); // the engine thread stays out: requests stay counted
        ASSERT_TRUE(voice->start(zone, 60, 100, 0));
        EXPECT_EQ(voice->currentHalf, -1);
        EXPECT_EQ(voice->nextReadFrame, 44100);
        EXPECT_EQ(voice->pendingRefills.get(), 1);
        EXPECT_EQ(voice->refillTarget.load(), -1);

        std::vector<Switch> switches;
        float left = 0.0f;
        float right = 0.0f;
        for (int32_t n = 1; n <= 140000 / step - 100 && switches.size() < 3; ++n)
        {
            const int32_t before = voice->currentHalf;
            ASSERT_TRUE(voice->render(left, right));
            if (voice->currentHalf != before)
                switches.push_back({ n, voice->streamPosition, voice->currentHalf, voice->pendingRefills.get(),
                                     voice->refillTarget.load() });
            // The preload plays the zone's first frames.
            if (n == 44100 / step)
            {
                EXPECT_EQ(left, float(distinctSamples(44100, 1)[size_t(44100 - step)]) / 32768.0f);
            }
        }
        ASSERT_EQ(switches.size(), 3u);
        // Nothing is served meanwhile, so the start's request for both halves
        // stays the oldest; the requests for half 0 and then half 1 queue behind it.
        const Switch expected[] = { { 44100 / step, 44100.0, 0, 1, -1 },
                                    { 88200 / step, 88200.0, 1, 2, -1 },
                                    { 132300 / step, 132300.0, 0, 3, -1 } };
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_EQ(switches[k].renders, expected[k].renders) << k;
            EXPECT_EQ(switches[k].streamPosition, expected[k].streamPosition) << k;
            EXPECT_EQ(switches[k].half, expected[k].half) << k;
            EXPECT_EQ(switches[k].pending, expected[k].pending) << k;
            EXPECT_EQ(switches[k].target, expected[k].target) << k;
        }
        voice->stop();
        instrument.setLoading(false);
    }
}

TEST(StreamingTest, ALegatoNoteOnAStreamingVoiceDoesNotRestartTheStream)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "s.wav", distinctSamples(2000, 1), 1);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { 64, true, true, 1 });
    instrument.params.playMode = kelPlayModeLegato;
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    fixtures::playAsRecorded(*zone, 60);
    instrument.queueMidiEvent(kNoteOn, 0, 60, 100, 0);
    fixtures::renderBlocks(instrument, 2, 150, 30, true);
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));
    const double streamPosition = voice->streamPosition;
    const int32_t half = voice->currentHalf;
    const int64_t nextRead = voice->nextReadFrame;
    ASSERT_EQ(half, 1);

    instrument.queueMidiEvent(kNoteOn, 0, 64, 100, 0);
    instrument.processMidi(0, true);
    EXPECT_EQ(voice->getNote(), 64);
    EXPECT_EQ(voice->streamPosition, streamPosition);
    EXPECT_EQ(voice->currentHalf, half);
    EXPECT_EQ(voice->nextReadFrame, nextRead);
    EXPECT_EQ(voice->pendingRefills.get(), 0);
}

TEST(StreamingTest, RequestsThatPileUpAreServedInOrder)
{
    fixtures::TempDir dir;
    const std::vector<int16_t> samples = distinctSamples(2000, 1);
    const std::string path = fixtures::writeWave16(dir, "s.wav", samples, 1);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { 64, true, true, 1 });
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));

    // The engine thread falls behind: the start's request for both halves and
    // the requests for half 0 and half 1 (two switches later) wait together.
    instrument.setLoading(true);
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    voice->requestRefill(0);
    voice->requestRefill(1);
    EXPECT_EQ(voice->pendingRefills.get(), 3);
    // Each wake-up serves one request per voice, and those of the requests made
    // meanwhile may have found the instrument loading: wake the thread once per request.
    instrument.setLoading(false);
    for (int i = 0; i < 3; ++i)
        signalEngineThread();
    ASSERT_TRUE(fixtures::waitForRefills(instrument));

    // Served in order, each refill reads the next stretch: stretches 1 and 2,
    // then 3 into half 0 and 4 into half 1.
    const auto* half0 = voice->getHalfBuffer(0)->getSamples16();
    const auto* half1 = voice->getHalfBuffer(1)->getSamples16();
    EXPECT_EQ(half0[0], samples[3 * 64]);
    EXPECT_EQ(half1[0], samples[4 * 64]);
    EXPECT_EQ(half1[63], samples[5 * 64 - 1]);
    EXPECT_EQ(voice->nextReadFrame, 5 * 64);
}

TEST(StreamingTest, PendingRefillsCountOnlyWhatTheEngineThreadWillServe)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "s.wav", distinctSamples(2000, 1), 1);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { 64, true, true, 2 });
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));
    EXPECT_FALSE(instrument.hasPendingRefills());

    // While loading the engine thread serves nothing, so nothing is pending for it.
    instrument.setLoading(true);
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    EXPECT_EQ(voice->pendingRefills.get(), 1);
    EXPECT_FALSE(instrument.hasPendingRefills());

    // While the test holds the registry lock the engine thread cannot begin a
    // pass: the request is pending, for certain, and the query does not wait.
    ZubThreadClientRegistry::get().lock.lock();
    instrument.setLoading(false);
    signalEngineThread();
    EXPECT_TRUE(instrument.hasPendingRefills());
    ZubThreadClientRegistry::get().lock.unlock();
    EXPECT_TRUE(fixtures::waitForRefills(instrument));
    EXPECT_EQ(voice->pendingRefills.get(), 0);
    const auto* half0 = voice->getHalfBuffer(0)->getSamples16();
    const auto* half1 = voice->getHalfBuffer(1)->getSamples16();
    EXPECT_EQ(half0[0], distinctSamples(2000, 1)[64]);
    EXPECT_EQ(half1[63], distinctSamples(2000, 1)[191]);

    // A request of a voice that has stopped is never served, and not waited for.
    instrument.setLoading(true);
    voice->requestRefill(0);
    voice->stop();
    instrument.setLoading(false);
    EXPECT_EQ(voice->pendingRefills.get(), 1);
    EXPECT_FALSE(instrument.hasPendingRefills());

    // An in-memory pool never has refills.
    fixtures::rebuildInstrument(instrument, { 64, true, false, 2 });
    EXPECT_FALSE(instrument.hasPendingRefills());
}

TEST(StreamingTest, TheEngineThreadStartsWithTheFirstInstrumentAndEndsWithTheLast)
{
    ASSERT_EQ(getEngineInstanceCount(), 0);
    ASSERT_FALSE(isEngineThreadRunning());
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "s.wav", distinctSamples(2000, 1), 1);
    const StreamCase plain { "plain", 1, true, 0, 0, 1999, 60, 2, -1, 600 };

    // Each instrument plays a note and waits for the engine thread to serve it.
    auto playsFromDisk = [&](KelInstrument& instrument) {
        instrument.queueMidiEvent(kNoteOn, 0, 60, 100, 0);
        const fixtures::Channels out = fixtures::renderBlocks(instrument, 2, 600, 50, true);
        return out[0].size() == 600 && out[0][599] == float(distinctSamples(2000, 1)[599]) / 32768.0f;
    };

    auto first = instrumentFor(path, true, plain);
    EXPECT_TRUE(isEngineThreadRunning());
    auto second = instrumentFor(path, true, plain);
    EXPECT_EQ(getEngineInstanceCount(), 2);
    first.reset();
    EXPECT_TRUE(isEngineThreadRunning());
    EXPECT_TRUE(playsFromDisk(*second)); // the thread still serves the other instrument
    second.reset();
    EXPECT_EQ(getEngineInstanceCount(), 0);
    EXPECT_FALSE(isEngineThreadRunning());

    // A new instrument afterwards has a new thread, which serves it.
    auto third = instrumentFor(path, true, plain);
    EXPECT_TRUE(isEngineThreadRunning());
    EXPECT_TRUE(playsFromDisk(*third));
}

TEST(StreamingTest, StreamPositionsThatAreNotNumbersOrHugeNeverIndexOutside)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "s.wav", distinctSamples(2000, 2), 2);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { 64, true, true, 1 });
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    fixtures::playAsRecorded(*zone, 60);
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));
    instrument.setLoading(true);
    for (double position : { std::numeric_limits<double>::quiet_NaN(), 1.0e300, -1.0e300,
                             std::numeric_limits<double>::infinity(), 1.0e18 + 0.5 })
    {
        ASSERT_TRUE(voice->start(zone, 60, 100, 0));
        voice->streamPosition = position;
        float left = 0.0f;
        float right = 0.0f;
        voice->render(left, right);
        EXPECT_TRUE(std::isfinite(left) && std::isfinite(right)) << position;
        EXPECT_TRUE(voice->currentHalf >= -1 && voice->currentHalf <= 1) << position;
        voice->stop();
    }
}
