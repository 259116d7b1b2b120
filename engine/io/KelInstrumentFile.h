#pragma once
// Helpers of the instrument-file reader (KelInstrument::loadInstrument and
// KelInstrument::readInstrumentInfo, in KelInstrumentFile.cpp): string fields
// and the resolution of stored sample paths.
//
// An instrument file, in order: "ZUB ", version (int32, 200 or more), embedded
// flag (byte), name, maker, the 592-byte instrument record, extra text, image
// length (int32) and image, layout, string count (int32) and strings, group
// count (int32), then per group: name, the 580-byte group record, zone count
// (int32), and per zone: sample path, an embedded sample block (embedded files
// only, when the path is empty or new), the 608-byte zone record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Length limits of the string fields, without their NUL.
constexpr size_t kelStringFieldLimit = 1024;
constexpr size_t kelLayoutFieldLimit = 52428800;

constexpr char kelInstrumentMagic[4] = { 'Z', 'U', 'B', ' ' };
constexpr int32_t kelMinInstrumentVersion = 200;

// Reads one string field: bytes up to a NUL, the end of the file, or limit + 1
// bytes, whichever comes first. The NUL is consumed and not returned; when
// limit + 1 bytes came without one, the next field starts right after them.
// The string never holds more than the file delivered.
std::string readFileString(FILE* file, size_t limit);

// The path to open for a stored sample path and the instrument file's path.
std::string resolveSamplePath(const std::string& storedPath, const std::string& instrumentPath);
