// The editor object on a real processor: the state it opens in (no
// instruments, waiting, playing), its size, the loading overlay and its two
// ways in (at once, or a second after a request when the load still runs),
// the progress, the meters and their timer, and what the processor sees of
// it. Timers are driven by calling their callbacks: the tests decide whether
// a load has ended by the time "a second has passed".

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;
using plugintest::pumpMessagesUntil;
using plugintest::pumpPendingMessages;
using plugintest::waitForLoader;

namespace
{
class EditorTest : public EditorTestBase
{
};

constexpr juce::uint32 kGrey = 0xffd3d3d3;

// A panel of 320 x 200 with one meter per source id (0 stands for a meter
// without an id).
const char* const kMeterIds[] = { "", "1", "2", "33", "34", "35", "-1", "0" };

std::string meterLayout()
{
    std::string children;
    int x = 0;
    for (const char* id : kMeterIds)
    {
        children += "<meter x=\"" + std::to_string(x) + "\" y=\"0\"";
        if (*id != 0)
            children += std::string(" 2=\"") + id + "\"";
        children += "/>";
        x += 20;
    }
    return player(children, " width=\"320\" height=\"200\"");
}

// Meters start fully lit: they fall to below their floor first, as after a
// while of silence.
void settle(CVespGUI& editor)
{
    for (auto* meter : editor.playerPanel->meters)
        while (meter->getLevelDecibels() >= RLevelMeter::floorDecibels)
            meter->decay();
}

// An instrument whose second sample is missing: its load waits at the
// missing-sample question until the test answers it.
fixtures::ZubFile stallingInstrument(const std::string& name, const std::string& layout, juce::uint32 colour)
{
    fixtures::ZubFile file = plugintest::toneInstrument(name, "Velloran Tests", 1, { "tone.wav", "gone.wav" });
    file.layout = layout;
    file.settings.colour = int32_t(colour);
    return file;
}

bool overlayShowing(const CVespGUI& editor)
{
    return editor.loadingOverlay->getParentComponent() == &editor && editor.loadingOverlay->isVisible();
}
} // namespace

TEST_F(EditorTest, WithNoInstrumentFoundItOffersToChooseAFolder)
{
    ASSERT_TRUE(processor->getInstrumentFiles().isEmpty());
    CVespGUI editor(*processor);

    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    ASSERT_NE(editor.noInstrumentsOverlay, nullptr);
    auto& overlay = *editor.noInstrumentsOverlay;
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.getParentComponent(), &editor);
    EXPECT_EQ(overlay.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    EXPECT_EQ(overlay.label.getText(), "Cannot find any instruments.");
    EXPECT_EQ(overlay.label.getBounds(), juce::Rectangle<int>(0, 0, 600, 190));
    EXPECT_EQ(overlay.label.getJustificationType().getFlags(), 36);
    EXPECT_EQ(overlay.chooseFolderButton.getButtonText(), "Choose folder...");
    EXPECT_EQ(overlay.chooseFolderButton.getBounds(), juce::Rectangle<int>(225, 110, 150, 30));
    // Above the hidden panel; the meters are not driven before an instrument loads.
    EXPECT_FALSE(editor.playerPanel->isVisible());
    EXPECT_GT(editor.getIndexOfChildComponent(&overlay), editor.getIndexOfChildComponent(editor.playerPanel.get()));
    EXPECT_FALSE(editor.isTimerRunning(CVespGUI::kMeterTimer));
    EXPECT_EQ(editor.loadingOverlay->getParentComponent(), nullptr);

    const juce::Image image = snapshot(editor, "editor-no-instruments");
    EXPECT_EQ(image.getPixelAt(5, 5).getARGB(), kGrey);
    EXPECT_EQ(image.getPixelAt(595, 245).getARGB(), kGrey);
}

TEST_F(EditorTest, AnInstrumentLoadedBeforeItOpensSetsItsSizeAndStartsTheMeters)
{
    const auto layout = player("<Label x=\"10\" y=\"10\" width=\"200\" height=\"20\" 2=\"1\"/>",
                               " width=\"321\" height=\"123\"");
    ASSERT_TRUE(load(instrumentWithLayout("Sized", layout)).isNotEmpty());
    CVespGUI editor(*processor);

    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 321, 123));
    EXPECT_EQ(editor.playerPanel->getBounds(), juce::Rectangle<int>(0, 0, 321, 123));
    EXPECT_TRUE(editor.playerPanel->isVisible());
    EXPECT_FALSE(editor.isResizable());
    EXPECT_TRUE(editor.isTimerRunning(CVespGUI::kMeterTimer));
    EXPECT_EQ(editor.getTimerInterval(CVespGUI::kMeterTimer), 50);
    // Built with no instrument in the list, its overlay stays as a hidden child.
    ASSERT_NE(editor.noInstrumentsOverlay, nullptr);
    EXPECT_FALSE(editor.noInstrumentsOverlay->isVisible());
    ASSERT_EQ(editor.playerPanel->labels.size(), 1);
    EXPECT_EQ(editor.playerPanel->labels[0]->getText(), "Sized");

    // A layout without size: the panel's defaults.
    processor->instrument.layoutXml = player("");
    editor.instrumentLoaded();
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
}

