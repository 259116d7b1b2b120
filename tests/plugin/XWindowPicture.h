#pragma once
// What an X display shows of a window, for tests that run on a display
// (named *OnDisplay*; ctest runs them under xvfb-run).

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace xwindow
{
// The picture the X server holds for a top-level component's window, its
// child windows included (such as a hosted plug-in's editor embedded in it),
// as RGB; a null image when there is no display or no window.
juce::Image capture(juce::Component& topLevel);

// The number of windows on the display, directly below its root and shown,
// whose title is `title` (such as the message boxes a hosted plug-in opens).
int countShownWindowsTitled(const juce::String& title);

// Presses and lets go of Return in every shown window titled `title`, as a
// user answering a message box by its keyboard; false when there is none.
bool pressReturnInWindowsTitled(const juce::String& title);

// While it lives, X protocol errors are recorded instead of ending the
// process, as a host's own handler does. Xlib's default handler exits on any
// error, and JUCE installs its own only in a standalone application; a
// window on a display without a window manager meets errors JUCE itself
// ignores (reading and writing properties of atoms that only a window
// manager makes).
class ScopedErrorHandler
{
public:
    ScopedErrorHandler();
    ~ScopedErrorHandler();
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

    struct Error
    {
        int requestCode;
        int errorCode;
    };
    // The errors recorded so far, in order.
    static std::vector<Error> getErrors();

    // Xlib's code for an atom that does not exist.
    static constexpr int kBadAtom = 5;

private:
    void* previous = nullptr;
};
} // namespace xwindow
