// The player panel built from layout documents: the built-in layout, what
// each attribute does to each kind of control and which properties it leaves,
// images, background pictures, colours, the two failure messages, and the
// limits a damaged layout meets.

#include "CPlayerGUI.h"
#include "GifTestSupport.h"
#include "GuiTestSupport.h"
#include "model/KelInstrument.h"
#include "PlayerLayoutXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The built-in layout's controls, as resources/defaultLayoutXml.xml writes them.
constexpr int kDefaultWidth = 593;
constexpr int kDefaultHeight = 242;
// ARGB values that every knob in the built-in layout must report for its rotary outline and fill
// colours; the outline value also appears as stored property text further down.
const juce::uint32 kDefaultKnobOutline = 0x66dfc4c4;
const juce::uint32 kDefaultKnobFill = 0x7fdadadc;

// Gives a void var when the control has no such property, so comparing against an expected value
// fails instead of throwing; hasProperty is what tells an absent property from one stored as zero
// or empty text.
juce::var propertyOf(const juce::Component& control, const char* name)
{
    return control.getProperties().getWithDefault(name, juce::var());
}

// Several cases need to prove that an attribute stored nothing at all, which a value compared
// through propertyOf cannot show.
bool hasProperty(const juce::Component& control, const char* name)
{
    return control.getProperties().contains(name);
}

// Writes the picture as PNG, then Base64, which is the text that an Images child carries. PNG
// keeps the alpha channel, so transparent pixels come back transparent after the panel decodes
// them.
juce::String imageText(const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    return png.getMemoryBlock().toBase64Encoding();
}

// An "Images" child: a picture filled with one colour, in JUCE's own text form.
std::string imageElement(const std::string& tag, int width, int height, juce::Colour colour)
{
    // The tag becomes the image's id. The panel reads that id from the tag's leading digits, so
    // tags such as "img" or "12abc" are valid too (see the leading-digits test).
    return "<" + tag + ">" + imageText(guitest::filledImage(width, height, colour)).toStdString() + "</" + tag + ">";
}

// rootAttributes is pasted straight after the tag name, so callers begin it with a space, as in "
// width=\"300\"".
std::string player(const std::string& children, const std::string& rootAttributes = "")
{
    return "<Player" + rootAttributes + ">" + children + "</Player>";
}

// Listeners that count what reaches them.
struct CountingListeners : public juce::MidiKeyboardState::Listener,
                           public juce::MouseListener,
                           public juce::Slider::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Button::Listener,
                           public RFaderDelegate
{
    // Only note-ons, slider changes, combo changes and button clicks are counted; note-offs and
    // fader changes reach their overrides and are dropped.
    int notes = 0, sliders = 0, combos = 0, clicks = 0;

    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override { ++notes; }
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}
    void sliderValueChanged(juce::Slider*) override { ++sliders; }
    void comboBoxChanged(juce::ComboBox*) override { ++combos; }
    void buttonClicked(juce::Button*) override { ++clicks; }
    void faderValueChanged(RFader&, bool) override {}

    // Points every slot of CPlayerGUI::Listeners at this one object, so each kind of control
    // reports here. The object has to stay alive as long as a panel built with these pointers can
    // call it.
    CPlayerGUI::Listeners all()
    {
        CPlayerGUI::Listeners listeners;
        listeners.keyboard = this;
        listeners.labels = this;
        listeners.knobs = this;
        listeners.combos = this;
        listeners.buttons = this;
        listeners.faders = this;
        return listeners;
    }
};

class PlayerPanelTest : public ::testing::Test
{
protected:
    // Every test starts from a fresh panel with no listeners; tests that need listeners replace it
    // through makePanel.
    PlayerPanelTest() { panel = makePanel(); }

    // The failure hook is replaced so that each layout failure is recorded in `failures` rather
    // than shown. Tests then check how many failures occurred and the exact title and text of
    // each.
    std::unique_ptr<CPlayerGUI> makePanel(const CPlayerGUI::Listeners& listeners = CPlayerGUI::Listeners())
    {
        auto made = std::make_unique<CPlayerGUI>(&instrument, nullptr, listeners);
        made->showLayoutFailure = [this](const juce::String& title, const juce::String& text)
        { failures.push_back({ title, text }); };
        return made;
    }

    // The same panel is rebuilt each time. Size, website and panel colour from an earlier
    // successful build stay in place when a later build fails, and the failure tests depend on
    // that.
    CPlayerGUI& build(const std::string& layout)
    {
        instrument.layoutXml = layout;
        panel->loadLayout();
        return *panel;
    }

    // Adds up all seven control lists. Decoded images are not controls and are left out, so a
    // layout that holds only images counts as zero.
    int controlCount() const
    {
        return panel->labels.size() + panel->keyboards.size() + panel->knobs.size() + panel->combos.size()
             + panel->buttons.size() + panel->faders.size() + panel->meters.size();
    }

    // Members are built in declaration order and destroyed in reverse. The initialiser therefore
    // exists before the panel is made and outlives it, because the panel is declared last and
    // destroyed first.
    juce::ScopedJuceInitialiser_GUI juceInit;
    KelInstrument instrument;
    // Each pair is a title and a message, in the order the panel reported them.
    std::vector<std::pair<juce::String, juce::String>> failures;
    std::unique_ptr<CPlayerGUI> panel;
};
} // namespace

TEST_F(PlayerPanelTest, NewPanelIsEmptyOpaqueAndLightGrey)
{
    // Before any loadLayout call the panel has no size, no website and no controls, and it keeps
    // its light grey panel colour.
    EXPECT_EQ(panel->getWidth(), 0);
    EXPECT_EQ(panel->getHeight(), 0);
    EXPECT_TRUE(panel->isOpaque());
    EXPECT_EQ(panel->findColour(CPlayerGUI::kPanelColourId).getARGB(), 0xffd3d3d3u);
    EXPECT_TRUE(panel->website.isEmpty());
    EXPECT_EQ(controlCount(), 0);
    EXPECT_EQ(panel->instrument, &instrument);
}

