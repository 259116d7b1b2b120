#pragma once
// A level meter: a picture of the fully lit meter, shown in part (its lower
// rows) or faded, according to a level in decibels. A peak shows at once; the
// shown level then falls by 1 dB every 50 ms, driven for every meter at once
// by the one RLevelMeterDriver, until it is below the floor of -30 dB.

#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter : public juce::Component
{
public:
    // The level shown as empty.
    static constexpr float floorDecibels = -30.0f;
    // What setLevel gives for a peak of 0 or less, and the least it gives at all.
    static constexpr float kSilenceDecibels = -100.0f;
    // The fall of one driver tick.
    static constexpr float kDecayStepDecibels = 1.0f;

    // Sized to the image (0 x 0 for a null one), fully lit (0 dB), and
    // registered with the driver.
    explicit RLevelMeter(juce::Image meterImage);
    ~RLevelMeter() override;

    // A linear peak in dB: 20 log10(peak), but never below -100 (also for a
    // peak of 0 or less).
    static float peakToDecibels(float peak);
    // Raises the shown level to a linear peak's level in dB.
    void setLevel(float peak);
    // Raises the shown level; a level at or below the shown one changes nothing.
    void setLevelDecibels(float decibels);
    // One step of the fall: 1 dB down while the level is at or above the floor.
    void decay();

    float getLevelDecibels() const { return levelDecibels; }

    // The number of top rows of the image that normal drawing leaves out at a level.
    int levelToPixels(float decibels) const;

    // Fade-only: the whole image at an opacity that follows the level, rather
    // than its lower part.
    void setFadeOnly(bool shouldFadeOnly);
    bool isFadeOnly() const { return fadeOnly; }

    void paint(juce::Graphics& g) override;

private:
    // 0 at 0 dB (fully lit), 1 at the floor and below (dark); a level above
    // 0 dB counts by its distance from 0 dB: +6 dB shows as -6 dB.
    static float displayFraction(float decibels);

    juce::Image image;
    bool fadeOnly = false;
    float levelDecibels = floorDecibels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RLevelMeter)
};

// The one timer that lowers every live meter, of every open editor, every
// 50 ms. Created by the first meter, it lives until JUCE shuts down; its
// timer runs exactly while at least one meter is registered.
class RLevelMeterDriver : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int kIntervalMilliseconds = 50;

    // The driver, created (stopped, with no meters) on the first call.
    static RLevelMeterDriver* getInstance();
    // The driver, or null when none exists.
    static RLevelMeterDriver* getInstanceWithoutCreating() { return instance; }

    // The first meter into an empty list starts the timer.
    void addMeter(RLevelMeter* meter);
    // Removes every occurrence; the removal that empties the list stops the timer.
    void removeMeter(RLevelMeter* meter);
    int getNumMeters() const;

    // One tick of the fall: every registered meter decays by one step.
    void timerCallback() override;

    ~RLevelMeterDriver() override;

private:
    RLevelMeterDriver() = default;

    static RLevelMeterDriver* instance;

    // Every read or change of the list holds the lock; no meter is called
    // while it is held.
    juce::CriticalSection metersLock;
    juce::Array<RLevelMeter*> meters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RLevelMeterDriver)
};
