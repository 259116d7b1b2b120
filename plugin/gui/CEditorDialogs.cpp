/*
 * Implements the editor's dialogs with JUCE popup menus and native choosers. Menus count in
 * openMenus from showing until answered, so dismissMenu closes menus only while one of these
 * dialogs' menus is open. Both choosers share the one chooser slot, so opening either replaces a
 * chooser still open.
 */
#include "CEditorDialogs.h"

CNativeEditorDialogs::~CNativeEditorDialogs()
{
    // An open menu goes with its editor.
    dismissMenu();
}

void CNativeEditorDialogs::showMenu(juce::PopupMenu menu, MenuAnswer answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (editor == nullptr || !canShowWindows())
    {
        // Answering 0 at once keeps the exactly-once rule when the editor is gone or there is no
        // display.
        answer(0);
        return;
    }

    // Counted before the menu shows and uncounted only in its callback, so the count covers menus
    // shown here and not yet answered.
    ++openMenus;
    // A weak reference lets the callback tell whether this object was deleted before the menu
    // closed; the answer is then dropped and the counter left alone.
    juce::WeakReference<CNativeEditorDialogs> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetComponent(editor.getComponent())
                           .withMousePosition()
                           .withDeletionCheck(*editor),
                       [self, answer = std::move(answer)](int itemId)
                       {
                           // The menu closes after its editor when the host closed the window meanwhile.
                           if (auto* dialogs = self.get())
                           {
                               --dialogs->openMenus;
                               answer(itemId);
                           }
                       });
}

void CNativeEditorDialogs::dismissMenu()
{
    // A menu is modal, so an open one is ours; its answer comes as 0.
    if (openMenus > 0)
        juce::PopupMenu::dismissAllActiveMenus();
}

void CNativeEditorDialogs::chooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                            const juce::String& pattern, ChooserAnswer answer)
{
    launchNativeChooser(chooser, title, startFolder, pattern,
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        std::move(answer));
}

void CNativeEditorDialogs::chooseFolder(const juce::String& title, const juce::File& startFolder,
                                        ChooserAnswer answer)
{
    launchNativeChooser(chooser, title, startFolder, "*",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                        std::move(answer));
}
