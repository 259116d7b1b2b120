// Block rendering against the straightforward per-sample renderer
// (fixtures::ReferenceRenderer): two instruments built alike play the same
// randomised scene, one rendered by the engine, the other by the reference,
// and every output sample must be the same bit for bit. The scenes cover
// notes, releases, steals with queued notes, the sustain pedal, pitch bend
// while notes sound, controllers, group triggers, the three play modes with
// glide, the LFO on pitch, expression and pan, the filter and the reverb, the
// three kernels, voices in memory and streaming with small halves, 1 to 256
// voices, and MIDI at the first, a middle and the last sample of a block.

#include "EngineFixtures.h"
#include "ReferenceRenderer.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A small deterministic generator, so that a failing scene can be replayed by its seed.
class SceneRandom
{
public:
    explicit SceneRandom(uint32_t seed) : state(seed * 2654435761u + 1u) {}

    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int32_t below(int32_t n) { return int32_t(next() % uint32_t(n)); }
    int32_t between(int32_t low, int32_t high) { return low + below(high - low + 1); }
    bool chance(int32_t percent) { return below(100) < percent; }
    float unit() { return float(next() % 10001u) / 10000.0f; }

private:
    uint32_t state;
};

struct Scene
{
    uint32_t seed;
    int32_t blockSize;
    bool streaming;
    int32_t interpolation;
    int32_t polyphony;
    int32_t playMode;
    int32_t lfoDestination;
    int32_t blocks;
};

// Samples that move a lot from frame to frame and never repeat within the file.
std::vector<int16_t> noiseSamples(int32_t frames, int32_t channels, uint32_t seed)
{
    SceneRandom random(seed);
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames * channels; ++i)
        samples.push_back(int16_t(random.between(-20000, 20000)));
    return samples;
}

// The files every scene's zones play: stereo and mono, at the host's rate and another.
struct SceneFiles
{
    explicit SceneFiles(const fixtures::TempDir& dir)
        : stereo(fixtures::writeWave16(dir, "stereo.wav", noiseSamples(6000, 2, 1), 2, 44100)),
          mono(fixtures::writeWave16(dir, "mono.wav", noiseSamples(5000, 1, 2), 1, 48000)),
          shortStereo(fixtures::writeWave16(dir, "short.wav", noiseSamples(900, 2, 3), 2, 32000))
    {
    }
    std::string stereo;
    std::string mono;
    std::string shortStereo;
};

// Stream length for the block size: small halves, yet long enough that a
// block never plays through a half the engine thread has not refilled since
// the block before (the fastest note moves under three frames a sample).
int32_t streamFramesFor(int32_t blockSize)
{
    return 3 * blockSize + 40;
}

KelZone* addSceneZone(KelInstrument& instrument, KelGroup& group, const std::string& path,
                      const fixtures::ZoneRange& range, SceneRandom& random)
{
    KelZone* zone = fixtures::addZone(instrument, group, path, range);
    EXPECT_TRUE(zone->isOpened());
    KelZoneParams& p = zone->params;
    p.rootKey = random.between(54, 66);
    p.attack = random.chance(50) ? 0.0f : random.unit() * 20.0f;
    p.decay = random.unit() * 50.0f;
    p.sustain = random.chance(50) ? 0.0f : -random.unit() * 12.0f;
    p.release = random.chance(20) ? 0.0f : random.unit() * 60.0f;
    p.volume = -random.unit() * 6.0f;
    p.pan = random.unit() * 2.0f - 1.0f;
    p.fineTune = random.unit() * 40.0f - 20.0f;
    p.ignoreVelocity = random.chance(30) ? 1 : 0;
    p.exclusiveGroup = random.chance(15) ? 1 : 0;
    const int32_t kind = random.below(4);
    if (kind == 0)
    {
        p.playMode = kelZoneLoop;
        p.loopStart = random.between(0, 300);
        p.loopEnd = p.loopStart + random.between(3, 500);
    }
    else if (kind == 1)
    {
        p.playMode = kelZoneOneShot;
    }
    else
    {
        p.playMode = kelZonePlayToEnd;
    }
    p.sampleStart = random.chance(30) ? random.between(0, 40) : 0;
    zone->clampPoints();
    zone->updateEnvelope();
    return zone;
}

