// Hosts the built VST3 bundle and VST2 library with JUCE's own hosting
// classes, as a plug-in host does: identity, parameters, MIDI, a project
// round trip (programs from an instrument folder, a program change, the saved
// state restored by a fresh instance, which then sounds the same), an offline
// bounce that sounds the same however fast the host renders it, the editor on
// a display (also on an instrument whose layout is broken: it opens and the
// box comes up once), the program a host reports after restoring a state, and the
// parameter values a host reads after a restore and a program change.

#include "GuiTestSupport.h"
#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"
#include "VespStateBlob.h"
#include "XWindowPicture.h"

#include "dsp/KelTables.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using plugintest::HostedPlugin;

class HostedPluginTest : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(HostedPluginTest, LoadsWithIdentityAndThirtyTwoOutputs)
{
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    // A VST2 host names the plug-in after its file and reads the effect name
    // into the descriptive name; a VST3 host takes the class name.
    EXPECT_EQ(host.description.pluginFormatName == "VST" ? host.description.descriptiveName : host.description.name,
              "Palovine");
    EXPECT_EQ(host.description.manufacturerName, "Sarvonic");
    EXPECT_TRUE(host.description.version.startsWith("2.8.4")) << host.description.version;
    EXPECT_TRUE(host.description.isInstrument);
    EXPECT_EQ(host.description.numInputChannels, 0);
    EXPECT_EQ(host.description.numOutputChannels, 32);

    auto& plugin = *host.instance;
    EXPECT_EQ(plugin.getName(), "Palovine");
    EXPECT_EQ(plugin.getTotalNumOutputChannels(), 32);
    EXPECT_EQ(plugin.getTotalNumInputChannels(), 0);
    EXPECT_TRUE(plugin.acceptsMidi());
}

TEST_P(HostedPluginTest, PresentsTheSevenParametersInOrder)
{
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    const juce::StringArray expected { "Gain", "Pan", "Reverb", "Glide Time", "Filter Cutoff Frequency",
                                       "LFO Rate", "LFO Depth" };
    juce::StringArray names;
    for (auto* parameter : host.instance->getParameters())
        names.add(parameter->getName(100));
    // The VST3 client adds a bypass parameter of its own behind them.
    ASSERT_GE(names.size(), expected.size()) << names.joinIntoString(", ");
    names.removeRange(expected.size(), names.size());
    EXPECT_EQ(names, expected);
    if (host.description.pluginFormatName == "VST")
    {
        EXPECT_EQ(host.instance->getParameters().size(), 7);
    }

    // A host value reaches the plug-in and comes back as JUCE's text.
    auto* gain = host.instance->getParameters()[0];
    gain->setValue(0.5f);
    EXPECT_TRUE(gain->getCurrentValueAsText().startsWith("-27")) << gain->getCurrentValueAsText();
}

TEST_P(HostedPluginTest, TakesMidiAndRendersAllOutputs)
{
    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    auto& plugin = *host.instance;
    plugin.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 512);
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block, (juce::uint8) 100), 10);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 20);
        midi.addEvent(juce::MidiMessage::noteOff(1, 60 + block), 400);
        plugin.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getNumChannels(), 32);
        // Nothing is loaded yet: the default instrument is silent.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            EXPECT_EQ(buffer.getMagnitude(channel, 0, 512), 0.0f);
    }
    plugin.releaseResources();
}

namespace
{
using plugintest::pluginBlock;
using plugintest::renderBlock;
using plugintest::renderNote;
using plugintest::waitForInstrument;
} // namespace

