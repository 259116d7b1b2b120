// The way back from the engine to the seven parameters: after a load or a
// restore each parameter takes the engine's value in its own units, the
// engine's record stays as it was, and the host hears the values that moved
// without a gesture; a user's move of a panel control that stands for a
// parameter reaches the host as a gesture with the parameter's values.

#include "CVesp.h"
#include "CVespParameter.h"
#include "EditorTestSupport.h"
#include "HostNoticeSupport.h"
#include "KelParameterCode.h"
#include "PluginTestSupport.h"
#include "StateFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

using namespace plugintest;

namespace
{
class ParameterTest : public plugintest::ProcessorTestBase
{
};

using HostListener = plugintest::HostNotices;

// The parameter at host index `index` (0 Gain ... 6 LFO Depth).
CVespParameter& parameterAt(CVesp& processor, int index)
{
    return *dynamic_cast<CVespParameter*>(processor.getParameters()[index]);
}

// Waits for the loader without running the message thread, so that the
// host's notice is still to come.
bool waitForLoaderAlone(CVesp& processor)
{
    for (int i = 0; i < 20000 && processor.loaderPool.getNumJobs() > 0; ++i)
        juce::Thread::sleep(1);
    return processor.loaderPool.getNumJobs() == 0;
}

// An instrument whose file sets every field behind the seven parameters.
fixtures::ZubFile settingsInstrument(const std::string& name)
{
    fixtures::ZubFile file = plugintest::toneInstrument(name);
    file.settings.gain = -12.0f;
    file.settings.pan = 0.25f;
    file.settings.reverbSend = 0.4f;
    file.settings.glideTime = 250.0f; // ms
    file.settings.filterCutoff = 0.55f;
    file.settings.lfoRate = 5.0f;
    file.settings.lfoDepth = 0.3f;
    return file;
}

// One unit of the last place of a value, for comparisons of values that went
// through the parameter's normalised range and back.
float closeTo(float value)
{
    return 4.0f * std::numeric_limits<float>::epsilon() * std::max(1.0f, std::fabs(value));
}
} // namespace

TEST_F(ParameterTest, AfterALoadEachParameterReadsTheFilesValueInItsOwnUnitsAndTheEngineKeepsItsRecord)
{
    const auto path = writeInstrument(file("set.zub"), settingsInstrument("Set"));
    CVesp processor;
    HostListener host;
    processor.addListener(&host);

    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoaderAlone(processor));
    ASSERT_TRUE(processor.lastLoadSucceeded.load());
    const fixtures::Bytes loaded = fixtures::recordBytes(processor.instrument.params);
    ASSERT_TRUE(pumpMessagesUntil([&] { return host.changes > 0; }));
    pumpPendingMessages();

    // Host order: gain (dB), pan, reverb, glide time in seconds, cutoff, LFO rate (Hz), LFO depth.
    const float expected[7] = { -12.0f, 0.25f, 0.4f, 0.25f, 0.55f, 5.0f, 0.3f };
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(processor.getParameters()[i]->getName(100));
        EXPECT_NEAR(parameterAt(processor, i).get(), expected[i], closeTo(expected[i]));
        // An in-process host hears each value it did not set, as it now reads it.
        ASSERT_EQ(host.values.count(i), 1u);
        EXPECT_EQ(host.values[i], processor.getParameters()[i]->getValue());
    }
    EXPECT_EQ(fixtures::recordBytes(processor.instrument.params), loaded);
    EXPECT_EQ(host.countGestures(), 0);
    EXPECT_TRUE(host.programChanged);
    EXPECT_TRUE(host.parameterInfoChanged);
    processor.removeListener(&host);
}

TEST_F(ParameterTest, ANewInstancesFirstInstrumentIsAnnouncedByItsValuesOnceTheHostPutsItToUse)
{
    writeInstrument(file("first.zub"), settingsInstrument("First"));
    ASSERT_TRUE(saveInstrumentFolderSetting());
    CVesp processor; // loads the folder's first instrument
    HostListener host;
    processor.addListener(&host);
    ASSERT_TRUE(waitForLoader(processor));
    ASSERT_EQ(processor.instrument.params.gain, -12.0f);
    pumpPendingMessages();
    // A host still setting the instance up hears nothing yet.
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(parameterAt(processor, 0).get(), 0.0f);

    processor.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(pumpMessagesUntil([&] { return host.changes > 0; }));
    EXPECT_NEAR(parameterAt(processor, 0).get(), -12.0f, closeTo(12.0f));
    EXPECT_NEAR(parameterAt(processor, 4).get(), 0.55f, closeTo(0.55f));
    // The first program is no change of program.
    EXPECT_TRUE(host.parameterInfoChanged);
    EXPECT_FALSE(host.programChanged);
    EXPECT_EQ(host.countGestures(), 0);
    processor.removeListener(&host);
}

