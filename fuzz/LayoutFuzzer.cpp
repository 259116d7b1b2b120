// libFuzzer target for the player panel's layout reader and its image
// decoders. Each input is, in turn:
//   - the layout text of one long-lived instrument, from which one long-lived
//     panel is rebuilt and then painted (into at most 512 x 512 pixels);
//   - image text in JUCE's own form, decoded and read as an image file;
//   - the bytes of an image file, read as the panel reads an instrument's
//     background picture.
// Nothing may crash, hang, or allocate beyond what the reader's limits allow.
//
//   build-fuzz/fuzz/layout_seed_corpus corpus-dir
//   build-fuzz/fuzz/LayoutFuzzer -max_total_time=60 -dict=fuzz/layout.dict corpus-dir

#include "CPlayerGUI.h"
#include "model/KelInstrument.h"
#include "PanelImageFile.h"
#include "PlayerLayoutXml.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
constexpr int kMaxPaintedSize = 512;

struct PanelUnderTest
{
    PanelUnderTest() { panel.showLayoutFailure = [](const juce::String&, const juce::String&) {}; }

    juce::ScopedJuceInitialiser_GUI juceInit;
    KelInstrument instrument;
    CPlayerGUI panel { &instrument, nullptr };
};

PanelUnderTest& panelUnderTest()
{
    // Lives until the process ends: libFuzzer exits without unwinding.
    static PanelUnderTest* fixture = new PanelUnderTest();
    return *fixture;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PanelUnderTest& fixture = panelUnderTest();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    fixture.instrument.layoutXml = bytes;
    fixture.panel.loadLayout();
    {
        juce::Image image(juce::Image::ARGB, juce::jlimit(1, kMaxPaintedSize, fixture.panel.getWidth()),
                          juce::jlimit(1, kMaxPaintedSize, fixture.panel.getHeight()), true,
                          juce::SoftwareImageType());
        juce::Graphics g(image);
        fixture.panel.paintEntireComponent(g, true);
    }

    juce::MemoryBlock block;
    if (PlayerLayoutXml::decodeImageText(PlayerLayoutXml::textFromBytes(bytes), block))
        PanelImageFile::loadImageFile(block.getData(), block.getSize());

    PanelImageFile::loadImageFile(data, size);
    return 0;
}