TEST_P(HostedPluginTest, PlaysProgramsOfItsFolderAndAFreshInstanceRestoresTheSavedOne)
{
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    const juce::String alpha = plugintest::writeInstrument(library.file("A/alpha.zub"), "Alpha");
    const juce::String beta = plugintest::writeInstrument(library.file("B/beta.zub"), "Beta");
    plugintest::writeToneWave(library.file("B/tone.wav"), 4410, 4000); // quieter than Alpha's
    ASSERT_TRUE(plugintest::writeSetting(home.settingsFile(), "1131309625.instruments", juce::String(library.path())));

    juce::MemoryBlock savedHostState;
    juce::MemoryBlock savedBlock;
    juce::AudioBuffer<float> played;
    {
        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        auto& plugin = *host.instance;
        plugin.setNonRealtime(true);
        plugin.prepareToPlay(44100.0, 512);
        // The folder's instruments are the programs; the first loads at once.
        ASSERT_TRUE(waitForInstrument(plugin, alpha));
        ASSERT_EQ(plugin.getNumPrograms(), 2);
        EXPECT_EQ(plugin.getProgramName(0), "Alpha");
        EXPECT_EQ(plugin.getProgramName(1), "Beta");

        plugin.setCurrentProgram(1);
        ASSERT_TRUE(waitForInstrument(plugin, beta));
        // The volume controller lowers the instrument's gain, which the state keeps.
        juce::MidiBuffer volume;
        volume.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
        renderBlock(plugin, volume);
        played = renderNote(plugin);
        plugin.getStateInformation(savedHostState);
        savedBlock = pluginBlock(plugin);
        plugin.releaseResources();
    }
    // The note sounds from its sample on, in "Output 1" only.
    EXPECT_EQ(played.getMagnitude(0, 0, 612), 0.0f);
    EXPECT_GT(played.getMagnitude(0, 612, 1000), 0.01f);
    EXPECT_EQ(played.getMagnitude(2, 0, played.getNumSamples()), 0.0f);

    HostedPlugin fresh(GetParam());
    ASSERT_NE(fresh.instance, nullptr);
    auto& plugin = *fresh.instance;
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(waitForInstrument(plugin, alpha)); // its own first program

    // The host's saved state with a few bytes after the plug-in's own, which
    // the plug-in ignores: while the restore is under way the plug-in reports
    // the state it was handed, marker included; once done, its own again.
    juce::MemoryBlock marked = savedBlock;
    marked.append("restoring...", 12);
    juce::MemoryBlock markedHostState;
    ASSERT_TRUE(hostedstate::wrap(plugin.getPluginDescription().pluginFormatName, savedHostState, marked, markedHostState));
    plugin.setStateInformation(markedHostState.getData(), int(markedHostState.getSize()));
    ASSERT_TRUE(plugintest::pumpMessagesUntil([&] { return pluginBlock(plugin) != marked; }));
    EXPECT_EQ(pluginBlock(plugin), savedBlock);

    const juce::AudioBuffer<float> restored = renderNote(plugin);
    plugin.releaseResources();
    ASSERT_EQ(restored.getNumChannels(), played.getNumChannels());
    for (int channel = 0; channel < played.getNumChannels(); ++channel)
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_EQ(restored.getSample(channel, i), played.getSample(channel, i))
                << "channel " << channel << ", sample " << i;
}

namespace
{
constexpr juce::uint32 kPanelColour = 0xff2a7a4a;

// An instrument whose panel is 432 x 216, all of it one colour (its
// background picture).
fixtures::ZubFile paintedInstrument()
{
    fixtures::ZubFile file = plugintest::toneInstrument("Painted");
    file.layout = "<Player width=\"432\" height=\"216\"/>";
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(guitest::filledImage(8, 8, juce::Colour(kPanelColour)), png);
    const auto* bytes = static_cast<const uint8_t*>(png.getData());
    file.image.assign(bytes, bytes + png.getDataSize());
    return file;
}
} // namespace

TEST_P(HostedPluginTest, OnDisplayItsEditorOpensTwiceInARowAtThePanelsSizeAndPaints)
{
    // JUCE's message loop exists before the desktop is asked for its
    // displays: a timer started before it would never run in this process.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const xwindow::ScopedErrorHandler xErrors;
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    const juce::String path = plugintest::writeInstrument(library.file("painted.zub"), paintedInstrument());
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    HostedPlugin host(GetParam());
    ASSERT_NE(host.instance, nullptr);
    ASSERT_TRUE(waitForInstrument(*host.instance, path));

    for (int round = 0; round < 2; ++round)
    {
        plugintest::OpenEditor editor(*host.instance);
        ASSERT_TRUE(editor.isOpen()) << "round " << round;
        EXPECT_EQ(editor.getSize(), juce::Rectangle<int>(0, 0, 432, 216)) << "round " << round;
        juce::Image shown;
        const bool painted = plugintest::pumpMessagesUntil([&]
        {
            shown = editor.capture();
            return shown.isValid() && shown.getPixelAt(216, 108).getARGB() == kPanelColour;
        }, 10000);
        guitest::saveSnapshot(shown, "hosted-editor-" + host.description.pluginFormatName + "-" + juce::String(round));
        EXPECT_TRUE(painted) << "round " << round;
        ASSERT_TRUE(shown.isValid());
        EXPECT_EQ(shown.getWidth(), 432);
        EXPECT_EQ(shown.getHeight(), 216);
        // Near the corners (the picture stretched from 8 x 8 softens its very edge).
        EXPECT_EQ(shown.getPixelAt(5, 5).getARGB(), kPanelColour) << "round " << round;
        EXPECT_EQ(shown.getPixelAt(426, 210).getARGB(), kPanelColour) << "round " << round;
    }
    // The display refused only what a window manager would have made.
    for (const auto& error : xErrors.getErrors())
        EXPECT_EQ(error.errorCode, xwindow::ScopedErrorHandler::kBadAtom) << "request " << error.requestCode;
}

