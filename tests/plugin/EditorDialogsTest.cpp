// The editor's menus and file choosers at work on a real processor: what a
// click on the instrument or group label, a double-click, the panel's menu,
// chooser and group-step buttons and the no-instruments overlay's button ask
// for, and what their answers load, select and store.

#include "DialogTestSupport.h"
#include "EditorTestSupport.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace editortest;
using plugintest::itemsOf;
using plugintest::MenuItemView;
using plugintest::pumpPendingMessages;
using plugintest::subMenuOf;
using plugintest::waitForLoader;

namespace
{
// Labels sit at y = 70 + 30 × id, label 1 at 100 and label 2 at 130, and are 100 × 20, so a press
// at (5, 5) within a label lands on that label alone.
std::string label(int id)
{
    // Below the buttons, which keep their place at the top left.
    return "<Label 2=\"" + std::to_string(id) + "\" x=\"0\" y=\"" + std::to_string(70 + 30 * id)
           + "\" width=\"100\" height=\"20\"/>";
}

std::string button(int id)
{
    return "<Button 2=\"" + std::to_string(id) + "\"/>";
}

// The labels and buttons every instrument of these tests shows.
const std::string kPanel = player(label(1) + label(2) + button(3) + button(6) + button(7) + button(8));

// A fixture that builds an instrument library on disk and an editor whose menus and choosers are
// answered by the test.
class EditorDialogsTest : public EditorTestBase
{
protected:
    // Instruments in the instrument folder (paths relative to it), then a
    // processor that finds them and loads the first.
    void makeLibrary(const std::vector<std::pair<std::string, std::string>>& instruments, int groups = 1)
    {
        // Each instrument gets the shared panel and the same group count; the folder is stored so
        // the new processor finds the files and loads the first.
        for (const auto& [path, name] : instruments)
            plugintest::writeInstrument(file(path), instrumentWithLayout(name, kPanel, groups));
        ASSERT_TRUE(saveInstrumentFolderSetting());
        processor = std::make_unique<CVesp>();
        ASSERT_TRUE(waitForLoader(*processor));
        // Delivers the messages the finished load posted before the test builds its editor.
        pumpPendingMessages();
    }

    // An editor answered by the test.
    struct Editor
    {
        // gui is declared before dialogs, so it is fully constructed when installDialogs receives
        // it.
        explicit Editor(CVesp& processor) : gui(processor), dialogs(plugintest::installDialogs(gui)) {}

        juce::Label& label(int id) { return *withId(gui.playerPanel->labels, id); }
        juce::Button& button(int id) { return *withId(gui.playerPanel->buttons, id); }
        // A click on the panel button with that action, as JUCE reports it to the editor.
        void click(int id) { gui.buttonClicked(&button(id)); }
        void press(int labelId) { gui.mouseDown(guitest::mouseAt(label(labelId), 5, 5)); }
        void doubleClick(int labelId)
        {
            // The event carries a click count of 2, which is what marks it as a double-click.
            gui.mouseDoubleClick(guitest::mouseAt(label(labelId), 5, 5, juce::ModifierKeys::leftButtonModifier, 2));
        }

        CVespGUI gui;
        plugintest::TestEditorDialogs& dialogs;
    };

    // Pumps first so a queued request reaches the processor. The && stops at the first mismatch,
    // so there is no loader wait when the requested path is already wrong; otherwise it waits for
    // the loader and checks that the same path is now current.
    bool loadRequestReaches(const juce::String& path)
    {
        pumpPendingMessages();
        return processor->getRequestedInstrumentPath() == path && waitForLoader(*processor)
               && processor->getCurrentInstrumentPath() == path;
    }

    juce::String loadInstrumentSetting() const
    {
        // Reads the settings file on disk; "(absent)" separates a missing key from an empty value.
        return plugintest::readSetting(home.settingsFile(), CVesp::kLoadInstrumentKey, "(absent)");
    }
};
} // namespace

