// The vertical fader: where it draws its thumb, how the mouse moves it, and
// what its delegate hears.

#include "GuiTestSupport.h"
#include "RFader.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
const juce::Colour thumbColour = juce::Colours::orange;

struct RecordingDelegate : RFaderDelegate
{
    struct Call
    {
        RFader* fader;
        bool discreteChange;
        float value;
    };
    std::vector<Call> calls;
    // The drags begun and ended, and the value changes heard before each.
    std::vector<size_t> dragStarts;
    std::vector<size_t> dragEnds;

    void faderValueChanged(RFader& fader, bool discreteChange) override
    {
        calls.push_back({ &fader, discreteChange, fader.getValue() });
    }
    void faderDragStarted(RFader&) override { dragStarts.push_back(calls.size()); }
    void faderDragEnded(RFader&) override { dragEnds.push_back(calls.size()); }
};

// The first row of the snapshot that holds thumb pixels, -1 for none.
int thumbRow(const juce::Image& image)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        if (data.getPixelColour(0, y) == thumbColour)
            return y;
    return -1;
}

int thumbPixels(const juce::Image& image)
{
    return guitest::countPixels(image, [](juce::Colour c) { return c == thumbColour; });
}

juce::MouseWheelDetails wheelStep(float deltaY, bool reversed = false)
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = reversed;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

// A fader 200 pixels high with a 30 x 20 thumb: the thumb travels 180 rows.
class FaderTest : public ::testing::Test
{
protected:
    FaderTest()
    {
        fader.setBounds(0, 0, 30, 200);
        fader.setThumbImage(guitest::filledImage(30, 20, thumbColour));
        fader.setDelegate(&delegate);
    }

    void press(float y) { fader.mouseDown(guitest::mouseAt(fader, 10, y)); }
    void drag(float from, float to) { fader.mouseDrag(guitest::dragTo(fader, { 10, from }, { 10, to })); }
    void release(float from, float to) { fader.mouseUp(guitest::dragTo(fader, { 10, from }, { 10, to })); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    RecordingDelegate delegate;
    RFader fader;
};
} // namespace

TEST_F(FaderTest, StartsAtTheTop)
{
    EXPECT_EQ(fader.getValue(), 1.0f);
    EXPECT_EQ(thumbRow(guitest::snapshot(fader)), 0);
}

TEST_F(FaderTest, DrawsTheWholeThumbAtTheRowOfItsPosition)
{
    const struct
    {
        float value;
        int row;
    } cases[] = { { 1.0f, 0 }, { 0.0f, 180 }, { 0.5f, 90 }, { 0.25f, 135 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        fader.setValue(c.value, true, false);
        const auto image = guitest::snapshot(fader);
        EXPECT_EQ(thumbRow(image), c.row);
        EXPECT_EQ(thumbPixels(image), 30 * 20);
        // Nothing but the thumb: the panel behind shows through.
        EXPECT_EQ(guitest::countPixels(image, [](juce::Colour p) { return p.getAlpha() == 0; }), 30 * 180);
    }
    fader.setValue(0.5f, true, false);
    guitest::saveSnapshot(guitest::snapshot(fader), "fader-at-0.5");
}

TEST_F(FaderTest, ADragThatBeginsOnTheThumbMovesItRowByRow)
{
    fader.setValue(0.5f, true, false); // thumb on rows 90 to 110
    press(95);
    EXPECT_EQ(delegate.dragStarts, std::vector<size_t> { 0 });
    drag(95, 113);
    EXPECT_FLOAT_EQ(fader.getValue(), 0.4f); // 1 - 108 / 180
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].fader, &fader);
    EXPECT_FALSE(delegate.calls[0].discreteChange);

    // Far below the bottom the position stops at 0.
    drag(95, 400);
    EXPECT_EQ(fader.getValue(), 0.0f);

    // The end of a drag sends no value of its own; the delegate hears it end
    // after the two changes.
    EXPECT_TRUE(delegate.dragEnds.empty());
    release(95, 400);
    EXPECT_EQ(delegate.calls.size(), 2u);
    EXPECT_EQ(fader.getValue(), 0.0f);
    EXPECT_EQ(delegate.dragStarts, std::vector<size_t> { 0 });
    EXPECT_EQ(delegate.dragEnds, std::vector<size_t> { 2 });
}

TEST_F(FaderTest, APressOffTheThumbJumpsToTheReleaseRow)
{
    fader.setValue(0.5f, true, false);
    press(30);
    drag(30, 60); // not a drag of the thumb
    EXPECT_EQ(fader.getValue(), 0.5f);
    EXPECT_TRUE(delegate.calls.empty());

    release(30, 45);
    EXPECT_FLOAT_EQ(fader.getValue(), 0.75f); // 1 - 45 / 180
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_TRUE(delegate.calls[0].discreteChange);
    // Not a drag: no drag begins or ends.
    EXPECT_TRUE(delegate.dragStarts.empty());
    EXPECT_TRUE(delegate.dragEnds.empty());
}