namespace
{
// Instrument layouts the panel cannot build from, and the box each one brings.
struct BrokenLayout
{
    const char* layout;
    const char* boxTitle;
};
const BrokenLayout kBrokenLayouts[] = {
    { "", "Layout XML Format Error" },
    { "<Player><Label></Player>", "Layout XML Format Error" },
    { "<Panel width=\"432\" height=\"216\"/>", "Velloran" },
};
} // namespace

TEST_P(HostedPluginTest, OnDisplayItsEditorOpensOnAnInstrumentWhoseLayoutIsBrokenAndShowsTheBox)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const xwindow::ScopedErrorHandler xErrors;
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";

    for (const auto& broken : kBrokenLayouts)
    {
        SCOPED_TRACE(broken.layout);
        plugintest::ScopedHome home;
        fixtures::TempDir library;
        fixtures::ZubFile file = plugintest::toneInstrument("Broken");
        file.layout = broken.layout;
        const juce::String path = plugintest::writeInstrument(library.file("broken.zub"), file);
        ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        ASSERT_TRUE(waitForInstrument(*host.instance, path));

        // The host opens the editor on its own thread: the box is asked for
        // while the editor is built, and the call returns.
        std::optional<plugintest::OpenEditor> editor;
        {
            const plugintest::ReturnGuard guard("opening the editor on \"" + std::string(broken.layout) + "\"");
            editor.emplace(*host.instance);
        }
        ASSERT_TRUE(editor->isOpen());
        // The first build of the panel failed: the editor has the panel's
        // 0 x 0, which the hosting classes raise to their smallest window
        // (10 x 10 for a VST3 editor, 1 x 1 for a VST2 one), not its first
        // 600 x 250.
        const auto size = editor->getSize();
        EXPECT_LE(size.getWidth(), 10);
        EXPECT_LE(size.getHeight(), 10);

        // The box shows once the host dispatches its messages; the user answers it.
        EXPECT_TRUE(plugintest::pumpMessagesUntil([&]
        {
            editor->idle();
            return xwindow::countShownWindowsTitled(broken.boxTitle) == 1;
        }, 10000));
        EXPECT_TRUE(xwindow::pressReturnInWindowsTitled(broken.boxTitle));
        EXPECT_TRUE(plugintest::pumpMessagesUntil([&]
        {
            editor->idle();
            return xwindow::countShownWindowsTitled(broken.boxTitle) == 0;
        }, 10000));
    }
    for (const auto& error : xErrors.getErrors())
        EXPECT_EQ(error.errorCode, xwindow::ScopedErrorHandler::kBadAtom) << "request " << error.requestCode;
}

TEST_P(HostedPluginTest, AHostThatRestoredAStateWithTheEditorClosedReportsTheRestoredProgram)
{
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    const juce::String alpha = plugintest::writeInstrument(library.file("alpha.zub"), "Alpha");
    const juce::String beta = plugintest::writeInstrument(library.file("beta.zub"), "Beta");
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    juce::MemoryBlock saved;
    {
        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        ASSERT_TRUE(waitForInstrument(*host.instance, alpha));
        host.instance->setCurrentProgram(1);
        ASSERT_TRUE(waitForInstrument(*host.instance, beta));
        host.instance->getStateInformation(saved);
    }

    HostedPlugin fresh(GetParam());
    ASSERT_NE(fresh.instance, nullptr);
    auto& plugin = *fresh.instance;
    ASSERT_TRUE(waitForInstrument(plugin, alpha));
    plugintest::pumpPendingMessages();
    ASSERT_EQ(plugin.getCurrentProgram(), 0);
    ASSERT_EQ(plugin.getActiveEditor(), nullptr);
    plugin.setStateInformation(saved.getData(), int(saved.getSize()));
    ASSERT_TRUE(waitForInstrument(plugin, beta));
    EXPECT_TRUE(plugintest::pumpMessagesUntil([&] { return plugin.getCurrentProgram() == 1; }, 10000))
        << plugin.getCurrentProgram();
}

