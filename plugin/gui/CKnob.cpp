#include "CKnob.h"

#include <cmath>

CKnob::CKnob()
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(0.0, 1.0, 0.0);
}

CKnob::~CKnob() = default;

void CKnob::setFilmStrip(juce::Image strip)
{
    filmStrip = std::move(strip);

    const int width = filmStrip.getWidth();
    const int height = filmStrip.getHeight();
    if (width > height)
    {
        frameCount = width / height;
        frameWidth = frameHeight = height;
        verticalStrip = false;
    }
    else
    {
        // A null image is 0 x 0: no frames, and a 0 x 0 knob.
        frameCount = width > 0 ? height / width : 0;
        frameWidth = frameHeight = width;
        verticalStrip = true;
    }
    setSize(frameWidth, frameHeight);
}

void CKnob::paint(juce::Graphics& g)
{
    if (filmStrip.isNull() || frameCount <= 0)
    {
        g.setColour(juce::Colour(kPlainColour));
        g.fillRect(0, 0, getWidth(), getHeight());
        return;
    }

    const double proportion = valueToProportionOfLength(getValue());
    const double step = getMaximum() / frameCount;
    auto index = static_cast<int>(std::trunc(proportion / step));
    // Frame 0 covers the first two steps, so only a proportion of exactly 1
    // reaches the last frame.
    if (index > 0)
        --index;
    // Only a range whose maximum is below 1 could point past the strip.
    index = juce::jlimit(0, frameCount - 1, index);

    const int sourceX = verticalStrip ? 0 : static_cast<int>(index * static_cast<double>(frameWidth));
    const int sourceY = verticalStrip ? static_cast<int>(index * static_cast<double>(frameHeight)) : 0;
    g.drawImage(filmStrip, 0, 0, frameWidth, frameHeight, sourceX, sourceY, frameWidth, frameHeight, false);
}
