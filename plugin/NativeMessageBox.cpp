#include "NativeMessageBox.h"

#include <memory>
#include <mutex>
#include <utility>

bool canShowWindows()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

namespace
{
void showNativeMessageNow(const juce::String& title, const juce::String& text)
{
    // Without a display (a headless host) there is no box to show: JUCE would
    // lay one out against screens that do not exist. The message goes to the log.
    if (!canShowWindows())
    {
        juce::Logger::writeToLog(title + ": " + text);
        return;
    }
    juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, title, text);
}

// The boxes asked for and not yet built, as title and text.
std::mutex waitingBoxesLock;
juce::StringArray waitingBoxes;

// A box on its way to the message thread: it stops waiting once its message
// has run or was dropped unrun (JUCE shut down first).
class WaitingBox
{
public:
    explicit WaitingBox(juce::String boxKey) : key(std::move(boxKey)) {}
    ~WaitingBox() { stopWaiting(); }
    WaitingBox(const WaitingBox&) = delete;
    WaitingBox& operator=(const WaitingBox&) = delete;

    // False when the same box already waits.
    static bool startWaiting(const juce::String& key)
    {
        const std::lock_guard<std::mutex> lock(waitingBoxesLock);
        if (waitingBoxes.contains(key))
            return false;
        waitingBoxes.add(key);
        return true;
    }

    void stopWaiting()
    {
        const std::lock_guard<std::mutex> lock(waitingBoxesLock);
        waitingBoxes.removeString(key);
    }

private:
    const juce::String key;
};
} // namespace

void showNativeMessageAsync(const juce::String& title, const juce::String& text)
{
    // The box is built from the message queue, never inside the caller's own
    // call. JUCE builds a box on the message thread and waits until it is
    // built. On Linux, JUCE's VST3 client builds the editor on the host's
    // thread under the message manager's lock, before the host's event loop
    // is attached: the message thread (the client's own) stands still until
    // the editor is built, so that wait would never end. JUCE's VST2 client
    // builds the editor when the host asks for its size and, when the host
    // opens it, closes whatever box is modal.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || (messageManager->isThisTheMessageThread() && !canShowWindows()))
    {
        showNativeMessageNow(title, text);
        return;
    }
    // A box that already waits to be built is not asked for again: a VST2
    // host's editor asks for it when it is created, and again when it is
    // created anew to be opened.
    const juce::String key = title + "\n" + text;
    if (!WaitingBox::startWaiting(key))
        return;
    auto waiting = std::make_shared<WaitingBox>(key);
    if (!juce::MessageManager::callAsync([title, text, waiting]
        {
            waiting->stopWaiting();
            showNativeMessageNow(title, text);
        }))
        showNativeMessageNow(title, text);
}