namespace
{
// Counts the gestures a host hears for the plug-in's seven parameters (host
// indices 0 to 6; the VST3 client's own bypass and program parameters follow them).
struct GestureCounter : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { count(index); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { count(index); }
    void count(int index)
    {
        if (index < 7)
            ++gestures;
    }
    std::atomic<int> gestures { 0 };
};

// The value a host shows for parameter `index`: the plug-in's own text of it
// (seven decimal places), as a number.
double shownValue(juce::AudioPluginInstance& plugin, int index)
{
    return plugin.getParameters()[index]->getCurrentValueAsText().getDoubleValue();
}

// One step of that text.
constexpr double kShownStep = 1.5e-7;

// True once the host shows each of `expected` (index, value) within a step.
bool hostShows(juce::AudioPluginInstance& plugin, const std::vector<std::pair<int, double>>& expected)
{
    return plugintest::pumpMessagesUntil([&]
    {
        for (const auto& [index, value] : expected)
            if (std::fabs(shownValue(plugin, index) - value) > kShownStep)
                return false;
        return true;
    });
}

using plugintest::recordField;

std::optional<uint32_t> bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

TEST_P(HostedPluginTest, TheHostReadsWhatPlaysAfterARestoreAndAProgramChangeWithoutAGesture)
{
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    const juce::String alpha = plugintest::writeInstrument(library.file("alpha.zub"), "Alpha");
    fixtures::ZubFile betaFile = plugintest::toneInstrument("Beta");
    betaFile.settings.gain = -12.0f;
    betaFile.settings.filterCutoff = 0.3f;
    const juce::String beta = plugintest::writeInstrument(library.file("beta.zub"), betaFile);
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    // Host indices: 0 Gain, 2 Reverb, 3 Glide Time (s), 4 Filter Cutoff Frequency.
    juce::MemoryBlock savedHostState;
    juce::MemoryBlock savedBlock;
    {
        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        auto& plugin = *host.instance;
        ASSERT_TRUE(waitForInstrument(plugin, alpha));
        plugin.getParameters()[2]->setValue(0.4f);
        plugin.getParameters()[3]->setValue(std::pow(0.25f, 0.2f));
        plugin.getParameters()[4]->setValue(std::pow(0.55f, 0.2f));
        plugin.getStateInformation(savedHostState);
        savedBlock = pluginBlock(plugin);
    }
    ASSERT_TRUE(recordField(savedBlock, offsetof(KelInstrumentParams, glideTime)).has_value());

    HostedPlugin fresh(GetParam());
    ASSERT_NE(fresh.instance, nullptr);
    auto& plugin = *fresh.instance;
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(waitForInstrument(plugin, alpha));
    plugintest::pumpPendingMessages();
    GestureCounter listener;
    plugin.addListener(&listener);

    plugin.setStateInformation(savedHostState.getData(), int(savedHostState.getSize()));
    EXPECT_TRUE(hostShows(plugin, { { 2, 0.4 }, { 3, 0.25 }, { 4, 0.55 } }))
        << shownValue(plugin, 2) << " " << shownValue(plugin, 3) << " " << shownValue(plugin, 4);
    // Blocks carry the host's values back to the plug-in: the engine keeps
    // what the restore left, byte for byte.
    renderNote(plugin);
    plugintest::pumpPendingMessages();
    EXPECT_EQ(pluginBlock(plugin), savedBlock);

    // A program change: the host reads the gain and cutoff the file stores.
    plugin.setCurrentProgram(1);
    ASSERT_TRUE(waitForInstrument(plugin, beta));
    EXPECT_TRUE(hostShows(plugin, { { 0, -12.0 }, { 2, 0.0 }, { 3, 0.0 }, { 4, 0.3 } }))
        << shownValue(plugin, 0) << " " << shownValue(plugin, 4);
    renderNote(plugin);
    plugintest::pumpPendingMessages();
    const juce::MemoryBlock loaded = pluginBlock(plugin);
    EXPECT_EQ(recordField(loaded, offsetof(KelInstrumentParams, gain)), bitsOf(-12.0f));
    EXPECT_EQ(recordField(loaded, offsetof(KelInstrumentParams, filterCutoff)), bitsOf(0.3f));
    EXPECT_EQ(recordField(loaded, offsetof(KelInstrumentParams, glideTime)), bitsOf(0.0f));

    EXPECT_EQ(listener.gestures.load(), 0);
    plugin.removeListener(&listener);
    plugin.releaseResources();
}

namespace
{
// A bounce of a song of 10 ms blocks through a fresh instance of the plug-in
// playing `instrumentPath`, offline; the host sleeps `pauseMs` between blocks.
// Key 60 (velocity 100) is held 25 blocks (250 ms) from block 1; key 62 is
// pressed and let go at the start of block 60 (held 0 ms).
constexpr int kSongBlock = 441;
constexpr int kSongBlocks = 100;
constexpr int kFirstReleaseBlock = 26;
constexpr int kSecondReleaseBlock = 60;

juce::AudioBuffer<float> bounceReleaseSong(const juce::String& pluginPath, const juce::String& instrumentPath,
                                           int pauseMs)
{
    juce::AudioBuffer<float> song(2, kSongBlocks * kSongBlock);
    song.clear();
    HostedPlugin host(pluginPath);
    if (host.instance == nullptr)
        return song;
    auto& plugin = *host.instance;
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(44100.0, kSongBlock);
    juce::MemoryBlock request;
    VespStateBlob::appendPath(request, instrumentPath);
    if (!hostedstate::writeBlock(plugin, request) || !waitForInstrument(plugin, instrumentPath))
        return song;

    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), kSongBlock);
    for (int block = 0; block < kSongBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 1)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
        if (block == kFirstReleaseBlock)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        if (block == kSecondReleaseBlock)
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, 62, (juce::uint8) 100), 0);
            midi.addEvent(juce::MidiMessage::noteOff(1, 62), 0);
        }
        buffer.clear();
        plugin.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            song.copyFrom(channel, block * kSongBlock, buffer, channel, 0, kSongBlock);
        if (pauseMs > 0)
            juce::Thread::sleep(pauseMs);
    }
    plugin.releaseResources();
    return song;
}
} // namespace

