#pragma once
// The processor's saved state, one raw block without header or version:
//
//   offset      size         content
//   0           n (1..4096)  the instrument file's full path, UTF-8, at most
//                            4095 bytes cut at a whole character, then a NUL
//                            (the NUL alone when no instrument is loaded)
//   n           592          KelInstrumentParams, byte for byte
//   n + 592     4            int32 G: the number of groups
//   n + 596     4            int32: the current group's position, -1 for none
//   n + 600     580 x G      KelGroupParams of every group, in order
//
// All little-endian. The part after the path is the settings part; a
// well-formed one holds 600 + 580 x G bytes (more are ignored).

#include "model/KelGroup.h"
#include "model/KelInstrumentParams.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace VespStateBlob
{
constexpr size_t kPathFieldBytes = 4096; // text and NUL
constexpr size_t kInstrumentRecordBytes = sizeof(KelInstrumentParams);
constexpr size_t kGroupCountOffset = 592;
constexpr size_t kCurrentGroupOffset = 596;
constexpr size_t kGroupsOffset = 600;
constexpr size_t kGroupRecordBytes = sizeof(KelGroupParams);

static_assert(kInstrumentRecordBytes == 592, "the settings part starts with the 592-byte instrument record");
static_assert(kGroupRecordBytes == 580, "group records are 580 bytes each");

// Appends the path field: `path` (as a full path name when it is absolute),
// at most 4095 bytes of UTF-8 cut at a whole character, and a NUL.
void appendPath(juce::MemoryBlock& destination, const juce::String& path);

// Splits a block into its path (the text before the first NUL) and its
// settings part (the bytes after it). False, with both left empty, for a null
// or empty block and for one without a NUL.
bool split(const void* data, size_t size, juce::String& path, juce::MemoryBlock& settings);

// A settings part that holds at least 600 bytes, a group count G of 0 or more,
// and 600 + 580 x G bytes (computed in 64 bits).
bool isWellFormed(const juce::MemoryBlock& settings);

// Little-endian int32 at `offset` of a block that holds it.
int32_t readInt32(const juce::MemoryBlock& block, size_t offset);
} // namespace VespStateBlob
