/*
 * Makes damaged instrument images for tests: integers are encoded with ByteWriter and copied over
 * a field found through the image's field map, only when they fit.
 */
#include "ZubFixtures.h"

#include "io/KelEmbeddedSoundFile.h"

#include <algorithm>

namespace fixtures
{
namespace
{
bool overwrite(ZubImage& image, const std::string& fieldName, uint64_t offsetInField, const Bytes& value)
{
    const ZubField* entry = image.field(fieldName);
    // A write is refused unless it fits inside the field and the field lies within the image; e.g.
    // 4 bytes at offset 2 of a 4-byte field end at 6 and are refused.
    if (entry == nullptr || offsetInField + value.size() > entry->size
        || entry->offset + offsetInField + value.size() > image.bytes.size())
        return false;
    std::copy(value.begin(), value.end(), image.bytes.begin() + std::ptrdiff_t(entry->offset + offsetInField));
    return true;
}
} // namespace

Bytes truncated(const Bytes& bytes, size_t size)
{
    // A size beyond the end returns the whole copy instead of reading past it.
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size())));
}

bool overwriteInt32(ZubImage& image, const std::string& fieldName, int32_t value, uint64_t offsetInField)
{
    ByteWriter w;
    w.i32(value);
    return overwrite(image, fieldName, offsetInField, w.bytes());
}

bool overwriteInt64(ZubImage& image, const std::string& fieldName, int64_t value, uint64_t offsetInField)
{
    ByteWriter w;
    w.i64(value);
    return overwrite(image, fieldName, offsetInField, w.bytes());
}

bool damageBlockHeader(ZubImage& image, const std::string& blockField, const BlockHeaderDamage& damage)
{
    // Every requested field is tried even after a failure; the result is false if any write was
    // refused.
    bool ok = true;
    if (damage.format)
        ok = overwriteInt32(image, blockField, *damage.format, offsetof(KelEmbeddedSampleHeader, format)) && ok;
    if (damage.sampleRate)
        ok = overwriteInt32(image, blockField, *damage.sampleRate, offsetof(KelEmbeddedSampleHeader, sampleRate)) && ok;
    if (damage.channels)
        ok = overwriteInt32(image, blockField, *damage.channels, offsetof(KelEmbeddedSampleHeader, channels)) && ok;
    if (damage.frames)
        ok = overwriteInt64(image, blockField, *damage.frames, offsetof(KelEmbeddedSampleHeader, frames)) && ok;
    return ok;
}
} // namespace fixtures