TEST_F(PlayerPanelTest, BuiltInLayoutBuildsItsTwelveControls)
{
    // setDefaults fills the instrument, so the following loadLayout builds the built-in layout
    // rather than an empty one.
    instrument.setDefaults();
    panel->loadLayout();
    ASSERT_TRUE(failures.empty());
    EXPECT_EQ(panel->getWidth(), kDefaultWidth);
    EXPECT_EQ(panel->getHeight(), kDefaultHeight);
    EXPECT_TRUE(panel->website.isEmpty());
    // Twelve children: 2 labels + 1 keyboard + 6 knobs + 1 button + 2 meters. The images, combo
    // and fader lists stay empty, as checked below.
    EXPECT_EQ(panel->getNumChildComponents(), 12);

    ASSERT_EQ(panel->labels.size(), 2);
    const juce::Rectangle<int> labelBounds[] = { { 173, 62, 286, 21 }, { 149, 82, 317, 23 } };
    for (int i = 0; i < 2; ++i)
    {
        const juce::Label& label = *panel->labels[i];
        EXPECT_EQ(label.getBounds(), labelBounds[i]);
        // Property "2" holds each control's id as an int; here the two labels carry 1 and 2.
        EXPECT_EQ(propertyOf(label, "2"), juce::var(i + 1));
        EXPECT_EQ(label.findColour(juce::Label::textColourId).getARGB(), 0xffffffffu);
        EXPECT_TRUE(label.getText().isEmpty());
        // A flags value of 0 means no justification attribute reached the label, and the font
        // keeps its default 12-point height.
        EXPECT_EQ(label.getJustificationType().getFlags(), 0);
        EXPECT_EQ(label.getFont().getHeight(), 12.0f);
    }

    ASSERT_EQ(panel->keyboards.size(), 1);
    const CPlayerKeyboard& keyboard = *panel->keyboards[0];
    EXPECT_EQ(keyboard.getBounds(), juce::Rectangle<int>(9, 180, 574, 60));
    // Both ends are inclusive: keys 36 through 95, which is 60 keys.
    EXPECT_EQ(keyboard.getRangeStart(), 36);
    EXPECT_EQ(keyboard.getRangeEnd(), 95);
    EXPECT_EQ(keyboard.getMidiChannel(), 1);
    EXPECT_TRUE(panel->keyboards[0]->getWhiteNoteText(60).isEmpty());
    EXPECT_EQ(keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);

    ASSERT_EQ(panel->knobs.size(), 6);
    const int knobIds[] = { 101, 102, 103, 104, 2, 3 };
    const juce::Rectangle<int> knobBounds[] = { { 75, 123, 40, 40 },  { 148, 124, 40, 40 }, { 222, 123, 40, 40 },
                                                { 309, 124, 40, 40 }, { 393, 124, 40, 40 }, { 477, 124, 40, 40 } };
    for (int i = 0; i < 6; ++i)
    {
        const juce::Slider& knob = *panel->knobs[i];
        // None of the built-in knobs has an image id (no property "1"), so each stays a plain
        // rotary slider rather than a CKnob; the tag-and-image-id test shows the contrast.
        EXPECT_EQ(dynamic_cast<const CKnob*>(&knob), nullptr) << "a plain rotary slider";
        EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ(knob.getMinimum(), 0.0);
        EXPECT_EQ(knob.getMaximum(), 1.0);
        EXPECT_EQ(knob.getInterval(), 0.0);
        EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ(knob.getBounds(), knobBounds[i]);
        EXPECT_EQ(propertyOf(knob, "2"), juce::var(knobIds[i]));
        EXPECT_FALSE(hasProperty(knob, "1"));
        EXPECT_EQ(knob.findColour(juce::Slider::rotarySliderOutlineColourId).getARGB(), kDefaultKnobOutline);
        EXPECT_EQ(knob.findColour(juce::Slider::rotarySliderFillColourId).getARGB(), kDefaultKnobFill);
        // The outline colour is also left on the knob as property text, written as the same eight
        // hex digits as kDefaultKnobOutline, in lower case and with no '#'.
        EXPECT_EQ(propertyOf(knob, "16782198"), juce::var("66dfc4c4"));
    }

    ASSERT_EQ(panel->buttons.size(), 1);
    // The built-in button carries image id 0, which makes it an ImageButton and not a text button.
    auto* button = dynamic_cast<juce::ImageButton*>(panel->buttons[0]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getName(), "button");
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(471, 82, 24, 22));
    EXPECT_EQ(propertyOf(*button, "2"), juce::var(9));
    EXPECT_EQ(propertyOf(*button, "1"), juce::var(0));
    EXPECT_FALSE(button->getClickingTogglesState());
    // Both pictures are 17 x 17, the left and right halves of the 34 x 17 built-in button picture.
    for (const juce::Image& half : { button->getNormalImage(), button->getDownImage() })
    {
        EXPECT_EQ(half.getWidth(), 17);
        EXPECT_EQ(half.getHeight(), 17);
    }
    // There is no separate hover picture; at its centre the over image matches the normal one.
    EXPECT_EQ(button->getOverImage().getPixelAt(8, 8), button->getNormalImage().getPixelAt(8, 8));

    ASSERT_EQ(panel->meters.size(), 2);
    const juce::Rectangle<int> meterBounds[] = { { 479, 67, 2, 14 }, { 485, 67, 2, 14 } };
    for (int i = 0; i < 2; ++i)
    {
        RLevelMeter& meter = *panel->meters[i];
        EXPECT_EQ(meter.getBounds(), meterBounds[i]);
        EXPECT_EQ(propertyOf(meter, "2"), juce::var(i + 1));
        // Property "1" here is -1, yet the meter still draws the built-in meter picture, as the
        // pixels below show.
        EXPECT_EQ(propertyOf(meter, "1"), juce::var(-1));
        EXPECT_FALSE(meter.isFadeOnly());
        // Fully lit, it shows the built-in meter picture: light segments, faint gaps.
        meter.setLevelDecibels(0.0f);
        const juce::Image lit = guitest::snapshot(meter);
        // Rows 0 and 13 are lit segments; row 2 is one of the faint gaps, whose alpha is 31. The
        // built-in-pictures test lists every gap row.
        EXPECT_EQ(lit.getPixelAt(0, 0).getARGB(), 0xffe1e1e1u);
        EXPECT_EQ(lit.getPixelAt(1, 13).getARGB(), 0xffe1e1e1u);
        EXPECT_EQ(lit.getPixelAt(0, 2).getAlpha(), 31);
    }

    EXPECT_TRUE(panel->images.isEmpty());
    EXPECT_TRUE(panel->combos.isEmpty());
    EXPECT_TRUE(panel->faders.isEmpty());

    // The built-in background picture, and the instrument's colour under it.
    ASSERT_TRUE(panel->backgroundImage.isValid());
    EXPECT_EQ(panel->backgroundImage.getWidth(), kDefaultWidth);
    EXPECT_EQ(panel->backgroundImage.getHeight(), kDefaultHeight);
    // The background picture is opaque everywhere (see the next test), so at this point it fully
    // covers the instrument colour painted beneath it.
    const juce::Image picture = guitest::snapshot(*panel);
    // Only writes the picture out for inspection; nothing is asserted on it.
    guitest::saveSnapshot(picture, "default-panel");
    EXPECT_EQ(picture.getPixelAt(300, 20), panel->backgroundImage.getPixelAt(300, 20));
}

