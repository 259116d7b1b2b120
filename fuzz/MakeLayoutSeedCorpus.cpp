// Writes the layout fuzzer's seed corpus into the folder given as the only
// argument: the built-in layout, the demo instrument's layout (with its
// pictures), a small layout with every element and attribute, the demo's
// background picture as an image file, and GIF files (plain, transparent,
// interlaced, animated), alone and as a layout's images.

#include "DemoLayout.h"
#include "GifFixtures.h"
#include "SeedCorpus.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

// The built-in layout text, which main copies by its byte count rather than up to a terminator.
extern const char defaultLayoutXml[];
extern const unsigned long defaultLayoutXmlSize;

namespace
{
// Returns one layout that uses every element kind the reader is seeded with. Numeric attribute
// names and values are passed exactly as they are, including negative values and a bare meter.
std::string everyElement()
{
    juce::MemoryOutputStream png;
    // The final true clears the 4 x 2 image to transparent; the one red pixel keeps the PNG from
    // being uniform.
    juce::Image picture(juce::Image::ARGB, 4, 2, true);
    picture.setPixelAt(1, 1, juce::Colours::red);
    juce::PNGImageFormat().writeImageToStream(picture, png);
    const std::string image = png.getMemoryBlock().toBase64Encoding().toStdString();
    // The same base64 PNG is embedded twice under Images, once under a numeric tag and once under
    // a named tag.
    return "<?xml version=\"1.0\"?>\n<Player width=\"120\" height=\"90\" website=\"http://a\">\n"
           "<Images><1>" + image + "</1><img>" + image + "</img></Images>\n"
           "<Label x=\"1\" y=\"2\" width=\"30\" height=\"12\" 2=\"1\" 5=\"36\" 6=\"Sans\" 7=\"9.5\" 8=\"a\" "
           "16777957=\"ff00ff00\"/>\n"
           "<keyboard x=\"0\" y=\"60\" width=\"120\" height=\"30\" 2=\"2\" 3=\"1\" 4=\"48,72\" 16797796=\"ffeeeeee\"/>\n"
           "<knob 1=\"1\" 2=\"2\" 9=\"3\" 16782198=\"66dfc4c4\" 16782197=\"#7fdadadc\"/>\n"
           "<knob 2=\"5\"/>\n"
           "<Combo 2=\"102\" 9=\"1\" 16780132=\"ff000000\"/><Combo 2=\"-3\"/>\n"
           "<Button 1=\"1\" 2=\"10\" 10=\"64\" 3=\"t\"/><Button 2=\"11\" 8=\"go\" 16777572=\"ff102030\"/>\n"
           "<fader 1=\"1\" 2=\"100\" 9=\"-1\"/><meter 1=\"0\" 2=\"33\" 3=\"1\"/><meter/>\n"
           "</Player>\n";
}

// A 12 x 10 picture of four colours in diagonal stripes.
fixtures::GifImage stripes(int transparentIndex, bool interlaced)
{
    // The image sits at the screen origin and covers the full 12 x 10 screen; its index list
    // starts empty and is filled row by row below.
    fixtures::GifImage image { 0, 0, 12, 10, {}, transparentIndex, interlaced };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.indices.push_back(uint8_t((x + y) % 4));
    return image;
}

std::string gifSeed(bool transparent, bool interlaced, bool animated)
{
    fixtures::GifFile file;
    file.width = 12;
    file.height = 10;
    // Four entries, one for each index that stripes produces.
    file.palette = { 0xff0000, 0x00ff00, 0x0000ff, 0xffffff };
    // When transparency is asked for, index 3, the last palette entry, is marked transparent;
    // otherwise -1 is passed.
    file.images.push_back(stripes(transparent ? 3 : -1, interlaced));
    if (animated)
    {
        // A smaller second frame inside the screen, with a local position.
        fixtures::GifImage second { 2, 3, 5, 4, std::vector<uint8_t>(20, 2), transparent ? 3 : -1, false };
        file.images.push_back(second);
    }
    // The GIF is turned into a string so it can sit in the same seed list as the text layouts.
    const std::vector<uint8_t> bytes = fixtures::writeGif(file);
    return std::string(bytes.begin(), bytes.end());
}

std::string gifLayout(const std::vector<std::string>& gifs)
{
    std::string layout = "<Player width=\"120\" height=\"60\"><Images>";
    for (size_t i = 0; i < gifs.size(); ++i)
    {
        // Image tags are numbered from 1, so four GIFs get the tags "1" to "4".
        const std::string id = std::to_string(i + 1);
        layout += "<" + id + ">" + juce::MemoryBlock(gifs[i].data(), gifs[i].size()).toBase64Encoding().toStdString()
                  + "</" + id + ">";
    }
    return layout + "</Images><knob 1=\"1\"/><Button 1=\"2\" x=\"20\"/><fader 1=\"3\" x=\"40\"/>"
                    "<meter 1=\"4\" x=\"60\"/></Player>";
}
} // namespace

int main(int argc, char** argv)
{
    const demo::DemoPanel demoPanel = demo::buildDemoPanel();
    // This order fixes what gifs[0] to gifs[3] are: plain, transparent, interlaced, and animated
    // with transparency. The seed names below rely on it.
    const std::vector<std::string> gifs = { gifSeed(false, false, false), gifSeed(true, false, false),
                                            gifSeed(false, true, false), gifSeed(true, false, true) };
    const std::vector<std::pair<std::string, std::string>> seeds = {
        { "default-layout.xml", std::string(defaultLayoutXml, defaultLayoutXmlSize) },
        { "demo-layout.xml", demoPanel.layoutXml },
        { "every-element.xml", everyElement() },
        { "demo-background.png", std::string(demoPanel.backgroundPng.begin(), demoPanel.backgroundPng.end()) },
        { "plain.gif", gifs[0] },
        { "transparent.gif", gifs[1] },
        { "interlaced.gif", gifs[2] },
        { "animated.gif", gifs[3] },
        { "gif-images.xml", gifLayout(gifs) },
    };
    // writeSeedCorpus takes the folder from the command-line arguments, and its result becomes the
    // exit status.
    return fuzzing::writeSeedCorpus(argc, argv, seeds);
}
