#include "CEditorLink.h"

#include "CNoteButtonMessage.h"

namespace
{
// Room for one mirrored message of up to three bytes, with the buffer's own
// bookkeeping, many times over.
constexpr int kMirrorBufferBytes = 256;
} // namespace

CEditorLink::CEditorLink()
{
    mirrorBuffer.ensureSize(kMirrorBufferBytes);
}

CEditorLink::~CEditorLink()
{
    detach();
    cancelPendingUpdate();
    loadingUpdates.cancel();
    if (waitCursorShown)
        applyWaitCursor(false);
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
    loadingView = &parts.loadingView;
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
    loadingView = nullptr;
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

CEditorLink::LoadingView* CEditorLink::getLoadingView()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock hold(guard);
    return loadingView;
}

void CEditorLink::loadRequested(juce::uint32 argb)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A request made earlier on another thread is overtaken by this one.
        loadRequestPending.store(false);
        if (auto* loading = getLoadingView())
        {
            loading->setLoadingColour(argb);
            loading->showLoadingOverlay(kLoadingOverlayDelayMs);
        }
        return;
    }
    if (!attached.load())
        return;
    requestedColour.store(argb);
    loadRequestPending.store(true);
    loadingUpdates.request();
}

void CEditorLink::setLoadingProgress(float fraction)
{
    if (!attached.load())
        return;
    latestProgress.store(fraction);
    progressPending.store(true);
    loadingUpdates.request();
}

void CEditorLink::showWaitCursor(bool show)
{
    waitCursorWanted.store(show);
    loadingUpdates.request();
}

void CEditorLink::loadFinished(bool succeeded)
{
    // What a request or the loader left for the message thread comes first.
    deliverLoadingUpdates();
    if (auto* loading = getLoadingView())
    {
        loading->hideLoadingOverlay();
        if (succeeded)
            loading->instrumentLoaded();
    }
}

void CEditorLink::deliverLoadingUpdates()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool cursor = waitCursorWanted.load();
    if (cursor != waitCursorShown)
        applyWaitCursor(cursor);

    auto* loading = getLoadingView();
    if (loadRequestPending.exchange(false) && loading != nullptr)
    {
        loading->setLoadingColour(requestedColour.load());
        loading->showLoadingOverlay(kLoadingOverlayDelayMs);
    }
    if (progressPending.exchange(false) && loading != nullptr)
        loading->setLoadingProgress(latestProgress.load());
}

void CEditorLink::applyWaitCursor(bool show)
{
    waitCursorShown = show;
    if (show)
        juce::MouseCursor::showWaitCursor();
    else
        juce::MouseCursor::hideWaitCursor();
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
    owner.mirrorBuffer.clear();
    owner.mirrorBuffer.addEvent(message, 0);
    owner.keyboardState->processNextMidiBuffer(owner.mirrorBuffer, 0, 1, false);
    owner.noteListener->postMessage(new CNoteButtonMessage(message));
}
