// Rendering blocks: silence while loading, the output pairs of the groups,
// the filter and the reverb on pair 0, clipping, the pitch-bend and volume
// smoothing, and the LFO's destinations.

#include "dsp/KelTables.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{
// Status kinds with the channel nibble cleared; queueMidiEvent takes the channel as a separate
// argument, which these tests always set to 0.
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kPitchBend = 0xE0;

// Each test gets a freshly rebuilt instrument, a temporary directory for the wave files it writes,
// and main pointing at group 0.
class RenderTest : public ::testing::Test
{
protected:
    RenderTest()
    {
        // The fields follow the order the oracle test uses: 64 stream frames, a flag, streaming
        // off so voices play from memory, and eight voices.
        fixtures::rebuildInstrument(instrument, { 64, true, false, 8 });
        main = instrument.getGroup(0);
    }

    // A looping zone on a stereo file whose frames are (value, -value), covering every key.
    KelZone* zone(KelGroup* group, int16_t value)
    {
        std::vector<int16_t> samples;
        // 4000 interleaved frames, each left value followed by its negation, so a test can tell
        // the left side from the right by sign alone.
        for (int i = 0; i < 4000; ++i)
        {
            samples.push_back(value);
            samples.push_back(int16_t(-value));
        }
        // The sampler chunk gives root key 60 and one loop over frames 0 to 3999, the whole file,
        // so the constant frame keeps playing however long a test renders; the files counter gives
        // each zone its own file name.
        const std::string path = fixtures::writeWave16(dir, "z" + std::to_string(files++) + ".wav", samples, 2,
                                                       44100, fixtures::SamplerInfo { 60, { { 0, 3999 } }, std::nullopt });
        KelZone* z = fixtures::addZone(instrument, *group, path);
        EXPECT_TRUE(z->isOpened());
        // Tests compare the output with value / 32768 exactly (8192 gives 0.25), so key 60 must
        // replay the frames unchanged.
        fixtures::playAsRecorded(*z, 60);
        return z;
    }

    // A zone on a mono file of a slow wave, so that filters and reverbs have something to change.
    KelZone* waveZone(KelGroup* group)
    {
        std::vector<int16_t> samples;
        // A slow sine (0.05 radians a frame) plus a faster one (1.3 radians) at a third of its
        // height: mono, 8000 frames, no loop.
        for (int i = 0; i < 8000; ++i)
            samples.push_back(int16_t(3000.0 * std::sin(i * 0.05) + 1000.0 * std::sin(i * 1.3)));
        const std::string path = fixtures::writeWave16(dir, "w" + std::to_string(files++) + ".wav", samples, 1);
        KelZone* z = fixtures::addZone(instrument, *group, path);
        fixtures::playAsRecorded(*z, 60);
        return z;
    }

    // Velocity 100 on channel 0, at the block's first sample.
    void noteOn(uint8_t key = 60) { instrument.queueMidiEvent(kNoteOn, 0, key, 100, 0); }

    // Renders into channels that held garbage before.
    fixtures::Channels renderOver(int32_t channelCount, int32_t samples, float garbage = 7.0f)
    {
        // Every sample starts at the garbage value, so a channel that render skips or adds into,
        // rather than overwriting, shows 7.0 in the result.
        fixtures::Channels channels(size_t(channelCount), std::vector<float>(size_t(samples), garbage));
        std::vector<float*> pointers;
        for (auto& channel : channels)
            pointers.push_back(channel.data());
        instrument.render(pointers.data(), channelCount, samples);
        return channels;
    }

    KelInstrument instrument;
    fixtures::TempDir dir;
    KelGroup* main = nullptr;
    int files = 0;
};

// The output of a value-8192 zone played as recorded: 8192 / 32768 = 0.25.
const float kQuarter = 8192.0f / 32768.0f;
} // namespace

TEST_F(RenderTest, WhileLoadingEveryChannelIsSilentAndQueuedEventsWait)
{
    zone(main, 8192);
    noteOn();
    instrument.queueMidiEvent(kProgram, 0, 9, 0, 0);
    instrument.setLoading(true);
    // While loading, neither the note-on nor the program change is taken from the queue, and all
    // four channels are zeroed, garbage included.
    for (const auto& channel : renderOver(4, 64))
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(instrument.getQueuedEventCount(), 2u);
    EXPECT_EQ(instrument.program, 0);

    // Once loading ends, the next block handles both waiting events before its first sample
    // sounds.
    instrument.setLoading(false);
    const fixtures::Channels out = renderOver(2, 64);
    EXPECT_EQ(instrument.program, 9);
    EXPECT_EQ(out[0][0], kQuarter); // the note-on is heard from its sample on
}

