// The instrument-file reader: KelInstrument::loadInstrument, the header reader
// KelInstrument::readInstrumentInfo, string fields and sample paths.
//
// Everything the file says about sizes is bounded by the file itself: a
// negative count or length counts as 0, nothing is read or allocated beyond
// the bytes the file still holds, and the group, zone and string loops stop at
// the end of the file, so a damaged file can neither make the reader allocate
// what it does not hold nor keep it looping over entries it does not contain.

#include "io/KelInstrumentFile.h"
#include "model/KelInstrument.h"

#include "io/KelByteOrder.h"
#include "io/KelEmbeddedSoundFile.h"
#include "model/KelGroup.h"
#include "model/KelZone.h"
#include "model/ZubDelegate.h"
#include "platform/PlatformFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

namespace
{
// Missing samples the host is asked about before the rest are dropped silently.
constexpr int kMaxMissingSampleFailures = 3;
// String fields are read in runs of this many bytes, and the bytes read past the NUL given back.
constexpr size_t kStringChunkBytes = 4096;

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// An open instrument file and its size, taken once when it is opened.
class FileReader
{
public:
    explicit FileReader(FILE* openFile) : file(openFile), size(std::max<int64_t>(0, fileSize64(openFile))) {}

    int64_t position() const
    {
        const int64_t at = fileTell64(file);
        return at < 0 ? size : at;
    }
    int64_t remaining() const { return std::max<int64_t>(0, size - position()); }
    bool atEnd() const { return position() >= size; }
    void seek(int64_t at) { fileSeek64(file, std::clamp<int64_t>(at, 0, size)); }
    // Moves on by `bytes`, stopping at the end of the file.
    void skip(int64_t bytes) { seek(position() + std::min(bytes, remaining())); }

    size_t read(void* destination, size_t bytes) { return std::fread(destination, 1, bytes, file); }
    // The four bytes every instrument file starts with; false for anything else.
    bool readMagic()
    {
        char magic[sizeof kelInstrumentMagic];
        return read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, kelInstrumentMagic, sizeof magic) == 0;
    }
    // 0 when the file ends before all four bytes.
    int32_t readInt32()
    {
        uint8_t raw[4];
        return read(raw, sizeof raw) == sizeof raw ? readLittleEndianS32(raw) : 0;
    }
    // A count or length: a negative one counts as 0.
    int32_t readCount() { return std::max<int32_t>(0, readInt32()); }
    uint8_t readByte()
    {
        uint8_t value = 0;
        read(&value, 1);
        return value;
    }
    std::string readString(size_t limit) { return readFileString(file, limit); }
    // A record read straight over its destination: bytes the file does not
    // hold leave the destination as it was.
    template <typename Record>
    size_t readRecord(Record& record)
    {
        return read(&record, sizeof(Record));
    }

    FILE* const file;
    const int64_t size;
};

// One run of KelInstrument::loadInstrument over an open file.
class InstrumentFileLoader
{
public:
    InstrumentFileLoader(KelInstrument& target, FILE* file, const std::string& path)
        : instrument(target), reader(file), instrumentPath(path)
    {
    }

    // Reads the header, the content, the settings and the groups with their
    // zones into the instrument; false (the file closed) for a refused header
    // or an aborted load.
    bool run();

private:
    bool readHeader();
    void readContent();
    // False when the delegate aborted the load.
    bool readGroups();
    bool readZone(KelGroup* group, int32_t groupIndex, int32_t groupCount, int32_t zoneIndex, int32_t zoneCount);
    // The block a zone of an embedded file reads, and where the reader goes on after the zone's path.
    void locateBlock(const std::string& storedPath, int64_t& blockPosition, int64_t& continuePosition);
    // The position just past the block whose header lies at `at`, stepped over by the instrument's sample format.
    int64_t blockEnd(int64_t at);
    // Reads the stored record over an opened zone, clamps it and adds it to the group.
    void placeZone(KelZone* zone, KelGroup* group);
    // A zone that did not open: asks the host for the sample, or reads past the record.
    void handleMissingSample(KelGroup* group, const std::string& resolvedPath);
    bool abort();

    KelInstrument& instrument;
    FileReader reader;
    const std::string& instrumentPath;
    bool embedded = false;
    // Stored sample path -> position of the block its first zone carried.
    std::unordered_map<std::string, int64_t> blockMap;
    int missingFailures = 0;
};

