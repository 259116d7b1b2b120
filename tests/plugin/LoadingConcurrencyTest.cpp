// Loading with several threads at once (also run under ThreadSanitizer): loads
// and restores requested while a host's audio thread renders, host threads
// reading programs and states while the message thread rescans, and
// processors destroyed in the middle of a load or of a missing-sample question,
// and a host saving while restores of a missing instrument and program changes alternate.

#include "CVesp.h"
#include "PluginTestSupport.h"
#include "VespStateBlob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace plugintest;

namespace
{
class LoadingConcurrencyTest : public plugintest::ProcessorTestBase
{
protected:
    // Three instruments that stream from disk, so that the engine thread
    // refills their voices while blocks render (in halves long enough for the
    // refills to keep ahead of the blocks, sanitizer or not).
    void writeLibrary()
    {
        for (int i = 0; i < 3; ++i)
        {
            fixtures::ZubFile file = plugintest::toneInstrument("Streamed " + std::to_string(i), "Velloran Tests", 2,
                                                                { "long.wav", "long.wav" });
            fixtures::setSampleSettings(file.settings, 8192, true, true, 8);
            for (auto& group : file.groups)
                for (auto& zone : group.zones)
                    zone.record = fixtures::zoneRecord(65536);
            writeInstrument(library.file("s" + std::to_string(i) + ".zub"), file);
        }
        plugintest::writeToneWave(library.file("long.wav"), 65536);
    }
};
} // namespace

TEST_F(LoadingConcurrencyTest, LoadsAndRestoresRequestedWhileTheAudioThreadRenders)
{
    writeLibrary();
    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    processor.prepareToPlay(44100.0, 256);
    TestEditor editor(processor);
    HostAudioThread audio(processor);

    juce::MemoryBlock state;
    for (int round = 0; round < 8; ++round)
    {
        // Program changes on the message thread, a state restore on a host thread.
        processor.setCurrentProgram(round % 3);
        std::thread host([&processor, &state, round]
        {
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
            if (round % 2 == 1 && state.getSize() > 0)
                processor.setStateInformation(state.getData(), int(state.getSize()));
            state = saved;
            processor.getProgramName(round % 3);
            processor.getCurrentProgram();
        });
        // Some rounds overlap the next request, some let the load finish.
        pumpMessagesUntil([&] { return processor.loaderPool.getNumJobs() == 0; }, round % 2 == 0 ? 300 : 5);
        host.join();
    }
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    EXPECT_FALSE(processor.isLoading.load());
    EXPECT_GT(audio.blocks.load(), 0);
    EXPECT_EQ(processor.getCurrentInstrumentPath(), processor.getRequestedInstrumentPath());
}

TEST_F(LoadingConcurrencyTest, HostThreadsReadProgramsAndStateWhileTheMessageThreadRescans)
{
    writeLibrary();
    fixtures::TempDir empty;
    CVesp processor;
    std::atomic<bool> stop { false };
    std::thread host([&]
    {
        while (!stop.load())
        {
            const int count = processor.getNumPrograms();
            for (int i = -1; i <= count; ++i)
                processor.getProgramName(i);
            processor.getCurrentProgram();
            juce::MemoryBlock block;
            processor.getStateInformation(block);
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        processor.scanInstrumentFolder(round % 2 == 0 ? juce::String(library.path()) : juce::String(empty.path()));
        pumpPendingMessages();
    }
    stop = true;
    host.join();
    EXPECT_TRUE(waitForLoader(processor));
}

TEST_F(LoadingConcurrencyTest, ProcessorsDestroyedMidLoadFinishCleanly)
{
    // Many zones: the constructor's load of program 0 is still running when
    // the processor goes.
    std::vector<std::string> samples(400, "tone.wav");
    writeInstrument(library.file("big.zub"), plugintest::toneInstrument("Big", "Velloran Tests", 2, samples));
    saveInstrumentFolderSetting();

    for (int round = 0; round < 6; ++round)
    {
        auto processor = std::make_unique<CVesp>();
        processor->prepareToPlay(44100.0, 256);
        {
            auto editor = std::make_unique<TestEditor>(*processor);
            HostAudioThread audio(*processor);
            for (int i = 0; i < 200 && audio.blocks.load() < 2 + round; ++i)
                juce::Thread::sleep(1);
        }
        processor.reset();
        pumpPendingMessages();
    }
}

TEST_F(LoadingConcurrencyTest, AProcessorDestroyedDuringAQuestionLeavesNothingPending)
{
    const auto path = writeInstrument(
        library.file("gap.zub"), plugintest::toneInstrument("Gap", "Velloran Tests", 1, { "gone.wav", "tone.wav" }));
    for (int round = 0; round < 4; ++round)
    {
        auto processor = std::make_unique<CVesp>();
        auto& question = installQuestion(*processor);
        question.answerAtOnce = false;
        auto editor = std::make_unique<TestEditor>(*processor);
        processor->prepareToPlay(44100.0, 256);
        {
            HostAudioThread audio(*processor);
            processor->loadInstrument(-1, path, {}, false);
            ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));
        }
        auto answer = question.pending;
        editor.reset();
        processor.reset();
        answer(juce::String(library.path()));
        pumpPendingMessages();
    }
}

TEST_F(LoadingConcurrencyTest, AHostSavesWhileRestoresOfAMissingInstrumentAndProgramChangesAlternate)
{
    writeLibrary();
    CVesp processor;
    processor.showLoadFailure = [](const juce::String&, const juce::String&) {};
    processor.scanInstrumentFolder(library.path());
    processor.prepareToPlay(44100.0, 256);
    HostAudioThread audio(processor);
    juce::MemoryBlock missing;
    VespStateBlob::appendPath(missing, juce::String(library.file("gone.zub")));
    missing.append("project", 7);

    juce::MemoryBlock request; // while the restore is under way: the path, no settings
    VespStateBlob::appendPath(request, juce::String(library.file("gone.zub")));

    // Every block the host saves is the project's, its request, or names an
    // instrument of the folder: never the missing path with other settings.
    std::atomic<bool> stop { false };
    std::atomic<int> strangeBlocks { 0 };
    std::thread host([&]
    {
        while (!stop.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
            const bool fromTheFolder = juce::String::fromUTF8(static_cast<const char*>(saved.getData()))
                                           .startsWith(juce::String(library.path()) + "/s");
            if (saved != missing && saved != request && !fromTheFolder)
                ++strangeBlocks;
        }
    });
    for (int round = 0; round < 12; ++round)
    {
        std::thread restorer([&] { processor.setStateInformation(missing.getData(), int(missing.getSize())); });
        restorer.join();
        if (round % 3 == 1)
        {
            TestEditor editor(processor);
            processor.reloadLastLoadedInstrument();
            pumpPendingMessages();
        }
        if (round % 2 == 0)
            processor.setCurrentProgram(round % 3);
        pumpMessagesUntil([&] { return processor.loaderPool.getNumJobs() == 0; }, round % 4 == 0 ? 300 : 5);
    }
    processor.setStateInformation(missing.getData(), int(missing.getSize()));
    ASSERT_TRUE(waitForLoader(processor));
    stop = true;
    host.join();
    EXPECT_EQ(strangeBlocks.load(), 0);
    juce::MemoryBlock last;
    processor.getStateInformation(last);
    EXPECT_EQ(last, missing);
}
