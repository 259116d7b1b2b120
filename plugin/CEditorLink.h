#pragma once
// How threads other than the message thread reach the open editor.
//
// The editor attaches its parts as the last step of its construction and
// detaches them as the first step of its destruction, both on the message
// thread, under the link's guard. The audio thread only tries the guard, once
// per block, and leaves the editor alone for that block when the guard is
// busy; detaching waits until such a block has let go. So once an editor's
// destruction has begun, no block touches it, its panel or its keyboard state.
//
// Refresh requests from any thread (parameter changes, engine notices) go to
// the link's own asynchronous updater, which reaches the editor on the message
// thread, where the editor cannot be deleted under it.
//
// The loading overlay is driven the same way: a load request on any thread,
// the loader's progress and its wait cursor are handed to the message thread
// (the latest value wins); the end of a load is already there. The editor's
// loading operations therefore only ever run on the message thread, and only
// while it is attached.

#include "CAsyncCall.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class CEditorLink : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    // The editor's loading overlay and the end of a load; message thread only.
    class LoadingView
    {
    public:
        virtual ~LoadingView() = default;
        // The overlay takes the colour of the instrument being loaded (32-bit ARGB).
        virtual void setLoadingColour(juce::uint32 argb) = 0;
        // Shows the overlay after `delayMs` if a load still runs then (0: at once).
        virtual void showLoadingOverlay(int delayMs) = 0;
        // Hides the overlay and drops a pending delayed show.
        virtual void hideLoadingOverlay() = 0;
        // The loader's progress, 0..1.
        virtual void setLoadingProgress(float fraction) = 0;
        // A load succeeded: the panel is rebuilt from the new instrument.
        virtual void instrumentLoaded() = 0;
    };

    // The parts of an editor that other threads use.
    struct Parts
    {
        juce::Component& view;                  // mirrored to only while it is visible
        juce::MidiKeyboardState& keyboardState; // shows the host's notes on the panel
        juce::MessageListener& noteListener;    // receives CNoteButtonMessage
        juce::AsyncUpdater& refresher;          // refreshes the panel's controls
        LoadingView& loadingView;               // the loading overlay
    };

    // A load starts showing its overlay this long after it was requested.
    static constexpr int kLoadingOverlayDelayMs = 1000;

    CEditorLink();
    ~CEditorLink() override;

    // Message thread.
    void attach(const Parts& parts);
    void detach();
    bool isAttached() const noexcept { return attached.load(); }

    // Any thread: the attached editor refreshes its controls on the message
    // thread; requests that arrive before it does are served by one refresh.
    // Nothing when no editor is attached.
    void requestRefresh();

    // Any thread: a load of an instrument of this colour was requested. The
    // attached editor colours its overlay and shows it if the load still runs
    // kLoadingOverlayDelayMs later (at once on the message thread, else as
    // soon as the message thread gets to it).
    void loadRequested(juce::uint32 argb);
    // Any thread: the loader's progress reaches the attached editor.
    void setLoadingProgress(float fraction);
    // Any thread: the wait cursor shows (or goes) on the message thread.
    void showWaitCursor(bool show);
    // Message thread: the end of a load. The attached editor hides its
    // overlay and, after a success, rebuilds its panel.
    void loadFinished(bool succeeded);

    // Audio thread, for one block: holds the editor when mirroring is wanted,
    // an editor is attached and visible, and the guard is free at once.
    class ScopedMirror
    {
    public:
        ScopedMirror(CEditorLink& link, bool wanted) noexcept;

        bool isActive() const noexcept { return active; }
        // The message goes to the panel's keyboard state, under the state's
        // own lock (its keyboards come and go under it when the panel is
        // rebuilt), then a copy is posted to the editor (one allocation).
        // Only while active.
        void mirror(const juce::MidiMessage& message);

    private:
        CEditorLink& owner;
        juce::ScopedTryLock hold;
        bool active;

        JUCE_DECLARE_NON_COPYABLE(ScopedMirror)
    };

    // Message thread: while it lives no block mirrors to the editor. The
    // editor holds one while it rebuilds its panel, whose keyboards listen to
    // the keyboard state from inside their own construction and destruction.
    class ScopedMirrorPause
    {
    public:
        explicit ScopedMirrorPause(CEditorLink& link) : hold(link.guard) {}

    private:
        juce::ScopedLock hold;

        JUCE_DECLARE_NON_COPYABLE(ScopedMirrorPause)
    };

private:
    // Message thread.
    LoadingView* getLoadingView();
    void deliverLoadingUpdates();
    void applyWaitCursor(bool show);

    void componentVisibilityChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;
    void handleAsyncUpdate() override;

    juce::CriticalSection guard;
    juce::Component* view = nullptr;
    juce::MidiKeyboardState* keyboardState = nullptr;
    juce::MessageListener* noteListener = nullptr;
    juce::AsyncUpdater* refresher = nullptr;
    LoadingView* loadingView = nullptr;
    std::atomic<bool> attached { false };
    std::atomic<bool> visible { false };
    // The one message a block mirrors at a time, in storage reserved up front
    // (audio thread, under the guard).
    juce::MidiBuffer mirrorBuffer;

    // Loading changes waiting for the message thread.
    std::atomic<bool> loadRequestPending { false };
    std::atomic<juce::uint32> requestedColour { 0 };
    std::atomic<bool> progressPending { false };
    std::atomic<float> latestProgress { 0.0f };
    std::atomic<bool> waitCursorWanted { false };
    bool waitCursorShown = false; // message thread
    // Hands the loading changes made on other threads to the message thread.
    CAsyncCall loadingUpdates { [this] { deliverLoadingUpdates(); } };

    JUCE_DECLARE_NON_COPYABLE(CEditorLink)
};
