/*
 * Draws the player panel's three built-in pictures from code and constants alone, and encodes any
 * image as PNG. The background is painted with a juce::Graphics in back-to-front layers: body,
 * title bar, display box, knob sockets, then keyboard slot. Each later layer covers the one before
 * it, and all text goes through the pixel font. The button and meter pictures are set pixel by
 * pixel through BitmapData with no antialiasing, so each pixel gets exactly the colour computed
 * for it.
 */
#include "DefaultPictures.h"

#include "PixelFont.h"

#include <cmath>

namespace pictures
{
namespace
{
constexpr int kBackgroundWidth = 593;
constexpr int kBackgroundHeight = 242;
constexpr int kTitleBarHeight = 45;

// Where the built-in layout puts its controls (see resources/defaultLayoutXml.xml).
const juce::Rectangle<float> kDisplayBox { 93.0f, 57.0f, 404.0f, 50.0f };
constexpr int kKnobSize = 40;
// Top-left corners of the six 40-pixel knobs, in caption order; a knob's centre is 20 pixels in
// from each, e.g. the first knob's centre is at 95, 143.
const int kKnobX[] = { 75, 148, 222, 309, 393, 477 };
const int kKnobY[] = { 123, 124, 123, 124, 124, 124 };
const char* const kKnobCaptions[] = { "attack", "decay", "sustain", "release", "volume", "pan" };
// Lies below the bottom of the knob wells (143 + 22.5 = 165.5 for the first knob), so the captions
// clear the sockets.
constexpr int kKnobCaptionBaseline = 172;
// Runs to the image's bottom edge: 177 + 65 = 242.
const juce::Rectangle<int> kKeyboardSlot { 6, 177, 581, 65 };
const juce::Rectangle<int> kMeterWell { 476, 64, 14, 20 };

const juce::Colour kCaptionColour(0xff9fc3d4);
const juce::Colour kTitleColour(0xffe4e8ee);

void drawKnobSocket(juce::Graphics& g, float centreX, float centreY)
{
    // A dark well under the knob and a scale of ticks over its upper 270
    // degrees; the gap at the bottom leaves room for the caption.
    g.setColour(juce::Colour(0xff15181c));
    // The well is 45 pixels across, 2.5 pixels wider than the 40-pixel knob on each side.
    g.fillEllipse(centreX - 22.5f, centreY - 22.5f, 45.0f, 45.0f);
    g.setColour(juce::Colour(0x40ffffff));
    g.drawEllipse(centreX - 22.5f, centreY - 22.5f, 45.0f, 45.0f, 1.0f);
    g.setColour(juce::Colour(0xff7d8793));
    for (int tick = 0; tick <= 10; ++tick)
    {
        // Angles run clockwise from straight up, so sine gives the x offset and minus cosine the y
        // offset (y grows downwards); eleven ticks 27 degrees apart span -135 to +135 degrees, and
        // ticks 0, 5 and 10 (both ends and the top) are drawn thicker.
        const float angle = juce::degreesToRadians(-135.0f + 27.0f * float(tick));
        const float sine = std::sin(angle), cosine = std::cos(angle);
        // Each tick runs from 2 to 5 pixels outside the well's edge at radius 22.5.
        g.drawLine(centreX + 24.5f * sine, centreY - 24.5f * cosine, centreX + 27.5f * sine,
                   centreY - 27.5f * cosine, tick % 5 == 0 ? 1.5f : 1.0f);
    }
}
} // namespace

juce::Image drawDefaultBackgroundImage()
{
    juce::Image image(juce::Image::ARGB, kBackgroundWidth, kBackgroundHeight, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    const float height = float(kBackgroundHeight);

    // The body: slate, darker towards the bottom, with a faint brushed grain.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3f48), 0.0f, 0.0f, juce::Colour(0xff1d2025), 0.0f,
                                           height, false));
    g.fillAll();
    // Every second row from the title bar down gets a barely visible white line; the rows of the
    // title bar itself are skipped.
    for (int y = kTitleBarHeight; y < kBackgroundHeight; y += 2)
    {
        g.setColour(juce::Colour(0x08ffffff));
        g.fillRect(0, y, kBackgroundWidth, 1);
    }

