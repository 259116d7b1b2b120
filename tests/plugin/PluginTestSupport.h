#pragma once
// Helpers for the processor's in-process tests:
//
//   ScopedJuceForTest juce;                  // JUCE's headless set-up; this thread is the message thread
//   ScopedHome home;                         // HOME (and so ~/.config) in a temporary folder
//   auto processor = std::make_unique<CVesp>();
//   TestEditor editor(*processor);           // registers with the processor like the real editor
//   pumpMessagesUntil([&] { return !editor.received.empty(); });
//
// The settings file lives in the user's ~/.config: every test that constructs a
// processor points HOME at a temporary folder, so no test reads or writes the
// real one (ctest also runs the plug-in tests with HOME set to a folder of the
// build tree).

#include "CNoteButtonMessage.h"
#include "CVesp.h"
#include "WaveFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <string>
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

// A stand-in for the player editor: registers with its processor as the last
// step of its construction and unregisters as the first step of its
// destruction, and records what reaches it.
class TestEditor : public juce::AudioProcessorEditor, public juce::MessageListener, public juce::AsyncUpdater
{
public:
    explicit TestEditor(CVesp& owner, bool visible = true) : juce::AudioProcessorEditor(owner), processor(owner)
    {
        setSize(600, 250);
        setVisible(visible);
        processor.registerEditor({ *this, keyboardState, *this, *this });
    }

    ~TestEditor() override { processor.unregisterEditor(); }

    void handleMessage(const juce::Message& message) override
    {
        if (auto* note = dynamic_cast<const CNoteButtonMessage*>(&message))
            received.push_back(note->message);
    }

    void handleAsyncUpdate() override { ++refreshes; }

    CVesp& processor;
    juce::MidiKeyboardState keyboardState;
    std::vector<juce::MidiMessage> received;
    int refreshes = 0;
};
} // namespace plugintest
