// The plug-in's look-and-feel: its colours, the popup-menu font, the menu bar
// and the drawing of combo boxes (outline, glass button, arrows) in each state.

#include "CLookAndFeel.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A 100 x 20 box whose button is its right-hand 20 x 20 square.
constexpr int kBoxWidth = 100;
constexpr int kBoxHeight = 20;
constexpr int kButtonX = 80;
constexpr int kButtonSize = 20;

const juce::Colour kBackground(0xffffffff);
const juce::Colour kOutline(0xffff0000);
const juce::Colour kArrow(0xff0000ff);
// Hue 0, saturation 0.5, brightness 200/255.
const juce::Colour kButton(0xffc86464);

class LookAndFeelTest : public ::testing::Test
{
protected:
    LookAndFeelTest()
    {
        box.setColour(juce::ComboBox::backgroundColourId, kBackground);
        box.setColour(juce::ComboBox::outlineColourId, kOutline);
        box.setColour(juce::ComboBox::arrowColourId, kArrow);
        box.setColour(juce::ComboBox::buttonColourId, kButton);
        box.setSize(kBoxWidth, kBoxHeight);
    }

    // What the look-and-feel draws for the box, its button pressed or not.
    juce::Image drawBox(bool isButtonDown)
    {
        auto image = guitest::filledImage(kBoxWidth, kBoxHeight, juce::Colours::transparentBlack);
        juce::Graphics g(image);
        look.drawComboBox(g, kBoxWidth, kBoxHeight, isButtonDown, kButtonX, 0, kButtonSize, kButtonSize, box);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    CLookAndFeel look;
    juce::ComboBox box;
};

// The box drawn by hand: background, an outline of the given thickness and a
// glass button of the given colour and outline thickness, inset by that
// thickness (no arrows).
juce::Image expectedBox(int outlineThickness, juce::Colour buttonColour, float buttonOutline)
{
    auto image = guitest::filledImage(kBoxWidth, kBoxHeight, kBackground);
    juce::Graphics g(image);
    g.setColour(kOutline);
    g.drawRect(0, 0, kBoxWidth, kBoxHeight, outlineThickness);
    const float size = static_cast<float>(kButtonSize) - 2.0f * buttonOutline;
    juce::LookAndFeel_V2::drawGlassLozenge(g, static_cast<float>(kButtonX) + buttonOutline, buttonOutline, size, size,
                                           buttonColour, buttonOutline, -1.0f, true, true, true, true);
    return image;
}

// Whether the pixel is the arrow colour, pure.
bool isArrowAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y) == kArrow;
}

TEST_F(LookAndFeelTest, SetsItsFourColours)
{
    const struct
    {
        int colourId;
        juce::uint32 argb;
    } rows[] = {
        { juce::TextButton::buttonColourId, 0xfffffafa },
        { juce::ScrollBar::thumbColourId, 0xffd3d3d3 },
        { juce::ProgressBar::backgroundColourId, 0xff00ffff },
        { juce::ProgressBar::foregroundColourId, 0xff87ceeb },
    };
    for (const auto& row : rows)
        EXPECT_EQ(look.findColour(row.colourId).getARGB(), row.argb) << std::hex << row.colourId;
}

TEST_F(LookAndFeelTest, PopupMenusUseAPlainFontOfHeight15)
{
    const auto font = look.getPopupMenuFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 15.0f);
    EXPECT_EQ(font.getStyleFlags(), juce::Font::plain);
}

TEST_F(LookAndFeelTest, MenuBarIsPlainLightGrey)
{
    juce::MenuBarComponent menuBar;
    auto image = guitest::filledImage(60, 20, juce::Colours::black);
    {
        juce::Graphics g(image);
        look.drawMenuBarBackground(g, 60, 20, true, menuBar);
    }
    EXPECT_EQ(guitest::countPixels(image, [](juce::Colour c) { return c.getARGB() == 0xffd3d3d3; }), 60 * 20);
}

TEST_F(LookAndFeelTest, ButtonColourFollowsFocusAndPress)
{
    EXPECT_EQ(look.makeButtonBaseColour(kButton, false, false).getARGB(), 0xffc86e6eu); // saturation x0.9
    EXPECT_EQ(look.makeButtonBaseColour(kButton, true, false).getARGB(), 0xffc84646u);  // saturation x1.3
    // Saturation x1.3, then white at alpha 51 over it (the colour is dark).
    EXPECT_EQ(look.makeButtonBaseColour(kButton, true, true).getARGB(), 0xffd36b6bu);
}

