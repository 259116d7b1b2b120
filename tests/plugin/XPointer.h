#pragma once
// Real mouse events on the X display, through the server's XTest extension,
// as a user's hand makes them: whatever window lies under the pointer gets
// them, a plug-in's editor embedded in a host's window included. For tests
// that run on a display (named *OnDisplay*; ctest runs them under xvfb-run).

#include <juce_gui_basics/juce_gui_basics.h>

namespace xpointer
{
// Moves the pointer to the point (x, y) of a top-level component's window.
// False without a display, a window or the XTest extension.
bool moveTo(juce::Component& topLevel, int x, int y);
// The pointer is over a window inside the top-level component's window (not
// the top-level one itself) that takes mouse buttons: an embedded editor's,
// once it is in place.
bool isOverWindowInside(juce::Component& topLevel);
// Presses and releases the left button where the pointer is.
bool pressLeft();
bool releaseLeft();
} // namespace xpointer
