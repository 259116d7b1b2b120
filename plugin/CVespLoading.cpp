// Loading instruments: the request, the load and restore jobs on the loader
// pool, the end of a load on the message thread, the engine's callbacks and
// the search for samples that did not open.

#include "CVesp.h"

#include "CVespParameter.h"
#include "FolderSearch.h"
#include "VespStateBlob.h"

#include <cstring>

namespace
{
const char* const kLoadFailureText = "Unable to load this instrument: ";
const char* const kSampleFolderTitle = "Locate Sample Folder for ";

// A file name as stored in an instrument: the text after the last "\" or "/".
juce::String storedFileName(const juce::String& path)
{
    return path.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
}

// The folder that would hold a stored sample path on this system: its text up
// to the last separator with every "\" read as "/". Only an absolute path
// names one; the root is never searched whole.
juce::File storedFolderOf(const juce::String& path)
{
    const juce::String native = path.replaceCharacter('\\', '/');
    const int lastSeparator = native.lastIndexOfChar('/');
    if (lastSeparator <= 0)
        return {};
    const juce::String folder = native.substring(0, lastSeparator);
    return juce::File::isAbsolutePath(folder) ? juce::File(folder) : juce::File();
}
} // namespace

// ---- Jobs ----------------------------------------------------------------------

// One job of the loader pool: the load of `path`, or the restore of a
// settings part for the instrument at `path` (requested already). It counts as
// queued from its creation; a job dropped before it ran ends its count when it
// is deleted. A job of a restore carries the block the host gave, which stays
// the saved state if the instrument does not load; the editor's reload is the
// one job nobody chose.
class CVesp::LoaderJob : public juce::ThreadPoolJob
{
public:
    LoaderJob(CVesp& owner, bool loadJob, juce::String instrumentPath, int programIndex, juce::MemoryBlock settings,
              juce::MemoryBlock hostState, bool chosenJob)
        : juce::ThreadPoolJob(loadJob ? "Velloran load" : "Velloran restore"),
          processor(owner),
          isLoad(loadJob),
          isChosen(chosenJob),
          path(std::move(instrumentPath)),
          index(programIndex),
          state(std::move(settings)),
          givenState(std::move(hostState)),
          queuedByConstructor(owner.constructing.load())
    {
        processor.jobQueued(isLoad, isChosen, makeState(path, state));
    }

    ~LoaderJob() override { endCount(); }

    JobStatus runJob() override
    {
        if (isLoad)
            processor.loadInstrumentJob(path, index, state, *this);
        else
            processor.restoreStateJob(path, state, *this);
        return jobHasFinished;
    }

    // The load the constructor asked for: the host's first program already.
    bool isConstructorsLoad() const { return queuedByConstructor; }
    bool wasChosen() const { return isChosen; }
    // The block a restore was given (empty for other jobs).
    const juce::MemoryBlock& getGivenState() const { return givenState; }

    // The load was told to stop because the processor is going away: it did
    // not fail, so nobody is told of it. Set on the loader thread only.
    void markStopped() { stopped = true; }
    bool wasStopped() const { return stopped; }

    // The job's work is done: it no longer counts as queued or running.
    void endCount()
    {
        if (counted)
            processor.jobEnded(isLoad, isChosen);
        counted = false;
    }

private:
    CVesp& processor;
    const bool isLoad;
    const bool isChosen;
    const juce::String path;
    const int index;
    const juce::MemoryBlock state;
    const juce::MemoryBlock givenState;
    const bool queuedByConstructor;
    bool counted = true;
    bool stopped = false;
};

juce::MemoryBlock CVesp::makeState(const juce::String& path, const juce::MemoryBlock& settings)
{
    juce::MemoryBlock block;
    VespStateBlob::appendPath(block, path);
    block.append(settings.getData(), settings.getSize());
    return block;
}

void CVesp::jobQueued(bool isLoad, bool isChosen, juce::MemoryBlock stateWhenDone)
{
    const juce::ScopedLock hold(stateLock);
    ++jobsInFlight;
    if (isChosen)
        ++chosenJobsInFlight;
    pendingState = std::move(stateWhenDone);
    if (isLoad)
    {
        ++loadJobsInFlight;
        isLoading = true;
    }
}

void CVesp::jobEnded(bool isLoad, bool isChosen)
{
    const juce::ScopedLock hold(stateLock);
    if (isChosen)
        --chosenJobsInFlight;
    if (--jobsInFlight == 0)
    {
        pendingState.reset();
        // The engine is free again: a rate the host set meanwhile applies now
        // (a job ends its count while processing is still suspended), with
        // the LFO and the output filter recomputed for it as after a load.
        if (deferredSampleRate > 0.0f)
        {
            instrument.setSampleRate(deferredSampleRate);
            instrument.updateParameters();
        }
        deferredSampleRate = 0.0f;
    }
    if (isLoad && --loadJobsInFlight == 0)
        isLoading = false;
}

