/*
 * Writes and reads the parts of the saved-state block: the NUL-ended path field, the split of a
 * block at its first NUL, little-endian integer fields, and the size check that must pass before
 * group records are read.
 */
#include "VespStateBlob.h"

#include <cstring>

namespace VespStateBlob
{
void appendPath(juce::MemoryBlock& destination, const juce::String& path)
{
    // A saved relative path (from an older state) stays as it was written.
    const juce::String fullPath = juce::File::isAbsolutePath(path) ? juce::File(path).getFullPathName() : path;
    char buffer[kPathFieldBytes];
    // The count includes the NUL; the text is cut at a whole character.
    const size_t written = fullPath.copyToUTF8(buffer, sizeof buffer);
    destination.append(buffer, written);
}

bool split(const void* data, size_t size, juce::String& path, juce::MemoryBlock& settings)
{
    path.clear();
    settings.reset();
    if (data == nullptr || size == 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    if (nul == nullptr)
        return false;
    // For "/a.zub", a NUL and 600 settings bytes (607 in all), pathBytes is 6 and the settings
    // part gets the 600 bytes after the NUL; a block that is only a NUL gives an empty path and
    // empty settings.
    const size_t pathBytes = size_t(static_cast<const char*>(nul) - bytes);
    path = juce::String::fromUTF8(bytes, int(pathBytes));
    settings.append(bytes + pathBytes + 1, size - pathBytes - 1);
    return true;
}

int32_t readInt32(const juce::MemoryBlock& block, size_t offset)
{
    jassert(offset + 4 <= block.getSize());
    const auto* at = static_cast<const uint8_t*>(block.getData()) + offset;
    // Built byte by byte, so the result does not depend on the host's byte order or on the
    // offset's alignment.
    return int32_t(uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24));
}

bool isWellFormed(const juce::MemoryBlock& settings)
{
    if (settings.getSize() < kGroupsOffset)
        return false;
    const int64_t groups = readInt32(settings, kGroupCountOffset);
    // For G = 2 the part needs 600 + 1160 = 1760 bytes; a negative count from a damaged block
    // fails here instead of passing the size test.
    return groups >= 0 && int64_t(kGroupsOffset) + int64_t(kGroupRecordBytes) * groups <= int64_t(settings.getSize());
}
} // namespace VespStateBlob
