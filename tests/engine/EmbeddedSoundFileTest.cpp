/*
 * Exercises KelEmbeddedSoundFile, which reads one block of audio from inside a larger, already
 * open container file, and the writeEmbedded method of KelSoundFile, which produces such blocks. A
 * block is a 24-byte little-endian header (format, sample rate, channel count, a word written as
 * zero and a 64-bit frame count) followed by interleaved frames. Format 2 holds 16-bit integers
 * and format 4 holds 32-bit floats. Readers are opened at a byte position inside a FILE that other
 * readers may share, seek by frame and must never read past their own block, and damaged headers
 * are refused. The writing tests decode the emitted bytes with the little-endian helpers and read
 * a block back through a reader.
 */
#include "io/KelEmbeddedSoundFile.h"
#include "io/KelWaveFile.h"
#include "ParamNames.h"
#include "platform/PlatformFile.h"
#include "WaveFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

using fixtures::Bytes;
using fixtures::EmbeddedBlock;

namespace
{

// Deleter for FilePtr, so containers opened by a test are closed when the fixture's vector is
// destroyed; a null handle from a failed open is skipped.
struct FileCloser
{
    void operator()(FILE* file) const
    {
        if (file != nullptr)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Assembles a little-endian 32-bit value starting at `at`; for example, bytes 80 BB 00 00 give
// 48000.
int32_t int32At(const Bytes& bytes, size_t at)
{
    return int32_t(uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16)
                   | (uint32_t(bytes[at + 3]) << 24));
}

// Joins two little-endian 32-bit halves, low word first. Each half is widened through uint32_t, so
// a negative low word does not sign-extend into the high one.
int64_t int64At(const Bytes& bytes, size_t at)
{
    return int64_t(uint64_t(uint32_t(int32At(bytes, at))) | (uint64_t(uint32_t(int32At(bytes, at + 4))) << 32));
}

// The int16_t cast restores the sign of the little-endian pair, so bytes 18 FC read as -1000.
int16_t int16At(const Bytes& bytes, size_t at)
{
    return int16_t(bytes[at] | (bytes[at + 1] << 8));
}

// Stereo 16-bit frames whose samples name their frame: left = 10 × frame, right = -(10 × frame + 1).
std::vector<int16_t> numberedFrames(int frames)
{
    std::vector<int16_t> samples;
    // For example, frame 3 gives 30 and -31, so the first sample a read delivers shows which frame
    // it started at.
    for (int i = 0; i < frames; ++i)
    {
        samples.push_back(int16_t(10 * i));
        samples.push_back(int16_t(-(10 * i + 1)));
    }
    return samples;
}

// Every opened container is kept in `files`, so the FILE handles outlive the sources created in
// the test body and are closed only at teardown.
class EmbeddedSoundFileTest : public ::testing::Test
{
protected:
    // Writes the bytes and opens them for reading as the instrument file.
    FILE* container(const Bytes& bytes, const std::string& name = "instrument.zub")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        // If the open fails, a null handle is stored and also returned to the caller.
        files.emplace_back(openFileUtf8(path));
        return files.back().get();
    }

    // `filler` bytes of 0xEE, then the block.
    static Bytes blockAt(size_t filler, const EmbeddedBlock& block)
    {
        fixtures::ByteWriter out;
        // The 0xEE filler makes any read that ignores the block's position land on filler instead
        // of the header.
        out.append(Bytes(filler, 0xEE)).append(fixtures::embeddedBlockBytes(block));
        return out.bytes();
    }