// ---- Instrument menu ----------------------------------------------------------------------------

TEST_F(EditorDialogsTest, OneFolderGivesAFlatMenuWhoseItemIPlusOneLoadsProgramI)
{
    makeLibrary({ { "a.zub", "Alpha" }, { "b.zub", "Beta" }, { "c.zub", "Gamma" } });
    Editor editor(*processor);

    editor.press(1);
    ASSERT_EQ(editor.dialogs.requests.size(), 1u);
    const auto& request = *editor.dialogs.lastRequest();
    EXPECT_EQ(request.kind, "menu");
    // Item ids are the program index plus 1. The third field is true only for the loaded
    // instrument, and the fifth only for folder entries.
    const std::vector<MenuItemView> expected = { { 1, "Alpha", true, true, false },
                                                 { 2, "Beta", false, true, false },
                                                 { 3, "Gamma", false, true, false } };
    EXPECT_EQ(itemsOf(request.menu), expected);

    ASSERT_TRUE(editor.dialogs.answerMenu(3));
    // Item 3 loads the third file, program index 2.
    EXPECT_TRUE(loadRequestReaches(file("c.zub")));
    EXPECT_EQ(processor->getCurrentProgramIndex(), 2);
    // The panel, rebuilt by the load, shows the new name.
    EXPECT_EQ(editor.label(1).getText(), "Gamma");
}

TEST_F(EditorDialogsTest, TwoFoldersGiveSubMenusInTheOrderTheirFoldersFirstAppear)
{
    // Items are numbered in file order across folders: Tuba 1, Viola 2, Violin 3. The folder entry
    // for "Brass.old" shows as "Brass", and folder entries have id 0.
    makeLibrary({ { "Brass.old/tuba.zub", "Tuba" }, { "Strings/viola.zub", "Viola" },
                  { "Strings/violin.zub", "Violin" } });
    Editor editor(*processor);

    editor.press(1);
    const auto& menu = editor.dialogs.lastRequest()->menu;
    const std::vector<MenuItemView> folders = { { 0, "Brass", false, true, true },
                                                { 0, "Strings", false, true, true } };
    ASSERT_EQ(itemsOf(menu), folders);
    const std::vector<MenuItemView> brass = { { 1, "Tuba", true, true, false } };
    const std::vector<MenuItemView> strings = { { 2, "Viola", false, true, false },
                                                { 3, "Violin", false, true, false } };
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 0)), brass);
    EXPECT_EQ(itemsOf(*subMenuOf(menu, 1)), strings);

    ASSERT_TRUE(editor.dialogs.answerMenu(2));
    EXPECT_TRUE(loadRequestReaches(file("Strings/viola.zub")));
}

