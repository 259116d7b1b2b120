// One control element of a layout made into a control: its kind and picture,
// its listener, then its attributes in a fixed order. Each attribute step
// stores the attribute in the control's properties, under the attribute's
// own name, so that the editor can read the control's binding afterwards.

#include "CPlayerGUI.h"

#include "PlayerLayoutXml.h"

#include <cmath>

using namespace PlayerLayoutXml;

namespace
{
// Stands for an element without "1": a knob or button then becomes the plain JUCE control, and a
// fader is not made at all.
constexpr int kNoImage = -1;

// The picture cut in two halves side by side: normal on the left, down on the
// right; no hover picture, no overlays, the whole button takes clicks.
void setButtonPicture(juce::ImageButton& button, const juce::Image& picture)
{
    // Example: a 120 x 40 picture gives two 60 x 40 halves; a 121-wide picture gives the same
    // halves and leaves its last column unused.
    const int halfWidth = picture.getWidth() / 2;
    const juce::Image normal = picture.getClippedImage({ 0, 0, halfWidth, picture.getHeight() });
    const juce::Image down = picture.getClippedImage({ halfWidth, 0, halfWidth, picture.getHeight() });
    // The button is sized to the half picture here, but applyBoundsAttributes sets its bounds from
    // the layout afterwards.
    button.setImages(true, false, true, normal, 1.0f, juce::Colours::transparentBlack, juce::Image(), 1.0f,
                     juce::Colours::transparentBlack, down, 1.0f, juce::Colours::transparentBlack, 0.0f);
}

void setProperty(juce::Component& control, const juce::String& name, const juce::var& value)
{
    // Properties are keyed by the attribute's name made into a JUCE Identifier, for example "1"
    // for an image id.
    control.getProperties().set(juce::Identifier(name), value);
}
} // namespace

juce::Component* CPlayerGUI::createControl(const juce::XmlElement& element)
{
    if (hasTag(element, "Label"))
    {
        // Each control is added to its list before any listener is attached, so the list owns it
        // even when no editor listens.
        auto* label = labels.add(new juce::Label());
        if (listeners.labels != nullptr)
            label->addMouseListener(listeners.labels, false);
        return label;
    }

    if (hasTag(element, "keyboard"))
        return keyboards.add(new CPlayerKeyboard(keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard));

    if (hasTag(element, "knob"))
    {
        const int imageId = getInteger(element, "1", kNoImage);
        juce::Slider* knob = nullptr;
        // A knob without "1" is a plain slider; a knob with an id whose image was never decoded
        // still becomes a CKnob and is handed the null image from findImage.
        if (imageId == kNoImage)
        {
            knob = new juce::Slider();
        }
        else
        {
            auto* filmStripKnob = new CKnob();
            filmStripKnob->setFilmStrip(findImage(imageId));
            // Stored so that releaseUnusedImages keeps the film strip's image.
            setProperty(*filmStripKnob, "1", imageId);
            knob = filmStripKnob;
        }
        knobs.add(knob);
        knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
        // All knobs run from 0 to 1 with no step.
        knob->setRange(0.0, 1.0, 0.0);
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        if (listeners.knobs != nullptr)
            knob->addListener(listeners.knobs);
        return knob;
    }

    if (hasTag(element, "Combo"))
    {
        auto* combo = combos.add(new juce::ComboBox());
        // Sized here with the combo defaults before the items are added; buildControl sets the
        // bounds again afterwards.
        applyBoundsAttributes(*combo, element, kComboWidth, kComboHeight);
        fillComboItems(*combo, element);
        if (listeners.combos != nullptr)
            combo->addListener(listeners.combos);
        return combo;
    }

    if (hasTag(element, "Button"))
    {
        const int imageId = getInteger(element, "1", kNoImage);
        juce::Button* button = nullptr;
        if (imageId == kNoImage)
        {
            button = new juce::TextButton();
        }
        else
        {
            auto* imageButton = new juce::ImageButton("button");
            const juce::Image picture = findImage(imageId);
            // An id that names no decoded image falls back to the built-in button picture but
            // still stores the id.
            setButtonPicture(*imageButton, picture.isValid() ? picture : getDefaultButtonImage());
            setProperty(*imageButton, "1", imageId);
            button = imageButton;
        }
        buttons.add(button);
        if (listeners.buttons != nullptr)
            button->addListener(listeners.buttons);
        return button;
    }

    if (hasTag(element, "fader"))
    {
        const int imageId = getInteger(element, "1", kNoImage);
        // Without a thumb image id no fader is made, and buildControl counts nothing for the
        // element.
        if (imageId == kNoImage)
            return nullptr;
        auto* fader = faders.add(new RFader());
        fader->setThumbImage(findImage(imageId));
        // The faders' delegate is passed as given, null included, whereas the other kinds skip a
        // null listener.
        fader->setDelegate(listeners.faders);
        setProperty(*fader, "1", imageId);
        return fader;
    }

    if (hasTag(element, "meter"))
    {
        // A meter without "1" looks up id -1 and stores -1; it gets the built-in meter picture
        // unless an image's id reads as -1.
        const int imageId = getInteger(element, "1", kNoImage);
        const juce::Image picture = findImage(imageId);
        auto* meter = meters.add(new RLevelMeter(picture.isValid() ? picture : getDefaultMeterImage()));
        setProperty(*meter, "1", imageId);
        return meter;
    }

    return nullptr;
}