void CVesp::jobSucceeded(const LoaderJob& job)
{
    if (!job.wasChosen())
        return;
    // Another instrument, or the kept one with its state, plays as chosen.
    const juce::ScopedLock hold(stateLock);
    keptState.reset();
    failureToShow.clear();
}

void CVesp::restoreFailed(const LoaderJob& job)
{
    if (job.getGivenState().isEmpty())
        return;
    // The project's state names an instrument that is not there now: the
    // host saves what it gave until the instrument can load.
    const juce::ScopedLock hold(stateLock);
    keptState = job.getGivenState();
}

// ---- The request -------------------------------------------------------------------

void CVesp::loadInstrument(int index, juce::String path, juce::MemoryBlock state, bool restoreOnly)
{
    requestLoad(index, std::move(path), std::move(state), restoreOnly, {}, true);
}

void CVesp::reloadLastLoadedInstrument()
{
    // A load under way decides what plays; the reload would only drop it.
    if (isLoading.load())
        return;
    requestLoad(-1, getCurrentInstrumentPath(), {}, false, {}, false);
}

void CVesp::requestLoad(int index, juce::String path, juce::MemoryBlock state, bool restoreOnly,
                        juce::MemoryBlock givenState, bool chosen)
{
    if (!constructing.load())
        markInUse();
    const juce::ScopedLock oneRequestAtATime(requestLock);

    bool newLoad = false;
    juce::String requestedBefore;
    {
        const juce::ScopedLock hold(stateLock);
        requestedBefore = requestedInstrumentPath;
        if (index < 0 || index >= instrumentFiles.size() || path.isNotEmpty())
        {
            // The path keeps its own spelling; the index follows the list.
            for (int i = 0; i < instrumentFiles.size(); ++i)
            {
                if (instrumentFiles[i].equalsIgnoreCase(path))
                {
                    index = i;
                    break;
                }
            }
        }
        else
        {
            path = instrumentFiles[index];
        }
        // A restore for the instrument whose load failed last tries it again:
        // its settings belong to no other instrument.
        const bool requestedFailed = loadJobsInFlight == 0 && requestedInstrumentPath != currentInstrumentPath;
        newLoad = path.isNotEmpty() && (path != requestedInstrumentPath || (restoreOnly && requestedFailed));
        if (newLoad)
            requestedInstrumentPath = path;
    }

    if (newLoad)
    {
        // The overlay takes the instrument's colour (transparent black when
        // the header cannot be read).
        std::string unusedMaker;
        const auto colour = juce::uint32(KelInstrument::readInstrumentInfo(toStdString(path), unusedMaker, true));

        // Counted before the jobs it replaces are dropped, so that isLoading
        // stays set throughout.
        auto job = std::make_unique<LoaderJob>(*this, true, path, index, std::move(state), std::move(givenState),
                                               chosen);
        editorLink.loadRequested(colour);
        // Jobs not yet started are dropped; a running one is waited for a while, never stopped.
        loaderPool.removeAllJobs(false, kRequestWaitForJobMs);
        loaderPool.addJob(job.release(), true);
    }
    else if (restoreOnly && state.getSize() > 0)
    {
        // Applied to the instrument requested last, once the jobs before it are done.
        loaderPool.addJob(new LoaderJob(*this, false, requestedBefore, index, std::move(state), std::move(givenState),
                                        chosen),
                          true);
    }
}

// ---- Load and restore jobs ------------------------------------------------------------

