// The film-strip knob: which frame it draws for a position, how it sizes
// itself to a strip, and its look without one.

#include "CKnob.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using guitest::frameColour;
using guitest::makeStrip;

// Counts only pixels exactly equal to colour, alpha included, so a blended or half-transparent
// pixel never counts.
int countColour(const juce::Image& image, juce::Colour colour)
{
    return guitest::countPixels(image, [colour](juce::Colour c) { return c == colour; });
}

// Each test gets its own JUCE GUI initialiser for its whole life, so components and images can be
// made and painted without a running app.
class KnobTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F(KnobTest, IsAContinuousRotaryKnobFromZeroToOne)
{
    CKnob knob;
    // Vertical drag with no text box over 0 to 1; an interval of 0 means the value is continuous,
    // not stepped.
    EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(knob.getMinimum(), 0.0);
    EXPECT_EQ(knob.getMaximum(), 1.0);
    EXPECT_EQ(knob.getInterval(), 0.0);
}

TEST_F(KnobTest, DrawsTheFrameThatThePositionChooses)
{
    struct Case
    {
        const char* description;
        int frames;
        int size;
        bool vertical;
        int extra;
        double skew;
        double value;
        int expectedFrame;
    };
    // The expected frames fit trunc(proportion × frames) − 1, never below 0: 0.15 × 10 = 1.5 → 0,
    // 0.35 × 10 = 3.5 → 2, and with one frame every value gives −1 or 0, hence frame 0.
    const Case cases[] = {
        // Frame 0 covers proportions below 2/10; the last frame only 1.0.
        { "64 x 640 at 0.15", 10, 64, true, 0, 1.0, 0.15, 0 },
        { "64 x 640 at 0.2", 10, 64, true, 0, 1.0, 0.2, 1 },
        { "64 x 640 at 0.95", 10, 64, true, 0, 1.0, 0.95, 8 },
        { "64 x 640 at 1.0", 10, 64, true, 0, 1.0, 1.0, 9 },
        { "64 x 640 at 0", 10, 64, true, 0, 1.0, 0.0, 0 },
        { "640 x 64 side by side at 0.35", 10, 64, false, 0, 1.0, 0.35, 2 },
        { "640 x 64 side by side at 1.0", 10, 64, false, 0, 1.0, 1.0, 9 },
        { "64 x 650: the last 10 rows are never shown", 10, 64, true, 10, 1.0, 1.0, 9 },
        { "100 x 100 at 0", 1, 100, true, 0, 1.0, 0.0, 0 },
        { "100 x 100 at 0.5", 1, 100, true, 0, 1.0, 0.5, 0 },
        { "100 x 100 at 1.0", 1, 100, true, 0, 1.0, 1.0, 0 },
        // 1 / (1 / 99) falls just below 99 in double precision.
        { "99 frames at the maximum", 99, 4, true, 0, 1.0, 1.0, 97 },
        // The skew bends the position: 0.5 ^ 0.2 = 0.87.
        { "skew 0.2 at 0.5", 10, 64, true, 0, 0.2, 0.5, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.description);
        // A fresh knob for each case, so no frame or size carries over from the case before.
        CKnob knob;
        knob.setFilmStrip(makeStrip(c.frames, c.size, c.vertical, c.extra));
        knob.setSkewFactor(c.skew);
        knob.setValue(c.value, juce::dontSendNotification);
        // setFilmStrip sized the knob to one square frame, also for the 650-row strip whose extra
        // rows lie past the last frame.
        ASSERT_EQ(knob.getWidth(), c.size);
        ASSERT_EQ(knob.getHeight(), c.size);

        const auto image = guitest::snapshot(knob);
        // Every pixel of the snapshot must be the chosen frame's colour, so exactly one whole
        // frame is drawn, unscaled.
        EXPECT_EQ(countColour(image, frameColour(c.expectedFrame)), c.size * c.size);
    }
}

TEST_F(KnobTest, DrawsOneFrameInTheTopLeftCornerWhateverItsSize)
{
    CKnob knob;
    knob.setTopLeftPosition(7, 9);
    knob.setFilmStrip(makeStrip(10, 40, true));
    EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(7, 9, 40, 40));

    // 0.55 × 10 = 5.5 → 5 − 1 = 4; the bounds are then enlarged past the frame's 40 × 40.
    knob.setValue(0.55, juce::dontSendNotification); // frame 4
    knob.setBounds(7, 9, 50, 50);
    const auto image = guitest::snapshot(knob);
    guitest::saveSnapshot(image, "knob-40x400-strip-at-50x50");

    // The frame sits unscaled at the top left, and the other 50 × 50 − 40 × 40 = 900 pixels stay
    // fully transparent.
    EXPECT_EQ(countColour(image.getClippedImage({ 0, 0, 40, 40 }), frameColour(4)), 40 * 40);
    EXPECT_EQ(guitest::countPixels(image, [](juce::Colour c) { return c.getAlpha() == 0; }), 50 * 50 - 40 * 40);
}

TEST_F(KnobTest, WithoutAFilmStripIsAGreyRectangleOfItsOwnSize)
{
    const juce::Colour grey(0xffd3d3d3);

    CKnob plain;
    plain.setSize(30, 20);
    const auto image = guitest::snapshot(plain);
    guitest::saveSnapshot(image, "knob-without-film-strip");
    EXPECT_EQ(countColour(image, grey), 30 * 20);

    // A layout that names an image it does not hold.
    CKnob missing;
    missing.setSize(50, 50);
    // An empty image shrinks the knob to 0 × 0, dropping the 50 × 50 set before, so it must be
    // resized before it draws anything.
    missing.setFilmStrip(juce::Image());
    EXPECT_EQ(missing.getBounds().getWidth(), 0);
    EXPECT_EQ(missing.getBounds().getHeight(), 0);
    missing.setSize(12, 12);
    EXPECT_EQ(countColour(guitest::snapshot(missing), grey), 12 * 12);
}

TEST_F(KnobTest, ShowsTheFrameOfAPositionSetByDragging)
{
    CKnob knob;
    knob.setFilmStrip(makeStrip(10, 64, true));
    knob.setValue(0.0, juce::dontSendNotification);

    // A drag straight up raises a vertical-drag knob.
    knob.mouseDown(guitest::mouseAt(knob, 32, 60));
    // Dragging 560 pixels upward is far more than the range needs; the value is held at the
    // maximum, 1.0, which selects frame 9.
    knob.mouseDrag(guitest::dragTo(knob, { 32, 60 }, { 32, -500 }));
    knob.mouseUp(guitest::dragTo(knob, { 32, 60 }, { 32, -500 }));
    EXPECT_EQ(knob.getValue(), 1.0);
    EXPECT_EQ(countColour(guitest::snapshot(knob), frameColour(9)), 64 * 64);
}
