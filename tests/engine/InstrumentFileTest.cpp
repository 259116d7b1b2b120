/*
 * Tests the instrument file loader through KelInstrument::loadInstrument, readInstrumentInfo,
 * readFileString and resolveSamplePath. Each fixture test describes a file with ZubFile and writes
 * it into the fixture's temporary folder. It loads the file into the fixture's one instrument,
 * then checks the groups, zones, settings, delegate calls and open descriptors that result. Some
 * tests edit the built bytes (ZubImage) to cut or share fields before writing. Recording delegates
 * stand in for the host, counting progress and missing-sample questions and giving scripted
 * answers.
 */
#include "EngineFixtures.h"
#include "io/KelEmbeddedSoundFile.h"
#include "io/KelInstrumentFile.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelDSVoice.h"
#include "ZubFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <limits>

namespace
{
using fixtures::ZubFile;
using fixtures::ZubGroup;

// Light sample settings so that each load builds few, small voices.
void lightSettings(ZubFile& file, bool use16Bit = true, bool streaming = false)
{
    fixtures::setSampleSettings(file.settings, 64, use16Bit, streaming, 2);
}

class InstrumentFileTest : public ::testing::Test
{
protected:
    // Uses EXPECT rather than ASSERT, so a failed write is reported and the path is still
    // returned; the load that follows then fails.
    std::string write(const ZubFile& file, const std::string& name = "test.zub")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(fixtures::writeZub(path, file));
        return path;
    }

    std::string writeBytes(const fixtures::Bytes& bytes, const std::string& name = "test.zub")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        return path;
    }

    // A mono 16-bit ramp wave file of `frames` frames.
    std::string wave(const std::string& name, int32_t frames)
    {
        return fixtures::writeWave16(dir, name, fixtures::rampSamples(frames, 1), 1);
    }

    fixtures::TempDir dir;
    KelInstrument instrument;
};

// Returns null when the zone's sound file is not an embedded block, for example a wave file.
KelEmbeddedSoundFile* blockOf(const KelZone* zone)
{
    return dynamic_cast<KelEmbeddedSoundFile*>(zone->getSoundFile());
}

// Counts the entries of /proc/self/fd, including "." and ".." and the descriptor opendir itself
// holds. Tests only compare two counts, so these constants cancel. Where the folder does not exist
// it returns 0.
int countOpenFiles()
{
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd"))
    {
        while (readdir(fds) != nullptr)
            ++count;
        closedir(fds);
    }
    return count;
}

// ---- Header ----------------------------------------------------------------

struct HeaderCase
{
    const char* label;
    const char* magic;
    int32_t version;
    bool loads;
};

TEST_F(InstrumentFileTest, MagicAndVersionDecideWhetherAFileLoads)
{
    // Changing each magic byte in turn, and lower case, shows the magic is compared byte by byte
    // and case-sensitively. Versions below 200, including negative ones, are refused.
    const HeaderCase cases[] = {
        { "version 200", "ZUB ", 200, true },
        { "version 201", "ZUB ", 201, true },
        { "version 199", "ZUB ", 199, false },
        { "negative version", "ZUB ", -200, false },
        { "first magic byte", "XUB ", 200, false },
        { "second magic byte", "ZXB ", 200, false },
        { "third magic byte", "ZUX ", 200, false },
        { "fourth magic byte", "ZUBX", 200, false },
        { "lower case", "zub ", 200, false },
    };
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Set before every load so the refused branch can show these values survive a refused
        // file.
        instrument.name = "Before";
        instrument.maker = "Old Maker";
        instrument.layoutXml = "<Player old=\"1\"/>";
        instrument.params.colour = 77;

        ZubFile file;
        lightSettings(file);
        file.magic = c.magic;
        file.version = c.version;
        file.name = "After";
        file.settings.colour = 1234;
        file.addGroup("Main");
        EXPECT_EQ(instrument.loadInstrument(write(file)), c.loads);

        if (c.loads)
        {
            EXPECT_EQ(instrument.name, "After");
            EXPECT_EQ(instrument.params.colour, 1234);
            ASSERT_EQ(instrument.getNumGroups(), 1);
            EXPECT_EQ(instrument.groups[0]->name, "Main");
        }
        else
        {
            // Refused after the instrument was cleared: no groups, the rest as it was.
            EXPECT_EQ(instrument.getNumGroups(), 0);
            EXPECT_EQ(instrument.getCurrentGroup(), nullptr);
            EXPECT_TRUE(instrument.getActiveGroups().empty());
            EXPECT_EQ(instrument.name, "Before");
            EXPECT_EQ(instrument.maker, "Old Maker");
            EXPECT_EQ(instrument.layoutXml, "<Player old=\"1\"/>");
            EXPECT_EQ(instrument.params.colour, 77);
        }
    }
}

TEST_F(InstrumentFileTest, AFileThatCannotBeOpenedChangesNothing)
{
    // Neither an absent path nor a folder opens. The fresh instrument then keeps its single
    // "Default Group" as the current group.
    EXPECT_FALSE(instrument.loadInstrument(dir.file("absent.zub")));
    EXPECT_FALSE(instrument.loadInstrument(dir.path())); // a folder
    ASSERT_EQ(instrument.getNumGroups(), 1);
    EXPECT_EQ(instrument.groups[0]->name, "Default Group");
    EXPECT_EQ(instrument.getCurrentGroup(), instrument.groups[0]);
}

