#pragma once
// GIF twins of pictures for the panel's tests:
//
//   juce::MemoryBlock gif = guitest::gifOf({ picture });                  // one image
//   juce::MemoryBlock gif = guitest::gifOf({ first, second }, true);      // animated, interlaced
//
// The pictures' colours (at most 256 in all, alpha dropped) make the palette;
// a fully transparent pixel takes a transparent index of its own.

#include "GifFixtures.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace guitest
{
inline juce::MemoryBlock gifOf(const std::vector<juce::Image>& frames, bool interlaced = false)
{
    fixtures::GifFile file;
    if (frames.empty())
        return {};
    file.width = frames[0].getWidth();
    file.height = frames[0].getHeight();
    std::map<juce::uint32, int> indexOf;
    int transparent = -1;
    for (const juce::Image& frame : frames)
    {
        fixtures::GifImage image;
        image.width = frame.getWidth();
        image.height = frame.getHeight();
        image.interlaced = interlaced;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                const juce::Colour colour = frame.getPixelAt(x, y);
                if (colour.getAlpha() == 0)
                {
                    if (transparent < 0)
                    {
                        transparent = int(file.palette.size());
                        file.palette.push_back(0);
                    }
                    image.indices.push_back(juce::uint8(transparent));
                    continue;
                }
                const juce::uint32 rgb = colour.getARGB() & 0xffffff;
                auto found = indexOf.find(rgb);
                if (found == indexOf.end())
                {
                    found = indexOf.emplace(rgb, int(file.palette.size())).first;
                    file.palette.push_back(rgb);
                }
                image.indices.push_back(juce::uint8(found->second));
            }
        file.images.push_back(std::move(image));
    }
    if (file.palette.size() > 256)
        return {};
    for (auto& image : file.images)
        image.transparentIndex = transparent;
    const std::vector<uint8_t> bytes = fixtures::writeGif(file);
    return juce::MemoryBlock(bytes.data(), bytes.size());
}
} // namespace guitest
