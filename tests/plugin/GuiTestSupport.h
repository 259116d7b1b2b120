#pragma once
// Helpers for tests of the panel's components, with no window:
//
//   juce::ScopedJuceInitialiser_GUI juceInit;   // in the fixture
//   auto image = guitest::snapshot(knob);      // the component painted into an image
//   guitest::saveSnapshot(image, "knob-05");   // a PNG in $VELLORAN_SNAPSHOT_DIR, when set
//   knob.mouseDown(guitest::mouseAt(knob, 10, 20));
//
// Set VELLORAN_SNAPSHOT_DIR to a folder to look at what the tests paint.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace guitest
{
// The component and its children painted into an ARGB image of its own size, at scale 1.
inline juce::Image snapshot(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()),
                      true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        component.paintEntireComponent(g, true);
    }
    return image;
}

// Writes the image as NAME.png into $VELLORAN_SNAPSHOT_DIR when that is set; nothing otherwise.
inline void saveSnapshot(const juce::Image& image, const juce::String& name)
{
    const char* folder = std::getenv("VELLORAN_SNAPSHOT_DIR");
    if (folder == nullptr || *folder == 0)
        return;
    const juce::File dir(juce::String::fromUTF8(folder));
    dir.createDirectory();
    const auto file = dir.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
}

// An image of the given size filled with one colour.
inline juce::Image filledImage(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics(image).fillAll(colour);
    return image;
}

// The number of pixels of the image for which `match` holds.
inline int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& match)
{
    int count = 0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (match(data.getPixelColour(x, y)))
                ++count;
    return count;
}

// A mouse event at (x, y) in the component's own coordinates, as JUCE would
// deliver it to that component, from the desktop's main mouse source.
inline juce::MouseEvent mouseAt(juce::Component& component, float x, float y,
                                juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                int numberOfClicks = 1, bool wasDragged = false,
                                juce::Point<float> mouseDownPosition = { -1.0f, -1.0f },
                                juce::Time eventTime = juce::Time::getCurrentTime())
{
    const juce::Point<float> position(x, y);
    const auto downPosition = mouseDownPosition.x < 0.0f ? position : mouseDownPosition;
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, eventTime, downPosition,
                            eventTime, numberOfClicks, wasDragged);
}

// A drag event: pressed at `from`, now at `to`.
inline juce::MouseEvent dragTo(juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    return mouseAt(component, to.x, to.y, juce::ModifierKeys::leftButtonModifier, 1, from != to, from);
}
} // namespace guitest
