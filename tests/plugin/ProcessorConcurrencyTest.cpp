// The processor with several threads at once (also run under ThreadSanitizer):
// the message-thread hand-over and its cancellation, editors that come and go
// while blocks mirror MIDI to them, instances created and destroyed while
// another one renders, parameters set from host threads while it renders, and
// parameters that follow the engine meanwhile.

#include "CMessageThreadHandover.h"
#include "CVesp.h"
#include "CVespParameter.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace plugintest;

namespace
{
class ProcessorConcurrencyTest : public plugintest::ProcessorTestBase
{
};

// Spins until the hand-over has `count` callers waiting (a safety limit against hangs).
bool waitForPendingCalls(const CMessageThreadHandover& handover, int count)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (handover.getNumPendingCalls() == count)
            return true;
        juce::Thread::sleep(1);
    }
    return false;
}

// The processor's seven parameters, in host order.
std::vector<CVespParameter*> ourParameters(CVesp& processor)
{
    std::vector<CVespParameter*> parameters;
    for (auto* parameter : processor.getParameters())
        if (auto* ours = dynamic_cast<CVespParameter*>(parameter))
            parameters.push_back(ours);
    return parameters;
}

// One zone on a mono wave in the default group, so that notes start voices;
// its root is middle C, so the notes the tests play (48..71) sound near the
// recorded pitch and last about two seconds (a zone's record starts at root 0,
// which would play them four to five octaves up, for a fraction of a second).
void addSoundingZone(CVesp& processor, const fixtures::TempDir& folder)
{
    std::vector<int16_t> samples(88200);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i % 100) * 300 - 15000);
    const auto path = fixtures::writeWave16(folder, "saw.wav", samples, 1);
    KelZone* zone = fixtures::addZone(processor.instrument, *processor.instrument.getGroup(0), path);
    zone->params.rootKey = 60;
}
} // namespace

// ---- The message-thread hand-over ------------------------------------------------------

