/*
 * Checks a sampler instrument's defaults, the values it derives from its parameter record, its
 * voice pool and its engine-thread bookkeeping. Each test builds a KelInstrument, edits its record
 * or settings, then calls updateParameters, applyRequestedSettings plus createVoices,
 * setSampleRate, clear or reset, and compares the results with values worked out by hand or by the
 * same library routines. The helpers in the anonymous namespace build the expected 592-byte
 * record, copy the live record's bytes, rebuild the voice pool and compare filter coefficients.
 * The engine-thread test reads a process-wide instance count and client registry, so it needs
 * every other instrument to be gone when it starts. The streaming tests set the loading flag so
 * the engine thread leaves the voices alone while a test checks them.
 */
#include "dsp/KelTables.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/EngineThread.h"
#include "voice/KelDSVoice.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// The layout text is declared with a separate byte count, so the tests build std::string from
// pointer and length rather than relying on a terminator.
extern const char defaultLayoutXml[];
extern const unsigned long defaultLayoutXmlSize;

namespace
{
// The record a new instrument holds, field by field in file order.
fixtures::Bytes defaultRecordBytes()
{
    // Each active setting is written just before its requested twin: 8 ints, 19 more 4-byte
    // fields, then the 484-byte block, which makes 27 × 4 + 484 = 592 bytes.
    fixtures::ByteWriter w;
    w.i32(44100).i32(44100)   // streamFrames, requested
        .i32(1).i32(1)        // use16Bit, requested
        .i32(1).i32(1)        // diskStreaming, requested
        .i32(32).i32(32)      // polyphony, requested
        .i32(2)               // interpolation "High"
        .i32(0)               // velocityCurve "Normal"
        .i32(0)               // playMode "Poly"
        .f32(0.0f)            // glideTime
        .f32(0.0f)            // gain
        .f32(0.0f)            // pan
        .i32(0)               // lfoWaveform "Triangle"
        .i32(1)               // lfoDestination "Pitch"
        .i32(1)               // modSource "Mod Wheel"
        .f32(3.0f)            // lfoRate
        .f32(0.0f)            // lfoDepth
        .f32(0.0f)            // reverbSend
        .i32(-48)             // velocityFloor
        .i32(0)               // velocitySpan
        .i32(0)               // reserved1
        .i32(0)               // filterType
        .f32(0.0f)            // filterCutoff
        .i32(0)               // colour
        .i32(1)               // clipOutput
        .zeros(484);          // reservedBlock
    return w.bytes();
}

// Copies sizeof(params) bytes exactly as they sit in memory, so comparing them with the writer's
// bytes checks both the values and the layout of the record.
fixtures::Bytes recordBytes(const KelInstrumentParams& params)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&params);
    return fixtures::Bytes(bytes, bytes + sizeof(params));
}

// An instrument rebuilt with the requested settings the test gives.
void applySettings(KelInstrument& instrument, int32_t streamFrames, int32_t use16Bit, int32_t diskStreaming,
                   int32_t polyphony)
{
    // Only the requested fields are set here. applyRequestedSettings must run before createVoices
    // because the pool is built from the active fields it copies in.
    instrument.params.requestedStreamFrames = streamFrames;
    instrument.params.requestedUse16Bit = use16Bit;
    instrument.params.requestedDiskStreaming = diskStreaming;
    instrument.params.requestedPolyphony = polyphony;
    instrument.applyRequestedSettings();
    instrument.createVoices();
}

// Compares only the five coefficients, and exactly, so filter state such as y1 may differ between
// the two filters.
void expectSameCoefficients(const KelBiquadFilter& actual, const KelBiquadFilter& expected)
{
    EXPECT_EQ(actual.b0, expected.b0);
    EXPECT_EQ(actual.b1, expected.b1);
    EXPECT_EQ(actual.b2, expected.b2);
    EXPECT_EQ(actual.a1, expected.a1);
    EXPECT_EQ(actual.a2, expected.a2);
}
} // namespace

TEST(InstrumentTest, NewRecordHoldsTheDefaultsByteForByte)
{
    KelInstrument instrument;
    const fixtures::Bytes expected = defaultRecordBytes();
    // 27 four-byte fields plus the 484-byte reserved block come to 592, so a size mismatch means
    // the writer and the struct disagree before any value is compared.
    ASSERT_EQ(expected.size(), 592u);
    EXPECT_EQ(recordBytes(instrument.params), expected);
}