    fixtures::TempDir dir;
    std::vector<FilePtr> files;
};

// Header fields come from the block at byte 1000, and the path passed to open is not kept, so
// getPath and getFileName stay empty. getByteSize is the 24-byte header plus 20 frames × 2
// channels × 2 bytes = 80.
TEST_F(EmbeddedSoundFileTest, OpensABlockAndSeeksToItsFrames)
{
    EmbeddedBlock block;
    block.format = 2;
    block.channels = 2;
    block.sampleRate = 32000;
    block.reserved = 12345;
    block.samples16 = numberedFrames(20);
    FILE* file = container(blockAt(1000, block));

    KelEmbeddedSoundFile source;
    ASSERT_TRUE(source.open("ignored.wav", file, 1000));
    EXPECT_TRUE(source.isOpen());
    EXPECT_EQ(source.getSampleRate(), 32000);
    EXPECT_EQ(source.getNumChannels(), 2);
    EXPECT_EQ(source.getLengthInFrames(), 20);
    EXPECT_EQ(source.getBytesPerSample(), 2);
    EXPECT_EQ(source.getByteSize(), 24 + 20 * 4);
    EXPECT_EQ(source.getPath(), "");
    EXPECT_EQ(source.getFileName(), "");
    EXPECT_FALSE(source.hasRootNote());
    EXPECT_FALSE(source.hasLoop());
    EXPECT_EQ(source.getLoopStart(), 0);
    EXPECT_EQ(source.getLoopEnd(), 0);
    EXPECT_EQ(source.getRootNote(), 0);

    // Frame 10 lies at 1000 + 24 + 10 × 4 = 1064, and three frames read from there are frames 10
    // to 12 of numberedFrames.
    source.seekToFrame(10);
    EXPECT_EQ(fileTell64(file), 1064);
    int16_t samples[6] = {};
    ASSERT_EQ(source.readInt16(samples, 3), 3u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 6), (std::vector<int16_t>{100, -101, 110, -111, 120, -121}));
}

TEST_F(EmbeddedSoundFileTest, FloatBlockReadsStraightIntoFloats)
{
    EmbeddedBlock block;
    block.format = 4;
    block.channels = 1;
    block.samplesFloat = {0.5f, -0.25f, 1.0f};
    FILE* file = container(blockAt(7, block));

    KelEmbeddedSoundFile source;
    ASSERT_TRUE(source.open("", file, 7));
    EXPECT_EQ(source.getBytesPerSample(), 4);
    EXPECT_EQ(source.getByteSize(), 24 + 3 * 4);
    // Frame 1 of a mono float block lies 4 bytes past the header at 7 + 24, i.e. byte 35. Only two
    // of the three frames remain, so the third slot keeps its 9.
    source.seekToFrame(1);
    EXPECT_EQ(fileTell64(file), 7 + 24 + 4);
    float samples[3] = {9, 9, 9};
    ASSERT_EQ(source.readFloat(samples, 3), 2u); // two frames left in the block
    EXPECT_EQ(samples[0], -0.25f);
    EXPECT_EQ(samples[1], 1.0f);
    EXPECT_EQ(samples[2], 9.0f);
}

// The 16-bit block holds 4 stereo frames (16 bytes), so the float block starts at 24 + 16 = 40.
// Each reader delivers only its own sample type: asking for the other returns 0 frames and leaves
// the buffer as it was.
TEST_F(EmbeddedSoundFileTest, ReadingInTheOtherFormatDeliversNothing)
{
    EmbeddedBlock sixteen;
    sixteen.samples16 = numberedFrames(4);
    EmbeddedBlock floats;
    floats.format = 4;
    floats.samplesFloat = {0.5f, 0.5f, 0.5f, 0.5f};
    fixtures::ByteWriter bytes;
    bytes.append(fixtures::embeddedBlockBytes(sixteen)).append(fixtures::embeddedBlockBytes(floats));
    FILE* file = container(bytes.bytes());

    KelEmbeddedSoundFile format2;
    KelEmbeddedSoundFile format4;
    ASSERT_TRUE(format2.open("", file, 0));
    ASSERT_TRUE(format4.open("", file, 24 + 16));

    float floatSamples[4] = {3, 3, 3, 3};
    format2.seekToFrame(0);
    EXPECT_EQ(format2.readFloat(floatSamples, 2), 0u);
    EXPECT_EQ(std::vector<float>(floatSamples, floatSamples + 4), (std::vector<float>{3, 3, 3, 3}));

    int16_t intSamples[4] = {3, 3, 3, 3};
    format4.seekToFrame(0);
    EXPECT_EQ(format4.readInt16(intSamples, 2), 0u);
    EXPECT_EQ(std::vector<int16_t>(intSamples, intSamples + 4), (std::vector<int16_t>{3, 3, 3, 3}));
}

