// Settings changed on another thread than the one that renders: the record
// holds the new value at once, and what the engine derives from it reaches the
// audio thread whole at the first sample of its next block, never part-way
// through a block; on the rendering thread itself a change takes effect at
// once; a job that works while no block renders takes the values over. A new
// sample rate reaches the LFO and the output filter the same way.

#include "dsp/KelBiquadFilter.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/ZubDelegate.h"
#include "platform/PlatformAtomic.h"
#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControl = 0xB0;
constexpr int32_t kBlock = 256;
// The zone's frames are (kLevel, kLevel) as 16-bit samples.
constexpr int16_t kLevel = 8192;
const float kQuarter = float(kLevel) / 32768.0f;

// An instrument of 4 in-memory voices whose one zone, on every key, plays a
// steady (kQuarter, kQuarter); a note is queued for the first block.
struct LevelInstrument
{
    LevelInstrument()
    {
        fixtures::rebuildInstrument(instrument, { 64, true, false, 4 });
        const std::vector<int16_t> frames(2 * 4000, kLevel);
        const std::string path = fixtures::writeWave16(dir, "level.wav", frames, 2, 44100,
                                                       fixtures::SamplerInfo { 60, { { 0, 3999 } }, std::nullopt });
        fixtures::playAsRecorded(*fixtures::addZone(instrument, *instrument.getGroup(0), path), 60);
        instrument.queueMidiEvent(kNoteOn, 0, 60, 100, 0);
    }

    fixtures::TempDir dir;
    KelInstrument instrument;
};

// A thread of its own that renders the instrument's blocks (and runs other
// work) when asked, one task at a time; the asking thread waits for each.
class AudioThread
{
public:
    explicit AudioThread(KelInstrument& engine) : instrument(engine), thread([this] { serve(); }) {}

    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    void run(std::function<void()> work)
    {
        std::unique_lock<std::mutex> hold(mutex);
        task = std::move(work);
        wake.notify_all();
        wake.wait(hold, [this] { return !task; });
    }

    // One stereo block, rendered on this thread.
    fixtures::Channels render(int32_t samples)
    {
        fixtures::Channels block;
        run([&] { block = fixtures::renderBlock(instrument, 2, samples); });
        return block;
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;)
        {
            wake.wait(hold, [this] { return quit || task; });
            if (quit)
                return;
            task();
            task = nullptr;
            wake.notify_all();
        }
    }

    KelInstrument& instrument;
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> task;
    bool quit = false;
    std::thread thread;
};

// On a thread that neither renders nor took the values over, as a host's parameter thread.
void changeOnAnotherThread(KelInstrument& instrument, const std::function<void(KelInstrumentParams&)>& change)
{
    std::thread host([&] {
        change(instrument.params);
        instrument.updateParameters();
    });
    host.join();
}

void setPanHardLeft(KelInstrumentParams& p)
{
    platformStoreField(p.pan, -1.0f);
}

// Runs `onChange` once, on the thread that reports the first parameter change.
class OnceOnParameterChange : public ZubDelegate
{
public:
    bool loadProgress(float, const std::string&, const std::string&) override { return true; }
    void activeGroupsChanged() override {}
    void locateMissingSample(const std::string&, char*) override {}
    void parametersChanged() override
    {
        if (!onChange)
            return;
        const std::function<void()> run = std::move(onChange);
        onChange = nullptr;
        run();
    }

    std::function<void()> onChange;
};
} // namespace

namespace
{
struct ChangeCase
{
    const char* name;
    std::function<void(KelInstrumentParams&)> change;
    float left; // at the first sample of the next block
    float right;
};

// Pan, gain and the output filter (type and cutoff) set on a host thread.
std::vector<ChangeCase> changeCases()
{
    KelBiquadFilter lowPass;
    computeBiquadCoefficients(lowPass, kelBiquadLowPass, 20.0, 44100.0, 1.0, 0.0);
    return {
        // Pan gains are not smoothed: hard left silences the right at once.
        { "pan", setPanHardLeft, kQuarter, 0.0f },
        // The output volume moves 0.01 per sample towards its new target, 0.
        { "gain", [](KelInstrumentParams& p) { platformStoreField(p.gain, -200.0f); }, kQuarter * 0.99f,
          kQuarter * 0.99f },
        // The filter, which has not run before (state 0), at 20 Hz: b0 times the input.
        { "filter",
          [](KelInstrumentParams& p) {
              platformStoreField(p.filterType, int32_t(kelFilterLowPass));
              platformStoreField(p.filterCutoff, 0.0f);
          },
          lowPass.b0 * kQuarter, lowPass.b0 * kQuarter },
    };
}
} // namespace

