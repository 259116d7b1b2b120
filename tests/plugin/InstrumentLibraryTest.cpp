// The instrument library: the folder scan (what is listed, in which order,
// under which names), the settings key it writes, and the host's program calls.

#include "CVesp.h"
#include "FolderSearch.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using plugintest::waitForLoader;
using plugintest::writeInstrument;

namespace
{
// Tests built on plugintest::ProcessorTestBase, whose `library`, `home`, `file()` and
// saveInstrumentFolderSetting() give each test a folder to fill with instruments and a settings
// file to read back.
class InstrumentLibraryTest : public plugintest::ProcessorTestBase
{
protected:
    // The file names of the programs, in program order.
    static std::vector<std::string> programFiles(CVesp& processor)
    {
        // Only the last path component is kept, so the order checks compare file names while
        // getInstrumentFiles() itself holds whole paths.
        std::vector<std::string> names;
        for (const auto& path : processor.getInstrumentFiles())
            names.push_back(juce::File(path).getFileName().toStdString());
        return names;
    }

    juce::String savedFolderSetting() const
    {
        // The "(absent)" fallback lets a test tell a key that was never written apart from one
        // stored as an empty list.
        return plugintest::readSetting(home.settingsFile(), CVesp::getInstrumentFolderKey(), "(absent)");
    }
};
} // namespace

// Digits compare by value and case is ignored, so "Piano 2" comes before "piano 3", which comes
// before "Piano 10". Plain text order would put "10" between "1" and "2".
TEST_F(InstrumentLibraryTest, SortsWholePathsNaturallyIgnoringCase)
{
    writeInstrument(file("Piano 10.zub"), "Ten");
    writeInstrument(file("piano 3.zub"), "Three");
    writeInstrument(file("_x.zub"), "Underscore");
    writeInstrument(file("Piano 2.zub"), "Two");

    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    const std::vector<std::string> expected = { "_x.zub", "Piano 2.zub", "piano 3.zub", "Piano 10.zub" };
    EXPECT_EQ(programFiles(processor), expected);
    // Program names come from the instrument name written inside each file, not the file name, and
    // index i pairs with the i-th entry of getInstrumentFiles().
    ASSERT_EQ(processor.getNumPrograms(), 4);
    EXPECT_EQ(processor.getProgramName(0), "Underscore");
    EXPECT_EQ(processor.getProgramName(1), "Two");
    EXPECT_EQ(processor.getProgramName(2), "Three");
    EXPECT_EQ(processor.getProgramName(3), "Ten");
    // A scan that finds files queues a load of program 0, so each test waits for it to finish
    // before the processor goes out of scope.
    EXPECT_TRUE(waitForLoader(processor));
}

// The extension match ignores case, the search descends to any depth, a non-.zub file is skipped
// whatever it holds, and a directory whose name ends in ".zub" is not listed.
TEST_F(InstrumentLibraryTest, ListsInstrumentFilesOfAnyCaseInEverySubFolderOnly)
{
    writeInstrument(file("Deep/Deeper/Organ.ZUB"), "Organ");
    writeInstrument(file("Bell.Zub"), "Bell");
    writeInstrument(file("notes.txt"), "Not an instrument by name");
    ASSERT_TRUE(juce::File(file("Folder.zub")).createDirectory()); // a folder, not a file

    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    const std::vector<std::string> expected = { "Bell.Zub", "Organ.ZUB" };
    EXPECT_EQ(programFiles(processor), expected);
    // The stored entry is the whole path, so a file found three folders down can be opened without
    // searching again.
    EXPECT_EQ(processor.getInstrumentFiles()[1], juce::String(file("Deep/Deeper/Organ.ZUB")));
    EXPECT_TRUE(waitForLoader(processor));
}

// Each file is read during the scan. One with empty maker text and one whose header no longer
// starts right are dropped, and the files around them keep their order.
TEST_F(InstrumentLibraryTest, LeavesOutFilesWithoutMakerTextAndUnreadableOnes)
{
    writeInstrument(file("a.zub"), "First", "Maker A");
    writeInstrument(file("b.zub"), "No maker", "");
    fixtures::ZubImage broken = fixtures::buildZub(plugintest::toneInstrument("Broken"));
    // Only the first byte changes and the rest of the image stays valid, so the file is dropped by
    // the header check alone.
    broken.bytes[0] = 'X'; // not "ZUB "
    fixtures::writeFile(file("c.zub"), broken.bytes);
    writeInstrument(file("d.zub"), "Last", "Maker D");

    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    const std::vector<std::string> expected = { "a.zub", "d.zub" };
    EXPECT_EQ(programFiles(processor), expected);
    // The vendor text is the maker text of the last file examined.
    EXPECT_EQ(processor.getVendorName(), "Maker D");
    EXPECT_TRUE(waitForLoader(processor));

    // When the last file examined has no maker text, the vendor text is empty.
    writeInstrument(file("e.zub"), "Trailing", "");
    // Rescanning replaces the list rather than appending to it. e.zub is dropped like b.zub,
    // leaving two programs, yet its empty maker text still sets the vendor, so "examined" includes
    // rejected files.
    processor.scanInstrumentFolder(library.path());
    EXPECT_EQ(processor.getNumPrograms(), 2);
    EXPECT_EQ(processor.getVendorName(), "");
}

