#pragma once
// The processor the host talks to: one per plug-in instance, created through
// createPluginFilter by JUCE's VST3 and VST2 clients. It holds the whole sound
// engine by value, declares the sixteen stereo output buses and the seven
// parameters, owns the settings file, the loader pool, the look-and-feel and
// the level peaks, and is the engine's delegate.
//
// Threads: constructed and destroyed on the message thread; processBlock on
// the host's audio thread; parameters, programs and saved states on whatever
// thread the host calls them; load and restore jobs on the loader pool's
// single thread. Other threads reach the open editor only through the editor
// link (see CEditorLink), and the loader thread reaches the message thread
// only through messageThreadCalls, which the destructor calls off first.
//
// Locks: stateLock guards the instrument library (files, names, folder,
// vendor), the three load paths, currentProgram and the jobs' bookkeeping;
// it is held briefly, never while waiting for the loader or the message thread.
// requestLock keeps load requests from different threads apart (a request
// waits up to a second for a running job while holding it).
//
// Files: CVesp.cpp (object, audio), CVespPrograms.cpp (instrument library and
// programs), CVespLoading.cpp (load requests, jobs, engine callbacks, missing
// samples), CVespState.cpp (saved state).

#include "CAsyncCall.h"
#include "CEditorLink.h"
#include "CLookAndFeel.h"
#include "CMessageThreadHandover.h"
#include "CSampleFolderQuestion.h"
#include "NativeMessageBox.h"
#include "model/KelInstrument.h"
#include "model/ZubDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CVespGUI;
class CVespParameter;

// The full path of the module file that holds the plug-in's code (the .so
// inside the VST3 bundle, or the VST2 library; the executable when the code is
// linked into one), or empty text when it cannot be found.
juce::String getPluginModulePath();