// An instrument for the scene: three groups (always on; a controller switch
// sending to the second output pair; a keyswitch group), zones on every file.
std::unique_ptr<KelInstrument> buildInstrument(const Scene& scene, const SceneFiles& files)
{
    auto instrument = std::make_unique<KelInstrument>();
    SceneRandom random(scene.seed);
    fixtures::rebuildInstrument(*instrument, { streamFramesFor(scene.blockSize), random.chance(70), scene.streaming,
                                               scene.polyphony });
    // The host's rate: the files' own (44100) or another.
    const float rates[] = { 44100.0f, 48000.0f, 96000.0f };
    instrument->setSampleRate(rates[scene.seed % 3]);
    KelInstrumentParams& p = instrument->params;
    p.interpolation = scene.interpolation;
    p.playMode = scene.playMode;
    p.glideTime = random.chance(60) ? random.unit() * 30.0f : 0.0f;
    p.velocityCurve = random.below(3);
    p.lfoDestination = scene.lfoDestination;
    p.lfoWaveform = random.below(5);
    p.lfoRate = 1.0f + random.unit() * 12.0f;
    p.lfoDepth = random.chance(20) ? 0.0f : random.unit();
    p.modSource = random.chance(50) ? kelModSourceModWheel : kelModSourceNone;
    p.filterType = random.below(4);
    p.filterCutoff = 0.1f + random.unit() * 0.8f;
    p.reverbSend = random.chance(50) ? random.unit() : 0.0f;
    p.clipOutput = random.chance(50) ? 1 : 0;
    p.gain = -random.unit() * 6.0f;

    KelGroup* always = instrument->getGroup(0);
    KelGroup* switched = instrument->addGroup("Switched");
    switched->params.triggerType = kelTriggerController;
    switched->params.triggerController = 20;
    switched->params.triggerValueLow = 64;
    switched->params.triggerValueHigh = 127;
    switched->params.outputPair = 1;
    switched->params.tune = 0.5f;
    KelGroup* keyswitch = instrument->addGroup("Keyswitch");
    keyswitch->params.triggerType = kelTriggerNote;
    keyswitch->params.triggerKey = 30;
    keyswitch->params.zoneSelection = kelSelectionRoundRobin;

    addSceneZone(*instrument, *always, files.stereo, { 36, 66, 0, 127 }, random);
    addSceneZone(*instrument, *always, files.mono, { 60, 90, 0, 90 }, random);
    addSceneZone(*instrument, *always, files.shortStereo, { 60, 90, 91, 127 }, random);
    addSceneZone(*instrument, *switched, files.mono, { 36, 90, 0, 127 }, random);
    addSceneZone(*instrument, *keyswitch, files.stereo, { 36, 90, 0, 127 }, random);
    addSceneZone(*instrument, *keyswitch, files.shortStereo, { 36, 90, 0, 127 }, random);
    for (KelGroup* group : { always, switched, keyswitch })
        group->updateZones();
    instrument->activateGroup(always);
    instrument->updateParameters();
    return instrument;
}

struct SceneEvent
{
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    int32_t offset;
};

// The MIDI of one block: a few events at its first, a middle and its last
// sample (and now and then anywhere), in the order a host sends them.
std::vector<SceneEvent> blockEvents(SceneRandom& random, int32_t blockSize, std::vector<uint8_t>& held)
{
    std::vector<SceneEvent> events;
    const int32_t count = random.chance(40) ? 0 : random.between(1, 6);
    const int32_t places[] = { 0, blockSize / 2, blockSize - 1 };
    for (int32_t e = 0; e < count; ++e)
    {
        int32_t offset = random.chance(80) ? places[random.below(3)] : random.below(blockSize);
        if (!events.empty() && offset < events.back().offset)
            offset = events.back().offset;
        const uint8_t channel = uint8_t(random.chance(80) ? 0 : 1);
        const int32_t kind = random.below(100);
        SceneEvent event {};
        event.offset = offset;
        if (kind < 40)
        {
            const uint8_t key = uint8_t(random.chance(5) ? 30 : random.between(48, 72));
            event = { uint8_t(0x90 | channel), key, uint8_t(random.between(1, 127)), offset };
            held.push_back(key);
        }
        else if (kind < 65)
        {
            if (held.empty())
                continue;
            const size_t which = size_t(random.below(int32_t(held.size())));
            event = { uint8_t((random.chance(50) ? 0x80 : 0x90) | channel), held[which], 0, offset };
            held.erase(held.begin() + std::ptrdiff_t(which));
        }
        else if (kind < 75)
        {
            const int32_t bend = random.between(0, 16383);
            event = { 0xE0, uint8_t(bend & 0x7F), uint8_t(bend >> 7), offset };
        }
        else if (kind < 82)
        {
            event = { 0xB0, 64, uint8_t(random.chance(50) ? 127 : 0), offset };
        }
        else
        {
            // Volume, pan, expression, the modulation wheel, the group switch,
            // envelope scales, brightness, reverb send.
            const uint8_t controllers[] = { 7, 10, 11, 1, 20, 20, 72, 73, 74, 75, 76, 91 };
            event = { 0xB0, controllers[random.below(12)], uint8_t(random.between(0, 127)), offset };
        }
        events.push_back(event);
    }
    return events;
}