TEST_F(InstrumentLibraryTest, ProgramNamesAreNeverEmptyInsideTheList)
{
    // An empty instrument name falls back to the file name without its extension.
    writeInstrument(file("Bare Keys.zub"), "");
    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    ASSERT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "Bare Keys");
    // Outside the list the name is empty.
    EXPECT_EQ(processor.getProgramName(-1), "");
    EXPECT_EQ(processor.getProgramName(1), "");
    EXPECT_TRUE(waitForLoader(processor));
}

TEST_F(InstrumentLibraryTest, FolderListsMergeQuoteAndRepeat)
{
    fixtures::TempDir second;
    writeInstrument(file("m.zub"), "M");
    writeInstrument(second.file("a.zub"), "A");
    const juce::String first = library.path();
    const juce::String other = second.path();

    CVesp processor;
    // Two folders: merged into one order of whole paths.
    processor.scanInstrumentFolder(first + ";" + other);
    juce::StringArray expected { first + "/m.zub", other + "/a.zub" };
    // Which temporary folder sorts first isn't known in advance. The expected order is therefore
    // computed with the rule under test: upper-cased natural comparison of whole paths.
    std::sort(expected.begin(), expected.end(),
              [](const juce::String& a, const juce::String& b)
              { return a.toUpperCase().compareNatural(b.toUpperCase()) < 0; });
    EXPECT_EQ(processor.getInstrumentFiles(), expected);

    // A folder named twice lists its files twice; empty entries are dropped.
    processor.scanInstrumentFolder(first + "; ;" + first);
    // The entry " " between the separators counts as empty, which shows that entries are trimmed
    // before the emptiness check.
    EXPECT_EQ(processor.getInstrumentFiles(), juce::StringArray(first + "/m.zub", first + "/m.zub"));

    // A quoted folder holding ";" is one folder.
    const juce::File odd = juce::File(first).getChildFile("odd;name");
    writeInstrument(odd.getChildFile("q.zub").getFullPathName().toStdString(), "Q");
    // The surrounding spaces and the quotes are stripped, and the inner ";" is kept instead of
    // splitting the path in two.
    EXPECT_EQ(splitFolderList(" \"" + odd.getFullPathName() + "\" "), juce::StringArray(odd.getFullPathName()));
    processor.scanInstrumentFolder("\"" + odd.getFullPathName() + "\"");
    EXPECT_EQ(processor.getInstrumentFiles(), juce::StringArray(odd.getChildFile("q.zub").getFullPathName()));
    EXPECT_TRUE(waitForLoader(processor));
}

// "back-to-top" points at the scan root and "here" at its own folder, so following either blindly
// would loop. one.zub is still listed once, while "outside" leads out of the root and its file is
// listed too.
TEST_F(InstrumentLibraryTest, FollowsLinkedFoldersButNeverRoundACycle)
{
    fixtures::TempDir elsewhere;
    writeInstrument(file("Sub/one.zub"), "One");
    writeInstrument(elsewhere.file("linked.zub"), "Linked");
    // symlink returns 0 on success. Sub already exists because one.zub was written into it first.
    ASSERT_EQ(symlink(library.path().c_str(), file("Sub/back-to-top").c_str()), 0);
    ASSERT_EQ(symlink(".", file("Sub/here").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), file("outside").c_str()), 0);

    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    const std::vector<std::string> expected = { "linked.zub", "one.zub" };
    EXPECT_EQ(programFiles(processor), expected);
    EXPECT_TRUE(waitForLoader(processor));
}

TEST_F(InstrumentLibraryTest, AScanThatFindsNothingQueuesNoLoadAndKeepsTheSetting)
{
    CVesp processor;
    // This names a path that was never created, so the scan finds no folder at all.
    processor.scanInstrumentFolder(library.file("missing"));
    EXPECT_EQ(processor.getNumPrograms(), 0);
    // No job, no loading flag and no requested path show that an empty result queues nothing. The
    // folder setting is also left unwritten.
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
    EXPECT_FALSE(processor.isLoading.load());
    EXPECT_EQ(processor.getRequestedInstrumentPath(), "");
    EXPECT_EQ(savedFolderSetting(), "(absent)");
    EXPECT_EQ(processor.instrument.name, "Untitled"); // the engine keeps what it holds
}

