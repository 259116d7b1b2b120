/*
 * Keeps a level in dB for each meter and draws part of its image from that level. The level only
 * rises through setLevel and setLevelDecibels, and falls one step on each tick of the shared
 * driver. paint turns the level into a fraction: 0 is fully lit at 0 dB and 1 is dark at -30 dB.
 * It then draws either the rows below that many pixels, or the whole image faded. A meter joins
 * the driver when it is built and leaves when it is destroyed. The driver's timer runs only while
 * its list holds a meter.
 */
#include "RLevelMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

RLevelMeter::RLevelMeter(juce::Image meterImage) : image(std::move(meterImage))
{
    setSize(image.getWidth(), image.getHeight());
    // The level starts at the floor (-30), so raising it to 0 here always takes effect: a new
    // meter shows fully lit and then decays.
    setLevelDecibels(0.0f);
    setOpaque(false);
    RLevelMeterDriver::getInstance()->addMeter(this);
}

RLevelMeter::~RLevelMeter()
{
    // After JUCE's shutdown the driver is gone and holds no meters: there is
    // nothing to leave, and no reason to create a new driver.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter(this);
}

float RLevelMeter::peakToDecibels(float peak)
{
    return juce::Decibels::gainToDecibels(peak, kSilenceDecibels);
}

void RLevelMeter::setLevel(float peak)
{
    setLevelDecibels(peakToDecibels(peak));
}

void RLevelMeter::setLevelDecibels(float decibels)
{
    // A lower reading is ignored and left to fall by decay: with -10 dB shown, a new -12 dB keeps
    // -10.
    if (decibels > levelDecibels)
    {
        levelDecibels = decibels;
        repaint();
    }
}

void RLevelMeter::decay()
{
    // Stepping from 0 goes 0, -1, … -30, then -31, where it stops. The resting level can sit up to
    // one step below the floor, and that still shows as dark.
    if (levelDecibels >= floorDecibels)
    {
        levelDecibels -= kDecayStepDecibels;
        repaint();
    }
}

float RLevelMeter::displayFraction(float decibels)
{
    // -15 dB gives 0.5; -45 dB gives 1.5, clamped to 1; +6 dB gives 0.2, the same as -6 dB.
    return juce::jmin(1.0f, std::abs(decibels / floorDecibels));
}

int RLevelMeter::levelToPixels(float decibels) const
{
    // For a 100-row image at -15 dB, the top 50 rows are left out.
    return static_cast<int>(static_cast<float>(image.getHeight()) * displayFraction(decibels));
}

void RLevelMeter::setFadeOnly(bool shouldFadeOnly)
{
    fadeOnly = shouldFadeOnly;
    repaint();
}

void RLevelMeter::paint(juce::Graphics& g)
{
    g.setOpacity(1.0f);
    if (!image.isValid())
        return;

    if (fadeOnly)
    {
        // Opacity is 1 at 0 dB, 0.5 at -15 dB and 0 at or below the floor.
        g.setOpacity(1.0f - displayFraction(levelDecibels));
        g.drawImageAt(image, 0, 0);
        return;
    }

    // The lit part grows from the bottom; the rows above it are not drawn.
    const int width = image.getWidth();
    const int height = image.getHeight();
    const int top = levelToPixels(levelDecibels);
    // At or below the floor, top reaches the height and nothing is drawn.
    if (top < height)
        g.drawImage(image, 0, top, width, height - top, 0, top, width, height - top);
}

// ---------------------------------------------------------------------------

RLevelMeterDriver* RLevelMeterDriver::instance = nullptr;

RLevelMeterDriver* RLevelMeterDriver::getInstance()
{
    if (instance == nullptr)
        instance = new RLevelMeterDriver();
    return instance;
}

RLevelMeterDriver::~RLevelMeterDriver()
{
    {
        const juce::ScopedLock lock(metersLock);
        meters.clear();
    }
    // A meter destroyed after this sees no driver and skips removal.
    instance = nullptr;
    stopTimer();
}

void RLevelMeterDriver::addMeter(RLevelMeter* meter)
{
    const juce::ScopedLock lock(metersLock);
    // Checked before the add, so only the first meter into an empty list starts the timer.
    if (meters.isEmpty())
        startTimer(kIntervalMilliseconds);
    meters.add(meter);
}

void RLevelMeterDriver::removeMeter(RLevelMeter* meter)
{
    const juce::ScopedLock lock(metersLock);
    // A meter added twice is fully removed by one call.
    meters.removeAllInstancesOf(meter);
    if (meters.isEmpty())
        stopTimer();
}

int RLevelMeterDriver::getNumMeters() const
{
    const juce::ScopedLock lock(metersLock);
    return meters.size();
}

void RLevelMeterDriver::timerCallback()
{
    // The size is read afresh before every step, and each meter decays
    // outside the lock.
    for (int i = 0;; ++i)
    {
        RLevelMeter* meter = nullptr;
        {
            const juce::ScopedLock lock(metersLock);
            if (i >= meters.size())
                break;
            meter = meters.getUnchecked(i);
        }
        meter->decay();
    }
}
