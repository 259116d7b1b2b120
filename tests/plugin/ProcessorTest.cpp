// The processor object in-process: construction and destruction, the default
// instrument folder and the settings file, buses, parameters, MIDI into the
// engine's queue, mirroring to a registered editor, and the level peaks.

#include "CVesp.h"
#include "CVespParameter.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "PluginTestSupport.h"
#include "voice/EngineThread.h"
#include "voice/KelVoice.h"
#include "ZubFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <xmmintrin.h>

#include <cmath>
#include <memory>

using namespace plugintest;

namespace
{
class ProcessorTest : public plugintest::ProcessorTestBase
{
};

// Reads the Desktop's default look-and-feel afresh on each call, so a test can watch it change as
// processors are created and destroyed.
const juce::LookAndFeel* defaultLookAndFeel()
{
    return &juce::Desktop::getInstance().getDefaultLookAndFeel();
}

// Linear search of the processor's flat parameter list, skipping parameters that carry no ID; an
// unknown ID yields nullptr, so callers here pass only IDs that exist.
juce::AudioProcessorParameter* parameterWithId(CVesp& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->getParameterID() == id)
                return parameter;
    return nullptr;
}

// The events the engine holds in its queue, as (status, data1, data2, offset).
std::vector<std::array<int, 4>> queuedEvents(CVesp& processor)
{
    // Copies the queue in order without draining it, so repeated calls see everything queued since
    // construction, and a test can compare the result with a literal list.
    std::vector<std::array<int, 4>> events;
    for (const auto& event : processor.instrument.midiQueue)
        events.push_back({ event.status, event.data1, event.data2, event.sampleOffset });
    return events;
}
} // namespace

// ---- Construction and destruction ---------------------------------------------

TEST_F(ProcessorTest, ConstructsWithIdentityBusesAndEngineWired)
{
    CVesp processor;
    EXPECT_EQ(processor.getName(), "Palovine");
    EXPECT_EQ(processor.pluginName, "Palovine");
    EXPECT_EQ(processor.vendorName, "Sarvonic");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);

    // No input buses; sixteen stereo outputs add up to the 32 output channels checked below.
    EXPECT_EQ(processor.getBusCount(true), 0);
    ASSERT_EQ(processor.getBusCount(false), 16);
    for (int i = 0; i < 16; ++i)
    {
        auto* bus = processor.getBus(false, i);
        EXPECT_EQ(bus->getName(), "Output " + juce::String(i + 1));
        EXPECT_EQ(bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE(bus->isEnabledByDefault());
    }
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 32);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);

    // The engine calls back into the processor through this delegate, and it already has one group
    // before anything is loaded.
    EXPECT_EQ(processor.instrument.delegate, static_cast<ZubDelegate*>(&processor));
    EXPECT_EQ(processor.instrument.getNumGroups(), 1);
    EXPECT_FALSE(processor.isLoading.load());
    EXPECT_TRUE(processor.lastLoadSucceeded.load());
    EXPECT_EQ(processor.instrumentNames.getNumSlots(), 101);
    for (int i = 0; i < CVesp::kNumMeterLevels; ++i)
        EXPECT_EQ(processor.getMeterLevel(i), 0.0f);
    EXPECT_EQ(processor.getEditor(), nullptr);
}

TEST_F(ProcessorTest, ConstructorLeavesFlushToZeroOnForItsThread)
{
    // Saves MXCSR, then clears its flush-to-zero (0x8000) and denormals-are-zero (0x0040) bits, so
    // the check inside the scope can only pass if the constructor set them.
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);
    {
        CVesp processor;
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    }
    // The bits are still set after destruction, so the processor leaves this thread's mode
    // changed.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    // Restores the saved mode so later tests on this thread start from what they had.
    _mm_setcsr(saved);
}

TEST_F(ProcessorTest, LookAndFeelIsTheDefaultWhileItsProcessorLives)
{
    auto first = std::make_unique<CVesp>();
    // Each new processor installs its own look-and-feel as the default, replacing the one
    // installed before it.
    EXPECT_EQ(defaultLookAndFeel(), &first->lookAndFeel);

    auto second = std::make_unique<CVesp>();
    EXPECT_EQ(defaultLookAndFeel(), &second->lookAndFeel);

    // The first is no longer the default: destroying it leaves the default alone.
    first.reset();
    // Destroying a processor whose look-and-feel is no longer the default leaves the current
    // default untouched.
    EXPECT_EQ(defaultLookAndFeel(), &second->lookAndFeel);

    // Destroying the default's owner hands components back to JUCE's default.
    const juce::LookAndFeel* secondLook = &second->lookAndFeel;
    second.reset();
    EXPECT_NE(defaultLookAndFeel(), secondLook);
    juce::Label label;
    // A fresh component picks up whatever default remains, so components created after the owner
    // is destroyed never use a look-and-feel that no longer exists.
    EXPECT_EQ(&label.getLookAndFeel(), defaultLookAndFeel());
}

