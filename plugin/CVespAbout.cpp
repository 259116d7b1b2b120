// The about box: the maker text of the instrument library and the version
// numbers, in a box of the loaded instrument's colour.

#include "CVesp.h"

#include "platform/PlatformAtomic.h"

namespace
{
const char* const kNoInstrumentText = "No instrument loaded";

// The version as the box shows it: the engine's number over 100 with two
// decimals (284 reads "2.84"). The player shares the engine's version.
juce::String versionText()
{
    return juce::String(getEngineVersion() / 100.0, 2);
}
} // namespace

juce::String CVesp::getAboutText() const
{
    const juce::String vendor = getCurrentInstrumentPath().isNotEmpty() ? getVendorName() : kNoInstrumentText;
    return "Vendor: " + vendor + "\nEngine Version: " + versionText() + "\n" + "Player Version: " + versionText();
}

std::unique_ptr<juce::AlertWindow> CVesp::createAboutBox() const
{
    auto box = std::make_unique<juce::AlertWindow>(pluginName, getAboutText(), juce::MessageBoxIconType::NoIcon);
    // Always opaque, whatever alpha the instrument gives its colour; the text
    // black or white, whichever reads better on it.
    const auto background = juce::Colour(juce::uint32(platformLoadField(instrument.params.colour))).withAlpha(juce::uint8(0xff));
    box->setColour(juce::AlertWindow::backgroundColourId, background);
    box->setColour(juce::AlertWindow::textColourId, background.contrasting(1.0f));
    box->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton("Cancel", 0);
    return box;
}

void CVesp::showAboutBox()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!canShowWindows())
        return;
    if (aboutBox != nullptr)
    {
        aboutBox->toFront(true);
        return;
    }

    auto box = createAboutBox();
    aboutBox = box.get();
    // The modal manager deletes the box when a button closes it; which button is of no matter.
    box.release()->enterModalState(true, nullptr, true);
}
