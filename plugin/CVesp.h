#pragma once
// The processor the host talks to: one per plug-in instance, created through
// createPluginFilter by JUCE's VST3 and VST2 clients. It holds the whole sound
// engine by value, declares the sixteen stereo output buses and the seven
// parameters, owns the settings file, the loader pool, the look-and-feel and
// the level peaks, and is the engine's delegate.
//
// Threads: constructed and destroyed on the message thread; processBlock on
// the host's audio thread; parameters on whatever thread the host sets them;
// load and restore jobs on the loader pool's single thread. Other threads
// reach the open editor only through the editor link (see CEditorLink), and
// the loader thread reaches the message thread only through
// messageThreadCalls, which the destructor calls off first.

#include "CEditorLink.h"
#include "CMessageThreadHandover.h"
#include "KelInstrument.h"
#include "ZubDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <string>

class CVespGUI;

// The full path of the module file that holds the plug-in's code (the .so
// inside the VST3 bundle, or the VST2 library; the executable when the code is
// linked into one), or empty text when it cannot be found.
juce::String getPluginModulePath();

// The instrument folder that belongs to a module: beside it, named after it,
// with ".instruments" in place of its extension. A module inside a VST3 bundle
// (Name.vst3/Contents/<architecture>/Name.so) counts as the bundle itself, so
// the folder lies beside the bundle, where a reinstall does not delete it.
// An empty module path gives no folder (empty text).
juce::String getDefaultInstrumentFolder(const juce::String& modulePath);

// The text's UTF-8 bytes: paths cross from the plug-in to the engine this way.
std::string toStdString(const juce::String& text);

// The settings file the options name, in the user's application-data folder
// (~/.config on Linux): ~/.config/Velloran/pluginsettings.dat.
juce::File getSettingsFileFor(const juce::PropertiesFile::Options& options);

class CVesp : public juce::AudioProcessor, public ZubDelegate
{
public:
    static constexpr int kNumOutputBuses = 16;
    // One peak per output channel of the sixteen stereo buses, then the largest
    // of the even (left) channels and the largest of the odd (right) channels.
    static constexpr int kNumChannelMeters = 32;
    static constexpr int kEvenChannelsMeter = 32;
    static constexpr int kOddChannelsMeter = 33;
    static constexpr int kNumMeterLevels = 34;

    CVesp();
    ~CVesp() override;

    // ---- Identity and capabilities ---------------------------------------

    const juce::String getName() const override { return pluginName; }
    // True exactly when the main output bus is stereo; the other buses are not examined.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}

    // The open editor, or null when none exists. The pointer is not protected
    // once this returns: only the message thread may use it; other threads go
    // through the editor link.
    CVespGUI* getEditor() const;

    // ---- Editor link (message thread) --------------------------------------

    // Called by the editor as the last step of its construction...
    void registerEditor(const CEditorLink::Parts& parts);
    // ...and as the first step of its destruction.
    void unregisterEditor();
    // Any thread: an open editor refreshes its controls on the message thread.
    void requestEditorRefresh();

    // ---- Audio -----------------------------------------------------------

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Offline (non-real-time) blocks also wait for the disk reads they asked for.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Every active voice enters its release, unless an instrument is loading.
    void reset() override;

    void clearMeters();
    // Entry `index` of the peak levels, 0 for an index outside 0..33.
    float getMeterLevel(int index) const;
    // Raises the peak levels from a rendered block. Channels past the 32 with a
    // meter of their own count only towards the even and odd maxima.
    void raiseMeterLevels(const juce::AudioBuffer<float>& buffer);

    // ---- Programs --------------------------------------------------------

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    // ---- Saved state -----------------------------------------------------

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // ---- Engine callbacks (ZubDelegate) ------------------------------------

    bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) override;
    void activeGroupsChanged() override;
    void locateMissingSample(const std::string& path, char* answer512) override;
    void parametersChanged() override;

    // The settings key of the instrument folder list: the plug-in code as a
    // signed 32-bit decimal number, then ".instruments".
    static juce::String getInstrumentFolderKey();

    // ---- Members, in construction order ------------------------------------

    KelInstrument instrument;
    juce::String vendorName;
    juce::String pluginName;
    juce::StringArray instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames { 101 };
    juce::String currentInstrumentPath;
    int currentProgram = -1;
    juce::String requestedInstrumentPath;
    std::atomic<bool> isLoading { false };
    std::atomic<bool> lastLoadSucceeded { true };
    juce::String missingSamplePath;
    std::unique_ptr<juce::PropertiesFile> settings;
    // The panel's own look-and-feel takes this place once it exists.
    juce::LookAndFeel_V4 lookAndFeel;
    juce::String instrumentFolder;
    // Raised by the audio thread, read and cleared by the editor's meter timer.
    std::atomic<float> meterLevels[kNumMeterLevels];
    // Both outlive the loader pool, whose jobs use them.
    CEditorLink editorLink;
    CMessageThreadHandover messageThreadCalls;
    // Destroyed first, before anything its jobs use.
    juce::ThreadPool loaderPool { 1 };

private:
    static constexpr int kOfflineDiskWaitLimitMs = 2000;

    static BusesProperties makeBuses();
    void waitForDiskReads();
    void createParameters();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CVesp)
};
