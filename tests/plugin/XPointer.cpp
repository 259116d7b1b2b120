/*
 * Drives the real X pointer for display tests. One connection is opened lazily and never closed,
 * and every faked motion and button event goes through XTest on it. Each call syncs, so the server
 * has handled the event before the call returns. moveTo turns a point of the top-level component's
 * native window into root coordinates before it moves the pointer. pressLeft and releaseLeft fake
 * button 1 wherever the pointer is, and isOverWindowInside walks down the window tree under the
 * pointer.
 */
#include "XPointer.h"

// Xlib's macros (None, Bool, Status...) stay in this file.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
// One connection for the test's events, kept open: events sent on it reach
// the server in the order they were made.
Display* getDisplay()
{
    // Initialised once, so a missing display or XTest extension is remembered as null and never
    // retried.
    static Display* const display = []() -> Display*
    {
        Display* opened = XOpenDisplay(nullptr);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (opened != nullptr && !XTestQueryExtension(opened, &eventBase, &errorBase, &major, &minor))
        {
            XCloseDisplay(opened);
            return nullptr;
        }
        return opened;
    }();
    return display;
}

bool pressOrRelease(bool press)
{
    Display* display = getDisplay();
    if (display == nullptr)
        return false;
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    // Waits until the server has processed the fake event, so the test's next step sees its
    // effect.
    XSync(display, False);
    return true;
}
} // namespace

bool xpointer::moveTo(juce::Component& topLevel, int x, int y)
{
    Display* display = getDisplay();
    auto* peer = topLevel.getPeer();
    if (display == nullptr || peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    const auto window = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    const int screen = DefaultScreen(display);
    int screenX = 0, screenY = 0;
    Window child = 0;
    // Fails when the window and the root window are on different screens.
    if (!XTranslateCoordinates(display, window, RootWindow(display, screen), x, y, &screenX, &screenY, &child))
        return false;
    XTestFakeMotionEvent(display, screen, screenX, screenY, CurrentTime);
    XSync(display, False);
    return true;
}

bool xpointer::pressLeft()
{
    return pressOrRelease(true);
}

bool xpointer::releaseLeft()
{
    return pressOrRelease(false);
}


bool xpointer::isOverWindowInside(juce::Component& topLevel)
{
    Display* display = getDisplay();
    auto* peer = topLevel.getPeer();
    if (display == nullptr || peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    const auto outer = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    // Down from the top-level window to the deepest one under the pointer.
    Window window = outer;
    // Each XQueryPointer names the child of `window` that holds the pointer; stepping into it
    // until there is none ends at the deepest window.
    for (;;)
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &buttons))
            return false;
        if (child == 0)
            break;
        window = child;
    }
    XWindowAttributes attributes {};
    // all_event_masks joins every client's selection, so the check passes when any client asks for
    // button presses on that window.
    return window != outer && XGetWindowAttributes(display, window, &attributes) != 0
           && attributes.map_state == IsViewable && (attributes.all_event_masks & ButtonPressMask) != 0;
}