TEST(InstrumentTest, NewInstrumentHasOneActiveCurrentDefaultGroup)
{
    KelInstrument instrument;
    ASSERT_EQ(instrument.getNumGroups(), 1);
    KelGroup* group = instrument.getGroup(0);
    EXPECT_EQ(group->name, "Default Group");
    EXPECT_EQ(group->getNumZones(), 0);
    EXPECT_TRUE(instrument.isGroupActive(group));
    EXPECT_EQ(group->params.active, 1);
    EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { group });
    EXPECT_EQ(instrument.getCurrentGroup(), group);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
}

TEST(InstrumentTest, NewInstrumentHasThirtyTwoIdleStreamingVoicesWithSixteenBitHalves)
{
    KelInstrument instrument;
    // The defaults ask for 32 voices, each streaming from disk with 44100-frame 16-bit halves.
    ASSERT_EQ(instrument.getNumVoices(), 32);
    EXPECT_TRUE(instrument.voicesStream);
    for (KelVoice* voice : instrument.voices)
    {
        auto* streamingVoice = dynamic_cast<KelDSVoice*>(voice);
        ASSERT_NE(streamingVoice, nullptr);
        EXPECT_EQ(streamingVoice->getBufferFrames(), 44100);
        EXPECT_TRUE(streamingVoice->hasSixteenBitBuffers());
        ASSERT_NE(streamingVoice->getHalfBuffer(0)->getSamples16(), nullptr);
        ASSERT_NE(streamingVoice->getHalfBuffer(1)->getSamples16(), nullptr);
        const auto* half = streamingVoice->getHalfBuffer(1)->getSamples16();
        EXPECT_EQ(half[0], 0);
        // A half holds 2 × 44100 samples, two per frame, so index 88199 is its last sample and
        // must start zeroed.
        EXPECT_EQ(half[2 * 44100 - 1], 0);
        EXPECT_FALSE(voice->isActive());
        EXPECT_FALSE(voice->stealing.load());
        EXPECT_EQ(voice->queuedZone, nullptr);
        EXPECT_EQ(voice->getStartTime(), 0.0);
        EXPECT_EQ(voice->glideRatio, 1.0f);
        EXPECT_EQ(voice->glideTarget, 1.0f);
    }
}

TEST(InstrumentTest, NewInstrumentStartsFromTheDefaultState)
{
    KelInstrument instrument;
    EXPECT_EQ(instrument.name, "Untitled");
    EXPECT_EQ(instrument.maker, "Tarnwell");
    // setDefaults and the constructor must both produce this same layout text.
    EXPECT_EQ(instrument.layoutXml, std::string(defaultLayoutXml, defaultLayoutXmlSize));
    EXPECT_TRUE(instrument.imageData.empty());
    EXPECT_TRUE(instrument.extraText.empty());
    EXPECT_FALSE(instrument.loading.load());
    EXPECT_EQ(instrument.delegate, nullptr);
    EXPECT_EQ(instrument.getSampleRate(), 44100.0f);
    EXPECT_EQ(instrument.getLastNote(), 60);
    EXPECT_EQ(instrument.bendRange, 2);
    EXPECT_EQ(instrument.getPitchBend(), 0.0f);
    EXPECT_EQ(instrument.getPitchFactor(), 1.0f);
    EXPECT_EQ(instrument.pitchTarget, 1.0f);
    EXPECT_EQ(instrument.volume, 1.0f);
    EXPECT_EQ(instrument.volumeTarget, 1.0f);
    EXPECT_EQ(instrument.panGainLeft, 1.0f);
    EXPECT_EQ(instrument.panGainRight, 1.0f);
    EXPECT_FALSE(instrument.sustainPedal);
    EXPECT_EQ(instrument.program, 0);
    EXPECT_EQ(instrument.getQueuedEventCount(), 0u);
    for (int k = 0; k < 128; ++k)
    {
        EXPECT_EQ(instrument.noteVelocities[k], 127);
        EXPECT_EQ(instrument.noteOnTimes[k], 0.0);
        EXPECT_EQ(instrument.controllerValues[k], 0);
    }
    // The LFO at 44100 Hz, "Triangle", 3 Hz; the reverb's raw settings.
    EXPECT_EQ(instrument.lfo.getSampleRate(), 44100.0f);
    KelLFO reference;
    // A default-constructed LFO supplies the expected increment, so the test holds without working
    // out the 3 Hz step by hand.
    EXPECT_EQ(instrument.lfo.getIncrement(), reference.getIncrement());
    EXPECT_FLOAT_EQ(instrument.reverb.getRoomSize(), 0.868f);
    // No filter type: both filters keep zero coefficients.
    expectSameCoefficients(instrument.filterLeft, KelBiquadFilter());
    expectSameCoefficients(instrument.filterRight, KelBiquadFilter());
}