TEST_F(ProcessorTest, SettingsLiveInTheUsersConfigFolderAndAreSavedOnDestruction)
{
    auto processor = std::make_unique<CVesp>();
    EXPECT_EQ(processor->settings->getFile(), home.settingsFile());
    // The settings file is written only once a value has changed, so an untouched processor leaves
    // no file behind.
    EXPECT_FALSE(home.settingsFile().exists()); // nothing changed, nothing written

    processor->settings->setValue("load instrument", "/some/folder");
    // Destroys the processor right after the change, so the value can reach disk only through a
    // save made during destruction.
    processor.reset(); // well before the delayed save

    ASSERT_TRUE(home.settingsFile().existsAsFile());
    juce::PropertiesFile reread(home.settingsFile(), plugintest::settingsOptions());
    // The value is found under the upper-case key, which shows that these options compare keys
    // without regard to case.
    EXPECT_EQ(reread.getValue("LOAD INSTRUMENT"), "/some/folder");
}

TEST_F(ProcessorTest, DestructionWaitsForARunningJobBeforeTheEngineGoes)
{
    auto processor = std::make_unique<CVesp>();
    juce::WaitableEvent started;
    std::atomic<int> passes { 0 };
    KelInstrument* engine = &processor->instrument;
    // The job captures the engine's address rather than the processor and runs on the processor's
    // loader pool.
    processor->loaderPool.addJob([engine, &started, &passes]
    {
        started.signal();
        // Works on the engine for a while after the destruction has begun.
        for (int i = 0; i < 200; ++i)
        {
            engine->params.gain = -float(i % 10);
            engine->updateParameters();
            juce::Thread::sleep(1);
            ++passes;
        }
    });
    // Waits until the job is running, so the reset overlaps a job already in progress rather than
    // one still queued.
    ASSERT_TRUE(started.wait(20000));
    processor.reset();
    // All 200 passes completed, so destruction waited for the job before the engine it writes to
    // was destroyed.
    EXPECT_EQ(passes.load(), 200);
}

// ---- Default instrument folder and the settings key -------------------------------

struct FolderCase
{
    const char* name;
    const char* modulePath;
    const char* folder;
};

class DefaultFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(DefaultFolderTest, FollowsTheModulePath)
{
    // The folder is derived from the module path alone, so each table row is independent.
    EXPECT_EQ(getDefaultInstrumentFolder(GetParam().modulePath), juce::String(GetParam().folder));
}

// Inside a bundle, a module at <bundle>.vst3/Contents/<arch>/X.so maps to X.instruments beside the
// bundle, and the bundle suffix matches in either case (Other.VST3). Otherwise the module's own
// extension is replaced, for example /home/u/.vst/VespWin.so becomes
// /home/u/.vst/VespWin.instruments, or the suffix is appended when there is none. A "Contents"
// folder outside a bundle is an ordinary folder, and an empty path gives an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultFolderTest,
    ::testing::Values(
        FolderCase { "Vst3Bundle", "/home/u/.vst3/VespWin.vst3/Contents/x86_64-linux/VespWin.so",
                     "/home/u/.vst3/VespWin.instruments" },
        FolderCase { "Vst2Library", "/home/u/.vst/VespWin.so", "/home/u/.vst/VespWin.instruments" },
        FolderCase { "EmptyPath", "", "" },
        FolderCase { "NoExtensionDotInFolder", "/opt/Plug.ins/VespWin", "/opt/Plug.ins/VespWin.instruments" },
        FolderCase { "BundleItself", "/opt/plugins/VespWin.vst3", "/opt/plugins/VespWin.instruments" },
        FolderCase { "OtherBundleAndArchitecture", "/opt/plugins/Other.VST3/Contents/aarch64-linux/Other.so",
                     "/opt/plugins/Other.instruments" },
        FolderCase { "ContentsOutsideABundle", "/opt/x/Contents/x86_64-linux/VespWin.so",
                     "/opt/x/Contents/x86_64-linux/VespWin.instruments" },
        FolderCase { "AtTheRoot", "/VespWin.so", "/VespWin.instruments" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ProcessorTest, ModulePathIsTheFileHoldingTheCode)
{
    // Linked into this test program, the plug-in's code lives in the executable.
    const juce::String path = getPluginModulePath();
    // Because the plug-in code is linked into this test executable, the module path is the
    // executable file itself.
    EXPECT_EQ(juce::File(path), juce::File::getSpecialLocation(juce::File::currentExecutableFile));

    CVesp processor;
    // With no settings file present, the constructor uses the default folder for that module path.
    EXPECT_EQ(processor.instrumentFolder, getDefaultInstrumentFolder(path));
}

TEST_F(ProcessorTest, SettingsKeyReplacesTheDefaultFolderOnlyForAnExistingPath)
{
    EXPECT_EQ(CVesp::getInstrumentFolderKey(), "1131309625.instruments");

    const juce::File existingFolder = home.file().getChildFile("instruments");
    ASSERT_TRUE(existingFolder.createDirectory());
    const juce::File existingFile = home.file().getChildFile("plain.txt");
    ASSERT_TRUE(existingFile.replaceWithText("x"));
    const juce::String defaultFolder = getDefaultInstrumentFolder(getPluginModulePath());

    struct Case
    {
        juce::String key;
        juce::String value;
        juce::String expected;
    };
    // The key matches regardless of case. Any existing path, whether folder or file, replaces the
    // default. A missing path, an empty value, two paths joined with ';' (which is not itself an
    // existing path) and a different key all leave the default in place.
    const Case cases[] = {
        { "1131309625.instruments", existingFolder.getFullPathName(), existingFolder.getFullPathName() },
        { "1131309625.INSTRUMENTS", existingFolder.getFullPathName(), existingFolder.getFullPathName() },
        { "1131309625.instruments", existingFile.getFullPathName(), existingFile.getFullPathName() },
        { "1131309625.instruments", home.file().getChildFile("missing").getFullPathName(), defaultFolder },
        { "1131309625.instruments", "", defaultFolder },
        { "1131309625.instruments", existingFolder.getFullPathName() + ";" + existingFolder.getFullPathName(),
          defaultFolder },
        { "other.instruments", existingFolder.getFullPathName(), defaultFolder },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key + " = " + c.value);
        // Deleting the file on every pass keeps one case's setting from leaking into the next,
        // because each processor reads the settings when it is constructed.
        home.settingsFile().deleteFile();
        ASSERT_TRUE(plugintest::writeSetting(home.settingsFile(), c.key, c.value));
        CVesp processor;
        EXPECT_EQ(processor.instrumentFolder, c.expected);
    }
}

