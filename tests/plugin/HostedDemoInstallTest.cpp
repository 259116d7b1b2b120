// The demo command's install step, run into a scratch home as a new user's
// first command runs it: both plug-ins go where Linux hosts look for them and
// the demo instruments into the instrument folder each reads by default,
// beside it, leaving what the user already had there. Each installed
// plug-in, hosted as a host does with that home on its first start, lists the
// two demo instruments as programs whose names tell them apart, and plays
// program 0.

#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"

#include "../tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using plugintest::HostedPlugin;

const std::string kInstallScript = VELLORAN_INSTALL_SCRIPT;
const std::string kMakeDemoTool = VELLORAN_MAKE_DEMO_TOOL;

// Runs the command with this process's HOME; its exit status.
int runCommand(const std::vector<std::string>& words)
{
    std::string command;
    for (const std::string& word : words)
        command += tooltest::shellQuoted(word) + " ";
    const int status = std::system((command + "</dev/null").c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files the demo command puts into an instrument folder, relative to it.
std::vector<std::string> demoFiles(const juce::File& demo)
{
    std::vector<std::string> files { "demo.zub", "demo-waves.zub" };
    for (const auto& entry : juce::RangedDirectoryIterator(demo.getChildFile("demo-samples"), false, "*.wav"))
        files.push_back("demo-samples/" + entry.getFile().getFileName().toStdString());
    return files;
}

class HostedDemoInstallTest : public ::testing::Test
{
protected:
    const juce::ScopedJuceInitialiser_GUI juceInit;
    plugintest::ScopedHome home;
    fixtures::TempDir work;
};
} // namespace

TEST_F(HostedDemoInstallTest, PutsTheDemoBesideBothPluginsKeepingTheUsersFilesAndEachPlaysItsPrograms)
{
    const juce::File demo(work.file("demo"));
    ASSERT_EQ(runCommand({ kMakeDemoTool, demo.getFullPathName().toStdString() }), 0);

    // What the user had in one of the folders: an old copy of a demo file,
    // which is replaced, and files of their own, which stay.
    const juce::File vst3Folder = home.file().getChildFile(".vst3/VespWin.instruments");
    const juce::File vst2Folder = home.file().getChildFile(".vst/VespWin.instruments");
    ASSERT_TRUE(vst3Folder.getChildFile("demo-samples").createDirectory());
    ASSERT_TRUE(vst3Folder.getChildFile("demo.zub").replaceWithText("an old copy"));
    ASSERT_TRUE(vst3Folder.getChildFile("notes.txt").replaceWithText("mine"));
    ASSERT_TRUE(vst3Folder.getChildFile("demo-samples/mine.wav").replaceWithText("mine too"));

    // Run twice, as a user who runs the demo command again does.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(runCommand({ "bash", kInstallScript, VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY,
                               demo.getFullPathName().toStdString() }),
                  0);

    const std::vector<std::string> files = demoFiles(demo);
    ASSERT_EQ(files.size(), 2u + 32u);
    for (const juce::File& folder : { vst3Folder, vst2Folder })
        for (const std::string& file : files)
            EXPECT_EQ(fixtures::readFile(folder.getChildFile(file).getFullPathName().toStdString()),
                      fixtures::readFile(demo.getChildFile(file).getFullPathName().toStdString()))
                << folder.getFullPathName() << ": " << file;
    EXPECT_EQ(vst3Folder.getChildFile("notes.txt").loadFileAsString(), "mine");
    EXPECT_EQ(vst3Folder.getChildFile("demo-samples/mine.wav").loadFileAsString(), "mine too");

    const struct
    {
        const char* installed;
        juce::File folder;
    } plugins[] = { { ".vst3/VespWin.vst3", vst3Folder }, { ".vst/VespWin.so", vst2Folder } };
    for (const auto& installed : plugins)
    {
        SCOPED_TRACE(installed.installed);
        // A first start: no folder remembered yet, so the plug-in reads the one beside it.
        home.settingsFile().deleteFile();
        HostedPlugin host(home.file().getChildFile(installed.installed).getFullPathName());
        ASSERT_NE(host.instance, nullptr);
        auto& plugin = *host.instance;

        ASSERT_EQ(plugin.getNumPrograms(), 2);
        juce::StringArray names { plugin.getProgramName(0), plugin.getProgramName(1) };
        const juce::String first = names[0];
        names.sort(false);
        EXPECT_EQ(names, juce::StringArray({ "Velloran Demo", "Velloran Demo WAV files" })) << names.joinIntoString("|");

        // Program 0 is what the plug-in loads first.
        const juce::String firstFile = first == "Velloran Demo" ? "demo.zub" : "demo-waves.zub";
        plugin.setNonRealtime(true);
        plugin.prepareToPlay(44100.0, 512);
        ASSERT_TRUE(plugintest::waitForInstrument(plugin, installed.folder.getChildFile(firstFile).getFullPathName()));
        EXPECT_GT(plugintest::renderNote(plugin).getMagnitude(0, 612, 1436), 0.01f);
        plugin.releaseResources();
    }
}