TEST(InstrumentTest, SetDefaultsResetsNamesAndSoundButKeepsModeGlideFilterAndColour)
{
    KelInstrument instrument;
    instrument.name = "Piano";
    instrument.maker = "Someone";
    instrument.layoutXml = "<Player/>";
    instrument.imageData = { 1, 2, 3 };
    KelInstrumentParams& p = instrument.params;
    // Settings on both sides of the line setDefaults draws: play mode, glide, filter, colour, the
    // reserved fields and the active polyphony must survive it, and the rest must go back to the
    // defaults.
    p.playMode = 2;
    p.glideTime = 40.0f;
    p.filterType = 1;
    p.filterCutoff = 0.25f;
    p.colour = int32_t(0xFF112233);
    p.reserved1 = 7;
    p.reservedBlock[3] = 9;
    p.gain = -6.0f;
    p.pan = 0.5f;
    p.interpolation = 0;
    p.lfoRate = 9.0f;
    p.clipOutput = 0;
    p.polyphony = 8;

    instrument.setDefaults();

    EXPECT_EQ(instrument.name, "Untitled");
    EXPECT_EQ(instrument.maker, "Tarnwell");
    EXPECT_EQ(instrument.layoutXml, std::string(defaultLayoutXml, defaultLayoutXmlSize));
    EXPECT_TRUE(instrument.imageData.empty());
    EXPECT_EQ(p.gain, 0.0f);
    EXPECT_EQ(p.pan, 0.0f);
    EXPECT_EQ(p.interpolation, 2);
    EXPECT_EQ(p.lfoRate, 3.0f);
    EXPECT_EQ(p.clipOutput, 1);
    EXPECT_EQ(p.playMode, 2);
    EXPECT_EQ(p.glideTime, 40.0f);
    EXPECT_EQ(p.filterType, 1);
    EXPECT_EQ(p.filterCutoff, 0.25f);
    EXPECT_EQ(p.colour, int32_t(0xFF112233));
    EXPECT_EQ(p.reserved1, 7);
    EXPECT_EQ(p.reservedBlock[3], 9);
    EXPECT_EQ(p.polyphony, 8);
}

TEST(InstrumentTest, VolumeTargetFollowsTheGainAndIsZeroBelowOneMillionth)
{
    struct Case
    {
        float gainDb;
        float target;
    };
    // The target is 10^(dB/20), so -6 dB gives 10^-0.3 ≈ 0.501. At -121 dB the value 10^-6.05 is
    // below one millionth and becomes 0, while -119 dB (≈ 1.12e-6) is kept.
    const Case cases[] = {
        { 0.0f, 1.0f },
        { -121.0f, 0.0f },
        { -6.0f, std::pow(10.0f, -0.3f) },
        { 6.0f, std::pow(10.0f, 0.3f) },
        { -119.0f, std::pow(10.0f, -119.0f / 20.0f) },
    };
    KelInstrument instrument;
    for (const Case& c : cases)
    {
        instrument.params.gain = c.gainDb;
        instrument.updateParameters();
        EXPECT_EQ(instrument.volumeTarget, c.target) << "gain " << c.gainDb;
    }
}

TEST(InstrumentTest, PanGainsFollowThePan)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    // Only the side opposite the pan is lowered, linearly: pan -0.5 keeps left at 1 and sets right
    // to 1 + pan = 0.5, and pan 0.25 sets left to 1 - 0.25 = 0.75.
    const Case cases[] = {
        { -0.5f, 1.0f, 0.5f }, { 0.25f, 0.75f, 1.0f }, { 0.0f, 1.0f, 1.0f },
        { -1.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 1.0f },
    };
    KelInstrument instrument;
    for (const Case& c : cases)
    {
        instrument.params.pan = c.pan;
        instrument.updateParameters();
        EXPECT_EQ(instrument.panGainLeft, c.left) << "pan " << c.pan;
        EXPECT_EQ(instrument.panGainRight, c.right) << "pan " << c.pan;
    }
}

TEST(InstrumentTest, PanThatIsNotANumberChangesNeitherGainAndAnInfiniteOneCountsAsCentre)
{
    KelInstrument instrument;
    // A valid pan first sets the gains to 1 and 0.5. The NaN update must leave them there, while
    // infinity resets both to 1.
    instrument.params.pan = -0.5f;
    instrument.updateParameters();
    instrument.params.pan = std::numeric_limits<float>::quiet_NaN();
    instrument.updateParameters();
    EXPECT_EQ(instrument.panGainLeft, 1.0f);
    EXPECT_EQ(instrument.panGainRight, 0.5f);

    instrument.params.pan = std::numeric_limits<float>::infinity();
    instrument.updateParameters();
    EXPECT_EQ(instrument.panGainLeft, 1.0f);
    EXPECT_EQ(instrument.panGainRight, 1.0f);
}

