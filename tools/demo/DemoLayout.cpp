/*
 * Draws the demo player panel's pictures into JUCE software images and writes the XML layout
 * document that places controls over them. buildDemoPanel is the entry point: it takes the layout
 * text from buildLayout and encodes drawBackground's picture as PNG bytes. buildLayout embeds five
 * drawn pictures as base64 PNG under numbered tags inside "Images", then appends one self-closing
 * element per control, and the controls name those pictures through their "1" attribute. The
 * background and the layout read the same place constants, so the shadows, slot, dark segments and
 * frame painted into the background sit under the controls placed at those coordinates; changing
 * one side alone misaligns them.
 */
#include "DemoLayout.h"

#include "PixelFont.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <utility>

namespace demo
{
namespace
{
// The panel size, used for both the Player element's width and height and the background image, so
// the two always match.
constexpr int kPanelWidth = 720;
constexpr int kPanelHeight = 320;

// Image ids of the layout's "Images" element.
constexpr int kKnobStripId = 1;
constexpr int kFaderThumbId = 2;
constexpr int kMeterId = 3;
constexpr int kPanicButtonId = 4;
constexpr int kToggleLightId = 5;

// Each knob frame is 48 x 48, and the strip stacks 32 of them, making an image 48 wide and 1536
// tall; the layout gives film-strip knobs a 48 x 48 area to match one frame.
constexpr int kKnobSize = 48;
constexpr int kKnobFrames = 32;

// The instrument's colour (its settings record carries the same).
const juce::Colour kInstrumentColour(0xff3a6ea5);
// The lit arc of the knob strip; the layout uses the same ARGB value as the plain knob's fill
// colour.
const juce::Colour kAccent(0xff5aaaff);
const juce::Colour kSectionTitle(0xff8cc0f0);

// ---- Pictures -----------------------------------------------------------------------

// One square frame per position from 0 to 1, top to bottom: a track over 270
// degrees, the part up to the position lit, a round body and a pointer.
juce::Image drawKnobStrip()
{
    // Created cleared (the true argument), so the pixels between knob frames stay transparent over
    // the background.
    juce::Image strip(juce::Image::ARGB, kKnobSize, kKnobSize * kKnobFrames, true, juce::SoftwareImageType());
    juce::Graphics g(strip);
    const float centre = kKnobSize / 2.0f;
    const float startAngle = juce::degreesToRadians(-135.0f), endAngle = juce::degreesToRadians(135.0f);
    for (int frame = 0; frame < kKnobFrames; ++frame)
    {
        const float top = float(frame * kKnobSize);
        // Frames run evenly from -135 to +135 degrees: frame 0 gives -135, frame 31 gives +135,
        // and frame 16 gives -135 + 270 * 16 / 31, about 4.4 degrees.
        const float angle = startAngle + (endAngle - startAngle) * float(frame) / float(kKnobFrames - 1);
        const juce::PathStrokeType arcStroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path track;
        // A 20.5 radius plus half the 3-pixel stroke reaches 22, inside the frame's 24-pixel half
        // width.
        track.addCentredArc(centre, top + centre, 20.5f, 20.5f, 0.0f, startAngle, endAngle, true);
        g.setColour(juce::Colour(0x38ffffff));
        g.strokePath(track, arcStroke);
        // Frame 0 draws no lit arc, since its start and end angles are the same.
        if (frame > 0)
        {
            juce::Path value;
            value.addCentredArc(centre, top + centre, 20.5f, 20.5f, 0.0f, startAngle, angle, true);
            g.setColour(kAccent);
            g.strokePath(value, arcStroke);
        }

        const juce::Rectangle<float> body(centre - 15.0f, top + centre - 15.0f, 30.0f, 30.0f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff9aa6b6), body.getX(), body.getY(),
                                               juce::Colour(0xff2a313c), body.getRight(), body.getBottom(), false));
        g.fillEllipse(body);
        g.setColour(juce::Colour(0xff0c1118));
        g.drawEllipse(body, 1.0f);

