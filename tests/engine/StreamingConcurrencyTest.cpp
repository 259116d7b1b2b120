// Two instruments streaming at once, each rendered on an audio thread of its
// own, while MIDI is queued into both from another thread and a third
// instrument comes and goes: one engine thread serves them all.

#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/EngineThread.h"
#include "voice/KelDSVoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControl = 0xB0;
// A block plays at most 64 x 1.9 frames (keys up to 11 semitones above the
// root), far less than a half: the half asked for in one block is read again
// only blocks later, after the wait.
constexpr int32_t kStreamFrames = 512;
constexpr int32_t kBlockSize = 64;

// A file of `frames` stereo frames whose values all lie in base .. base + 9999.
std::string writeSample(const fixtures::TempDir& dir, const std::string& name, int32_t frames, int16_t base)
{
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames; ++i)
    {
        samples.push_back(int16_t(base + (i * 13) % 10000));
        samples.push_back(int16_t(base + (i * 29) % 10000));
    }
    return fixtures::writeWave16(dir, name, samples, 2, 44100,
                                 fixtures::SamplerInfo { 60, { { 500, 2500 } }, std::nullopt });
}

std::unique_ptr<KelInstrument> streamingInstrument(const std::string& path, bool streaming)
{
    auto instrument = std::make_unique<KelInstrument>();
    fixtures::rebuildInstrument(*instrument, { kStreamFrames, true, streaming, 8 });
    KelZone* zone = fixtures::addZone(*instrument, *instrument->getGroup(0), path);
    EXPECT_TRUE(zone->isOpened());
    fixtures::playAsRecorded(*zone, 60);
    return instrument;
}
} // namespace

TEST(StreamingConcurrencyTest, TwoInstrumentsStreamAtOnceWhileMidiArrivesFromAnotherThread)
{
    fixtures::TempDir dir;
    const std::string pathA = writeSample(dir, "a.wav", 3000, -15000);
    const std::string pathB = writeSample(dir, "b.wav", 3000, 2000);
    auto a = streamingInstrument(pathA, true);
    auto b = streamingInstrument(pathB, true);
    // The same notes from memory, for the exact comparison at the end.
    auto memoryA = streamingInstrument(pathA, false);
    auto memoryB = streamingInstrument(pathB, false);

    std::atomic<bool> midiDone { false };
    std::atomic<bool> churnDone { false };

    // The editor's keyboard: notes and controllers "now", into both instruments.
    std::thread editor([&] {
        for (int i = 0; i < 1500; ++i)
        {
            const uint8_t key = uint8_t(48 + (i * 7) % 24);
            KelInstrument& target = i % 2 == 0 ? *a : *b;
            target.queueMidiEvent(kNoteOn, 0, key, uint8_t(1 + i % 127), -1);
            target.queueMidiEvent(kNoteOff, 0, uint8_t(48 + (i * 5) % 24), 0, -1);
            if (i % 50 == 0)
                target.queueMidiEvent(kControl, 0, 1, uint8_t(i % 128), -1);
            if (i % 10 == 0)
                std::this_thread::yield();
        }
        midiDone = true;
    });

    // Another instance comes and goes: it joins and leaves the engine thread's list.
    std::thread churn([&] {
        for (int i = 0; i < 20 && !midiDone.load(); ++i)
        {
            auto other = streamingInstrument(pathB, true);
            other->queueMidiEvent(kNoteOn, 0, 60, 100, 0);
            fixtures::renderBlocks(*other, 2, 4 * kBlockSize, kBlockSize, true);
        }
        churnDone = true;
    });

    // Each audio thread renders its instrument; after each block it waits, as
    // an offline renderer does, for the refills the block asked for.
    auto audio = [&](KelInstrument& instrument, int16_t base) {
        bool inRange = true;
        int blocks = 0;
        while (blocks < 200 || !midiDone.load() || instrument.getQueuedEventCount() > 0)
        {
            ++blocks;
            const fixtures::Channels out = fixtures::renderBlocks(instrument, 2, kBlockSize, kBlockSize, true);
            for (const auto& channel : out)
                for (float sample : channel)
                    inRange = inRange && std::isfinite(sample);
        }
        // Every active voice's halves hold frames of its own file.
        for (KelVoice* voice : instrument.voices)
        {
            auto* streamingVoice = static_cast<KelDSVoice*>(voice);
            if (!voice->isActive() || streamingVoice->pendingRefills.get() > 0)
                continue;
            const auto* half = streamingVoice->getHalfBuffer(0)->getSamples16();
            for (int32_t f = 0; f < 2 * kStreamFrames; ++f)
                inRange = inRange && half[f] >= base && half[f] < base + 10000;
        }
        return inRange;
    };
    bool aInRange = false;
    bool bInRange = false;
    std::thread audioA([&] { aInRange = audio(*a, -15000); });
    std::thread audioB([&] { bInRange = audio(*b, 2000); });
    editor.join();
    audioA.join();
    audioB.join();
    churn.join();
    EXPECT_TRUE(churnDone.load());
    EXPECT_TRUE(aInRange);
    EXPECT_TRUE(bInRange);

    // Now both stream one note at once on their own threads: each sounds exactly as from memory.
    for (KelInstrument* instrument : { a.get(), b.get(), memoryA.get(), memoryB.get() })
    {
        instrument->cancelQueuedNotes();
        instrument->stopAllVoices();
        instrument->params.lfoDepth = 0.0f;
        instrument->updateParameters();
        instrument->queueMidiEvent(kNoteOn, 0, 60, 100, 0);
    }
    fixtures::Channels streamedA;
    fixtures::Channels streamedB;
    std::thread playA([&] { streamedA = fixtures::renderBlocks(*a, 2, 2800, kBlockSize, true); });
    std::thread playB([&] { streamedB = fixtures::renderBlocks(*b, 2, 2800, kBlockSize, true); });
    playA.join();
    playB.join();
    EXPECT_EQ(streamedA, fixtures::renderBlocks(*memoryA, 2, 2800, kBlockSize));
    EXPECT_EQ(streamedB, fixtures::renderBlocks(*memoryB, 2, 2800, kBlockSize));
}