TEST_F(EmbeddedSoundFileTest, ReadsStopAtTheEndOfTheBlock)
{
    // Two blocks back to back: a read near the end of the first must not
    // deliver the second block's header or frames.
    EmbeddedBlock first;
    first.samples16 = numberedFrames(20);
    EmbeddedBlock second;
    second.samples16 = std::vector<int16_t>(40, 5555);
    fixtures::ByteWriter bytes;
    bytes.append(fixtures::embeddedBlockBytes(first)).append(fixtures::embeddedBlockBytes(second));
    FILE* file = container(bytes.bytes());

    KelEmbeddedSoundFile source;
    ASSERT_TRUE(source.open("", file, 0));
    std::vector<int16_t> samples(20, 7);
    // From frame 18 only frames 18 and 19 remain, so slots 0 to 3 hold 180, -181, 190 and -191,
    // and slot 4 keeps its 7.
    source.seekToFrame(18);
    ASSERT_EQ(source.readInt16(samples.data(), 10), 2u);
    EXPECT_EQ(samples[0], 180);
    EXPECT_EQ(samples[3], -191);
    EXPECT_EQ(samples[4], 7);

    // Frames at and past the end must yield nothing, including frames whose byte offset cannot be
    // formed in 64 bits; for example, 2^62 × 4 bytes wraps to 0.
    for (const uint64_t frame : {uint64_t(20), uint64_t(21), uint64_t(1) << 62, ~uint64_t(0)})
    {
        samples.assign(20, 7);
        source.seekToFrame(frame);
        EXPECT_EQ(source.readInt16(samples.data(), 10), 0u) << frame;
        EXPECT_EQ(samples[0], 7);
    }
}

// Both sources read through the same FILE, so each seek moves the position both share. The second
// block starts after 24 + 5 × 4 = 44 bytes.
TEST_F(EmbeddedSoundFileTest, SourcesSharingTheFileEachReadTheirOwnBlock)
{
    EmbeddedBlock first;
    first.samples16 = numberedFrames(5);
    EmbeddedBlock second;
    second.channels = 1;
    second.samples16 = {-1, -2, -3};
    fixtures::ByteWriter bytes;
    bytes.append(fixtures::embeddedBlockBytes(first)).append(fixtures::embeddedBlockBytes(second));
    FILE* file = container(bytes.bytes());

    KelEmbeddedSoundFile a;
    KelEmbeddedSoundFile b;
    ASSERT_TRUE(a.open("", file, 0));
    ASSERT_TRUE(b.open("", file, 24 + 20));

    int16_t samples[4] = {};
    a.seekToFrame(1);
    ASSERT_EQ(a.readInt16(samples, 1), 1u);
    EXPECT_EQ(samples[0], 10);
    b.seekToFrame(1);
    ASSERT_EQ(b.readInt16(samples, 2), 2u);
    EXPECT_EQ(samples[0], -2);
    EXPECT_EQ(samples[1], -3);

    // Left at a frame of another block, a read delivers nothing.
    a.seekToFrame(0);
    samples[0] = 7;
    EXPECT_EQ(b.readInt16(samples, 1), 0u);
    EXPECT_EQ(samples[0], 7);
}