TEST_F(InstrumentFileTest, HeaderFieldsAreRead)
{
    ZubFile file;
    lightSettings(file);
    file.name = "Grand";
    file.maker = "Tarnwell Keys";
    file.extraText = "kept, not interpreted";
    // The image holds a NUL at index 4, so matching it whole shows the image is read by its
    // length, not as a string.
    file.image = { 0x89, 'P', 'N', 'G', 0, 1, 2, 3 };
    file.layout = "<Player><knob/></Player>";
    file.strings = { "read", "past" };
    file.settings.gain = -6.0f;
    file.addGroup("Main");
    ASSERT_TRUE(instrument.loadInstrument(write(file)));

    EXPECT_EQ(instrument.name, "Grand");
    EXPECT_EQ(instrument.maker, "Tarnwell Keys");
    EXPECT_EQ(instrument.extraText, "kept, not interpreted");
    EXPECT_EQ(instrument.imageData, file.image);
    EXPECT_EQ(instrument.layoutXml, "<Player><knob/></Player>");
    EXPECT_EQ(instrument.params.gain, -6.0f);
    ASSERT_EQ(instrument.getNumGroups(), 1);
    EXPECT_EQ(instrument.groups[0]->name, "Main");
}

// ---- Strings -----------------------------------------------------------------

TEST_F(InstrumentFileTest, StringFieldsStopAtTheirNulOrAfterLimitPlusOneBytes)
{
    // With a limit of 4: "ab", "abcd" exactly, then 5 bytes of "abcdefg" and the
    // rest as the next field, then the end of the file.
    const std::string bytes("ab\0abcd\0abcdefg\0", 16);
    const std::string path = writeBytes(fixtures::Bytes(bytes.begin(), bytes.end()), "strings.bin");
    // Reads the raw bytes straight through readFileString with a limit of 4, without any
    // instrument.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Tracing the 16 bytes: "ab" stops at its NUL; "abcd" fills the limit and its NUL is consumed;
    // "abcdefg" yields limit+1 = 5 bytes, "abcde", with no NUL consumed; "fg" runs to the last
    // NUL. Past the end, each read gives an empty string.
    const char* expected[] = { "ab", "abcd", "abcde", "fg", "", "" };
    for (const char* text : expected)
        EXPECT_EQ(readFileString(file, 4), text);
    std::fclose(file);
}

TEST_F(InstrumentFileTest, ANameOf1024BytesIsReadWhole)
{
    ZubFile file;
    lightSettings(file);
    // The name and the maker that follows it both come back exactly, so a 1024-byte name neither
    // is cut nor shifts the next field.
    file.name = std::string(1024, 'n');
    file.maker = "Maker";
    ASSERT_TRUE(instrument.loadInstrument(write(file)));
    EXPECT_EQ(instrument.name, std::string(1024, 'n'));
    EXPECT_EQ(instrument.maker, "Maker");
}

TEST_F(InstrumentFileTest, ALayoutLongerThanItsLimitIsCutAndTheNextFieldFollows)
{
    // 52,428,801 bytes without a NUL: the layout takes all of them, and the
    // string count is read right after them.
    ZubFile file;
    lightSettings(file);
    // The assertion below pins limit + 1 at 52,428,801 bytes. No NUL follows, so the reader must
    // not consume a terminator; the string count must start at the very next byte for the group
    // name to read correctly.
    file.layoutFill = uint64_t(kelLayoutFieldLimit) + 1;
    file.layoutTerminated = false;
    file.strings = { "skipped" };
    file.addGroup("After the layout");
    ASSERT_TRUE(instrument.loadInstrument(write(file, "long-layout.zub")));

    ASSERT_EQ(instrument.layoutXml.size(), size_t(52428801));
    EXPECT_EQ(instrument.layoutXml.front(), 'x');
    EXPECT_EQ(instrument.layoutXml.back(), 'x');
    ASSERT_EQ(instrument.getNumGroups(), 1);
    EXPECT_EQ(instrument.groups[0]->name, "After the layout");
}

// ---- Sample paths --------------------------------------------------------------

struct PathCase
{
    const char* stored;
    const char* instrument;
    const char* expected;
};