TEST_F(EditorDialogsTest, TheTickedItemIsTheLoadedInstrumentNotAPendingRequest)
{
    makeLibrary({ { "a.zub", "Alpha" }, { "b.zub", "Beta" } });
    Editor editor(*processor);

    // A request that fails leaves Alpha loaded.
    juce::StringArray failures;
    // Captures the failure text instead of showing it; the failed request changes the requested
    // path but leaves Alpha loaded.
    processor->showLoadFailure = [&](const juce::String&, const juce::String& text) { failures.add(text); };
    processor->loadInstrument(-1, file("missing.zub"), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    pumpPendingMessages();
    ASSERT_EQ(processor->getRequestedInstrumentPath(), juce::String(file("missing.zub")));
    EXPECT_EQ(failures.size(), 1);

    editor.press(1);
    const std::vector<MenuItemView> expected = { { 1, "Alpha", true, true, false },
                                                 { 2, "Beta", false, true, false } };
    EXPECT_EQ(itemsOf(editor.dialogs.lastRequest()->menu), expected);
    editor.dialogs.answerMenu(0); // dismissed: nothing
    pumpPendingMessages();
    EXPECT_EQ(processor->getRequestedInstrumentPath(), juce::String(file("missing.zub")));
}

TEST_F(EditorDialogsTest, ChoosingTheLoadedInstrumentAgainDoesNotReloadIt)
{
    makeLibrary({ { "a.zub", "Alpha" }, { "b.zub", "Beta" } });
    Editor editor(*processor);
    KelInstrument& instrument = processor->instrument;
    instrument.params.gain = -12.0f; // a reload would put the file's value back

    editor.press(1);
    ASSERT_TRUE(editor.dialogs.answerMenu(1));
    pumpPendingMessages();
    // Choosing the loaded item starts no job, and the changed gain survives.
    EXPECT_EQ(processor->loaderPool.getNumJobs(), 0);
    EXPECT_FALSE(processor->isLoading.load());
    EXPECT_EQ(instrument.params.gain, -12.0f);
}

TEST_F(EditorDialogsTest, AnEmptyLibraryGivesAnEmptyMenuWhoseDismissalChangesNothing)
{
    // The processor of the base found no instrument.
    Editor editor(*processor);
    // Opened directly; the empty library still gets a menu request, with no items.
    editor.gui.showInstrumentMenu();
    ASSERT_NE(editor.dialogs.lastRequest(), nullptr);
    EXPECT_TRUE(itemsOf(editor.dialogs.lastRequest()->menu).empty());
    editor.dialogs.answerMenu(0);
    pumpPendingMessages();
    EXPECT_EQ(processor->loaderPool.getNumJobs(), 0);
    EXPECT_TRUE(processor->getRequestedInstrumentPath().isEmpty());
}

// ---- Group menu and group steps -------------------------------------------------------------------

TEST_F(EditorDialogsTest, ChoosingTheCurrentGroupLeavesExactlyThatGroupActiveAndCurrent)
{
    makeLibrary({ { "a.zub", "Alpha" } }, 3);
    Editor editor(*processor);
    KelInstrument& instrument = processor->instrument;
    // Groups 1 and 2 are activated as well, and 2 is made current, so the menu's tick follows the
    // current group.
    instrument.activateGroup(instrument.groups[1]);
    instrument.activateGroup(instrument.groups[2]);
    instrument.setCurrentGroupIndex(2);

    editor.press(2);
    ASSERT_EQ(editor.dialogs.lastRequest()->kind, "menu");
    const std::vector<MenuItemView> expected = { { 1, "g0", false, true, false },
                                                 { 2, "g1", false, true, false },
                                                 { 3, "g2", true, true, false } };
    EXPECT_EQ(itemsOf(editor.dialogs.lastRequest()->menu), expected);

    ASSERT_TRUE(editor.dialogs.answerMenu(3));
    // Choosing a group deactivates every other group, including ones activated before, and makes
    // the chosen one current.
    EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { instrument.groups[2] });
    EXPECT_EQ(instrument.getCurrentGroup(), instrument.groups[2]);
    EXPECT_EQ(instrument.groups[0]->params.active, 0);
    EXPECT_EQ(instrument.groups[1]->params.active, 0);
    EXPECT_EQ(instrument.groups[2]->params.active, 1);
    // The engine's notice refreshes the group label.
    pumpPendingMessages();
    EXPECT_EQ(editor.label(2).getText(), "g2");

    // Another group, chosen from the menu.
    editor.press(2);
    ASSERT_TRUE(editor.dialogs.answerMenu(1));
    EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { instrument.groups[0] });
    EXPECT_EQ(instrument.getCurrentGroup(), instrument.groups[0]);
}

