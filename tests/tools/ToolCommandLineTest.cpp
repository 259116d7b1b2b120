// Every command-line tool, run as a user runs it: --help and -h print its
// usage on standard output with exit status 0, wherever they stand; an option
// it does not know, also one written with a single "-" where a path is
// expected, is refused with one line and the usage on standard error and exit
// status 2. Neither creates a file or a folder.

#include "ToolTestSupport.h"
#include "WaveFixtures.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
struct Tool
{
    const char* name;
    const char* path;
};

const Tool kTools[] = {
    { "velloran-render", VELLORAN_RENDER_TOOL },
    { "velloran-panel", VELLORAN_PANEL_TOOL },
    { "velloran-make-demo", VELLORAN_MAKE_DEMO_TOOL },
    { "velloran-draw-resources", VELLORAN_DRAW_RESOURCES_TOOL },
};

struct CommandLine
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
};

const CommandLine kCommandLines[] = {
    { "Help", { "--help" }, 0 },
    { "ShortHelp", { "-h" }, 0 },
    { "HelpAfterAPath", { "out", "--help" }, 0 },
    { "UnknownOption", { "--bogus" }, 2 },
    { "UnknownShortOptionBeforeAPath", { "-x", "out" }, 2 },
    { "LoneDashAsAPath", { "-" }, 2 },
};

void PrintTo(const Tool& tool, std::ostream* os)
{
    *os << tool.name;
}

void PrintTo(const CommandLine& commandLine, std::ostream* os)
{
    *os << commandLine.name;
}

class ToolCommandLineTest : public ::testing::TestWithParam<std::tuple<Tool, CommandLine>>
{
};

TEST_P(ToolCommandLineTest, AnswersHelpAndRefusesUnknownOptionsWithItsUsageCreatingNothing)
{
    const auto& [tool, commandLine] = GetParam();
    fixtures::TempDir scratch;
    const juce::File work(scratch.file("work"));
    ASSERT_TRUE(work.createDirectory());

    const tooltest::RunResult result =
        tooltest::run(tool.path, commandLine.arguments, scratch, work.getFullPathName().toStdString());

    EXPECT_EQ(result.exitCode, commandLine.exitCode) << result.err;
    const std::string usage = std::string("usage: ") + tool.name + " ";
    if (commandLine.exitCode == 0)
    {
        EXPECT_EQ(result.out.rfind(usage, 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
    }
    else
    {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(std::string(tool.name) + ": unknown option ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("\n" + usage), std::string::npos) << result.err;
    }
    EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolCommandLineTest,
                         ::testing::Combine(::testing::ValuesIn(kTools), ::testing::ValuesIn(kCommandLines)),
                         [](const auto& test)
                         {
                             std::string tool;
                             for (const char* c = std::get<0>(test.param).name; *c != 0; ++c)
                                 if (juce::CharacterFunctions::isLetterOrDigit(*c))
                                     tool += *c;
                             return tool + "_" + std::get<1>(test.param).name;
                         });
} // namespace