TEST(ResolveSamplePathTest, WindowsPathsFollowTheStringRules)
{
    // Stored forward or backward slashes both come out as backslashes next to a drive-letter
    // instrument. Climbs past the root stop at "C:\". Drive-letter and backslash-rooted stored
    // paths are kept as stored. An instrument path beginning "." or ".." leaves the stored path
    // unchanged. An empty stored path stays empty.
    const PathCase cases[] = {
        { "Samples/Piano/C4.wav", "C:\\Lib\\Keys\\Piano.zub", "C:\\Lib\\Keys\\Samples\\Piano\\C4.wav" },
        { "Samples\\Piano\\C4.wav", "C:\\Lib\\Keys\\Piano.zub", "C:\\Lib\\Keys\\Samples\\Piano\\C4.wav" },
        { "..\\Shared\\C4.wav", "C:\\Lib\\Keys\\Piano.zub", "C:\\Lib\\Shared\\C4.wav" },
        { "a\\..\\b\\..\\c.wav", "C:\\Lib\\Keys\\Piano.zub", "C:\\c.wav" },
        { "../../../../x.wav", "C:\\Lib\\Keys\\Piano.zub", "C:\\x.wav" }, // climbs stop when no separator is left
        { "D:\\S\\C4.wav", "C:\\Lib\\Keys\\Piano.zub", "D:\\S\\C4.wav" },
        { "\\S\\C4.wav", "C:\\Lib\\Keys\\Piano.zub", "\\S\\C4.wav" },
        { "Samples\\C4.wav", ".\\Lib\\Piano.zub", "Samples\\C4.wav" },
        { "..\\C4.wav", "..\\Lib\\Piano.zub", "..\\C4.wav" },
        { "D:\\S\\C4.wav", ".\\Piano.zub", "D:\\S\\C4.wav" },
        { "", "C:\\Lib\\Keys\\Piano.zub", "" },
        { "C4.wav", "Piano.zub", "Piano.zub\\C4.wav" }, // no folder: all of the instrument path
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(resolveSamplePath(c.stored, c.instrument), c.expected) << c.stored << " in " << c.instrument;
}

TEST(ResolveSamplePathTest, NativePathsKeepTheirSlashes)
{
    // Beside a slash-separated instrument path, stored backslashes become '/'. A stored path
    // starting with '/' or '\' is kept exactly, and a "./" instrument path leaves the stored path
    // unchanged.
    const PathCase cases[] = {
        { "Samples\\Piano\\C4.wav", "/home/u/Lib/Keys/Piano.zub", "/home/u/Lib/Keys/Samples/Piano/C4.wav" },
        { "Samples/Piano/C4.wav", "/home/u/Lib/Keys/Piano.zub", "/home/u/Lib/Keys/Samples/Piano/C4.wav" },
        { "..\\Shared\\C4.wav", "/home/u/Lib/Keys/Piano.zub", "/home/u/Lib/Shared/C4.wav" },
        { "a\\..\\b\\..\\c.wav", "/home/u/Lib/Keys/Piano.zub", "/home/u/c.wav" },
        { "/data/x.wav", "/home/u/Lib/Keys/Piano.zub", "/data/x.wav" },
        { "\\data\\x.wav", "/home/u/Lib/Keys/Piano.zub", "\\data\\x.wav" },
        { "Samples\\C4.wav", "./Lib/Piano.zub", "Samples\\C4.wav" },
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(resolveSamplePath(c.stored, c.instrument), c.expected) << c.stored << " in " << c.instrument;
}

TEST_F(InstrumentFileTest, StoredPathsOpenRelativeToANativeInstrumentFolder)
{
    // The wave files are written at the paths resolveSamplePath yields for an instrument saved as
    // Lib/Keys/Piano.zub. The lengths 100 and 200 tell which file each zone opened.
    std::filesystem::create_directories(dir.file("Lib/Keys/Samples/Piano"));
    std::filesystem::create_directories(dir.file("Lib/Shared"));
    fixtures::writeWave16(dir, "Lib/Keys/Samples/Piano/C4.wav", fixtures::rampSamples(100, 1), 1);
    const std::string shared = fixtures::writeWave16(dir, "Lib/Shared/C4.wav", fixtures::rampSamples(200, 1), 1);

    ZubFile file;
    lightSettings(file);
    ZubGroup& group = file.addGroup("Main");
    group.addZone("Samples\\Piano\\C4.wav", fixtures::zoneRecord(100));
    group.addZone("Samples/Piano/C4.wav", fixtures::zoneRecord(100));
    group.addZone("..\\Shared\\C4.wav", fixtures::zoneRecord(200));
    group.addZone(shared, fixtures::zoneRecord(200)); // stored absolute
    // Only the case differs, yet the zone is expected to open the 100-frame C4.wav with no
    // missing-sample question.
    group.addZone("samples\\PIANO\\c4.WAV", fixtures::zoneRecord(100)); // names differ in case only

    fixtures::RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.loadInstrument(write(file, "Lib/Keys/Piano.zub")));
    EXPECT_EQ(delegate.missingSampleCount, 0);
    ASSERT_EQ(instrument.getNumGroups(), 1);
    const KelGroup* loaded = instrument.groups[0];
    ASSERT_EQ(loaded->getNumZones(), 5);
    const int64_t lengths[] = { 100, 100, 200, 200, 100 };
    for (int32_t z = 0; z < 5; ++z)
    {
        EXPECT_TRUE(loaded->zones[size_t(z)]->isOpened());
        EXPECT_EQ(loaded->zones[size_t(z)]->getSoundFile()->getLengthInFrames(), lengths[z]) << "zone " << z;
    }
    EXPECT_EQ(loaded->zones[0]->getSoundFile()->getPath(), dir.file("Lib/Keys/Samples/Piano/C4.wav"));
}

// ---- Embedded samples --------------------------------------------------------------

TEST_F(InstrumentFileTest, AStreamingZoneHoldsItsPreloadFromTheStoredStartWrappedAtTheStoredLoop)
{
    // 64-frame preloads of a 200-frame ramp (frame i holds i) whose stored
    // record starts at 5 and loops 20..49: frames 5..49, then 20..38.
    wave("ramp.wav", 200);
    // The sampleStart and loop values below are written into the file. The preload must follow
    // them, not the defaults of zoneRecord.
    KelZoneParams record = fixtures::zoneRecord(200);
    record.sampleStart = 5;
    record.playMode = kelZoneLoop;
    record.loopStart = 20;
    record.loopEnd = 50;
    // Runs once with the ramp as a wave file and once as an embedded block; both sources must give
    // the same preload.
    for (const bool embedded : { false, true })
    {
        SCOPED_TRACE(embedded ? "sample block" : "wave file");
        ZubFile file;
        lightSettings(file, true, true);
        file.embedded = uint8_t(embedded ? 1 : 0);
        if (embedded)
            file.addGroup("Main").addZone("ramp", record, fixtures::sampleBlock16(fixtures::rampSamples(200, 1), 1));
        else
            file.addGroup("Main").addZone("ramp.wav", record);
        ASSERT_TRUE(instrument.loadInstrument(write(file)));
        ASSERT_EQ(instrument.groups[0]->getNumZones(), 1);
        const KelZone* zone = instrument.groups[0]->zones[0];
        ASSERT_EQ(zone->getBufferFrames(), 64);
        for (int32_t j = 0; j < 64; ++j)
        {
            // The first 45 preload frames run from the stored start 5 up to 49, one before the
            // exclusive loopEnd 50. After that the preload wraps to loopStart, so j = 45 gives 20
            // and j = 63 gives 38.
            const int32_t expected = j < 45 ? j + 5 : 20 + (j - 45);
            float left = 0.0f;
            float right = 0.0f;
            zone->frameAt(uint64_t(j), left, right);
            // Each 16-bit ramp value i is read as i / 32768.
            ASSERT_EQ(left, float(expected) / 32768.0f) << "frame " << j;
        }
    }
}

TEST_F(InstrumentFileTest, ALoadStoppedAtItsProgressKeepsTheZonesReadSoFarFindableByKey)
{
    // Stops when asked about the fourth zone: the first three stay, and notes find them.
    struct StoppingDelegate : fixtures::RecordingDelegate
    {
        bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) override
        {
            RecordingDelegate::loadProgress(fraction, groupName, samplePath);
            // The base call increments progressCount first, so the fourth call compares 4 < 4 and
            // stops the load.
            return progressCount.load() < 4;
        }
    } delegate;
    wave("k.wav", 50);
    ZubFile file;
    lightSettings(file);
    ZubGroup& group = file.addGroup("Main");
    for (int32_t key = 60; key < 65; ++key)
        group.addZone("k.wav", fixtures::zoneRecord(50, key, key));
    instrument.setDelegate(&delegate);
    EXPECT_FALSE(instrument.loadInstrument(write(file)));

    ASSERT_EQ(instrument.getNumGroups(), 1);
    const KelGroup* main = instrument.getGroup(0);
    ASSERT_EQ(main->getNumZones(), 3);
    // The three zones read before the stop each fill one cell at velocity 100, for keys 60..62.
    // Keys 63 and 64 stay empty.
    for (int32_t key = 60; key < 65; ++key)
        EXPECT_EQ(main->getCellSize(key, 100), key < 63 ? 1 : 0) << "key " << key;
}

