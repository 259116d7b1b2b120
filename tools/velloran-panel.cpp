// velloran-panel: draws the plug-in's editor for an instrument file into a
// PNG picture, with no display and no host: a processor loads the instrument
// as the plug-in does, and its editor draws the player panel from the file's
// layout and background picture (or the built-in ones), in the plug-in's
// look-and-feel, with every control showing the instrument's settings.
//   velloran-panel INSTRUMENT.zub OUT.png [--scale N] [--level DB] [--overlay loading [--progress F]]
//   velloran-panel --overlay no-instruments OUT.png [--scale N]

#include "ArgumentPath.h"
#include "CPlayerGUI.h"
#include "CVesp.h"
#include "CVespGUI.h"
#include "PlayerLayoutXml.h"
#include "ToolArguments.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
// One step of JUCE's message loop: dispatches what is pending on the queue.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kMaxScale = 8.0;
// A load taking longer than this is given up.
constexpr juce::uint32 kLoadLimitMs = 120000;

const char* const kUsage =
    "usage: velloran-panel INSTRUMENT.zub OUT.png [--scale N] [--level DB] [--overlay loading [--progress F]]\n"
    "       velloran-panel --overlay no-instruments OUT.png [--scale N]\n"
    "  Draws the plug-in's editor for the instrument into a PNG picture: the\n"
    "  player panel from its layout and background picture (the built-in ones\n"
    "  for an instrument without them), every knob, fader, combo box, button and\n"
    "  label showing the instrument's settings and names.\n"
    "  --scale N        draw N times the editor's size (up to 8; 1 by default)\n"
    "  --level DB       the peak every level meter shows, in dB (0 by default:\n"
    "                   fully lit; -100 shows silence)\n"
    "  --overlay loading         the editor while the instrument loads: the\n"
    "                            loading overlay in the instrument's colour\n"
    "  --progress F              its progress bar at F (0..1; without it the\n"
    "                            bar waits, indeterminate)\n"
    "  --overlay no-instruments  the editor of a plug-in that found no\n"
    "                            instrument (no instrument file is given)\n";

void fail(const std::string& message)
{
    std::fprintf(stderr, "velloran-panel: %s\n", message.c_str());
}

enum class Overlay
{
    none,
    loading,
    noInstruments
};

struct PanelOptions
{
    std::string instrumentPath;
    std::string outputPath;
    double scale = 1.0;
    float levelDecibels = 0.0f;
    Overlay overlay = Overlay::none;
    double progress = -1.0;
    bool progressGiven = false;
    bool showHelp = false;
};

// A decimal number, optionally signed: false for anything else.
bool readNumber(const std::string& value, double& number)
{
    const juce::String text = juce::String::fromUTF8(value.c_str()).trim();
    const juce::String digits = text.startsWithChar('-') || text.startsWithChar('+') ? text.substring(1) : text;
    if (digits.isEmpty() || !digits.containsOnly("0123456789.") || !digits.containsAnyOf("0123456789"))
        return false;
    number = text.getDoubleValue();
    return std::isfinite(number);
}

bool parseOptions(const std::vector<std::string>& arguments, PanelOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (toolargs::isHelp(argument))
        {
            options.showHelp = true;
            return true;
        }

        // --name VALUE or --name=VALUE.
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        const bool takesValue = name == "--scale" || name == "--level" || name == "--overlay" || name == "--progress";
        if (takesValue && !hasValue)
        {
            if (++i == arguments.size())
            {
                error = name + (name == "--overlay" ? " needs loading or no-instruments" : " needs a number");
                return false;
            }
            value = arguments[i];
        }

        double number = 0.0;
        if (name == "--scale")
        {
            if (!readNumber(value, number) || !(number > 0.0 && number <= kMaxScale))
            {
                error = "--scale takes a number above 0 and up to 8, not \"" + value + "\"";
                return false;
            }
            options.scale = number;
        }
        else if (name == "--level")
        {
            if (!readNumber(value, number))
            {
                error = "--level takes a number of dB, not \"" + value + "\"";
                return false;
            }
            options.levelDecibels = float(number);
        }
        else if (name == "--progress")
        {
            if (!readNumber(value, number) || number < 0.0 || number > 1.0)
            {
                error = "--progress takes a number from 0 to 1, not \"" + value + "\"";
                return false;
            }
            options.progress = number;
            options.progressGiven = true;
        }
        else if (name == "--overlay")
        {
            if (value == "loading")
                options.overlay = Overlay::loading;
            else if (value == "no-instruments")
                options.overlay = Overlay::noInstruments;
            else
            {
                error = "--overlay takes loading or no-instruments, not \"" + value + "\"";
                return false;
            }
        }
        else if (toolargs::isOption(argument))
        {
            error = "unknown option " + argument;
            return false;
        }
        else
        {
            positional.push_back(argument);
        }
    }

    if (options.progressGiven && options.overlay != Overlay::loading)
    {
        error = "--progress goes with --overlay loading";
        return false;
    }
    if (options.overlay == Overlay::noInstruments)
    {
        if (positional.size() != 1)
        {
            error = "--overlay no-instruments needs an output file and no instrument file";
            return false;
        }
        options.outputPath = positional[0];
        return true;
    }
    if (positional.size() != 2)
    {
        error = "needs an instrument file and an output file";
        return false;
    }
    options.instrumentPath = positional[0];
    options.outputPath = positional[1];
    return true;
}

// A HOME of its own for the drawing, so that the processor neither reads the
// user's settings (which may name an instrument folder to scan) nor writes
// them; removed again at the end.
class ScratchHome
{
public:
    ScratchHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("velloran-panel-home", {}, false))
    {
        folder.createDirectory();
        if (const char* old = std::getenv("HOME"))
            oldHome = old;
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        if (oldHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", oldHome.c_str(), 1);
        folder.deleteRecursively();
    }

    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    juce::File folder;
    std::string oldHome;
};