// ---- Buses ------------------------------------------------------------------------------

TEST_F(ProcessorTest, OnlyTheMainOutputBusMustBeStereo)
{
    CVesp processor;
    // Builds a sixteen-output layout with one channel set for the main bus and another for the
    // other fifteen buses.
    const auto layoutWith = [](const juce::AudioChannelSet& main, const juce::AudioChannelSet& others)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(main);
        for (int i = 1; i < 16; ++i)
            layout.outputBuses.add(others);
        return layout;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(processor.isBusesLayoutSupported(layoutWith(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(processor.isBusesLayoutSupported(layoutWith(Set::stereo(), Set::mono())));
    EXPECT_TRUE(processor.isBusesLayoutSupported(layoutWith(Set::stereo(), Set::disabled())));
    EXPECT_TRUE(processor.isBusesLayoutSupported(layoutWith(Set::stereo(), Set::create5point1())));
    // Only the first output bus is checked: it must be stereo, while the other outputs and any
    // inputs may have any layout.
    EXPECT_FALSE(processor.isBusesLayoutSupported(layoutWith(Set::mono(), Set::stereo())));
    EXPECT_FALSE(processor.isBusesLayoutSupported(layoutWith(Set::disabled(), Set::stereo())));
    EXPECT_FALSE(processor.isBusesLayoutSupported(layoutWith(Set::create5point1(), Set::stereo())));

    juce::AudioProcessor::BusesLayout withInput = layoutWith(Set::stereo(), Set::stereo());
    withInput.inputBuses.add(Set::mono());
    EXPECT_TRUE(processor.isBusesLayoutSupported(withInput));

    // An empty layout has no main output bus at all, so it is rejected.
    EXPECT_FALSE(processor.isBusesLayoutSupported(juce::AudioProcessor::BusesLayout()));
}

// ---- Parameters ---------------------------------------------------------------------

TEST_F(ProcessorTest, SevenParametersInOneGroupInHostOrder)
{
    CVesp processor;
    const auto& tree = processor.getParameterTree();
    const auto groups = tree.getSubgroups(false);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->getID(), "instrument");
    EXPECT_EQ(groups[0]->getName(), "Instrument Parameters");
    EXPECT_EQ(groups[0]->getSeparator(), "-");
    EXPECT_EQ(groups[0]->getParameters(false).size(), 7);

    struct Row
    {
        const char* id;
        const char* name;
        const char* label;
        float minimum;
        float maximum;
        float defaultValue;
        float skew;
    };
    // Rows follow host order, not ID order. A skew of 0.2 maps a normalised value p to start +
    // (end - start) * p^5, so the low end of glide and cutoff gets most of the control's travel.
    const Row rows[] = {
        { "2", "Gain", "dB", -60.0f, 6.0f, 0.0f, 1.0f },
        { "3", "Pan", "", -1.0f, 1.0f, 0.0f, 1.0f },
        { "6", "Reverb", "", 0.0f, 1.0f, 0.0f, 1.0f },
        { "1", "Glide Time", "s", 0.0f, 1.0f, 0.0f, 0.2f },
        { "10", "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, 0.2f },
        { "4", "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, 1.0f },
        { "5", "LFO Depth", "", 0.0f, 1.0f, 1.0f, 1.0f },
    };
    const auto parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        auto* parameter = dynamic_cast<CVespParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), rows[i].id);
        EXPECT_EQ(parameter->getName(100), rows[i].name);
        EXPECT_EQ(parameter->getLabel(), rows[i].label);
        EXPECT_EQ(parameter->range.start, rows[i].minimum);
        EXPECT_EQ(parameter->range.end, rows[i].maximum);
        EXPECT_EQ(parameter->range.interval, 0.0f);
        EXPECT_EQ(parameter->range.skew, rows[i].skew);
        EXPECT_FALSE(parameter->range.symmetricSkew);
        // get() returns the value in the parameter's own range, so these are the defaults in the
        // row's units.
        EXPECT_EQ(parameter->get(), rows[i].defaultValue);
        EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(parameter->isAutomatable());
    }
    // JUCE's own text: seven decimal places, the label apart.
    EXPECT_EQ(parameters[0]->getCurrentValueAsText(), "0.0000000");
    EXPECT_EQ(parameters[5]->getCurrentValueAsText(), "1.0000000");
}

TEST_F(ProcessorTest, HostValuesWriteTheEngineFields)
{
    CVesp processor;
    auto& params = processor.instrument.params;

    // The defaults are not written into the engine: it keeps its own LFO rate.
    EXPECT_EQ(params.lfoRate, 3.0f);
    EXPECT_EQ(dynamic_cast<CVespParameter*>(parameterWithId(processor, "4"))->get(), 1.0f);

    struct Case
    {
        const char* id;
        float normalised;
        float* field;
        float expected;
    };
    // Worked values: gain 0.5 gives -60 + 0.5 * 66 = -27; pan 0.25 gives -1 + 0.25 * 2 = -0.5; LFO
    // rate 0.5 gives 0.001 + 0.5 * 19.999 = 10.0005; cutoff 0.5 gives 0.5^5 = 0.03125; glide gives
    // the same 0.03125 s, which the engine stores as 31.25 ms.
    const Case cases[] = {
        { "1", 0.5f, &params.glideTime, 31.25f },     // 0.5^5 s in milliseconds
        { "1", 1.0f, &params.glideTime, 1000.0f },
        { "2", 0.5f, &params.gain, -27.0f },
        { "2", 1.0f, &params.gain, 6.0f },
        { "3", 0.25f, &params.pan, -0.5f },
        { "6", 0.5f, &params.reverbSend, 0.5f },
        { "4", 0.5f, &params.lfoRate, 10.0005f },
        { "4", 0.0f, &params.lfoRate, 0.001f },
        { "5", 0.75f, &params.lfoDepth, 0.75f },
        { "10", 0.5f, &params.filterCutoff, 0.03125f },
        { "10", 1.0f, &params.filterCutoff, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " at " + juce::String(c.normalised));
        parameterWithId(processor, c.id)->setValue(c.normalised);
        EXPECT_FLOAT_EQ(*c.field, c.expected);
    }

    // The engine recomputed what depends on them: gain -27 dB as the volume target.
    parameterWithId(processor, "2")->setValue(0.5f);
    // 10^(-27/20) ≈ 0.0447, so setting the host value also made the engine recompute its volume
    // target.
    EXPECT_FLOAT_EQ(processor.instrument.volumeTarget, std::pow(10.0f, -27.0f / 20.0f));
    // Pan -0.5: left 1, right 0.5.
    EXPECT_FLOAT_EQ(processor.instrument.panGainRight, 0.5f);
}

TEST_F(ProcessorTest, ParameterChangesRefreshAnOpenEditorOnce)
{
    CVesp processor;
    auto* gain = parameterWithId(processor, "2");

    // No editor: the engine changes and no refresh is asked for.
    gain->setValue(0.25f);
    // 0.25 maps to -60 + 0.25 * 66 = -43.5 dB, and the engine is written even when no editor
    // exists.
    EXPECT_FLOAT_EQ(processor.instrument.params.gain, -43.5f);
    {
        TestEditor editor(processor);
        pumpPendingMessages();
        // Opening and registering an editor does not by itself ask for a refresh.
        EXPECT_EQ(editor.refreshes, 0);

        // Several changes before the message thread gets to them: one refresh.
        gain->setValue(0.5f);
        parameterWithId(processor, "3")->setValue(0.75f);
        // A change in active groups asks for a refresh as well, and it is merged with the two
        // parameter changes still waiting.
        processor.activeGroupsChanged();
        ASSERT_TRUE(pumpMessagesUntil([&] { return editor.refreshes > 0; }));
        pumpPendingMessages();
        // Exactly one refresh arrives for three requests made before the message thread ran.
        EXPECT_EQ(editor.refreshes, 1);
    }
    // Requests after the editor has gone reach nothing.
    gain->setValue(0.5f);
    pumpPendingMessages();
}

// ---- MIDI into the engine ----------------------------------------------------------

TEST_F(ProcessorTest, BlockQueuesShortMessagesAtTheirPositionsAndClearsTheMidi)
{
    CVesp processor;
    // prepareToPlay passes the sample rate on to the engine.
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(processor.instrument.getSampleRate(), 48000.0f);

    // While an instrument loads the engine renders silence and keeps its queue,
    // which shows what the block queued.
    processor.instrument.loading = true;

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 5);
    // Each event sits at its own offset, so both the order of the queue and the sampleOffset of
    // each entry can be checked.
    const juce::uint8 sysex[] = { 0x7D, 0x01, 0x02 };
    midi.addEvent(juce::MidiMessage::createSysExMessage(sysex, 3), 6);
    midi.addEvent(juce::MidiMessage::programChange(3, 7), 7);
    midi.addEvent(juce::MidiMessage::channelPressureChange(2, 90), 8);
    midi.addEvent(juce::MidiMessage::aftertouchChange(16, 64, 33), 9);
    midi.addEvent(juce::MidiMessage(0xF8), 10); // clock, one byte
    midi.addEvent(juce::MidiMessage::noteOn(2, 61, (juce::uint8) 0), 11);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0x2001), 12);

    juce::AudioBuffer<float> buffer(32, 64);
    buffer.clear();
    buffer.setSample(3, 10, 0.5f);
    processor.processBlock(buffer, midi);

    EXPECT_TRUE(midi.isEmpty());
    // Statuses carry channel minus one: program change on channel 3 is 0xC2 and aftertouch on
    // channel 16 is 0xAF. The sysex is dropped, and the clock byte gets zero data. A velocity-0
    // note-on stays 0x91. Pitch 0x2001 = 8193 splits into LSB 8193 & 127 = 1 and MSB 8193 >> 7 =
    // 64.
    const std::vector<std::array<int, 4>> expected = {
        { 0x90, 60, 100, 5 }, { 0xC2, 7, 0, 7 },   { 0xD1, 90, 0, 8 },  { 0xAF, 64, 33, 9 },
        { 0xF8, 0, 0, 10 },   { 0x91, 61, 0, 11 }, { 0xE0, 1, 64, 12 },
    };
    EXPECT_EQ(queuedEvents(processor), expected);
    // The 0.5 planted in channel 3 was overwritten, so every output channel is rendered or
    // cleared.
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f); // the engine rendered silence into every channel

    // A block without events still clears the MIDI buffer.
    juce::MidiBuffer empty;
    processor.processBlock(buffer, empty);
    EXPECT_TRUE(empty.isEmpty());
    // The processor never empties the engine's queue itself; the empty block adds nothing, so the
    // count stays at seven.
    EXPECT_EQ(queuedEvents(processor).size(), expected.size());
}

