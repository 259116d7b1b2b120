// The level meter: which part of its picture it shows for a level, its fall
// driven by the shared timer, and the timer's own life.

#include "GuiTestSupport.h"
#include "RLevelMeter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A 2 x 14 meter picture whose row r has its own opaque colour.
juce::Colour rowColour(int row)
{
    // Red rises and blue falls by 15 per row, so rows 0 to 13 span red 10 to 205 and blue 240 to
    // 45: each row distinct and within a byte.
    return juce::Colour::fromRGB(static_cast<juce::uint8>(10 + 15 * row), 200, static_cast<juce::uint8>(240 - 15 * row));
}

juce::Image makeMeterPicture()
{
    // Starts cleared to transparent, then each one-pixel row is filled opaque, so every pixel of
    // the picture ends with alpha 255.
    juce::Image picture(juce::Image::ARGB, 2, 14, true, juce::SoftwareImageType());
    juce::Graphics g(picture);
    for (int row = 0; row < 14; ++row)
    {
        g.setColour(rowColour(row));
        g.fillRect(0, row, 2, 1);
    }
    return picture;
}

// The rows of the snapshot that hold anything.
std::vector<int> drawnRows(const juce::Image& image)
{
    std::vector<int> rows;
    // A row is recorded once, on its first pixel with nonzero alpha; the break skips the rest of
    // that row.
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour(x, y).getAlpha() != 0)
            {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Rows first to 13; empty when first is 14, the case where nothing is drawn.
std::vector<int> rowsFrom(int first)
{
    std::vector<int> rows;
    for (int row = first; row < 14; ++row)
        rows.push_back(row);
    return rows;
}

// One tick of the shared timer, as the message loop would deliver it every 50 ms.
void tick(int times = 1)
{
    // Calls the driver singleton's callback directly, so every live meter falls at once and no
    // message loop is needed.
    for (int i = 0; i < times; ++i)
        RLevelMeterDriver::getInstance()->timerCallback();
}

class LevelMeterTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F(LevelMeterTest, TakesTheSizeOfItsPictureAndStartsFullyLit)
{
    RLevelMeter meter(makeMeterPicture());
    EXPECT_EQ(meter.getWidth(), 2);
    EXPECT_EQ(meter.getHeight(), 14);
    EXPECT_EQ(meter.getLevelDecibels(), 0.0f);
    EXPECT_FALSE(meter.isOpaque());
    EXPECT_EQ(drawnRows(guitest::snapshot(meter)), rowsFrom(0));

    RLevelMeter withoutPicture{ juce::Image() };
    EXPECT_EQ(withoutPicture.getWidth(), 0);
    EXPECT_EQ(withoutPicture.getHeight(), 0);
    // With no picture there are no rows, so −15 dB maps to 0 pixels instead of the 7 a 14-row
    // picture gives, and even at 4 × 4 nothing is drawn.
    EXPECT_EQ(withoutPicture.levelToPixels(-15.0f), 0);
    withoutPicture.setSize(4, 4);
    EXPECT_TRUE(drawnRows(guitest::snapshot(withoutPicture)).empty());
}

TEST_F(LevelMeterTest, ShowsTheLowerRowsOfItsPictureInPlace)
{
    // firstRow counts the hidden top rows, trunc(14 × |dB| / 30), reaching 14 at −30 dB and below:
    // −15 → 7, −3 → 1.4 → 1.
    const struct
    {
        float decibels;
        int firstRow; // 14: nothing drawn
    } cases[] = {
        { 0.0f, 0 }, { -15.0f, 7 }, { -30.0f, 14 }, { -31.0f, 14 },
        { 6.0f, 2 }, // counts as -6 dB: trunc(14 x 0.2) = 2
        { -3.0f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decibels);
        RLevelMeter meter(makeMeterPicture());
        // setLevelDecibels only ever raises the level, so decay first brings it to or below the
        // target and the set then lands on it exactly; at +6 dB the loop does not run.
        while (meter.getLevelDecibels() > c.decibels)
            meter.decay();
        meter.setLevelDecibels(c.decibels);
        ASSERT_EQ(meter.getLevelDecibels(), c.decibels);
        EXPECT_EQ(meter.levelToPixels(c.decibels), c.firstRow);

        const auto image = guitest::snapshot(meter);
        EXPECT_EQ(drawnRows(image), rowsFrom(c.firstRow));
        // Each shown row keeps the picture's colour at the same row: the picture is cut from the
        // top, not shifted or stretched.
        for (int row = c.firstRow; row < 14; ++row)
            EXPECT_EQ(image.getPixelAt(1, row), rowColour(row)) << "row " << row;
        if (c.decibels == -15.0f)
            guitest::saveSnapshot(image, "meter-2x14-at-minus-15dB");
    }
}

// Every row is drawn and only the opacity follows the level; the cases fit alpha = 255 × (1 − |dB|
// / 30), so −15 dB gives 127.5, about 128.
TEST_F(LevelMeterTest, FadeOnlyShowsTheWholePictureAtAnOpacity)
{
    const struct
    {
        float decibels;
        int alpha;
    } cases[] = { { 0.0f, 255 }, { -15.0f, 128 }, { -30.0f, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decibels);
        RLevelMeter meter(makeMeterPicture());
        meter.setFadeOnly(true);
        while (meter.getLevelDecibels() > c.decibels)
            meter.decay();

        const auto image = guitest::snapshot(meter);
        for (int row = 0; row < 14; ++row)
        {
            const auto pixel = image.getPixelAt(0, row);
            EXPECT_NEAR(pixel.getAlpha(), c.alpha, 1) << "row " << row;
            // At alpha 0 there is no colour to compare; otherwise red, read back at full alpha,
            // must match the picture within rounding.
            if (c.alpha > 0)
            {
                EXPECT_NEAR(pixel.withAlpha(1.0f).getRed(), rowColour(row).getRed(), 2) << "row " << row;
            }
        }
        if (c.decibels == -15.0f)
            guitest::saveSnapshot(image, "meter-2x14-fade-only-at-minus-15dB");
    }
}

TEST_F(LevelMeterTest, FallsOneDecibelPerTickToOneBelowTheFloor)
{
    RLevelMeter meter(makeMeterPicture());
    tick(15);
    EXPECT_EQ(meter.getLevelDecibels(), -15.0f);
    EXPECT_EQ(drawnRows(guitest::snapshot(meter)), rowsFrom(7));

    tick(15);
    EXPECT_EQ(meter.getLevelDecibels(), -30.0f);
    EXPECT_TRUE(drawnRows(guitest::snapshot(meter)).empty());

    // The fall takes one step past the −30 dB floor, where nothing is drawn, and then stops.
    tick(1);
    EXPECT_EQ(meter.getLevelDecibels(), -31.0f);
    tick(20);
    EXPECT_EQ(meter.getLevelDecibels(), -31.0f);
}

TEST_F(LevelMeterTest, APeakOnlyEverRaisesTheLevel)
{
    RLevelMeter meter(makeMeterPicture());
    tick(5);
    ASSERT_EQ(meter.getLevelDecibels(), -5.0f);

    // Lower than the current −5 dB, so ignored; the next ticks still fall from −5.
    meter.setLevelDecibels(-10.0f);
    EXPECT_EQ(meter.getLevelDecibels(), -5.0f);
    tick(5);
    EXPECT_EQ(meter.getLevelDecibels(), -10.0f);
    tick(1);
    EXPECT_EQ(meter.getLevelDecibels(), -11.0f);

    // A linear peak of 0.5 is 20 log10 0.5 ≈ −6.0206 dB, above −11, so it is taken.
    meter.setLevel(0.5f);
    EXPECT_NEAR(meter.getLevelDecibels(), -6.0206f, 1e-4f);

    // The fall stops at the first step below the floor.
    tick(40);
    // From −6.0206, 24 ticks give −30.0206, the first step below −30, and the other 16 change
    // nothing: the stop keeps the fraction rather than landing on −31.
    const float settled = meter.getLevelDecibels();
    EXPECT_NEAR(settled, -30.0206f, 1e-4f);
    // Zero, a negative peak and 1e-6 (−100 dB) all lie below the settled level, so none raises it.
    for (const float silence : { 0.0f, -0.5f, 1e-6f })
    {
        meter.setLevel(silence);
        EXPECT_EQ(meter.getLevelDecibels(), settled);
    }
}

TEST_F(LevelMeterTest, APeakIsConvertedToDecibelsNoLowerThanMinus100)
{
    const struct
    {
        float peak;
        float decibels;
    } cases[] = {
        { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 2.0f, 6.0206f }, { 0.1f, -20.0f },
        { 1e-5f, -100.0f }, { 1e-6f, -100.0f }, // 20 log10 gives -120
        { 0.0f, -100.0f }, { -0.5f, -100.0f },
    };
    // 20 log10 of the peak, held at no less than −100; zero and negative peaks, which have no
    // logarithm, also give −100.
    for (const auto& c : cases)
        EXPECT_NEAR(RLevelMeter::peakToDecibels(c.peak), c.decibels, 1e-4f) << "peak " << c.peak;
}

TEST_F(LevelMeterTest, TheSharedTimerRunsExactlyWhileAMeterExists)
{
    auto* driver = RLevelMeterDriver::getInstance();
    // Needs every meter from earlier tests already destroyed, since the driver is one shared
    // instance.
    ASSERT_EQ(driver->getNumMeters(), 0);
    EXPECT_FALSE(driver->isTimerRunning());

    auto first = std::make_unique<RLevelMeter>(makeMeterPicture());
    auto second = std::make_unique<RLevelMeter>(makeMeterPicture());
    EXPECT_TRUE(driver->isTimerRunning());
    EXPECT_EQ(driver->getTimerInterval(), 50);
    EXPECT_EQ(driver->getNumMeters(), 2);

    // The timer keeps running while any meter remains and stops with the last one.
    first.reset();
    EXPECT_TRUE(driver->isTimerRunning());
    second.reset();
    EXPECT_FALSE(driver->isTimerRunning());
    EXPECT_EQ(driver->getNumMeters(), 0);

    // The driver outlives its last meter, and a new meter starts it again.
    RLevelMeter third(makeMeterPicture());
    EXPECT_EQ(RLevelMeterDriver::getInstance(), driver);
    EXPECT_TRUE(driver->isTimerRunning());

    // Every meter falls with the same tick.
    RLevelMeter fourth(makeMeterPicture());
    // Both meters start at 0 dB, so three shared ticks bring each to −3.
    tick(3);
    EXPECT_EQ(third.getLevelDecibels(), -3.0f);
    EXPECT_EQ(fourth.getLevelDecibels(), -3.0f);
}