TEST_F(EditorDialogsTest, GroupStepsStopAtEitherEndAndAnIndexNamingNoGroupChangesNothing)
{
    makeLibrary({ { "a.zub", "Alpha" } }, 2);
    Editor editor(*processor);
    KelInstrument& instrument = processor->instrument;
    instrument.activateGroup(instrument.groups[1]);
    // Both groups are active and group 0 is current before any step.
    instrument.setCurrentGroupIndex(0);
    const std::vector<KelGroup*> both = { instrument.groups[0], instrument.groups[1] };

    // Button 6 steps back; at the first group nothing changes, and both groups stay active.
    editor.click(6); // before the first group
    pumpPendingMessages();
    EXPECT_EQ(instrument.getActiveGroups(), both);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);

    // Button 7 steps forward: group 1 becomes current and the only active group.
    editor.click(7);
    pumpPendingMessages();
    EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { instrument.groups[1] });
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 1);

    editor.click(7); // past the last group
    pumpPendingMessages();
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 1);
    for (const int index : { -1, 2, 1000 })
    {
        // Indexes that name no group leave the current and active groups as they are.
        editor.gui.selectGroup(index);
        EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { instrument.groups[1] }) << index;
        EXPECT_EQ(instrument.getCurrentGroupIndex(), 1) << index;
    }
}

TEST_F(EditorDialogsTest, NoGroupIsSelectedOrListedWhileAnInstrumentLoads)
{
    makeLibrary({ { "a.zub", "Alpha" } }, 2);
    Editor editor(*processor);
    KelInstrument& instrument = processor->instrument;
    instrument.setCurrentGroupIndex(0);

    // While the loader owns the groups, selecting does nothing and the group label opens no menu.
    processor->isLoading = true; // the loader owns the groups
    editor.gui.selectGroup(1);
    editor.press(2);
    processor->isLoading = false;
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { instrument.groups[0] });
    EXPECT_TRUE(editor.dialogs.requests.empty());
}

// ---- File choosers -------------------------------------------------------------------------------

TEST_F(EditorDialogsTest, OpenInstrumentStartsBesideThePluginThenInTheFolderOfTheFileOpenedLast)
{
    makeLibrary({ { "a.zub", "Alpha" } });
    fixtures::TempDir elsewhere;
    const juce::String outside = plugintest::writeInstrument(elsewhere.file("Kit/outside.zub"),
                                                             instrumentWithLayout("Outside", kPanel));
    Editor editor(*processor);

    editor.doubleClick(1);
    ASSERT_EQ(editor.dialogs.requests.size(), 1u);
    const auto& first = editor.dialogs.requests.back();
    EXPECT_EQ(first.kind, "file");
    EXPECT_EQ(first.title, "Open Instrument");
    EXPECT_EQ(first.pattern, "*.zub");
    // With no folder stored, the chooser starts in the folder that holds the plugin file.
    EXPECT_EQ(first.startFolder, juce::File(getPluginFilePath(getPluginModulePath())).getParentDirectory());

    // A file outside the library loads by its path, and its folder is kept.
    ASSERT_TRUE(editor.dialogs.answerChooser(outside));
    EXPECT_TRUE(loadRequestReaches(outside));
    // The file's folder is stored under the load-instrument key and becomes the start folder for
    // the next chooser.
    EXPECT_EQ(processor->settings->getValue(CVesp::kLoadInstrumentKey), juce::String(elsewhere.file("Kit")));

    editor.doubleClick(1);
    EXPECT_EQ(editor.dialogs.requests.back().startFolder, juce::File(elsewhere.file("Kit")));
    // Cancelled: nothing is loaded and the folder stays.
    ASSERT_TRUE(editor.dialogs.answerChooser(std::nullopt));
    pumpPendingMessages();
    EXPECT_EQ(processor->getRequestedInstrumentPath(), outside);
    EXPECT_EQ(processor->settings->getValue(CVesp::kLoadInstrumentKey), juce::String(elsewhere.file("Kit")));

    // A stored folder that is no full path is not a place to start.
    processor->settings->setValue(CVesp::kLoadInstrumentKey, "relative/folder");
    editor.doubleClick(1);
    EXPECT_EQ(editor.dialogs.requests.back().startFolder,
              juce::File(getPluginFilePath(getPluginModulePath())).getParentDirectory());
}

