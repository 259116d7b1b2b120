// Threads meeting inside one engine instrument: MIDI queued from other threads
// while blocks are dispatched, the editor changing the active groups meanwhile
// (and selecting one group, which no event sees half done), and streaming
// voices starting while the engine thread refills them.

#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelDSVoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr uint8_t kControl = 0xB0;
constexpr int kEventsPerThread = 3000;
constexpr int32_t kBlockSize = 256;
} // namespace

TEST(MidiConcurrencyTest, EventsQueuedFromOtherThreadsWhileBlocksAreDispatchedAreEachDispatchedOnce)
{
    fixtures::RecordingDelegate delegate;
    KelInstrument instrument;
    instrument.setDelegate(&delegate);
    KelGroup* channelGroup = instrument.addGroup("Channel");
    channelGroup->params.triggerType = kelTriggerChannel;
    channelGroup->params.triggerChannel = 1;
    KelGroup* manual = instrument.addGroup("Manual");
    manual->params.triggerType = kelTriggerManual;

    std::atomic<int> producersDone { 0 };
    // The host's callback gives positions in the block; the editor gives -1 ("now").
    auto producer = [&](bool editorStyle) {
        for (int i = 0; i < kEventsPerThread; ++i)
        {
            const int32_t offset = editorStyle ? -1 : (i * 37) % 600;
            instrument.queueMidiEvent(kControl, uint8_t(i % 2), 7, uint8_t(i % 128), offset);
        }
        ++producersDone;
    };
    std::thread host(producer, false);
    std::thread editor(producer, true);
    std::thread panel([&] {
        for (int i = 0; i < kEventsPerThread; ++i)
        {
            if (i % 2 == 0)
                instrument.activateGroup(manual);
            else
                instrument.deactivateGroup(manual);
            (void) instrument.isGroupActive(channelGroup);
            (void) instrument.getActiveGroups();
        }
    });

    int blocks = 0;
    while (producersDone.load() < 2 || instrument.getQueuedEventCount() > 0)
    {
        fixtures::dispatchBlock(instrument, kBlockSize);
        ++blocks;
    }
    host.join();
    editor.join();
    panel.join();
    fixtures::dispatchBlock(instrument, kBlockSize);

    // Every controller 7 recomputed the parameters once.
    EXPECT_EQ(delegate.parametersChangedCount.load(), 2 * kEventsPerThread);
    EXPECT_EQ(instrument.getQueuedEventCount(), 0u);
    EXPECT_TRUE(instrument.dispatchQueue.empty());
    EXPECT_GT(blocks, 0);
    // The last event on channel 1 or 0 decides the channel group; the default group is always there.
    EXPECT_TRUE(instrument.isGroupActive(instrument.getGroup(0)));
}

TEST(MidiConcurrencyTest, AGroupSelectionIsNeverSeenHalfDone)
{
    fixtures::RecordingDelegate delegate;
    KelInstrument instrument;
    instrument.setDelegate(&delegate);
    instrument.addGroup("Second");
    instrument.addGroup("Third");
    for (KelGroup* group : instrument.groups)
        group->params.triggerType = kelTriggerManual;
    ASSERT_TRUE(instrument.selectGroup(0));

    // What a MIDI event's dispatch sees, under the same lock: always exactly
    // one active group, and it is the current one.
    std::atomic<bool> selecting { true };
    int halfDone = 0;
    int looks = 0;
    std::thread audio([&] {
        while (selecting.load() || looks == 0)
        {
            PlatformScopedLock<PlatformRecursiveLock> hold(instrument.activeGroupLock);
            if (instrument.activeGroups.size() != 1 || instrument.activeGroups.front() != instrument.currentGroup
                || instrument.currentGroup->params.active != 1)
                ++halfDone;
            ++looks;
        }
    });
    for (int i = 0; i < kEventsPerThread; ++i)
        instrument.selectGroup(i % 3);
    selecting.store(false);
    audio.join();

    EXPECT_EQ(halfDone, 0);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), kEventsPerThread + 1);
}

TEST(MidiConcurrencyTest, StreamingVoicesStartWhileTheEngineThreadRefillsThem)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(2000, 1), 1, 44100,
                                                   fixtures::SamplerInfo { 60, { { 100, 600 } }, std::nullopt });
    KelInstrument instrument;
    instrument.params.requestedStreamFrames = 64;
    instrument.params.requestedPolyphony = 4;
    instrument.applyRequestedSettings();
    instrument.createVoices();
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    ASSERT_TRUE(zone->isOpened());

    for (int i = 0; i < 400; ++i)
    {
        auto* voice = static_cast<KelDSVoice*>(instrument.getVoice(i % 4));
        if (voice->isActive())
            voice->stop();
        voice->start(zone, uint8_t(60 + i % 12), 100, 0);
        if (i % 3 == 0)
            voice->requestRefill(i % 2);
    }

    // Once loading is set the engine thread stays out of this instrument; what
    // is left is served here (refills of one instrument never run on two threads).
    instrument.setLoading(true);
    for (KelVoice* voice : instrument.voices)
    {
        auto* streamingVoice = static_cast<KelDSVoice*>(voice);
        while (streamingVoice->pendingRefills.get() > 0)
            streamingVoice->refill();
    }
    for (KelVoice* voice : instrument.voices)
    {
        auto* streamingVoice = static_cast<KelDSVoice*>(voice);
        EXPECT_EQ(streamingVoice->pendingRefills.get(), 0);
        const auto* half = streamingVoice->getHalfBuffer(0)->getSamples16();
        // Every frame read comes from the ramp: values 0..1999.
        for (int f = 0; f < 64; ++f)
            ASSERT_TRUE(half[f] >= 0 && half[f] < 2000);
    }
}

TEST(MidiConcurrencyTest, ZonesGoWhileTheEngineThreadRefillsWithoutItTouchingThem)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(3000, 2), 2);
    KelInstrument instrument;
    instrument.params.requestedStreamFrames = 32;
    instrument.params.requestedPolyphony = 4;
    instrument.applyRequestedSettings();
    instrument.createVoices();

    for (int round = 0; round < 60; ++round)
    {
        KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
        ASSERT_TRUE(zone->isOpened());
        for (KelVoice* voice : instrument.voices)
        {
            auto* streamingVoice = static_cast<KelDSVoice*>(voice);
            streamingVoice->start(zone, 60, 100, 0);
            streamingVoice->requestRefill(round % 2);
        }
        // Not loading: the zones go while the engine thread may be inside a refill.
        instrument.reset();
        for (KelVoice* voice : instrument.voices)
            ASSERT_FALSE(voice->isActive());
    }
}
