#pragma once
// A small bitmap font of our own for the pictures the tools draw: every glyph
// is a grid of pixels, 7 rows above the baseline and 2 below it, drawn as
// squares of `scale` pixels. The pictures come out the same on every machine,
// whatever fonts it has.

#include <juce_graphics/juce_graphics.h>

namespace pictures
{
// Rows of a glyph above the baseline.
constexpr int kPixelFontAscent = 7;

// The width of the text in pixels: glyphs one column apart.
int pixelTextWidth(const juce::String& text, int scale);

// Draws the text with its left edge at x and its baseline (the row below the
// bottom of a capital letter) at baselineY. Characters the font lacks are
// drawn as blanks.
void drawPixelText(juce::Graphics& g, const juce::String& text, int x, int baselineY, int scale, juce::Colour colour);

// The same, centred on centreX.
void drawPixelTextCentred(juce::Graphics& g, const juce::String& text, int centreX, int baselineY, int scale,
                          juce::Colour colour);
} // namespace pictures