TEST(InstrumentTest, OutputFilterRunsAtTheCutoffMappedToWholeHertz)
{
    struct Case
    {
        float cutoff;
        double hertz;
    };
    // Cutoff maps linearly from 20 Hz to 20000 Hz and the fraction is dropped: 0.5 gives 20 + 0.5
    // × 19980 = 10010, and 0.1234 gives 20 + 2465.53 = 2485.53, which becomes 2485.
    const Case cases[] = { { 0.0f, 20.0 }, { 1.0f, 20000.0 }, { 0.5f, 10010.0 }, { 0.1234f, 2485.0 } };
    KelInstrument instrument;
    for (int32_t type : { 1, 2 })
    {
        for (const Case& c : cases)
        {
            instrument.params.filterType = type;
            instrument.params.filterCutoff = c.cutoff;
            // y1 is set before each update to show that recomputing the coefficients leaves the
            // running filter state as it was.
            instrument.filterLeft.y1 = 0.25f; // the state is left alone
            instrument.updateParameters();
            KelBiquadFilter expected;
            // The record's filter types start at 1, so the type passed to the coefficient routine
            // is one less. A zero type is tested separately.
            ASSERT_TRUE(computeBiquadCoefficients(expected, type - 1, c.hertz, 44100.0, 1.0, 0.0));
            SCOPED_TRACE(testing::Message() << "type " << type << " cutoff " << c.cutoff);
            expectSameCoefficients(instrument.filterLeft, expected);
            expectSameCoefficients(instrument.filterRight, expected);
            EXPECT_EQ(instrument.filterLeft.y1, 0.25f);
        }
    }
}

TEST(InstrumentTest, FilterTypeNoneLeavesTheCoefficientsAsTheyWere)
{
    KelInstrument instrument;
    instrument.params.filterType = 1;
    instrument.params.filterCutoff = 0.5f;
    instrument.updateParameters();
    // The coefficients of a real filter are kept, so the test can show that type 0 skips the
    // recompute and does not zero them.
    const KelBiquadFilter before = instrument.filterLeft;

    instrument.params.filterType = 0;
    instrument.params.filterCutoff = 0.1f;
    instrument.updateParameters();
    expectSameCoefficients(instrument.filterLeft, before);
    expectSameCoefficients(instrument.filterRight, before);
}

TEST(InstrumentTest, FilterUsesTheInstrumentSampleRate)
{
    KelInstrument instrument;
    instrument.setSampleRate(48000.0f);
    instrument.params.filterType = 1;
    instrument.params.filterCutoff = 1.0f;
    instrument.updateParameters();
    KelBiquadFilter expected;
    // A cutoff of 1.0 is 20000 Hz, which is checked against the 48000 Hz rate set above rather
    // than the 44100 Hz default.
    computeBiquadCoefficients(expected, 0, 20000.0, 48000.0, 1.0, 0.0);
    expectSameCoefficients(instrument.filterLeft, expected);
}

TEST(InstrumentTest, NonFiniteRecordFloatsCountAsZeroInDerivedValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KelInstrument instrument;
    instrument.params.gain = nan;
    instrument.params.lfoRate = std::numeric_limits<float>::infinity();
    instrument.params.filterType = 1;
    instrument.params.filterCutoff = nan;
    instrument.updateParameters();

    // A NaN gain counts as 0 dB, so the volume target is 1.0. An infinite rate counts as 0, so the
    // increment is 0. A NaN cutoff counts as 0 and so maps to 20 Hz.
    EXPECT_EQ(instrument.volumeTarget, 1.0f);
    EXPECT_EQ(instrument.lfo.getIncrement(), 0u);
    KelBiquadFilter expected;
    computeBiquadCoefficients(expected, 0, 20.0, 44100.0, 1.0, 0.0);
    expectSameCoefficients(instrument.filterLeft, expected);
    // The record keeps its bytes.
    EXPECT_TRUE(std::isnan(instrument.params.gain));
    EXPECT_TRUE(std::isnan(instrument.params.filterCutoff));
}

TEST(InstrumentTest, UpdateParametersRebuildsTheLfoAndTellsTheDelegate)
{
    fixtures::RecordingDelegate delegate;
    KelInstrument instrument;
    instrument.setDelegate(&delegate);
    instrument.params.lfoRate = 6.0f;
    instrument.params.lfoWaveform = 3; // "Square"
    // The phase is set before the update so the test can show that the rebuild changes the rate
    // and table but does not move the phase.
    instrument.lfo.setPhase(12345);
    instrument.updateParameters();

    KelLFO expected;
    expected.setRate(6.0f);
    expected.buildWaveTable(3);
    EXPECT_EQ(instrument.lfo.getIncrement(), expected.getIncrement());
    EXPECT_EQ(instrument.lfo.getTable()[0], 1.0f);
    EXPECT_EQ(instrument.lfo.getPhase(), 12345u);
    // One update must send exactly one parametersChanged notice.
    EXPECT_EQ(delegate.calls(), std::vector<std::string> { "parametersChanged" });
}