TEST_F(PlayerPanelTest, BuiltInPicturesHaveTheirSizesAndRoles)
{
    const juce::Image background = CPlayerGUI::getDefaultBackgroundImage();
    ASSERT_TRUE(background.isValid());
    EXPECT_EQ(background.getWidth(), 593);
    EXPECT_EQ(background.getHeight(), 242);
    // The predicate counts any pixel that is not fully opaque, and a count of zero proves the
    // whole background is opaque.
    EXPECT_EQ(guitest::countPixels(background, [](juce::Colour c) { return c.getAlpha() != 255; }), 0);

    // Two 17 x 17 halves: the red square faint, then opaque, with the mark dark in both.
    const juce::Image button = CPlayerGUI::getDefaultButtonImage();
    ASSERT_TRUE(button.isValid());
    EXPECT_EQ(button.getWidth(), 34);
    EXPECT_EQ(button.getHeight(), 17);
    for (int half = 0; half < 2; ++half)
    {
        // Point (3, 3) lies inside the square of each half; the x offset of half * 17 moves the
        // sample into the second half.
        const juce::Colour square = button.getPixelAt(half * 17 + 3, 3);
        EXPECT_NEAR(square.getFloatRed(), 1.0f, 0.02f);
        EXPECT_NEAR(square.getFloatGreen(), 47.0f / 255.0f, 0.02f);
        EXPECT_NEAR(square.getFloatAlpha(), half == 0 ? 0.3f : 1.0f, 0.01f);
        // Point (6, 8) within each half falls on the mark, which must be opaque and dark in both
        // the faint and the opaque version.
        EXPECT_EQ(button.getPixelAt(half * 17 + 8, 6).getAlpha(), 255);
        EXPECT_LT(button.getPixelAt(half * 17 + 8, 6).getBrightness(), 0.3f);
    }
    // The corner outside the left square is fully transparent.
    EXPECT_EQ(button.getPixelAt(0, 0).getAlpha(), 0);
    // Just inside the right half, at x = 18, the pressed picture has a partly visible glow where
    // the faint half has none.
    EXPECT_GT(button.getPixelAt(17 + 1, 8).getAlpha(), 0) << "the glow around the pressed square";

    const juce::Image meter = CPlayerGUI::getDefaultMeterImage();
    ASSERT_TRUE(meter.isValid());
    EXPECT_EQ(meter.getWidth(), 2);
    EXPECT_EQ(meter.getHeight(), 14);
    for (int y = 0; y < 14; ++y)
    {
        // Gaps fall on every third row starting at row 2, which gives rows 2, 5, 8 and 11 of the
        // 14. The other ten rows are opaque light segments.
        const bool gap = y == 2 || y == 5 || y == 8 || y == 11;
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(meter.getPixelAt(x, y).getARGB(), gap ? 0x1fffffffu : 0xffe1e1e1u) << y;
    }
}