        // The pointer uses sine for x and minus cosine for y, so angle 0 points straight up, the
        // same zero the arcs use; it runs from radius 5 to 12.5.
        const float sine = std::sin(angle), cosine = std::cos(angle);
        g.setColour(juce::Colours::white);
        g.drawLine(centre + 5.0f * sine, top + centre - 5.0f * cosine, centre + 12.5f * sine,
                   top + centre - 12.5f * cosine, 2.5f);
    }
    return strip;
}

juce::Image drawFaderThumb()
{
    juce::Image thumb(juce::Image::ARGB, 28, 14, true, juce::SoftwareImageType());
    juce::Graphics g(thumb);
    // The half-pixel offset puts the 1-pixel outline on pixel centres so it stays sharp.
    const juce::Rectangle<float> body(0.5f, 0.5f, 27.0f, 13.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe2e7ee), 0.0f, 0.0f, juce::Colour(0xff7c8796), 0.0f,
                                           14.0f, false));
    g.fillRoundedRectangle(body, 3.0f);
    g.setColour(juce::Colour(0xff1a2028));
    g.drawRoundedRectangle(body, 3.0f, 1.0f);
    // The groove across the thumb is filled in the outline colour still set from the line above.
    g.fillRect(4, 6, 20, 2);
    return thumb;
}

// 24 segments of three rows and a clear row, red at the top, then yellow, then green.
juce::Image drawMeter()
{
    juce::Image meter(juce::Image::ARGB, 8, 96, true, juce::SoftwareImageType());
    juce::Graphics g(meter);
    for (int segment = 0; segment < 24; ++segment)
    {
        g.setColour(segment < 3 ? juce::Colour(0xffff4a3c) : segment < 8 ? juce::Colour(0xffffc83c)
                                                                          : juce::Colour(0xff5adc6e));
        // Each segment steps 4 rows and fills 3, so 24 segments fill the 96-row image; segments 0
        // to 2 are red, 3 to 7 yellow and 8 to 23 green.
        g.fillRect(0, segment * 4, 8, 3);
    }
    return meter;
}

// Two halves of 56 x 22: normal on the left, held down on the right.
juce::Image drawPanicButton()
{
    juce::Image picture(juce::Image::ARGB, 112, 22, true, juce::SoftwareImageType());
    juce::Graphics g(picture);
    for (int half = 0; half < 2; ++half)
    {
        const bool down = half == 1;
        // Half 0's body starts at x 1.5 and half 1's at 57.5; a width of 53 leaves a margin inside
        // each 56-pixel half.
        const juce::Rectangle<float> body(float(half * 56) + 1.5f, 1.5f, 53.0f, 19.0f);
        g.setColour(down ? juce::Colour(0xffe23c32) : juce::Colour(0xff6e1e1e));
        g.fillRoundedRectangle(body, 4.0f);
        g.setColour(down ? juce::Colour(0xffffb4a0) : juce::Colour(0xffc84646));
        g.drawRoundedRectangle(body, 4.0f, 1.0f);
        // The text is centred on x 28 in the left half and 84 in the right.
        pictures::drawPixelTextCentred(g, "PANIC", half * 56 + 28, 15, 1,
                                       down ? juce::Colours::white : juce::Colour(0xffffc8c8));
    }
    return picture;
}

// Two halves of 16 x 16: a dark light (off) and a lit one with a halo (on).
juce::Image drawToggleLight()
{
    juce::Image picture(juce::Image::ARGB, 32, 16, true, juce::SoftwareImageType());
    juce::Graphics g(picture);
    g.setColour(juce::Colour(0xff1e4628));
    // The off light sits in the left 16 x 16 half; the lit one, its halo and its highlight are all
    // centred at x 24, the middle of the right half.
    g.fillEllipse(3.0f, 3.0f, 10.0f, 10.0f);
    g.setColour(juce::Colour(0xff081008));
    g.drawEllipse(3.0f, 3.0f, 10.0f, 10.0f, 1.0f);
    g.setColour(juce::Colour(0x505ae678));
    g.fillEllipse(17.0f, 1.0f, 14.0f, 14.0f);
    g.setColour(juce::Colour(0xff5ae678));
    g.fillEllipse(19.0f, 3.0f, 10.0f, 10.0f);
    g.setColour(juce::Colour(0xffd2ffdc));
    g.fillEllipse(21.0f, 5.0f, 4.0f, 4.0f);
    return picture;
}