bool InstrumentFileLoader::run()
{
    if (!readHeader())
    {
        std::fclose(reader.file);
        return false;
    }
    readContent();

    // The record has been read over the settings: the requested values become
    // the active ones, and the voices and every zone built from here take them.
    instrument.applyRequestedSettings();
    instrument.createVoices();

    if (!readGroups())
        return abort();

    if (embedded)
        instrument.containerFile = reader.file; // the zones read from it; closed when they are gone
    else
        std::fclose(reader.file);

    if (!instrument.groups.empty() && instrument.getActiveGroups().empty())
        instrument.activateGroup(instrument.groups.front());
    instrument.currentGroup = instrument.groups.empty() ? nullptr : instrument.groups.front();

    instrument.updateParameters();
    return true;
}

bool InstrumentFileLoader::readHeader()
{
    if (!reader.readMagic())
        return false;
    // A version cut short by the end of the file reads as 0 and is refused.
    return reader.readInt32() >= kelMinInstrumentVersion;
}

void InstrumentFileLoader::readContent()
{
    embedded = reader.readByte() != 0;
    instrument.name = reader.readString(kelStringFieldLimit);
    instrument.maker = reader.readString(kelStringFieldLimit);
    reader.readRecord(instrument.params);
    instrument.extraText = reader.readString(kelStringFieldLimit);

    const int64_t imageLength = std::min<int64_t>(reader.readCount(), reader.remaining());
    if (imageLength > 0)
    {
        instrument.imageData.resize(size_t(imageLength));
        instrument.imageData.resize(reader.read(instrument.imageData.data(), size_t(imageLength)));
    }

    instrument.layoutXml = reader.readString(kelLayoutFieldLimit);

    // The string list is read past.
    const int32_t stringCount = reader.readCount();
    for (int32_t i = 0; i < stringCount && !reader.atEnd(); ++i)
        reader.readString(kelStringFieldLimit);
}

bool InstrumentFileLoader::readGroups()
{
    const int32_t groupCount = reader.readCount();
    for (int32_t i = 0; i < groupCount && !reader.atEnd(); ++i)
    {
        KelGroup* group = instrument.addGroup(reader.readString(kelStringFieldLimit));
        reader.readRecord(group->params);
        const int32_t zoneCount = reader.readCount();
        // The zone table is built once, from all the zones read (also when the load stops early).
        for (int32_t j = 0; j < zoneCount && !reader.atEnd(); ++j)
        {
            if (!readZone(group, i, groupCount, j, zoneCount))
            {
                group->rebuildZoneTable();
                return false;
            }
        }
        group->rebuildZoneTable();
        group->updateZones();

        // The stored flag is 1 exactly for the groups that were active; the
        // flag then mirrors the active list again, whatever else was stored.
        const bool storedActive = group->params.active == 1;
        group->params.active = 0;
        if (storedActive)
            instrument.activateGroup(group);
    }
    return true;
}

bool InstrumentFileLoader::readZone(KelGroup* group, int32_t groupIndex, int32_t groupCount, int32_t zoneIndex,
                                    int32_t zoneCount)
{
    const std::string storedPath = reader.readString(kelStringFieldLimit);
    const std::string resolvedPath = resolveSamplePath(storedPath, instrumentPath);

    KelZone* zone;
    if (embedded)
    {
        int64_t blockPosition = 0;
        int64_t continuePosition = 0;
        locateBlock(storedPath, blockPosition, continuePosition);
        zone = new KelZone(&instrument, std::string(), reader.file, blockPosition, true);
        reader.seek(continuePosition); // opening the block moved the file
    }
    else
    {
        zone = new KelZone(&instrument, resolvedPath, nullptr, 0, true);
    }

    if (ZubDelegate* delegate = instrument.delegate)
    {
        const float fraction = float(zoneIndex) / float(zoneCount) / float(groupCount)
                               + float(groupIndex) / float(groupCount);
        if (!delegate->loadProgress(fraction, group->name, storedPath))
        {
            zone->destroy(); // not in a group yet: nobody else would free it
            return false;
        }
    }

    if (zone->isOpened())
    {
        placeZone(zone, group);
        return true;
    }
    zone->destroy();
    handleMissingSample(group, resolvedPath);
    return true;
}

