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

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class CEditorLink : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    // The parts of an editor that other threads use.
    struct Parts
    {
        juce::Component& view;                  // mirrored to only while it is visible
        juce::MidiKeyboardState& keyboardState; // shows the host's notes on the panel
        juce::MessageListener& noteListener;    // receives CNoteButtonMessage
        juce::AsyncUpdater& refresher;          // refreshes the panel's controls
    };

    CEditorLink() = default;
    ~CEditorLink() override;

    // Message thread.
    void attach(const Parts& parts);
    void detach();
    bool isAttached() const noexcept { return attached.load(); }

    // Any thread: the attached editor refreshes its controls on the message
    // thread; requests that arrive before it does are served by one refresh.
    // Nothing when no editor is attached.
    void requestRefresh();

    // Audio thread, for one block: holds the editor when mirroring is wanted,
    // an editor is attached and visible, and the guard is free at once.
    class ScopedMirror
    {
    public:
        ScopedMirror(CEditorLink& link, bool wanted) noexcept;

        bool isActive() const noexcept { return active; }
        // The message goes to the panel's keyboard state, then a copy is posted
        // to the editor (one allocation). Only while active.
        void mirror(const juce::MidiMessage& message);

    private:
        CEditorLink& owner;
        juce::ScopedTryLock hold;
        bool active;

        JUCE_DECLARE_NON_COPYABLE(ScopedMirror)
    };

private:
    void componentVisibilityChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;
    void handleAsyncUpdate() override;

    juce::CriticalSection guard;
    juce::Component* view = nullptr;
    juce::MidiKeyboardState* keyboardState = nullptr;
    juce::MessageListener* noteListener = nullptr;
    juce::AsyncUpdater* refresher = nullptr;
    std::atomic<bool> attached { false };
    std::atomic<bool> visible { false };

    JUCE_DECLARE_NON_COPYABLE(CEditorLink)
};