TEST_F(InstrumentLibraryTest, AScanThatFindsFilesLoadsProgramZeroAndStoresTheListAsPassed)
{
    writeInstrument(file("b.zub"), "Second");
    writeInstrument(file("a.zub"), "First");
    CVesp processor;
    // The quotes and spaces around the folder are kept in the setting exactly as passed, while the
    // scan itself strips them.
    const juce::String asPassed = " \"" + juce::String(library.path()) + "\" ";
    processor.scanInstrumentFolder(asPassed);
    // Stored at once, before the processor saves on its own.
    EXPECT_EQ(savedFolderSetting(), asPassed);

    ASSERT_TRUE(waitForLoader(processor));
    // Files are sorted before program 0 is chosen, so it is a.zub even though b.zub was written
    // first.
    EXPECT_EQ(processor.getCurrentInstrumentPath(), juce::String(file("a.zub")));
    EXPECT_EQ(processor.getCurrentProgramIndex(), 0);
    EXPECT_EQ(processor.instrument.name, "First");
    EXPECT_TRUE(processor.lastLoadSucceeded.load());
}

TEST_F(InstrumentLibraryTest, TheConstructorScansTheSavedFolder)
{
    writeInstrument(file("Solo.zub"), "Solo", "Its Maker");
    // The folder is written into the settings before the processor exists, so the constructor
    // reads it, scans it and queues the load.
    ASSERT_TRUE(saveInstrumentFolderSetting());
    CVesp processor;
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getVendorName(), "Its Maker");
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_EQ(processor.instrument.name, "Solo");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

TEST_F(InstrumentLibraryTest, ProgramCallsFollowTheLoadedPath)
{
    writeInstrument(file("a.zub"), "A");
    writeInstrument(file("b.zub"), "B");
    writeInstrument(file("c.zub"), "C");
    fixtures::TempDir other;
    writeInstrument(other.file("outside.zub"), "Outside");

    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_EQ(processor.getCurrentProgram(), 0);

    processor.setCurrentProgram(2);
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_EQ(processor.instrument.name, "C");
    EXPECT_EQ(processor.getCurrentProgram(), 2);
    EXPECT_EQ(processor.getCurrentProgramIndex(), 2);

    // A file outside the list keeps the index -1; the host sees program 0.
    processor.loadInstrument(-1, other.file("outside.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_EQ(processor.instrument.name, "Outside");
    EXPECT_EQ(processor.getCurrentProgramIndex(), -1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);

    // Programs outside the list load nothing.
    processor.setCurrentProgram(3);
    processor.setCurrentProgram(-1);
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
    EXPECT_EQ(processor.getRequestedInstrumentPath(), juce::String(other.file("outside.zub")));
}

TEST_F(InstrumentLibraryTest, ARescanStartingWithTheRequestedInstrumentLoadsNothing)
{
    writeInstrument(file("a.zub"), "A");
    CVesp processor;
    processor.scanInstrumentFolder(library.path());
    ASSERT_TRUE(waitForLoader(processor));
    ASSERT_EQ(processor.getCurrentProgramIndex(), 0);

    // The first entry equals the path already requested, so no job is queued. The index still
    // drops to -1, while getCurrentProgram keeps reporting 0.
    processor.scanInstrumentFolder(library.path());
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
    EXPECT_FALSE(processor.isLoading.load());
    EXPECT_EQ(processor.getCurrentProgramIndex(), -1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

// Folders are searched in list order, so second's nested Kick.WAV wins over first's kick.wav. The
// name matches regardless of case at any depth, and an absent name gives "".
TEST(FolderSearchTest, FindsTheFirstMatchInListOrderIgnoringCase)
{
    fixtures::TempDir first;
    fixtures::TempDir second;
    plugintest::writeToneWave(second.file("x/Kick.WAV"));
    plugintest::writeToneWave(first.file("deep/er/kick.wav"));
    const juce::String list = juce::String(second.path()) + ";" + juce::String(first.path());
    EXPECT_EQ(findFileInFolders(list, "kick.wav"), juce::String(second.file("x/Kick.WAV")));
    EXPECT_EQ(findFileInFolders(juce::String(first.path()), "KICK.wav"), juce::String(first.file("deep/er/kick.wav")));
    EXPECT_EQ(findFileInFolders(juce::String(first.path()), "snare.wav"), "");
    // Neither entry yields a match: one is relative and the other does not exist. The result is
    // empty even though kick.wav lives under first.
    EXPECT_EQ(findFileInFolders("relative/folder;" + juce::String(first.path()) + "/missing", "kick.wav"), "");
}