TEST_F(RenderTest, ABlockOfNoSamplesLeavesTheEventsQueued)
{
    instrument.queueMidiEvent(kProgram, 0, 9, 0, 0);
    // With zero samples, the program change at offset 0 is left in the queue.
    renderOver(2, 0);
    EXPECT_EQ(instrument.getQueuedEventCount(), 1u);
}

TEST_F(RenderTest, AGroupPlaysIntoItsOutputPairOrPairZeroWhenTheBlockHasNoSuchPair)
{
    struct Case
    {
        int32_t pair;
        int32_t channels;
        int32_t left; // channel that receives the left side; -1: none
    };
    // Pair p writes its left side to channel 2p and its right side to 2p+1 when both exist. Pair 3
    // in 8 channels starts at 6, but in 6 channels it falls back to 0. Pair 1 in 3 channels, a
    // negative pair and the extreme pairs also fall back to 0. A single channel holds no pair, so
    // it stays silent.
    const Case cases[] = {
        { 3, 8, 6 }, { 3, 6, 0 }, { 1, 4, 2 }, { 1, 3, 0 }, { -1, 8, 0 }, { INT_MAX, 8, 0 }, { INT_MIN, 8, 0 },
        { 0, 1, -1 }, { 2, 1, -1 },
    };
    zone(main, 8192);
    for (const Case& c : cases)
    {
        main->params.outputPair = c.pair;
        // Each case starts with no voices, so only the fresh note is heard.
        instrument.stopAllVoices();
        noteOn();
        const fixtures::Channels out = renderOver(c.channels, 8);
        SCOPED_TRACE(testing::Message() << "pair " << c.pair << ", " << c.channels << " channels");
        for (int32_t ch = 0; ch < c.channels; ++ch)
        {
            // The right side carries the file's negated value, so the channel after the left one
            // expects -0.25 and every other channel expects silence.
            float expected = 0.0f;
            if (ch == c.left)
                expected = kQuarter;
            else if (ch == c.left + 1 && c.left >= 0)
                expected = -kQuarter;
            for (float sample : out[size_t(ch)])
                ASSERT_EQ(sample, expected) << "channel " << ch;
        }
    }
}

TEST_F(RenderTest, VoicesAddUpWithTheOutputVolumeAndPanGains)
{
    zone(main, 8192);
    KelGroup* second = instrument.addGroup("Second");
    // Both groups' zones cover key 60, so one note sounds 0.25 and 0.125 together.
    zone(second, 4096);
    // At pan -0.5 the left gain stays 1 and the right gain becomes 0.5, by the rule the pan LFO
    // test checks: for pan at or below 0, left is 1 and right is |pan + 1|.
    instrument.params.pan = -0.5f;
    instrument.updateParameters();
    noteOn();
    const fixtures::Channels out = renderOver(2, 4);
    const float left = kQuarter + 0.125f;
    EXPECT_EQ(out[0][3], left);
    // The right side is the negated sum, -0.375, halved by the pan gain.
    EXPECT_EQ(out[1][3], -left * 0.5f);
}

TEST_F(RenderTest, FilterAndReverbActOnPairZeroOnlyFilterFirstThenTheReverbAsASend)
{
    waveZone(main);
    // This group plays the same wave on pair 1, which the filter and reverb leave alone, so
    // channels 2 and 3 hold the untreated input of pair 0.
    KelGroup* dry = instrument.addGroup("Dry");
    dry->params.outputPair = 1;
    waveZone(dry);
    instrument.params.filterType = kelFilterLowPass;
    instrument.params.filterCutoff = 0.05f;
    instrument.params.reverbSend = 0.5f;
    instrument.updateParameters();
    noteOn();
    const fixtures::Channels out = renderOver(4, 3000);

    // The same signal, by hand: a fresh filter with the same coefficients, a fresh reverb.
    KelInstrument reference;
    reference.params.filterType = kelFilterLowPass;
    reference.params.filterCutoff = 0.05f;
    reference.updateParameters();
    bool wetDiffers = false;
    for (size_t i = 0; i < 3000; ++i)
    {
        // For each sample the filter runs first, its output then feeds the reverb, and the wet
        // signal is added to the filtered signal at the send of 0.5.
        float left = reference.filterLeft.process(out[2][i]);
        float right = reference.filterRight.process(out[3][i]);
        float wetLeft = 0.0f;
        float wetRight = 0.0f;
        reference.reverb.process(left, right, wetLeft, wetRight);
        left += wetLeft * 0.5f;
        right += wetRight * 0.5f;
        ASSERT_EQ(out[0][i], left) << i;
        ASSERT_EQ(out[1][i], right) << i;
        wetDiffers = wetDiffers || wetLeft != 0.0f;
    }
    // The reverb must produce some wet sound, otherwise the loop would test only the filter.
    EXPECT_TRUE(wetDiffers);
    // Pair 1 is the voice's own signal, the file's frame as it is.
    EXPECT_EQ(out[2][100], float(int16_t(3000.0 * std::sin(100 * 0.05) + 1000.0 * std::sin(100 * 1.3))) / 32768.0f);
}

