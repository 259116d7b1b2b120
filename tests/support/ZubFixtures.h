#pragma once
// The instrument-file writer (tools/writers/ZubWriter.h) under the tests' own
// namespace, and damage made from a good file through its field map: cut it
// at any byte, overwrite any count, break a sample block's header.
//
//   fixtures::ZubFile file;
//   file.addGroup("Main").addZone("Samples\\C4.wav", fixtures::zoneRecord(44100, 60, 72));
//   fixtures::ZubImage image = fixtures::buildZub(file);
//   fixtures::overwriteInt32(image, "groupCount", -1);      // damage it
//   fixtures::writeFile(dir.file("keys.zub"), image.bytes);

#include "WaveFixtures.h"
#include "ZubWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fixtures
{
// The first `size` bytes (all of them when the file is shorter).
Bytes truncated(const Bytes& bytes, size_t size);
// Overwrites 4 or 8 bytes at `offsetInField` of the named field; false when the field is absent or too short.
bool overwriteInt32(ZubImage& image, const std::string& fieldName, int32_t value, uint64_t offsetInField = 0);
bool overwriteInt64(ZubImage& image, const std::string& fieldName, int64_t value, uint64_t offsetInField = 0);

// Header fields of a sample block to overwrite; unset ones keep their bytes.
struct BlockHeaderDamage
{
    std::optional<int32_t> format;
    std::optional<int32_t> sampleRate;
    std::optional<int32_t> channels;
    std::optional<int64_t> frames;
};
// Damages the header of a block field (zoneField(i, j, "block")).
bool damageBlockHeader(ZubImage& image, const std::string& blockField, const BlockHeaderDamage& damage);
} // namespace fixtures