TEST_F(ProcessorTest, ABufferWithoutAStereoPairIsClearedAndStillQueues)
{
    // The engine renders into at least one pair; a narrower buffer gets silence.
    CVesp processor;
    juce::AudioBuffer<float> mono(1, 64);
    mono.clear();
    mono.setSample(0, 5, 0.9f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 3);
    processor.processBlock(mono, midi);
    // The planted 0.9 is gone: a buffer narrower than one stereo pair is silenced rather than
    // rendered into.
    EXPECT_EQ(mono.getMagnitude(0, 0, 64), 0.0f);
    EXPECT_TRUE(midi.isEmpty());
    EXPECT_EQ(queuedEvents(processor).size(), 1u);
}

TEST_F(ProcessorTest, NotesControllersAndBendAreMirroredToAVisibleEditorInRealTimeOnly)
{
    CVesp processor;
    processor.instrument.loading = true;
    juce::AudioBuffer<float> buffer(32, 64);

    // Nine events, covering every kind of short message plus a sysex, so each block shows which
    // kinds are mirrored and which are queued.
    const auto blockWithEverything = []
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
        midi.addEvent(juce::MidiMessage::noteOn(3, 62, (juce::uint8) 0), 1);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 127), 2);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 3);
        midi.addEvent(juce::MidiMessage::programChange(1, 5), 4);
        midi.addEvent(juce::MidiMessage::channelPressureChange(1, 9), 5);
        midi.addEvent(juce::MidiMessage::aftertouchChange(1, 60, 9), 6);
        const juce::uint8 sysex[] = { 0x7D, 0x01 };
        midi.addEvent(juce::MidiMessage::createSysExMessage(sysex, 2), 7);
        midi.addEvent(juce::MidiMessage::noteOff(1, 60), 8);
        return midi;
    };

    TestEditor editor(processor);
    auto midi = blockWithEverything();
    processor.processBlock(buffer, midi);
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor.received.size() >= 5; }));
    pumpPendingMessages();
    // Only five of the nine are mirrored: both note-ons (velocity 0 included), the controller, the
    // pitch wheel and the note-off. Program change, channel pressure, aftertouch and sysex are not
    // mirrored.
    ASSERT_EQ(editor.received.size(), 5u);
    EXPECT_TRUE(editor.received[0].isNoteOn());
    EXPECT_EQ(editor.received[1].getRawData()[0], 0x92); // note-on velocity 0, as it came
    EXPECT_EQ(editor.received[1].getRawData()[2], 0);
    EXPECT_TRUE(editor.received[2].isController());
    EXPECT_TRUE(editor.received[3].isPitchWheel());
    EXPECT_TRUE(editor.received[4].isNoteOff());
    // The keyboard state saw the note go down and up again.
    EXPECT_FALSE(editor.keyboardState.isNoteOnForChannels(0xFFFF, 60));
    // Eight of the nine events are queued for the engine.
    EXPECT_EQ(queuedEvents(processor).size(), 8u); // everything but the sysex

    // Holding a note shows it on the keyboard state.
    juce::MidiBuffer held;
    held.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8) 90), 0);
    processor.processBlock(buffer, held);
    // Checked without pumping, so the keyboard state changes within the block itself and not by a
    // posted message.
    EXPECT_TRUE(editor.keyboardState.isNoteOn(1, 64));

    // Hidden: only queued.
    pumpPendingMessages();
    editor.received.clear();
    editor.setVisible(false);
    midi = blockWithEverything();
    processor.processBlock(buffer, midi);
    // Offline: only queued.
    editor.setVisible(true);
    processor.setNonRealtime(true);
    midi = blockWithEverything();
    processor.processBlock(buffer, midi);
    pumpPendingMessages();
    EXPECT_TRUE(editor.received.empty());
    // Queue count worked out: 8 from the first block, 1 held note, then 8 while hidden and 8
    // offline, giving 25. Neither of the last two blocks reached the editor.
    EXPECT_EQ(queuedEvents(processor).size(), 25u);
}