TEST_F(ParameterTest, ARestoreAppliedWithoutReloadingIsReadBackAndAValueThatIsNoNumberIsNotTaken)
{
    const auto path = writeInstrument(file("set.zub"), settingsInstrument("Set"));
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    ASSERT_NEAR(parameterAt(processor, 2).get(), 0.4f, closeTo(0.4f));

    // The instrument's own state with other values, one of them no number.
    fixtures::SavedState state;
    state.path = path;
    state.instrument = processor.instrument.params;
    state.instrument.gain = -6.0f;
    state.instrument.glideTime = 31.25f;
    state.instrument.reverbSend = std::numeric_limits<float>::quiet_NaN();
    state.groups = { processor.instrument.getGroup(0)->params };
    const fixtures::Bytes bytes = fixtures::stateBytes(state);

    HostListener host;
    processor.addListener(&host);
    processor.setStateInformation(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(waitForLoaderAlone(processor));
    const fixtures::Bytes restored = fixtures::recordBytes(processor.instrument.params);
    ASSERT_TRUE(std::isnan(processor.instrument.params.reverbSend));
    ASSERT_TRUE(pumpMessagesUntil([&] { return host.changes > 0; }));
    pumpPendingMessages();

    EXPECT_NEAR(parameterAt(processor, 0).get(), -6.0f, closeTo(6.0f));
    EXPECT_NEAR(parameterAt(processor, 3).get(), 0.03125f, closeTo(0.03125f));
    // The reverb parameter keeps the number it had, and the host hears nothing of it.
    EXPECT_NEAR(parameterAt(processor, 2).get(), 0.4f, closeTo(0.4f));
    EXPECT_EQ(host.values.count(2), 0u);
    // Values that did not move are not announced again.
    EXPECT_EQ(host.values.count(1), 0u);
    EXPECT_EQ(fixtures::recordBytes(processor.instrument.params), restored);
    EXPECT_EQ(host.countGestures(), 0);
    processor.removeListener(&host);
}

TEST_F(ParameterTest, ValuesOutsideARangeShowItsEndWhileTheEngineKeepsThem)
{
    fixtures::ZubFile loud = settingsInstrument("Loud");
    loud.settings.gain = 10.0f;   // above +6 dB
    loud.settings.lfoRate = 0.0f; // below 0.001 Hz
    loud.settings.glideTime = 1500.0f;
    const auto path = writeInstrument(file("loud.zub"), loud);
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();

    EXPECT_EQ(parameterAt(processor, 0).get(), 6.0f);
    EXPECT_EQ(parameterAt(processor, 5).get(), 0.001f);
    EXPECT_EQ(parameterAt(processor, 3).get(), 1.0f);
    EXPECT_EQ(processor.instrument.params.gain, 10.0f);
    EXPECT_EQ(processor.instrument.params.lfoRate, 0.0f);
    EXPECT_EQ(processor.instrument.params.glideTime, 1500.0f);
}

TEST_F(ParameterTest, AValueTheHostSetStaysExactlyAsSetAndIsNotAnnouncedBack)
{
    const auto path = writeInstrument(file("set.zub"), settingsInstrument("Set"));
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();

    // Host values of the glide time whose seconds, written as milliseconds
    // and divided again, come back as another normalised value (and one that
    // does not): the parameter keeps the host's own.
    const float hostValues[] = { 0.455f, 0.731f, 0.3f };
    for (const float hostValue : hostValues)
    {
        SCOPED_TRACE(hostValue);
        auto& glide = static_cast<juce::AudioProcessorParameter&>(parameterAt(processor, 3));
        glide.setValue(hostValue);
        const float asSet = glide.getValue();
        const float millisecondsAsSet = processor.instrument.params.glideTime;
        ASSERT_FLOAT_EQ(millisecondsAsSet, parameterAt(processor, 3).get() * 1000.0f);

        HostListener host;
        processor.addListener(&host);
        processor.announceInstrumentToHost();
        ASSERT_TRUE(pumpMessagesUntil([&] { return host.changes > 0; }));
        processor.removeListener(&host);

        EXPECT_EQ(glide.getValue(), asSet);
        EXPECT_EQ(processor.instrument.params.glideTime, millisecondsAsSet);
        EXPECT_TRUE(host.values.empty());
    }
}

namespace
{
class ParameterPanelTest : public editortest::EditorTestBase
{
};

// A plain knob, 60 x 60, at (x, 0).
std::string knob(KelParameterCode code, int x = 0)
{
    return "<knob x=\"" + std::to_string(x) + "\" y=\"0\" width=\"60\" height=\"60\" 2=\""
           + std::to_string(int(code)) + "\"/>";
}

juce::MouseWheelDetails wheelStep(float deltaY)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    return wheel;
}
} // namespace

