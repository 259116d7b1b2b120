#include "RFader.h"

#include <cmath>

RFader::RFader() = default;

RFader::~RFader() = default;

void RFader::setThumbImage(juce::Image image)
{
    thumbImage = std::move(image);
    repaint();
}

void RFader::setValue(float newValue, bool discreteChange, bool notify)
{
    // The comparison comes before the clamp: asking for 1.5 at 1.0 still
    // repaints and notifies.
    if (newValue == value || std::isnan(newValue))
        return;

    value = juce::jlimit(0.0f, 1.0f, newValue);
    repaint();
    if (notify && delegate != nullptr)
        delegate->faderValueChanged(*this, discreteChange);
}

int RFader::getTravel() const
{
    return getHeight() - getThumbHeight();
}

int RFader::valueToY(float position) const
{
    return static_cast<int>((1.0f - position) * static_cast<float>(getTravel()));
}

float RFader::yToValue(int y) const
{
    return 1.0f - static_cast<float>(y) / static_cast<float>(getTravel());
}

void RFader::mouseDown(const juce::MouseEvent& e)
{
    const int thumbTop = valueToY(value);
    const int y = e.getMouseDownY();
    if (y >= thumbTop && y <= thumbTop + getThumbHeight())
    {
        thumbStart = thumbTop;
        dragging = true;
        if (delegate != nullptr)
            delegate->faderDragStarted(*this);
    }
}

// A thumb as tall as the fader (or taller) has no travel: a row then stands
// for no position, so dragging and clicking leave the value alone; the wheel
// and a double-click still work.

void RFader::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging || getTravel() <= 0)
        return;
    setValue(yToValue(thumbStart + e.getDistanceFromDragStartY()), false, true);
}

void RFader::mouseUp(const juce::MouseEvent& e)
{
    // A press off the thumb puts the thumb's top edge at the release row.
    if (!dragging && getTravel() > 0)
        setValue(yToValue(e.y), true, true);
    const bool dragEnded = dragging;
    dragging = false;
    if (dragEnded && delegate != nullptr)
        delegate->faderDragEnded(*this);
}

void RFader::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(defaultValue, true, true);
}

void RFader::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setValue(value + wheel.deltaY, true, true);
}

void RFader::paint(juce::Graphics& g)
{
    if (!thumbImage.isValid() || !isEnabled())
        return;
    g.setOpacity(1.0f);
    g.drawImageAt(thumbImage, 0, valueToY(value));
}