TEST_F(ProcessorTest, AnUnregisteredEditorIsNeverReached)
{
    CVesp processor;
    processor.instrument.loading = true;
    juce::AudioBuffer<float> buffer(32, 64);
    auto editor = std::make_unique<TestEditor>(processor);
    // Destroying the editor unregisters it, so blocks and parameter changes afterwards have no
    // editor to post to.
    editor.reset();

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    processor.processBlock(buffer, midi);
    processor.parametersChanged();
    pumpPendingMessages(); // nothing is delivered to the deleted editor
    EXPECT_EQ(queuedEvents(processor).size(), 1u);
}

// ---- Level peaks --------------------------------------------------------------------

TEST_F(ProcessorTest, PeaksRaiseTheirEntriesAndTheEvenAndOddMaxima)
{
    CVesp processor;

    juce::AudioBuffer<float> buffer(4, 8);
    buffer.clear();
    buffer.setSample(0, 1, -0.7f);
    buffer.setSample(0, 2, 0.5f);
    buffer.setSample(1, 0, 0.2f);
    buffer.setSample(2, 5, -0.3f);
    buffer.setSample(3, 7, 0.05f);
    // A stored entry that is higher than the buffer's peak is kept, so entries only rise until
    // they are cleared.
    processor.meterLevels[1] = 0.9f; // a higher entry stays
    processor.raiseMeterLevels(buffer);

    EXPECT_FLOAT_EQ(processor.getMeterLevel(0), 0.7f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(1), 0.9f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(2), 0.3f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(3), 0.05f);
    // Entry 32 is the largest peak over even channels (0.7 from channel 0) and entry 33 over odd
    // channels (0.2 from channel 1). Both come from the buffer, not from the stored entries, since
    // the 0.9 held in entry 1 does not reach entry 33.
    EXPECT_FLOAT_EQ(processor.getMeterLevel(32), 0.7f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(33), 0.2f);
    for (int i = 4; i < 32; ++i)
        EXPECT_EQ(processor.getMeterLevel(i), 0.0f);

    processor.clearMeters();
    buffer.setSample(0, 1, 0.1f);
    buffer.setSample(0, 2, 0.1f);
    processor.raiseMeterLevels(buffer);
    // After clearing, the even maximum is max(0.1, 0.3) = 0.3 and the odd maximum is max(0.2,
    // 0.05) = 0.2.
    EXPECT_FLOAT_EQ(processor.getMeterLevel(32), 0.3f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(33), 0.2f);

    // Indexes outside the meters read as 0 instead of failing.
    EXPECT_EQ(processor.getMeterLevel(-1), 0.0f);
    EXPECT_EQ(processor.getMeterLevel(34), 0.0f);
    processor.clearMeters();
    for (int i = 0; i < CVesp::kNumMeterLevels; ++i)
        EXPECT_EQ(processor.getMeterLevel(i), 0.0f);
}

