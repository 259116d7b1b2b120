// The editor's instrument and group menus as built from the processor's lists
// and the engine's groups, and the dialogs the editor shows them with.

#include "DialogTestSupport.h"
#include "EditorMenus.h"
#include "GuiTestSupport.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"

#include <gtest/gtest.h>

using plugintest::itemsOf;
using plugintest::MenuItemView;
using plugintest::subMenuOf;

namespace
{
class EditorMenusTest : public ::testing::Test
{
protected:
    // Kept alive for the whole test so the popup menus, components and dialogs built below have
    // JUCE's GUI subsystem running.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray names; // display names, parallel to the files

    // Splits each pair so that files[i] and names[i] describe the same program; names are
    // appended, so a path added to the returned array afterwards has no name at its index.
    juce::StringArray library(std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        juce::StringArray files;
        for (const auto& [path, name] : entries)
        {
            files.add(path);
            names.add(name);
        }
        return files;
    }
};
} // namespace

// Items keep the list's order, not an alphabetical or numeric one: "Piano 10" stays last.
TEST_F(EditorMenusTest, OneFolderGivesAFlatMenuWhoseItemIPlusOneIsProgramI)
{
    const auto files = library({ { "/lib/Piano 2.zub", "Piano Two" },
                                 { "/lib/piano 3.zub", "Piano Three" },
                                 { "/lib/Piano 10.zub", "Piano Ten" } });
    // Ids are list index plus one, so the loaded path at index 1 gives the ticked item with id 2.
    const auto menu = buildInstrumentMenu(files, names, "/lib/piano 3.zub");
    // The last flag is set only on folder entries, as the next test shows.
    const std::vector<MenuItemView> expected = { { 1, "Piano Two", false, true, false },
                                                 { 2, "Piano Three", true, true, false },
                                                 { 3, "Piano Ten", false, true, false } };
    EXPECT_EQ(itemsOf(menu), expected);
}

// Titles collide but keys differ: "/lib/Alpha/Strings" and "/lib/Zeta/Strings" become two separate
// "Strings" sub-menus.
TEST_F(EditorMenusTest, TwoFoldersGiveSubMenusInTheOrderTheirFoldersFirstAppear)
{
    // Sorted as the library sorts whole paths; "Strings" comes first.
    const auto files = library({ { "/lib/Alpha/Strings/a.zub", "Violin" },
                                 { "/lib/Alpha/Strings/b.zub", "Viola" },
                                 { "/lib/Brass.old/c.zub", "Tuba" },
                                 { "/lib/Zeta/Strings/d.zub", "Cello" } });
    const auto menu = buildInstrumentMenu(files, names, "/lib/Brass.old/c.zub");

    // Folder entries carry id 0; only program items carry index-plus-one ids.
    const std::vector<MenuItemView> folders = { { 0, "Strings", false, true, true },
                                                { 0, "Brass", false, true, true },
                                                { 0, "Strings", false, true, true } };
    ASSERT_EQ(itemsOf(menu), folders);

    // Ids count across the whole list, not per folder: Cello at index 3 gets 4.
    const std::vector<MenuItemView> strings = { { 1, "Violin", false, true, false },
                                                { 2, "Viola", false, true, false } };
    const std::vector<MenuItemView> brass = { { 3, "Tuba", true, true, false } };
    const std::vector<MenuItemView> moreStrings = { { 4, "Cello", false, true, false } };
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 0)), strings);
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 1)), brass);
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 2)), moreStrings);
}