TEST_F(PlayerPanelTest, EachAttributeActsOnItsControlsAndLeavesItsProperty)
{
    // One layout element paired with the checks on the single control it should produce. Each
    // element is built alone inside a Player root.
    struct Case
    {
        std::string element;
        std::function<void(CPlayerGUI&)> check;
    };
    // The control-id cases show that "abc" and "" both become int 0 and "+5" becomes 5. A negative
    // id such as "-5" stays as text, and when attribute "2" is absent no property is stored.
    const std::vector<Case> cases = {
        // Control ids: read as atoi does; a negative one kept as text.
        { "<Label 2=\"abc\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.labels[0], "2"), juce::var(0)); } },
        { "<Label 2=\"\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.labels[0], "2"), juce::var(0)); } },
        { "<Label 2=\"+5\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.labels[0], "2"), juce::var(5)); } },
        { "<Button 2=\"-5\"/>",
          [](CPlayerGUI& p)
          {
              // The negative id is checked as a string, so a check that expects an int -5 here
              // would fail.
              EXPECT_TRUE(propertyOf(*p.buttons[0], "2").isString());
              EXPECT_EQ(propertyOf(*p.buttons[0], "2"), juce::var("-5"));
          } },
        { "<Label/>", [](CPlayerGUI& p) { EXPECT_FALSE(hasProperty(*p.labels[0], "2")); } },
        // Keyboard channels, limited to 1..16.
        { "<keyboard 2=\"0\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.keyboards[0]->getMidiChannel(), 1); } },
        { "<keyboard 2=\"20\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.keyboards[0]->getMidiChannel(), 16); } },
        { "<keyboard 2=\"7\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.keyboards[0]->getMidiChannel(), 7); } },
        { "<keyboard/>", [](CPlayerGUI& p) { EXPECT_EQ(p.keyboards[0]->getMidiChannel(), 1); } },
        // Key ranges, each end limited to 0..127.
        { "<keyboard 4=\"-5,200\"/>",
          [](CPlayerGUI& p)
          {
              // Each end is clamped on its own: -5 becomes 0 and 200 becomes 127. The unclamped
              // text is still stored in property "4".
              EXPECT_EQ(p.keyboards[0]->getRangeStart(), 0);
              EXPECT_EQ(p.keyboards[0]->getRangeEnd(), 127);
              EXPECT_EQ(propertyOf(*p.keyboards[0], "4"), juce::var("-5,200"));
          } },
        { "<keyboard 4=\"\"/>",
          [](CPlayerGUI& p)
          {
              // An empty range gives the full 0..127 keyboard. A lone "36", by contrast, reads its
              // missing upper end as 0.
              EXPECT_EQ(p.keyboards[0]->getRangeStart(), 0);
              EXPECT_EQ(p.keyboards[0]->getRangeEnd(), 127);
          } },
        // "36" reads 36 to 0; the keyboard shows the keys between the two ends.
        { "<keyboard 4=\"36\"/>",
          [](CPlayerGUI& p)
          {
              // readKeyRange turns "36" into lowest 36 and highest 0. The keyboard then shows keys
              // 0 through 36, so the smaller number becomes the start.
              EXPECT_EQ(p.keyboards[0]->getRangeStart(), 0);
              EXPECT_EQ(p.keyboards[0]->getRangeEnd(), 36);
          } },
        // Note labels only with "3".
        { "<keyboard/>", [](CPlayerGUI& p) { EXPECT_TRUE(p.keyboards[0]->getWhiteNoteText(60).isEmpty()); } },
        { "<keyboard 3=\"true\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.keyboards[0]->getWhiteNoteText(60), "C3"); } },
        // Toggles and fade-only meters; "3" is stored on every control.
        { "<Button 3=\"1\"/>",
          [](CPlayerGUI& p)
          {
              // Any true value in "3" makes the button toggle when clicked, and it is stored as a
              // bool; a meter takes "yes" as true to become fade-only.
              EXPECT_TRUE(p.buttons[0]->getClickingTogglesState());
              EXPECT_EQ(propertyOf(*p.buttons[0], "3"), juce::var(true));
          } },
        { "<meter 3=\"yes\"/>", [](CPlayerGUI& p) { EXPECT_TRUE(p.meters[0]->isFadeOnly()); } },
        { "<Label/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.labels[0], "3"), juce::var(false)); } },
        // Note numbers on buttons: 0 (or no digits) is 60; absent or empty stores nothing.
        { "<Button 10=\"0\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.buttons[0], "10"), juce::var(60)); } },
        { "<Button 10=\"abc\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.buttons[0], "10"), juce::var(60)); } },
        { "<Button 10=\"64\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.buttons[0], "10"), juce::var(64)); } },
        { "<Button 10=\"\"/>", [](CPlayerGUI& p) { EXPECT_FALSE(hasProperty(*p.buttons[0], "10")); } },
        { "<Button/>", [](CPlayerGUI& p) { EXPECT_FALSE(hasProperty(*p.buttons[0], "10")); } },
        { "<Label 10=\"64\"/>", [](CPlayerGUI& p) { EXPECT_FALSE(hasProperty(*p.labels[0], "10")); } },
        // Group masks: "-1" stores nothing, an empty one empty text.
        { "<knob 9=\"-1\"/>", [](CPlayerGUI& p) { EXPECT_FALSE(hasProperty(*p.knobs[0], "9")); } },
        { "<knob 9=\"\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.knobs[0], "9"), juce::var("")); } },
        { "<knob 9=\"5\"/>", [](CPlayerGUI& p) { EXPECT_EQ(propertyOf(*p.knobs[0], "9"), juce::var("5")); } },
        // Colours: six digits leave the alpha at 0; the last eight digits count.
        { "<Label 16777957=\"ff0000\"/>",
          [](CPlayerGUI& p)
          {
              // Six hex digits give 0x00ff0000, so the text colour is red but fully transparent.
              // The stored text is the six digits as given.
              EXPECT_EQ(p.labels[0]->findColour(juce::Label::textColourId).getARGB(), 0x00ff0000u);
              EXPECT_EQ(propertyOf(*p.labels[0], "16777957"), juce::var("ff0000"));
          } },
        { "<Label 16777957=\"#FF0000FF\"/>",
          [](CPlayerGUI& p)
          {
              // In the stored text the '#' is dropped and the digits are lower-cased. In the
              // following case a ninth leading digit is ignored, because only the last eight
              // count.
              EXPECT_EQ(p.labels[0]->findColour(juce::Label::textColourId).getARGB(), 0xff0000ffu);
              EXPECT_EQ(propertyOf(*p.labels[0], "16777957"), juce::var("ff0000ff"));
          } },
        { "<Label 16777957=\"1ff0000ff\"/>",
          [](CPlayerGUI& p) { EXPECT_EQ(p.labels[0]->findColour(juce::Label::textColourId).getARGB(), 0xff0000ffu); } },
        { "<knob 16780132=\"0000000a\"/>",
          [](CPlayerGUI& p)
          {
              // A knob takes this attribute as its ComboBox background colour. The stored text is
              // the value rewritten in hex without leading zeros, so "0000000a" is kept as "a".
              EXPECT_EQ(p.knobs[0]->findColour(juce::ComboBox::backgroundColourId).getARGB(), 0x0000000au);
              EXPECT_EQ(propertyOf(*p.knobs[0], "16780132"), juce::var("a"));
          } },
        { "<Label 16777957=\"\"/>", [](CPlayerGUI& p) { EXPECT_FALSE(hasProperty(*p.labels[0], "16777957")); } },
        { "<keyboard 16797796=\"ff102030\" 16797797=\"ff405060\"/>",
          [](CPlayerGUI& p)
          {
              // On a keyboard, the two attributes set the white-note and black-note colours, each
              // parsed as a full ARGB value.
              EXPECT_EQ(p.keyboards[0]->findColour(juce::MidiKeyboardComponent::whiteNoteColourId).getARGB(),
                        0xff102030u);
              EXPECT_EQ(p.keyboards[0]->findColour(juce::MidiKeyboardComponent::blackNoteColourId).getARGB(),
                        0xff405060u);
          } },
        // Label text, justification and font; the font's height is kept within 0.1..10000.
        { "<Label 8=\"Hello\" 5=\"36\" 6=\"Serif\" 7=\"20.5\"/>",
          [](CPlayerGUI& p)
          {
              // One label element exercises text, justification, typeface and height together.
              // Each attribute is then checked both on the label and as a stored property.
              const juce::Label& label = *p.labels[0];
              EXPECT_EQ(label.getText(), "Hello");
              // Justification flags of 36 are applied to the label as given and stored as an int.
              EXPECT_EQ(label.getJustificationType().getFlags(), 36);
              EXPECT_EQ(label.getFont().getTypefaceName(), "Serif");
              // No style attribute is given, so the typeface style is Regular.
              EXPECT_EQ(label.getFont().getTypefaceStyle(), "Regular");
              EXPECT_EQ(label.getFont().getHeight(), 20.5f);
              EXPECT_EQ(propertyOf(label, "5"), juce::var(36));
              EXPECT_EQ(propertyOf(label, "6"), juce::var("Serif"));
              // The height is stored as a double, exactly as read.
              EXPECT_EQ(propertyOf(label, "7"), juce::var(20.5));
              EXPECT_EQ(propertyOf(label, "8"), juce::var("Hello"));
          } },
        { "<Label 7=\"0\"/>",
          [](CPlayerGUI& p)
          {
              // A height of 0 is clamped to 0.1 for the font, while the property keeps the 0.0
              // that was read.
              EXPECT_FLOAT_EQ(p.labels[0]->getFont().getHeight(), 0.1f);
              EXPECT_EQ(propertyOf(*p.labels[0], "7"), juce::var(0.0));
          } },
        { "<Label 7=\"nan\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.labels[0]->getFont().getHeight(), 12.0f); } },
        { "<Label 7=\"1e999\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.labels[0]->getFont().getHeight(), 10000.0f); } },
        { "<Button 8=\"Go\"/>", [](CPlayerGUI& p) { EXPECT_EQ(p.buttons[0]->getButtonText(), "Go"); } },
        { "<knob 8=\"x\" 5=\"4\"/>",
          [](CPlayerGUI& p)
          {
              // Knobs keep the text property but store no justification. They do store a font
              // height of 12.0 even though the element gives none.
              EXPECT_EQ(propertyOf(*p.knobs[0], "8"), juce::var("x"));
              EXPECT_FALSE(hasProperty(*p.knobs[0], "5"));
              EXPECT_EQ(propertyOf(*p.knobs[0], "7"), juce::var(12.0));
          } },
        // Bounds: defaults, and names matched exactly.
        { "<KNOB x=\"3\" y=\"4\" Width=\"80\"/>",
          [](CPlayerGUI& p) { EXPECT_EQ(p.knobs[0]->getBounds(), juce::Rectangle<int>(3, 4, 50, 50)); } },
        { "<Combo/>", [](CPlayerGUI& p) { EXPECT_EQ(p.combos[0]->getBounds(), juce::Rectangle<int>(0, 0, 50, 50)); } },
    };
    // The cases also show that tag names match whatever their case ("KNOB") while attribute names
    // must match exactly. "Width" is therefore ignored, and the knob keeps the default 50 x 50
    // size.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.element);
        build(player(c.element));
        // ASSERT stops the whole test at the first case that fails to build, and SCOPED_TRACE
        // names that element in the output.
        ASSERT_TRUE(failures.empty());
        // One control after each rebuild also shows that the rebuild dropped the control left by
        // the previous case.
        ASSERT_EQ(controlCount(), 1);
        c.check(*panel);
    }
}

// Reads the integer before the first comma and the one after it, in the way atoi reads digits.
// "+7,x" gives 7 and 0, and anything after a second comma is ignored. No clamping happens here;
// the keyboard clamps later.
TEST_F(PlayerPanelTest, KeyRangeReadsTheNumbersAroundTheFirstComma)
{
    const struct
    {
        const char* value;
        int lowest, highest;
    } cases[] = { { "36,95", 36, 95 }, { "36", 36, 0 }, { "-5,200", -5, 200 }, { "+7,x", 7, 0 }, { "1,2,3", 1, 2 } };
    for (const auto& c : cases)
    {
        // Both outputs start at -1, so every expected value proves the call wrote to both of them.
        int lowest = -1, highest = -1;
        CPlayerGUI::readKeyRange(c.value, lowest, highest);
        EXPECT_EQ(lowest, c.lowest) << c.value;
        EXPECT_EQ(highest, c.highest) << c.value;
    }
}

TEST_F(PlayerPanelTest, ControlKindsFollowTheTagAndTheImageId)
{
    // Image 3 is a 20 x 40 red picture. The tags knob, Knob and KNOB are all taken as knobs.
    // <slider/> and the second, empty <Images/> produce nothing.
    build(player("<Images>" + imageElement("3", 20, 40, juce::Colours::red) + "</Images>"
                 "<knob/><Knob 1=\"-1\"/><KNOB 1=\"3\"/><Button/><Button 1=\"3\"/>"
                 "<fader/><fader 1=\"-1\"/><fader 1=\"3\"/><fader 1=\"8\"/><meter 1=\"3\"/><slider/><Images/>"));
    ASSERT_TRUE(failures.empty());

    // Only the knob whose image id names an existing image becomes a CKnob; an id of -1, or no id
    // at all, leaves a plain slider.
    ASSERT_EQ(panel->knobs.size(), 3);
    EXPECT_EQ(dynamic_cast<CKnob*>(panel->knobs[0]), nullptr);
    EXPECT_EQ(dynamic_cast<CKnob*>(panel->knobs[1]), nullptr);
    EXPECT_NE(dynamic_cast<CKnob*>(panel->knobs[2]), nullptr);
    EXPECT_EQ(propertyOf(*panel->knobs[2], "1"), juce::var(3));

    ASSERT_EQ(panel->buttons.size(), 2);
    // With no image id a button is a TextButton. With id 3 it is an ImageButton whose normal
    // picture is half the image's width: 20 / 2 = 10 by 40.
    EXPECT_NE(dynamic_cast<juce::TextButton*>(panel->buttons[0]), nullptr);
    EXPECT_FALSE(hasProperty(*panel->buttons[0], "1"));
    auto* imageButton = dynamic_cast<juce::ImageButton*>(panel->buttons[1]);
    ASSERT_NE(imageButton, nullptr);
    EXPECT_EQ(imageButton->getNormalImage().getWidth(), 10);
    EXPECT_EQ(imageButton->getNormalImage().getHeight(), 40);

    // Faders need an image id; one that names no image has no thumb.
    ASSERT_EQ(panel->faders.size(), 2);
    EXPECT_EQ(propertyOf(*panel->faders[0], "1"), juce::var(3));
    EXPECT_EQ(panel->faders[0]->getTravel(), 50 - 40);
    EXPECT_EQ(propertyOf(*panel->faders[1], "1"), juce::var(8));
    EXPECT_EQ(panel->faders[1]->getTravel(), 50);

    ASSERT_EQ(panel->meters.size(), 1);
    // Eight children: 3 knobs + 2 buttons + 2 faders + 1 meter.
    EXPECT_EQ(panel->getNumChildComponents(), 8);
    // Image 3 is named, so it stays.
    ASSERT_EQ(panel->images.size(), 1);
    // The decoded image's "path" property holds its tag text.
    EXPECT_EQ(panel->images[0].getProperties()->getWithDefault("path", {}), juce::var("3"));
}

TEST_F(PlayerPanelTest, ImagesAreFoundByTheirLeadingDigitsFirstOneFirst)
{
    // Two images share id 3. "img" reads as id 0 and "12abc" as id 12. The two last children do
    // not decode, so they are not stored. All four pictures that decode are kept because the knobs
    // name ids 3, 0 and 12.
    build(player("<Images>" + imageElement("3", 10, 10, juce::Colours::red) + imageElement("3", 10, 10,
                                                                                            juce::Colours::blue)
                 + imageElement("img", 10, 10, juce::Colours::green) + imageElement("12abc", 10, 10,
                                                                                   juce::Colours::yellow)
                 + "<4>not an image</4><5>3.ABCD</5></Images><knob 1=\"3\"/><knob 1=\"0\"/><knob 1=\"12\"/>"));
    ASSERT_EQ(panel->images.size(), 4);
    // findImage returns the first image with a matching id, so the red 3 wins over the blue one.
    // Ids with no decoded image give an invalid image.
    EXPECT_EQ(panel->findImage(3).getPixelAt(0, 0), juce::Colours::red);
    EXPECT_EQ(panel->findImage(0).getPixelAt(0, 0), juce::Colours::green);
    EXPECT_EQ(panel->findImage(12).getPixelAt(0, 0), juce::Colours::yellow);
    EXPECT_FALSE(panel->findImage(4).isValid());
    EXPECT_FALSE(panel->findImage(7).isValid());

    // The knob draws the first image with its id.
    const juce::Image knob = guitest::snapshot(*panel->knobs[0]);
    EXPECT_EQ(knob.getPixelAt(5, 5), juce::Colours::red);
}

TEST_F(PlayerPanelTest, AKnobDrawsFrame0OfA130By16640FilmStripUnscaled)
{
    // 128 frames of 130 x 130, stacked: a 130 x 16,640 picture.
    build(player("<Images><1>" + imageText(guitest::makeStrip(128, 130, true)).toStdString()
                 + "</1></Images><knob 1=\"1\" x=\"10\" y=\"20\" width=\"150\" height=\"150\"/>"));
    ASSERT_EQ(panel->images.size(), 1);
    EXPECT_EQ(panel->images[0].getWidth(), 130);
    // 128 frames of 130 rows each: 128 * 130 = 16,640 rows.
    EXPECT_EQ(panel->images[0].getHeight(), 16640);
    auto* knob = dynamic_cast<CKnob*>(panel->knobs[0]);
    ASSERT_NE(knob, nullptr);
    // A value of 0 selects the strip's first frame.
    knob->setValue(0.0, juce::dontSendNotification);

    const juce::Image drawn = guitest::snapshot(*knob);
    guitest::saveSnapshot(drawn, "knob-130x16640-strip-at-0");
    // Frame 0, unscaled, in the top-left corner; nothing beside or below it.
    const auto isFrame0 = [](juce::Colour c) { return c == guitest::frameColour(0); };
    // All 130 * 130 = 16,900 pixels of the top-left square show frame 0. The second count proves
    // that no frame-0 pixel lies outside that square.
    EXPECT_EQ(guitest::countPixels(drawn.getClippedImage({ 0, 0, 130, 130 }), isFrame0), 130 * 130);
    EXPECT_EQ(guitest::countPixels(drawn, isFrame0), 130 * 130);
    // The rest of the 150 x 150 knob stays transparent: 22,500 - 16,900 = 5,600 pixels, so the
    // frame is neither scaled nor repeated.
    EXPECT_EQ(guitest::countPixels(drawn, [](juce::Colour c) { return c.getAlpha() == 0; }), 150 * 150 - 130 * 130);
}

TEST_F(PlayerPanelTest, AGifFilmStripDrawsAsItsPngTwin)
{
    // 16 frames of 24 x 24 with a transparent corner each.
    juce::Image strip = guitest::makeStrip(16, 24, true);
    // Clears a 5 x 5 corner at the top of each 24-row frame, which puts 25 transparent pixels in
    // every frame.
    for (int k = 0; k < 16; ++k)
        strip.clear({ 0, 24 * k, 5, 5 });
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(strip, png);
    const juce::MemoryBlock gif = guitest::gifOf({ strip }, true);
    build(player("<Images><1>" + png.getMemoryBlock().toBase64Encoding().toStdString() + "</1><2>"
                 + gif.toBase64Encoding().toStdString() + "</2></Images><knob 1=\"1\"/><knob 1=\"2\" x=\"60\"/>"));
    ASSERT_EQ(panel->images.size(), 2);
    // The decoded GIF has to carry alpha, or the cleared corners would not come out transparent.
    EXPECT_TRUE(panel->findImage(2).hasAlphaChannel());

    for (const double value : { 0.0, 0.3, 0.77, 1.0 })
    {
        // Both knobs get the same value, so they must pick the same frame for their pictures to
        // match.
        for (auto* knob : panel->knobs)
            knob->setValue(value, juce::dontSendNotification);
        const juce::Image fromPng = guitest::snapshot(*panel->knobs[0]);
        const juce::Image fromGif = guitest::snapshot(*panel->knobs[1]);
        guitest::saveSnapshot(fromGif, "knob-gif-strip-at-" + juce::String(value));
        EXPECT_EQ(guitest::countDifferentPixels(fromGif, fromPng), 0) << value;
        // 50 * 50 - 24 * 24 + 25 = 1,949 transparent pixels: everything outside the frame plus the
        // frame's cleared corner.
        EXPECT_EQ(guitest::countPixels(fromGif, [](juce::Colour c) { return c.getAlpha() == 0; }), 50 * 50 - 24 * 24 + 25)
            << value;
    }
}

TEST_F(PlayerPanelTest, ImagesNoControlNamesAreReleasedAfterTheBuild)
{
    build(player("<knob 1=\"2\"/><Images>" + imageElement("1", 10, 10, juce::Colours::red)
                 + imageElement("2", 10, 10, juce::Colours::blue) + "</Images><Label 1=\"1\"/>"));
    // Image 2 stands after the knob that names it: the knob did not get it,
    // but it is kept. Image 1 is named only by a label, which does not count.
    ASSERT_EQ(panel->images.size(), 1);
    EXPECT_EQ(panel->findImage(2).getPixelAt(0, 0), juce::Colours::blue);
    EXPECT_FALSE(panel->findImage(1).isValid());

    const juce::Image knob = guitest::snapshot(*panel->knobs[0]);
    EXPECT_EQ(panel->knobs[0]->getBounds(), juce::Rectangle<int>(0, 0, 50, 50));
    // The knob has an image id but gets no image, so it keeps the default 50 x 50 bounds and draws
    // CKnob::kPlainColour.
    EXPECT_EQ(knob.getPixelAt(5, 5).getARGB(), CKnob::kPlainColour);
}

TEST_F(PlayerPanelTest, ControlsKeepTheirPicturesWhenTheListLetsGo)
{
    // The 30 x 10 image becomes a button whose normal picture is its 15 x 10 left half.
    build(player("<Images>" + imageElement("1", 30, 10, juce::Colours::red) + "</Images><Button 1=\"1\"/>"));
    auto* button = dynamic_cast<juce::ImageButton*>(panel->buttons[0]);
    ASSERT_NE(button, nullptr);
    // juce::Image shares its pixel data by reference count, so emptying the panel's list leaves
    // the button's own picture intact.
    panel->images.clear();
    EXPECT_EQ(button->getNormalImage().getPixelAt(2, 2), juce::Colours::red);
}

TEST_F(PlayerPanelTest, ComboBoxesListTheItemsOfTheirControlId)
{
    // The first combo's id gets 16 entries. Control id 1 gets three entries, the third one "High".
    // Ids 8 and -1, and an element with no id, get no entries.
    build(player("<Combo 2=\"102\" x=\"1\" y=\"2\" width=\"90\" height=\"22\"/><Combo 2=\"8\"/><Combo 2=\"-1\"/>"
                 "<Combo 2=\"1\"/><Combo/>"));
    ASSERT_EQ(panel->combos.size(), 5);
    const juce::ComboBox& outputs = *panel->combos[0];
    EXPECT_EQ(outputs.getBounds(), juce::Rectangle<int>(1, 2, 90, 22));
    ASSERT_EQ(outputs.getNumItems(), 16);
    for (int i = 0; i < 16; ++i)
    {
        // Item text and item id are both the 1-based position: entry 0 reads "1" with id 1, up to
        // "16" with id 16.
        EXPECT_EQ(outputs.getItemText(i), juce::String(i + 1));
        EXPECT_EQ(outputs.getItemId(i), i + 1);
    }
    EXPECT_EQ(panel->combos[1]->getNumItems(), 0);
    EXPECT_EQ(panel->combos[2]->getNumItems(), 0);
    ASSERT_EQ(panel->combos[3]->getNumItems(), 3);
    EXPECT_EQ(panel->combos[3]->getItemText(2), "High");
    EXPECT_EQ(panel->combos[4]->getNumItems(), 0);
}

TEST_F(PlayerPanelTest, UnreadableLayoutShowsTheFormatErrorAndBuildsNothing)
{
    // A successful build first sets the website, the width and a label, so the check that follows
    // can see what a failed build keeps.
    build(player("<Label/>", " website=\"a\" width=\"300\" height=\"100\""));
    ASSERT_TRUE(failures.empty());

    // The Label element is never closed, so parsing fails. All controls and children go, but the
    // width and website of the previous build stay.
    build("<Player><Label></Player>");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "Layout XML Format Error");
    EXPECT_EQ(failures[0].second, "unmatched tags");
    EXPECT_EQ(controlCount(), 0);
    EXPECT_EQ(panel->getNumChildComponents(), 0);
    EXPECT_EQ(panel->getWidth(), 300);
    EXPECT_EQ(panel->website, "a");

    // Empty layout text is a format failure too, reported with the parser's own message.
    build("");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].first, "Layout XML Format Error");
    EXPECT_EQ(failures[1].second, "not enough input");
}

TEST_F(PlayerPanelTest, RootOtherThanPlayerShowsNoPlayerNodeAndKeepsTheLastWebsite)
{
    build(player("<Label/>", " website=\"https://example.com\" width=\"400\" height=\"200\""));
    // The colour changes after the good build, so the next check can tell whether the failed build
    // applied it.
    instrument.params.colour = int32_t(0xff123456u);
    // The root is well-formed but not Player. Its website and width must not be taken.
    build("<Panel website=\"other\" width=\"10\"><Label/></Panel>");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "Velloran");
    EXPECT_EQ(failures[0].second, "No Player Node found");
    EXPECT_EQ(controlCount(), 0);
    // The failed build clears the images as well as the controls.
    EXPECT_TRUE(panel->images.isEmpty());
    EXPECT_EQ(panel->website, "https://example.com");
    EXPECT_EQ(panel->getWidth(), 400);
    EXPECT_EQ(panel->getHeight(), 200);
    // The colour of the last successful rebuild, not the instrument's new one.
    EXPECT_NE(panel->findColour(CPlayerGUI::kPanelColourId).getARGB(), 0xff123456u);
}

TEST_F(PlayerPanelTest, FirstRebuildThatFailsLeavesTheNewPanelEmpty)
{
    // A failure on the very first build leaves the constructor's state: zero size, no website,
    // light grey.
    build("<Panel/>");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(panel->getWidth(), 0);
    EXPECT_EQ(panel->getHeight(), 0);
    EXPECT_TRUE(panel->website.isEmpty());
    EXPECT_EQ(panel->findColour(CPlayerGUI::kPanelColourId).getARGB(), 0xffd3d3d3u);
}

TEST_F(PlayerPanelTest, BackgroundIsTheInstrumentsPictureOrTheBuiltInOne)
{
    // No image data: the built-in picture, stretched to the layout's size.
    build("<Player/>");
    // A Player root with no width or height makes the panel 600 x 250. The 593-pixel built-in
    // picture is stretched to that size when drawn.
    EXPECT_EQ(panel->getWidth(), 600);
    EXPECT_EQ(panel->getHeight(), 250);
    ASSERT_TRUE(panel->backgroundImage.isValid());
    EXPECT_EQ(panel->backgroundImage.getWidth(), 593);
    // Over a transparent instrument colour the picture covers the panel to its edges.
    instrument.params.colour = 0;
    const juce::Image stretched = guitest::snapshot(*panel);
    EXPECT_EQ(stretched.getPixelAt(300, 125).getAlpha(), 255);
    EXPECT_GT(stretched.getPixelAt(599, 249).getAlpha(), 240);

    // Image data of its own.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(guitest::filledImage(4, 4, juce::Colours::orange), png);
    const auto* bytes = static_cast<const uint8_t*>(png.getData());
    // The instrument's imageData takes priority over the built-in picture. A 4 x 4 orange PNG
    // stretched to 40 x 20 is orange at (30, 15).
    instrument.imageData.assign(bytes, bytes + png.getDataSize());
    build("<Player width=\"40\" height=\"20\"/>");
    ASSERT_TRUE(panel->backgroundImage.isValid());
    EXPECT_EQ(guitest::snapshot(*panel).getPixelAt(30, 15), juce::Colours::orange);

    // Three bytes, or bytes that are no picture: no background at all, not the built-in one.
    for (const std::vector<uint8_t>& data : { std::vector<uint8_t> { 0x89, 'P', 'N' },
                                              std::vector<uint8_t>(100, 'x') })
    {
        instrument.imageData = data;
        instrument.params.colour = int32_t(0xff204060u);
        build("<Player width=\"40\" height=\"20\"/>");
        EXPECT_FALSE(panel->backgroundImage.isValid());
        EXPECT_EQ(guitest::snapshot(*panel).getPixelAt(30, 15).getARGB(), 0xff204060u);
    }
}

TEST_F(PlayerPanelTest, ColoursFollowTheInstrumentAtEachSuccessfulRebuild)
{
    // The default LookAndFeel is shared by the whole process. Known popup colours are set first so
    // the test can see whether a build overwrites them.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff010203));
    lookAndFeel.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xff040506));

    // A colour whose alpha is 0 leaves the popup colours alone.
    instrument.params.colour = int32_t(0x00ffffffu);
    build("<Player/>");
    // The panel colour is taken even with alpha 0, but the popup highlight colours are left as
    // they were set.
    EXPECT_EQ(panel->findColour(CPlayerGUI::kPanelColourId).getARGB(), 0x00ffffffu);
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff010203u);
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedTextColourId).getARGB(), 0xff040506u);

    const juce::Colour colour(0xff3a6ea5);
    instrument.params.colour = int32_t(colour.getARGB());
    build("<Player/>");
    // An opaque colour becomes the popup highlight background, and the highlight text gets its
    // full-contrast colour.
    EXPECT_EQ(panel->findColour(CPlayerGUI::kPanelColourId), colour);
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId), colour);
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedTextColourId), colour.contrasting(1.0f));
}