TEST(ParameterConcurrencyTest, AValueSetBetweenTwoBlocksTakesEffectAtTheFirstSampleOfTheNextBlock)
{
    for (const ChangeCase& c : changeCases())
    {
        SCOPED_TRACE(c.name);
        LevelInstrument level;
        AudioThread audio(level.instrument);
        const fixtures::Channels first = audio.render(kBlock);
        ASSERT_EQ(first[0][kBlock - 1], kQuarter);
        ASSERT_EQ(first[1][kBlock - 1], kQuarter);

        changeOnAnotherThread(level.instrument, c.change);
        const fixtures::Channels next = audio.render(kBlock);
        EXPECT_EQ(next[0][0], c.left);
        EXPECT_EQ(next[1][0], c.right);
    }
}

TEST(ParameterConcurrencyTest, AValueSetDuringABlockWaitsForTheNextBlock)
{
    for (const ChangeCase& c : changeCases())
    {
        SCOPED_TRACE(c.name);
        LevelInstrument level;
        KelInstrument& instrument = level.instrument;
        OnceOnParameterChange delegate;
        instrument.setDelegate(&delegate);
        AudioThread audio(instrument);
        audio.render(kBlock);

        // Reverb send 0 at sample 100 makes the audio thread recompute; while
        // it does, a host thread makes the change.
        delegate.onChange = [&] { changeOnAnotherThread(instrument, c.change); };
        instrument.queueMidiEvent(kControl, 0, 91, 0, 100);
        const fixtures::Channels during = audio.render(kBlock);
        EXPECT_FALSE(delegate.onChange);
        for (size_t channel = 0; channel < 2; ++channel)
            for (int32_t i = 0; i < kBlock; ++i)
                ASSERT_EQ(during[channel][size_t(i)], kQuarter) << "channel " << channel << ", sample " << i;

        const fixtures::Channels next = audio.render(kBlock);
        EXPECT_EQ(next[0][0], c.left);
        EXPECT_EQ(next[1][0], c.right);
        instrument.setDelegate(nullptr);
    }
}

TEST(ParameterConcurrencyTest, OnTheRenderingThreadAChangeTakesEffectAtOnce)
{
    LevelInstrument level;
    KelInstrument& instrument = level.instrument;
    AudioThread audio(instrument);
    audio.render(kBlock);

    // Between its blocks: derived before the call returns.
    float rightGain = -1.0f;
    audio.run([&] {
        setPanHardLeft(instrument.params);
        instrument.updateParameters();
        rightGain = instrument.panGainRight;
    });
    EXPECT_EQ(rightGain, 0.0f);

    // Inside a block, as a MIDI controller does: from its own sample on (pan
    // controller 10 at 64 is the centre).
    instrument.queueMidiEvent(kControl, 0, 10, 64, 100);
    const fixtures::Channels block = audio.render(kBlock);
    EXPECT_EQ(block[1][99], 0.0f);
    EXPECT_EQ(block[1][100], kQuarter);
}

TEST(ParameterConcurrencyTest, AJobThatTakesTheValuesOverAppliesAtOnceUntilTheNextBlock)
{
    LevelInstrument level;
    KelInstrument& instrument = level.instrument;
    AudioThread audio(instrument);
    audio.render(kBlock);

    // With no block rendering (the host's processing suspended), a load job's thread.
    std::thread job([&] {
        ASSERT_TRUE(instrument.takeOverParameters());
        platformStoreField(instrument.params.gain, -200.0f);
        instrument.updateParameters();
        EXPECT_EQ(instrument.volumeTarget, 0.0f);
    });
    job.join();

    // The next block takes the values back: from another thread a change
    // waits for the block after it again, while the record holds it at once.
    audio.render(kBlock);
    std::thread later([&] {
        platformStoreField(instrument.params.gain, 0.0f);
        instrument.updateParameters();
        EXPECT_EQ(instrument.params.gain, 0.0f);
        EXPECT_EQ(instrument.volumeTarget, 0.0f);
    });
    later.join();
    audio.render(1);
    EXPECT_EQ(instrument.volumeTarget, 1.0f);
}