TEST_F(EditorMenusTest, FolderKeysAndTitles)
{
    struct Case
    {
        const char* path;
        const char* key;
        const char* title;
    };
    // The key is everything before the last slash, or the whole path when there is none; the title
    // is the key's last segment with everything from its last dot dropped, so "Set.v1.2" gives
    // "Set.v1" and "tuba.zub" gives "tuba".
    const Case cases[] = {
        { "/lib/Brass.old/tuba.zub", "/lib/Brass.old", "Brass" },
        { "/lib/Brass/tuba.zub", "/lib/Brass", "Brass" },
        { "/lib/Set.v1.2/x.zub", "/lib/Set.v1.2", "Set.v1" },
        { "/lib.d/Brass/x.zub", "/lib.d/Brass", "Brass" }, // a dot in a folder above does not count
        { "/tuba.zub", "/", "" },
        { "tuba.zub", "tuba.zub", "tuba" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(getMenuFolderKey(c.path), c.key) << c.path;
        // The title is computed from the key, so each case checks both steps in turn.
        EXPECT_EQ(getMenuFolderTitle(getMenuFolderKey(c.path)), c.title) << c.path;
    }
}

TEST_F(EditorMenusTest, AnEmptyListGivesAnEmptyMenu)
{
    // A loaded path with no matching entry does not create an item.
    EXPECT_TRUE(itemsOf(buildInstrumentMenu({}, names, "/lib/a.zub")).empty());
}

TEST_F(EditorMenusTest, OnlyTheLoadedPathIsTickedAndAPathWithoutANameShowsEmptyText)
{
    juce::StringArray files = library({ { "/lib/A/a.zub", "A" }, { "/lib/B/b.zub", "B" } });
    // names has two entries, so this third path falls past its end and shows as empty text.
    files.add("/lib/B/unnamed.zub");
    // The comparison is exact: another letter case is another path.
    const auto menu = buildInstrumentMenu(files, names, "/lib/b/b.zub");
    // Both items sit under the second folder, and their ids 2 and 3 stay tied to list positions.
    const std::vector<MenuItemView> b = { { 2, "B", false, true, false }, { 3, "", false, true, false } };
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 1)), b);
    // With the case differing, no item in either folder is ticked.
    EXPECT_FALSE(itemsOf(*subMenuOf(menu, 0)).front().ticked);
}

TEST_F(EditorMenusTest, AFolderListedTwiceLeadsEveryCopyToItsFirstProgram)
{
    const auto files = library({ { "/lib/A/a.zub", "A" }, { "/lib/A/a.zub", "A" }, { "/lib/B/b.zub", "B" } });
    // An empty loaded path ticks nothing.
    const auto menu = buildInstrumentMenu(files, names, {});
    // Both copies of the repeated path share one sub-menu and the id of its first index, 1; the
    // copy at index 1 never gets id 2.
    const std::vector<MenuItemView> a = { { 1, "A", false, true, false }, { 1, "A", false, true, false } };
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 0)), a);
    // The id after a duplicate still follows the list position: b.zub at index 2 gets 3.
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 1)).front().id, 3);
}

TEST_F(EditorMenusTest, TheGroupMenuListsTheGroupsWithTheCurrentOneTicked)
{
    KelInstrument instrument; // one "Default Group"
    instrument.addGroup("Legato");
    instrument.addGroup("Staccato \xc3\xa9"); // UTF-8
    // Index 1 is "Legato", the second group, which therefore shows ticked with id 2.
    instrument.setCurrentGroupIndex(1);
    const std::vector<MenuItemView> expected = { { 1, "Default Group", false, true, false },
                                                 { 2, "Legato", true, true, false },
                                                 { 3, juce::String::fromUTF8("Staccato \xc3\xa9"), false, true,
                                                   false } };
    EXPECT_EQ(itemsOf(buildGroupMenu(instrument)), expected);

    // An index of -1 matches no group, so every item stays listed but none is ticked.
    instrument.setCurrentGroupIndex(-1);
    for (const auto& item : itemsOf(buildGroupMenu(instrument)))
        EXPECT_FALSE(item.ticked);
    // With every group deleted the menu has no items at all.
    instrument.deleteGroups();
    EXPECT_TRUE(itemsOf(buildGroupMenu(instrument)).empty());
}

// Without a display (a headless host) the real dialogs answer at once: a menu
// as dismissed, a chooser as cancelled.
TEST_F(EditorMenusTest, WithoutADisplayTheRealDialogsAnswerAtOnce)
{
    // With a display the real menu and choosers would wait for a user, so the test only runs
    // headless.
    if (guitest::hasDisplay())
        GTEST_SKIP() << "a display is present";

    juce::Component editor;
    CNativeEditorDialogs dialogs(editor);
    std::vector<juce::String> answers;
    juce::PopupMenu menu;
    menu.addItem(1, "One");
    dialogs.showMenu(menu, [&](int id) { answers.push_back("menu " + juce::String(id)); });
    dialogs.chooseFileToOpen("Open Instrument", {}, "*.zub", [&](std::optional<juce::String> path)
                             { answers.push_back(path ? "file " + *path : "file cancelled"); });
    dialogs.chooseFolder("Locate instrument folder", {}, [&](std::optional<juce::String> path)
                         { answers.push_back(path ? "folder " + *path : "folder cancelled"); });
    // The order shows each callback ran before its show or choose call returned; a dismissed menu
    // reports id 0.
    EXPECT_EQ(answers, (std::vector<juce::String> { "menu 0", "file cancelled", "folder cancelled" }));
}