bool sameBits(float a, float b)
{
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

void playScene(const Scene& scene, const SceneFiles& files)
{
    SCOPED_TRACE("seed " + std::to_string(scene.seed) + ", block " + std::to_string(scene.blockSize)
                 + (scene.streaming ? ", streaming" : ", in memory") + ", kernel "
                 + std::to_string(scene.interpolation) + ", voices " + std::to_string(scene.polyphony)
                 + ", play mode " + std::to_string(scene.playMode) + ", LFO on " + std::to_string(scene.lfoDestination));
    auto engine = buildInstrument(scene, files);
    auto reference = buildInstrument(scene, files);
    ASSERT_EQ(engine->voicesStream, scene.streaming);
    fixtures::ReferenceRenderer referenceRenderer(*reference);

    constexpr int32_t kChannels = 4;
    std::vector<std::vector<float>> engineOut(kChannels, std::vector<float>(size_t(scene.blockSize)));
    std::vector<std::vector<float>> referenceOut(kChannels, std::vector<float>(size_t(scene.blockSize)));
    float* enginePointers[kChannels];
    float* referencePointers[kChannels];
    for (int32_t c = 0; c < kChannels; ++c)
    {
        enginePointers[c] = engineOut[size_t(c)].data();
        referencePointers[c] = referenceOut[size_t(c)].data();
    }

    SceneRandom random(scene.seed ^ 0x5eedu);
    std::vector<uint8_t> held;
    int64_t sounding = 0;
    for (int32_t block = 0; block < scene.blocks; ++block)
    {
        for (const SceneEvent& e : blockEvents(random, scene.blockSize, held))
        {
            engine->queueMidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2, e.offset);
            reference->queueMidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2, e.offset);
        }
        // Now and then the panel moves a zone's level and pan between blocks:
        // the voices' channel gains then glide to the new ones.
        if (block % 17 == 5)
        {
            const float zoneVolume = -random.unit() * 12.0f;
            const float zonePan = random.unit() * 2.0f - 1.0f;
            for (KelInstrument* instrument : { engine.get(), reference.get() })
            {
                KelZone* zone = instrument->getGroup(0)->getZone(0);
                zone->params.volume = zoneVolume;
                zone->params.pan = zonePan;
                zone->updateEnvelope();
            }
        }
        // Now and then a block with no output pair, in which the voices play on unheard.
        const int32_t channels = block % 29 == 28 ? 1 : (block % 13 == 12 ? 2 : kChannels);
        engine->render(enginePointers, channels, scene.blockSize);
        referenceRenderer.render(referencePointers, channels, scene.blockSize);
        for (int32_t c = 0; c < channels; ++c)
        {
            for (int32_t i = 0; i < scene.blockSize; ++i)
            {
                const float expected = referenceOut[size_t(c)][size_t(i)];
                const float actual = engineOut[size_t(c)][size_t(i)];
                ASSERT_TRUE(sameBits(expected, actual)) << "block " << block << ", channel " << c << ", sample " << i
                                                        << ": " << actual << " instead of " << expected;
                sounding += expected != 0.0f ? 1 : 0;
            }
        }
        // As an offline renderer does: the refills the block asked for are served before the next.
        ASSERT_TRUE(engine->waitForRefills(10000.0));
        ASSERT_TRUE(reference->waitForRefills(10000.0));
    }
    // The scene made sound (a scene of silence would prove nothing).
    EXPECT_GT(sounding, int64_t(scene.blocks) * scene.blockSize / 4);
}

class RenderOracleTest : public ::testing::Test
{
protected:
    fixtures::TempDir dir;
    SceneFiles files { dir };
};

TEST_F(RenderOracleTest, BlockRenderingEqualsThePerSampleRendererBitForBit)
{
    const int32_t blockSizes[] = { 1, 7, 64, 512 };
    const int32_t polyphonies[] = { 1, 3, 8, 32, 256 };
    uint32_t seed = 1;
    for (int32_t blockSize : blockSizes)
    {
        for (int32_t streaming = 0; streaming < 2; ++streaming)
        {
            for (int32_t kernel = 0; kernel < 3; ++kernel)
            {
                Scene scene {};
                scene.seed = seed;
                scene.blockSize = blockSize;
                scene.streaming = streaming != 0;
                scene.interpolation = kernel;
                scene.polyphony = polyphonies[seed % 5];
                scene.playMode = int32_t(seed % 3);
                scene.lfoDestination = int32_t(seed % 4);
                // About 6,000 samples each.
                scene.blocks = std::max(12, 6000 / blockSize);
                playScene(scene, files);
                if (HasFatalFailure())
                    return;
                ++seed;
            }
        }
    }
}

TEST_F(RenderOracleTest, ManyVoicesAndStealsInLongBlocks)
{
    // Full pools and tiny ones, where nearly every note steals and queues.
    for (uint32_t seed = 100; seed < 108; ++seed)
    {
        Scene scene {};
        scene.seed = seed;
        scene.blockSize = seed % 2 == 0 ? 512 : 64;
        scene.streaming = seed % 4 < 2;
        scene.interpolation = int32_t(seed % 3);
        scene.polyphony = seed % 3 == 0 ? 1 : (seed % 3 == 1 ? 2 : 256);
        scene.playMode = kelPlayModePoly;
        scene.lfoDestination = int32_t(seed % 4);
        scene.blocks = scene.blockSize == 512 ? 30 : 200;
        playScene(scene, files);
        if (HasFatalFailure())
            return;
    }
}
} // namespace
