#pragma once
// Finding files below folders: the instrument folder scan and the search for
// missing samples.
//
// A folder list is one text of folders separated by ";", where text inside
// double quotes stays in one folder ("/a;b" is one folder); each folder is
// trimmed and unquoted, and empty ones are dropped. Duplicates stay.
//
// Searches go down into every sub-folder, following symbolic links to
// folders, but never into a folder they have already searched under the same
// starting folder, so a link that points back up (a cycle) ends the descent
// instead of repeating it forever. File names match a wildcard pattern ("*"
// and "?") without regard to case, as they do on Windows, where instrument
// libraries come from: "Piano.ZUB" matches "*.zub".

#include <juce_core/juce_core.h>

// The folders of a folder list, in order.
juce::StringArray splitFolderList(const juce::String& folderList);

// Appends the files (not folders) below `folder` whose names match `pattern`,
// at any depth, in directory order, descending into each sub-folder where it
// is met. Stops once `results` holds `limit` files (no limit when negative).
// A folder that does not exist, or a relative path, adds nothing.
void findFilesBelow(const juce::File& folder, const juce::String& pattern, juce::Array<juce::File>& results,
                    int limit = -1);

// The full path of the first file found below the folders of the list, in
// list order, whose name matches `pattern`; empty text when there is none.
juce::String findFileInFolders(const juce::String& folderList, const juce::String& pattern);

// The folder a list entry names, or a non-existent file for a relative path.
juce::File folderFromListEntry(const juce::String& entry);