// ---- Layout places ----------------------------------------------------------------

struct Section
{
    const char* title;
    juce::Rectangle<int> box;
};
// Four boxes on one row from y 112, 114 high, with 8-pixel gaps: 12 to 244, 252 to 392, 400 to
// 540, 548 to 708, keeping a 12-pixel margin on both panel edges.
const Section kSections[] = {
    { "OUTPUT", { 12, 112, 232, 114 } },
    { "LFO", { 252, 112, 140, 114 } },
    { "FILTER", { 400, 112, 140, 114 } },
    { "SPACE", { 548, 112, 160, 114 } },
};
const juce::Rectangle<int> kDisplay { 12, 52, 696, 54 };
const juce::Rectangle<int> kFader { 156, 122, 28, 98 };
const juce::Rectangle<int> kMeters[] = { { 200, 120, 8, 96 }, { 214, 120, 8, 96 } };
// Spans 12 to 708 across, like the display, and 234 to 314 down, 6 pixels above the panel's
// bottom.
const juce::Rectangle<int> kKeyboard { 12, 234, 696, 80 };

// A knob's control id, its left edge at kKnobY, and the caption drawn beneath it; control id 1
// selects the plain knob in buildLayout.
struct Knob
{
    int controlId;
    int x;
    const char* caption;
};
// Film-strip knobs; the last one of the list is drawn by the look-and-feel.
const Knob kKnobs[] = {
    { 2, 26, "Gain" },   { 3, 90, "Pan" },       { 4, 262, "Rate" },  { 5, 326, "Depth" },
    { 10, 446, "Cutoff" }, { 6, 562, "Reverb" }, { 1, 632, "Glide" },
};
// The top of every knob, 16 pixels below the section boxes' top edge, which leaves room for the
// section titles.
constexpr int kKnobY = 128;