TEST_F(RenderTest, FilterTypesWithoutAFormulaApplyNoFilter)
{
    waveZone(main);
    // Filter type 10 has no formula, so pair 0 must come out as it does with kelFilterNone.
    instrument.params.filterType = 10;
    instrument.params.filterCutoff = 0.1f;
    instrument.updateParameters();
    noteOn();
    const fixtures::Channels filtered = renderOver(2, 500);

    instrument.stopAllVoices();
    instrument.params.filterType = kelFilterNone;
    noteOn();
    const fixtures::Channels unfiltered = renderOver(2, 500);
    EXPECT_EQ(filtered, unfiltered);
    // The first render was not silent, so the equality compares real signal.
    EXPECT_NE(filtered[0][100], 0.0f);
}

TEST_F(RenderTest, ANegativeCutoffFiltersAtOneHertzInsteadOfSilencingPairZero)
{
    zone(main, 8192);
    instrument.params.filterType = kelFilterLowPass;
    instrument.params.filterCutoff = -1.0f; // 20 - 19980 Hz
    instrument.updateParameters();
    KelBiquadFilter expected;
    // The expected coefficients are those of filter type 0 at 1 Hz, at a rate of 44100.
    ASSERT_TRUE(computeBiquadCoefficients(expected, 0, 1.0, 44100.0, 1.0, 0.0));
    EXPECT_EQ(instrument.filterLeft.b0, expected.b0);
    EXPECT_EQ(instrument.filterLeft.a1, expected.a1);
    // The stored cutoff keeps its -1; only the coefficients come from the 1 Hz floor.
    EXPECT_EQ(instrument.params.filterCutoff, -1.0f);
    noteOn();
    const fixtures::Channels out = renderOver(2, 64);
    // The zone's output is constant, so even a 1 Hz low-pass passes it, and it rises above 0
    // within 64 samples.
    EXPECT_GT(out[0][63], 0.0f);
}

TEST_F(RenderTest, ClippingHoldsEveryPairToPlusMinusOne)
{
    zone(main, 16384)->params.volume = 12.0f; // 0.5 x 3.98
    // Recomputes the zone from its changed volume; the volumeGain read below comes from this step.
    main->zones[0]->updateEnvelope();
    KelGroup* second = instrument.addGroup("Second");
    second->params.outputPair = 1;
    zone(second, 16384)->params.volume = 12.0f;
    second->zones[0]->updateEnvelope();

    noteOn();
    // Five channels: pairs 0 and 1, plus a fifth channel that belongs to no pair.
    const fixtures::Channels clipped = renderOver(5, 16);
    for (int32_t ch = 0; ch < 4; ++ch)
        EXPECT_EQ(clipped[size_t(ch)][10], ch % 2 == 0 ? 1.0f : -1.0f) << ch;

    instrument.params.clipOutput = 0;
    instrument.stopAllVoices();
    noteOn();
    const fixtures::Channels loud = renderOver(5, 16);
    // About 0.5 x 3.98, worked in double and rounded to float once.
    const float expected = float(double(0.5f) * double(main->zones[0]->volumeGain));
    EXPECT_GT(expected, 1.9f);
    for (int32_t ch = 0; ch < 4; ++ch)
        EXPECT_EQ(loud[size_t(ch)][10], ch % 2 == 0 ? expected : -expected) << ch;
    // The odd last channel receives nothing.
    for (float sample : loud[4])
        EXPECT_EQ(sample, 0.0f);
}

