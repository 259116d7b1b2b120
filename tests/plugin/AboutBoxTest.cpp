// The about box: the maker text and the version numbers, in a box of the
// loaded instrument's colour, shown without blocking the message thread.

#include "CVesp.h"
#include "DialogTestSupport.h"
#include "GuiTestSupport.h"
#include "PluginTestSupport.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

using namespace plugintest;

namespace
{
class AboutBoxTest : public ProcessorTestBase
{
protected:
    // The processor's own folder holds no instrument in these tests.
    CVesp processor;

    void loadByPath(const std::string& path)
    {
        processor.loadInstrument(-1, path, {}, false);
        ASSERT_TRUE(waitForLoader(processor));
        ASSERT_TRUE(processor.lastLoadSucceeded.load());
    }

    // The button texts of a box, in order.
    static juce::StringArray buttonsOf(juce::Component& box)
    {
        juce::StringArray texts;
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
                texts.add(button->getButtonText());
        return texts;
    }
};
} // namespace

TEST_F(AboutBoxTest, WithNoInstrumentLoadedTheVendorLineSaysSo)
{
    EXPECT_EQ(processor.getAboutText(), "Vendor: No instrument loaded\nEngine Version: 2.84\nPlayer Version: 2.84");
}

TEST_F(AboutBoxTest, TheVendorIsTheMakerOfTheLastFileTheScanExamined)
{
    // Loaded by path while the scan found nothing: the plug-in's own vendor.
    fixtures::TempDir elsewhere;
    loadByPath(writeInstrument(elsewhere.file("x.zub"), "X", "Maker of X"));
    EXPECT_EQ(processor.getAboutText(), "Vendor: Sarvonic\nEngine Version: 2.84\nPlayer Version: 2.84");

    // The scan examines "a" then "b": the vendor is b's maker, also while "a" is loaded.
    writeInstrument(file("a.zub"), "A", "Maker of A");
    writeInstrument(file("b.zub"), "B", "Maker of B");
    processor.scanInstrumentFolder(library.path());
    ASSERT_TRUE(waitForLoader(processor));
    ASSERT_EQ(processor.getCurrentInstrumentPath(), juce::String(file("a.zub")));
    EXPECT_EQ(processor.getAboutText(), "Vendor: Maker of B\nEngine Version: 2.84\nPlayer Version: 2.84");
}

// The box is a real window: it needs a display.
TEST_F(AboutBoxTest, OnDisplayTheBoxTakesTheInstrumentColourOpaqueWithContrastingText)
{
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";
    const xwindow::ScopedErrorHandler xErrors;

    struct Case
    {
        juce::uint32 colour;
        juce::uint32 background;
        juce::uint32 text;
    };
    const Case cases[] = {
        { 0x00000000, 0xff000000, 0xffffffff }, // the engine's default: black, white text
        { 0x00336699, 0xff336699, 0xffffffff }, // alpha 0 still gives an opaque box
        { 0x80ffee00, 0xffffee00, 0xff000000 },
    };
    for (const auto& c : cases)
    {
        processor.instrument.params.colour = juce::int32(c.colour);
        const auto box = processor.createAboutBox();
        EXPECT_EQ(box->getName(), "Palovine");
        EXPECT_EQ(box->findColour(juce::AlertWindow::backgroundColourId).getARGB(), c.background);
        EXPECT_EQ(box->findColour(juce::AlertWindow::textColourId).getARGB(), c.text);
        EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ(buttonsOf(*box), juce::StringArray("OK", "Cancel"));
        EXPECT_FALSE(box->isVisible());
        guitest::saveSnapshot(guitest::snapshot(*box), "about-" + juce::String::toHexString((juce::int64) c.colour));
    }
}

TEST_F(AboutBoxTest, OnDisplayTheBoxIsShownWithoutWaitingAndClosesByItsButtonsOrWithTheProcessor)
{
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";
    const xwindow::ScopedErrorHandler xErrors;

    processor.showAboutBox();
    auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(processor.aboutBox.getComponent(), box);
    EXPECT_TRUE(box->isVisible());

    // A second request while it is open shows no second box.
    processor.showAboutBox();
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    // "OK" closes it; the box deletes itself.
    box->triggerButtonClick("OK");
    EXPECT_TRUE(pumpMessagesUntil([&] { return processor.aboutBox == nullptr; }));
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // One left open goes with its processor.
    auto other = std::make_unique<CVesp>();
    other->showAboutBox();
    ASSERT_NE(other->aboutBox.getComponent(), nullptr);
    other.reset();
    pumpPendingMessages();
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