TEST_F(LookAndFeelTest, DisabledBoxHasAThinOutlineAFaintButtonAndNoArrows)
{
    box.setEnabled(false);
    const auto image = drawBox(false);
    guitest::saveSnapshot(image, "combo-disabled");

    EXPECT_EQ(image.getPixelAt(40, 0), kOutline);
    EXPECT_EQ(image.getPixelAt(40, 1), kBackground);
    EXPECT_FALSE(isArrowAt(image, 90, 8));
    // Saturation x0.9 at half alpha, button outline 0.3, and nothing else.
    EXPECT_EQ(guitest::countDifferentPixels(image, expectedBox(1, juce::Colour(0x80c86e6e), 0.3f)), 0);
}

TEST_F(LookAndFeelTest, EnabledBoxDrawsBothArrows)
{
    const auto image = drawBox(false);
    guitest::saveSnapshot(image, "combo-enabled");

    // Inside the upper arrow (rows 5..9 of the button) and the lower one (rows 11..15).
    EXPECT_TRUE(isArrowAt(image, 90, 8));
    EXPECT_TRUE(isArrowAt(image, 90, 11));
    // Between them, and outside the button, no arrow.
    EXPECT_FALSE(isArrowAt(image, 90, 10));
    EXPECT_FALSE(isArrowAt(image, 40, 8));
}

TEST_F(LookAndFeelTest, FocusedBoxWithItsButtonDownHasATwoPixelOutlineAndAPressedButton)
{
    box.setColour(juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    guitest::HeadlessWindow window(kBoxWidth, kBoxHeight);
    window.addAndMakeVisible(box);
    box.grabKeyboardFocus();
    ASSERT_TRUE(box.hasKeyboardFocus(false));

    const auto image = drawBox(true);
    EXPECT_EQ(image.getPixelAt(40, 1), kOutline); // the outline colour, not a focus colour
    EXPECT_EQ(image.getPixelAt(40, 2), kBackground);
    EXPECT_EQ(guitest::countDifferentPixels(image, expectedBox(2, juce::Colour(0xffd36b6b), 1.2f)), 0);
}

TEST_F(LookAndFeelTest, BoxWhoseChildHasTheFocusKeepsAThinOutlineButASaturatedButton)
{
    box.setColour(juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    juce::Component child;
    child.setWantsKeyboardFocus(true);
    box.addAndMakeVisible(child);
    guitest::HeadlessWindow window(kBoxWidth, kBoxHeight);
    window.addAndMakeVisible(box);
    child.grabKeyboardFocus();
    ASSERT_TRUE(child.hasKeyboardFocus(false));
    ASSERT_FALSE(box.hasKeyboardFocus(false));

    const auto image = drawBox(false);
    EXPECT_EQ(image.getPixelAt(40, 1), kBackground);
    EXPECT_EQ(guitest::countDifferentPixels(image, expectedBox(1, juce::Colour(0xffc84646), 0.5f)), 0);
}

TEST_F(LookAndFeelTest, TransparentButtonColourLeavesTheButtonUndrawnButKeepsTheArrows)
{
    // Pressed, a transparent colour would still give a lozenge (the press
    // contrasts it); grey shows any such lozenge.
    const juce::Colour grey(0xff808080);
    box.setColour(juce::ComboBox::backgroundColourId, grey);
    box.setColour(juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);

    const auto image = drawBox(true);
    EXPECT_TRUE(isArrowAt(image, 90, 8));
    EXPECT_TRUE(isArrowAt(image, 90, 11));

    // In the button, every pixel is background or arrow (pure or blended with the background).
    int otherPixels = 0;
    for (int y = 1; y < kBoxHeight - 1; ++y)
        for (int x = kButtonX; x < kBoxWidth - 1; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const bool backgroundOrArrow = c.getRed() == c.getGreen() && c.getRed() <= 0x80 && c.getBlue() >= 0x80;
            if (!backgroundOrArrow)
                ++otherPixels;
        }
    EXPECT_EQ(otherPixels, 0);
}

TEST_F(LookAndFeelTest, ComboBoxComponentDrawsWithIt)
{
    box.setLookAndFeel(&look);
    box.addItem("Grand Piano", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    box.setSize(160, 24);
    const auto image = guitest::snapshot(box);
    guitest::saveSnapshot(image, "combo-component");
    box.setLookAndFeel(nullptr);

    // The arrows sit in the button on the right, which is as wide as the box is high.
    const int buttonX = 160 - 24;
    EXPECT_GT(guitest::countPixels(image.getClippedImage({ buttonX, 0, 24, 24 }),
                                   [](juce::Colour c) { return c == kArrow; }),
              0);
    EXPECT_EQ(guitest::countPixels(image.getClippedImage({ 0, 0, buttonX, 24 }),
                                   [](juce::Colour c) { return c == kArrow; }),
              0);
}
} // namespace
