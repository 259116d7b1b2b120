// Load requests and the loading jobs: which requests queue what, the flags and
// paths a load leaves, the end of a load with and without an editor, and
// destruction while a load runs.

#include "CVesp.h"
#include "GuiTestSupport.h"
#include "model/KelGroup.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace plugintest;

namespace
{
class LoadingTest : public plugintest::ProcessorTestBase
{
};

// Records what the host hears.
struct HostListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        programChanged = programChanged || details.programChanged;
        parameterInfoChanged = parameterInfoChanged || details.parameterInfoChanged;
        offMessageThread = offMessageThread || !juce::MessageManager::existsAndIsCurrentThread();
    }
    int changes = 0;
    bool programChanged = false;
    bool parameterInfoChanged = false;
    bool offMessageThread = false;
};

// An instrument whose second zone's sample is missing: its load stops at the
// missing-sample question until the test answers it.
std::string writeStallingInstrument(const std::string& path, const std::string& name)
{
    return writeInstrument(path, plugintest::toneInstrument(name, "Velloran Tests", 1, { "tone.wav", "gone.wav" }));
}
} // namespace

TEST_F(LoadingTest, ARequestForThePathRequestedLastDoesNothing)
{
    const auto a = writeInstrument(file("a.zub"), "A");
    CVesp processor;
    processor.loadInstrument(-1, a, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    KelGroup* loadedGroup = processor.instrument.getGroup(0);

    processor.loadInstrument(-1, a, {}, false);
    processor.loadInstrument(-1, a, {}, true); // restore-only without a state
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
    EXPECT_FALSE(processor.isLoading.load());
    EXPECT_EQ(processor.instrument.getGroup(0), loadedGroup);

    // Also after the load failed.
    processor.loadInstrument(-1, file("missing.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_FALSE(processor.lastLoadSucceeded.load());
    processor.loadInstrument(-1, file("missing.zub"), {}, false);
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
}

TEST_F(LoadingTest, APathMatchingAListedFileIgnoringCaseTakesItsIndexAndLoadsAsWritten)
{
    writeInstrument(file("one.zub"), "One");
    writeInstrument(file("Two.zub"), "Two");
    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    ASSERT_TRUE(waitForLoader(processor));

    // Files open whatever the letter case of their names.
    const juce::String asWritten = juce::String(library.path()) + "/TWO.ZUB";
    processor.loadInstrument(-1, asWritten, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_TRUE(processor.lastLoadSucceeded.load());
    EXPECT_EQ(processor.instrument.name, "Two");
    EXPECT_EQ(processor.getCurrentInstrumentPath(), asWritten);
    EXPECT_EQ(processor.getCurrentProgramIndex(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0); // the path is not in the list as written
}

TEST_F(LoadingTest, AFailedLoadKeepsTheInstrumentLoadedBefore)
{
    const auto a = writeInstrument(file("a.zub"), "A");
    CVesp processor;
    processor.loadInstrument(-1, a, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    ASSERT_TRUE(processor.lastLoadSucceeded.load());

    fixtures::writeFile(file("bad.zub"), fixtures::Bytes { 'N', 'O', 'P', 'E' });
    processor.loadInstrument(-1, file("bad.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_FALSE(processor.lastLoadSucceeded.load());
    EXPECT_EQ(processor.getCurrentInstrumentPath(), juce::String(a));
    EXPECT_EQ(processor.getRequestedInstrumentPath(), juce::String(file("bad.zub")));
    EXPECT_FALSE(processor.isLoading.load());
}

TEST_F(LoadingTest, IsLoadingStaysSetWhileAnyLoadIsQueuedAndDroppedLoadsNeverRun)
{
    const auto stalled = writeStallingInstrument(file("stalled.zub"), "Stalled");
    const auto a = writeInstrument(file("a.zub"), "A");
    const auto b = writeInstrument(file("b.zub"), "B");
    CVesp processor;
    auto& question = installQuestion(processor);
    question.answerAtOnce = false;

    processor.loadInstrument(-1, stalled, {}, false);
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));

    // Each request waits for the running job a while, then queues behind it;
    // the second drops the first, which has not started.
    processor.loadInstrument(-1, a, {}, false);
    processor.loadInstrument(-1, b, {}, false);
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 2);
    EXPECT_TRUE(processor.isLoading.load());

    question.pending(std::nullopt);
    bool clearedEarly = false;
    bool loadedA = false;
    ASSERT_TRUE(pumpMessagesUntil([&]
    {
        loadedA = loadedA || processor.instrument.name == "A";
        if (!processor.isLoading.load() && processor.getCurrentInstrumentPath() != juce::String(b))
            clearedEarly = true;
        return processor.loaderPool.getNumJobs() == 0;
    }));
    EXPECT_FALSE(clearedEarly);
    EXPECT_FALSE(loadedA);
    EXPECT_EQ(processor.instrument.name, "B");
    EXPECT_FALSE(processor.isLoading.load());
    EXPECT_EQ(processor.jobsInFlight, 0);
}

TEST_F(LoadingTest, AShortLoadWithAnEditorNeverShowsTheOverlay)
{
    fixtures::ZubFile coloured = plugintest::toneInstrument("Coloured");
    coloured.settings.colour = int32_t(0xff3a6ea5u);
    const auto path = writeInstrument(file("coloured.zub"), coloured);
    CVesp processor;
    TestEditor editor(processor);
    HostListener host;
    processor.addListener(&host);

    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    const std::vector<std::string> expected = { "colour ff3a6ea5", "show 1000", "hide", "loaded" };
    EXPECT_EQ(editor.calls, expected);
    EXPECT_FALSE(editor.overlayEverShown);
    EXPECT_FALSE(editor.isOverlayTimerRunning());
    ASSERT_FALSE(editor.progress.empty());
    EXPECT_EQ(editor.progress.back(), 0.0f); // one zone: reported at 0 of 1
    EXPECT_FALSE(editor.calledOffMessageThread);
    // The host heard of the new program.
    EXPECT_GE(host.changes, 1);
    EXPECT_TRUE(host.programChanged);
    processor.removeListener(&host);
}

TEST_F(LoadingTest, ARequestFromAHostThreadReachesTheEditorOnTheMessageThread)
{
    const auto path = writeInstrument(file("a.zub"), "A");
    CVesp processor;
    TestEditor editor(processor);
    std::thread host([&] { processor.setStateInformation(path.c_str(), int(path.size() + 1)); });
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor.calls.size() >= 4; }));
    host.join();
    ASSERT_TRUE(waitForLoader(processor));
    const std::vector<std::string> expected = { "colour 0", "show 1000", "hide", "loaded" };
    EXPECT_EQ(editor.calls, expected);
    EXPECT_FALSE(editor.calledOffMessageThread);
}

TEST_F(LoadingTest, AFailedLoadShowsItsFileOnlyWithAnEditor)
{
    CVesp processor;
    std::vector<std::pair<juce::String, juce::String>> shown;
    processor.showLoadFailure = [&](const juce::String& title, const juce::String& text) { shown.push_back({ title, text }); };
    HostListener host;
    processor.addListener(&host);

    processor.loadInstrument(-1, file("absent.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    EXPECT_TRUE(shown.empty());

    {
        TestEditor editor(processor);
        processor.loadInstrument(-1, file("other absent.zub"), {}, false);
        ASSERT_TRUE(waitForLoader(processor));
        pumpPendingMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, "Palovine");
        EXPECT_EQ(shown[0].second, "Unable to load this instrument: " + juce::String(file("other absent.zub")));
        const std::vector<std::string> expected = { "colour 0", "show 1000", "hide" };
        EXPECT_EQ(editor.calls, expected);
    }
    EXPECT_EQ(host.changes, 0); // no success, no notification
    processor.removeListener(&host);
}

// A host without a display (a headless render) may still open the editor:
// the failure cannot be shown in a box there, and goes to JUCE's log.
TEST_F(LoadingTest, WithoutADisplayAFailedLoadIsLoggedInsteadOfShown)
{
    if (guitest::hasDisplay())
        GTEST_SKIP() << "a display is present";
    struct Log : public juce::Logger
    {
        void logMessage(const juce::String& message) override { lines.add(message); }
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger(&log);

    CVesp processor; // the real failure message
    {
        TestEditor editor(processor);
        processor.loadInstrument(-1, file("absent.zub"), {}, false);
        ASSERT_TRUE(waitForLoader(processor));
        pumpPendingMessages();
    }
    juce::Logger::setCurrentLogger(nullptr);
    EXPECT_EQ(log.lines,
              juce::StringArray("Palovine: Unable to load this instrument: " + juce::String(file("absent.zub"))));
    EXPECT_FALSE(processor.lastLoadSucceeded.load());
}

TEST_F(LoadingTest, TheHostHearsOfEverySuccessfulLoadAndRestoreWithoutAnEditor)
{
    const auto path = writeInstrument(file("a.zub"), "A");
    CVesp processor;
    HostListener host;
    processor.addListener(&host);
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    EXPECT_EQ(processor.instrument.name, "A");
    EXPECT_EQ(host.changes, 1);
    EXPECT_TRUE(host.programChanged);
    EXPECT_TRUE(host.parameterInfoChanged);
    // Posted by the loader, heard on the message thread.
    EXPECT_FALSE(host.offMessageThread);

    // The saved state of the same instrument: only its settings are restored.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    processor.setStateInformation(state.getData(), int(state.getSize()));
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    EXPECT_EQ(host.changes, 2);

    // A load that fails tells nothing.
    processor.loadInstrument(-1, file("absent.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    EXPECT_EQ(host.changes, 2);
    EXPECT_FALSE(host.offMessageThread);
    processor.removeListener(&host);
}

TEST_F(LoadingTest, ProgressAsksTheLoadToStopOnlyWhenThePoolStopsItsJob)
{
    CVesp processor;
    EXPECT_TRUE(processor.loadProgress(0.5f, "G", "s.wav")); // not on the loader thread

    juce::WaitableEvent started;
    std::atomic<int> answersTrue { 0 };
    std::atomic<bool> stopped { false };
    processor.loaderPool.addJob([&]
    {
        started.signal();
        while (processor.loadProgress(0.5f, "G", "s.wav"))
        {
            ++answersTrue;
            juce::Thread::sleep(1);
        }
        stopped = true;
    });
    ASSERT_TRUE(started.wait(20000));
    // A new request never stops a running job; the destruction's stop does.
    EXPECT_FALSE(processor.loaderPool.removeAllJobs(false, 20));
    EXPECT_GT(answersTrue.load(), 0);
    EXPECT_TRUE(processor.loaderPool.removeAllJobs(true, 20000));
    EXPECT_TRUE(stopped.load());
}

TEST_F(LoadingTest, DestroyingTheProcessorDuringAQuestionReleasesTheLoadAndLeavesNothingPending)
{
    std::vector<std::string> samples = { "gone.wav" };
    samples.resize(50, "tone.wav");
    const auto path = writeInstrument(file("big.zub"), plugintest::toneInstrument("Big", "Velloran Tests", 1, samples));
    auto processor = std::make_unique<CVesp>();
    auto& question = installQuestion(*processor);
    question.answerAtOnce = false;
    auto editor = std::make_unique<TestEditor>(*processor);

    processor->loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));
    EXPECT_EQ(question.titles, juce::StringArray("Locate Sample Folder for gone.wav"));
    auto answerLater = question.pending;

    editor.reset();
    processor.reset(); // the waiting job is released and stopped; the question is dropped
    // An answer that comes after the processor has gone reaches nothing.
    answerLater(juce::String(library.path()));
    pumpPendingMessages();
}
