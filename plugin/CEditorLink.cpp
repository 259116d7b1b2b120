#include "CEditorLink.h"

#include "CNoteButtonMessage.h"

CEditorLink::~CEditorLink()
{
    detach();
    cancelPendingUpdate();
}

void CEditorLink::attach(const Parts& parts)
{
    JUCE_ASSERT_MESSAGE_THREAD
    detach();
    const juce::ScopedLock hold(guard);
    view = &parts.view;
    keyboardState = &parts.keyboardState;
    noteListener = &parts.noteListener;
    refresher = &parts.refresher;
    view->addComponentListener(this);
    visible.store(view->isVisible());
    attached.store(true);
}

void CEditorLink::detach()
{
    // Waits for a block that holds the editor to let go of it.
    const juce::ScopedLock hold(guard);
    attached.store(false);
    visible.store(false);
    if (view != nullptr)
        view->removeComponentListener(this);
    view = nullptr;
    keyboardState = nullptr;
    noteListener = nullptr;
    refresher = nullptr;
}

void CEditorLink::requestRefresh()
{
    if (attached.load())
        triggerAsyncUpdate();
}

void CEditorLink::handleAsyncUpdate()
{
    juce::AsyncUpdater* target = nullptr;
    {
        const juce::ScopedLock hold(guard);
        target = refresher;
    }
    // On the message thread the editor cannot be deleted before this returns.
    if (target != nullptr)
        target->triggerAsyncUpdate();
}

void CEditorLink::componentVisibilityChanged(juce::Component& component)
{
    if (&component == view)
        visible.store(component.isVisible());
}

void CEditorLink::componentBeingDeleted(juce::Component& component)
{
    // An editor that forgot to detach: too late for a block already under way,
    // but no later block reaches it.
    if (&component == view)
        detach();
}

CEditorLink::ScopedMirror::ScopedMirror(CEditorLink& link, bool wanted) noexcept
    : owner(link),
      hold(link.guard, wanted && link.attached.load() && link.visible.load()),
      active(hold.isLocked() && link.view != nullptr && link.visible.load())
{
}

void CEditorLink::ScopedMirror::mirror(const juce::MidiMessage& message)
{
    if (!active)
        return;
    owner.keyboardState->processNextMidiEvent(message);
    owner.noteListener->postMessage(new CNoteButtonMessage(message));
}
