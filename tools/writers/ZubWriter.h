#pragma once
// Instrument files (.zub) built field by field, for the demo generator, the
// tests and the fuzzer, with a map of where every field landed (so that tests
// can damage a good file: tests/support/ZubFixtures.h). Not part of the plug-in.
//
//   writers::ZubFile file;                           // "ZUB ", version 200, wave-file samples
//   file.name = "Keys";
//   writers::ZubGroup& group = file.addGroup("Main");
//   group.addZone("Samples\\C4.wav", writers::zoneRecord(44100, 60, 72));
//   writers::writeZub("keys.zub", file);             // or buildZub(file) in memory
//
// An embedded instrument sets `embedded`, matches the record's sample format
// to its blocks (format 2 with use16Bit, 4 without), and gives each zone that
// carries a block its bytes (sampleBlock16, sampleBlockFloat, or any bytes).
//
// Field names in the map: "magic", "version", "embedded", "name", "maker",
// "settings", "extraText", "imageLength", "image", "layout", "stringCount",
// "string[i]", "groupCount", then groupField(i, "name" | "settings" |
// "zoneCount") and zoneField(i, j, "path" | "block" | "settings"). A string
// field's size includes its NUL.

#include "WaveWriter.h"

#include "io/KelInstrumentFile.h"
#include "model/KelGroup.h"
#include "model/KelInstrumentParams.h"
#include "model/KelZone.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace writers
{
// ---- Records ---------------------------------------------------------------

// The record a new instrument holds (44100 stream frames, 16-bit, streaming, 32 voices).
KelInstrumentParams defaultInstrumentRecord();
// Sets the requested and the active value of the four sample settings alike.
void setSampleSettings(KelInstrumentParams& record, int32_t streamFrames, bool use16Bit, bool diskStreaming,
                       int32_t polyphony);
// The record a new group holds (keys and velocities 0..127, scales 1, controller 1).
KelGroupParams defaultGroupRecord();
// A zone over keys keyLow..keyHigh, velocities 0..127, on a sample of `frames`
// frames: play mode 0, start 0, end and loop end frames - 1, release 100 ms.
KelZoneParams zoneRecord(int64_t frames, int32_t keyLow = 0, int32_t keyHigh = 127, int32_t rootKey = 60);

// A record's bytes as the file stores them.
template <typename Record>
Bytes recordBytes(const Record& record)
{
    Bytes bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// Sample blocks: the 24-byte header and the interleaved samples.
Bytes sampleBlock16(const std::vector<int16_t>& interleaved, int32_t channels, int32_t sampleRate = 44100);
Bytes sampleBlockFloat(const std::vector<float>& interleaved, int32_t channels, int32_t sampleRate = 44100);

// ---- The file ----------------------------------------------------------------

struct ZubZone
{
    std::string samplePath;       // a wave file's path, or the sample's key in an embedded file
    std::optional<Bytes> block;   // written right after the path when set
    uint64_t blockZeros = 0;      // zero bytes after the block's bytes (a hole when written by writeZub)
    KelZoneParams record {};
};

struct ZubGroup
{
    std::string name;
    KelGroupParams record = defaultGroupRecord();
    std::vector<ZubZone> zones;
    std::optional<int32_t> zoneCount; // the count field; the number of zones when unset

    ZubZone& addZone(const std::string& samplePath, const KelZoneParams& zoneParams,
                     std::optional<Bytes> block = std::nullopt);
};

struct ZubFile
{
    std::string magic { kelInstrumentMagic, sizeof kelInstrumentMagic }; // written as given
    int32_t version = 200;
    uint8_t embedded = 0;
    std::string name = "Untitled";
    std::string maker = "Tarnwell";
    KelInstrumentParams settings = defaultInstrumentRecord();
    std::string extraText;
    Bytes image;
    std::optional<int32_t> imageLength; // the length field; the image's size when unset
    std::string layout;
    uint64_t layoutFill = 0;            // this many 'x' bytes follow the layout text (written in runs)
    bool layoutTerminated = true;       // the NUL after the layout
    std::vector<std::string> strings;
    std::optional<int32_t> stringCount;
    std::vector<ZubGroup> groups;
    std::optional<int32_t> groupCount;

    ZubGroup& addGroup(const std::string& groupName, const KelGroupParams& record = defaultGroupRecord());
};

// Where one field of a written file lies.
struct ZubField
{
    std::string name;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// A file in memory with its field map.
struct ZubImage
{
    Bytes bytes;
    std::vector<ZubField> fields;

    const ZubField* field(const std::string& fieldName) const; // null when absent
    // Every field's first byte and the end of the file, ascending, each once.
    std::vector<uint64_t> boundaries() const;
};

std::string groupField(int32_t group, const std::string& part);
std::string zoneField(int32_t group, int32_t zone, const std::string& part);

// The whole file in memory (zero runs and the layout fill included).
ZubImage buildZub(const ZubFile& file);
// The file streamed to disk: the layout fill in runs, zero runs as holes.
bool writeZub(const std::string& path, const ZubFile& file, std::vector<ZubField>* fields = nullptr);
} // namespace writers