void InstrumentFileLoader::locateBlock(const std::string& storedPath, int64_t& blockPosition,
                                       int64_t& continuePosition)
{
    const int64_t here = reader.position();
    // Zones naming a path met before share its block and carry none; every
    // zone with an empty path carries its own.
    if (!storedPath.empty())
    {
        const auto found = blockMap.find(storedPath);
        if (found != blockMap.end())
        {
            blockPosition = found->second;
            continuePosition = here;
            return;
        }
        blockMap.emplace(storedPath, here);
    }
    blockPosition = here;
    continuePosition = blockEnd(here);
}

int64_t InstrumentFileLoader::blockEnd(int64_t at)
{
    uint8_t raw[kelBlockHeaderBytes];
    reader.seek(at);
    if (reader.read(raw, sizeof raw) != sizeof raw)
        return reader.size;
    const KelEmbeddedSampleHeader header = KelEmbeddedSampleHeader::fromBytes(raw);

    // The block is stepped over by the instrument's sample format, not by its
    // own format field. A negative channel or frame count holds no frames; a
    // block that runs past the end of the file leaves the reader at the end.
    // All in 64 bits, checked before multiplying.
    const int64_t channels = header.channels;
    const int64_t frames = header.frames;
    const int64_t dataStart = at + kelBlockHeaderBytes;
    if (channels <= 0 || frames <= 0)
        return dataStart;
    const int64_t frameBytes = channels * (instrument.params.use16Bit != 0 ? 2 : 4);
    const int64_t room = reader.size - dataStart;
    if (frames > room / frameBytes)
        return reader.size;
    return dataStart + frames * frameBytes;
}

void InstrumentFileLoader::placeZone(KelZone* zone, KelGroup* group)
{
    reader.readRecord(zone->params);
    const int64_t afterRecord = reader.position();
    zone->clampPoints(); // a streaming zone reads its preload here, moving an embedded file
    if (embedded)
        reader.seek(afterRecord);
    group->addZone(zone, false);
}

void InstrumentFileLoader::handleMissingSample(KelGroup* group, const std::string& resolvedPath)
{
    ZubDelegate* delegate = instrument.delegate;
    if (delegate != nullptr && missingFailures < kMaxMissingSampleFailures)
    {
        char answer[ZubDelegate::kAnswerBytes];
        std::memset(answer, 0, sizeof answer);
        delegate->locateMissingSample(resolvedPath, answer);
        answer[ZubDelegate::kAnswerBytes - 1] = '\0'; // whatever the host wrote, the answer ends here
        const std::string located(answer);
        if (!located.empty())
        {
            // A located sample is a wave file, in an embedded instrument too.
            KelZone* zone = new KelZone(&instrument, located, nullptr, 0, true);
            if (zone->isOpened())
            {
                placeZone(zone, group);
                return;
            }
            zone->destroy();
        }
        ++missingFailures;
    }
    reader.skip(int64_t(sizeof(KelZoneParams)));
}

bool InstrumentFileLoader::abort()
{
    // What was read so far stays, but the file closes: embedded zones already
    // built let go of it first, so that none of them ever reads a closed file.
    if (embedded)
    {
        for (KelGroup* group : instrument.groups)
        {
            for (KelZone* zone : group->zones)
            {
                if (auto* block = dynamic_cast<KelEmbeddedSoundFile*>(zone->getSoundFile()))
                    block->detach();
            }
        }
    }
    std::fclose(reader.file);
    return false;
}
} // namespace

std::string readFileString(FILE* file, size_t limit)
{
    std::string text;
    if (file == nullptr)
        return text;
    const uint64_t most = uint64_t(limit) + 1;
    char chunk[kStringChunkBytes];
    while (text.size() < most)
    {
        const size_t wanted = size_t(std::min<uint64_t>(sizeof chunk, most - text.size()));
        const size_t got = std::fread(chunk, 1, wanted, file);
        if (got == 0)
            break;
        if (const void* nul = std::memchr(chunk, 0, got))
        {
            const size_t used = size_t(static_cast<const char*>(nul) - chunk);
            text.append(chunk, used);
            // The bytes after the NUL belong to the next field.
            const size_t extra = got - used - 1;
            if (extra > 0)
                fileSeekRelative64(file, -int64_t(extra));
            return text;
        }
        text.append(chunk, got);
        if (got < wanted)
            break; // the end of the file
    }
    return text;
}