TEST_F(ProcessorTest, ChannelsPastTheThirtyTwoMetersOnlyFoldIntoTheMaxima)
{
    CVesp processor;
    juce::AudioBuffer<float> buffer(40, 16);
    buffer.clear();
    for (int channel = 0; channel < 32; ++channel)
        buffer.setSample(channel, 3, 0.01f * float(channel + 1));
    // Channels past 31 have no entry of their own: 36 is even and 39 is odd, so they set only the
    // two maxima, using absolute values (0.95 and 0.85).
    buffer.setSample(36, 0, 0.95f);
    buffer.setSample(39, 0, -0.85f);
    processor.raiseMeterLevels(buffer);

    for (int channel = 0; channel < 32; ++channel)
        EXPECT_FLOAT_EQ(processor.getMeterLevel(channel), 0.01f * float(channel + 1));
    EXPECT_FLOAT_EQ(processor.getMeterLevel(32), 0.95f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(33), 0.85f);
    // Index 34 is past the last meter and reads as 0.
    EXPECT_EQ(processor.getMeterLevel(34), 0.0f);
}

// ---- Sound through the processor -----------------------------------------------------

namespace
{
// A sounding instrument without the file loader: one zone on a loud mono wave
// in the default group, playing every key.
struct SoundingProcessor
{
    // Square wave with a 100-sample period at ±16000 out of 32767 (about ±0.49), loud enough to
    // clear the 0.1 thresholds used below.
    SoundingProcessor()
    {
        std::vector<int16_t> samples(44100);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 50) % 2 == 0 ? 16000 : -16000;
        const auto path = fixtures::writeWave16(folder, "square.wav", samples, 1);
        fixtures::addZone(processor.instrument, *processor.instrument.getGroup(0), path);
        processor.prepareToPlay(44100.0, 512);
    }

