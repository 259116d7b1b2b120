// The instrument library: the folder scan, the program list the host sees,
// and the display names read from the instrument files' headers.

#include "CVesp.h"

#include "FolderSearch.h"

#include <algorithm>

namespace
{
const char* const kInstrumentPattern = "*.zub";

// Program order: natural order of the upper-cased full paths (digit runs by
// value, case ignored, other characters before letters and digits).
bool comesBefore(const juce::String& a, const juce::String& b)
{
    return a.toUpperCase().compareNatural(b.toUpperCase()) < 0;
}

// The name a program shows: the header's name, or the file's name when the
// header names none (hosts refuse programs without a name).
juce::String programNameFor(const juce::String& path, const std::string& headerName)
{
    const juce::String name = juce::String::fromUTF8(headerName.data(), int(headerName.size()));
    if (name.isNotEmpty())
        return name;
    const juce::File file(path);
    return file.getFileNameWithoutExtension().isNotEmpty() ? file.getFileNameWithoutExtension() : file.getFileName();
}
} // namespace

void CVesp::scanInstrumentFolder(const juce::String& folderList)
{
    // The disk is searched without the lock; the new library replaces the
    // old one in one step, so that host threads see either.
    juce::StringArray files;
    for (const auto& folder : splitFolderList(folderList))
    {
        juce::Array<juce::File> found;
        findFilesBelow(folderFromListEntry(folder), kInstrumentPattern, found);
        for (const auto& file : found)
            files.add(file.getFullPathName());
    }
    std::sort(files.begin(), files.end(), comesBefore);

    // Files whose header gives no maker text are left out; the vendor text is
    // the maker text of the last file examined.
    juce::HashMap<juce::String, juce::String> names(101);
    juce::String lastMaker = vendorName;
    for (int i = 0; i < files.size();)
    {
        const std::string path = toStdString(files[i]);
        std::string maker;
        KelInstrument::readInstrumentInfo(path, maker, true);
        lastMaker = juce::String::fromUTF8(maker.data(), int(maker.size()));
        if (maker.empty())
        {
            files.remove(i);
            continue;
        }
        std::string name;
        KelInstrument::readInstrumentInfo(path, name, false);
        names.set(files[i], programNameFor(files[i], name));
        ++i;
    }

    {
        const juce::ScopedLock hold(stateLock);
        instrumentFiles.swapWith(files);
        instrumentNames.swapWith(names);
        instrumentFolder = folderList;
        vendorName = lastMaker;
        currentProgram = -1;
    }

    if (getNumPrograms() == 0)
        return; // no load, the setting keeps its value, the engine its instrument

    loadInstrument(0, {}, {}, false);
    settings->setValue(getInstrumentFolderKey(), folderList);
    settings->saveIfNeeded();
}

int CVesp::getNumPrograms()
{
    const juce::ScopedLock hold(stateLock);
    return instrumentFiles.size();
}

int CVesp::getCurrentProgram()
{
    const juce::ScopedLock hold(stateLock);
    return std::max(0, instrumentFiles.indexOf(currentInstrumentPath));
}

void CVesp::setCurrentProgram(int index)
{
    loadInstrument(index, {}, {}, false);
}

const juce::String CVesp::getProgramName(int index)
{
    const juce::ScopedLock hold(stateLock);
    const juce::String path = instrumentFiles[index];
    return instrumentNames.contains(path) ? instrumentNames[path] : juce::String();
}

juce::StringArray CVesp::getInstrumentFiles() const
{
    const juce::ScopedLock hold(stateLock);
    return instrumentFiles;
}

juce::String CVesp::getCurrentInstrumentPath() const
{
    const juce::ScopedLock hold(stateLock);
    return currentInstrumentPath;
}

juce::String CVesp::getRequestedInstrumentPath() const
{
    const juce::ScopedLock hold(stateLock);
    return requestedInstrumentPath;
}

int CVesp::getCurrentProgramIndex() const
{
    const juce::ScopedLock hold(stateLock);
    return currentProgram;
}

juce::String CVesp::getVendorName() const
{
    const juce::ScopedLock hold(stateLock);
    return vendorName;
}