TEST_F(InstrumentFileTest, ZonesNamingTheSamePathShareTheFirstZonesBlock)
{
    ZubFile file;
    lightSettings(file);
    file.embedded = 1;
    ZubGroup& group = file.addGroup("Main");
    group.addZone("key", fixtures::zoneRecord(10, 0, 10), fixtures::sampleBlock16(fixtures::rampSamples(10, 1), 1));
    group.addZone("key", fixtures::zoneRecord(10, 11, 20));
    group.addZone("key", fixtures::zoneRecord(10, 21, 30));
    group.addZone("", fixtures::zoneRecord(5, 31, 40), fixtures::sampleBlock16(fixtures::rampSamples(5, 2), 2));
    group.addZone("", fixtures::zoneRecord(7, 41, 50), fixtures::sampleBlock16(fixtures::rampSamples(7, 1), 1));
    const fixtures::ZubImage image = fixtures::buildZub(file);
    // The built image has no block field for zone 1: a repeated name is written once and shared.
    ASSERT_EQ(image.field(fixtures::zoneField(0, 1, "block")), nullptr); // the file holds the block once
    ASSERT_TRUE(instrument.loadInstrument(writeBytes(image.bytes)));

    ASSERT_EQ(instrument.getNumGroups(), 1);
    const KelGroup* loaded = instrument.groups[0];
    ASSERT_EQ(loaded->getNumZones(), 5);
    // All three "key" zones must point at this one offset, and reading frame 9 of the 10-frame
    // ramp gives 9 / 32768 in each.
    const int64_t firstBlock = int64_t(image.field(fixtures::zoneField(0, 0, "block"))->offset);
    const int32_t keyLows[] = { 0, 11, 21 };
    for (int32_t z = 0; z < 3; ++z)
    {
        const KelZone* zone = loaded->zones[size_t(z)];
        ASSERT_NE(blockOf(zone), nullptr);
        EXPECT_EQ(blockOf(zone)->getBlockOffset(), firstBlock) << "zone " << z;
        EXPECT_EQ(zone->params.keyLow, keyLows[z]) << "zone " << z;
        float left = 0.0f, right = 0.0f;
        zone->frameAt(9, left, right);
        EXPECT_EQ(left, 9.0f / 32768.0f) << "zone " << z;
    }
    // Zones with an empty name are never matched to an earlier zone; each keeps the block at its
    // own offset.
    EXPECT_EQ(blockOf(loaded->zones[3])->getBlockOffset(),
              int64_t(image.field(fixtures::zoneField(0, 3, "block"))->offset));
    EXPECT_EQ(blockOf(loaded->zones[4])->getBlockOffset(),
              int64_t(image.field(fixtures::zoneField(0, 4, "block"))->offset));
    EXPECT_EQ(loaded->zones[3]->getSoundFile()->getLengthInFrames(), 5);
    EXPECT_EQ(loaded->zones[3]->getNumChannels(), 2);
    EXPECT_EQ(loaded->zones[4]->getSoundFile()->getLengthInFrames(), 7);
    EXPECT_EQ(loaded->zones[4]->params.keyLow, 41);
    // Embedded zones keep the instrument's container file open for reading.
    EXPECT_NE(instrument.containerFile, nullptr);
}

TEST_F(InstrumentFileTest, TheInstrumentFileOfEmbeddedSamplesClosesWithItsZones)
{
    ZubFile file;
    lightSettings(file, true, true);
    file.embedded = 1;
    file.addGroup("Main").addZone("k", fixtures::zoneRecord(10), fixtures::sampleBlock16(fixtures::rampSamples(10, 1), 1));
    const std::string path = write(file);

    const int before = countOpenFiles();
    // Five loads of the same file leave one extra descriptor, so each load closes the container
    // the previous one opened.
    for (int load = 0; load < 5; ++load)
        ASSERT_TRUE(instrument.loadInstrument(path));
    EXPECT_NE(instrument.containerFile, nullptr);
    EXPECT_EQ(countOpenFiles(), before + 1); // only the last load's file is open

    // clear() releases the container, bringing the descriptor count back to the starting value.
    instrument.clear();
    EXPECT_EQ(instrument.containerFile, nullptr);
    EXPECT_EQ(countOpenFiles(), before);
}