    // Each block renders into a fresh 32-channel buffer and copies the events first, because
    // processBlock empties the MIDI buffer it is given.
    juce::AudioBuffer<float> block(const juce::MidiBuffer& events)
    {
        juce::AudioBuffer<float> buffer(32, 512);
        juce::MidiBuffer midi(events);
        processor.processBlock(buffer, midi);
        return buffer;
    }

    fixtures::TempDir folder;
    CVesp processor;
};

// Velocity 127 at offset 0, so the note sounds for the whole block.
juce::MidiBuffer noteOn(int note)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 127), 0);
    return midi;
}
} // namespace

TEST_F(ProcessorTest, RendersTheEngineIntoTheOutputsAndRaisesThePeaks)
{
    SoundingProcessor sounding;
    const auto buffer = sounding.block(noteOn(60));
    EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.1f);
    EXPECT_GT(buffer.getMagnitude(1, 0, 512), 0.1f);
    // The default group plays only into the first pair; the other outputs stay silent.
    EXPECT_EQ(buffer.getMagnitude(2, 0, 512), 0.0f);

    auto& processor = sounding.processor;
    EXPECT_FLOAT_EQ(processor.getMeterLevel(0), buffer.getMagnitude(0, 0, 512));
    EXPECT_FLOAT_EQ(processor.getMeterLevel(1), buffer.getMagnitude(1, 0, 512));
    // In a real-time block the meters take the block's peaks, and the even and odd maxima follow
    // the first pair.
    EXPECT_FLOAT_EQ(processor.getMeterLevel(32), processor.getMeterLevel(0));
    EXPECT_FLOAT_EQ(processor.getMeterLevel(33), processor.getMeterLevel(1));
}

TEST_F(ProcessorTest, OfflineBlocksLeaveTheMetersAlone)
{
    SoundingProcessor sounding;
    auto& processor = sounding.processor;
    processor.setNonRealtime(true);
    const auto buffer = sounding.block(noteOn(60));
    EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.1f); // it did sound
    // The block sounded, yet every meter stayed at zero, so offline blocks skip the meter update.
    for (int i = 0; i < CVesp::kNumMeterLevels; ++i)
        EXPECT_EQ(processor.getMeterLevel(i), 0.0f);
}