TEST_F(EmbeddedSoundFileTest, SeekPositionsAreSixtyFourBit)
{
    // A stereo 16-bit block of 2^31 frames (8 GiB, a sparse file): frame
    // 2^30 + 5 lies 4 GiB + 20 bytes into the frame data.
    const std::string path = dir.file("large.zub");
    EmbeddedBlock block;
    block.frames = int64_t(1) << 31;
    ASSERT_TRUE(fixtures::writeFile(path, blockAt(100, block)));
    std::error_code error;
    // The file is extended to 2^33 data bytes without writing them. Where the filesystem refuses,
    // the test is skipped rather than failed.
    std::filesystem::resize_file(path, 100 + 24 + (uint64_t(1) << 33), error);
    if (error)
        GTEST_SKIP() << "no sparse file of 8 GiB here: " << error.message();

    FilePtr file(openFileUtf8(path));
    ASSERT_NE(file, nullptr);
    KelEmbeddedSoundFile source;
    ASSERT_TRUE(source.open("", file.get(), 100));
    EXPECT_EQ(source.getByteSize(), 24 + (int64_t(1) << 33));
    source.seekToFrame((uint64_t(1) << 30) + 5);
    // The expected offset exceeds 2^32, so the position must stay 64-bit through the seek and
    // through fileTell64.
    EXPECT_EQ(fileTell64(file.get()), 100 + 24 + (int64_t(1) << 32) + 20);
    int16_t samples[2] = {7, 7};
    EXPECT_EQ(source.readInt16(samples, 1), 1u); // the sparse file reads as zeros
    EXPECT_EQ(samples[0], 0);
}

// ---- Refused blocks -----------------------------------------------------

struct RefusedBlock
{
    const char* name;
    // Alters the default block of four stereo 16-bit frames before it is serialised.
    std::function<void(EmbeddedBlock&)> change;
    // Byte offset handed to open; the block itself is always written at offset 0.
    int64_t position = 0;
    size_t truncateTo = 0; // nonzero: the file ends after this many bytes
};

// Each entry damages one aspect of a 40-byte block. For example, 5 frames need 20 data bytes where
// 16 exist, INT64_MAX × 4 overflows, and 2^62 × 4 wraps to 0, which would look like a small block
// that fits. Truncating to 20 bytes cuts the header short, and positions 1000 and -24 lie outside
// the file.
const RefusedBlock refusedBlocks[] = {
    {"format 3", [](EmbeddedBlock& b) { b.format = 3; }},
    {"format 0", [](EmbeddedBlock& b) { b.format = 0; }},
    {"no channels", [](EmbeddedBlock& b) { b.channels = 0; b.frames = 4; }},
    {"three channels", [](EmbeddedBlock& b) { b.channels = 3; b.frames = 1; }},
    {"negative channels", [](EmbeddedBlock& b) { b.channels = -2; b.frames = 4; }},
    {"sample rate 0", [](EmbeddedBlock& b) { b.sampleRate = 0; }},
    {"negative sample rate", [](EmbeddedBlock& b) { b.sampleRate = -44100; }},
    {"no frames", [](EmbeddedBlock& b) { b.frames = 0; }},
    {"negative frames", [](EmbeddedBlock& b) { b.frames = -1; }},
    {"one frame more than the file holds", [](EmbeddedBlock& b) { b.frames = 5; }},
    {"frames whose size overflows", [](EmbeddedBlock& b) { b.frames = INT64_MAX; }},
    {"frames whose size wraps to a small one", [](EmbeddedBlock& b) { b.frames = int64_t(1) << 62; }},
    {"header cut short", [](EmbeddedBlock&) {}, 0, 20},
    {"position past the file", [](EmbeddedBlock&) {}, 1000},
    {"negative position", [](EmbeddedBlock&) {}, -24},
};

class RefusedBlockTest : public EmbeddedSoundFileTest, public ::testing::WithParamInterface<RefusedBlock>
{
};

