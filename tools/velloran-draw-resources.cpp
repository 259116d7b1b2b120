// velloran-draw-resources FOLDER: draws the player panel's three built-in
// pictures (defaultBackgroundImage.png, defaultButtonImage.png,
// defaultMeterImage.png) into FOLDER. The plug-in embeds the copies in
// resources/; after changing a picture, run this with resources/ as FOLDER.

#include "DefaultPictures.h"
#include "ToolArguments.h"
#include "render/ArgumentPath.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const char* const kTool = "velloran-draw-resources";
const char* const kUsage =
    "usage: velloran-draw-resources OUTPUT_FOLDER\n"
    "  Draws the player panel's three built-in pictures into OUTPUT_FOLDER,\n"
    "  creating it when needed: defaultBackgroundImage.png, defaultButtonImage.png\n"
    "  and defaultMeterImage.png. The plug-in carries the copies in resources/.\n";
} // namespace

int main(int argc, char* argv[])
{
    std::string argument;
    // When the argument reader yields an exit code (for help or refused arguments), main returns
    // it unchanged; otherwise `argument` holds the folder as given.
    if (const auto exitCode = toolargs::readOutputFolder({ argv + 1, argv + argc }, kTool, kUsage, argument))
        return *exitCode;
    const juce::File folder = fileFromArgument(argument);
    // A folder that already exists is accepted; only a failure to create it stops the tool, before
    // any picture is drawn.
    if (folder.createDirectory().failed())
    {
        std::fprintf(stderr, "%s: cannot create the folder %s\n", kTool, argument.c_str());
        return 1;
    }
    // All three pictures are drawn here, before any file is written; each name is the file's name
    // inside the folder.
    const struct
    {
        const char* name;
        juce::Image image;
    } files[] = {
        { "defaultBackgroundImage.png", pictures::drawDefaultBackgroundImage() },
        { "defaultButtonImage.png", pictures::drawDefaultButtonImage() },
        { "defaultMeterImage.png", pictures::drawDefaultMeterImage() },
    };
    for (const auto& picture : files)
    {
        const juce::File file = folder.getChildFile(picture.name);
        const juce::MemoryBlock png = pictures::encodePng(picture.image);
        // The loop stops at the first file that cannot be written, so pictures earlier in the list
        // (background, then button, then meter) stay written while the exit code is 1.
        if (!file.replaceWithData(png.getData(), png.getSize()))
        {
            std::fprintf(stderr, "%s: cannot write %s\n", kTool, file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