TEST_F(ParameterPanelTest, ADragOfAParameterKnobIsOneGestureAndTheEngineKeepsWhatThePanelWrote)
{
    ASSERT_TRUE(load(editortest::instrumentWithLayout("Knobs", editortest::player(knob(KelParameterCode::lfoRate))))
                    .isNotEmpty());
    CVespGUI editor(*processor);
    pumpPendingMessages();
    HostListener host;
    processor->addListener(&host);
    auto& lfoRate = static_cast<juce::AudioProcessorParameter&>(parameterAt(*processor, 5));
    juce::Slider* knob = editortest::withId(editor.playerPanel->knobs, int(KelParameterCode::lfoRate));
    ASSERT_NE(knob, nullptr);

    // Pressed in the middle and dragged up, past the knob's end.
    knob->mouseDown(guitest::mouseAt(*knob, 30, 30));
    EXPECT_EQ(host.sequence(), "begin 5");
    knob->mouseDrag(guitest::dragTo(*knob, { 30, 30 }, { 30, 10 }));
    knob->mouseDrag(guitest::dragTo(*knob, { 30, 30 }, { 30, -100 }));
    // A host sends back a value it heard earlier while the knob is held: the
    // engine keeps what the panel wrote.
    const float written = processor->instrument.params.lfoRate;
    lfoRate.setValueNotifyingHost(0.25f);
    EXPECT_EQ(processor->instrument.params.lfoRate, written);
    knob->mouseDrag(guitest::dragTo(*knob, { 30, 30 }, { 30, -400 }));
    knob->mouseUp(guitest::dragTo(*knob, { 30, 30 }, { 30, -400 }));
    pumpPendingMessages();

    EXPECT_EQ(host.sequence(), "begin 5, value 5, end 5");
    EXPECT_GE(host.countValues(), 3);
    // The knob's end writes 20.02 Hz, which the engine keeps; the parameter
    // shows its range's end, and the last value the host heard is that end.
    EXPECT_EQ(processor->instrument.params.lfoRate, float(std::abs(1.0 + 0.001) * 20.0));
    EXPECT_EQ(parameterAt(*processor, 5).get(), 20.0f);
    EXPECT_EQ(host.notices[host.notices.size() - 2].value, 1.0f);
    EXPECT_EQ(knob->getValue(), 1.0);

    // Let go, the knob holds nothing back: the host's values play again.
    lfoRate.setValueNotifyingHost(0.25f);
    EXPECT_FLOAT_EQ(processor->instrument.params.lfoRate, 0.001f + 0.25f * 19.999f);
    processor->removeListener(&host);
}

