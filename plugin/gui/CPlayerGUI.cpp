/*
 * Builds the player panel from the instrument. loadLayout removes every control, loads the
 * background picture and parses the layout text; when the root is a Player element, it sizes the
 * panel, decodes each Images element into `images` against one shared pixel budget and turns the
 * other elements into controls through buildControl. Images are decoded in document order, so a
 * control finds by id only those images whose Images element came before it. releaseUnusedImages
 * then drops every image that no control names. paint fills with the instrument's colour and
 * stretches the background over it.
 */
#include "CPlayerGUI.h"

#include "model/KelInstrument.h"
#include "PanelResources.h"
#include "PanelImageFile.h"
#include "PlayerLayoutXml.h"

CPlayerGUI::CPlayerGUI(KelInstrument* instrumentToShow, CVespGUI* editorOfPanel, const Listeners& editorListeners)
    : instrument(instrumentToShow), editor(editorOfPanel), listeners(editorListeners)
{
    // The keyboard listener is registered once, here, because the keyboard state lives as long as
    // the panel and is not rebuilt; the destructor removes it.
    if (listeners.keyboard != nullptr)
        keyboardState.addListener(listeners.keyboard);
    setColour(kPanelColourId, juce::Colour(kInitialColour));
    setOpaque(true);
}

CPlayerGUI::~CPlayerGUI()
{
    // Children are detached before clearControls deletes them, so the component never holds
    // pointers to deleted controls.
    removeAllChildren();
    clearControls();
    if (listeners.keyboard != nullptr)
        keyboardState.removeListener(listeners.keyboard);
}

void CPlayerGUI::clearControls()
{
    knobs.clear(true);
    combos.clear(true);
    buttons.clear(true);
    images.clear();
    labels.clear(true);
    keyboards.clear(true);
    faders.clear(true);
    meters.clear(true);
}

juce::Colour CPlayerGUI::getInstrumentColour() const
{
    // The instrument's stored colour is read as an ARGB number.
    return instrument != nullptr ? juce::Colour(juce::uint32(instrument->params.colour)) : juce::Colour(kInitialColour);
}

juce::Image CPlayerGUI::getDefaultBackgroundImage()
{
    return PanelImageFile::loadImageFile(PanelResources::defaultBackgroundImage_png,
                                          size_t(PanelResources::defaultBackgroundImage_pngSize));
}

juce::Image CPlayerGUI::getDefaultButtonImage()
{
    return PanelImageFile::loadImageFile(PanelResources::defaultButtonImage_png,
                                          size_t(PanelResources::defaultButtonImage_pngSize));
}

juce::Image CPlayerGUI::getDefaultMeterImage()
{
    return PanelImageFile::loadImageFile(PanelResources::defaultMeterImage_png,
                                          size_t(PanelResources::defaultMeterImage_pngSize));
}

void CPlayerGUI::loadBackground()
{
    // The instrument's own picture whenever it carries image data, even one
    // that does not decode; the built-in picture only when it carries none.
    if (instrument != nullptr && !instrument->imageData.empty())
        backgroundImage = PanelImageFile::loadImageFile(instrument->imageData.data(), instrument->imageData.size());
    else
        backgroundImage = getDefaultBackgroundImage();
}

void CPlayerGUI::loadLayout()
{
    // Teardown comes first, so even a layout that fails leaves none of the previous layout's
    // controls; the background is loaded before parsing, so it shows on failure too.
    removeAllChildren();
    clearControls();
    loadBackground();

    juce::String parseError;
    // Without an instrument the parser is given empty text.
    const auto root = PlayerLayoutXml::parse(instrument != nullptr ? instrument->layoutXml : std::string(), parseError);
    if (root == nullptr)
    {
        // The check lets showLayoutFailure be cleared, which makes layout failures silent.
        if (showLayoutFailure)
            showLayoutFailure(kFormatErrorTitle, parseError);
        repaint();
        return;
    }
    if (!PlayerLayoutXml::hasTag(*root, "Player"))
    {
        if (showLayoutFailure)
            showLayoutFailure(kNoPlayerTitle, kNoPlayerText);
        repaint();
        return;
    }

    using PlayerLayoutXml::kMaxPanelSize;
    // Each side is limited to 0..kMaxPanelSize: a negative width becomes 0, and an absent one
    // becomes 600.
    setSize(juce::jlimit(0, kMaxPanelSize, PlayerLayoutXml::getInteger(*root, "width", kDefaultWidth)),
            juce::jlimit(0, kMaxPanelSize, PlayerLayoutXml::getInteger(*root, "height", kDefaultHeight)));
    website = PlayerLayoutXml::getText(*root, "website");

    // One budget spans all Images elements; each image is decoded with a limit of the smaller of
    // the per-image cap and what is left of the budget.
    juce::int64 pixelBudget = PlayerLayoutXml::kMaxLayoutImagePixels;
    int controlCount = 0;
    for (const auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        // Images elements never count towards kMaxControls; once that many controls are built,
        // later control elements are skipped but later Images elements are still decoded.
        if (PlayerLayoutXml::hasTag(*child, "Images"))
            decodeImages(*child, pixelBudget);
        else if (controlCount < PlayerLayoutXml::kMaxControls && buildControl(*child))
            ++controlCount;
    }

    const juce::Colour colour = getInstrumentColour();
    setColour(kPanelColourId, colour);
    // These colours go on the default look-and-feel, so they reach every popup menu that uses it,
    // not only this panel's; a fully transparent instrument colour leaves them as they were.
    if (colour.getAlpha() != 0)
    {
        auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
        defaultLook.setColour(juce::PopupMenu::highlightedBackgroundColourId, colour);
        defaultLook.setColour(juce::PopupMenu::highlightedTextColourId, colour.contrasting(1.0f));
    }

    // Runs after every control is built, because a control's property "1" is the only record of
    // which images are in use.
    releaseUnusedImages();
    repaint();
}

