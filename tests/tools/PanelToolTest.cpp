// velloran-panel draws the plug-in's editor for an instrument into a PNG, and
// velloran-draw-resources draws the panel's built-in pictures; both run as
// child processes, as a user runs them. The pictures are checked where the
// layouts and the instruments fix them: the panel's size, the scale, the
// meters of the built-in layout at the level asked for, a knob showing the
// instrument's gain, the loading and no-instruments overlays, the demo's own
// background. Bad input is refused with one line on stderr.

#include "ToolTestSupport.h"
#include "ZubFixtures.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const std::string kPanelTool = VELLORAN_PANEL_TOOL;
const std::string kDrawResourcesTool = VELLORAN_DRAW_RESOURCES_TOOL;
const std::string kMakeDemoTool = VELLORAN_MAKE_DEMO_TOOL;
const std::string kResourcesDir = VELLORAN_RESOURCES_DIR;

using tooltest::run;
using tooltest::RunResult;

juce::Image readPng(const std::string& path)
{
    const fixtures::Bytes bytes = fixtures::readFile(path);
    return bytes.empty() ? juce::Image() : juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
}

// An instrument file with the built-in layout and no picture of its own.
std::string writeDefaultPanelInstrument(const fixtures::TempDir& dir, const std::string& name)
{
    fixtures::ZubFile file;
    file.name = "Plain";
    const fixtures::Bytes layout = fixtures::readFile(kResourcesDir + "/defaultLayoutXml.xml");
    file.layout.assign(layout.begin(), layout.end());
    file.addGroup("Main");
    const std::string path = dir.file(name);
    EXPECT_TRUE(fixtures::writeZub(path, file));
    return path;
}

// A copy of the picture as NAME.png in $VELLORAN_SNAPSHOT_DIR, when that is set, to look at.
void keepForLooking(const std::string& path, const std::string& name)
{
    const char* folder = std::getenv("VELLORAN_SNAPSHOT_DIR");
    if (folder != nullptr && *folder != 0)
        fixtures::writeFile(std::string(folder) + "/" + name + ".png", fixtures::readFile(path));
}

// The pixels where two pictures of one size differ, inside `area` or, with
// `outside` set, everywhere but there (the whole picture by default).
int countDifferences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {}, bool outside = true)
{
    int differences = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (area.contains(x, y) != outside && a.getPixelAt(x, y) != b.getPixelAt(x, y))
                ++differences;
    return differences;
}

class PanelToolTest : public ::testing::Test
{
protected:
    fixtures::TempDir dir;
};
} // namespace

TEST_F(PanelToolTest, DrawsTheBuiltInPanelAtItsSizeWithTheMetersLit)
{
    const std::string instrument = writeDefaultPanelInstrument(dir, "plain.zub");
    const RunResult result = run(kPanelTool, { instrument, dir.file("panel.png") }, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.empty());

    keepForLooking(dir.file("panel.png"), "velloran-panel-default");
    const juce::Image panel = readPng(dir.file("panel.png"));
    ASSERT_TRUE(panel.isValid());
    EXPECT_EQ(panel.getWidth(), 593);
    EXPECT_EQ(panel.getHeight(), 242);
    // The two meters of the built-in layout, at (479, 67) and (485, 67), show
    // the built-in meter picture fully lit.
    for (const int x : { 479, 480, 485, 486 })
    {
        EXPECT_EQ(panel.getPixelAt(x, 67).getARGB(), 0xffe1e1e1u) << x;
        EXPECT_EQ(panel.getPixelAt(x, 80).getARGB(), 0xffe1e1e1u) << x;
    }
}