// The plug-in file a module belongs to: the VST3 bundle for a module inside
// one (Name.vst3/Contents/<architecture>/Name.so), else the module itself.
juce::String getPluginFilePath(const juce::String& modulePath);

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

    // The engine takes the host's rate (after the loader's jobs, when any run).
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

    // ---- Instrument library and programs (CVespPrograms.cpp) ---------------

    // Message thread. Rebuilds the library from the folders of the list (every
    // ".zub" file below them, sorted, without those whose maker text is empty)
    // and, when it found any, requests program 0 and stores the list in the
    // settings file at once.
    void scanInstrumentFolder(const juce::String& folderList);

    // Any thread.
    int getNumPrograms() override;
    // The position of the loaded instrument in the list, 0 when it is not there.
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    // The program's display name; empty text only for an index outside the list.
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    // Copies, taken under the lock, for threads other than the message thread.
    juce::StringArray getInstrumentFiles() const;
    juce::String getCurrentInstrumentPath() const;
    juce::String getRequestedInstrumentPath() const;
    int getCurrentProgramIndex() const;
    juce::String getVendorName() const;

    // ---- Loading (CVespLoading.cpp) ------------------------------------------

    // Any thread: the one entry for every instrument load and state restore.
    // A path other than the one requested last queues a load (dropping jobs
    // not yet started), carrying `state` to apply after it; the path requested
    // last with restoreOnly and a state queues only the restore; anything else
    // does nothing. An index inside the list with an empty path loads that
    // program; a path finds its index in the list (ignoring case).
    void loadInstrument(int index, juce::String path, juce::MemoryBlock state, bool restoreOnly);
    // Any thread: what an editor that opens after a failed load asks for, the
    // instrument that loaded last. Not a choice of the user: a state kept
    // from a failed restore stays. Nothing while a load is queued or running.
    void reloadLastLoadedInstrument();

    // Message thread, the end of a load while an editor is open: the overlay
    // goes and the panel is rebuilt; or the failure message names the file.
    void handleLoadFinished(bool succeeded, const juce::String& path);

    // Any thread, after every successful load or restore, editor or not:
    // posts the host's notice that the program and the parameters changed to
    // the message thread, without waiting. Notices posted before the message
    // thread gets to them are delivered as one. The parameters take the
    // engine's values first (see tellHostOfInstrument).
    void announceInstrumentToHost();
    // Any thread, after the engine's settings changed by other means than the
    // parameters (the panel's controls that stand for none, a refresh of the
    // panel after MIDI moved a setting): the same notice, for the parameters
    // only, without a gesture; the host hears nothing when none of them moved.
    void announceParametersToHost();

    // ---- The user's moves on the panel (CVespPanelGestures.cpp) -------------------

    // Message thread, from the panel's knobs and faders, by control id: a
    // control that stands for one of the parameters reaches the host as a
    // user's edit does: the begin of a gesture when the control is taken in
    // hand, the parameter's value (in its own units, clamped to its range)
    // after each write of the engine, the end when it is let go. A write
    // outside a hold (a click, a wheel step, a key) is a short gesture of its
    // own. The engine keeps what the panel wrote. Other controls tell the
    // host nothing of their own (announceParametersToHost).
    void panelGestureStarted(int controlId);
    void panelValueWritten(int controlId);
    void panelGestureEnded(int controlId);
    // Message thread: every hold still open ends (the controls are about to go).
    void releasePanelGestures();

    // Message thread: a replacement for a sample that did not open, searched
    // below the folder it was expected in, then below the folder chosen last,
    // then asked for. `found` gets the full path, or empty text.
    void findMissingSample(const juce::String& samplePath, std::function<void(juce::String found)> found);

    // Shows the failure of a load (title, text); replaceable for tests.
    FailureMessageFunction showLoadFailure = showNativeMessageAsync;
    // Asks for the folder of a missing sample; replaceable for tests.
    std::unique_ptr<CSampleFolderQuestion> sampleFolderQuestion;

    // ---- Saved state (CVespState.cpp) -----------------------------------------

    // Any thread; never waits for the loader. While a load or restore job is
    // queued or running, the state is the one requested last: its path and the
    // settings it carries (none for a program change). After a restore whose
    // instrument did not load, it is the block that restore was given, until
    // a restore, a program change or a chosen load succeeds.
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Any thread. Loads the instrument the state names and applies its
    // settings after the load; a malformed settings part is not applied. A
    // state naming an instrument whose last load failed loads it again.
    void setStateInformation(const void* data, int sizeInBytes) override;
    // Loader thread: applies a settings part (nothing for an empty or
    // malformed one); processing is suspended by the caller.
    void restoreState(juce::MemoryBlock settingsPart);

    // ---- About box (CVespAbout.cpp) ------------------------------------------

    // Message thread: the maker text and the version numbers in a box of the
    // loaded instrument's colour; returns at once, and the box closes itself
    // (or with this processor). Nothing without a display.
    void showAboutBox();
    // What the box shows, and the box itself not yet shown.
    juce::String getAboutText() const;
    std::unique_ptr<juce::AlertWindow> createAboutBox() const;

    // ---- Engine callbacks (ZubDelegate) ------------------------------------

    bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) override;
    void activeGroupsChanged() override;
    void locateMissingSample(const std::string& path, char* answer512) override;
    void parametersChanged() override;

    // The settings key of the instrument folder list: the plug-in code as a
    // signed 32-bit decimal number, then ".instruments".
    static juce::String getInstrumentFolderKey();
    // The settings key of the folder chosen last for a missing sample.
    static constexpr const char* kMissingFolderKey = "missing folder";
    // The settings key of the folder of the instrument opened last in the editor.
    static constexpr const char* kLoadInstrumentKey = "load instrument";

    // ---- Members, in construction order ------------------------------------

    KelInstrument instrument;
    // Guards the library, the paths, currentProgram and the job bookkeeping.
    juce::CriticalSection stateLock;
    juce::String vendorName;
    juce::String pluginName;
    juce::StringArray instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames { 101 };
    juce::String currentInstrumentPath;
    int currentProgram = -1;
    juce::String requestedInstrumentPath;
    // A load job is queued or running.
    std::atomic<bool> isLoading { false };
    std::atomic<bool> lastLoadSucceeded { true };
    // The question, then the answer, of a missing-sample search.
    juce::String missingSamplePath;
    std::unique_ptr<juce::PropertiesFile> settings;
    // The desktop's default look-and-feel while this processor is the last
    // one made (see the constructor and destructor).
    CLookAndFeel lookAndFeel;
    juce::String instrumentFolder;
    // Raised by the audio thread, read and cleared by the editor's meter timer.
    std::atomic<float> meterLevels[kNumMeterLevels];
    // All of these outlive the loader pool, whose jobs use them.
    CEditorLink editorLink;
    CMessageThreadHandover messageThreadCalls;
    juce::CriticalSection requestLock;
    // Load and restore jobs queued or running (under stateLock), and the
    // state they will leave: what getStateInformation answers meanwhile.
    int loadJobsInFlight = 0;
    int jobsInFlight = 0;
    // Of those, the jobs that are not an editor's reload (see reloadLastLoadedInstrument).
    int chosenJobsInFlight = 0;
    juce::MemoryBlock pendingState;
    // The block of the last restore whose instrument did not load (under
    // stateLock): the saved state until a chosen job succeeds, so that a
    // project reopened without its instrument keeps it.
    juce::MemoryBlock keptState;
    // The instrument of the last failed load that no editor has shown yet
    // (under stateLock); an editor that opens shows it while a state is kept.
    juce::String failureToShow;
    // A host rate that came while a job was queued or running (0: none).
    float deferredSampleRate = 0.0f;
    // The about box while it is open (message thread).
    juce::Component::SafePointer<juce::AlertWindow> aboutBox;
    // A load or restore ended since the host was last told.
    std::atomic<bool> instrumentNews { false };
    // Cleared at the end of the constructor.
    std::atomic<bool> constructing { true };
    // The host has prepared to play, restored or loaded, or an editor has
    // opened, since construction; a notice that came before waits for that.
    std::atomic<bool> inUse { false };
    std::atomic<bool> noticeWaiting { false };
    // Carries the announcements to the message thread; outlives the loader
    // pool, whose jobs post to it.
    CAsyncCall hostNotice { [this] { tellHostOfInstrument(); } };
    // Destroyed first, before anything its jobs use.
    juce::ThreadPool loaderPool { 1 };

