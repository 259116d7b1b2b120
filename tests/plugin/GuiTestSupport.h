#pragma once
// Helpers for tests of the panel's components, with no window:
//
//   juce::ScopedJuceInitialiser_GUI juceInit;   // in the fixture
//   auto image = guitest::snapshot(knob);      // the component painted into an image
//   guitest::saveSnapshot(image, "knob-05");   // a PNG in $VELLORAN_SNAPSHOT_DIR, when set
//   knob.mouseDown(guitest::mouseAt(knob, 10, 20));
//   guitest::HeadlessWindow window(200, 100); // components inside are showing and can take the focus
//
// Set VELLORAN_SNAPSHOT_DIR to a folder to look at what the tests paint.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace guitest
{
// True when there is an X display to open windows on (ctest runs the
// on-display tests under xvfb-run).
inline bool hasDisplay()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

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

// Frame k of a film strip made by makeStrip is filled with this colour.
inline juce::Colour frameColour(int k)
{
    return juce::Colour::fromRGB(static_cast<juce::uint8>(2 * k), static_cast<juce::uint8>(255 - 2 * k), 60);
}

// Rows or columns of a film strip past its last whole frame.
const juce::Colour stripRemainderColour = juce::Colours::white;

// A knob's film strip: `frames` square frames of `size` pixels, stacked top
// to bottom (or side by side), with `extra` rows (or columns) of remainder
// after them.
inline juce::Image makeStrip(int frames, int size, bool vertical, int extra = 0)
{
    const int length = frames * size + extra;
    juce::Image strip(juce::Image::ARGB, vertical ? size : length, vertical ? length : size, true,
                      juce::SoftwareImageType());
    juce::Graphics g(strip);
    g.fillAll(stripRemainderColour);
    for (int k = 0; k < frames; ++k)
    {
        g.setColour(frameColour(k));
        if (vertical)
            g.fillRect(0, k * size, size, size);
        else
            g.fillRect(k * size, 0, size, size);
    }
    return strip;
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

// The number of pixels in which two images of the same size differ (every
// pixel when the sizes differ).
inline int countDifferentPixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return juce::jmax(a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int count = 0;
    const juce::Image::BitmapData dataA(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dataB(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (dataA.getPixelColour(x, y) != dataB.getPixelColour(x, y))
                ++count;
    return count;
}

// A top-level component on the desktop with an in-process window peer and no
// display: components inside it are showing (isShowing) and can take the
// keyboard focus, which the window always has. Nothing reaches a screen;
// paint with snapshot(). JUCE's component animator looks up the display a
// faded component is on, so fades inside the window need an X display to be
// present (a test named *OnDisplay*, which ctest runs under xvfb-run).
class HeadlessWindow : public juce::Component
{
public:
    HeadlessWindow(int width, int height)
    {
        setSize(width, height);
        setVisible(true);
        addToDesktop(0);
    }

    ~HeadlessWindow() override { removeFromDesktop(); }

private:
    class Peer : public juce::ComponentPeer
    {
    public:
        Peer(juce::Component& owner, int flags) : juce::ComponentPeer(owner, flags) {}

        void* getNativeHandle() const override { return nullptr; }
        void setVisible(bool) override {}
        void setTitle(const juce::String&) override {}
        void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal(juce::Point<float> position) override
        {
            return position + bounds.getPosition().toFloat();
        }
        juce::Point<float> globalToLocal(juce::Point<float> position) override
        {
            return position - bounds.getPosition().toFloat();
        }
        void setMinimised(bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen(bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon(const juce::Image&) override {}
        bool contains(juce::Point<int> position, bool) const override
        {
            return bounds.withZeroOrigin().contains(position);
        }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop(bool) override { return true; }
        void toFront(bool) override {}
        void toBehind(juce::ComponentPeer*) override {}
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void repaint(const juce::Rectangle<int>&) override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha(float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    private:
        void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

        juce::Rectangle<int> bounds;
    };

    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override { return new Peer(*this, styleFlags); }
};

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
