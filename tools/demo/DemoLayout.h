#pragma once
// The demo instrument's player panel: a layout document that shows what the
// format can do, and the pictures it uses, all drawn here.
//
// The panel (720 x 320) has the instrument's own background picture (stored
// as the instrument's image data) and, in its layout: an "Images" element with
// a film strip for the knobs, a fader thumb, a meter picture, the panic
// button's two halves and a toggle light; labels for the names and the knob
// captions (own colours, sizes and justification); six film-strip knobs and
// one plain knob in layout colours; a group-volume fader; two level meters; a
// keyboard with note names and its own key colours; five combo boxes in
// layout colours; text buttons, an image button and a toggle.

#include <cstdint>
#include <string>
#include <vector>

namespace demo
{
struct DemoPanel
{
    std::string layoutXml;
    std::vector<uint8_t> backgroundPng;
};

DemoPanel buildDemoPanel();
} // namespace demo