TEST_F(FaderTest, WheelAndDoubleClickAreDiscreteChanges)
{
    fader.setValue(0.9f, true, false);
    fader.mouseWheelMove(guitest::mouseAt(fader, 10, 10), wheelStep(0.25f));
    EXPECT_EQ(fader.getValue(), 1.0f);

    // The wheel's direction flag is not consulted.
    fader.mouseWheelMove(guitest::mouseAt(fader, 10, 10), wheelStep(-0.5f, true));
    EXPECT_EQ(fader.getValue(), 0.5f);

    fader.mouseDoubleClick(guitest::mouseAt(fader, 10, 170, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(fader.getValue(), 1.0f);

    ASSERT_EQ(delegate.calls.size(), 3u);
    for (const auto& call : delegate.calls)
        EXPECT_TRUE(call.discreteChange);
}

TEST_F(FaderTest, SetValueComparesBeforeItClamps)
{
    fader.setValue(1.0f, true, true);
    EXPECT_TRUE(delegate.calls.empty());

    fader.setValue(1.5f, true, true);
    EXPECT_EQ(fader.getValue(), 1.0f);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].value, 1.0f);

    fader.setValue(-2.0f, false, true);
    EXPECT_EQ(fader.getValue(), 0.0f);
}

TEST_F(FaderTest, ARefreshMovesTheThumbWithoutTellingTheDelegate)
{
    fader.setValue(0.25f, false, false);
    EXPECT_EQ(fader.getValue(), 0.25f);
    EXPECT_EQ(thumbRow(guitest::snapshot(fader)), 135);
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(FaderTest, DrawsNothingWhenDisabledOrWithoutAThumb)
{
    juce::Component parent;
    parent.setSize(30, 200);
    parent.addAndMakeVisible(fader);
    parent.setEnabled(false);
    EXPECT_EQ(thumbPixels(guitest::snapshot(fader)), 0);
    parent.removeChildComponent(&fader);

    RFader bare;
    bare.setBounds(0, 0, 30, 200);
    EXPECT_EQ(guitest::countPixels(guitest::snapshot(bare), [](juce::Colour p) { return p.getAlpha() != 0; }), 0);
}

TEST_F(FaderTest, WithoutAThumbTheWholeHeightIsTravel)
{
    RFader bare;
    bare.setBounds(0, 0, 30, 200);
    bare.setDelegate(&delegate);

    // At 1.0 the empty thumb lies on row 0 alone: a press on row 1 is off it.
    bare.mouseDown(guitest::mouseAt(bare, 10, 1));
    bare.mouseDrag(guitest::dragTo(bare, { 10, 1 }, { 10, 80 }));
    EXPECT_EQ(bare.getValue(), 1.0f);
    bare.mouseUp(guitest::dragTo(bare, { 10, 1 }, { 10, 50 }));
    EXPECT_FLOAT_EQ(bare.getValue(), 0.75f); // 1 - 50 / 200

    // At 0.75 the empty thumb lies on row 50.
    bare.mouseDown(guitest::mouseAt(bare, 10, 50));
    bare.mouseDrag(guitest::dragTo(bare, { 10, 50 }, { 10, 150 }));
    EXPECT_FLOAT_EQ(bare.getValue(), 0.25f); // 1 - 150 / 200
}

// A thumb as tall as the fader, or taller, leaves no travel: a row stands for
// no position, so the mouse's rows leave the value alone, and the value stays
// within 0..1.
TEST_F(FaderTest, AThumbWithNoTravelIgnoresDragsAndClicks)
{
    for (const int thumbHeight : { 200, 250 })
    {
        SCOPED_TRACE(thumbHeight);
        fader.setThumbImage(guitest::filledImage(30, thumbHeight, thumbColour));
        fader.setValue(0.5f, true, false);
        delegate.calls.clear();

        for (const float from : { -30.0f, 0.0f, 10.0f, 199.0f, 230.0f })
        {
            press(from);
            drag(from, from + 30);
            drag(from, from - 30);
            release(from, from + 40);
            EXPECT_EQ(fader.getValue(), 0.5f);
        }
        EXPECT_TRUE(delegate.calls.empty());

        fader.mouseWheelMove(guitest::mouseAt(fader, 10, 10), wheelStep(0.25f));
        EXPECT_EQ(fader.getValue(), 0.75f);
        fader.mouseDoubleClick(guitest::mouseAt(fader, 10, 10, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_EQ(fader.getValue(), 1.0f);
    }

    fader.setValue(std::numeric_limits<float>::quiet_NaN(), true, true);
    EXPECT_EQ(fader.getValue(), 1.0f);
}