juce::Image drawBackground()
{
    // Same size as the panel, so the background covers it exactly.
    juce::Image image(juce::Image::ARGB, kPanelWidth, kPanelHeight, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1c2c46), 0.0f, 0.0f, juce::Colour(0xff0c1422), 0.0f,
                                           float(kPanelHeight), false));
    g.fillAll();

    // The header, in the instrument's colour.
    g.setGradientFill(juce::ColourGradient(kInstrumentColour, 0.0f, 0.0f, juce::Colour(0xff224268), 0.0f,
                                           44.0f, false));
    g.fillRect(0, 0, kPanelWidth, 44);
    g.setColour(kInstrumentColour);
    g.fillRect(0, 0, kPanelWidth, 1);
    g.setColour(juce::Colour(0xff081018));
    g.fillRect(0, 44, kPanelWidth, 1);
    // The dark copy, one pixel right and down, is drawn first and becomes a drop shadow under the
    // light title.
    pictures::drawPixelText(g, "VELLORAN DEMO", 17, 31, 2, juce::Colour(0xff10243c));
    pictures::drawPixelText(g, "VELLORAN DEMO", 16, 30, 2, juce::Colour(0xfff0f6ff));

    // The display for the names and the play settings.
    const auto display = kDisplay.toFloat();
    g.setColour(juce::Colour(0xff060a12));
    g.fillRoundedRectangle(display, 6.0f);
    g.setColour(juce::Colour(0x40ffffff));
    // Shifted one pixel down so the light outline reads as a lower edge highlight.
    g.drawRoundedRectangle(display.translated(0.0f, 1.0f), 6.0f, 1.0f);
    pictures::drawPixelText(g, "active", 372, 95, 1, kSectionTitle);
    pictures::drawPixelText(g, "mode", 520, 74, 1, kSectionTitle);
    pictures::drawPixelText(g, "quality", 520, 96, 1, kSectionTitle);

    for (const Section& section : kSections)
    {
        const auto box = section.box.toFloat();
        g.setColour(juce::Colour(0x12ffffff));
        g.fillRoundedRectangle(box, 8.0f);
        g.setColour(juce::Colour(0x30ffffff));
        g.drawRoundedRectangle(box.reduced(0.5f), 8.0f, 1.0f);
        pictures::drawPixelText(g, section.title, section.box.getX() + 10, section.box.getY() + 12, 1, kSectionTitle);
    }

    // Shadows under the knobs, the fader's slot and the meters' dark segments.
    for (const Knob& knob : kKnobs)
    {
        g.setColour(juce::Colour(0x50000000));
        // A 38-pixel ellipse at offset 6, 8 is centred at x + 25, kKnobY + 27, one pixel right and
        // three down from the knob's centre.
        g.fillEllipse(float(knob.x) + 6.0f, float(kKnobY) + 8.0f, 38.0f, 38.0f);
    }
    g.setColour(juce::Colour(0xff05080e));
    // A 4-pixel slot centred on the fader and inset 5 pixels at each end: from y 127, 88 pixels
    // long.
    g.fillRoundedRectangle(float(kFader.getCentreX()) - 2.0f, float(kFader.getY()) + 5.0f, 4.0f,
                           float(kFader.getHeight()) - 10.0f, 2.0f);
    for (const auto& meter : kMeters)
        for (int segment = 0; segment < 24; ++segment)
        {
            g.setColour(juce::Colour(0xff141c28));
            // Uses drawMeter's 4-row step and 3-row fill, so these dark segments line up with the
            // meter picture's segments.
            g.fillRect(meter.getX(), meter.getY() + segment * 4, meter.getWidth(), 3);
        }
    for (int side = 0; side < 2; ++side)
        pictures::drawPixelTextCentred(g, side == 0 ? "L" : "R", kMeters[side].getCentreX() + 1,
                                       kMeters[side].getBottom() + 8, 1, kSectionTitle);

    // The keyboard's frame.
    g.setColour(juce::Colour(0xff04060a));
    // Expanded by 2 on every side, so a 2-pixel dark frame shows around the keyboard.
    g.fillRect(kKeyboard.expanded(2));
    return image;
}

// ---- The document ---------------------------------------------------------------

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string number(int value)
{
    return std::to_string(value);
}

// Position and size attributes first, as layouts write them.
Attributes bounds(const juce::Rectangle<int>& area)
{
    // Always in the order x, y, width, height.
    return { { "x", number(area.getX()) },
             { "y", number(area.getY()) },
             { "width", number(area.getWidth()) },
             { "height", number(area.getHeight()) } };
}