TEST_P(RefusedBlockTest, DoesNotOpen)
{
    EmbeddedBlock block;
    block.samples16 = numberedFrames(4);
    GetParam().change(block);
    Bytes bytes = fixtures::embeddedBlockBytes(block);
    // A truncateTo of 0 means the block stays whole.
    if (GetParam().truncateTo != 0)
        bytes.resize(GetParam().truncateTo);
    FILE* file = container(bytes);

    KelEmbeddedSoundFile source;
    // A refused open must leave the source fully closed: a byte size of 0, and both read kinds
    // return 0 frames without touching their buffers.
    EXPECT_FALSE(source.open("", file, GetParam().position));
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.getByteSize(), 0);

    int16_t samples[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    float floats[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    source.seekToFrame(0);
    EXPECT_EQ(source.readInt16(samples, 2), 0u);
    EXPECT_EQ(source.readFloat(floats, 2), 0u);
    EXPECT_EQ(samples[0], 7);
    EXPECT_EQ(floats[0], 7.0f);
}

INSTANTIATE_TEST_SUITE_P(DamagedBlocks, RefusedBlockTest, ::testing::ValuesIn(refusedBlocks),
                         fixtures::caseName<RefusedBlock>);

TEST(EmbeddedSoundFile, NullFileDoesNotOpen)
{
    KelEmbeddedSoundFile source;
    EXPECT_FALSE(source.open("x.wav", nullptr, 0));
    EXPECT_FALSE(source.isOpen());
}

TEST_F(EmbeddedSoundFileTest, DetachedSourceReadsNothing)
{
    EmbeddedBlock block;
    block.samples16 = numberedFrames(4);
    FILE* file = container(fixtures::embeddedBlockBytes(block));
    KelEmbeddedSoundFile source;
    ASSERT_TRUE(source.open("", file, 0));
    // After detach the source behaves as if never opened, although the file itself remains open in
    // the fixture.
    source.detach();
    EXPECT_FALSE(source.isOpen());
    int16_t samples[2] = {7, 7};
    source.seekToFrame(0);
    EXPECT_EQ(source.readInt16(samples, 1), 0u);
    EXPECT_EQ(samples[0], 7);
}

// ---- Writing blocks -----------------------------------------------------

// A source of numbered stereo 16-bit frames that delivers only the first `deliverable`.
class ShortSource : public KelSoundFile
{
public:
    ShortSource(int64_t length, uint64_t deliverableFrames) : frames(length), deliverable(deliverableFrames) {}
    bool open(const std::string&, FILE*, int64_t) override { return opened = true; }
    void reopen() override {}
    void close() override { opened = false; }
    uint64_t readInt16(int16_t* destination, uint64_t count) override
    {
        // Delivers frames only up to `deliverable`; for example, at position 50 with deliverable
        // 60 and count 32, n is 10.
        const uint64_t n = position >= deliverable ? 0 : std::min(count, deliverable - position);
        for (uint64_t i = 0; i < n; ++i)
        {
            // Frame f is written as f + 1 and -(f + 1), so even frame 0 differs from the zeros a
            // writer pads with.
            destination[2 * i] = int16_t(position + i + 1);
            destination[2 * i + 1] = int16_t(-int64_t(position + i + 1));
        }
        // Frames not delivered are left as they are, as a real source does.
        position += n;
        return n;
    }
    uint64_t readFloat(float*, uint64_t) override { return 0; }
    void seekToFrame(uint64_t frame) override { position = frame; }
    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return 22050; }
    int32_t getNumChannels() const override { return 2; }
    int64_t getLengthInFrames() const override { return frames; }
    int64_t getByteSize() const override { return 0; }
    int32_t getBytesPerSample() const override { return 2; }
    std::string getPath() const override { return "short"; }
    bool hasRootNote() const override { return false; }
    bool hasLoop() const override { return false; }
    int64_t getLoopStart() const override { return 0; }
    int64_t getLoopEnd() const override { return 0; }
    uint8_t getRootNote() const override { return 0; }

private:
    int64_t frames;
    uint64_t deliverable;
    uint64_t position = 0;
    bool opened = false;
};