TEST_F(EditorDialogsTest, ADoubleClickElsewhereThanOnTheInstrumentLabelOpensNoChooser)
{
    makeLibrary({ { "a.zub", "Alpha" } });
    Editor editor(*processor);
    editor.doubleClick(2);
    // A double-click on the group label or on the editor itself opens nothing; only the instrument
    // label opens the chooser.
    editor.gui.mouseDoubleClick(guitest::mouseAt(editor.gui, 1, 1, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE(editor.dialogs.requests.empty());
}

TEST_F(EditorDialogsTest, LoadInstrumentStartsBesideThePluginAndKeepsNoFolder)
{
    makeLibrary({ { "a.zub", "Alpha" } });
    fixtures::TempDir elsewhere;
    const juce::String outside = plugintest::writeInstrument(elsewhere.file("outside.zub"),
                                                             instrumentWithLayout("Outside", kPanel));
    Editor editor(*processor);

    // Both rounds start beside the plugin even after a file was chosen: round 0 loads it, round 1
    // cancels.
    for (int round = 0; round < 2; ++round)
    {
        editor.click(3);
        pumpPendingMessages();
        const auto& request = editor.dialogs.requests.back();
        EXPECT_EQ(request.kind, "file");
        EXPECT_EQ(request.title, "Load Instrument");
        EXPECT_EQ(request.pattern, "*.zub");
        EXPECT_EQ(request.startFolder, juce::File(getPluginFilePath(getPluginModulePath())).getParentDirectory());
        ASSERT_TRUE(editor.dialogs.answerChooser(round == 0 ? std::optional<juce::String>(outside) : std::nullopt));
    }
    EXPECT_TRUE(loadRequestReaches(outside));
    // This chooser never writes the load-instrument key.
    EXPECT_EQ(loadInstrumentSetting(), "(absent)");
}

TEST_F(EditorDialogsTest, TheChosenInstrumentFolderBecomesTheLibraryEachRealFolderOnce)
{
    // The base's processor found nothing: the overlay offers the folder chooser.
    Editor editor(*processor);
    ASSERT_NE(editor.gui.noInstrumentsOverlay, nullptr);
    ASSERT_TRUE(editor.gui.noInstrumentsOverlay->isVisible());

    fixtures::TempDir chosen;
    plugintest::writeInstrument(chosen.file("one.zub"), instrumentWithLayout("One", kPanel));
    plugintest::writeInstrument(chosen.file("Sub/two.zub"), instrumentWithLayout("Two", kPanel));
    // Links are followed, but a link back up is not searched again.
    ASSERT_EQ(symlink(chosen.path().c_str(), chosen.file("Sub/back-up").c_str()), 0);

    editor.gui.noInstrumentsOverlay->chooseFolderButton.triggerClick();
    // The button's chooser request arrives through the message loop, so the test pumps until it is
    // pending.
    ASSERT_TRUE(plugintest::pumpMessagesUntil([&] { return editor.dialogs.pendingChooser != nullptr; }));
    const auto& request = editor.dialogs.requests.back();
    EXPECT_EQ(request.kind, "folder");
    EXPECT_EQ(request.title, "Locate instrument folder");
    EXPECT_EQ(request.startFolder, juce::File::getSpecialLocation(juce::File::userHomeDirectory));

    ASSERT_TRUE(editor.dialogs.answerChooser(juce::String(chosen.path())));
    // Files are listed top folder first and then Sub; the first is loaded, which hides the
    // overlay, shows the panel and stores the folder in the settings file.
    EXPECT_EQ(processor->getInstrumentFiles(),
              juce::StringArray(juce::String(chosen.file("one.zub")), juce::String(chosen.file("Sub/two.zub"))));
    EXPECT_TRUE(loadRequestReaches(chosen.file("one.zub")));
    pumpPendingMessages();
    EXPECT_FALSE(editor.gui.noInstrumentsOverlay->isVisible());
    EXPECT_TRUE(editor.gui.playerPanel->isVisible());
    EXPECT_EQ(plugintest::readSetting(home.settingsFile(), CVesp::getInstrumentFolderKey(), {}),
              juce::String(chosen.path()));
}

TEST_F(EditorDialogsTest, AFolderThatIsMissingEmptyOrCancelledChangesNothing)
{
    Editor editor(*processor);
    fixtures::TempDir empty;
    // Cancelled, empty, missing, a real folder holding no instruments, and a relative path.
    const std::optional<juce::String> answers[] = { std::nullopt, juce::String(), juce::String(empty.file("gone")),
                                                    juce::String(empty.path()), juce::String("relative") };
    for (const auto& answer : answers)
    {
        editor.gui.chooseInstrumentFolder();
        ASSERT_TRUE(editor.dialogs.answerChooser(answer));
        pumpPendingMessages();
        EXPECT_TRUE(processor->getInstrumentFiles().isEmpty());
        EXPECT_EQ(processor->loaderPool.getNumJobs(), 0);
        EXPECT_TRUE(editor.gui.noInstrumentsOverlay->isVisible());
    }
    // None of these answers stores a folder.
    EXPECT_EQ(plugintest::readSetting(home.settingsFile(), CVesp::getInstrumentFolderKey(), "(absent)"), "(absent)");
}

TEST_F(EditorDialogsTest, AChosenFolderWhoseNameHoldsTheListSeparatorStaysOneFolder)
{
    Editor editor(*processor);
    fixtures::TempDir parent;
    const std::string folder = parent.file("Keys;Pads");
    const juce::String path = plugintest::writeInstrument(folder + "/pad.zub", instrumentWithLayout("Pad", kPanel));

    editor.gui.chooseInstrumentFolder();
    ASSERT_TRUE(editor.dialogs.answerChooser(juce::String(folder)));
    // The ";" in the folder name does not split it into two folders.
    EXPECT_EQ(processor->getInstrumentFiles(), juce::StringArray(path));
    EXPECT_TRUE(loadRequestReaches(path));

    // The next instance finds it again.
    auto next = std::make_unique<CVesp>();
    EXPECT_EQ(next->getInstrumentFiles(), juce::StringArray(path));
    EXPECT_TRUE(waitForLoader(*next));
}

TEST_F(EditorDialogsTest, AnAnswerAfterTheEditorRebuiltItsPanelUsesTheNewInstrument)
{
    makeLibrary({ { "a.zub", "Alpha" }, { "b.zub", "Beta" } }, 2);
    Editor editor(*processor);
    // The group menu is requested for Alpha and left unanswered while Beta loads.
    editor.press(2); // the group menu of Alpha

    processor->loadInstrument(1, {}, {}, false);
    ASSERT_TRUE(loadRequestReaches(file("b.zub")));
    // Item 2 is applied to the groups of the instrument loaded when the answer comes, Beta's group
    // 1.
    ASSERT_TRUE(editor.dialogs.answerMenu(2));
    KelInstrument& instrument = processor->instrument;
    EXPECT_EQ(instrument.getActiveGroups(), std::vector<KelGroup*> { instrument.groups[1] });
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 1);
}

// ---- The real dialogs, on a display ------------------------------------------------------------------

TEST_F(EditorDialogsTest, OnDisplayTheRealMenuOpensFromTheLabelAndClosesUnansweredWithItsEditor)
{
    // Keeps X errors from ending the test process; without a display the test is skipped.
    const xwindow::ScopedErrorHandler xErrors;
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";
    makeLibrary({ { "a.zub", "Alpha" }, { "b.zub", "Beta" } });
    const juce::String requested = processor->getRequestedInstrumentPath();
    auto& modal = *juce::ModalComponentManager::getInstance();
    {
        // Scoped so the editor is gone before the checks: its menu must close unanswered and
        // request no load.
        CVespGUI editor(*processor);
        editor.addToDesktop(0);
        editor.setVisible(true);
        editor.mouseDown(guitest::mouseAt(*withId(editor.playerPanel->labels, 1), 5, 5));
        EXPECT_TRUE(plugintest::pumpMessagesUntil([&] { return modal.getNumModalComponents() == 1; }));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isShowing());
        guitest::saveSnapshot(guitest::snapshot(*menu), "editor-instrument-menu");
        editor.removeFromDesktop();
    }
    EXPECT_TRUE(plugintest::pumpMessagesUntil([&] { return modal.getNumModalComponents() == 0; }));
    pumpPendingMessages();
    EXPECT_EQ(processor->getRequestedInstrumentPath(), requested);
}