TEST(InstrumentTest, SetSampleRateWhileLoadingStoresTheRatesButRecomputesNoZone)
{
    KelInstrument instrument;
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), "missing.wav");
    const float coefficientAt44100 = zone->releaseCoefficient; // release 0 counts as 1 ms
    // A release of 0 is treated as 1 ms, which is 44.1 frames at 44100 Hz, giving 1 - e^(-1/44.1)
    // ≈ 0.02242. At 48000 Hz it is 48 frames, as the later check shows.
    EXPECT_FLOAT_EQ(coefficientAt44100, 0.022420576f);

    instrument.setLoading(true);
    instrument.setSampleRate(48000.0f);
    EXPECT_EQ(instrument.getSampleRate(), 48000.0f);
    EXPECT_EQ(instrument.lfo.getSampleRate(), 48000.0f);
    EXPECT_EQ(zone->releaseCoefficient, coefficientAt44100);

    instrument.setLoading(false);
    // The same rate is set again after loading ends and the zones are now recomputed, so an
    // unchanged rate does not skip the recompute.
    instrument.setSampleRate(48000.0f);
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, float(1.0 - std::exp(-1.0 / 48.0)));
}

TEST(InstrumentTest, SampleRatesThatAreNotPositiveAndFiniteAreIgnored)
{
    KelInstrument instrument;
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), "missing.wav");
    instrument.setSampleRate(48000.0f);
    const float coefficient = zone->releaseCoefficient;
    // Zero, negative, NaN and infinite rates must each leave the instrument rate, the LFO rate and
    // every zone coefficient as they were.
    for (float rate : { 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity() })
    {
        instrument.setSampleRate(rate);
        EXPECT_EQ(instrument.getSampleRate(), 48000.0f) << rate;
        EXPECT_EQ(instrument.lfo.getSampleRate(), 48000.0f) << rate;
        EXPECT_EQ(zone->releaseCoefficient, coefficient) << rate;
    }
}

TEST(InstrumentTest, EngineVersionIs284)
{
    EXPECT_EQ(getEngineVersion(), 284);
}

TEST(InstrumentTest, ApplyRequestedSettingsCopiesTheFourRequestedValues)
{
    KelInstrument instrument;
    KelInstrumentParams& p = instrument.params;
    p.requestedStreamFrames = 2048;
    p.requestedUse16Bit = 0;
    p.requestedDiskStreaming = 0;
    p.requestedPolyphony = 8;
    // The bytes are taken before the call so that any change outside the four active fields is
    // caught.
    fixtures::Bytes before = recordBytes(p);

    instrument.applyRequestedSettings();

    EXPECT_EQ(p.streamFrames, 2048);
    EXPECT_EQ(p.use16Bit, 0);
    EXPECT_EQ(p.diskStreaming, 0);
    EXPECT_EQ(p.polyphony, 8);
    fixtures::Bytes after = recordBytes(p);
    // Only offsets 0, 8, 16 and 24 changed.
    for (size_t i = 0; i < before.size(); ++i)
    {
        // The record begins with four active/requested int pairs. Bytes 0–3, 8–11, 16–19 and 24–27
        // are the active halves and may change, while every other byte must not.
        if (i < 28 && (i / 4) % 2 == 0)
            continue;
        ASSERT_EQ(before[i], after[i]) << "byte " << i;
    }
}

TEST(InstrumentTest, CreateVoicesBuildsTheKindAndFormatTheActiveSettingsAsk)
{
    KelInstrument instrument;
    // Arguments: 1000 frames, float samples, streaming on, 4 voices. Each half then holds 2000
    // floats, so index 1999 is its last one.
    applySettings(instrument, 1000, 0, 1, 4);
    ASSERT_EQ(instrument.getNumVoices(), 4);
    for (KelVoice* voice : instrument.voices)
    {
        auto* streamingVoice = dynamic_cast<KelDSVoice*>(voice);
        ASSERT_NE(streamingVoice, nullptr);
        EXPECT_EQ(streamingVoice->getBufferFrames(), 1000);
        EXPECT_FALSE(streamingVoice->hasSixteenBitBuffers());
        const auto* half = streamingVoice->getHalfBuffer(0)->getSamplesFloat();
        EXPECT_EQ(half[1999], 0.0f);
    }

    applySettings(instrument, 1000, 1, 0, 3);
    ASSERT_EQ(instrument.getNumVoices(), 3);
    // With disk streaming off, no voice may be a streaming voice, and voicesStream must report
    // that.
    EXPECT_FALSE(instrument.voicesStream);
    for (KelVoice* voice : instrument.voices)
        EXPECT_EQ(dynamic_cast<KelDSVoice*>(voice), nullptr);
}

