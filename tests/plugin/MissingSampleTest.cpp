// The search for samples that did not open while an instrument loads: below
// the folder the instrument expects them in, below the folder chosen last,
// then the question; and the answer handed back to the engine.

#include "CVesp.h"
#include "model/KelGroup.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace plugintest;

namespace
{
class MissingSampleTest : public plugintest::ProcessorTestBase
{
protected:
    CVesp processor;
    plugintest::TestSampleFolderQuestion& question = installQuestion(processor);

    // Loads an instrument of one group whose zones name these samples.
    void load(const std::vector<std::string>& samples)
    {
        const auto path = writeInstrument(file("Lib/Keys/keys.zub"),
                                          plugintest::toneInstrument("Keys", "Velloran Tests", 1, samples));
        processor.loadInstrument(-1, path, {}, false);
        ASSERT_TRUE(waitForLoader(processor));
        ASSERT_TRUE(processor.lastLoadSucceeded.load());
    }

    int zones() const { return processor.instrument.getGroup(0)->getNumZones(); }

    juce::String missingFolderSetting() const { return processor.settings->getValue("missing folder", "(unset)"); }
};
} // namespace

TEST_F(MissingSampleTest, ASampleMovedIntoASubFolderIsFoundWithoutAsking)
{
    // Stored as "Samples\\C4.wav" beside the instrument; now in a sub-folder,
    // its name in other letter case.
    writeToneWave(file("Lib/Keys/Samples/moved/deeper/c4.WAV"));
    load({ "Samples\\C4.wav" });
    EXPECT_EQ(zones(), 1);
    EXPECT_TRUE(question.titles.isEmpty());
    EXPECT_EQ(missingFolderSetting(), "(unset)");
}

TEST_F(MissingSampleTest, TwoSamplesInANewlyChosenFolderAskOnce)
{
    fixtures::TempDir chosen;
    writeToneWave(chosen.file("Found/a.wav"));
    writeToneWave(chosen.file("b.wav"));
    question.answer = juce::String(chosen.path());

    load({ "a.wav", "b.wav" });
    EXPECT_EQ(zones(), 2);
    EXPECT_EQ(question.titles, juce::StringArray("Locate Sample Folder for a.wav"));
    EXPECT_EQ(missingFolderSetting(), juce::String(chosen.path()));
}

TEST_F(MissingSampleTest, StoredWindowsPathsAreLookedForByTheirFileNameInTheChosenFolder)
{
    fixtures::TempDir remembered;
    writeToneWave(remembered.file("Piano/C4.wav"));
    writeToneWave(remembered.file("D4.wav"));
    processor.settings->setValue("missing folder", juce::String(remembered.path()));

    load({ "C:\\Old Library\\Piano\\C4.wav", "\\Samples/D4.wav" });
    EXPECT_EQ(zones(), 2);
    EXPECT_TRUE(question.titles.isEmpty());
}

TEST_F(MissingSampleTest, ACancelledQuestionAnswersEmptyAndKeepsTheSetting)
{
    fixtures::TempDir remembered;
    processor.settings->setValue("missing folder", juce::String(remembered.path()));
    question.answer = std::nullopt;

    load({ "gone.wav", "tone.wav" });
    EXPECT_EQ(zones(), 1);
    ASSERT_EQ(question.titles.size(), 1);
    // The chooser starts at the folder chosen last.
    EXPECT_EQ(question.startFolders[0], juce::File(juce::String(remembered.path())));
    EXPECT_EQ(missingFolderSetting(), juce::String(remembered.path()));
}

TEST_F(MissingSampleTest, AChosenFolderIsRememberedEvenWithoutTheSample)
{
    fixtures::TempDir chosen;
    question.answer = juce::String(chosen.path());
    load({ "gone.wav", "tone.wav" });
    EXPECT_EQ(zones(), 1);
    EXPECT_EQ(missingFolderSetting(), juce::String(chosen.path()));
}

TEST_F(MissingSampleTest, TheEngineGetsTheAnswerOnlyWhenItFitsItsBuffer)
{
    // Three nested folders of 180 characters: the path runs past 511 bytes.
    fixtures::TempDir chosen;
    const std::string longName(180, 'l');
    const std::string deep = chosen.file(longName + "/" + longName + "/" + longName + "/x.wav");
    ASSERT_GT(deep.size(), 511u);
    writeToneWave(deep);
    writeToneWave(chosen.file("short.wav"));
    question.answer = juce::String(chosen.path());

    const auto ask = [&](const std::string& sample, std::vector<char>& buffer)
    {
        // The question is asked on the loader's side and answered on the message thread.
        std::atomic<bool> done { false };
        std::thread loader([&] {
            processor.locateMissingSample(sample, buffer.data());
            done = true;
        });
        EXPECT_TRUE(pumpMessagesUntil([&] { return done.load(); }));
        loader.join();
    };

    std::vector<char> buffer(600, 0x7f);
    std::fill(buffer.begin(), buffer.begin() + 512, 0);
    ask(library.file("x.wav"), buffer);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(buffer[i], 0) << "byte " << i;
    for (size_t i = 512; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0x7f) << "byte " << i;

    std::fill(buffer.begin(), buffer.begin() + 512, 0);
    ask(library.file("short.wav"), buffer);
    EXPECT_EQ(std::string(buffer.data()), chosen.file("short.wav"));
}

TEST_F(MissingSampleTest, AQuestionAskedOnTheMessageThreadItselfCannotWaitAndAnswersEmpty)
{
    // A question asked on the message thread itself cannot wait for a later answer.
    question.answerAtOnce = false;
    std::vector<char> buffer(512, 0);
    processor.locateMissingSample(library.file("gone.wav"), buffer.data());
    EXPECT_EQ(buffer[0], 0);
    ASSERT_NE(question.pending, nullptr);
    question.pending(juce::String(library.path())); // too late: dropped
    EXPECT_EQ(buffer[0], 0);
}
