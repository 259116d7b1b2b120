/*
 * Reads what the X server shows. capture copies a top-level component's window, its children
 * included, into an RGB juce::Image. The title helpers find viewable windows directly below the
 * root by their UTF-8 WM_NAME, to count them or to send them Return. Each of these opens its own
 * connection and closes it before returning. ScopedErrorHandler swaps in a process-wide Xlib error
 * handler that appends to a vector shared under a lock; the vector is cleared at construction, and
 * the previous handler is put back when the object goes.
 */
#include "XWindowPicture.h"

// Xlib's macros (None, Bool, Status...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
juce::CriticalSection errorsLock;
std::vector<xwindow::ScopedErrorHandler::Error> errors;

// Xlib ignores the handler's return value; returning, rather than exiting, lets the process carry
// on after the failed request.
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
    // Finds the mask's lowest set bit, then scales the channel to 0..255: for a 5-bit red mask of
    // 0xF800 the shift is 11, and a full channel of 31 gives 31 * 255 / 31 = 255.
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    return juce::uint8(((pixel & mask) >> shift) * 255 / (mask >> shift));
}
// The shown windows directly below the root whose title is `title`.
std::vector<Window> shownWindowsTitled(Display* display, const juce::String& title)
{
    std::vector<Window> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only the root's direct children are looked at, so a top-level window that sits inside
    // another window is not found.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
    {
        // JUCE writes the title as UTF-8 text, which XFetchName does not read.
        XWindowAttributes attributes {};
        XTextProperty name {};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && XGetWMName(display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (juce::String::fromUTF8(reinterpret_cast<const char*>(name.value), int(name.nitems)) == title)
                found.push_back(children[i]);
        }
        // Freed whenever XGetWMName filled it in, whether or not the title matched.
        if (name.value != nullptr)
            XFree(name.value);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}
} // namespace

int xwindow::countShownWindowsTitled(const juce::String& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const int count = int(shownWindowsTitled(display, title).size());
    XCloseDisplay(display);
    return count;
}

bool xwindow::pressReturnInWindowsTitled(const juce::String& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto windows = shownWindowsTitled(display, title);
    // Each window gets a synthetic KeyPress and then a KeyRelease of the Return key's keycode,
    // each sent with the matching key mask.
    for (const Window window : windows)
    {
        XKeyEvent key {};
        key.display = display;
        key.window = window;
        key.root = DefaultRootWindow(display);
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(display, XK_Return);
        for (const int type : { KeyPress, KeyRelease })
        {
            key.type = type;
            XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent*>(&key));
        }
    }
    // Makes sure the server has taken the events before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return !windows.empty();
}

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
    // A window that is not viewable, or a failing XGetImage, yields a null image.
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        if (XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap))
        {
            picture = juce::Image(juce::Image::RGB, attributes.width, attributes.height, false,
                                  juce::SoftwareImageType());
            // Every pixel is read and converted one by one through the image's own channel masks,
            // so the pixel layout of the window's visual does not change the result.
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
        // Clearing here means getErrors reports only the errors since the latest handler was
        // installed.
        errors.clear();
    }
    // XSetErrorHandler returns the handler it replaces; it is stored as void* so the header needs
    // no Xlib types.
    previous = reinterpret_cast<void*>(XSetErrorHandler(recordError));
}

xwindow::ScopedErrorHandler::~ScopedErrorHandler()
{
    // Restores the handler that was in place when this one was constructed; overlapping scopes
    // must end in reverse order for the right one to come back.
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous));
}

std::vector<xwindow::ScopedErrorHandler::Error> xwindow::ScopedErrorHandler::getErrors()
{
    const juce::ScopedLock hold(errorsLock);
    return errors;
}