TEST(InstrumentTest, AbsurdPolyphonyAndStreamLengthsAreClampedWhileTheRecordKeepsThem)
{
    struct Case
    {
        int32_t streamFrames;
        int32_t polyphony;
        int32_t voices;
        int32_t frames;
    };
    // Polyphony is clamped to 1..256 and stream length to 3..1048576. The record still holds the
    // raw values, and getStreamFrames, getPolyphony and each voice report the clamped ones.
    const Case cases[] = {
        { 100, 0, 1, 100 },
        { 100, -7, 1, 100 },
        { 100, 100000, 256, 100 },
        { 2, 1, 1, 3 },
        { -44100, 1, 1, 3 },
        { std::numeric_limits<int32_t>::max(), 1, 1, 1048576 },
    };
    KelInstrument instrument;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "frames " << c.streamFrames << " polyphony " << c.polyphony);
        applySettings(instrument, c.streamFrames, 1, 1, c.polyphony);
        EXPECT_EQ(instrument.params.streamFrames, c.streamFrames);
        EXPECT_EQ(instrument.params.polyphony, c.polyphony);
        EXPECT_EQ(instrument.getStreamFrames(), c.frames);
        EXPECT_EQ(instrument.getPolyphony(), c.voices);
        ASSERT_EQ(instrument.getNumVoices(), c.voices);
        for (KelVoice* voice : instrument.voices)
            ASSERT_EQ(static_cast<KelDSVoice*>(voice)->getBufferFrames(), c.frames);
    }
    // Gigabytes of half buffers: the stream length shrinks so that the pool
    // stays within 256 MiB.
    struct Budgeted
    {
        int32_t streamFrames;
        int32_t use16Bit;
        int32_t polyphony;
        int32_t frames;
    };
    const Budgeted budgeted[] = {
        { 1048576, 0, 256, 65536 },   // float halves: 256 MiB / (256 voices x 2 halves x 2 channels x 4 bytes)
        { 1048576, 1, 32, 1048576 },  // 16-bit halves of 32 voices: 128 MiB, kept whole
        { 44100, 0, 256, 44100 },     // ordinary lengths are untouched
    };
    for (const Budgeted& c : budgeted)
    {
        // Only the last voice is checked, since the loop above already showed that every voice in
        // a pool shares one buffer length.
        applySettings(instrument, c.streamFrames, c.use16Bit, 1, c.polyphony);
        EXPECT_EQ(instrument.getStreamFrames(), c.frames);
        EXPECT_EQ(static_cast<KelDSVoice*>(instrument.voices.back())->getBufferFrames(), c.frames);
    }

    // Zones take the bounded length as their preload.
    applySettings(instrument, 1, 1, 1, 1);
    std::unique_ptr<KelZone> zone(fixtures::makeZone(instrument, "missing.wav"));
    EXPECT_EQ(zone->preloadFrames, 3);
}

TEST(InstrumentTest, DeleteVoicesEmptiesThePool)
{
    KelInstrument instrument;
    // Deleting the pool makes every index return null. createVoices then rebuilds it from the
    // current settings, and indices past the end or below zero still return null.
    instrument.deleteVoices();
    EXPECT_EQ(instrument.getNumVoices(), 0);
    EXPECT_EQ(instrument.getVoice(0), nullptr);
    instrument.createVoices();
    EXPECT_EQ(instrument.getNumVoices(), 32);
    EXPECT_EQ(instrument.getVoice(32), nullptr);
    EXPECT_EQ(instrument.getVoice(-1), nullptr);
}

TEST(InstrumentTest, ClearRemovesGroupsImageAndExtraTextButKeepsTheRest)
{
    KelInstrument instrument;
    instrument.addGroup("Second");
    instrument.imageData = { 1, 2, 3 };
    instrument.extraText = "notes";
    instrument.name = "Piano";
    instrument.params.gain = -3.0f;
    fixtures::RecordingDelegate delegate;
    instrument.setDelegate(&delegate);

    // clear drops every group, leaving no current group (index -1), but keeps the name, the
    // record, the voices and the delegate silent.
    instrument.clear();

    EXPECT_EQ(instrument.getNumGroups(), 0);
    EXPECT_TRUE(instrument.getActiveGroups().empty());
    EXPECT_EQ(instrument.getCurrentGroup(), nullptr);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), -1);
    EXPECT_TRUE(instrument.imageData.empty());
    EXPECT_TRUE(instrument.extraText.empty());
    EXPECT_EQ(instrument.name, "Piano");
    EXPECT_EQ(instrument.params.gain, -3.0f);
    EXPECT_EQ(instrument.getNumVoices(), 32);
    EXPECT_TRUE(delegate.calls().empty());
}

