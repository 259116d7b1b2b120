// The user's moves of the panel's knobs and faders, as the host hears them:
// a control that stands for one of the seven parameters brings the begin of a
// gesture, the parameter's values and the end, on the message thread, as a
// user's edit does in a host's own controls. The engine keeps what the panel
// wrote; the parameter shows it in its own units, clamped to its range.

#include "CVesp.h"
#include "CVespParameter.h"

CVespParameter* CVesp::getParameterForControl(int controlId) const
{
    for (auto* parameter : getParameters())
        if (auto* ours = dynamic_cast<CVespParameter*>(parameter); ours != nullptr && int(ours->getCode()) == controlId)
            return ours;
    return nullptr;
}

void CVesp::showEngineValueToHost(CVespParameter& parameter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        // A job in flight announces what it leaves when it ends; no job
        // starts rewriting the record while the lock is held.
        const juce::ScopedLock hold(stateLock);
        if (jobsInFlight > 0 || !parameter.takeEngineValue())
            return;
    }
    // The host is called without the lock: it may call back on other threads.
    showValueToHost(parameter);
}

void CVesp::panelGestureStarted(int controlId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* parameter = getParameterForControl(controlId))
        parameter->beginPanelGesture();
}

void CVesp::panelValueWritten(int controlId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* parameter = getParameterForControl(controlId);
    if (parameter == nullptr)
    {
        // No parameter of its own; a parameter that moved meanwhile (a
        // controller's MIDI) is still shown to the host.
        announceParametersToHost();
        return;
    }
    const bool shortGesture = !parameter->isHeldByPanel();
    if (shortGesture)
        parameter->beginPanelGesture();
    showEngineValueToHost(*parameter);
    if (shortGesture)
        parameter->endPanelGesture();
}

void CVesp::panelGestureEnded(int controlId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* parameter = getParameterForControl(controlId);
    if (parameter == nullptr || !parameter->isHeldByPanel())
        return;
    // A value the host set while the control was held did not reach the
    // engine: the host has the engine's value back before the gesture ends.
    showEngineValueToHost(*parameter);
    parameter->endPanelGesture();
}

void CVesp::releasePanelGestures()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto* parameter : getParameters())
        if (auto* ours = dynamic_cast<CVespParameter*>(parameter))
            while (ours->isHeldByPanel())
                panelGestureEnded(int(ours->getCode()));
}
