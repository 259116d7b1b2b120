#pragma once
// A rotary knob whose picture is one frame of a film strip: an image of
// square frames stacked top to bottom (or side by side when the image is wider
// than tall). It behaves in every other way as JUCE's rotary slider: vertical
// drag, no text box, a continuous position from 0 to 1, reported to the
// slider's listeners.

#include <juce_gui_basics/juce_gui_basics.h>

class CKnob : public juce::Slider
{
public:
    // Drawn without a film strip: a plain rectangle of the knob's own size.
    static constexpr juce::uint32 kPlainColour = 0xffd3d3d3;

    CKnob();
    ~CKnob() override;

    // Takes the strip, works out its frames (the short side is the frame
    // size; a remainder along the long side is ignored) and resizes the knob
    // to one frame, keeping its position. A null image leaves no frames and a
    // 0 x 0 knob.
    void setFilmStrip(juce::Image strip);

    // The frame for the current position, at frame size from the top-left
    // corner, whatever the knob's own size.
    void paint(juce::Graphics& g) override;

private:
    juce::Image filmStrip;
    int frameCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    bool verticalStrip = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CKnob)
};