TEST_F(ParameterPanelTest, AClickAWheelStepAKeyAndADoubleClickAreEachAShortGestureOfTheirOwn)
{
    const auto layout = editortest::player(knob(KelParameterCode::reverb) + knob(KelParameterCode::groupVolume, 60)
                                           + knob(KelParameterCode::velocityFloor, 120));
    ASSERT_TRUE(load(editortest::instrumentWithLayout("Knobs", layout)).isNotEmpty());
    CVespGUI editor(*processor);
    pumpPendingMessages();
    HostListener host;
    processor->addListener(&host);

    using Action = std::function<void(juce::Slider&)>;
    const struct
    {
        const char* name;
        Action act;
        float reverb;             // what the engine then plays
        const char* reverbNotices; // what the host hears of the reverb knob
    } cases[] = {
        { "key step", [](juce::Slider& k) { k.setValue(0.5, juce::sendNotificationSync); }, 0.5f,
          "begin 2, value 2, end 2" },
        // 0.15 of the travel per step of 1.
        { "wheel step",
          [](juce::Slider& k) { k.mouseWheelMove(guitest::mouseAt(k, 30, 30, juce::ModifierKeys()), wheelStep(1.0f)); },
          0.65f, "begin 2, value 2, end 2" },
        { "double-click", [](juce::Slider& k) { k.mouseDoubleClick(guitest::mouseAt(k, 30, 30, {}, 2)); }, 0.0f,
          "begin 2, value 2, end 2" },
        // A press and release that move nothing: a gesture without a value.
        { "click",
          [](juce::Slider& k)
          {
              k.mouseDown(guitest::mouseAt(k, 30, 30));
              k.mouseUp(guitest::mouseAt(k, 30, 30));
          },
          0.0f, "begin 2, end 2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const int id : { int(KelParameterCode::groupVolume), int(KelParameterCode::velocityFloor) })
        {
            // A group's knob and a knob of a setting with no parameter tell the host nothing.
            host.clear();
            c.act(*editortest::withId(editor.playerPanel->knobs, id));
            pumpPendingMessages();
            EXPECT_EQ(host.sequence(), "") << id;
        }
        host.clear();
        c.act(*editortest::withId(editor.playerPanel->knobs, int(KelParameterCode::reverb)));
        pumpPendingMessages();
        EXPECT_EQ(host.sequence(), c.reverbNotices);
        EXPECT_FLOAT_EQ(processor->instrument.params.reverbSend, c.reverb);
        EXPECT_FLOAT_EQ(parameterAt(*processor, 2).get(), c.reverb);
        EXPECT_EQ(host.changes, 0);
    }
    processor->removeListener(&host);
}


TEST_F(ParameterPanelTest, AsThePanelFollowsMidiThatMovesASettingTheHostHearsTheValueWithoutAGesture)
{
    ASSERT_TRUE(load(editortest::instrumentWithLayout("Knobs", editortest::player(knob(KelParameterCode::gain))))
                    .isNotEmpty());
    CVespGUI editor(*processor);
    pumpPendingMessages();
    HostListener host;
    processor->addListener(&host);

    // Volume 0 (-60 dB) and reverb send 127 (1) from the host's MIDI.
    processor->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 0), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 91, 127), 0);
    processor->processBlock(buffer, midi);
    ASSERT_TRUE(pumpMessagesUntil([&] { return host.values.size() >= 2; }));
    pumpPendingMessages();

    EXPECT_EQ(processor->instrument.params.gain, -60.0f);
    EXPECT_EQ(host.sequence(), "value 0, value 2");
    EXPECT_EQ(host.values[0], 0.0f);
    EXPECT_EQ(host.values[2], 1.0f);
    // The panel followed too: -60 dB lies below the knob's travel, which shows its end.
    EXPECT_EQ(editortest::withId(editor.playerPanel->knobs, int(KelParameterCode::gain))->getValue(), 0.0);
    processor->removeListener(&host);
}

TEST_F(ParameterPanelTest, AFaderDragIsOneGestureAndADiscreteChangeAShortOneOfItsOwn)
{
    const auto layout = editortest::player("<fader 1=\"7\" 2=\"6\" height=\"100\"/>");
    ASSERT_TRUE(load(editortest::instrumentWithLayout("Fader", layout)).isNotEmpty());
    CVespGUI editor(*processor);
    pumpPendingMessages();
    HostListener host;
    processor->addListener(&host);
    ASSERT_EQ(editor.playerPanel->faders.size(), 1);
    RFader& fader = *editor.playerPanel->faders[0];

    // As the fader reports a press on its thumb, two steps and the release.
    editor.faderDragStarted(fader);
    fader.setValue(0.3f, false, true);
    fader.setValue(0.4f, false, true);
    editor.faderDragEnded(fader);
    EXPECT_EQ(host.sequence(), "begin 2, value 2, end 2");
    EXPECT_EQ(host.countValues(), 2);

    // A click off the thumb, a wheel step or a double-click.
    host.clear();
    fader.setValue(0.9f, true, true);
    EXPECT_EQ(host.sequence(), "begin 2, value 2, end 2");
    EXPECT_FLOAT_EQ(parameterAt(*processor, 2).get(), 0.9f);
    EXPECT_EQ(processor->instrument.params.reverbSend, 0.9f);
    processor->removeListener(&host);
}
