// velloran-panel: draws the player panel of an instrument file into a PNG
// picture, with no display and no host: the panel the plug-in builds from the
// file's layout and background picture (or the built-in ones), in the
// plug-in's look-and-feel.
//   velloran-panel INSTRUMENT.zub OUT.png [--scale N]

#include "ArgumentPath.h"
#include "CLookAndFeel.h"
#include "CPlayerGUI.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "PlayerLayoutXml.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kMaxScale = 8.0;

const char* const kUsage =
    "usage: velloran-panel INSTRUMENT.zub OUT.png [--scale N]\n"
    "  Draws the instrument's player panel into a PNG picture: its layout and\n"
    "  background picture (the built-in ones for an instrument without them).\n"
    "  The labels show the instrument's and its groups' names, the level meters\n"
    "  are drawn fully lit and every other control at rest.\n"
    "  --scale N   draw N times the panel's size (up to 8; 1 by default)\n";

void fail(const std::string& message)
{
    std::fprintf(stderr, "velloran-panel: %s\n", message.c_str());
}

struct PanelOptions
{
    std::string instrumentPath;
    std::string outputPath;
    double scale = 1.0;
    bool showHelp = false;
};

bool parseOptions(const std::vector<std::string>& arguments, PanelOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
            return true;
        }
        if (argument == "--scale" || argument.rfind("--scale=", 0) == 0)
        {
            std::string value;
            if (argument == "--scale")
            {
                if (++i == arguments.size())
                {
                    error = "--scale needs a number";
                    return false;
                }
                value = arguments[i];
            }
            else
            {
                value = argument.substr(8);
            }
            const juce::String text = juce::String::fromUTF8(value.c_str()).trim();
            const double scale = text.getDoubleValue();
            if (!text.containsOnly("0123456789.") || !(scale > 0.0 && scale <= kMaxScale))
            {
                error = "--scale takes a number above 0 and up to 8, not \"" + value + "\"";
                return false;
            }
            options.scale = scale;
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-')
        {
            error = "unknown option " + argument;
            return false;
        }
        positional.push_back(argument);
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

// Bytes of an engine name, one character each, as the panel's labels show them.
juce::String latin1Name(const std::string& name)
{
    return PlayerLayoutXml::textFromBytes(name);
}

int controlId(const juce::Component& control)
{
    const juce::var* id = control.getProperties().getVarPointer("2");
    return id != nullptr && id->isInt() ? int(*id) : 0;
}

// The labels that show names get them as the plug-in shows them: the
// instrument's name, the current group's (the first group while none is
// current) and the names of the active groups.
void showNames(CPlayerGUI& panel, const KelInstrument& instrument)
{
    const KelGroup* current = instrument.currentGroup != nullptr
                                  ? instrument.currentGroup
                                  : (instrument.groups.empty() ? nullptr : instrument.groups.front());
    juce::String activeNames;
    for (const KelGroup* group : instrument.groups)
        for (const KelGroup* active : instrument.activeGroups)
            if (active == group)
                activeNames << juce::String::fromUTF8(group->name.c_str()) << " ";

    for (auto* label : panel.labels)
    {
        switch (controlId(*label))
        {
        case 1: label->setText(latin1Name(instrument.name), juce::dontSendNotification); break;
        case 2:
            if (current != nullptr)
                label->setText(latin1Name(current->name), juce::dontSendNotification);
            break;
        case 3: label->setText(activeNames, juce::dontSendNotification); break;
        default: break;
        }
    }
}

int drawPanel(const PanelOptions& options)
{
    const juce::File instrumentFile = fileFromArgument(options.instrumentPath);
    const juce::File outputFile = fileFromArgument(options.outputPath);

    KelInstrument instrument;
    if (!instrument.loadInstrument(instrumentFile.getFullPathName().toStdString()))
    {
        fail("cannot read the instrument file " + options.instrumentPath);
        return 1;
    }

    // The plug-in's look; the panel sets the popup colours on it.
    CLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    struct DefaultLookAndFeelReset
    {
        ~DefaultLookAndFeelReset() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    } resetLookAndFeel;

    auto panel = std::make_unique<CPlayerGUI>(&instrument, nullptr);
    juce::String failure;
    panel->showLayoutFailure = [&failure](const juce::String& title, const juce::String& text)
    { failure = title + (text.isNotEmpty() ? ": " + text : juce::String()); };
    panel->loadLayout();
    if (failure.isNotEmpty())
    {
        fail("the instrument's layout cannot be drawn (" + failure.toStdString() + ")");
        return 1;
    }

    const int width = juce::roundToInt(panel->getWidth() * options.scale);
    const int height = juce::roundToInt(panel->getHeight() * options.scale);
    if (width < 1 || height < 1 || width > PlayerLayoutXml::kMaxPanelSize || height > PlayerLayoutXml::kMaxPanelSize)
    {
        fail("the panel would be " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels: nothing to draw, or more than " + std::to_string(PlayerLayoutXml::kMaxPanelSize) + " a side");
        return 1;
    }

    showNames(*panel, instrument);
    for (auto* meter : panel->meters)
        meter->setLevelDecibels(0.0f);

    juce::Image picture(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g(picture);
        g.addTransform(juce::AffineTransform::scale(float(options.scale)));
        panel->paintEntireComponent(g, true);
    }
    panel.reset();

    outputFile.deleteFile();
    juce::FileOutputStream out(outputFile);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(picture, out))
    {
        fail("cannot write " + options.outputPath);
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    PanelOptions options;
    std::string error;
    if (!parseOptions(arguments, options, error))
    {
        fail(error);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.showHelp)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const juce::ScopedJuceInitialiser_GUI juceInit;
    return drawPanel(options);
}