TEST_P(HostedPluginTest, AnOfflineBounceTimesReleaseTriggersBySongTimeHoweverFastTheHostRenders)
{
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    // One release-trigger group fading over 1000 ms; its zone plays the tone
    // at its own pitch whatever the key, at the note's velocity.
    fixtures::ZubFile file;
    file.name = "Release";
    fixtures::setSampleSettings(file.settings, 4096, true, false, 8);
    KelGroupParams release = fixtures::defaultGroupRecord();
    release.active = 1;
    release.releaseTrigger = 1;
    release.releaseTriggerDecay = 1000.0f;
    KelZoneParams zone = fixtures::zoneRecord(4410);
    zone.fixedPitch = 1;
    file.addGroup("Release", release).addZone("tone.wav", zone);
    const juce::String path = plugintest::writeInstrument(library.file("release.zub"), file);

    // A host that takes its time over each block, and one that does not.
    const juce::AudioBuffer<float> leisurely = bounceReleaseSong(GetParam(), path, 20);
    const juce::AudioBuffer<float> hurried = bounceReleaseSong(GetParam(), path, 0);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < hurried.getNumSamples(); ++i)
            ASSERT_EQ(leisurely.getSample(channel, i), hurried.getSample(channel, i))
                << "channel " << channel << ", sample " << i;

    // Nothing sounds before the first note-off; then the release at velocity
    // 100 x (1 - 250 / 1000) = 75, and at the second note-off (held 0 ms) at 100.
    const int first = kFirstReleaseBlock * kSongBlock;
    const int second = kSecondReleaseBlock * kSongBlock;
    EXPECT_EQ(hurried.getMagnitude(0, 0, first), 0.0f);
    const float at75 = hurried.getMagnitude(0, first, 4410);
    const float at100 = hurried.getMagnitude(0, second, 4410);
    ASSERT_GT(at100, 0.1f);
    fillEngineTables();
    const auto gainFor = [&](int velocity)
    {
        return getVelocityGain(file.settings.velocityCurve, file.settings.velocityFloor, file.settings.velocitySpan,
                               velocity);
    };
    EXPECT_NEAR(at75 / at100, gainFor(75) / gainFor(100), 1e-5f);
    EXPECT_GT(std::fabs(at75 / at100 - gainFor(74) / gainFor(100)), 1e-3f);
    EXPECT_GT(std::fabs(at75 / at100 - gainFor(76) / gainFor(100)), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedPluginTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
