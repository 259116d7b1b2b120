#pragma once
// A vertical fader: a thumb image that moves up and down inside the control.
// Its position runs from 0 (thumb at the bottom) to 1 (thumb at the top); the
// thumb travels over the fader's height less the thumb's. Changes made with
// the mouse go to the delegate; the fader draws nothing behind the thumb.

#include <juce_gui_basics/juce_gui_basics.h>

class RFader;

// Told of every change the user makes to a fader. discreteChange is false for
// each step of a drag, true for a click off the thumb, a wheel step and a
// double-click.
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;
    virtual void faderValueChanged(RFader& fader, bool discreteChange) = 0;
    // A press on the thumb begins a drag; its release ends it.
    virtual void faderDragStarted(RFader&) {}
    virtual void faderDragEnded(RFader&) {}
};

class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The position a double-click returns to.
    static constexpr float defaultValue = 1.0f;

    RFader();
    ~RFader() override;

    // The thumb, drawn at its natural size; the fader keeps its own size.
    void setThumbImage(juce::Image image);

    // Not owned: the delegate must outlive the fader (or be cleared first).
    void setDelegate(RFaderDelegate* newDelegate) { delegate = newDelegate; }
    RFaderDelegate* getDelegate() const { return delegate; }

    float getValue() const { return value; }

    // Nothing happens when newValue equals the value. Otherwise the value
    // becomes newValue clamped to 0..1 and the fader repaints; with notify,
    // the delegate hears of it (even when the clamp kept the old value).
    // Refreshes from the engine pass notify false. A NaN is ignored.
    void setValue(float newValue, bool discreteChange, bool notify);

    // Pixels the thumb's top edge can move over: the fader's height less the
    // thumb's (0 for no thumb image).
    int getTravel() const;
    // The row of the thumb's top edge for a position, and the position a row stands for.
    int valueToY(float position) const;
    float yToValue(int y) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

private:
    int getThumbHeight() const { return thumbImage.isValid() ? thumbImage.getHeight() : 0; }

    juce::Image thumbImage;
    float value = defaultValue;
    // The thumb's top edge when the current drag began.
    int thumbStart = 0;
    // A drag that began on the thumb is in progress.
    bool dragging = false;
    RFaderDelegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RFader)
};