TEST_F(PanelToolTest, ScaleMultipliesThePicturesSize)
{
    const std::string instrument = writeDefaultPanelInstrument(dir, "plain.zub");
    const RunResult result = run(kPanelTool, { instrument, dir.file("big.png"), "--scale", "2" }, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const juce::Image panel = readPng(dir.file("big.png"));
    EXPECT_EQ(panel.getWidth(), 1186);
    EXPECT_EQ(panel.getHeight(), 484);
    // Inside the first segment of the first meter (rows 67 and 68).
    EXPECT_EQ(panel.getPixelAt(2 * 479 + 1, 2 * 67 + 1).getARGB(), 0xffe1e1e1u);

    ASSERT_EQ(run(kPanelTool, { instrument, dir.file("small.png"), "--scale=0.25" }, dir).exitCode, 0);
    EXPECT_EQ(readPng(dir.file("small.png")).getWidth(), 148); // 148.25 rounded
}

TEST_F(PanelToolTest, DrawsTheDemosOwnPanel)
{
    const std::string folder = dir.file("demo");
    ASSERT_EQ(run(kMakeDemoTool, { folder }, dir).exitCode, 0);
    const RunResult result = run(kPanelTool, { folder + "/demo.zub", dir.file("demo.png") }, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    keepForLooking(dir.file("demo.png"), "velloran-panel-demo");
    const juce::Image panel = readPng(dir.file("demo.png"));
    ASSERT_TRUE(panel.isValid());
    EXPECT_EQ(panel.getWidth(), 720);
    EXPECT_EQ(panel.getHeight(), 320);
    // The header is drawn in the instrument's colour (0xff3a6ea5) at its top row.
    EXPECT_EQ(panel.getPixelAt(2, 0).getARGB(), 0xff3a6ea5u);

    // The demo with wave files carries the same panel; only its name, in the
    // display's first line, tells it apart.
    ASSERT_EQ(run(kPanelTool, { folder + "/demo-waves.zub", dir.file("waves.png") }, dir).exitCode, 0);
    const juce::Image waves = readPng(dir.file("waves.png"));
    const juce::Rectangle<int> nameLabel(24, 56, 340, 26);
    EXPECT_EQ(countDifferences(panel, waves, nameLabel, true), 0);
    EXPECT_GT(countDifferences(panel, waves, nameLabel, false), 0);
}

TEST_F(PanelToolTest, KnobsShowTheInstrumentsSettingsAndMetersTheLevelAskedFor)
{
    // Two instruments that differ only in their gain: only the gain knob,
    // at (393, 124) and 40 x 40, looks different.
    const std::string quiet = writeDefaultPanelInstrument(dir, "quiet.zub");
    fixtures::ZubFile loud;
    loud.name = "Plain";
    const fixtures::Bytes layout = fixtures::readFile(kResourcesDir + "/defaultLayoutXml.xml");
    loud.layout.assign(layout.begin(), layout.end());
    loud.addGroup("Main");
    loud.settings.gain = -30.0f;
    ASSERT_TRUE(fixtures::writeZub(dir.file("loud.zub"), loud));
    ASSERT_EQ(run(kPanelTool, { quiet, dir.file("quiet.png") }, dir).exitCode, 0);
    ASSERT_EQ(run(kPanelTool, { dir.file("loud.zub"), dir.file("loud.png") }, dir).exitCode, 0);
    const juce::Image a = readPng(dir.file("quiet.png"));
    const juce::Image b = readPng(dir.file("loud.png"));
    const juce::Rectangle<int> gainKnob(393, 124, 40, 40);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                ++(gainKnob.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);

    // The meters (14 rows at (479, 67)) at -100 dB show nothing lit, at -15 dB their lower half.
    ASSERT_EQ(run(kPanelTool, { quiet, dir.file("silent.png"), "--level", "-100" }, dir).exitCode, 0);
    ASSERT_EQ(run(kPanelTool, { quiet, dir.file("half.png"), "--level=-15" }, dir).exitCode, 0);
    keepForLooking(dir.file("half.png"), "velloran-panel-half-level");
    const juce::Image silent = readPng(dir.file("silent.png"));
    const juce::Image half = readPng(dir.file("half.png"));
    for (const int x : { 479, 485 })
    {
        EXPECT_NE(silent.getPixelAt(x, 67).getARGB(), 0xffe1e1e1u) << x;
        EXPECT_NE(silent.getPixelAt(x, 80).getARGB(), 0xffe1e1e1u) << x;
        EXPECT_NE(half.getPixelAt(x, 67).getARGB(), 0xffe1e1e1u) << x;
        EXPECT_EQ(half.getPixelAt(x, 80).getARGB(), 0xffe1e1e1u) << x;
    }
}

TEST_F(PanelToolTest, DrawsTheLoadingAndTheNoInstrumentsOverlays)
{
    fixtures::ZubFile coloured;
    coloured.layout = "<Player width=\"400\" height=\"300\"/>";
    coloured.settings.colour = int32_t(0xff336699u);
    coloured.addGroup("Main");
    ASSERT_TRUE(fixtures::writeZub(dir.file("coloured.zub"), coloured));

    const RunResult loading =
        run(kPanelTool, { dir.file("coloured.zub"), dir.file("loading.png"), "--overlay", "loading", "--progress", "0.5" },
            dir);
    ASSERT_EQ(loading.exitCode, 0) << loading.err;
    keepForLooking(dir.file("loading.png"), "velloran-panel-loading");
    const juce::Image waiting = readPng(dir.file("loading.png"));
    EXPECT_EQ(waiting.getWidth(), 400);
    EXPECT_EQ(waiting.getHeight(), 300);
    // The whole editor in the instrument's colour; the bar (from x 50, below
    // the spinner and the hint) filled on its left half only.
    EXPECT_EQ(waiting.getPixelAt(5, 5).getARGB(), 0xff336699u);
    EXPECT_EQ(waiting.getPixelAt(394, 294).getARGB(), 0xff336699u);
    const int barMiddle = (300 - 125) / 2 + 50 + 10 + 50 + 10 + 12;
    EXPECT_NE(waiting.getPixelAt(60, barMiddle).getARGB(), 0xff336699u);
    EXPECT_EQ(waiting.getPixelAt(330, barMiddle).getARGB(), 0xff336699u);

    const RunResult none = run(kPanelTool, { "--overlay", "no-instruments", dir.file("none.png") }, dir);
    ASSERT_EQ(none.exitCode, 0) << none.err;
    keepForLooking(dir.file("none.png"), "velloran-panel-no-instruments");
    const juce::Image empty = readPng(dir.file("none.png"));
    EXPECT_EQ(empty.getWidth(), 600);
    EXPECT_EQ(empty.getHeight(), 250);
    EXPECT_EQ(empty.getPixelAt(5, 5).getARGB(), 0xffd3d3d3u);
    // The "Choose folder..." button at (225, 110), 150 x 30.
    EXPECT_NE(empty.getPixelAt(230, 125).getARGB(), 0xffd3d3d3u);
}

TEST_F(PanelToolTest, RefusesWhatItCannotDraw)
{
    fixtures::ZubFile broken;
    broken.layout = "<Player><Label></Player>";
    ASSERT_TRUE(fixtures::writeZub(dir.file("broken.zub"), broken));
    fixtures::ZubFile panelRoot;
    panelRoot.layout = "<Panel/>";
    ASSERT_TRUE(fixtures::writeZub(dir.file("panel-root.zub"), panelRoot));
    fixtures::ZubFile empty;
    empty.layout = "<Player width=\"0\"/>";
    ASSERT_TRUE(fixtures::writeZub(dir.file("empty.zub"), empty));
    const std::string plain = writeDefaultPanelInstrument(dir, "plain.zub");

    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        { { dir.file("broken.zub"), dir.file("out.png") }, 1, "Layout XML Format Error: unmatched tags" },
        { { dir.file("panel-root.zub"), dir.file("out.png") }, 1, "No Player Node found" },
        { { dir.file("empty.zub"), dir.file("out.png") }, 1, "0 x 250" },
        { { dir.file("missing.zub"), dir.file("out.png") }, 1, "cannot read the instrument file" },
        { { plain, dir.file("no-such-folder/out.png") }, 1, "cannot write" },
        { { plain, dir.file("out.png"), "--scale", "0" }, 2, "--scale" },
        { { plain, dir.file("out.png"), "--scale", "9" }, 2, "--scale" },
        { { plain, dir.file("out.png"), "--scale", "-1" }, 2, "--scale" },
        { { plain, dir.file("out.png"), "--scale", "40" }, 2, "--scale" },
        { { plain, dir.file("out.png"), "--scale" }, 2, "--scale needs a number" },
        { { plain }, 2, "needs an instrument file and an output file" },
        { { plain, dir.file("out.png"), "--size" }, 2, "unknown option --size" },
        { { plain, dir.file("out.png"), "--level", "loud" }, 2, "--level takes a number" },
        { { plain, dir.file("out.png"), "--overlay", "menu" }, 2, "--overlay takes loading or no-instruments" },
        { { plain, dir.file("out.png"), "--progress", "0.5" }, 2, "--progress goes with --overlay loading" },
        { { plain, dir.file("out.png"), "--overlay", "loading", "--progress", "2" }, 2, "--progress takes" },
        { { "--overlay", "no-instruments", plain, dir.file("out.png") }, 2, "no instrument file" },
    };
    for (const auto& c : cases)
    {
        const RunResult result = run(kPanelTool, c.arguments, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
        EXPECT_NE(result.err.find(std::string("velloran-panel: ")), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_TRUE(fixtures::readFile(dir.file("out.png")).empty());

    const RunResult help = run(kPanelTool, { "--help" }, dir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: velloran-panel INSTRUMENT.zub OUT.png [--scale N]"), std::string::npos);
}

TEST_F(PanelToolTest, BuiltInPicturesAreTheOnesTheGeneratorDraws)
{
    const RunResult result = run(kDrawResourcesTool, { dir.file("pictures") }, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* name : { "defaultBackgroundImage.png", "defaultButtonImage.png", "defaultMeterImage.png" })
    {
        const juce::Image drawn = readPng(dir.file("pictures") + "/" + name);
        const juce::Image stored = readPng(kResourcesDir + "/" + name);
        ASSERT_TRUE(drawn.isValid()) << name;
        ASSERT_TRUE(stored.isValid()) << name;
        ASSERT_EQ(drawn.getBounds(), stored.getBounds()) << name;
        EXPECT_EQ(countDifferences(drawn, stored), 0) << name << ": run velloran-draw-resources resources";
    }
}