void CPlayerGUI::decodeImages(const juce::XmlElement& imagesElement, juce::int64& pixelBudget)
{
    for (const auto* child : imagesElement.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        juce::MemoryBlock bytes;
        // Text that does not decode is skipped without using any budget.
        if (!PlayerLayoutXml::decodeImageText(child->getAllSubText(), bytes))
            continue;
        juce::Image image = PanelImageFile::loadImageFile(bytes.getData(), bytes.getSize(),
                                                           juce::jmin(PanelImageFile::kMaxImagePixels, pixelBudget));
        if (!image.isValid())
            continue;
        // Example: a 200 x 100 image takes 20000 pixels from the budget. Once the budget reaches
        // zero, the limit passed on for later images is zero.
        pixelBudget -= juce::int64(image.getWidth()) * image.getHeight();
        // The element's tag becomes the image's id; findImage and releaseUnusedImages read it back
        // as an integer.
        image.getProperties()->set("path", PlayerLayoutXml::elementName(*child));
        images.add(image);
    }
}

bool CPlayerGUI::buildControl(const juce::XmlElement& element)
{
    juce::Component* control = createControl(element);
    if (control == nullptr)
        return false;
    // A combo box has already been sized in createControl with 100 x 20, but this call sets its
    // bounds again with the 50 default, so a combo without width or height ends at 50 x 50.
    applyBoundsAttributes(*control, element, kDefaultControlSize, kDefaultControlSize);
    applyJustificationAttribute(*control, element);
    applyFontAttributes(*control, element);
    applyKeyRangeAttribute(*control, element);
    applyNoteAttribute(*control, element);
    applyColourAttributes(*control, element);
    applyTextAttribute(*control, element);
    applyToggleAttribute(*control, element);
    // The control id step comes last; for a combo box it runs a second time, after the one inside
    // fillComboItems.
    applyControlIdAttributes(*control, element);
    // Later elements lie over earlier ones and get the mouse first.
    addAndMakeVisible(control);
    return true;
}

namespace
{
int imageIdOf(const juce::Image& image)
{
    const juce::NamedValueSet* properties = image.getProperties();
    // An image with no property set counts as id 0.
    return properties != nullptr ? PlayerLayoutXml::readInteger(properties->getWithDefault("path", {}).toString()) : 0;
}

template <typename Control>
bool namesImage(const juce::OwnedArray<Control>& controls, int imageId)
{
    for (const auto* control : controls)
    {
        // Only controls that stored "1" in createControl can match; plain knobs and text buttons
        // have none.
        const juce::var* id = control->getProperties().getVarPointer("1");
        if (id != nullptr && int(*id) == imageId)
            return true;
    }
    return false;
}
} // namespace

juce::Image CPlayerGUI::findImage(int imageId) const
{
    // When ids repeat, the first image decoded wins.
    for (const auto& image : images)
        if (imageIdOf(image) == imageId)
            return image;
    return {};
}

void CPlayerGUI::releaseUnusedImages()
{
    // i advances only when the image stays, because a removal shifts the next image into slot i.
    for (int i = 0; i < images.size();)
    {
        const int id = imageIdOf(images.getReference(i));
        // An image stays when a control names it, even one that stood before
        // it and so did not get it.
        if (namesImage(knobs, id) || namesImage(buttons, id) || namesImage(meters, id) || namesImage(faders, id))
            ++i;
        else
            images.remove(i);
    }
}

void CPlayerGUI::paint(juce::Graphics& g)
{
    g.fillAll(getInstrumentColour());
    // A background that did not decode is skipped, leaving only the colour.
    if (backgroundImage.isValid())
        g.drawImageWithin(backgroundImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::stretchToFit,
                          false);
}