Attributes operator+(Attributes first, const Attributes& second)
{
    // Appends in order with the left side first; attributes are not merged, so a name given twice
    // is written twice.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

void addElement(std::string& xml, const std::string& tag, const Attributes& attributes)
{
    // Values are written as they are, with no escaping, so callers pass XML entities themselves.
    xml += "<" + tag;
    for (const auto& [name, value] : attributes)
        xml += " " + name + "=\"" + value + "\"";
    xml += "/>\n";
}

std::string imageElement(int id, const juce::Image& image)
{
    juce::MemoryOutputStream png;
    // The image is stored as PNG and then base64 text.
    juce::PNGImageFormat().writeImageToStream(image, png);
    const std::string text = png.getMemoryBlock().toBase64Encoding().toStdString();
    // Long texts are wrapped: white space between the characters is skipped.
    std::string wrapped;
    // Cut into 100-character lines: a 250-character text becomes lines of 100, 100 and 50.
    for (size_t start = 0; start < text.size(); start += 100)
        wrapped += text.substr(start, 100) + "\n";
    // The element's tag is the id itself, for example <3> ... </3>.
    return "<" + number(id) + ">\n" + wrapped + "</" + number(id) + ">\n";
}

// Colour attributes: the colour id plus 100, in decimal.
const char* const kLabelText = "16777957";
const char* const kKnobOutline = "16782198";
const char* const kKnobFill = "16782197";
const char* const kButtonColour = "16777572";
const char* const kButtonOnColour = "16777573";

Attributes comboColours()
{
    return { { "16780132", "ff0e1a2c" }, // background
             { "16779876", "ffdce8f6" }, // text
             { "16780388", "ff3c5a80" }, // outline
             { "16780644", "ff2c5a8c" }, // button
             { "16780900", "ffdce8f6" } }; // arrow
}

Attributes textButton(const juce::Rectangle<int>& area, int action, const std::string& text)
{
    // Every text button gets its action number and text plus the same two fixed colours.
    return bounds(area) + Attributes { { "2", number(action) }, { "8", text }, { kButtonColour, "ffb4c8e0" },
                                       { kButtonOnColour, "ff6eb4ff" } };
}

std::string buildLayout()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<Player width=\"" + number(kPanelWidth) + "\" height=\"" + number(kPanelHeight)
         + "\" website=\"https://sarvonic.example\">\n";

    // The ids written here are the ones the "1" attributes of the controls below refer to.
    xml += "<Images>\n";
    xml += imageElement(kKnobStripId, drawKnobStrip());
    xml += imageElement(kFaderThumbId, drawFaderThumb());
    xml += imageElement(kMeterId, drawMeter());
    xml += imageElement(kPanicButtonId, drawPanicButton());
    xml += imageElement(kToggleLightId, drawToggleLight());
    xml += "</Images>\n";

    // The header's buttons: instrument menu, previous and next instrument, about, web site.
    addElement(xml, "Button", textButton({ 430, 10, 104, 24 }, 1, "Instruments"));
    // Written as entities because addElement does not escape values.
    addElement(xml, "Button", textButton({ 540, 10, 28, 24 }, 4, "&lt;"));
    addElement(xml, "Button", textButton({ 572, 10, 28, 24 }, 5, "&gt;"));
    addElement(xml, "Button", textButton({ 604, 10, 28, 24 }, 8, "?"));
    addElement(xml, "Button", textButton({ 636, 10, 72, 24 }, 11, "Web site"));

    // The display: instrument and group names, the active groups, a toggle
    // that turns the "Pad" group (group 1, mask 2) on and off, play mode and
    // interpolation.
    addElement(xml, "Label", bounds({ 24, 56, 340, 26 }) + Attributes { { "2", "1" }, { "5", "33" }, { "7", "20" },
                                                                       { kLabelText, "fff0f6ff" } });
    addElement(xml, "Label", bounds({ 24, 82, 200, 20 }) + Attributes { { "2", "2" }, { "5", "33" }, { "7", "14" },
                                                                       { kLabelText, "ff8cc0f0" } });
    addElement(xml, "Label", bounds({ 410, 86, 100, 14 }) + Attributes { { "2", "3" }, { "5", "33" }, { "7", "12" },
                                                                        { kLabelText, "ffc8d8ec" } });
    addElement(xml, "Button", bounds({ 240, 84, 16, 16 }) + Attributes { { "2", "102" }, { "1", number(kToggleLightId) },
                                                                        { "3", "1" }, { "9", "2" } });
    addElement(xml, "Label", bounds({ 258, 84, 100, 16 }) + Attributes { { "8", "Pad layer" }, { "5", "33" },
                                                                        { "7", "13" }, { kLabelText, "ffc8d8ec" } });
    addElement(xml, "Combo", bounds({ 570, 60, 130, 20 }) + Attributes { { "2", "3" } } + comboColours());
    addElement(xml, "Combo", bounds({ 570, 82, 130, 20 }) + Attributes { { "2", "1" } } + comboColours());

    // Knobs with their captions: film strips, and one plain knob in layout colours.
    for (const Knob& knob : kKnobs)
    {
        const juce::Rectangle<int> area(knob.x, kKnobY, kKnobSize, kKnobSize);
        // Only the knob with control id 1 (Glide, last in kKnobs) is plain: it is shrunk by 4 on
        // each side to 40 x 40 and takes layout colours instead of the film strip.
        const bool plain = knob.controlId == 1;
        addElement(xml, "knob",
                   bounds(plain ? area.reduced(4) : area)
                       + (plain ? Attributes { { "2", number(knob.controlId) }, { kKnobOutline, "ff2c5a8c" },
                                               { kKnobFill, "ff5aaaff" } }
                                : Attributes { { "1", number(kKnobStripId) }, { "2", number(knob.controlId) } }));
        // The caption is 16 pixels wider than the knob, centred on it, and starts 2 pixels below
        // its bottom, at y 178.
        addElement(xml, "Label", bounds({ knob.x - 8, kKnobY + kKnobSize + 2, kKnobSize + 16, 16 })
                                     + Attributes { { "8", knob.caption }, { "5", "36" }, { "7", "13" },
                                                    { kLabelText, "ffc8d8ec" } });
    }

    // Output: the volume of group 0, the level of every left and every right channel.
    addElement(xml, "fader", bounds(kFader) + Attributes { { "1", number(kFaderThumbId) }, { "2", "100" },
                                                          { "9", "1" } });
    // The two meters share one picture and differ only in attribute "2": 33 for the left, 34 for
    // the right.
    addElement(xml, "meter", bounds(kMeters[0]) + Attributes { { "1", number(kMeterId) }, { "2", "33" } });
    addElement(xml, "meter", bounds(kMeters[1]) + Attributes { { "1", number(kMeterId) }, { "2", "34" } });

    // LFO waveform, filter type, the output pair of group 0, and panic.
    addElement(xml, "Combo", bounds({ 262, 198, 120, 20 }) + Attributes { { "2", "4" } } + comboColours());
    addElement(xml, "Combo", bounds({ 410, 198, 120, 20 }) + Attributes { { "2", "7" } } + comboColours());
    addElement(xml, "Combo", bounds({ 560, 198, 64, 20 }) + Attributes { { "2", "102" }, { "9", "1" } }
                                                              + comboColours());
    addElement(xml, "Button", bounds({ 632, 197, 56, 22 }) + Attributes { { "2", "9" }, { "1", number(kPanicButtonId) } });

    // The keyboard: keys 24 to 96 on channel 1, with note names, in its own colours.
    addElement(xml, "keyboard", bounds(kKeyboard) + Attributes { { "4", "24,96" },
                                                                 { "2", "1" },
                                                                 { "3", "1" },
                                                                 { "16797796", "fff6f2ea" },
                                                                 { "16797797", "ff18202c" },
                                                                 { "16797798", "ff7c8ca0" },
                                                                 { "16797799", "305aaaff" },
                                                                 { "16797800", "b05aaaff" } });
    // Closes the root opened at the top; every control is self-closing, so this is the only
    // closing tag besides Images and the image tags.
    xml += "</Player>\n";
    return xml;
}
} // namespace

DemoPanel buildDemoPanel()
{
    // Fills both fields of the panel; the layout names no background picture, since the background
    // is returned separately.
    DemoPanel panel;
    panel.layoutXml = buildLayout();
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(drawBackground(), png);
    // Copies the PNG bytes out while the stream is still alive, because the pointer points into
    // the stream's own buffer.
    const auto* bytes = static_cast<const uint8_t*>(png.getData());
    panel.backgroundPng.assign(bytes, bytes + png.getDataSize());
    return panel;
}
} // namespace demo