TEST_F(EditorDialogsTest, OnDisplayTheAboutButtonOpensTheAboutBox)
{
    const xwindow::ScopedErrorHandler xErrors;
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";
    makeLibrary({ { "a.zub", "Alpha" } });
    CVespGUI editor(*processor);
    withId(editor.playerPanel->buttons, 8)->triggerClick();
    // The box opens through the message loop, so the test pumps until it exists.
    ASSERT_TRUE(plugintest::pumpMessagesUntil([&] { return processor->aboutBox != nullptr; }));
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), processor->aboutBox.getComponent());
    EXPECT_EQ(processor->aboutBox->getName(), "Palovine");
    EXPECT_EQ(processor->getAboutText(), "Vendor: Velloran Tests\nEngine Version: 2.84\nPlayer Version: 2.84");
    // Cancel closes the box, and the processor's reference to it becomes null.
    processor->aboutBox->triggerButtonClick("Cancel");
    EXPECT_TRUE(plugintest::pumpMessagesUntil([&] { return processor->aboutBox == nullptr; }));
}

// The mouse as the display delivers it, through the editor's window.
TEST_F(EditorDialogsTest, OnDisplayADoubleClickOnTheInstrumentNameOpensTheChooserAndNoMenuStaysOpen)
{
    const xwindow::ScopedErrorHandler xErrors;
    if (!guitest::hasDisplay())
        GTEST_SKIP() << "no display";
    makeLibrary({ { "a.zub", "Alpha" }, { "b.zub", "Beta" } });
    Editor editor(*processor);
    editor.gui.addToDesktop(0);
    editor.gui.setVisible(true);
    auto* peer = editor.gui.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto centre = editor.gui.getLocalPoint(&editor.label(1), editor.label(1).getLocalBounds().getCentre()).toFloat();
    bool menuAnswered = false;
    // Event times are start + 50 ms per step, all close enough together to count as one
    // double-click.
    const auto start = juce::Time::currentTimeMillis();
    // Presses and releases 50 ms apart: well within a double-click.
    const auto mouse = [&](bool down, int step)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, centre,
                               down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               start + 50 * step);
        pumpPendingMessages();
    };

    // A move without a button first, then the press that opens the instrument menu.
    mouse(false, 0);
    mouse(true, 1);
    ASSERT_EQ(editor.dialogs.requests.size(), 1u);
    EXPECT_EQ(editor.dialogs.requests[0].kind, "menu");
    const auto firstMenu = std::move(editor.dialogs.pendingMenu);
    // The recorded callback is moved aside and replaced, so the test sees which item id the menu
    // is closed with; 0 means no item was chosen.
    editor.dialogs.pendingMenu = [&](int itemId) { menuAnswered = itemId == 0; };
    // Release, press, release: the second press completes the double-click, which opens the
    // chooser and closes the menu.
    mouse(false, 2);
    mouse(true, 3);
    mouse(false, 4);

    // The first press's menu, then the chooser; the menu was closed unanswered.
    ASSERT_EQ(editor.dialogs.requests.size(), 2u);
    EXPECT_EQ(editor.dialogs.requests[1].kind, "file");
    EXPECT_EQ(editor.dialogs.requests[1].title, "Open Instrument");
    EXPECT_TRUE(menuAnswered);
    editor.gui.removeFromDesktop();
}