TEST_F(InstrumentFileTest, AZoneWhoseBlockDoesNotOpenCanBeLocatedAsAWaveFile)
{
    const std::string located = wave("located.wav", 300);
    ZubFile file;
    lightSettings(file, true, true); // streaming: clamping reads the preload again
    file.embedded = 1;
    ZubGroup& group = file.addGroup("Main");
    fixtures::EmbeddedBlock broken;
    // A block whose header does not open. The loader then asks the delegate, whose answer
    // located.wav is opened as a wave file instead.
    broken.format = 3;
    broken.channels = 1;
    broken.samples16 = fixtures::rampSamples(20, 1);
    group.addZone("", fixtures::zoneRecord(20, 1, 1), fixtures::embeddedBlockBytes(broken));
    group.addZone("good", fixtures::zoneRecord(10, 2, 2), fixtures::sampleBlock16(fixtures::rampSamples(10, 1), 1));

    fixtures::RecordingDelegate delegate;
    delegate.missingAnswers = { located };
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.loadInstrument(write(file)));

    EXPECT_EQ(delegate.missingSampleCount, 1);
    ASSERT_EQ(instrument.groups[0]->getNumZones(), 2);
    const KelZone* first = instrument.groups[0]->zones[0];
    const KelZone* second = instrument.groups[0]->zones[1];
    EXPECT_EQ(first->getSoundFile()->getPath(), located);
    EXPECT_EQ(first->params.keyLow, 1);
    // The reader went on right after the first record: the second zone's key and its 10-frame
    // block were read at the right place.
    EXPECT_EQ(second->params.keyLow, 2); // the reader went on right after the first record
    ASSERT_NE(blockOf(second), nullptr);
    EXPECT_EQ(second->getSoundFile()->getLengthInFrames(), 10);
}

TEST_F(InstrumentFileTest, BlockPositionsBeyond4GiBAreComputedIn64Bits)
{
    // A block of 2^31 + 8 mono 16-bit frames (4 GiB + 16 bytes of data, a hole on
    // disk) is stepped over, and the block after it opens at its true position.
    const int64_t frames = (int64_t(1) << 31) + 8;
    ZubFile file;
    lightSettings(file, true, true);
    file.embedded = 1;
    ZubGroup& group = file.addGroup("Main");
    fixtures::EmbeddedBlock huge;
    huge.channels = 1;
    huge.frames = frames;
    huge.samples16 = fixtures::rampSamples(16, 1);
    fixtures::ZubZone& big = group.addZone("big", fixtures::zoneRecord(frames, 0, 0), fixtures::embeddedBlockBytes(huge));
    // Only 16 ramp samples are given; the other (frames − 16) × 2 bytes are zeros, which the
    // comment above calls a hole on disk.
    big.blockZeros = uint64_t(frames - 16) * 2;
    group.addZone("after", fixtures::zoneRecord(10, 1, 1), fixtures::sampleBlock16(fixtures::rampSamples(10, 1), 1));
    std::vector<fixtures::ZubField> fields;
    const std::string path = dir.file("huge.zub");
    ASSERT_TRUE(fixtures::writeZub(path, file, &fields));

    ASSERT_TRUE(instrument.loadInstrument(path));
    ASSERT_EQ(instrument.groups[0]->getNumZones(), 2);
    const KelZone* first = instrument.groups[0]->zones[0];
    const KelZone* second = instrument.groups[0]->zones[1];
    EXPECT_EQ(first->getSoundFile()->getLengthInFrames(), frames);
    EXPECT_EQ(first->params.sampleEnd, frames - 1);
    int64_t afterOffset = 0;
    for (const fixtures::ZubField& field : fields)
        if (field.name == fixtures::zoneField(0, 1, "block"))
            afterOffset = int64_t(field.offset);
    // Checks that the second block really lies beyond 2^32, so matching it below proves 64-bit
    // offsets.
    EXPECT_GT(afterOffset, int64_t(1) << 32);
    ASSERT_NE(blockOf(second), nullptr);
    EXPECT_EQ(blockOf(second)->getBlockOffset(), afterOffset);
    EXPECT_EQ(second->params.keyLow, 1);
    float left = 0.0f, right = 0.0f;
    second->frameAt(5, left, right);
    EXPECT_EQ(left, 5.0f / 32768.0f);
}

// ---- Progress and missing samples ------------------------------------------------

TEST_F(InstrumentFileTest, ProgressCountsZonesWithinGroups)
{
    wave("a.wav", 50);
    ZubFile file;
    lightSettings(file);
    for (int g = 0; g < 4; ++g)
    {
        ZubGroup& group = file.addGroup("G" + std::to_string(g));
        for (int z = 0; z < 8; ++z)
            group.addZone("a.wav", fixtures::zoneRecord(50));
    }
    fixtures::RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.loadInstrument(write(file)));

    // One progress call per zone: 4 groups × 8 zones = 32. The fraction is (z / 8) / 4 + g / 4, so
    // group 1, zone 2 gives 0.0625 + 0.25 = 0.3125. The first call is 0, and the last, group 3
    // zone 7, gives 0.75 + 0.21875 = 0.96875.
    ASSERT_EQ(delegate.progressFractions.size(), size_t(32));
    EXPECT_EQ(delegate.progressFractions[1 * 8 + 2], 0.3125f); // (2 / 8) / 4 + 1 / 4
    EXPECT_EQ(delegate.progressFractions.front(), 0.0f);
    EXPECT_EQ(delegate.progressFractions.back(), 0.96875f); // the last zone reports less than 1
    EXPECT_EQ(delegate.progressGroups[1 * 8 + 2], "G1");
    EXPECT_EQ(delegate.progressPaths[1 * 8 + 2], "a.wav"); // the stored path
    for (const KelGroup* group : instrument.groups)
        EXPECT_EQ(group->getNumZones(), 8);
}

// Answers progress true until the given call, then false.
class AbortingDelegate : public fixtures::RecordingDelegate
{
public:
    explicit AbortingDelegate(int abortAt) : abortAtCall(abortAt) {}
    // The base call increments progressCount first, so with abortAt 3 the calls return true, true,
    // false.
    bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) override
    {
        RecordingDelegate::loadProgress(fraction, groupName, samplePath);
        return progressCount < abortAtCall;
    }

private:
    int abortAtCall;
};

