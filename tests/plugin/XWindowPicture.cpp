#include "XWindowPicture.h"

// Xlib's macros (None, Bool, Status...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
juce::CriticalSection errorsLock;
std::vector<xwindow::ScopedErrorHandler::Error> errors;

int recordError(Display*, XErrorEvent* event)
{
    const juce::ScopedLock hold(errorsLock);
    errors.push_back({ int(event->request_code), int(event->error_code) });
    return 0;
}

// One colour channel of a pixel, by the channel's mask, as 0..255.
juce::uint8 channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    return juce::uint8(((pixel & mask) >> shift) * 255 / (mask >> shift));
}
} // namespace

juce::Image xwindow::capture(juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return {};
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};

    const auto window = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    XSync(display, False);
    XWindowAttributes attributes {};
    juce::Image picture;
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        if (XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap))
        {
            picture = juce::Image(juce::Image::RGB, attributes.width, attributes.height, false,
                                  juce::SoftwareImageType());
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    picture.setPixelAt(x, y,
                                       juce::Colour(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                                    channel(pixel, image->blue_mask)));
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

xwindow::ScopedErrorHandler::ScopedErrorHandler()
{
    {
        const juce::ScopedLock hold(errorsLock);
        errors.clear();
    }
    previous = reinterpret_cast<void*>(XSetErrorHandler(recordError));
}

xwindow::ScopedErrorHandler::~ScopedErrorHandler()
{
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous));
}

std::vector<xwindow::ScopedErrorHandler::Error> xwindow::ScopedErrorHandler::getErrors()
{
    const juce::ScopedLock hold(errorsLock);
    return errors;
}