TEST_F(EditorTest, TheProcessorMakesItAndReachesItUntilItIsDeleted)
{
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> opened(processor->createEditorIfNeeded());
        auto* editor = dynamic_cast<CVespGUI*>(opened.get());
        ASSERT_NE(editor, nullptr) << round;
        EXPECT_EQ(processor->getEditor(), editor);
        EXPECT_TRUE(processor->editorLink.isAttached());
        opened.reset();
        EXPECT_EQ(processor->getEditor(), nullptr);
        EXPECT_FALSE(processor->editorLink.isAttached());
    }
}

TEST_F(EditorTest, MetersShowTheirOwnPeakInDecibelsAndTheTickClearsThePeaks)
{
    ASSERT_TRUE(load(instrumentWithLayout("Meters", meterLayout())).isNotEmpty());
    CVespGUI editor(*processor);
    auto& meters = editor.playerPanel->meters;
    ASSERT_EQ(meters.size(), 8);
    settle(editor);
    const float fallen = meters[0]->getLevelDecibels();
    ASSERT_LT(fallen, RLevelMeter::floorDecibels);

    // Every peak at full scale: only ids 1..34 rise.
    for (int i = 0; i < CVesp::kNumMeterLevels; ++i)
        processor->meterLevels[i] = 1.0f;
    editor.timerCallback(CVespGUI::kMeterTimer);
    const float expected[] = { fallen, 0.0f, 0.0f, 0.0f, 0.0f, fallen, fallen, fallen };
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ(meters[m]->getLevelDecibels(), expected[m]) << "meter id \"" << kMeterIds[m] << "\"";
    for (int i = 0; i < CVesp::kNumMeterLevels; ++i)
        EXPECT_EQ(processor->getMeterLevel(i), 0.0f) << i;

    // Half scale on the first channel: about -6.02 dB.
    settle(editor);
    processor->meterLevels[0] = 0.5f;
    editor.updateMeters();
    EXPECT_NEAR(meters[1]->getLevelDecibels(), -6.0206f, 1e-4f);
    EXPECT_EQ(meters[2]->getLevelDecibels(), fallen);

    // -120 dB reads as -100 dB, below the level shown: nothing changes.
    EXPECT_EQ(RLevelMeter::peakToDecibels(0.000001f), -100.0f);
    processor->meterLevels[1] = 0.000001f;
    editor.updateMeters();
    EXPECT_EQ(meters[2]->getLevelDecibels(), fallen);
}

TEST_F(EditorTest, TheEvenAndOddMetersFollowEveryLeftAndEveryRightChannel)
{
    ASSERT_TRUE(load(instrumentWithLayout("Meters", meterLayout())).isNotEmpty());
    CVespGUI editor(*processor);
    auto& meters = editor.playerPanel->meters;
    for (const int channel : { 0, 1, 6, 7, 30, 31 })
    {
        settle(editor);
        std::vector<float> before;
        for (auto* meter : meters)
            before.push_back(meter->getLevelDecibels());
        juce::AudioBuffer<float> block(32, 64);
        block.clear();
        block.setSample(channel, 10, 0.5f);
        processor->raiseMeterLevels(block);
        editor.timerCallback(CVespGUI::kMeterTimer);
        const auto rose = [&](int m) { return meters[m]->getLevelDecibels() > before[size_t(m)]; };
        const bool even = channel % 2 == 0;
        EXPECT_EQ(rose(3), even) << "meter 33, channel " << channel;
        EXPECT_EQ(rose(4), !even) << "meter 34, channel " << channel;
        EXPECT_EQ(rose(1), channel == 0) << "meter 1, channel " << channel;
        EXPECT_EQ(rose(2), channel == 1) << "meter 2, channel " << channel;
        for (const int silent : { 0, 5, 6, 7 })
            EXPECT_FALSE(rose(silent)) << "meter id \"" << kMeterIds[silent] << "\"";
    }
}

