#pragma once
// The editor's menus and file choosers. None of them blocks the message
// thread (there are no modal loops here): each answers later, in a callback,
// on the message thread. The editor owns its dialogs object and deletes it
// with itself: an open chooser closes then, an open menu is dismissed, and no
// answer reaches the editor afterwards. Tests put dialogs of their own in its
// place and answer them themselves.

#include "NativeFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CEditorDialogs
{
public:
    // The id of the chosen menu item, 0 when the menu was dismissed.
    using MenuAnswer = std::function<void(int itemId)>;

    virtual ~CEditorDialogs() = default;

    // Each of these calls its answer exactly once, at once or later, unless
    // the dialogs object is deleted first.

    // Shows the menu at the mouse position.
    virtual void showMenu(juce::PopupMenu menu, MenuAnswer answer) = 0;
    // Closes a menu of these dialogs that is still open, as dismissed (its answer: 0).
    virtual void dismissMenu() = 0;
    // Asks for one existing file whose name matches the wildcard `pattern`.
    virtual void chooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                  const juce::String& pattern, ChooserAnswer answer) = 0;
    // Asks for one folder.
    virtual void chooseFolder(const juce::String& title, const juce::File& startFolder, ChooserAnswer answer) = 0;
};

// The real dialogs: JUCE's popup menus, drawn with the default look-and-feel
// and scaled for the editor they belong to, and the platform's native file
// choosers. With no display (a headless host) menus answer 0 and choosers
// "cancelled", at once.
class CNativeEditorDialogs : public CEditorDialogs
{
public:
    explicit CNativeEditorDialogs(juce::Component& editorToServe) : editor(&editorToServe) {}
    ~CNativeEditorDialogs() override;

    void showMenu(juce::PopupMenu menu, MenuAnswer answer) override;
    void dismissMenu() override;
    void chooseFileToOpen(const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                          ChooserAnswer answer) override;
    void chooseFolder(const juce::String& title, const juce::File& startFolder, ChooserAnswer answer) override;

private:
    juce::Component::SafePointer<juce::Component> editor;
    std::unique_ptr<juce::FileChooser> chooser;
    // Menus of ours not yet answered (a menu shown while another is open
    // closes that one, whose answer may come after the new one opened).
    int openMenus = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CNativeEditorDialogs)
    JUCE_DECLARE_NON_COPYABLE(CNativeEditorDialogs)
};