TEST_F(InstrumentFileTest, AnAbortedLoadKeepsWhatWasReadAndClosesTheFile)
{
    ZubFile file;
    lightSettings(file, true, true);
    file.embedded = 1;
    file.name = "Partial";
    file.layout = "<Player/>";
    ZubGroup& group = file.addGroup("Main");
    for (int z = 0; z < 4; ++z)
        group.addZone("s" + std::to_string(z), fixtures::zoneRecord(10, z, z),
                      fixtures::sampleBlock16(fixtures::rampSamples(10, 1), 1));
    file.addGroup("Never read");

    AbortingDelegate delegate(3); // the third zone's progress aborts
    instrument.setDelegate(&delegate);
    const int before = countOpenFiles();
    EXPECT_FALSE(instrument.loadInstrument(write(file)));

    // The descriptor count is back to where it started, so an aborted load closes the container
    // file itself.
    EXPECT_EQ(countOpenFiles(), before);
    EXPECT_EQ(instrument.containerFile, nullptr);
    EXPECT_EQ(instrument.name, "Partial");
    EXPECT_EQ(instrument.layoutXml, "<Player/>");
    ASSERT_EQ(instrument.getNumGroups(), 1);
    // Only two zones remain: the zone whose progress call aborted the load is not kept, and "Never
    // read" is never reached.
    ASSERT_EQ(instrument.groups[0]->getNumZones(), 2); // the third zone was built and torn down
    for (KelZone* zone : instrument.groups[0]->zones)
    {
        // The zones keep their preload but no longer read the closed file.
        ASSERT_NE(blockOf(zone), nullptr);
        EXPECT_FALSE(blockOf(zone)->isOpen());
        KelSampleBuffer buffer;
        ASSERT_TRUE(buffer.allocate(64 * 2, true));
        // With the container closed, reading frames from the block gives 0 frames, while frameAt
        // still serves the kept preload: frame 4 of the ramp is 4 / 32768.
        EXPECT_EQ(zone->readFrames(0, buffer), 0u);
        float left = 0.0f, right = 0.0f;
        zone->frameAt(4, left, right);
        EXPECT_EQ(left, 4.0f / 32768.0f);
    }
}

TEST_F(InstrumentFileTest, TheHostIsAskedUntilThreeAnswersHaveFailed)
{
    wave("present.wav", 40);
    ZubFile file;
    lightSettings(file);
    ZubGroup& group = file.addGroup("Main");
    for (int z = 0; z < 5; ++z)
        group.addZone("missing" + std::to_string(z) + ".wav", fixtures::zoneRecord(40));
    group.addZone("present.wav", fixtures::zoneRecord(40, 60, 61));

    // A located path that does not open fails like an empty answer.
    fixtures::RecordingDelegate delegate;
    // The first answer names a file that does not exist, and the next two are empty: three
    // failures. The fourth answer is never used, because the host is not asked again after three
    // failures.
    delegate.missingAnswers = { dir.file("nowhere.wav"), "", "", dir.file("present.wav") };
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.loadInstrument(write(file)));

    // The host was asked for the first three missing zones only. Zones missing3 and missing4 were
    // dropped without a question.
    EXPECT_EQ(delegate.missingSampleCount, 3);
    ASSERT_EQ(delegate.missingPaths.size(), size_t(3));
    // The question carries the path resolved against the instrument's folder, not the stored
    // "missing0.wav".
    EXPECT_EQ(delegate.missingPaths[0], dir.file("missing0.wav")); // the resolved path
    EXPECT_EQ(delegate.missingPaths[2], dir.file("missing2.wav"));
    // Only the present zone loaded, with its own keys, so each dropped zone's record was read past
    // and not taken by the next zone.
    ASSERT_EQ(instrument.groups[0]->getNumZones(), 1); // the records of the dropped zones were read past
    EXPECT_EQ(instrument.groups[0]->zones[0]->params.keyLow, 60);
    EXPECT_EQ(instrument.groups[0]->zones[0]->params.keyHigh, 61);
}

TEST_F(InstrumentFileTest, WithoutADelegateMissingSamplesAreDroppedSilently)
{
    wave("present.wav", 40);
    ZubFile file;
    lightSettings(file);
    ZubGroup& group = file.addGroup("Main");
    group.addZone("missing.wav", fixtures::zoneRecord(40));
    group.addZone("present.wav", fixtures::zoneRecord(40, 5, 6));
    ASSERT_TRUE(instrument.loadInstrument(write(file)));
    ASSERT_EQ(instrument.groups[0]->getNumZones(), 1);
    // With no delegate, nothing is asked: the missing zone is dropped and the next record loads
    // with its keys 5..6.
    EXPECT_EQ(instrument.groups[0]->zones[0]->params.keyLow, 5);
}

TEST_F(InstrumentFileTest, ALocatedSampleIsAddedWithItsStoredRecordClamped)
{
    // The located file has 10000 frames while the stored record reaches 20000. sampleEnd and
    // loopEnd are clamped to the last frame, 9999; sampleStart 5000 and loopStart 8000 are already
    // within range and kept.
    const std::string located = wave("found.wav", 10000);
    ZubFile file;
    lightSettings(file);
    KelZoneParams record = fixtures::zoneRecord(20001, 60, 72);
    record.sampleStart = 5000;
    record.sampleEnd = 20000;
    record.loopStart = 8000;
    record.loopEnd = 12000;
    record.playMode = kelZoneLoop;
    record.volume = -3.0f;
    file.addGroup("Main").addZone("lost.wav", record);

    fixtures::RecordingDelegate delegate;
    delegate.missingAnswers = { located };
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.loadInstrument(write(file)));

    ASSERT_EQ(instrument.groups[0]->getNumZones(), 1);
    const KelZone* zone = instrument.groups[0]->zones[0];
    EXPECT_EQ(zone->getSoundFile()->getPath(), located);
    EXPECT_EQ(zone->params.keyLow, 60);
    EXPECT_EQ(zone->params.keyHigh, 72);
    EXPECT_EQ(zone->params.volume, -3.0f);
    EXPECT_EQ(zone->params.playMode, kelZoneLoop);
    EXPECT_EQ(zone->params.sampleEnd, 9999);
    EXPECT_EQ(zone->params.sampleStart, 5000);
    EXPECT_EQ(zone->params.loopStart, 8000);
    EXPECT_EQ(zone->params.loopEnd, 9999);
    EXPECT_EQ(zone->group, instrument.groups[0]);
}