TEST_F(EditorTest, TheOverlayAppearsOnlyWhenALoadStillRunsASecondAfterItsRequest)
{
    const auto layoutA = player("", " width=\"400\" height=\"300\"");
    ASSERT_TRUE(load(instrumentWithLayout("A", layoutA), "a.zub").isNotEmpty());
    CVespGUI editor(*processor);
    auto& question = plugintest::installQuestion(*processor);
    question.answerAtOnce = false;

    // A load that is still under way when the second has passed.
    const auto slowPath = plugintest::writeInstrument(
        file("slow.zub"), stallingInstrument("Slow", player("", " width=\"500\" height=\"260\""), 0xff3a6ea5));
    processor->loadInstrument(-1, slowPath, {}, false);
    EXPECT_TRUE(editor.isTimerRunning(CVespGUI::kLoadingOverlayTimer));
    EXPECT_EQ(editor.getTimerInterval(CVespGUI::kLoadingOverlayTimer), 1000);
    EXPECT_FALSE(overlayShowing(editor));
    EXPECT_EQ(editor.loadingOverlay->overlayColour.getARGB(), 0xff3a6ea5u);
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));
    EXPECT_FALSE(overlayShowing(editor));

    editor.timerCallback(CVespGUI::kLoadingOverlayTimer);
    EXPECT_TRUE(overlayShowing(editor));
    EXPECT_FALSE(editor.isTimerRunning(CVespGUI::kLoadingOverlayTimer));
    EXPECT_EQ(editor.loadingOverlay->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(editor.getIndexOfChildComponent(editor.loadingOverlay.get()), editor.getNumChildComponents() - 1);
    const juce::Image waiting = snapshot(editor, "editor-loading");
    EXPECT_EQ(waiting.getPixelAt(5, 5).getARGB(), 0xff3a6ea5u);

    question.pending(std::nullopt);
    ASSERT_TRUE(waitForLoader(*processor));
    pumpPendingMessages();
    EXPECT_FALSE(overlayShowing(editor));
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 500, 260));

    // A load that ends first: the second passes with nothing to show.
    const auto quickPath = plugintest::writeInstrument(file("quick.zub"), instrumentWithLayout("Quick", layoutA));
    processor->loadInstrument(-1, quickPath, {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    pumpPendingMessages();
    EXPECT_FALSE(editor.isTimerRunning(CVespGUI::kLoadingOverlayTimer));
    editor.timerCallback(CVespGUI::kLoadingOverlayTimer);
    EXPECT_FALSE(overlayShowing(editor));
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
}

TEST_F(EditorTest, AnEditorOpenedDuringALoadShowsTheOverlayAtOnce)
{
    auto& question = plugintest::installQuestion(*processor);
    question.answerAtOnce = false;
    const auto path = plugintest::writeInstrument(
        file("slow.zub"), stallingInstrument("Slow", player("", " width=\"500\" height=\"260\""), 0xff806040));
    processor->loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));

    {
        CVespGUI editor(*processor);
        EXPECT_TRUE(overlayShowing(editor));
        EXPECT_EQ(editor.loadingOverlay->getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
        EXPECT_FALSE(editor.isTimerRunning(CVespGUI::kLoadingOverlayTimer));

        // A refresh asked for while the engine is the loader's changes nothing.
        editor.handleAsyncUpdate();

        question.pending(std::nullopt);
        ASSERT_TRUE(waitForLoader(*processor));
        pumpPendingMessages();
        EXPECT_FALSE(overlayShowing(editor));
        EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 500, 260));
        EXPECT_TRUE(editor.isTimerRunning(CVespGUI::kMeterTimer));
    }
}

TEST_F(EditorTest, AnEditorOpenedAfterAFailedLoadAsksForTheInstrumentLoadedBefore)
{
    fixtures::ZubFile good = instrumentWithLayout("Good", player("", " width=\"410\" height=\"210\""));
    good.settings.colour = int32_t(0xff224466u);
    const juce::String goodPath = load(good, "good.zub");
    ASSERT_TRUE(goodPath.isNotEmpty());
    processor->loadInstrument(-1, file("missing.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_FALSE(processor->lastLoadSucceeded.load());
    processor->instrument.layoutXml = player("", " width=\"111\" height=\"99\""); // what the failure left

    CVespGUI editor(*processor);
    EXPECT_EQ(processor->getRequestedInstrumentPath(), goodPath);
    // Coloured and timed as for any load.
    EXPECT_EQ(editor.loadingOverlay->overlayColour.getARGB(), 0xff224466u);
    ASSERT_TRUE(waitForLoader(*processor));
    pumpPendingMessages();
    EXPECT_TRUE(processor->lastLoadSucceeded.load());
    EXPECT_FALSE(overlayShowing(editor));
    EXPECT_FALSE(editor.isTimerRunning(CVespGUI::kLoadingOverlayTimer));
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 410, 210));
}

TEST_F(EditorTest, ProgressReachesTheOverlayLaterAndNeverAnEditorThatIsGone)
{
    auto editor = std::make_unique<CVespGUI>(*processor);
    editor->setLoadingProgress(0.25f);
    EXPECT_EQ(editor->loadingOverlay->progress, -1.0);
    pumpPendingMessages();
    EXPECT_EQ(editor->loadingOverlay->progress, 0.25);

    editor->setLoadingProgress(0.5f);
    editor.reset();
    pumpPendingMessages(); // the posted update finds no editor
    SUCCEED();
}

TEST_F(EditorTest, PaintsItsBackgroundLightGrey)
{
    processor->instrumentFiles.add("listed.zub"); // not the no-instruments state
    CVespGUI editor(*processor);
    EXPECT_EQ(editor.noInstrumentsOverlay, nullptr);
    EXPECT_TRUE(editor.playerPanel->isVisible());
    EXPECT_EQ(editor.playerPanel->getWidth(), 0); // no layout yet
    const juce::Image image = snapshot(editor, "editor-blank");
    EXPECT_EQ(guitest::countPixels(image, [](juce::Colour c) { return c.getARGB() != kGrey; }), 0);
}