TEST_F(PlayerPanelTest, ColourIdListIsFilledOnceWhateverThePanels)
{
    // Two more panels are made to show that the colour-id list does not grow with each panel.
    auto second = makePanel();
    auto third = makePanel();
    // The shared list holds 15 ids however many panels exist, and a colour attribute still reaches
    // its label afterwards.
    EXPECT_EQ(layoutColourIds.size(), 15);
    build(player("<Label 16777957=\"ff00ff00\"/>"));
    EXPECT_EQ(panel->labels[0]->findColour(juce::Label::textColourId), juce::Colour(0xff00ff00));
}

TEST_F(PlayerPanelTest, EveryRebuildReplacesEveryControl)
{
    const std::string layout = player("<Label/><knob/><meter/>");
    build(layout);
    // SafePointer turns null once its component is deleted, so these three show whether the
    // rebuild kept or replaced each control.
    juce::Component::SafePointer<juce::Component> label(panel->labels[0]);
    juce::Component::SafePointer<juce::Component> knob(panel->knobs[0]);
    juce::Component::SafePointer<juce::Component> meter(panel->meters[0]);
    build(layout);
    EXPECT_EQ(label.getComponent(), nullptr);
    EXPECT_EQ(knob.getComponent(), nullptr);
    EXPECT_EQ(meter.getComponent(), nullptr);
    // The replacements are new objects, and only the new three remain: no duplicates are left
    // behind.
    EXPECT_EQ(controlCount(), 3);
    EXPECT_EQ(panel->getNumChildComponents(), 3);
    // Later elements lie over earlier ones.
    EXPECT_EQ(panel->getChildComponent(2), panel->meters[0]);
}

