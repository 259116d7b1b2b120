// velloran-draw-resources FOLDER: draws the player panel's three built-in
// pictures (defaultBackgroundImage.png, defaultButtonImage.png,
// defaultMeterImage.png) into FOLDER. The plug-in embeds the copies in
// resources/; after changing a picture, run this with resources/ as FOLDER.

#include "DefaultPictures.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2 || std::string(argv[1]).empty())
    {
        std::fputs("velloran-draw-resources: usage: velloran-draw-resources OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (folder.createDirectory().failed())
    {
        std::fprintf(stderr, "velloran-draw-resources: cannot create the folder %s\n", argv[1]);
        return 1;
    }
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
        if (!file.replaceWithData(png.getData(), png.getSize()))
        {
            std::fprintf(stderr, "velloran-draw-resources: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
