#pragma once
// The player panel's three built-in pictures, drawn from scratch:
//   defaultBackgroundImage  593 x 242, opaque: the panel of the built-in layout,
//                           with a title bar, a display box for the two name
//                           labels, the panic button and the two meters, and
//                           the captions under the six knobs
//   defaultButtonImage      34 x 17: two 17 x 17 halves, normal and down, of a
//                           red warning square
//   defaultMeterImage       2 x 14: five light-grey segments of two rows
// tools/velloran-draw-resources writes them into resources/, where the plug-in
// embeds them.

#include <juce_graphics/juce_graphics.h>

namespace pictures
{
juce::Image drawDefaultBackgroundImage();
juce::Image drawDefaultButtonImage();
juce::Image drawDefaultMeterImage();

// A PNG file of the picture (8-bit RGBA).
juce::MemoryBlock encodePng(const juce::Image& image);
} // namespace pictures
