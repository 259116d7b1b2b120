#include "FolderSearch.h"

#include <filesystem>
#include <set>
#include <string>

namespace
{
// The real path of a folder (links resolved), used to tell folders apart.
std::string realPathOf(const juce::File& folder)
{
    std::error_code error;
    const auto real = std::filesystem::canonical(std::filesystem::path(folder.getFullPathName().toStdString()), error);
    return error ? std::string() : real.string();
}

// Depth first, each sub-folder searched where it is met.
void collect(const juce::File& folder, const juce::String& pattern, juce::Array<juce::File>& results, int limit,
             std::set<std::string>& searched)
{
    const std::string real = realPathOf(folder);
    if (real.empty() || !searched.insert(real).second)
        return;

    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (limit >= 0 && results.size() >= limit)
            return;
        const juce::File& file = entry.getFile();
        if (entry.isDirectory())
            collect(file, pattern, results, limit, searched);
        else if (file.getFileName().matchesWildcard(pattern, true))
            results.add(file);
    }
}
} // namespace

juce::StringArray splitFolderList(const juce::String& folderList)
{
    // The way juce::FileSearchPath reads a search path, without its
    // conversion of each folder to a file (which expects absolute paths).
    juce::StringArray folders;
    folders.addTokens(folderList, ";", "\"");
    folders.trim();
    folders.removeEmptyStrings();
    for (auto& folder : folders)
        folder = folder.unquoted();
    return folders;
}

juce::File folderFromListEntry(const juce::String& entry)
{
    return juce::File::isAbsolutePath(entry) ? juce::File(entry) : juce::File();
}

void findFilesBelow(const juce::File& folder, const juce::String& pattern, juce::Array<juce::File>& results, int limit)
{
    if (folder == juce::File() || !folder.isDirectory())
        return;
    std::set<std::string> searched;
    collect(folder, pattern, results, limit, searched);
}

juce::String findFileInFolders(const juce::String& folderList, const juce::String& pattern)
{
    // The first match is the answer: the search stops there.
    juce::Array<juce::File> found;
    for (const auto& folder : splitFolderList(folderList))
    {
        findFilesBelow(folderFromListEntry(folder), pattern, found, 1);
        if (!found.isEmpty())
            return found.getFirst().getFullPathName();
    }
    return {};
}
