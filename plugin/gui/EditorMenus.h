#pragma once
// The editor's two menus, built from what they show:
//
// - the instrument menu lists the processor's instrument files as programs:
//   item i + 1 is program i. Files of one folder give a flat menu; files of
//   several folders give one sub-menu per folder, in the order the folders
//   first appear in the list, each titled with the folder's name without its
//   extension ("Brass.old" gives "Brass"). The loaded instrument is ticked.
// - the group menu lists the instrument's groups: item i + 1 is group i, the
//   current group ticked.
//
// An empty list gives an empty menu. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class KelInstrument;

// The folder a path is filed under in the instrument menu: the path up to
// its last "/" (without it); "/" for a path whose only "/" is its first
// character; the whole path when it has no "/".
juce::String getMenuFolderKey(const juce::String& path);

// The title of a folder's sub-menu: the text after the key's last "/", cut
// before its last "." when there is one.
juce::String getMenuFolderTitle(const juce::String& folderKey);

// `files` in program order, `names` their display names (names[i] for
// files[i]; empty text where there is none), `loadedPath` the path of the
// loaded instrument (ticked).
juce::PopupMenu buildInstrumentMenu(const juce::StringArray& files, const juce::StringArray& names,
                                    const juce::String& loadedPath);

// The instrument's groups by name (UTF-8), in order.
juce::PopupMenu buildGroupMenu(const KelInstrument& instrument);