TEST(ParameterConcurrencyTest, ARateSetOnAnotherThreadReachesTheLfoAndTheFilterAtTheNextBlock)
{
    LevelInstrument level;
    KelInstrument& instrument = level.instrument;
    instrument.params.filterType = kelFilterLowPass;
    instrument.params.filterCutoff = fixtures::kProbeCutoff;
    instrument.updateParameters();
    AudioThread audio(instrument);
    audio.render(kBlock);
    const uint32_t incrementBefore = instrument.lfo.getIncrement();
    const float b0Before = instrument.filterLeft.b0;

    // A host that prepares for another rate while its audio thread is idle.
    std::thread host([&] { instrument.setSampleRate(96000.0f); });
    host.join();
    EXPECT_EQ(instrument.getSampleRate(), 96000.0f);
    // The derived values are still the audio thread's, as they were.
    EXPECT_EQ(instrument.lfo.getIncrement(), incrementBefore);
    EXPECT_EQ(instrument.filterLeft.b0, b0Before);

    audio.render(1);
    KelLFO lfo;
    lfo.setSampleRate(96000.0f);
    lfo.setRate(instrument.params.lfoRate);
    KelBiquadFilter filter;
    ASSERT_TRUE(computeBiquadCoefficients(filter, kelBiquadLowPass, fixtures::kProbeCornerHz, 96000.0, 1.0, 0.0));
    EXPECT_EQ(instrument.lfo.getIncrement(), lfo.getIncrement());
    for (const KelBiquadFilter* channel : { &instrument.filterLeft, &instrument.filterRight })
    {
        EXPECT_EQ(channel->b0, filter.b0);
        EXPECT_EQ(channel->b1, filter.b1);
        EXPECT_EQ(channel->b2, filter.b2);
        EXPECT_EQ(channel->a1, filter.a1);
        EXPECT_EQ(channel->a2, filter.a2);
    }
}

namespace
{
// A fresh instrument that a job's thread loads (taking the values over, as a
// load job does while the host renders nothing) and a host's thread sets to
// 48 kHz, in either order; then an audio thread of its own holds key 60 for
// a second from its first block.
fixtures::Channels loadAndPlayAt48k(const std::string& path, bool rateBeforeLoad)
{
    KelInstrument instrument;
    const auto prepare = [&instrument] {
        std::thread host([&instrument] { instrument.setSampleRate(48000.0f); });
        host.join();
    };
    if (rateBeforeLoad)
        prepare();
    bool loaded = false;
    std::thread job([&] {
        instrument.takeOverParameters();
        instrument.setLoading(true);
        loaded = instrument.loadInstrument(path);
        instrument.setLoading(false);
    });
    job.join();
    EXPECT_TRUE(loaded);
    if (!rateBeforeLoad)
        prepare();

    AudioThread audio(instrument);
    fixtures::Channels held;
    audio.run([&] { held = fixtures::playKey(instrument, 2, 48000); });
    return held;
}
} // namespace

TEST(ParameterConcurrencyTest, AFreshInstrumentPlaysAtTheRateSetBeforeItsFirstBlockWhetherSetBeforeOrAfterItsLoad)
{
    fixtures::TempDir dir;
    // The LFO on pitch and the low pass on.
    const std::string path = fixtures::writeVibratoInstrument(dir.file("vibrato.zub"), true);
    const fixtures::Channels before = loadAndPlayAt48k(path, true);
    const fixtures::Channels after = loadAndPlayAt48k(path, false);

    EXPECT_NEAR(fixtures::modulationFrequency(before[0].data(), before[0].size(), 48000.0, fixtures::kCarrierHz),
                fixtures::kVibratoHz, 0.05);
    ASSERT_EQ(after.size(), before.size());
    for (size_t channel = 0; channel < before.size(); ++channel)
    {
        ASSERT_EQ(after[channel].size(), before[channel].size());
        for (size_t i = 0; i < before[channel].size(); ++i)
            ASSERT_EQ(after[channel][i], before[channel][i]) << "channel " << channel << ", sample " << i;
    }
}