    // The title bar.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff56606e), 0.0f, 0.0f, juce::Colour(0xff2c3139), 0.0f,
                                           float(kTitleBarHeight), false));
    g.fillRect(0, 0, kBackgroundWidth, kTitleBarHeight);
    // A light line on the top row, a dark one on the row just under the bar and a faint light one
    // below that give the bar a bevelled edge.
    g.setColour(juce::Colour(0x30ffffff));
    g.fillRect(0, 0, kBackgroundWidth, 1);
    g.setColour(juce::Colour(0xff101215));
    g.fillRect(0, kTitleBarHeight, kBackgroundWidth, 1);
    g.setColour(juce::Colour(0x18ffffff));
    g.fillRect(0, kTitleBarHeight + 1, kBackgroundWidth, 1);
    // The title is drawn twice: first in near-black, one pixel right and down, as a shadow; then
    // in the title colour over it.
    drawPixelText(g, "PALOVINE", 18, 30, 2, juce::Colour(0xff15181c));
    drawPixelText(g, "PALOVINE", 17, 29, 2, kTitleColour);
    const juce::String subtitle = "sample player";
    // Right-aligned 18 pixels from the right edge: x = 593 - 18 - the subtitle's width at scale 1.
    drawPixelText(g, subtitle, kBackgroundWidth - 18 - pixelTextWidth(subtitle, 1), 27, 1, juce::Colour(0xffa9b3bf));

    // The display box, where the names, the panic button and the meters sit.
    g.setColour(juce::Colour(0x30ffffff));
    // This highlight is one pixel larger and one pixel lower than the box, and it is drawn before
    // the box is filled, so mostly its lower edge stays visible below the box as a lip.
    g.drawRoundedRectangle(kDisplayBox.expanded(1.0f).translated(0.0f, 1.0f), 7.0f, 1.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff0b0e11), 0.0f, kDisplayBox.getY(),
                                           juce::Colour(0xff161b21), 0.0f, kDisplayBox.getBottom(), false));
    g.fillRoundedRectangle(kDisplayBox, 6.0f);
    g.setColour(juce::Colour(0xff05070a));
    g.drawRoundedRectangle(kDisplayBox, 6.0f, 1.0f);
    drawPixelText(g, "Instrument", 101, 77, 1, kCaptionColour);
    drawPixelText(g, "Groups", 101, 97, 1, kCaptionColour);
    g.setColour(juce::Colour(0xff020304));
    g.fillRect(kMeterWell);
    g.setColour(juce::Colour(0x20ffffff));
    g.drawRect(kMeterWell, 1);

    // The knobs' sockets and captions.
    for (int k = 0; k < 6; ++k)
    {
        // The caption is centred on the same x as the knob, truncated to a whole pixel.
        const float centreX = float(kKnobX[k]) + kKnobSize / 2.0f, centreY = float(kKnobY[k]) + kKnobSize / 2.0f;
        drawKnobSocket(g, centreX, centreY);
        drawPixelTextCentred(g, kKnobCaptions[k], int(centreX), kKnobCaptionBaseline, 1, kCaptionColour);
    }

    // The slot the keyboard sits in.
    g.setColour(juce::Colour(0xff0c0d0f));
    g.fillRect(kKeyboardSlot);
    g.setColour(juce::Colour(0x28ffffff));
    // A faint highlight along the row just above the slot, spanning only the slot's width.
    g.drawHorizontalLine(kKeyboardSlot.getY() - 1, float(kKeyboardSlot.getX()), float(kKeyboardSlot.getRight()));
    g.setColour(juce::Colour(0xff08090a));
    g.fillRect(0, kBackgroundHeight - 2, kBackgroundWidth, 2);
    return image;
}

juce::Image drawDefaultButtonImage()
{
    // Each half is 17 x 17 pixels with a 13-pixel square inset 2 pixels from its top-left, leaving
    // 2 pixels on the right and bottom for the glow (2 + 13 + 2 = 17).
    constexpr int half = 17, squareSize = 13, inset = 2;
    const juce::Colour red = juce::Colour::fromRGB(255, 47, 47);
    const juce::Colour mark = juce::Colour::fromRGB(52, 8, 8);
    juce::Image image(juce::Image::ARGB, 2 * half, half, true, juce::SoftwareImageType());
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);

    for (int side = 0; side < 2; ++side)
    {
        const int left = side * half + inset, top = inset;
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
            {
                // Distance from the square, in pixels (0 inside it).
                const int dx = juce::jmax(inset - x, 0, x - (inset + squareSize - 1));
                const int dy = juce::jmax(inset - y, 0, y - (inset + squareSize - 1));
                const float distance = std::sqrt(float(dx * dx + dy * dy));
                juce::Colour colour = juce::Colours::transparentBlack;
                // The normal half (side 0) is a faint square with no glow, and the down half (side
                // 1) is solid red with a glow fading with distance: alpha 0.3 at 1 pixel, 0.15 at
                // 2, none beyond 2.5. Every pixel of each half is written, transparent outside the
                // square and the glow.
                if (distance == 0.0f)
                    colour = red.withAlpha(side == 0 ? 0.3f : 1.0f);
                else if (side == 1 && distance <= 2.5f)
                    colour = red.withAlpha(0.45f * (1.0f - distance / 3.0f)); // the glow
                pixels.setPixelColour(side * half + x, y, colour);
            }
        // The exclamation mark: a bar and a dot, two pixels wide, centred.
        const int markRight = left + squareSize / 2;
        // Columns left + 5 and left + 6 (7 and 8 within the half). Rows top + 2 to top + 10,
        // skipping top + 8, give a six-row bar and a two-row dot, written over the square's
        // pixels.
        for (int y = top + 2; y <= top + 10; ++y)
            for (int x = markRight - 1; x <= markRight; ++x)
                if (y != top + 8)
                    pixels.setPixelColour(x, y, mark);
    }
    return image;
}

juce::Image drawDefaultMeterImage()
{
    constexpr int width = 2, height = 14;
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        // Segments of two rows, each followed by a faint white row.
        const bool gap = y % 3 == 2;
        // Rows 2, 5, 8 and 11 are gaps at alpha 31/255; rows 12 and 13 form the fifth segment,
        // with no gap after it.
        const juce::Colour colour = gap ? juce::Colours::white.withAlpha(uint8_t(31)) : juce::Colour::fromRGB(225, 225, 225);
        for (int x = 0; x < width; ++x)
            pixels.setPixelColour(x, y, colour);
    }
    return image;
}

juce::MemoryBlock encodePng(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    // The PNG goes into memory rather than a file, so the returned block holds the whole file's
    // bytes.
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}
} // namespace pictures