class WriteEmbeddedTest : public ::testing::Test
{
protected:
    // Runs writeEmbedded into a fresh file and returns its bytes.
    Bytes writeBlock(KelSoundFile& source, int32_t format, bool* result)
    {
        // `count` gives each written block and each wave its own name in the one temporary
        // directory.
        const std::string path = dir.file("block" + std::to_string(count++) + ".bin");
        FILE* output = std::fopen(path.c_str(), "wb");
        EXPECT_NE(output, nullptr);
        if (output == nullptr)
            return {};
        *result = source.writeEmbedded(output, format);
        std::fclose(output);
        return fixtures::readFile(path);
    }

    std::string wave(const fixtures::WaveDescription& description)
    {
        const std::string path = dir.file("source" + std::to_string(count++) + ".wav");
        EXPECT_TRUE(fixtures::writeFile(path, fixtures::waveFile(description)));
        return path;
    }

    fixtures::TempDir dir;
    int count = 0;
};

// 1000 stereo frames of 2 × 2 bytes make 4000 data bytes. The header words are format 2, 48000 Hz,
// 2 channels, a zero word and the frame count.
TEST_F(WriteEmbeddedTest, SixteenBitStereoWaveAsFormat2)
{
    fixtures::WaveDescription description;
    description.format.sampleRate = 48000;
    for (int i = 0; i < 1000; ++i)
    {
        description.samples.push_back(i * 30 - 15000);
        description.samples.push_back(-i);
    }
    KelWaveFile source;
    ASSERT_TRUE(source.open(wave(description), nullptr, 0));
    source.close(); // closed again after loading, as zones leave it

    bool result = false;
    const Bytes block = writeBlock(source, 2, &result);
    EXPECT_TRUE(result);
    ASSERT_EQ(block.size(), 24u + 4000u);
    EXPECT_EQ(int32At(block, 0), 2);
    EXPECT_EQ(int32At(block, 4), 48000);
    EXPECT_EQ(int32At(block, 8), 2);
    EXPECT_EQ(int32At(block, 12), 0);
    EXPECT_EQ(int64At(block, 16), 1000);
    for (size_t i = 0; i < description.samples.size(); ++i)
        ASSERT_EQ(int16At(block, 24 + 2 * i), description.samples[i]) << "sample " << i;
    EXPECT_FALSE(source.isOpen()); // a source opened to write it is closed again

    // And it reads back as a block.
    fixtures::TempDir readDir;
    const std::string path = readDir.file("back.zub");
    ASSERT_TRUE(fixtures::writeFile(path, block));
    FilePtr file(openFileUtf8(path));
    KelEmbeddedSoundFile back;
    ASSERT_TRUE(back.open("", file.get(), 0));
    std::vector<int16_t> samples(2000);
    back.seekToFrame(0);
    ASSERT_EQ(back.readInt16(samples.data(), 1000), 1000u);
    // Slot 1998 is the left sample of frame 999: 999 × 30 - 15000 = 14970.
    EXPECT_EQ(samples[1998], int16_t(999 * 30 - 15000));
}

// Unlike the closed source above, a source that was open before writing must still be open
// afterwards.
TEST_F(WriteEmbeddedTest, EightBitMonoWaveAsFormat4StaysOpenWhenItWasOpen)
{
    KelWaveFile source;
    fixtures::WaveDescription description;
    description.format.channels = 1;
    description.format.bitsPerSample = 8;
    description.samples = {0, 64, 128, 255};
    ASSERT_TRUE(source.open(wave(description), nullptr, 0));

    bool result = false;
    const Bytes block = writeBlock(source, 4, &result);
    EXPECT_TRUE(result);
    ASSERT_EQ(block.size(), 24u + 4u * 4u);
    EXPECT_EQ(int32At(block, 0), 4);
    EXPECT_EQ(int32At(block, 8), 1);
    // Unsigned 8-bit samples become floats as (v - 128) / 128: 0 gives -1, 64 gives -0.5, 128
    // gives 0 and 255 gives 127/128 = 0.9921875.
    const float expected[] = {-1.0f, -0.5f, 0.0f, 0.9921875f};
    for (size_t i = 0; i < 4; ++i)
    {
        float value;
        std::memcpy(&value, block.data() + 24 + 4 * i, 4);
        EXPECT_EQ(value, expected[i]);
    }
    EXPECT_TRUE(source.isOpen());
}

