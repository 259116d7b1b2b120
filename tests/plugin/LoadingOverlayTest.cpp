// The loading overlay (layout, colours, progress bar, showing and hiding) and
// its spinner (petal geometry, the faint petals, the moving highlight, the
// timer). Timer callbacks are called directly; nothing waits.

#include "CLoadingComponent.h"
#include "CLookAndFeel.h"
#include "CSpinner.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>

namespace
{
// The overlay draws with the plug-in's look-and-feel, the desktop's default.
class LoadingOverlayTest : public ::testing::Test
{
protected:
    LoadingOverlayTest() { juce::Desktop::getInstance().setDefaultLookAndFeel(&look); }
    ~LoadingOverlayTest() override { juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    CLookAndFeel look;
};

// One poll of the bar: JUCE's bar reads the value it watches on a private timer.
void pollProgressBar(juce::ProgressBar& bar)
{
    ((juce::Timer&) bar).timerCallback();
}

// Where petal `index` of a 50 x 50 spinner lies, `radius` pixels from its
// centre of rotation: petal 0 hangs straight down, the others follow clockwise.
juce::Point<int> petalPoint(const CSpinner& spinner, int index, float radius)
{
    const float angle = spinner.angles[index] * juce::MathConstants<float>::twoPi;
    const float pivotY = 50.0f - 50.0f / 3.8f - (50.0f / 3.8f) / 1.1f;
    return { static_cast<int>(std::floor(25.0f - radius * std::sin(angle))),
             static_cast<int>(std::floor(pivotY + radius * std::cos(angle))) };
}

// The colour at the pixel, compared with `expected` allowing for the rounding
// of premultiplied storage.
bool isNear(juce::Colour actual, juce::uint32 expected)
{
    const juce::Colour e(expected);
    return std::abs(actual.getAlpha() - e.getAlpha()) <= 1 && std::abs(actual.getRed() - e.getRed()) <= 3
           && std::abs(actual.getGreen() - e.getGreen()) <= 3 && std::abs(actual.getBlue() - e.getBlue()) <= 3;
}

TEST_F(LoadingOverlayTest, NewOverlayWaitsIndeterminatelyInLightGrey)
{
    CLoadingComponent overlay;
    EXPECT_EQ(overlay.progress, -1.0);
    EXPECT_EQ(overlay.overlayColour.getARGB(), 0xffd3d3d3u);
    EXPECT_FALSE(overlay.isOpaque());

    ASSERT_EQ(overlay.getNumChildComponents(), 3);
    EXPECT_EQ(overlay.getChildComponent(0), overlay.progressBar);
    EXPECT_EQ(overlay.getChildComponent(1), overlay.hintLabel);
    EXPECT_EQ(overlay.getChildComponent(2), overlay.spinner);
    for (auto* child : overlay.getChildren())
        EXPECT_TRUE(child->isVisible());

    EXPECT_EQ(overlay.hintLabel->getName(), "Hint");
    EXPECT_EQ(overlay.hintLabel->getText(), "Please wait...");
    EXPECT_EQ(overlay.hintLabel->getJustificationType(), juce::Justification(juce::Justification::centred));
}

TEST_F(LoadingOverlayTest, LaysOutSpinnerHintAndBarFromItsSize)
{
    const struct
    {
        int width;
        int height;
        juce::Rectangle<int> spinner;
        juce::Rectangle<int> hint;
        juce::Rectangle<int> bar;
    } rows[] = {
        { 600, 250, { 275, 62, 50, 50 }, { 0, 122, 600, 50 }, { 50, 182, 500, 25 } },
        // Odd differences lose their half pixel.
        { 593, 242, { 271, 58, 50, 50 }, { 0, 118, 593, 50 }, { 50, 178, 493, 25 } },
    };
    for (const auto& row : rows)
    {
        CLoadingComponent overlay;
        overlay.setSize(row.width, row.height);
        EXPECT_EQ(overlay.spinner->getBounds(), row.spinner) << row.width << " x " << row.height;
        EXPECT_EQ(overlay.hintLabel->getBounds(), row.hint) << row.width << " x " << row.height;
        EXPECT_EQ(overlay.progressBar->getBounds(), row.bar) << row.width << " x " << row.height;
    }
}

TEST_F(LoadingOverlayTest, ShowOverCoversTheParentOnTopOfItsChildren)
{
    juce::Component parent;
    parent.setSize(593, 242);
    juce::Component before;
    parent.addAndMakeVisible(before);

    CLoadingComponent overlay;
    overlay.showOver(parent);
    EXPECT_EQ(overlay.getParentComponent(), &parent);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    EXPECT_EQ(overlay.spinner->getPosition(), juce::Point<int>(271, 58));
    EXPECT_EQ(parent.getChildComponent(parent.getNumChildComponents() - 1), &overlay);
    guitest::saveSnapshot(guitest::snapshot(parent), "overlay");

    // Hidden, it stays a child; the panel gets new children meanwhile.
    overlay.hide();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(overlay.getParentComponent(), &parent);
    juce::Component after;
    parent.addAndMakeVisible(after);

    parent.setSize(400, 300);
    overlay.showOver(parent);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(parent.getChildComponent(parent.getNumChildComponents() - 1), &overlay);
}

TEST_F(LoadingOverlayTest, BlackOverlayHasLightHintAndGreyBar)
{
    CLoadingComponent overlay;
    overlay.setSize(600, 250);
    overlay.setOverlayColour(juce::Colours::black);

    EXPECT_EQ(overlay.overlayColour.getARGB(), 0xff000000u);
    // White at alpha 178 (0.7) and 128 (0.5) over black.
    EXPECT_EQ(overlay.hintLabel->findColour(juce::Label::textColourId).getARGB(), 0xffb2b2b2u);
    EXPECT_EQ(overlay.progressBar->findColour(juce::ProgressBar::foregroundColourId).getARGB(), 0xff808080u);
    EXPECT_EQ(overlay.progressBar->findColour(juce::ProgressBar::backgroundColourId).getARGB(), 0xff000000u);

    const auto image = guitest::snapshot(overlay);
    guitest::saveSnapshot(image, "overlay-black");
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xff000000u);
    EXPECT_EQ(image.getPixelAt(597, 2).getARGB(), 0xff000000u);
    // The hint is written in its colour, in the label's middle.
    EXPECT_GT(guitest::countPixels(image.getClippedImage({ 250, 122, 100, 50 }),
                                   [](juce::Colour c) { return c.getARGB() == 0xffb2b2b2; }),
              0);
}

TEST_F(LoadingOverlayTest, BarShowsTheProgressItWatches)
{
    CLoadingComponent overlay;
    overlay.setSize(600, 250);
    const juce::Colour background(0xff336699);
    overlay.setOverlayColour(background);
    auto& bar = *overlay.progressBar;
    const auto rightQuarter = juce::Rectangle<int>(375, 0, 125, 25);
    const auto notBackground = [background](juce::Colour c) { return c != background; };

    // Indeterminate at first: stripes run the whole width.
    pollProgressBar(bar);
    auto image = guitest::snapshot(bar);
    guitest::saveSnapshot(image, "overlay-bar-waiting");
    EXPECT_GT(guitest::countPixels(image.getClippedImage(rightQuarter), notBackground), 0);

    // A quarter: the right quarter is bare.
    overlay.progress = 0.25;
    pollProgressBar(bar);
    image = guitest::snapshot(bar);
    guitest::saveSnapshot(image, "overlay-bar-quarter");
    EXPECT_EQ(guitest::countPixels(image.getClippedImage(rightQuarter), notBackground), 0);
    EXPECT_TRUE(notBackground(image.getPixelAt(60, 12)));
}

TEST_F(LoadingOverlayTest, HidingTheOverlayLeavesTheSpinnerRunning)
{
    juce::Component parent;
    parent.setSize(593, 242);
    CLoadingComponent overlay;
    EXPECT_TRUE(overlay.spinner->isTimerRunning());
    EXPECT_EQ(overlay.spinner->getTimerInterval(), 75);

    overlay.showOver(parent);
    overlay.hide();
    EXPECT_TRUE(overlay.spinner->isTimerRunning());

    // Only the spinner's own visibility counts.
    overlay.spinner->setVisible(false);
    EXPECT_FALSE(overlay.spinner->isTimerRunning());
    overlay.spinner->setVisible(true);
    EXPECT_TRUE(overlay.spinner->isTimerRunning());
}

TEST_F(LoadingOverlayTest, SpinnerHasThirteenAnglesShortOfAFullTurn)
{
    CSpinner spinner;
    ASSERT_EQ(spinner.angles.size(), 13);
    EXPECT_EQ(spinner.angles[0], 0.0f);
    EXPECT_FLOAT_EQ(spinner.angles[1], 0.0833f);
    EXPECT_NEAR(spinner.angles[12], 0.9996f, 1e-5f);
    EXPECT_FALSE(spinner.isTimerRunning()); // not yet visible
    EXPECT_TRUE(spinner.petalPath.isEmpty());
}

TEST_F(LoadingOverlayTest, HighlightRunsFromPetal1ToPetal12AndBack)
{
    CSpinner spinner;
    spinner.setSize(50, 50);
    EXPECT_EQ(spinner.currentPetal, 0);

    const int expected[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2 };
    for (size_t tick = 0; tick < std::size(expected); ++tick)
    {
        spinner.timerCallback();
        EXPECT_EQ(spinner.currentPetal, expected[tick]) << "tick " << tick + 1;
    }
    // Not on screen: each highlighted petal went without a trace.
    EXPECT_EQ(spinner.getNumChildComponents(), 0);
}

TEST_F(LoadingOverlayTest, PetalsOfA50PixelSpinner)
{
    CSpinner spinner;
    spinner.setSize(50, 50);
    const auto image = guitest::snapshot(spinner);
    guitest::saveSnapshot(image, "spinner");

    EXPECT_NEAR(spinner.petalWidth, 4.545f, 0.001f);
    EXPECT_NEAR(spinner.petalLength, 13.158f, 0.001f);
    EXPECT_NEAR(spinner.petalX, 22.727f, 0.001f);
    EXPECT_NEAR(spinner.petalY, 36.842f, 0.001f);
    const auto bounds = spinner.petalPath.getBounds();
    EXPECT_NEAR(bounds.getBottom(), 50.0f, 0.001f); // the unrotated petal reaches the bottom edge

    // Rotation about (25, 24.88): the pivot stays, the petal's tip turns clockwise.
    const float pivotY = 36.842f - 13.158f / 1.1f;
    float x = 25.0f, y = pivotY;
    spinner.getPetalTransform(5).transformPoint(x, y);
    EXPECT_NEAR(x, 25.0f, 0.001f);
    EXPECT_NEAR(y, pivotY, 0.001f);
    x = 25.0f;
    y = 50.0f;
    spinner.getPetalTransform(3).transformPoint(x, y); // a quarter turn, nearly
    EXPECT_NEAR(x, 25.0f - (50.0f - pivotY), 0.05f);
    EXPECT_NEAR(y, pivotY, 0.05f);

    // Twelve faint petals with clear gaps between them and in the middle.
    for (int i = 0; i < 12; ++i)
    {
        const auto onPetal = petalPoint(spinner, i, 18.0f);
        EXPECT_TRUE(isNear(image.getPixelAt(onPetal.x, onPetal.y), CSpinner::kPetalColour)) << "petal " << i;
        const float between = (spinner.angles[i] + 0.5f * 0.0833f) * juce::MathConstants<float>::twoPi;
        const int gapX = static_cast<int>(std::floor(25.0f - 18.0f * std::sin(between)));
        const int gapY = static_cast<int>(std::floor(pivotY + 18.0f * std::cos(between)));
        EXPECT_EQ(image.getPixelAt(gapX, gapY).getAlpha(), 0) << "after petal " << i;
    }
    EXPECT_EQ(image.getPixelAt(25, 25).getAlpha(), 0);
}

TEST_F(LoadingOverlayTest, HighlightedPetalIsDarkerAndDrawsNothingBeforeTheSpinnerIsPainted)
{
    CSpinner spinner;
    spinner.setSize(50, 50);

    // Before the spinner's first paint its petal is empty.
    {
        CSpinner::ProgressPetal petal(spinner.getPetalTransform(3), spinner.petalPath);
        petal.setSize(50, 50);
        EXPECT_EQ(guitest::countPixels(guitest::snapshot(petal), [](juce::Colour c) { return c.getAlpha() != 0; }),
                  0);
    }

    guitest::snapshot(spinner);
    CSpinner::ProgressPetal petal(spinner.getPetalTransform(3), spinner.petalPath);
    petal.setSize(50, 50);
    const auto image = guitest::snapshot(petal);
    guitest::saveSnapshot(image, "spinner-highlight");
    const auto onPetal = petalPoint(spinner, 3, 18.0f);
    EXPECT_TRUE(isNear(image.getPixelAt(onPetal.x, onPetal.y), CSpinner::kHighlightColour));
    const auto onOther = petalPoint(spinner, 0, 18.0f);
    EXPECT_EQ(image.getPixelAt(onOther.x, onOther.y).getAlpha(), 0);
}

// Showing, the spinner keeps a fading snapshot of each highlighted petal.
// JUCE's animator looks up the display the petal is on, so this needs an X
// display (ctest runs it under xvfb-run); skipped without one.
TEST_F(LoadingOverlayTest, OnDisplayHighlightLeavesAFadingTrail)
{
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";

    guitest::HeadlessWindow window(50, 50);
    auto spinner = std::make_unique<CSpinner>();
    spinner->setSize(50, 50);
    window.addAndMakeVisible(*spinner);
    ASSERT_TRUE(spinner->isShowing());
    guitest::snapshot(*spinner); // the first paint shapes the petal

    spinner->timerCallback();
    EXPECT_EQ(spinner->currentPetal, 1);
    EXPECT_EQ(spinner->getNumChildComponents(), 1);
    const auto image = guitest::snapshot(*spinner);
    guitest::saveSnapshot(image, "spinner-trail");
    // The highlight (alpha 0.8) over the faint petal (0.3): alpha 1 - 0.7 x 0.2.
    const auto highlighted = petalPoint(*spinner, 1, 18.0f);
    EXPECT_NEAR(image.getPixelAt(highlighted.x, highlighted.y).getAlpha(), 219, 3);
    const auto faint = petalPoint(*spinner, 2, 18.0f);
    EXPECT_TRUE(isNear(image.getPixelAt(faint.x, faint.y), CSpinner::kPetalColour));

    for (int tick = 0; tick < 6; ++tick)
        spinner->timerCallback();
    EXPECT_EQ(spinner->getNumChildComponents(), 7); // nothing runs the animator here: no fade has ended

    // The spinner goes with its trail still attached.
    spinner.reset();
}
} // namespace
