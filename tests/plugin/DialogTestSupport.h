#pragma once
// Helpers for tests of the editor's menus, choosers and windows:
//
//   auto& dialogs = plugintest::installDialogs(editor);   // the editor's dialogs answered by the test
//   ... a click opens a menu ...
//   dialogs.answerMenu(2);                                // as if item 2 was chosen
//
// Real windows (a top-level window, an about box, a host's editor window) need
// an X display; tests that open them are named *OnDisplay* and skip without
// one (ctest runs them under xvfb-run), and keep X errors from ending the
// process with xwindow::ScopedErrorHandler.

#include "CEditorDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace plugintest
{
// Dialogs a test answers: every request is recorded, and its answer waits
// until the test gives it (answerMenu, answerChooser).
class TestEditorDialogs : public CEditorDialogs
{
public:
    struct Request
    {
        juce::String kind; // "menu", "file" or "folder"
        juce::String title;
        juce::File startFolder;
        juce::String pattern;
        juce::PopupMenu menu;
    };

    void showMenu(juce::PopupMenu menu, MenuAnswer answer) override
    {
        requests.push_back({ "menu", {}, {}, {}, std::move(menu) });
        pendingMenu = std::move(answer);
    }

    void dismissMenu() override { answerMenu(0); }

    void chooseFileToOpen(const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                          ChooserAnswer answer) override
    {
        requests.push_back({ "file", title, startFolder, pattern, {} });
        pendingChooser = std::move(answer);
    }

    void chooseFolder(const juce::String& title, const juce::File& startFolder, ChooserAnswer answer) override
    {
        requests.push_back({ "folder", title, startFolder, {}, {} });
        pendingChooser = std::move(answer);
    }

    // Answers the open menu with an item id (0: dismissed); false when none is open.
    bool answerMenu(int itemId)
    {
        auto answer = std::exchange(pendingMenu, nullptr);
        if (answer == nullptr)
            return false;
        answer(itemId);
        return true;
    }

    // Answers the open chooser with a path (nothing: cancelled); false when none is open.
    bool answerChooser(std::optional<juce::String> path)
    {
        auto answer = std::exchange(pendingChooser, nullptr);
        if (answer == nullptr)
            return false;
        answer(std::move(path));
        return true;
    }

    const Request* lastRequest() const { return requests.empty() ? nullptr : &requests.back(); }

    std::vector<Request> requests;
    MenuAnswer pendingMenu;
    ChooserAnswer pendingChooser;
};

// One menu item as a test sees it.
struct MenuItemView
{
    int id;
    juce::String text;
    bool ticked;
    bool enabled;
    bool hasSubMenu;

    bool operator==(const MenuItemView& other) const
    {
        return id == other.id && text == other.text && ticked == other.ticked && enabled == other.enabled
               && hasSubMenu == other.hasSubMenu;
    }
};

inline std::ostream& operator<<(std::ostream& out, const MenuItemView& item)
{
    return out << "{" << item.id << ", \"" << item.text << "\", ticked " << item.ticked << ", enabled "
               << item.enabled << ", sub-menu " << item.hasSubMenu << "}";
}

// The top-level items of a menu, in order.
inline std::vector<MenuItemView> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItemView> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back({ item.itemID, item.text, item.isTicked, item.isEnabled, item.subMenu != nullptr });
    }
    return items;
}

// The sub-menu of the top-level item at `position` (null when it has none).
inline const juce::PopupMenu* subMenuOf(const juce::PopupMenu& menu, int position)
{
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++i)
        if (i == position)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Puts test dialogs in place of an editor's own (the editor owns them).
template <typename Editor>
TestEditorDialogs& installDialogs(Editor& editor)
{
    auto dialogs = std::make_unique<TestEditorDialogs>();
    auto& installed = *dialogs;
    editor.dialogs = std::move(dialogs);
    return installed;
}

} // namespace plugintest