// Fills the whole answer area without a NUL.
class OverlongAnswerDelegate : public fixtures::RecordingDelegate
{
public:
    void locateMissingSample(const std::string& path, char* answer512) override
    {
        RecordingDelegate::locateMissingSample(path, answer512);
        // Overwrites all 512 bytes with 'a' after the base class has recorded the question, so the
        // answer holds no NUL.
        std::memset(answer512, 'a', 512);
    }
};

TEST_F(InstrumentFileTest, AnAnswerWithoutNulEndsAt511Bytes)
{
    ZubFile file;
    lightSettings(file);
    file.addGroup("Main").addZone("lost.wav", fixtures::zoneRecord(10));
    OverlongAnswerDelegate delegate;
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.loadInstrument(write(file)));
    EXPECT_EQ(delegate.missingSampleCount, 1);
    // The answer is cut to 511 bytes of 'a', a path that does not open, so the zone is dropped
    // after one question.
    EXPECT_EQ(instrument.groups[0]->getNumZones(), 0);
}

// ---- Groups ------------------------------------------------------------------------

struct ActiveCase
{
    const char* label;
    std::vector<int32_t> stored;
    std::vector<int32_t> active; // group indices in the active list, in order
};

TEST_F(InstrumentFileTest, StoredActiveFlagsActivateTheirGroups)
{
    // Only a stored value of exactly 1 activates a group; 2 and -1 do not. When none is active,
    // group 0 is activated. The loaded flags are rewritten to 1 for active groups and 0 for the
    // rest.
    const ActiveCase cases[] = {
        { "two stored active", { 0, 1, 0, 1 }, { 1, 3 } },
        { "none stored active", { 0, 0, 0 }, { 0 } },
        { "only 1 counts", { 0, 2, -1 }, { 0 } },
        { "first stored active", { 1, 0 }, { 0 } },
    };
    for (const ActiveCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        ZubFile file;
        lightSettings(file);
        for (size_t g = 0; g < c.stored.size(); ++g)
        {
            KelGroupParams record = fixtures::defaultGroupRecord();
            record.active = c.stored[g];
            file.addGroup("G" + std::to_string(g), record);
        }
        fixtures::RecordingDelegate delegate;
        instrument.setDelegate(&delegate);
        ASSERT_TRUE(instrument.loadInstrument(write(file)));
        // The delegate is local to this loop iteration, so it is detached before it is destroyed.
        instrument.setDelegate(nullptr);

        std::vector<int32_t> active;
        for (KelGroup* group : instrument.getActiveGroups())
            for (int32_t g = 0; g < instrument.getNumGroups(); ++g)
                if (instrument.groups[size_t(g)] == group)
                    active.push_back(g);
        EXPECT_EQ(active, c.active);
        for (int32_t g = 0; g < instrument.getNumGroups(); ++g)
        {
            const bool listed = std::find(c.active.begin(), c.active.end(), g) != c.active.end();
            EXPECT_EQ(instrument.groups[size_t(g)]->params.active, listed ? 1 : 0) << "group " << g;
        }
        EXPECT_EQ(instrument.getCurrentGroup(), instrument.groups[0]);
        // activeGroupsChangedCount equals the number of active groups after each load.
        EXPECT_EQ(delegate.activeGroupsChangedCount, int(c.active.size()));
    }
}

TEST_F(InstrumentFileTest, AFileWithoutGroupsLoadsWithoutGroups)
{
    ZubFile file;
    lightSettings(file);
    // A file whose group count is zero still loads, with no current and no active group.
    ASSERT_TRUE(instrument.loadInstrument(write(file)));
    EXPECT_EQ(instrument.getNumGroups(), 0);
    EXPECT_EQ(instrument.getCurrentGroup(), nullptr);
    EXPECT_TRUE(instrument.getActiveGroups().empty());
}

TEST_F(InstrumentFileTest, GroupRecordsAndZoneRecordsAreReadOverTheDefaults)
{
    wave("a.wav", 100);
    ZubFile file;
    lightSettings(file);
    KelGroupParams groupRecord = fixtures::defaultGroupRecord();
    groupRecord.triggerType = kelTriggerManual;
    groupRecord.keyHigh = 60;
    groupRecord.volume = -4.5f;
    KelZoneParams zone = fixtures::zoneRecord(100, 40, 50, 45);
    zone.attack = 12.0f;
    file.addGroup("Full", groupRecord).addZone("a.wav", zone);
    file.addGroup("Cut", groupRecord);
    fixtures::ZubImage image = fixtures::buildZub(file);
    // The second group's record ends after its first 40 bytes: keyHigh (at 52) keeps the default.
    const fixtures::ZubField* cut = image.field(fixtures::groupField(1, "settings"));
    ASSERT_NE(cut, nullptr);
    // Cutting 40 bytes into the second group's record reads triggerType but not keyHigh at byte
    // 52. The group still loads, with its name and no zones, since the file ends there.
    ASSERT_TRUE(instrument.loadInstrument(writeBytes(fixtures::truncated(image.bytes, size_t(cut->offset + 40)))));

    ASSERT_EQ(instrument.getNumGroups(), 2);
    const KelGroup* full = instrument.groups[0];
    EXPECT_EQ(full->params.triggerType, kelTriggerManual);
    EXPECT_EQ(full->params.keyHigh, 60);
    EXPECT_EQ(full->params.volume, -4.5f);
    ASSERT_EQ(full->getNumZones(), 1);
    EXPECT_EQ(full->zones[0]->params.keyLow, 40);
    EXPECT_EQ(full->zones[0]->params.rootKey, 45);
    EXPECT_EQ(full->zones[0]->params.attack, 12.0f);
    const KelGroup* partial = instrument.groups[1];
    EXPECT_EQ(partial->name, "Cut");
    EXPECT_EQ(partial->params.triggerType, kelTriggerManual);
    // keyHigh keeps the default of 127 because its bytes lie past the cut.
    EXPECT_EQ(partial->params.keyHigh, 127);
    EXPECT_EQ(partial->getNumZones(), 0);
}