TEST(InstrumentTest, ResetGivesANewInstrumentsGroupWithNotices)
{
    KelInstrument instrument;
    instrument.addGroup("Second");
    instrument.addGroup("Third");
    instrument.name = "Piano";
    instrument.params.playMode = 1;
    fixtures::RecordingDelegate delegate;
    instrument.setDelegate(&delegate);

    // reset restores the default name and a single active default group, and keeps play mode as
    // setDefaults does. Its two notices must arrive in this order.
    instrument.reset();

    ASSERT_EQ(instrument.getNumGroups(), 1);
    EXPECT_EQ(instrument.getGroup(0)->name, "Default Group");
    EXPECT_TRUE(instrument.isGroupActive(instrument.getGroup(0)));
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    EXPECT_EQ(instrument.name, "Untitled");
    EXPECT_EQ(instrument.params.playMode, 1);
    EXPECT_EQ(delegate.calls(), (std::vector<std::string> { "activeGroupsChanged", "parametersChanged" }));
}

TEST(InstrumentTest, SetPitchBendSetsTheTargetFromTheBendRange)
{
    KelInstrument instrument;
    // A bend of 0.5 times the default range of 2 semitones targets a 1-semitone ratio.
    // getPitchFactor is still 1, so setPitchBend changes only the target.
    instrument.setPitchBend(0.5f);
    EXPECT_EQ(instrument.getPitchBend(), 0.5f);
    EXPECT_EQ(instrument.pitchTarget, semitonesToRatio(1.0f));
    EXPECT_EQ(instrument.getPitchFactor(), 1.0f);

    // Positions that are not numbers change nothing.
    instrument.setPitchBend(std::numeric_limits<float>::quiet_NaN());
    instrument.setPitchBend(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(instrument.getPitchBend(), 0.5f);
    EXPECT_EQ(instrument.pitchTarget, semitonesToRatio(1.0f));
}

TEST(InstrumentTest, LfoModulationIsTheValueTimesTheDepth)
{
    KelInstrument instrument;
    instrument.lfoValue = -0.5f;
    instrument.params.lfoDepth = 0.5f;
    // -0.5 × 0.5 = -0.25. The depth is read straight from the record, without an update call.
    EXPECT_EQ(instrument.getLFOModulation(), -0.25f);
}

TEST(InstrumentTest, TheFirstInstrumentStartsTheEngineThreadAndTheLastStopsIt)
{
    // These globals count instruments across the whole process, so the test needs every instrument
    // from earlier tests to be destroyed.
    ASSERT_EQ(getEngineInstanceCount(), 0);
    ASSERT_FALSE(isEngineThreadRunning());
    {
        auto first = std::make_unique<KelInstrument>();
        EXPECT_EQ(getEngineInstanceCount(), 1);
        EXPECT_TRUE(isEngineThreadRunning());
        {
            KelInstrument second;
            EXPECT_EQ(getEngineInstanceCount(), 2);
            // Each live instrument registers itself as a client of the engine thread, and
            // destroying one removes only its own entry.
            EXPECT_EQ(ZubThreadClientRegistry::get().clients.size(), 2u);
        }
        EXPECT_EQ(getEngineInstanceCount(), 1);
        EXPECT_TRUE(isEngineThreadRunning());
        EXPECT_EQ(ZubThreadClientRegistry::get().clients, std::vector<ZubThreadClient*> { first.get() });
    }
    EXPECT_EQ(getEngineInstanceCount(), 0);
    EXPECT_FALSE(isEngineThreadRunning());
    EXPECT_TRUE(ZubThreadClientRegistry::get().clients.empty());

    KelInstrument again;
    EXPECT_TRUE(isEngineThreadRunning());
    // The tables stay filled, and are filled again alike.
    EXPECT_EQ(centTable[3600], 2.0f);
}

TEST(InstrumentTest, TheEngineThreadLeavesALoadingInstrumentsVoicesAlone)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(1000, 1), 1);
    KelInstrument instrument;
    applySettings(instrument, 100, 1, 1, 2);
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    ASSERT_TRUE(zone->isOpened());
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));

    instrument.setLoading(true);
    // While loading, start uses only the 100-frame preload: no half is current yet, and reading is
    // to resume at frame 100.
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    EXPECT_EQ(voice->currentHalf, -1);
    EXPECT_EQ(voice->nextReadFrame, 100);
    instrument.threadCallback();
    // The callback skips a loading instrument, so the refill request queued by start is still
    // pending.
    EXPECT_EQ(voice->pendingRefills.get(), 1);

    instrument.setLoading(false);
    instrument.threadCallback();
    EXPECT_EQ(voice->pendingRefills.get(), 0);
    // Both halves hold the frames after the preload, and reading goes on after them.
    const auto* half0 = voice->getHalfBuffer(0)->getSamples16();
    const auto* half1 = voice->getHalfBuffer(1)->getSamples16();
    // Ramp sample values equal their frame index, so half 0 holds frames 100–199 and half 1 holds
    // frames 200–299.
    EXPECT_EQ(half0[0], 100);
    EXPECT_EQ(half0[99], 199);
    EXPECT_EQ(half1[0], 200);
    EXPECT_EQ(half1[99], 299);
    EXPECT_EQ(voice->nextReadFrame, 300);
}