private:
    // Message thread: the parameters take the engine's values, then the host
    // hears that the program and the parameters changed (after a load or
    // restore), or that parameter values changed (when any moved).
    void tellHostOfInstrument();
    // Message thread: the host learns a value it did not set, as its plug-in
    // client lets it, without a gesture.
    void showValueToHost(juce::AudioProcessorParameter& parameter);
    // Any thread: the host or an editor puts the instance to use (see
    // tellHostOfInstrument); a notice that waited is delivered now.
    void markInUse();
    // The parameter a panel control id stands for, or null.
    CVespParameter* getParameterForControl(int controlId) const;
    // Message thread: the parameter takes the engine's value and, when it
    // moved, the host hears it; nothing while a job is in flight.
    void showEngineValueToHost(CVespParameter& parameter);

    static constexpr int kOfflineDiskWaitLimitMs = 2000;
    // A request waits this long for a running job before queueing behind it.
    static constexpr int kRequestWaitForJobMs = 1000;
    // The destructor waits this long for a running job to stop.
    static constexpr int kDestructionWaitForJobMs = 5000;

    class LoaderJob;

    static BusesProperties makeBuses();
    void createParameters();

    // Job bookkeeping (stateLock): a job is counted from its creation until it
    // ends its count (at the end of its work) or is deleted unstarted.
    void jobQueued(bool isLoad, bool isChosen, juce::MemoryBlock stateWhenDone);
    void jobEnded(bool isLoad, bool isChosen);
    // The request behind loadInstrument, setStateInformation (with the block
    // it was given, kept if the load fails) and the editor's reload (not chosen).
    void requestLoad(int index, juce::String path, juce::MemoryBlock state, bool restoreOnly,
                     juce::MemoryBlock givenState, bool chosen);
    void loadInstrumentJob(const juce::String& path, int index, const juce::MemoryBlock& state, LoaderJob& job);
    void restoreStateJob(const juce::String& path, const juce::MemoryBlock& state, LoaderJob& job);
    // Loader thread, at the end of a job: what the job leaves as the saved state.
    void jobSucceeded(const LoaderJob& job);
    void restoreFailed(const LoaderJob& job);
    // Message thread: true (once) when the failure of `path` is still to be shown.
    bool takeFailureToShow(const juce::String& path);
    // Message thread, as an editor opens: the failure of a kept state's
    // instrument that no editor has shown is shown now.
    void showKeptStateFailure();
    // The state block of `path` with a settings part (which may be empty).
    static juce::MemoryBlock makeState(const juce::String& path, const juce::MemoryBlock& settings);
    void locateMissingSampleCallback(CMessageThreadHandover::Completion done);

    JUCE_DECLARE_WEAK_REFERENCEABLE(CVesp)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CVesp)
};