// ---- Requested settings ---------------------------------------------------------

TEST_F(InstrumentFileTest, TheFilesRequestedSettingsBuildTheVoicesAndZones)
{
    wave("a.wav", 100);
    struct SettingsCase
    {
        int32_t streamFrames;
        bool use16Bit;
        bool streaming;
        int32_t polyphony;
    };
    const SettingsCase cases[] = { { 1000, false, false, 5 }, { 300, true, true, 3 }, { 500, false, true, 4 } };
    for (const SettingsCase& c : cases)
    {
        SCOPED_TRACE(c.polyphony);
        ZubFile file;
        // The stored active values differ: the requested ones win.
        fixtures::setSampleSettings(file.settings, 44100, !c.use16Bit, !c.streaming, 32);
        file.settings.requestedStreamFrames = c.streamFrames;
        file.settings.requestedUse16Bit = c.use16Bit ? 1 : 0;
        file.settings.requestedDiskStreaming = c.streaming ? 1 : 0;
        file.settings.requestedPolyphony = c.polyphony;
        file.addGroup("Main").addZone("a.wav", fixtures::zoneRecord(100));
        ASSERT_TRUE(instrument.loadInstrument(write(file)));

        EXPECT_EQ(instrument.params.streamFrames, c.streamFrames);
        EXPECT_EQ(instrument.params.use16Bit, c.use16Bit ? 1 : 0);
        EXPECT_EQ(instrument.params.diskStreaming, c.streaming ? 1 : 0);
        EXPECT_EQ(instrument.params.polyphony, c.polyphony);
        ASSERT_EQ(instrument.getNumVoices(), c.polyphony);
        // Voices are only checked for their buffer size and 16-bit buffers when streaming; then
        // voice 0 must be a KelDSVoice.
        EXPECT_EQ(instrument.voicesStream, c.streaming);
        if (c.streaming)
        {
            auto* voice = dynamic_cast<KelDSVoice*>(instrument.getVoice(0));
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(voice->getBufferFrames(), c.streamFrames);
            EXPECT_EQ(voice->hasSixteenBitBuffers(), c.use16Bit);
        }
        const KelZone* zone = instrument.groups[0]->zones[0];
        EXPECT_EQ(zone->streaming, c.streaming);
        EXPECT_EQ(zone->sixteenBit, c.use16Bit);
        // Each zone takes the streaming, 16-bit and preload values the instrument was built with.
        EXPECT_EQ(zone->preloadFrames, c.streamFrames);
    }
}

TEST_F(InstrumentFileTest, ALoadQueuesTheResetOfAllControllers)
{
    ZubFile file;
    lightSettings(file);
    ASSERT_TRUE(instrument.loadInstrument(write(file)));
    // The load alone queues this many events in a fresh instrument; the test queues none of its
    // own.
    EXPECT_EQ(instrument.getQueuedEventCount(), size_t(113));
}

// ---- Header reader -------------------------------------------------------------

TEST_F(InstrumentFileTest, InstrumentInfoGivesTheColourAndTheNameOrMaker)
{
    ZubFile file;
    file.name = "Grand";
    file.maker = "Tarnwell Keys";
    file.settings.colour = int32_t(0xFF336699u);
    // readInstrumentInfo reads the header even for a version that loadInstrument would refuse.
    file.version = 150; // listed, though loading refuses it
    const std::string path = write(file);

    std::string text;
    // The colour is stored as the signed int32 of 0xFF336699 and returned the same way. The flag
    // picks the text: false gives the name, true the maker.
    EXPECT_EQ(KelInstrument::readInstrumentInfo(path, text, false), int32_t(0xFF336699u));
    EXPECT_EQ(text, "Grand");
    EXPECT_EQ(KelInstrument::readInstrumentInfo(path, text, true), int32_t(0xFF336699u));
    EXPECT_EQ(text, "Tarnwell Keys");
}

TEST_F(InstrumentFileTest, InstrumentInfoOfAnUnreadableFileIsZeroAndLeavesTheText)
{
    ZubFile file;
    file.magic = "ZUB!";
    file.settings.colour = 5;
    const std::string badMagic = write(file, "bad.zub");
    ZubFile shortFile;
    shortFile.name = "Short";
    shortFile.settings.colour = 5;
    fixtures::ZubImage image = fixtures::buildZub(shortFile);
    const uint64_t colourAt = image.field("settings")->offset + offsetof(KelInstrumentParams, colour);
    // The file ends 2 bytes into the colour field, after the name has already been read.
    const std::string cutBeforeColour = writeBytes(fixtures::truncated(image.bytes, size_t(colourAt + 2)), "cut.zub");

    std::string text = "unchanged";
    EXPECT_EQ(KelInstrument::readInstrumentInfo(badMagic, text, false), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(KelInstrument::readInstrumentInfo(dir.file("absent.zub"), text, true), 0);
    EXPECT_EQ(text, "unchanged");
    // The cut file returns 0, yet its text becomes "Short": the name was stored before the colour
    // failed to read, unlike the bad magic and absent file, which leave the text untouched.
    EXPECT_EQ(KelInstrument::readInstrumentInfo(cutBeforeColour, text, false), 0);
    EXPECT_EQ(text, "Short");
}
} // namespace