TEST(InstrumentTest, DestructionWithSoundingAndStealingVoicesIsClean)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(1000, 2), 2);
    auto instrument = std::make_unique<KelInstrument>();
    KelZone* zone = fixtures::addZone(*instrument, *instrument->getGroup(0), path);
    KelVoice* voice = instrument->getVoice(0);
    ASSERT_TRUE(voice->start(zone, 60, 100, 0));
    // The steal leaves voice 0 busy, so the next start is queued on it and reports false.
    // Destroying the instrument then has to deal with a stealing voice, a queued zone and a
    // sounding voice 1.
    voice->steal();
    EXPECT_FALSE(voice->start(zone, 62, 100, 0)); // queued behind the steal
    ASSERT_TRUE(instrument->getVoice(1)->start(zone, 64, 100, 0));
    instrument.reset();
}

TEST(InstrumentTest, AStreamingNoteStartsReadingWhereThePreloadLeftOff)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(1000, 1), 1);
    KelInstrument instrument;
    applySettings(instrument, 100, 1, 1, 1);
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));
    struct Case
    {
        int32_t playMode;
        int64_t sampleStart, loopStart, loopEnd;
        int64_t nextReadFrame;
    };
    // Looping play modes wrap the first read past the preload into the loop only when sampleStart
    // + preload passes the end of a non-empty loop that sampleStart has not yet passed. Otherwise
    // reading resumes at sampleStart + 100.
    const Case cases[] = {
        { 0, 0, 20, 50, 100 },
        { 2, 0, 20, 50, 40 },   // 20 + (0 + 100 - 50) mod 30
        { 3, 15, 20, 50, 25 },  // 20 + (15 + 100 - 50) mod 30
        { 2, 0, 100, 500, 100 },
        { 2, 0, 50, 50, 100 },  // an empty loop does not wrap
        { 2, 60, 20, 50, 160 }, // nor one the start has passed
    };
    // Loading stays on for every case, so each start leaves one refill pending and the test can
    // read the voice's fields while they are stable.
    instrument.setLoading(true); // the engine thread stays out
    for (const Case& c : cases)
    {
        zone->params.playMode = c.playMode;
        zone->params.sampleStart = c.sampleStart;
        zone->params.loopStart = c.loopStart;
        zone->params.loopEnd = c.loopEnd;
        ASSERT_TRUE(voice->start(zone, 60, 100, 0));
        EXPECT_EQ(voice->nextReadFrame, c.nextReadFrame) << c.playMode << " " << c.sampleStart;
        EXPECT_EQ(voice->refillTarget.load(), -1);
        EXPECT_EQ(voice->pendingRefills.get(), 1);
        EXPECT_EQ(voice->streamFrames, 100);
        // Stopping the voice frees it for the next case's start.
        voice->stop();
    }
}

TEST(InstrumentTest, AVoiceOnAGroupWithANonFiniteTuneStillGetsAFiniteIncrement)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(100, 1), 1);
    KelInstrument instrument;
    applySettings(instrument, 100, 1, 0, 1);
    KelGroup* group = instrument.getGroup(0);
    KelZone* zone = fixtures::addZone(instrument, *group, path);
    zone->params.rootKey = 60;
    group->params.tune = std::numeric_limits<float>::quiet_NaN();
    zone->params.fineTune = std::numeric_limits<float>::infinity();
    KelVoice* voice = instrument.getVoice(0);
    ASSERT_TRUE(voice->start(zone, 72, 100, 0));
    // The note is 12 semitones above the root key, which gives exactly 2.0. So both the NaN group
    // tune and the infinite fine tune add nothing.
    EXPECT_EQ(voice->baseIncrement, 2.0);
    EXPECT_EQ(voice->increment, 2.0);
}