// Stored sample paths are Windows paths with "\" separators (a "/" counts as
// one too). On this platform "\" and "/" both separate components, so the
// rules, first that applies, read:
//   1. an empty stored path stays empty;
//   2. when the instrument path begins with ".", every stored path stays as it is;
//   3. a stored path beginning with "\" or "/", or whose second character is
//      ":", is absolute and stays as it is (C:\S\C4.wav, \S\C4.wav, /data/x.wav);
//   4. otherwise it is relative to the instrument file's folder: every "..\"
//      (or "../") in it counts, left to right without overlap; only the text
//      after the last one is kept, and the folder climbs one level per count
//      (stopping when no separator is left). The result is the folder, one
//      separator, and the kept text.
// The folder is the instrument path up to its last "\" or "/" (all of it when
// it has neither). The joined path takes the instrument path's style: "/"
// throughout when the instrument path has slashes and no backslash (a native
// path: /home/u/Lib/Keys/Piano.zub with Samples\C4.wav gives
// /home/u/Lib/Keys/Samples/C4.wav), else "\" (a Windows path: C:\Lib\Keys\Piano.zub
// with Samples/C4.wav gives C:\Lib\Keys\Samples\C4.wav, which openFileUtf8
// opens with "\" read as "/").
std::string resolveSamplePath(const std::string& storedPath, const std::string& instrumentPath)
{
    if (storedPath.empty())
        return storedPath;
    if (!instrumentPath.empty() && instrumentPath.front() == '.')
        return storedPath;
    if (isSeparator(storedPath.front()) || (storedPath.size() >= 2 && storedPath[1] == ':'))
        return storedPath;

    std::string text = storedPath;
    std::replace(text.begin(), text.end(), '/', '\\');

    static const std::string kParent = "..\\";
    int32_t climbs = 0;
    size_t keptFrom = 0;
    for (size_t found = text.find(kParent); found != std::string::npos; found = text.find(kParent, found + kParent.size()))
    {
        ++climbs;
        keptFrom = found + kParent.size();
    }
    std::string kept = text.substr(keptFrom);

    const size_t folderEnd = instrumentPath.find_last_of("\\/");
    std::string folder = folderEnd == std::string::npos ? instrumentPath : instrumentPath.substr(0, folderEnd);
    for (int32_t i = 0; i < climbs; ++i)
    {
        const size_t cut = folder.find_last_of("\\/");
        if (cut == std::string::npos)
            break;
        folder.resize(cut);
    }

    const bool nativeStyle =
        instrumentPath.find('\\') == std::string::npos && instrumentPath.find('/') != std::string::npos;
    const char separator = nativeStyle ? '/' : '\\';
    if (nativeStyle)
        std::replace(kept.begin(), kept.end(), '\\', '/');
    return folder + separator + kept;
}

bool KelInstrument::loadInstrument(const std::string& path)
{
    FILE* file = openFileUtf8(path);
    if (file == nullptr)
        return false; // nothing changed

    clear(); // also closes the file the previous instrument's zones read from
    resetAllControllers();

    InstrumentFileLoader loader(*this, file, path);
    return loader.run();
}

int32_t KelInstrument::readInstrumentInfo(const std::string& path, std::string& text, bool wantMaker)
{
    FILE* file = openFileUtf8(path);
    if (file == nullptr)
        return 0;
    FileReader reader(file);

    if (!reader.readMagic())
    {
        std::fclose(file);
        return 0;
    }
    reader.readInt32(); // the version is not tested here: the list shows old files, loading refuses them
    reader.readByte();
    std::string name = reader.readString(kelStringFieldLimit);
    std::string maker = reader.readString(kelStringFieldLimit);
    text = wantMaker ? std::move(maker) : std::move(name);

    KelInstrumentParams record;
    std::memset(&record, 0, sizeof record);
    const size_t got = reader.readRecord(record);
    std::fclose(file);
    // The colour only when the file holds all of it.
    return got >= offsetof(KelInstrumentParams, colour) + sizeof record.colour ? record.colour : 0;
}
