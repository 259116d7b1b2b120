/*
 * Sets the look's colours once from a table and draws the menu bar and combo boxes. A combo box is
 * drawn as its background, an outline one or two pixels thick, a glass button inset by its outline
 * thickness when the button colour is not transparent, and, only while enabled, two arrow
 * triangles inside the button area.
 */
#include "CLookAndFeel.h"

namespace
{
// The look's own colours; a component's own colour still wins over these.
struct LookColour
{
    int colourId;
    juce::uint32 argb;
};

// Applied in table order by the constructor, so a new row is all it takes to give the look another
// colour.
const LookColour kLookColours[] = {
    { juce::TextButton::buttonColourId, 0xfffffafa },        // snow
    { juce::ScrollBar::thumbColourId, 0xffd3d3d3 },          // light grey
    { juce::ProgressBar::backgroundColourId, 0xff00ffff },   // aqua
    { juce::ProgressBar::foregroundColourId, 0xff87ceeb },   // sky blue
};

constexpr float kFocusedSaturation = 1.3f;
constexpr float kUnfocusedSaturation = 0.9f;
constexpr float kButtonDownContrast = 0.2f;
constexpr float kDisabledButtonAlpha = 0.5f;

// Outline thickness of the combo box's glass button.
constexpr float kDisabledButtonOutline = 0.3f;
constexpr float kPressedButtonOutline = 1.2f;
constexpr float kButtonOutline = 0.5f;

// The arrows' corners as proportions of the button's rectangle.
constexpr float kArrowHeight = 0.2f;
constexpr float kArrowInset = 0.3f;
constexpr float kUpperArrowBase = 0.45f;
constexpr float kLowerArrowBase = 0.55f;
} // namespace

CLookAndFeel::CLookAndFeel()
{
    for (const auto& colour : kLookColours)
        setColour(colour.colourId, juce::Colour(colour.argb));
}

CLookAndFeel::~CLookAndFeel() = default;

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font(kPopupMenuFontHeight, juce::Font::plain);
}

void CLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour(juce::Colour(kMenuBarColour));
    g.fillRect(0, 0, width, height);
}

juce::Colour CLookAndFeel::makeButtonBaseColour(juce::Colour colour, bool hasFocus, bool isButtonDown) const
{
    // Saturation is scaled first, so a held button contrasts against the colour already adjusted
    // for focus.
    const auto base = colour.withMultipliedSaturation(hasFocus ? kFocusedSaturation : kUnfocusedSaturation);
    return isButtonDown ? base.contrasting(kButtonDownContrast) : base;
}

void CLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                int buttonW, int buttonH, juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();

    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));

    // The focused box keeps the outline colour, only thicker.
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRect(0, 0, width, height, enabled && box.hasKeyboardFocus(false) ? 2 : 1);

    // The thickness also insets the lozenge on each side: a pressed button (1.2) is drawn 2.4
    // pixels narrower and shorter than the button area, a released one (0.5) 1 pixel.
    const float outline = !enabled ? kDisabledButtonOutline : (isButtonDown ? kPressedButtonOutline : kButtonOutline);
    const auto buttonColour = box.findColour(juce::ComboBox::buttonColourId);

    // A transparent button colour (a layout may set one) leaves the button area alone.
    if (!buttonColour.isTransparent())
    {
        // hasKeyboardFocus(true) also counts focus on the box's children, unlike the outline's
        // check above; a disabled box's button is drawn at half alpha.
        const auto colour = makeButtonBaseColour(buttonColour, box.hasKeyboardFocus(true), isButtonDown)
                                .withMultipliedAlpha(enabled ? 1.0f : kDisabledButtonAlpha);
        // All four flat flags are true, so the lozenge has square corners and fills the inset
        // button rectangle.
        drawGlassLozenge(g, static_cast<float>(buttonX) + outline, static_cast<float>(buttonY) + outline,
                         static_cast<float>(buttonW) - outline * 2.0f, static_cast<float>(buttonH) - outline * 2.0f,
                         colour, outline, -1.0f, true, true, true, true);
    }

    // A disabled box stops after its background, outline and faded button, so it shows no arrows.
    if (!enabled)
        return;

    const auto x = static_cast<float>(buttonX);
    const auto y = static_cast<float>(buttonY);
    const auto w = static_cast<float>(buttonW);
    const auto h = static_cast<float>(buttonH);

    // For a 20 x 20 button at (0, 0) the upper arrow has its tip at (10, 5) and base from (6, 9)
    // to (14, 9); the lower one mirrors it, tip at (10, 15) and base at y = 11.
    juce::Path arrows;
    arrows.addTriangle(x + w * 0.5f, y + h * (kUpperArrowBase - kArrowHeight), x + w * (1.0f - kArrowInset),
                       y + h * kUpperArrowBase, x + w * kArrowInset, y + h * kUpperArrowBase);
    arrows.addTriangle(x + w * 0.5f, y + h * (kLowerArrowBase + kArrowHeight), x + w * (1.0f - kArrowInset),
                       y + h * kLowerArrowBase, x + w * kArrowInset, y + h * kLowerArrowBase);

    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrows);
}
