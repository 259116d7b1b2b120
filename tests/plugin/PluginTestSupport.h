#pragma once
// Helpers for the processor's in-process tests:
//
//   class LoadingTest : public plugintest::ProcessorTestBase {};  // JUCE, HOME and an instrument folder
//   TEST_F(LoadingTest, ...)
//   {
//       const auto path = writeInstrument(file("a.zub"), "A");   // in the temporary instrument folder
//       auto processor = std::make_unique<CVesp>();
//       TestEditor editor(*processor);       // registers with the processor like the real editor
//       processor->loadInstrument(-1, path, {}, false);
//       ASSERT_TRUE(waitForLoader(*processor));
//       pumpMessagesUntil([&] { return !editor.received.empty(); });
//   }
//
// The settings file lives in the user's ~/.config: every test that constructs a
// processor points HOME at a temporary folder, so no test reads or writes the
// real one (ctest also runs the plug-in tests with HOME set to a folder of the
// build tree).

#include "CNoteButtonMessage.h"
#include "CSampleFolderQuestion.h"
#include "CVesp.h"
#include "WaveFixtures.h"
#include "ZubFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The step JUCE's own message loops run: dispatches what is pending on the
// message queue (on Linux, without a display).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace plugintest
{
// Dispatches messages on this thread (the message thread) until `done` holds;
// false when it still does not after `limitMs` (a safety limit against hangs).
inline bool pumpMessagesUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() - start > juce::uint32(limitMs))
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Dispatches everything already pending.
inline void pumpPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Dispatches messages until the processor's loader has no job left (queued or
// running); false when it still has one after `limitMs`.
inline bool waitForLoader(CVesp& processor, int limitMs = 20000)
{
    return pumpMessagesUntil([&] { return processor.loaderPool.getNumJobs() == 0; }, limitMs);
}

// ---- Instrument files ----------------------------------------------------------------

// A mono 16-bit square wave at `path` (its folder is created).
inline void writeToneWave(const std::string& path, int32_t frames = 4410, int16_t level = 12000)
{
    fixtures::WaveDescription wave;
    wave.format.channels = 1;
    for (int32_t i = 0; i < frames; ++i)
        wave.samples.push_back((i / 40) % 2 == 0 ? level : -level);
    juce::File(path).getParentDirectory().createDirectory();
    fixtures::writeFile(path, fixtures::waveFile(wave));
}

// An instrument of `groups` groups ("G1", "G2", ...; only the first active),
// each with one zone per sample path (stored as given), full key range.
inline fixtures::ZubFile toneInstrument(const std::string& name, const std::string& maker = "Velloran Tests",
                                        int groups = 1, const std::vector<std::string>& samples = { "tone.wav" })
{
    fixtures::ZubFile file;
    file.name = name;
    file.maker = maker;
    fixtures::setSampleSettings(file.settings, 4096, true, false, 8);
    for (int g = 0; g < groups; ++g)
    {
        KelGroupParams record = fixtures::defaultGroupRecord();
        record.active = g == 0 ? 1 : 0;
        auto& group = file.addGroup("G" + std::to_string(g + 1), record);
        for (const auto& sample : samples)
            group.addZone(sample, fixtures::zoneRecord(4410));
    }
    return file;
}

// Writes the instrument at `path` (its folder is created) and a tone wave
// "tone.wav" beside it; returns the path.
inline std::string writeInstrument(const std::string& path, const fixtures::ZubFile& file)
{
    juce::File(path).getParentDirectory().createDirectory();
    fixtures::writeZub(path, file);
    writeToneWave(juce::File(path).getSiblingFile("tone.wav").getFullPathName().toStdString());
    return path;
}

inline std::string writeInstrument(const std::string& path, const std::string& name,
                                   const std::string& maker = "Velloran Tests")
{
    return writeInstrument(path, toneInstrument(name, maker));
}

// ---- Playing -----------------------------------------------------------------------------