TEST_F(ProcessorTest, OfflineBlocksWaitForTheDiskReadsTheyAskedFor)
{
    fixtures::TempDir folder;
    CVesp processor;
    fixtures::rebuildInstrument(processor.instrument, { 1024, true, true, 4 });
    const auto path = fixtures::writeWave16(folder, "long.wav", std::vector<int16_t>(8192, 9000), 1);
    fixtures::playAsRecorded(*fixtures::addZone(processor.instrument, *processor.instrument.getGroup(0), path), 60);
    processor.prepareToPlay(44100.0, 256);

    // The engine thread cannot serve while another thread holds the registry
    // lock: a real-time block returns at once with the new note's reads pending.
    auto& registryLock = ZubThreadClientRegistry::get().lock;
    // Holding the registry lock keeps the engine thread from serving disk reads, so the block
    // cannot have waited for them.
    registryLock.lock();
    juce::AudioBuffer<float> buffer(2, 256);
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 127), 0);
        processor.processBlock(buffer, midi);
    }
    EXPECT_TRUE(processor.instrument.hasPendingRefills());
    registryLock.unlock();
    // Once the lock is free the engine thread serves the pending reads; waiting for them puts the
    // offline part on an empty start.
    ASSERT_TRUE(fixtures::waitForRefills(processor.instrument));

    // Offline, the block returns only once the engine thread has served it,
    // although the lock is let go only 100 ms later.
    processor.setNonRealtime(true);
    std::atomic<bool> held { false };
    std::thread holder([&registryLock, &held] {
        registryLock.lock();
        held = true;
        juce::Thread::sleep(100);
        registryLock.unlock();
    });
    // Spins until the holder owns the lock, so the offline block is certain to start while the
    // engine thread is blocked.
    while (!held)
        std::this_thread::yield();
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 62, (juce::uint8) 127), 0);
        processor.processBlock(buffer, midi);
    }
    // No reads remain pending afterwards, so the offline block waited the full 100 ms for them
    // instead of returning at once.
    EXPECT_FALSE(processor.instrument.hasPendingRefills());
    holder.join();
}

TEST_F(ProcessorTest, ResetReleasesActiveVoicesUnlessLoading)
{
    SoundingProcessor sounding;
    auto& processor = sounding.processor;
    sounding.block(noteOn(60));

    // Counts active voices that are either releasing or still held, as chosen by the argument.
    const auto countVoices = [&](bool releasing)
    {
        int count = 0;
        for (auto* voice : processor.instrument.voices)
            if (voice->isActive() && voice->isReleasing() == releasing)
                ++count;
        return count;
    };
    ASSERT_EQ(countVoices(false), 1);

    processor.instrument.loading = true;
    // While loading, reset leaves voices exactly as they are.
    processor.reset();
    EXPECT_EQ(countVoices(false), 1);
    EXPECT_EQ(countVoices(true), 0);

    processor.instrument.loading = false;
    processor.reset();
    // Otherwise reset moves the held voice into release instead of silencing it outright, so it
    // stays active.
    EXPECT_EQ(countVoices(false), 0);
    EXPECT_EQ(countVoices(true), 1);
}

TEST_F(ProcessorTest, PlaysAnInstrumentLoadedWithTheEnginesLoader)
{
    fixtures::TempDir folder;
    std::vector<int16_t> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 40) % 2 == 0 ? 12000 : -12000;
    fixtures::writeWave16(folder, "tone.wav", samples, 1);
    ASSERT_TRUE(juce::File(folder.file("tone.wav")).existsAsFile());
    fixtures::ZubFile file;
    file.name = "Tone";
    file.maker = "Velloran Tests";
    auto& group = file.addGroup("Main");
    // Pair 1 is the second stereo output, channels 2 and 3, which the checks below look at.
    group.record.outputPair = 1;
    group.addZone("tone.wav", fixtures::zoneRecord(44100)); // beside the instrument file
    const auto path = folder.file("Tone.zub");
    ASSERT_TRUE(fixtures::writeZub(path, file));

    CVesp processor;
    processor.prepareToPlay(44100.0, 512);
    // What a load job does around the engine's loader.
    processor.suspendProcessing(true);
    processor.instrument.setLoading(true);
    ASSERT_TRUE(processor.instrument.loadInstrument(path));
    processor.instrument.setLoading(false);
    processor.suspendProcessing(false);
    EXPECT_EQ(processor.instrument.name, "Tone");
    EXPECT_EQ(processor.instrument.delegate, static_cast<ZubDelegate*>(&processor));

    juce::AudioBuffer<float> buffer(32, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 127), 100);
    processor.processBlock(buffer, midi);
    // The group plays into "Output 2" (channels 2 and 3), from the note's sample on.
    EXPECT_EQ(buffer.getMagnitude(2, 0, 100), 0.0f);
    EXPECT_GT(buffer.getMagnitude(2, 100, 412), 0.1f);
    EXPECT_GT(buffer.getMagnitude(3, 100, 412), 0.1f);
    // Channels 0 and 1 stay silent because the group is routed to its pair alone.
    EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f);
    EXPECT_FLOAT_EQ(processor.getMeterLevel(2), buffer.getMagnitude(2, 0, 512));
    // The maxima follow channels 2 and 3 here, since they hold the only even and odd signals.
    EXPECT_FLOAT_EQ(processor.getMeterLevel(32), processor.getMeterLevel(2));
    EXPECT_FLOAT_EQ(processor.getMeterLevel(33), processor.getMeterLevel(3));
}