void CPlayerGUI::fillComboItems(juce::ComboBox& combo, const juce::XmlElement& element)
{
    // Running the control id step here stores "2" before the items are read; buildControl later
    // runs it again with the same result.
    applyControlIdAttributes(combo, element);
    // Only a control id stored as a number has items.
    const juce::var* controlId = combo.getProperties().getVarPointer("2");
    // A negative leading integer leaves "2" stored as text, so such a combo gets no items.
    if (controlId != nullptr && controlId->isInt())
        combo.addItemList(getComboItems(int(*controlId)), 1);
}

void CPlayerGUI::applyBoundsAttributes(juce::Component& control, const juce::XmlElement& element, int defaultWidth,
                                       int defaultHeight)
{
    // A damaged layout's numbers are brought within the panel's limits, so
    // that no control's edges overflow and no size is beyond what a panel has.
    const auto position = [&](const char* name)
    { return juce::jlimit(-kMaxPanelSize, kMaxPanelSize, getInteger(element, name, 0)); };
    // Sizes are limited to 0..kMaxPanelSize, so a negative width becomes 0.
    const auto size = [&](const char* name, int absent)
    { return juce::jlimit(0, kMaxPanelSize, getInteger(element, name, absent)); };
    control.setBounds(position("x"), position("y"), size("width", defaultWidth), size("height", defaultHeight));
}

void CPlayerGUI::applyJustificationAttribute(juce::Component& control, const juce::XmlElement& element)
{
    auto* label = dynamic_cast<juce::Label*>(&control);
    if (label == nullptr)
        return;
    // An absent "5" gives Justification(0), and 0 is still stored.
    const int justification = getInteger(element, "5", 0);
    label->setJustificationType(juce::Justification(justification));
    setProperty(control, "5", justification);
}

void CPlayerGUI::applyFontAttributes(juce::Component& control, const juce::XmlElement& element)
{
    // Both font attributes are stored on every control, with the 12 default when "7" is absent,
    // but only labels use them.
    const juce::String typeface = getText(element, "6");
    const double height = getDecimal(element, "7", kDefaultFontHeight);
    setProperty(control, "6", typeface);
    setProperty(control, "7", height);

    auto* label = dynamic_cast<juce::Label*>(&control);
    if (label == nullptr)
        return;
    // juce::Font keeps heights within 0.1..10000; a height that is not a
    // number is taken as absent.
    const float fontHeight = std::isnan(height) ? kDefaultFontHeight : float(juce::jlimit(0.1, 10000.0, height));
    // A named typeface is asked for in its Regular style.
    label->setFont(typeface.isEmpty() ? juce::Font(fontHeight) : juce::Font(typeface, "Regular", fontHeight));
}