// Key 60 at velocity 127 from the first sample through a processor prepared
// at `sampleRate` for blocks of 512, as a host plays it: held `heldSamples`
// and returned (every output channel); then let go and played on, unreturned,
// for a second.
inline juce::AudioBuffer<float> playKey(juce::AudioProcessor& processor, double sampleRate, int heldSamples)
{
    constexpr int kBlockSize = 512;
    juce::AudioBuffer<float> held(processor.getTotalNumOutputChannels(), heldSamples);
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlockSize);
    const int total = heldSamples + int(sampleRate);
    for (int start = 0; start < total; start += kBlockSize)
    {
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 127), 0);
        if (start <= heldSamples && heldSamples < start + kBlockSize)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), heldSamples - start);
        buffer.clear();
        processor.processBlock(buffer, midi);
        const int kept = std::min(kBlockSize, heldSamples - start);
        for (int channel = 0; kept > 0 && channel < held.getNumChannels(); ++channel)
            held.copyFrom(channel, start, buffer, channel, 0, kept);
    }
    return held;
}

// ---- The sample-folder question ---------------------------------------------------------

// Records every question; answers at once with `answer` when `answerAtOnce`
// is set, else keeps the answer callback for the test to call.
class TestSampleFolderQuestion : public CSampleFolderQuestion
{
public:
    void ask(const juce::String& title, const juce::File& startFolder, Answer answerCallback) override
    {
        titles.add(title);
        startFolders.add(startFolder);
        if (answerAtOnce)
            answerCallback(answer);
        else
            pending = std::move(answerCallback);
    }

    bool answerAtOnce = true;
    std::optional<juce::String> answer; // nothing: cancelled
    juce::StringArray titles;
    juce::Array<juce::File> startFolders;
    Answer pending;
};

// Puts a test question in the processor's place and returns it (owned by the processor).
inline TestSampleFolderQuestion& installQuestion(CVesp& processor)
{
    auto question = std::make_unique<TestSampleFolderQuestion>();
    auto& reference = *question;
    processor.sampleFolderQuestion = std::move(question);
    return reference;
}

// ---- A host's audio thread ------------------------------------------------------------------

// Runs `block` (given the block's number) over and over on its own thread,
// `paceMs` apart, as a host's audio thread calls a plug-in, until stopped;
// counts the blocks done.
class BlockThread
{
public:
    BlockThread(std::function<void(int block)> block, int paceMs)
        : thread([this, block = std::move(block), paceMs]
          {
              for (int number = 0; !stop.load(); ++number)
              {
                  block(number);
                  blocks.fetch_add(1);
                  juce::Thread::sleep(paceMs);
              }
          })
    {
    }

    ~BlockThread()
    {
        stop.store(true);
        thread.join();
    }

    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    std::atomic<int> blocks { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Renders blocks on its own thread the way JUCE's plug-in clients call the
// processor: under its callback lock, and silence while processing is
// suspended. A note every few blocks (and, when asked, a volume controller
// and a pitch-wheel move in every block, so that the audio thread recomputes
// the parameters too and an open editor has them to show); about a host's
// pace (256 samples every `paceMs`) until stopped.
class HostAudioThread : public BlockThread
{
public:
    explicit HostAudioThread(CVesp& processor, int paceMs = 2, bool volumeChanges = false, bool pitchBends = false)
        : BlockThread(
              [&processor, volumeChanges, pitchBends, buffer = juce::AudioBuffer<float>(32, 256)](int block) mutable
              {
                  juce::MidiBuffer midi;
                  const int note = 48 + block % 24;
                  if (block % 4 == 0)
                      midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 100), 10);
                  if (block % 4 == 2)
                      midi.addEvent(juce::MidiMessage::noteOff(1, note - 2), 20);
                  if (volumeChanges)
                      midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 64 + block % 64), 30);
                  if (pitchBends)
                      midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 997) % 16384), 40);
                  const juce::ScopedLock callback(processor.getCallbackLock());
                  if (processor.isSuspended())
                      buffer.clear();
                  else
                      processor.processBlock(buffer, midi);
              },
              paceMs)
    {
    }
};

// Points HOME at a fresh temporary folder for its lifetime.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* old = std::getenv("HOME"))
        {
            hadHome = true;
            oldHome = old;
        }
        setenv("HOME", folder.path().c_str(), 1);
    }
    ~ScopedHome()
    {
        if (hadHome)
            setenv("HOME", oldHome.c_str(), 1);
        else
            unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::string& path() const { return folder.path(); }
    juce::File file() const { return juce::File(juce::String(folder.path())); }
    // Where the processor keeps its settings under this HOME.
    juce::File settingsFile() const { return file().getChildFile(".config/Velloran/pluginsettings.dat"); }

private:
    fixtures::TempDir folder;
    bool hadHome = false;
    std::string oldHome;
};