void CVesp::loadInstrumentJob(const juce::String& path, int index, const juce::MemoryBlock& state, LoaderJob& job)
{
    editorLink.showWaitCursor(true);
    // The host's audio callback renders silence until processing resumes, and
    // the engine leaves the instrument alone while it loads.
    suspendProcessing(true);
    // No block renders until processing resumes: the parameters this job
    // updates take effect at once, and the next block takes them back.
    instrument.takeOverParameters();
    instrument.setLoading(true);
    {
        // The zones are built at the host's latest rate.
        const juce::ScopedLock hold(stateLock);
        if (deferredSampleRate > 0.0f)
            instrument.setSampleRate(deferredSampleRate);
    }

    const bool loaded = instrument.loadInstrument(toStdString(path));
    lastLoadSucceeded = loaded;
    if (loaded)
    {
        {
            const juce::ScopedLock hold(stateLock);
            currentInstrumentPath = path;
            currentProgram = index;
        }
        // The saved settings are in place before the first block plays.
        restoreState(state);
        jobSucceeded(job);
    }
    else if (!job.wasStopped())
    {
        // With no editor to show it, the failure goes to the log (before the
        // saved state tells of it), for a host without a display.
        if (!editorLink.isAttached())
            juce::Logger::writeToLog(pluginName + ": " + kLoadFailureText + path);
        restoreFailed(job);
        const juce::ScopedLock hold(stateLock);
        failureToShow = path;
    }

    instrument.setLoading(false);
    job.endCount();
    suspendProcessing(false);
    editorLink.showWaitCursor(false);

    // The host hears of every new instrument, whether or not an editor is
    // open. The one the constructor loaded is the program a host sees first
    // (JUCE's VST3 client would otherwise take it for a change of program
    // that a host might be making meanwhile, and undo that): only its values
    // are news.
    if (loaded && job.isConstructorsLoad())
        announceParametersToHost();
    else if (loaded)
        announceInstrumentToHost();
    // The end of the load reaches an open editor; with none it does not run.
    // A stopped load has no end to show: its processor is going away.
    if (editorLink.isAttached() && !job.wasStopped())
        messageThreadCalls.callAndWait([this, loaded, path] { handleLoadFinished(loaded, path); });
}

void CVesp::restoreStateJob(const juce::String& path, const juce::MemoryBlock& state, LoaderJob& job)
{
    // The settings belong to the instrument requested with them: not to the
    // one still playing when that load failed.
    bool loaded = false;
    {
        const juce::ScopedLock hold(stateLock);
        loaded = path == currentInstrumentPath;
    }
    if (!loaded)
    {
        restoreFailed(job);
        return;
    }

    // The group records and the active list change while no block renders.
    suspendProcessing(true);
    instrument.takeOverParameters();
    restoreState(state);
    jobSucceeded(job);
    job.endCount();
    suspendProcessing(false);
    announceInstrumentToHost();
}

void CVesp::handleLoadFinished(bool succeeded, const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The editor may have closed since the job looked: the link then reaches none.
    editorLink.loadFinished(succeeded);
    // Shown once, also when an editor that opened meanwhile showed it first.
    if (!succeeded && takeFailureToShow(path) && showLoadFailure)
        showLoadFailure(pluginName, kLoadFailureText + path);
}

bool CVesp::takeFailureToShow(const juce::String& path)
{
    const juce::ScopedLock hold(stateLock);
    if (failureToShow != path)
        return false;
    failureToShow.clear();
    return true;
}

void CVesp::showKeptStateFailure()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::String path;
    {
        const juce::ScopedLock hold(stateLock);
        if (keptState.isEmpty())
            return;
        path = failureToShow;
    }
    if (path.isEmpty() || !takeFailureToShow(path))
        return;
    // After the editor is in its window, so that the message is not hidden behind it.
    juce::WeakReference<CVesp> self(this);
    juce::MessageManager::callAsync([self, path]
    {
        if (auto* processor = self.get(); processor != nullptr && processor->showLoadFailure)
            processor->showLoadFailure(processor->pluginName, kLoadFailureText + path);
    });
}

void CVesp::announceInstrumentToHost()
{
    instrumentNews = true;
    hostNotice.request();
}

void CVesp::announceParametersToHost()
{
    hostNotice.request();
}

void CVesp::markInUse()
{
    inUse = true;
    if (noticeWaiting.exchange(false))
        hostNotice.request();
}

void CVesp::tellHostOfInstrument()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The instrument the constructor asked for may load while the host is
    // still setting up the instance it has just made: on Linux, JUCE runs this
    // thread apart from the host's until an editor opens, and neither JUCE's
    // VST3 client (which lists its parameters for the host after it has begun
    // to listen to this processor) nor a host that is still building its side
    // can take a notice then. The host hears of that instrument, values
    // included, once it plays, restores, loads or opens an editor (reading
    // the state is part of a host's own set-up, so it does not count).
    noticeWaiting = true;
    if (!inUse.load())
        return;
    noticeWaiting = false;

    // The host reads the parameters when it hears of the change: they hold
    // what the engine plays by then. The engine's record is left as it is.
    bool instrumentChanged = false;
    juce::Array<CVespParameter*> moved;
    {
        // A job still to end announces itself: until then the engine is not
        // the one the host will have, and the program may be changing. No job
        // is counted, so none starts rewriting the record, while the lock is held.
        const juce::ScopedLock hold(stateLock);
        if (jobsInFlight > 0)
            return;
        instrumentChanged = instrumentNews.exchange(false);
        for (auto* parameter : getParameters())
            if (auto* ours = dynamic_cast<CVespParameter*>(parameter); ours != nullptr && ours->takeEngineValue())
                moved.add(ours);
    }
    // The host is called without the lock: it may call back on other threads.
    for (auto* parameter : moved)
        showValueToHost(*parameter);

    if (instrumentChanged)
        // Program, parameter information and latency, as JUCE marks a change by default.
        updateHostDisplay(ChangeDetails::getDefaultFlags());
    else if (!moved.isEmpty())
        updateHostDisplay(ChangeDetails().withParameterInfoChanged(true));
}