TEST_F(WriteEmbeddedTest, LongSourceIsWrittenWhole)
{
    ShortSource source(40000, 40000);
    bool result = false;
    const Bytes block = writeBlock(source, 2, &result);
    EXPECT_TRUE(result);
    ASSERT_EQ(block.size(), 24u + 40000u * 4u);
    EXPECT_EQ(int16At(block, 24), 1);
    // The last frame is numbered 40000, and int16_t(40000) wraps to -25536 on both sides of the
    // comparison.
    EXPECT_EQ(int16At(block, 24 + 4 * 39999), int16_t(40000));
    EXPECT_EQ(int16At(block, 24 + 4 * 39999 + 2), int16_t(-40000));
}

TEST_F(WriteEmbeddedTest, MissingFramesAreWrittenAsSilence)
{
    // The header still claims all 100 frames and the block is padded to full length. Frames 0 to
    // 59 carry 1 to 60, frames 60 to 99 are zeros, and the call reports failure.
    ShortSource source(100, 60);
    bool result = true;
    const Bytes block = writeBlock(source, 2, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(block.size(), 24u + 100u * 4u);
    EXPECT_EQ(int64At(block, 16), 100);
    EXPECT_EQ(int16At(block, 24 + 4 * 59), 60);
    for (size_t frame = 60; frame < 100; ++frame)
    {
        ASSERT_EQ(int16At(block, 24 + 4 * frame), 0) << frame;
        ASSERT_EQ(int16At(block, 24 + 4 * frame + 2), 0) << frame;
    }
}

TEST_F(WriteEmbeddedTest, ThirtyTwoBitWaveAsFormat2IsSilence)
{
    // 32-bit wave data is not narrowed to 16 bits: the frames cannot be delivered.
    fixtures::WaveDescription description;
    description.format.bitsPerSample = 32;
    description.samples = {1 << 30, -(1 << 30), 5, 6};
    KelWaveFile source;
    ASSERT_TRUE(source.open(wave(description), nullptr, 0));

    bool result = true;
    const Bytes block = writeBlock(source, 2, &result);
    EXPECT_FALSE(result);
    // Four samples in a stereo wave make 2 frames, so 8 zero bytes follow the header.
    ASSERT_EQ(block.size(), 24u + 2u * 4u);
    EXPECT_EQ(int64At(block, 16), 2);
    EXPECT_EQ(Bytes(block.begin() + 24, block.end()), Bytes(8, 0));
}

TEST_F(WriteEmbeddedTest, SourceThatCannotOpenWritesOnlyWhatItNames)
{
    // With no path and a length of 0, only a header with a frame count of 0 is written, and the
    // call still fails.
    KelWaveFile source; // never opened: no path, no frames
    bool result = true;
    const Bytes block = writeBlock(source, 2, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(block.size(), 24u);
    EXPECT_EQ(int64At(block, 16), 0);
}

TEST_F(WriteEmbeddedTest, OtherFormatsWriteOnlyTheHeader)
{
    // The same ShortSource serves every format. Formats other than 2 and 4 get a header naming
    // that format and 10 frames, no frame data, and a false result.
    ShortSource source(10, 10);
    for (const int32_t format : {0, 3, 8})
    {
        bool result = true;
        const Bytes block = writeBlock(source, format, &result);
        EXPECT_FALSE(result) << format;
        ASSERT_EQ(block.size(), 24u) << format;
        EXPECT_EQ(int32At(block, 0), format);
        EXPECT_EQ(int64At(block, 16), 10);
    }
}

TEST(WriteEmbedded, NoOutputFileFails)
{
    ShortSource source(10, 10);
    EXPECT_FALSE(source.writeEmbedded(nullptr, 2));
}
}