// The settings file's options, as the processor uses them.
inline juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "pluginsettings";
    options.filenameSuffix = "dat";
    options.folderName = "Velloran";
    options.ignoreCaseOfKeyNames = true;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    return options;
}

// Writes one value into the settings file at `settingsFile` (the processor's,
// under a ScopedHome), as an earlier session would have left it; false when
// it could not be saved.
inline bool writeSetting(const juce::File& settingsFile, const juce::String& key, const juce::String& value)
{
    juce::PropertiesFile settings(settingsFile, settingsOptions());
    settings.setValue(key, value);
    return settings.saveIfNeeded();
}

// The value the settings file at `settingsFile` holds for `key`, or `absent`.
inline juce::String readSetting(const juce::File& settingsFile, const juce::String& key, const juce::String& absent)
{
    juce::PropertiesFile settings(settingsFile, settingsOptions());
    return settings.getValue(key, absent);
}

// The instrument folder `library` as the one the settings in `home` name, as
// a processor saves it.
inline bool saveInstrumentFolderSetting(const ScopedHome& home, const fixtures::TempDir& library)
{
    return writeSetting(home.settingsFile(), CVesp::getInstrumentFolderKey(), juce::String(library.path()));
}

// The fixture of the processor's tests: JUCE's headless set-up (this thread
// is the message thread), HOME in a temporary folder, and an empty temporary
// instrument folder, `library`.
class ProcessorTestBase : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    fixtures::TempDir library;

    // A path inside the instrument folder.
    std::string file(const std::string& name) const { return library.file(name); }
    // The instrument folder as the one the settings name, as a processor saves it.
    bool saveInstrumentFolderSetting() const { return plugintest::saveInstrumentFolderSetting(home, library); }
};

// A stand-in for the player editor: registers with its processor as the last
// step of its construction and unregisters as the first step of its
// destruction, and records what reaches it. Its loading overlay behaves as
// the editor's: a delayed show starts a one-shot timer that shows the overlay
// only if a load still runs when it fires; hiding stops the timer.
class TestEditor : public juce::AudioProcessorEditor,
                   public juce::MessageListener,
                   public juce::AsyncUpdater,
                   public CEditorLink::LoadingView,
                   private juce::Timer
{
public:
    explicit TestEditor(CVesp& owner, bool visible = true) : juce::AudioProcessorEditor(owner), processor(owner)
    {
        setSize(600, 250);
        setVisible(visible);
        processor.registerEditor({ *this, keyboardState, *this, *this, *this });
    }

    ~TestEditor() override { processor.unregisterEditor(); }

    void handleMessage(const juce::Message& message) override
    {
        if (auto* note = dynamic_cast<const CNoteButtonMessage*>(&message))
            received.push_back(note->message);
    }

    void handleAsyncUpdate() override { ++refreshes; }

    // CEditorLink::LoadingView, with every call recorded.
    void setLoadingColour(juce::uint32 argb) override
    {
        checkMessageThread();
        calls.push_back("colour " + juce::String::toHexString((juce::int64) argb).toStdString());
    }
    void showLoadingOverlay(int delayMs) override
    {
        checkMessageThread();
        calls.push_back("show " + std::to_string(delayMs));
        if (delayMs == 0)
            timerCallback();
        else
            startTimer(delayMs);
    }
    void hideLoadingOverlay() override
    {
        checkMessageThread();
        calls.push_back("hide");
        overlayVisible = false;
        stopTimer();
    }
    void setLoadingProgress(float fraction) override
    {
        checkMessageThread();
        progress.push_back(fraction);
    }
    void instrumentLoaded() override
    {
        checkMessageThread();
        calls.push_back("loaded");
    }

    bool isOverlayTimerRunning() const { return isTimerRunning(); }

    CVesp& processor;
    juce::MidiKeyboardState keyboardState;
    std::vector<juce::MidiMessage> received;
    int refreshes = 0;
    std::vector<std::string> calls;
    std::vector<float> progress;
    bool overlayVisible = false;
    bool overlayEverShown = false;
    bool calledOffMessageThread = false;

private:
    void timerCallback() override
    {
        if (processor.isLoading.load())
            overlayVisible = overlayEverShown = true;
        stopTimer();
    }
    void checkMessageThread()
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            calledOffMessageThread = true;
    }
};
} // namespace plugintest
