#pragma once
// The player panel: the loaded instrument's layout document made into a
// component with a background picture and controls (labels, on-screen
// keyboards, knobs, combo boxes, buttons, faders and level meters).
//
// The editor creates one panel, rebuilds it with loadLayout whenever an
// instrument has loaded, and reaches the controls through the seven lists to
// wire, refresh and drive them. Every rebuild starts from nothing: no control
// survives it. The panel owns its controls, the layout's images, the
// background picture and the note state its keyboards share.
//
// A control's binding lives in its component properties, named after the
// layout's attributes: "1" its image id, "2" its control id, "9" its group
// mask, "10" a note button's note, and so on (see CPlayerGUILayout.cpp).
//
// Files: CPlayerGUI.cpp (the panel), CPlayerGUILayout.cpp (one control
// element made into a control).
//
// Message thread only, but for keyboardState, which the processor also feeds
// from the audio thread.

#include "CKnob.h"
#include "CPlayerKeyboard.h"
#include "NativeMessageBox.h"
#include "RFader.h"
#include "RLevelMeter.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

class CVespGUI;
class KelInstrument;

class CPlayerGUI : public juce::Component
{
public:
    // The panel's own stored colour (the number JUCE gives
    // Slider::backgroundColourId): light grey until a rebuild succeeds, then
    // the instrument's colour.
    static constexpr int kPanelColourId = 0x1001200;
    static constexpr juce::uint32 kInitialColour = 0xffd3d3d3;
    // The panel's size when the layout's root gives none.
    static constexpr int kDefaultWidth = 600;
    static constexpr int kDefaultHeight = 250;
    // A control's size when its element gives none, and a combo box's before that.
    static constexpr int kDefaultControlSize = 50;
    static constexpr int kComboWidth = 100;
    static constexpr int kComboHeight = 20;
    static constexpr float kDefaultFontHeight = 12.0f;
    // The note of a note button whose "10" reads 0.
    static constexpr int kDefaultNote = 60;

    static constexpr const char* kFormatErrorTitle = "Layout XML Format Error";
    static constexpr const char* kNoPlayerTitle = "Velloran";
    static constexpr const char* kNoPlayerText = "No Player Node found";

    // What the editor listens to on the controls the panel builds. The editor
    // implements all of these; each may be null.
    struct Listeners
    {
        juce::MidiKeyboardState::Listener* keyboard = nullptr; // the shared keyboard state
        juce::MouseListener* labels = nullptr;                 // every label
        juce::Slider::Listener* knobs = nullptr;
        juce::ComboBox::Listener* combos = nullptr;
        juce::Button::Listener* buttons = nullptr;
        RFaderDelegate* faders = nullptr;
    };

    // An empty 0 x 0 panel; no layout is read. The editor (may be null) hands
    // over itself and, as its listeners, itself again: the listeners given are
    // registered on the keyboard state and on every control built. A panel
    // without an editor is given none, so nothing listens to it.
    CPlayerGUI(KelInstrument* instrumentToShow, CVespGUI* editorOfPanel, const Listeners& editorListeners);
    CPlayerGUI(KelInstrument* instrumentToShow, CVespGUI* editorOfPanel)
        : CPlayerGUI(instrumentToShow, editorOfPanel, Listeners())
    {
    }
    ~CPlayerGUI() override;

    // Throws away everything the last layout built and builds the panel again
    // from the instrument's image data and layout text. Layout errors are
    // shown through showLayoutFailure; the panel then has no controls and keeps
    // the size, website and colours of the last successful rebuild.
    void loadLayout();

    // The first image of `images` whose property "path", read as an integer,
    // is `imageId`; a null image when there is none.
    juce::Image findImage(int imageId) const;
    // Drops from `images` every image that no knob, button, meter or fader
    // names in its property "1".
    void releaseUnusedImages();
    // Deletes the controls (the caller has removed them from the panel) and
    // lets go of the images.
    void clearControls();

    // The instrument's colour, then the background picture stretched over the panel.
    void paint(juce::Graphics& g) override;
    // A double click on the panel itself does nothing.
    void mouseDoubleClick(const juce::MouseEvent&) override {}

    // ---- The layout reader: one control element ----------------------------------

    // Creates the control for the element's tag, registers the editor's
    // listener, appends it to its list and returns it; null for any other tag
    // and for a fader without image id. It does not size, colour, show or add it.
    juce::Component* createControl(const juce::XmlElement& element);
    // "2" and "9", then the items of the control id.
    void fillComboItems(juce::ComboBox& combo, const juce::XmlElement& element);

    // The attribute steps, in the order a control is built with them. Each
    // reads only its own attributes and stores their properties.
    void applyBoundsAttributes(juce::Component& control, const juce::XmlElement& element, int defaultWidth,
                               int defaultHeight);
    void applyJustificationAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyFontAttributes(juce::Component& control, const juce::XmlElement& element);
    void applyKeyRangeAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyNoteAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyColourAttributes(juce::Component& control, const juce::XmlElement& element);
    void applyTextAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyToggleAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyControlIdAttributes(juce::Component& control, const juce::XmlElement& element);

    // The two ends of a key range attribute ("4"): the integer before the
    // first comma and the one after it (0 without a comma), as atoi reads them.
    static void readKeyRange(const juce::String& value, int& lowestNote, int& highestNote);

    // The built-in pictures: the background of an instrument without image
    // data, the picture of an image button whose image id names no image, and
    // the level picture of such a meter.
    static juce::Image getDefaultBackgroundImage();
    static juce::Image getDefaultButtonImage();
    static juce::Image getDefaultMeterImage();

    // ---- State the editor reads --------------------------------------------------

    // Shows "Layout XML Format Error" and "No Player Node found" (title, text).
    FailureMessageFunction showLayoutFailure = showNativeMessageAsync;

    juce::MidiKeyboardState keyboardState;
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> knobs; // plain rotary sliders and CKnob
    juce::OwnedArray<juce::ComboBox> combos;
    juce::OwnedArray<juce::Button> buttons; // juce::TextButton and juce::ImageButton
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    // The layout's decoded images, each with its property "path" (the image
    // element's tag). Controls share their pixels, so letting go of one here
    // leaves a control's picture in place.
    juce::Array<juce::Image> images;
    // Null when there is none.
    juce::Image backgroundImage;
    // The layout root's "website"; empty until a rebuild sets it.
    juce::String website;
    KelInstrument* const instrument;
    CVespGUI* const editor;

private:
    void loadBackground();
    juce::Colour getInstrumentColour() const;
    // Builds one control element and adds the control; false when it made none.
    bool buildControl(const juce::XmlElement& element);
    void decodeImages(const juce::XmlElement& imagesElement, juce::int64& pixelBudget);

    const Listeners listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerGUI)
};