TEST_F(PlayerPanelTest, NumbersOfADamagedLayoutAreKeptWithinThePanelsLimits)
{
    build(player("<knob x=\"2147483647\" y=\"-2147483648\" width=\"2147483647\" height=\"-7\"/>",
                 " width=\"99999999\" height=\"-5\""));
    // The root's size is clamped to 0..16384: 99,999,999 becomes 16384 and -5 becomes 0.
    EXPECT_EQ(panel->getWidth(), 16384);
    EXPECT_EQ(panel->getHeight(), 0);
    // A control's position is clamped to -16384..16384 and its size to 0..16384. INT_MAX becomes
    // 16384, INT_MIN becomes -16384 and a height of -7 becomes 0.
    EXPECT_EQ(panel->knobs[0]->getBounds(), juce::Rectangle<int>(16384, -16384, 16384, 0));

    // A negative image count, and one its text cannot fill, skip the image.
    build(player("<Images><1>-100.AAAA</1><2>1000.AAAA</2></Images><knob 1=\"1\"/><knob 1=\"2\"/>"));
    EXPECT_TRUE(panel->images.isEmpty());
    // Both knobs are still built even though neither image was stored.
    EXPECT_EQ(panel->knobs.size(), 2);
}

TEST_F(PlayerPanelTest, ControlElementsPastTheLimitAreSkipped)
{
    std::string labels;
    // Five more labels than the limit: only the first kMaxControls are built and the rest are
    // skipped without a failure.
    for (int i = 0; i < PlayerLayoutXml::kMaxControls + 5; ++i)
        labels += "<Label/>";
    build(player(labels));
    EXPECT_EQ(panel->labels.size(), PlayerLayoutXml::kMaxControls);
}