TEST(StreamingConcurrencyTest, ANewNoteNeverGetsItsHalvesFromTheZoneItReplaces)
{
    // Two zones whose frames lie in disjoint ranges; one voice restarted on them in turn.
    fixtures::TempDir dir;
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { kStreamFrames, true, true, 1 });
    KelZone* zones[2] = {
        fixtures::addZone(instrument, *instrument.getGroup(0), writeSample(dir, "low.wav", 3000, -15000)),
        fixtures::addZone(instrument, *instrument.getGroup(0), writeSample(dir, "high.wav", 3000, 2000)),
    };
    const int16_t bases[2] = { -15000, 2000 };
    auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(0));

    // Extra wake-ups keep the engine thread passing over the voice while it is restarted.
    std::atomic<bool> done { false };
    std::thread waker([&] {
        while (!done.load())
        {
            signalEngineThread();
            std::this_thread::yield();
        }
    });
    bool inRange = true;
    for (int i = 0; i < 300 && inRange; ++i)
    {
        const int which = i % 2;
        voice->stop();
        ASSERT_TRUE(voice->start(zones[which], 60, 100, 0));
        ASSERT_TRUE(fixtures::waitForRefills(instrument));
        for (int32_t half = 0; half < 2; ++half)
        {
            const auto* frames = voice->getHalfBuffer(half)->getSamples16();
            for (int32_t f = 0; f < 2 * kStreamFrames; ++f)
                inRange = inRange && frames[f] >= bases[which] && frames[f] < bases[which] + 10000;
        }
    }
    done = true;
    waker.join();
    EXPECT_TRUE(inRange);
}

TEST(StreamingConcurrencyTest, AHalfTheEngineThreadHasNotRefilledYetPlaysSilenceNotItsOldFrames)
{
    // A mono ramp (frame i holds i) played at its own pitch, one frame a
    // sample, with halves of 64 frames: the preload plays frames 0..63, half 0
    // frames 64..127, half 1 128..191, half 0 192..255, half 1 256..319, each
    // half refilled after playback has left it.
    constexpr int32_t kFrames = 64;
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(2000, 1), 1);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { kFrames, true, true, 1 });
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    ASSERT_TRUE(zone->isOpened());
    fixtures::playAsRecorded(*zone, 60);
    instrument.queueMidiEvent(kNoteOn, 0, 60, 100, 0);

    // Up to the switch to half 1, waiting after each block as an offline render does.
    fixtures::Channels out = fixtures::renderBlocks(instrument, 2, 128, 32, true);
    // The engine thread is held back (its passes take the registry lock)
    // while half 1 plays and is left, and half 0 plays and is left: half 1
    // is then still waiting for its refill.
    ZubThreadClientRegistry::get().lock.lock();
    const fixtures::Channels held = fixtures::renderBlocks(instrument, 2, 160, 32, false);
    ZubThreadClientRegistry::get().lock.unlock();
    ASSERT_TRUE(fixtures::waitForRefills(instrument));
    // The refills then come, in the order they were asked for, and the stream goes on in step.
    const fixtures::Channels after = fixtures::renderBlocks(instrument, 2, 160, 32, true);
    for (size_t c = 0; c < 2; ++c)
    {
        out[c].insert(out[c].end(), held[c].begin(), held[c].end());
        out[c].insert(out[c].end(), after[c].begin(), after[c].end());
    }
    ASSERT_EQ(out[0].size(), 448u);

    for (int32_t i = 0; i < 448; ++i)
    {
        // Frames 256..287 were to come from half 1 before its refill: silence,
        // never the frames 128..159 it still held.
        const bool waiting = i >= 256 && i < 288;
        const float expected = waiting ? 0.0f : float(i) / 32768.0f;
        ASSERT_EQ(out[0][size_t(i)], expected) << "sample " << i;
        ASSERT_EQ(out[1][size_t(i)], expected) << "sample " << i;
    }
}
