// The editor's menus and file choosers, the group selection, the clicks on
// the instrument and group labels, and the about box. Menus and choosers
// answer later (there are no modal loops): by then a load may have rebuilt
// the panel, so the answers use only the processor and the engine.

#include "CVespGUI.h"

#include "CVesp.h"
#include "EditorMenus.h"
#include "model/KelInstrument.h"

using namespace PlayerControls;

namespace
{
// A folder list names folders separated by ";": a folder whose path holds
// one is quoted, so that it stays one folder.
juce::String asFolderList(const juce::String& folder)
{
    return folder.containsChar(';') ? folder.quoted() : folder;
}
} // namespace

juce::File CVespGUI::getPluginFileFolder()
{
    const juce::String pluginFile = getPluginFilePath(getPluginModulePath());
    if (!juce::File::isAbsolutePath(pluginFile))
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return juce::File(pluginFile).getParentDirectory();
}

// ---- Label clicks ----------------------------------------------------------------------------

void CVespGUI::mouseDown(const juce::MouseEvent& event)
{
    if (event.eventComponent == nullptr)
        return;
    switch (PlayerLabelContent(getControlId(*event.eventComponent)))
    {
    case PlayerLabelContent::instrumentName:
        // The second press of a double-click opens a file chooser instead (mouseDoubleClick).
        if (event.getNumberOfClicks() < 2)
            showInstrumentMenu();
        break;
    case PlayerLabelContent::currentGroupName: showGroupMenu(); break;
    default: break;
    }
}

void CVespGUI::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (event.eventComponent == nullptr
        || getControlId(*event.eventComponent) != int(PlayerLabelContent::instrumentName))
        return;
    // The first press opened the instrument menu: it goes, unanswered.
    dialogs->dismissMenu();
    showOpenInstrumentChooser();
}

// ---- Menus -------------------------------------------------------------------------------------

void CVespGUI::showInstrumentMenu()
{
    juce::StringArray files;
    juce::StringArray names;
    juce::String loadedPath;
    {
        // The list, its names and the loaded path as one picture.
        const juce::ScopedLock hold(processor->stateLock);
        files = processor->instrumentFiles;
        for (const auto& path : files)
            names.add(processor->instrumentNames.contains(path) ? processor->instrumentNames[path] : juce::String());
        loadedPath = processor->currentInstrumentPath;
    }

    CVesp* const owner = processor;
    dialogs->showMenu(buildInstrumentMenu(files, names, loadedPath), [owner](int itemId)
    {
        // Item i + 1 is program i of the list as it is now.
        if (itemId != 0)
            owner->loadInstrument(itemId - 1, {}, {}, false);
    });
}

void CVespGUI::showGroupMenu()
{
    // The loader owns the groups until the load ends.
    if (processor->isLoading.load())
        return;
    dialogs->showMenu(buildGroupMenu(processor->instrument), [this](int itemId)
    {
        if (itemId != 0)
            selectGroup(itemId - 1);
    });
}

void CVespGUI::selectGroup(int index)
{
    if (processor->isLoading.load())
        return;
    processor->instrument.selectGroup(index);
}

// ---- File choosers -------------------------------------------------------------------------------

void CVespGUI::loadChosenInstrument(const std::optional<juce::String>& path)
{
    if (path.has_value() && path->isNotEmpty())
        processor->loadInstrument(-1, *path, {}, false);
}

void CVespGUI::showLoadInstrumentChooser()
{
    dialogs->chooseFileToOpen(kLoadInstrumentTitle, getPluginFileFolder(), kInstrumentFilePattern,
                              [this](std::optional<juce::String> path) { loadChosenInstrument(path); });
}

void CVespGUI::showOpenInstrumentChooser()
{
    // A stored folder that is not a full path (a damaged settings file) is not used.
    const juce::String stored = processor->settings->getValue(CVesp::kLoadInstrumentKey, {});
    const juce::File start = stored.isNotEmpty() && juce::File::isAbsolutePath(stored) ? juce::File(stored)
                                                                                        : getPluginFileFolder();
    dialogs->chooseFileToOpen(kOpenInstrumentTitle, start, kInstrumentFilePattern,
                              [this](std::optional<juce::String> path)
    {
        loadChosenInstrument(path);
        if (!path.has_value() || path->isEmpty() || !juce::File::isAbsolutePath(*path))
            return;
        // The settings file saves itself a little later.
        processor->settings->setValue(CVesp::kLoadInstrumentKey,
                                      juce::File(*path).getParentDirectory().getFullPathName());
    });
}

void CVespGUI::chooseInstrumentFolder()
{
    dialogs->chooseFolder(kLocateFolderTitle, juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                          [this](std::optional<juce::String> path)
    {
        if (!path.has_value() || path->isEmpty() || !juce::File::isAbsolutePath(*path) || !juce::File(*path).exists())
            return;
        // A folder with instruments becomes the list and loads its first one;
        // one without changes nothing.
        processor->scanInstrumentFolder(asFolderList(*path));
    });
}

// ---- About box ----------------------------------------------------------------------------------

void CVespGUI::showAboutBox()
{
    processor->showAboutBox();
}