TEST_F(PlayerPanelTest, TheEditorsListenersHearTheControls)
{
    CountingListeners listeners;
    // Replaces the fixture's panel with one wired to the counting listeners.
    panel = makePanel(listeners.all());
    build(player("<keyboard/><knob/><knob 1=\"5\"/><Combo 2=\"1\"/><Button/><fader 1=\"2\"/><Label/>"));

    // noteOn on the panel's keyboard state reaches the keyboard listener at once.
    panel->keyboardState.noteOn(1, 60, 1.0f);
    EXPECT_EQ(listeners.notes, 1);
    panel->knobs[0]->setValue(0.5, juce::sendNotificationSync);
    panel->knobs[1]->setValue(0.5, juce::sendNotificationSync);
    // Both the plain knob and the image knob report to the slider listener, which gives two
    // changes.
    EXPECT_EQ(listeners.sliders, 2);
    panel->combos[0]->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(listeners.combos, 1);
    // A toggle change sent with notification counts as one click for the button listener.
    panel->buttons[0]->setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(listeners.clicks, 1);
    // Faders take the listener object as their delegate rather than registering it as a listener.
    EXPECT_EQ(panel->faders[0]->getDelegate(), &listeners);

    // Without listeners, nobody hears anything.
    panel = makePanel();
    build(player("<fader 1=\"2\"/>"));
    EXPECT_EQ(panel->faders[0]->getDelegate(), nullptr);
    panel->keyboardState.noteOn(1, 61, 1.0f);
    // The second note-on reaches no one, so the count stays at the single note from the first
    // panel.
    EXPECT_EQ(listeners.notes, 1);
}