TEST_F(RenderTest, ThePitchRatioMovesAHundredthPerSampleAndArrivesInThe13thSample)
{
    instrument.setPitchBend(1.0f); // two semitones: 1.1224620
    // The target is a table entry, so the last step must land on that exact value.
    ASSERT_EQ(instrument.pitchTarget, centTable[2600]);
    std::vector<bool> moving;
    std::vector<float> factors;
    for (int i = 0; i < 15; ++i)
    {
        renderOver(2, 1);
        moving.push_back(instrument.isPitchMoving());
        factors.push_back(instrument.getPitchFactor());
    }
    // The ratio climbs 0.01 a sample: 1.01 after one sample, about 1.12 after twelve. In the
    // thirteenth it would pass 1.1224620, so it stops on the target and the ratio no longer counts
    // as moving.
    EXPECT_EQ(moving, (std::vector<bool> { true, true, true, true, true, true, true, true, true, true, true, true,
                                           true, false, false }));
    EXPECT_EQ(factors[0], 1.01f);
    EXPECT_NEAR(factors[11], 1.12f, 1e-6);
    EXPECT_EQ(factors[12], centTable[2600]);

    // A MIDI bend to the centre sets the target back to 1 without touching the stored position.
    instrument.queueMidiEvent(kPitchBend, 0, 0x00, 0x40, 0);
    renderOver(2, 20);
    // Twenty samples are more than the thirteen steps back to 1.
    EXPECT_EQ(instrument.getPitchFactor(), 1.0f);
    // The value given to setPitchBend stays at 1.0; the MIDI bend changed only the target.
    EXPECT_EQ(instrument.getPitchBend(), 1.0f);
}

TEST_F(RenderTest, TheOutputVolumeMovesAHundredthPerSample)
{
    instrument.params.gain = -200.0f; // target 0
    instrument.updateParameters();
    renderOver(2, 1);
    // The volume starts at 1 and moves 0.01 toward its target in each rendered sample.
    EXPECT_EQ(instrument.volume, 0.99f);
    // 100 single-precision steps leave a rest of a few millionths, taken in the 101st sample.
    renderOver(2, 99);
    EXPECT_GT(instrument.volume, 0.0f);
    EXPECT_LT(instrument.volume, 1e-6f);
    renderOver(2, 1);
    EXPECT_EQ(instrument.volume, 0.0f);
}

TEST_F(RenderTest, TheExpressionLfoAloneSetsTheVolume)
{
    zone(main, 8192);
    instrument.params.lfoDestination = kelLFODestinationExpression;
    instrument.params.lfoRate = 0.0f; // the LFO stands still
    instrument.params.lfoDepth = 1.0f;
    instrument.params.gain = -20.0f;   // no audible effect meanwhile
    instrument.updateParameters();
    instrument.lfo.setPhase(192u << 24); // the triangle's -1
    noteOn();
    // With depth 1 and the LFO at -1 the volume is 0, so the note is silent in every sample.
    for (const auto& channel : renderOver(2, 32))
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(instrument.lfoValue, -1.0f);

    instrument.params.lfoDepth = 0.0f;
    // The volume reaches 0.5 within four samples, faster than the 0.01-per-sample glide could from
    // 0. So the expression path sets the volume directly, and the gain does not decide it.
    const fixtures::Channels half = renderOver(2, 4);
    EXPECT_EQ(instrument.volume, 0.5f);
    EXPECT_EQ(half[0][3], kQuarter * 0.5f);
}

TEST_F(RenderTest, ThePanLfoWritesThePanEverySample)
{
    zone(main, 8192);
    instrument.params.lfoDestination = kelLFODestinationPan;
    instrument.params.lfoWaveform = kelLFOSaw;
    instrument.params.lfoRate = 1000.0f;
    instrument.params.lfoDepth = 0.5f;
    instrument.updateParameters();
    noteOn();
    // The saw at 1000 Hz gives a new pan at every sample.
    float lastPan = instrument.params.pan;
    for (int i = 0; i < 8; ++i)
    {
        const fixtures::Channels out = renderOver(2, 1);
        EXPECT_NE(instrument.params.pan, lastPan);
        lastPan = instrument.params.pan;
        EXPECT_EQ(lastPan, instrument.lfoValue * 0.5f);
        if (lastPan <= 0.0f)
        {
            EXPECT_EQ(instrument.panGainLeft, 1.0f);
            EXPECT_EQ(instrument.panGainRight, std::fabs(lastPan + 1.0f));
        }
        // The pan gain computed for this sample already applies to this sample's output.
        EXPECT_EQ(out[0][0], kQuarter * instrument.panGainLeft);
    }
}

TEST_F(RenderTest, TheLfoRunsWhateverItsDestination)
{
    instrument.params.lfoDestination = kelLFODestinationNone;
    instrument.updateParameters();
    // updateParameters derives the increment from the rate even when the LFO has no destination.
    const uint32_t increment = instrument.lfo.getIncrement();
    ASSERT_NE(increment, 0u);
    const uint32_t phase = instrument.lfo.getPhase();
    renderOver(2, 100);
    // The phase is unsigned 32-bit, so it wraps exactly as this expected sum does.
    EXPECT_EQ(instrument.lfo.getPhase(), phase + 100u * increment);
}
