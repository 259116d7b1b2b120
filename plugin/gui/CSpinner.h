#pragma once
// The loading overlay's spinning petals: twelve faint petals around the centre
// and a highlight that moves one petal clockwise every 75 ms, leaving a trail
// of highlighted petals that fade out over 500 ms.
//
// The spinner's own picture is buffered to an image; each tick adds a
// highlighted petal as a child and deletes it at once, and its destructor
// hands it to the desktop's component animator, which fades a snapshot of it
// out (only while the spinner is showing on screen; otherwise nothing is left
// behind). The timer runs exactly while the spinner itself is visible; hiding
// a component that contains it does not stop it.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class CSpinner : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTickIntervalMs = 75;
    static constexpr int kFadeOutMs = 500;
    static constexpr juce::uint32 kPetalColour = 0x4c555555;     // dark grey at alpha 0.3
    static constexpr juce::uint32 kHighlightColour = 0xcc555555; // dark grey at alpha 0.8

    // One highlighted petal: the spinner's petal, rotated, in the highlight colour.
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal(const juce::AffineTransform& petalTransform, const juce::Path& petalPath);
        // Starts the fade of the petal's snapshot before it goes.
        ~ProgressPetal() override;

        void paint(juce::Graphics& g) override;

        juce::AffineTransform transform;
        juce::Path path;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressPetal)
    };

    CSpinner();
    ~CSpinner() override;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    // Moves the highlight on by one petal and adds it.
    void timerCallback() override;

    // The rotation of petal `index` (an index into the angle list) about the
    // spinner's centre of rotation.
    juce::AffineTransform getPetalTransform(int index) const;
    // Adds, and at once deletes, a highlighted petal at the current petal.
    void addPetal();

    // The unrotated petal, hanging from the centre to the bottom edge; set by
    // each paint from the spinner's size.
    float petalWidth = 0.0f;
    float petalLength = 0.0f;
    float petalX = 0.0f;
    float petalY = 0.0f;
    juce::Path petalPath;
    // The petal highlighted last, as an index into `angles`.
    int currentPetal = 0;
    // Petal angles in turns: 0, 0.0833, ... 0.9996. The last stands in for the
    // first when highlighted and is never painted as a faint petal.
    juce::Array<float> angles;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSpinner)
};