TEST_F(ProcessorConcurrencyTest, HandoverRunsTheFunctionOnTheMessageThreadAndWaits)
{
    CMessageThreadHandover handover;
    std::atomic<bool> ranOnMessageThread { false };
    std::atomic<int> result { -1 };
    std::thread loader([&]
    {
        const bool ran = handover.callAndWait(
            [&] { ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
        result = ran ? 1 : 0;
    });
    ASSERT_TRUE(pumpMessagesUntil([&] { return result.load() != -1; }));
    loader.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(ranOnMessageThread.load());
    EXPECT_EQ(handover.getNumPendingCalls(), 0);

    // Called on the message thread itself, the function runs at once.
    bool direct = false;
    EXPECT_TRUE(handover.callAndWait([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST_F(ProcessorConcurrencyTest, CancelReleasesAWaitingCallerWithoutRunningItsFunction)
{
    CMessageThreadHandover handover;
    std::atomic<bool> ran { false };
    std::atomic<int> result { -1 };
    std::thread loader([&]
    {
        result = handover.callAndWait([&] { ran = true; }) ? 1 : 0;
    });
    // The caller waits for a message thread that does not answer (it is busy here).
    ASSERT_TRUE(waitForPendingCalls(handover, 1));
    handover.cancel();
    loader.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(handover.getNumPendingCalls(), 0);

    // The posted call finds itself called off.
    pumpPendingMessages();
    EXPECT_FALSE(ran.load());

    // Later calls return at once, from any thread.
    std::thread late([&] { result = handover.callAndWait([&] { ran = true; }) ? 1 : 0; });
    late.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(handover.callAndWait([&] { ran = true; }));
    pumpPendingMessages();
    EXPECT_FALSE(ran.load());
}

TEST_F(ProcessorConcurrencyTest, HandoverWaitsForACompletionThatComesLater)
{
    CMessageThreadHandover handover;
    CMessageThreadHandover::Completion later;
    std::atomic<int> result { -1 };
    std::thread loader([&]
    {
        result = handover.callAndWaitForCompletion([&](CMessageThreadHandover::Completion done) { later = done; })
                     ? 1
                     : 0;
    });
    // The function has run on the message thread; the caller still waits.
    ASSERT_TRUE(pumpMessagesUntil([&] { return later != nullptr; }));
    pumpPendingMessages();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(handover.getNumPendingCalls(), 1);
    later();
    loader.join();
    EXPECT_EQ(result.load(), 1);
    later(); // a second call changes nothing
    EXPECT_EQ(handover.getNumPendingCalls(), 0);
}

TEST_F(ProcessorConcurrencyTest, CancelReleasesACallerWaitingForALaterCompletion)
{
    CMessageThreadHandover handover;
    CMessageThreadHandover::Completion later;
    std::atomic<int> result { -1 };
    std::thread loader([&]
    {
        result = handover.callAndWaitForCompletion([&](CMessageThreadHandover::Completion done) { later = done; })
                     ? 1
                     : 0;
    });
    ASSERT_TRUE(pumpMessagesUntil([&] { return later != nullptr; }));
    handover.cancel();
    loader.join();
    EXPECT_EQ(result.load(), 0);
    later(); // too late: nothing waits for it
    EXPECT_EQ(handover.getNumPendingCalls(), 0);

    // On the message thread itself a later completion cannot be waited for.
    CMessageThreadHandover direct;
    EXPECT_TRUE(direct.callAndWaitForCompletion([](CMessageThreadHandover::Completion done) { done(); }));
    CMessageThreadHandover::Completion kept;
    EXPECT_FALSE(direct.callAndWaitForCompletion([&](CMessageThreadHandover::Completion done) { kept = done; }));
    kept();
}

TEST(ProcessorHandoverWithoutMessageLoopTest, ReturnsFalseWithoutRunning)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    CMessageThreadHandover handover;
    bool ran = false;
    bool result = true;
    std::thread loader([&] { result = handover.callAndWait([&] { ran = true; }); });
    loader.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

TEST_F(ProcessorConcurrencyTest, DestroyingTheProcessorCallsOffAJobWaitingForTheMessageThread)
{
    auto processor = std::make_unique<CVesp>();
    std::atomic<bool> ran { false };
    std::atomic<int> result { -1 };
    CVesp* raw = processor.get();
    processor->loaderPool.addJob([raw, &ran, &result]
    {
        result = raw->messageThreadCalls.callAndWait([raw, &ran]
        {
            raw->instrument.updateParameters();
            ran = true;
        }) ? 1 : 0;
    });
    ASSERT_TRUE(waitForPendingCalls(processor->messageThreadCalls, 1));

    // The message thread destroys the processor while the job waits for it:
    // the job returns at once and its call never reaches the processor.
    processor.reset();
    EXPECT_EQ(result.load(), 0);
    pumpPendingMessages();
    EXPECT_FALSE(ran.load());
}

// ---- Editors and instances coming and going while blocks render -------------------------

TEST_F(ProcessorConcurrencyTest, EditorsComeAndGoWhileBlocksMirrorToThem)
{
    fixtures::TempDir folder;
    CVesp processor;
    addSoundingZone(processor, folder);
    processor.prepareToPlay(44100.0, 256);
    HostAudioThread audio(processor, 5, true);

    for (int round = 0; round < 40; ++round)
    {
        auto editor = std::make_unique<TestEditor>(processor, true);
        // Some blocks mirror to this editor before it goes.
        ASSERT_TRUE(pumpMessagesUntil([&] { return editor->received.size() >= 3 && editor->refreshes > 0; }));
        editor->setVisible(false);
        editor->setVisible(true);
        editor.reset();
        pumpPendingMessages();
    }
    EXPECT_GT(audio.blocks.load(), 0);
}

TEST_F(ProcessorConcurrencyTest, InstancesComeAndGoWhileAnotherRenders)
{
    fixtures::TempDir folder;
    auto playing = std::make_unique<CVesp>();
    addSoundingZone(*playing, folder);
    playing->prepareToPlay(44100.0, 256);
    {
        HostAudioThread audio(*playing, 5, true);
        for (int round = 0; round < 20; ++round)
        {
            const int before = audio.blocks.load();
            auto other = std::make_unique<CVesp>();
            addSoundingZone(*other, folder);
            juce::AudioBuffer<float> buffer(32, 256);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
            other->processBlock(buffer, midi);
            // The other instance lives while the first one renders.
            for (int i = 0; i < 20000 && audio.blocks.load() < before + 2; ++i)
                juce::Thread::sleep(1);
            other.reset();
            pumpPendingMessages();
        }
        EXPECT_GT(audio.blocks.load(), 0);
    }
    playing.reset();
}

// ---- Parameters set from other threads while blocks render -------------------------------

TEST_F(ProcessorConcurrencyTest, ParametersSetFromTwoHostThreadsWhileBlocksRenderNeverDisturbTheOutput)
{
    fixtures::TempDir folder;
    CVesp processor;
    addSoundingZone(processor, folder);
    platformStoreField(processor.instrument.params.filterType, int32_t(kelFilterLowPass));
    processor.instrument.updateParameters();
    // Offline, so that the disk reads keep up with blocks rendered as fast as they can be.
    processor.setNonRealtime(true);
    processor.prepareToPlay(44100.0, 256);

    const auto parameters = ourParameters(processor);
    ASSERT_EQ(parameters.size(), 7u);

    // Ten seconds of audio, blocks of 256 samples, with notes coming and
    // going; every sample is checked.
    constexpr int kBlocks = 10 * 44100 / 256;
    std::atomic<bool> rendering { true };
    std::atomic<int> outOfRange { 0 };
    float loudest = 0.0f;
    std::thread audio([&]
    {
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), 256);
        for (int block = 0; block < kBlocks; ++block)
        {
            juce::MidiBuffer midi;
            const int note = 48 + block % 24;
            if (block % 3 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 100), block % 200);
            if (block % 3 == 2)
                midi.addEvent(juce::MidiMessage::noteOff(1, note - 2), 17);
            buffer.clear();
            {
                const juce::ScopedLock callback(processor.getCallbackLock());
                processor.processBlock(buffer, midi);
            }
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float sample = buffer.getSample(channel, i);
                    if (!std::isfinite(sample) || sample > 1.0f || sample < -1.0f)
                        ++outOfRange;
                    else
                        loudest = std::max(loudest, std::fabs(sample));
                }
        }
        rendering = false;
    });

    // Two host threads set every parameter, the filter type and the LFO
    // waveform (the last two through the record, as the panel does), as fast
    // as they can, until the audio is done.
    std::atomic<int> changes { 0 };
    auto host = [&](uint32_t seed)
    {
        uint32_t random = seed;
        const auto next = [&random] { return random = random * 1664525u + 1013904223u; };
        while (rendering.load())
        {
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost(float(next() >> 8) / float(1u << 24));
            KelInstrument& engine = processor.instrument;
            platformStoreField(engine.params.filterType, int32_t(kelFilterLowPass + next() % 2));
            platformStoreField(engine.params.lfoWaveform, int32_t(next() % 5));
            engine.updateParameters();
            ++changes;
        }
    };
    std::thread hostA(host, 1u);
    std::thread hostB(host, 2u);
    audio.join();
    hostA.join();
    hostB.join();

    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_GT(loudest, 0.01f); // the notes sounded
    EXPECT_GT(changes.load(), 0);
}

// ---- Parameters that follow the engine while other threads work ---------------------------

TEST_F(ProcessorConcurrencyTest, ParametersFollowTheEngineWhileAHostSetsThemAndWhileRestoresRewriteTheRecord)
{
    const auto path = writeInstrument(file("follow.zub"), "Follow");
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    processor.prepareToPlay(44100.0, 256);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto parameters = ourParameters(processor);
    ASSERT_EQ(parameters.size(), 7u);
    float& reverb = processor.instrument.params.reverbSend;

    {
        HostAudioThread audio(processor, 1);

        // A host thread sets every parameter while the panel writes the
        // reverb and the parameters follow on the message thread.
        std::atomic<bool> hosting { true };
        std::thread host([&]
        {
            uint32_t random = 7;
            while (hosting.load())
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost(float((random = random * 1664525u + 1013904223u) >> 8)
                                                     / float(1u << 24));
        });
        for (int round = 0; round < 200; ++round)
        {
            platformStoreField(reverb, float(round % 10) / 10.0f);
            processor.announceParametersToHost();
            pumpPendingMessages();
        }
        hosting = false;
        host.join();

        // Restores rewrite the record on the loader thread while the
        // parameters keep being asked to follow.
        for (int round = 0; round < 100; ++round)
        {
            if (round % 10 == 0)
                processor.setStateInformation(state.getData(), int(state.getSize()));
            processor.announceParametersToHost();
            pumpPendingMessages();
        }
        ASSERT_TRUE(waitForLoader(processor));
    }

    // Once the others are done, the reverb follows what was written last.
    platformStoreField(reverb, 0.25f);
    processor.announceParametersToHost();
    pumpPendingMessages();
    EXPECT_EQ(parameters[2]->get(), 0.25f);
    for (auto* parameter : parameters)
        EXPECT_TRUE(std::isfinite(parameter->get()));
}