void CPlayerGUI::readKeyRange(const juce::String& value, int& lowestNote, int& highestNote)
{
    // Example: "36,96" gives 36 and 96; "48" gives 48 and 0, which setAvailableRange then swaps
    // into 0..48.
    const int comma = value.indexOfChar(',');
    lowestNote = readLeadingInteger(comma < 0 ? value : value.substring(0, comma));
    highestNote = comma < 0 ? 0 : readLeadingInteger(value.substring(comma + 1));
}

void CPlayerGUI::applyKeyRangeAttribute(juce::Component& control, const juce::XmlElement& element)
{
    auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control);
    if (keyboard == nullptr)
        return;
    const juce::String range = getText(element, "4");
    setProperty(control, "4", range);
    // An empty or absent range leaves JUCE's default range, and the empty text is still stored.
    if (range.isEmpty())
        return;
    int lowestNote = 0, highestNote = 0;
    readKeyRange(range, lowestNote, highestNote);
    // The keyboard limits each end to 0..127 (and orders them).
    keyboard->setAvailableRange(lowestNote, highestNote);
}

void CPlayerGUI::applyNoteAttribute(juce::Component& control, const juce::XmlElement& element)
{
    if (dynamic_cast<juce::Button*>(&control) == nullptr)
        return;
    const juce::String note = getText(element, "10");
    if (note.isEmpty())
        return;
    // Example: a note of "64" stores 64; "0", or text with no leading number that reads as 0,
    // stores 60.
    const int number = readLeadingInteger(note);
    setProperty(control, "10", number == 0 ? kDefaultNote : number);
}

void CPlayerGUI::applyColourAttributes(juce::Component& control, const juce::XmlElement& element)
{
    // Each colour id the layout knows is looked up under its own attribute name; an absent
    // attribute leaves that colour unchanged.
    for (const int colourId : layoutColourIds)
    {
        const juce::String name = colourAttributeName(colourId);
        const juce::String value = getText(element, name.toRawUTF8());
        if (value.isEmpty())
            continue;
        const juce::uint32 argb = readColour(value);
        control.setColour(colourId, juce::Colour(argb));
        // Stored as the hex text of the parsed number, not as the attribute was written.
        setProperty(control, name, juce::String::toHexString(int(argb)));
    }
}

void CPlayerGUI::applyTextAttribute(juce::Component& control, const juce::XmlElement& element)
{
    // An absent "8" sets empty text on buttons and labels and is stored as empty.
    const juce::String text = getText(element, "8");
    setProperty(control, "8", text);
    if (auto* button = dynamic_cast<juce::Button*>(&control))
        button->setButtonText(text);
    else if (auto* label = dynamic_cast<juce::Label*>(&control))
        label->setText(text, juce::dontSendNotification);
}

void CPlayerGUI::applyToggleAttribute(juce::Component& control, const juce::XmlElement& element)
{
    // The one flag means click-to-toggle for buttons, C-key names for keyboards and fade-only for
    // meters; other kinds only store it.
    const bool flag = getFlag(element, "3");
    setProperty(control, "3", flag);
    if (auto* button = dynamic_cast<juce::Button*>(&control))
        button->setClickingTogglesState(flag);
    else if (auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control))
        keyboard->setShowLabels(flag);
    else if (auto* meter = dynamic_cast<RLevelMeter*>(&control))
        meter->setFadeOnly(flag);
}

void CPlayerGUI::applyControlIdAttributes(juce::Component& control, const juce::XmlElement& element)
{
    if (hasAttribute(element, "2"))
    {
        const juce::String text = getText(element, "2");
        const int id = readLeadingInteger(text);
        // Example: "5" stores the number 5 and a keyboard plays on channel 5; "0" stores 0 and a
        // keyboard plays on channel 1; "-3" is stored as the text "-3".
        if (id >= 0)
        {
            setProperty(control, "2", id);
            // A keyboard plays on its control id as MIDI channel, limited to 1..16.
            if (auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control))
                keyboard->setMidiChannel(id);
        }
        else
        {
            // Kept as text: a button opens it as a link.
            setProperty(control, "2", text);
        }
    }
    // A group mask that is absent or written as "-1" stores nothing; any other text is stored as
    // written.
    const juce::String groupMask = getText(element, "9", "-1");
    if (groupMask != "-1")
        setProperty(control, "9", groupMask);
}
