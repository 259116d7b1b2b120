/*
 * Builds the instrument and group popup menus from plain lists and the instrument, so the caller
 * gathers the data first and the menus keep no reference to it. Item ids start at 1 because a JUCE
 * popup menu answers 0 when it is dismissed.
 */
#include "EditorMenus.h"

#include "model/KelGroup.h"
#include "model/KelInstrument.h"

juce::String getMenuFolderKey(const juce::String& path)
{
    // Examples: "a/b/c.kel" gives "a/b", "/c.kel" gives "/", and "c.kel" gives itself.
    const int slash = path.lastIndexOfChar('/');
    if (slash < 0)
        return path;
    if (slash == 0)
        return "/";
    return path.substring(0, slash);
}

juce::String getMenuFolderTitle(const juce::String& folderKey)
{
    // With no "/" the index is -1 and the whole key is used; the key "/" gives an empty title.
    const juce::String name = folderKey.substring(folderKey.lastIndexOfChar('/') + 1);
    const int dot = name.lastIndexOfChar('.');
    return dot < 0 ? name : name.substring(0, dot);
}

juce::PopupMenu buildInstrumentMenu(const juce::StringArray& files, const juce::StringArray& names,
                                    const juce::String& loadedPath)
{
    // Folder keys in the order of their first appearance, each with its paths in list order.
    juce::StringArray keys;
    juce::Array<juce::Array<int>> members;
    for (int i = 0; i < files.size(); ++i)
    {
        const juce::String key = getMenuFolderKey(files[i]);
        int k = keys.indexOf(key);
        if (k < 0)
        {
            k = keys.size();
            keys.add(key);
            members.add({});
        }
        members.getReference(k).add(i);
    }

    juce::PopupMenu menu;
    // All files sit in one folder, or there is only one file: no sub-menu, and each id follows the
    // list position directly.
    if (keys.size() == 1)
    {
        for (int i = 0; i < files.size(); ++i)
            menu.addItem(i + 1, names[i], true, files[i] == loadedPath);
        return menu;
    }

    for (int k = 0; k < keys.size(); ++k)
    {
        juce::PopupMenu folder;
        for (const int i : members[k])
        {
            // A path listed twice (one folder named twice) stands for its first program.
            const int program = files.indexOf(files[i]);
            folder.addItem(program + 1, names[i], true, files[i] == loadedPath);
        }
        // Two folders with the same last name, such as a/Brass and b/Brass, give two sub-menus
        // with the same title.
        menu.addSubMenu(getMenuFolderTitle(keys[k]), folder, true, juce::Image(), false);
    }
    return menu;
}

juce::PopupMenu buildGroupMenu(const KelInstrument& instrument)
{
    juce::PopupMenu menu;
    for (int i = 0; i < instrument.getNumGroups(); ++i)
    {
        const KelGroup* group = instrument.getGroup(i);
        // The name is built from its bytes and length, so it needs no terminating zero.
        const juce::String name = juce::String::fromUTF8(group->name.data(), int(group->name.size()));
        menu.addItem(i + 1, name, true, group == instrument.getCurrentGroup());
    }
    return menu;
}