void CVesp::showValueToHost(juce::AudioProcessorParameter& parameter)
{
    // The host's copy of the value follows: JUCE's VST2 client passes the
    // notice on as automation (audioMasterAutomate), which a VST2 host that
    // keeps its own copy of each value needs; JUCE's VST3 client updates its
    // edit controller's copy and tells the host (an edit, inside a gesture
    // only when the user's hand moved the value).
    parameter.sendValueChangedMessageToListeners(parameter.getValue());
}

// ---- Engine callbacks ---------------------------------------------------------------------

bool CVesp::loadProgress(float fraction, const std::string&, const std::string&)
{
    editorLink.setLoadingProgress(fraction);
    // Only the processor's destruction stops a load: the pool then asks its
    // running job to stop. A host that reads a plug-in file's description
    // makes an instance and destroys it at once, so this is common.
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    if (job == nullptr || !job->shouldExit())
        return true;
    if (auto* loaderJob = dynamic_cast<LoaderJob*>(job))
        loaderJob->markStopped();
    return false;
}

void CVesp::activeGroupsChanged()
{
    requestEditorRefresh();
}

void CVesp::parametersChanged()
{
    requestEditorRefresh();
}

// ---- Missing samples ---------------------------------------------------------------------

void CVesp::locateMissingSample(const std::string& path, char* answer512)
{
    missingSamplePath = juce::String::fromUTF8(path.data(), int(path.size()));
    const bool answered = messageThreadCalls.callAndWaitForCompletion(
        [this](CMessageThreadHandover::Completion done) { locateMissingSampleCallback(std::move(done)); });

    // No answer (called off, or no message loop to ask on): the sample is missing.
    if (!answered || answer512 == nullptr)
        return;
    const std::string answer = toStdString(missingSamplePath);
    if (answer.size() < ZubDelegate::kAnswerBytes)
        std::memcpy(answer512, answer.c_str(), answer.size() + 1);
}

void CVesp::locateMissingSampleCallback(CMessageThreadHandover::Completion done)
{
    juce::WeakReference<CVesp> self(this);
    findMissingSample(missingSamplePath, [self, done](juce::String found)
    {
        if (auto* processor = self.get())
            processor->missingSamplePath = found;
        done();
    });
}

// Where a missing sample is looked for, on this system:
//  1. below the folder the instrument expects it in (the path as the engine
//     resolved it against the instrument file: a sample moved into a
//     sub-folder is found there). A stored Windows path ("C:\Samples\C4.wav",
//     or "\Samples\C4.wav" with no drive) names no folder here, and the root
//     is never searched whole;
//  2. below the folder chosen last for a missing sample ("missing folder"),
//     when one was chosen (an empty setting searches nothing: there is no
//     drive to search whole, and searching from "/" would stall the host);
//  3. the user is asked for the folder; the choice is remembered, also when
//     the sample is not in it, and searched.
// The file's name is the text after the last "\" or "/", compared without
// regard to case.
void CVesp::findMissingSample(const juce::String& samplePath, std::function<void(juce::String found)> found)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::String name = storedFileName(samplePath);
    if (name.isEmpty())
    {
        found({});
        return;
    }

    juce::Array<juce::File> matches;
    findFilesBelow(storedFolderOf(samplePath), name, matches, 1);
    if (!matches.isEmpty())
    {
        found(matches.getFirst().getFullPathName());
        return;
    }

    const juce::String remembered = settings->getValue(kMissingFolderKey, {});
    if (remembered.isNotEmpty())
    {
        const juce::String inRemembered = findFileInFolders(remembered, name);
        if (inRemembered.isNotEmpty())
        {
            found(inRemembered);
            return;
        }
    }

    if (sampleFolderQuestion == nullptr)
    {
        found({});
        return;
    }
    juce::WeakReference<CVesp> self(this);
    sampleFolderQuestion->ask(kSampleFolderTitle + name, folderFromListEntry(remembered),
                              [self, name, found](std::optional<juce::String> folder)
                              {
                                  auto* processor = self.get();
                                  if (processor == nullptr || !folder.has_value())
                                  {
                                      found({});
                                      return;
                                  }
                                  processor->settings->setValue(kMissingFolderKey, *folder);
                                  found(findFileInFolders(*folder, name));
                              });
}