// Dispatches messages until the processor's loader has nothing left to do;
// false when it still has after the limit.
bool waitForLoader(CVesp& processor)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (processor.loaderPool.getNumJobs() > 0)
    {
        if (juce::Time::getMillisecondCounter() - start > kLoadLimitMs)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

void dispatchPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Loads the instrument into the processor as the plug-in does (a sample that
// is not found stays missing: nobody is asked); false with a message when it
// cannot be loaded.
bool loadInstrument(CVesp& processor, const juce::File& instrumentFile, const std::string& argument)
{
    processor.loadInstrument(-1, instrumentFile.getFullPathName(), {}, false);
    if (!waitForLoader(processor))
    {
        fail("the instrument file " + argument + " took too long to load");
        return false;
    }
    if (!processor.lastLoadSucceeded.load() || processor.getCurrentInstrumentPath().isEmpty())
    {
        fail("cannot read the instrument file " + argument);
        return false;
    }
    return true;
}

// The instrument's layout, built once on its own, so that a layout the editor
// could not draw is refused with its message (the editor would show it in a box).
bool checkLayout(KelInstrument& instrument, double scale)
{
    CPlayerGUI probe(&instrument, nullptr);
    juce::String failure;
    probe.showLayoutFailure = [&failure](const juce::String& title, const juce::String& text)
    { failure = title + (text.isNotEmpty() ? ": " + text : juce::String()); };
    probe.loadLayout();
    if (failure.isNotEmpty())
    {
        fail("the instrument's layout cannot be drawn (" + failure.toStdString() + ")");
        return false;
    }
    const int width = juce::roundToInt(probe.getWidth() * scale);
    const int height = juce::roundToInt(probe.getHeight() * scale);
    if (width < 1 || height < 1 || width > PlayerLayoutXml::kMaxPanelSize || height > PlayerLayoutXml::kMaxPanelSize)
    {
        fail("the panel would be " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels: nothing to draw, or more than " + std::to_string(PlayerLayoutXml::kMaxPanelSize) + " a side");
        return false;
    }
    return true;
}

// The editor's loading overlay as a load of the instrument shows it: in the
// instrument's colour, over everything, with the loader's progress.
void showLoading(CVesp& processor, CVespGUI& editor, double progress)
{
    editor.setLoadingColour(juce::uint32(processor.instrument.params.colour));
    // The editor shows the overlay only while a load runs.
    processor.isLoading = true;
    editor.showLoadingOverlay(0);
    processor.isLoading = false;
    editor.setLoadingProgress(float(progress));
    dispatchPendingMessages();
    // The bar reads the value it shows on a timer of its own.
    ((juce::Timer&) *editor.loadingOverlay->progressBar).timerCallback();
}

bool writePicture(CVespGUI& editor, double scale, const juce::File& outputFile, const std::string& argument)
{
    const int width = juce::roundToInt(editor.getWidth() * scale);
    const int height = juce::roundToInt(editor.getHeight() * scale);
    juce::Image picture(juce::Image::ARGB, juce::jmax(1, width), juce::jmax(1, height), true,
                        juce::SoftwareImageType());
    {
        juce::Graphics g(picture);
        g.addTransform(juce::AffineTransform::scale(float(scale)));
        editor.paintEntireComponent(g, true);
    }

    outputFile.deleteFile();
    juce::FileOutputStream out(outputFile);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(picture, out))
    {
        fail("cannot write " + argument);
        return false;
    }
    return true;
}

int drawEditor(const PanelOptions& options)
{
    const juce::File instrumentFile =
        options.instrumentPath.empty() ? juce::File() : fileFromArgument(options.instrumentPath);
    const juce::File outputFile = fileFromArgument(options.outputPath);

    const ScratchHome home;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = std::make_unique<CVesp>();
    processor->sampleFolderQuestion.reset();
    if (!waitForLoader(*processor))
        return 1;

    if (options.overlay == Overlay::noInstruments)
    {
        if (!processor->getInstrumentFiles().isEmpty())
        {
            fail("the plug-in found instruments beside this program: no no-instruments overlay to draw");
            return 1;
        }
    }
    else if (!loadInstrument(*processor, instrumentFile, options.instrumentPath)
             || !checkLayout(processor->instrument, options.scale))
    {
        return 1;
    }

    auto editor = std::make_unique<CVespGUI>(*processor);
    // New meters show 0 dB: they fall to their floor first, as in a few
    // seconds of silence, then take the peaks the processor holds, as on the
    // editor's timer.
    for (auto* meter : editor->playerPanel->meters)
        while (meter->getLevelDecibels() >= RLevelMeter::floorDecibels)
            meter->decay();
    const float peak = juce::Decibels::decibelsToGain(options.levelDecibels, RLevelMeter::kSilenceDecibels);
    for (int i = 0; i < CVesp::kNumMeterLevels; ++i)
        processor->meterLevels[i] = peak;
    editor->timerCallback(CVespGUI::kMeterTimer);
    if (options.overlay == Overlay::loading)
        showLoading(*processor, *editor, options.progress);

    const bool written = writePicture(*editor, options.scale, outputFile, options.outputPath);
    editor.reset();
    processor.reset();
    return written ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    PanelOptions options;
    std::string error;
    if (!parseOptions(arguments, options, error))
        return toolargs::refuse("velloran-panel", error, kUsage);
    if (options.showHelp)
        return toolargs::showUsage(kUsage);
    return drawEditor(options);
}
