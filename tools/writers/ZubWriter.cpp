/*
 * Lays out an instrument file's fields in one fixed order, into memory or onto disk, and can note
 * each field's name, offset and size as it goes. The record helpers start from zeroed parameter
 * structs and set a few defaults. addGroup and addZone append to vectors and return the new
 * element. serialize drives a Serializer over an abstract Sink: MemorySink appends to a byte
 * vector, while FileSink writes through stdio and turns zero runs into seeks. The Sink's running
 * offset is the shared position that every noted field is measured from, and count or length
 * overrides let a file claim sizes that differ from what follows.
 */
#include "ZubWriter.h"

#include "dsp/KelLFO.h"

#include <algorithm>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace writers
{
// ---- Records ---------------------------------------------------------------

KelInstrumentParams defaultInstrumentRecord()
{
    KelInstrumentParams record;
    // Zeroing first means every member not set below, and every member setSampleSettings leaves
    // alone, starts at zero.
    std::memset(&record, 0, sizeof record);
    setSampleSettings(record, 44100, true, true, 32);
    record.interpolation = kelInterpolationHigh;
    record.velocityCurve = kelVelocityCurveNormal;
    record.lfoWaveform = kelLFOTriangle;
    record.lfoDestination = kelLFODestinationPitch;
    record.modSource = kelModSourceModWheel;
    record.lfoRate = 3.0f;
    record.velocityFloor = -48;
    record.clipOutput = 1;
    return record;
}

void setSampleSettings(KelInstrumentParams& record, int32_t streamFrames, bool use16Bit, bool diskStreaming,
                       int32_t polyphony)
{
    // The chained assignment puts one value in both the active and the requested member, so the
    // two agree after this call.
    record.streamFrames = record.requestedStreamFrames = streamFrames;
    // Bools are stored as the integers 1 or 0.
    record.use16Bit = record.requestedUse16Bit = use16Bit ? 1 : 0;
    record.diskStreaming = record.requestedDiskStreaming = diskStreaming ? 1 : 0;
    record.polyphony = record.requestedPolyphony = polyphony;
}

KelGroupParams defaultGroupRecord()
{
    KelGroupParams record;
    std::memset(&record, 0, sizeof record);
    record.triggerController = 1;
    record.attackScale = record.decayScale = record.sustainScale = record.releaseScale = 1.0f;
    record.keyLow = 0;
    record.keyHigh = 127;
    record.velocityHigh = 127;
    record.velocityLow = 0;
    return record;
}

KelZoneParams zoneRecord(int64_t frames, int32_t keyLow, int32_t keyHigh, int32_t rootKey)
{
    KelZoneParams record;
    std::memset(&record, 0, sizeof record);
    record.rootKey = rootKey;
    record.keyLow = keyLow;
    record.keyHigh = keyHigh;
    record.velocityLow = 0;
    record.velocityHigh = 127;
    record.playMode = kelZonePlayToEnd;
    record.sampleStart = 0;
    // The end is the last frame's index: 44100 frames give 44099, and 0 frames give -1.
    record.sampleEnd = frames - 1;
    record.loopStart = 0;
    record.loopEnd = frames - 1;
    record.release = KelZone::kDefaultReleaseMs;
    return record;
}

namespace
{
// Only format, rate and channels are set here; every other member keeps whatever EmbeddedBlock's
// own initialisers give it.
EmbeddedBlock blockHeader(int32_t format, int32_t channels, int32_t sampleRate)
{
    EmbeddedBlock block;
    block.format = format;
    block.sampleRate = sampleRate;
    block.channels = channels;
    return block;
}
} // namespace

Bytes sampleBlock16(const std::vector<int16_t>& interleaved, int32_t channels, int32_t sampleRate)
{
    // Format 2 goes with the int16 samples and format 4 with the floats, as sampleBlockFloat
    // shows.
    EmbeddedBlock block = blockHeader(2, channels, sampleRate);
    block.samples16 = interleaved;
    return embeddedBlockBytes(block);
}

Bytes sampleBlockFloat(const std::vector<float>& interleaved, int32_t channels, int32_t sampleRate)
{
    EmbeddedBlock block = blockHeader(4, channels, sampleRate);
    block.samplesFloat = interleaved;
    return embeddedBlockBytes(block);
}

// ---- The file ----------------------------------------------------------------

ZubZone& ZubGroup::addZone(const std::string& samplePath, const KelZoneParams& zoneParams, std::optional<Bytes> block)
{
    ZubZone zone;
    zone.samplePath = samplePath;
    zone.block = std::move(block);
    zone.record = zoneParams;
    zones.push_back(std::move(zone));
    // The reference points into the vector, so a later addZone that reallocates it leaves this
    // reference dangling.
    return zones.back();
}

ZubGroup& ZubFile::addGroup(const std::string& groupName, const KelGroupParams& record)
{
    ZubGroup group;
    group.name = groupName;
    group.record = record;
    // The same holds here: a later addGroup can reallocate groups and leave this reference
    // dangling.
    groups.push_back(std::move(group));
    return groups.back();
}

const ZubField* ZubImage::field(const std::string& fieldName) const
{
    // This is a linear scan, and when names repeat the first match wins.
    for (const ZubField& entry : fields)
        if (entry.name == fieldName)
            return &entry;
    return nullptr;
}

std::vector<uint64_t> ZubImage::boundaries() const
{
    std::vector<uint64_t> points;
    for (const ZubField& entry : fields)
        points.push_back(entry.offset);
    // The file's end is added so that the last field also has a closing boundary.
    points.push_back(bytes.size());
    std::sort(points.begin(), points.end());
    // Fields of size zero share their offset with the next field, so duplicates are dropped:
    // offsets 0, 4, 4 with 10 bytes give 0, 4, 10.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::string groupField(int32_t group, const std::string& part)
{
    // For example, groupField(1, "name") gives "group[1].name", and zoneField(1, 2, "path") gives
    // "group[1].zone[2].path".
    return "group[" + std::to_string(group) + "]." + part;
}

std::string zoneField(int32_t group, int32_t zone, const std::string& part)
{
    return groupField(group, "zone[" + std::to_string(zone) + "]." + part);
}

namespace
{
constexpr size_t kRunBytes = 1 << 16;

// Where the serialised bytes go: memory or a file.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void write(const void* data, size_t size) = 0;
    virtual void zeros(uint64_t count) = 0;
    void fill(uint64_t count, uint8_t byte)
    {
        // The buffer holds at most 64 KiB, and a count of 0 leaves it empty and skips the loop. A
        // fill of 150000 goes out as 65536, 65536 and 18928 bytes.
        const std::vector<uint8_t> run(size_t(std::min<uint64_t>(count, kRunBytes)), byte);
        while (count > 0)
        {
            const size_t now = size_t(std::min<uint64_t>(count, run.size()));
            write(run.data(), now);
            count -= now;
        }
    }
    // Each subclass's write and zeros advance this offset, and the Serializer reads it to place
    // fields.
    uint64_t offset = 0;
};

class MemorySink : public Sink
{
public:
    explicit MemorySink(Bytes& target) : bytes(target) {}
    void write(const void* data, size_t size) override
    {
        const auto* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + size);
        offset += size;
    }
    void zeros(uint64_t count) override
    {
        // In memory the zero run is stored as real zero bytes.
        bytes.resize(bytes.size() + size_t(count), 0);
        offset += count;
    }

private:
    Bytes& bytes;
};

class FileSink : public Sink
{
public:
    explicit FileSink(FILE* target) : file(target) {}
    void write(const void* data, size_t size) override
    {
        // A failure is sticky, and the offset still advances so that later field offsets keep the
        // intended layout.
        if (size > 0 && std::fwrite(data, 1, size, file) != size)
            failed = true;
        offset += size;
    }
    // A hole: the file system stores no zeros for it.
    void zeros(uint64_t count) override
    {
        // The seek runs relative to the current position; if no data follows it, finish sets the
        // length.
        if (count > 0 && fseeko(file, off_t(count), SEEK_CUR) != 0)
            failed = true;
        offset += count;
    }
    // A hole at the very end still makes the file that long.
    bool finish()
    {
        // The flush must come first so that buffered data reaches the descriptor before its length
        // is set to the total offset.
        if (std::fflush(file) != 0 || ftruncate(fileno(file), off_t(offset)) != 0)
            failed = true;
        return !failed;
    }

private:
    FILE* file;
    bool failed = false;
};

// Writes fields in file order and notes where each one lies.
class Serializer
{
public:
    Serializer(Sink& target, std::vector<ZubField>* fieldMap) : out(target), fields(fieldMap) {}

    void raw(const std::string& name, const void* data, size_t size, uint64_t zeroRun = 0)
    {
        // The start is taken before writing, so the noted size covers the data plus its zero run.
        const uint64_t start = out.offset;
        out.write(data, size);
        out.zeros(zeroRun);
        note(name, start);
    }
    void bytes(const std::string& name, const Bytes& data, uint64_t zeroRun = 0)
    {
        raw(name, data.data(), data.size(), zeroRun);
    }
    void int32(const std::string& name, int32_t value)
    {
        ByteWriter w;
        w.i32(value);
        bytes(name, w.bytes());
    }
    void text(const std::string& name, const std::string& value, uint64_t fill = 0, bool terminated = true)
    {
        // A text field is laid out as its characters, then fill 'x' bytes, then an optional NUL,
        // all noted as one field: "Keys" gives 5 bytes.
        const uint64_t start = out.offset;
        out.write(value.data(), value.size());
        out.fill(fill, 'x');
        if (terminated)
            out.write("", 1);
        note(name, start);
    }
    template <typename Record>
    void record(const std::string& name, const Record& value)
    {
        // This writes the struct's in-memory bytes, the same bytes recordBytes copies.
        raw(name, &value, sizeof value);
    }

private:
    void note(const std::string& name, uint64_t start)
    {
        // With no map, as in writeZub's default, nothing is noted.
        if (fields != nullptr)
            fields->push_back(ZubField { name, start, out.offset - start });
    }

    Sink& out;
    std::vector<ZubField>* fields;
};

void serialize(const ZubFile& file, Sink& sink, std::vector<ZubField>* fields)
{
    Serializer s(sink, fields);
    s.raw("magic", file.magic.data(), file.magic.size());
    s.int32("version", file.version);
    s.raw("embedded", &file.embedded, 1);
    s.text("name", file.name);
    s.text("maker", file.maker);
    s.record("settings", file.settings);
    s.text("extraText", file.extraText);
    // A set imageLength is written as given, even when it differs from the number of image bytes
    // that follow.
    s.int32("imageLength", file.imageLength.value_or(int32_t(file.image.size())));
    s.bytes("image", file.image);
    s.text("layout", file.layout, file.layoutFill, file.layoutTerminated);
    s.int32("stringCount", file.stringCount.value_or(int32_t(file.strings.size())));
    // Every string is written whatever stringCount claims, and the same holds for groups and
    // zones.
    for (size_t i = 0; i < file.strings.size(); ++i)
        s.text("string[" + std::to_string(i) + "]", file.strings[i]);
    s.int32("groupCount", file.groupCount.value_or(int32_t(file.groups.size())));
    for (size_t i = 0; i < file.groups.size(); ++i)
    {
        const ZubGroup& group = file.groups[i];
        const int32_t g = int32_t(i);
        s.text(groupField(g, "name"), group.name);
        s.record(groupField(g, "settings"), group.record);
        s.int32(groupField(g, "zoneCount"), group.zoneCount.value_or(int32_t(group.zones.size())));
        for (size_t j = 0; j < group.zones.size(); ++j)
        {
            const ZubZone& zone = group.zones[j];
            const int32_t z = int32_t(j);
            s.text(zoneField(g, z, "path"), zone.samplePath);
            // A block sits between a zone's path and its settings only when one is set; otherwise
            // blockZeros has no effect.
            if (zone.block)
                s.bytes(zoneField(g, z, "block"), *zone.block, zone.blockZeros);
            s.record(zoneField(g, z, "settings"), zone.record);
        }
    }
}
} // namespace

ZubImage buildZub(const ZubFile& file)
{
    ZubImage image;
    MemorySink sink(image.bytes);
    // image.bytes starts empty, so sink offsets equal absolute positions in the buffer.
    serialize(file, sink, &image.fields);
    return image;
}

bool writeZub(const std::string& path, const ZubFile& file, std::vector<ZubField>* fields)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    // When the open fails, nothing is serialised and the field map is left untouched.
    if (out == nullptr)
        return false;
    FileSink sink(out);
    serialize(file, sink, fields);
    // finish runs before fclose, and true needs every write, seek, the flush, the truncate and the
    // close to have succeeded. The field map is filled even when they fail.
    const bool written = sink.finish();
    return std::fclose(out) == 0 && written;
}
} // namespace writers
