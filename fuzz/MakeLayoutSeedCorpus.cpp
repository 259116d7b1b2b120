// Writes the layout fuzzer's seed corpus into the folder given as the only
// argument: the built-in layout, the demo instrument's layout (with its
// pictures), a small layout with every element and attribute, and the demo's
// background picture as an image file.

#include "DemoLayout.h"
#include "SeedCorpus.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

extern const char defaultLayoutXml[];
extern const unsigned long defaultLayoutXmlSize;

namespace
{
std::string everyElement()
{
    juce::MemoryOutputStream png;
    juce::Image picture(juce::Image::ARGB, 4, 2, true);
    picture.setPixelAt(1, 1, juce::Colours::red);
    juce::PNGImageFormat().writeImageToStream(picture, png);
    const std::string image = png.getMemoryBlock().toBase64Encoding().toStdString();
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
} // namespace

int main(int argc, char** argv)
{
    const demo::DemoPanel demoPanel = demo::buildDemoPanel();
    const std::vector<std::pair<std::string, std::string>> seeds = {
        { "default-layout.xml", std::string(defaultLayoutXml, defaultLayoutXmlSize) },
        { "demo-layout.xml", demoPanel.layoutXml },
        { "every-element.xml", everyElement() },
        { "demo-background.png", std::string(demoPanel.backgroundPng.begin(), demoPanel.backgroundPng.end()) },
    };
    return fuzzing::writeSeedCorpus(argc, argv, seeds);
}
