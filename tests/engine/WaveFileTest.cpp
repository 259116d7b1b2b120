/*
 * Exercises KelWaveFile on small wave files that the fixtures build in a temporary directory. It
 * covers what an open reports, which damaged files are refused (with no descriptor left open),
 * conversion of 8-, 16-, 24- and 32-bit samples to int16 and float, the chunk walk, reads split
 * into passes, and reads that run short or past the data. Each test writes bytes, opens them with
 * a null container and offset 0, then seeks and reads, checking the returned frame counts.
 * Sentinel values placed in the buffers show what a read left alone. A path-only KelSoundFile
 * subclass checks the file-name rule.
 */
#include "io/KelWaveFile.h"
#include "ParamNames.h"
#include "WaveFixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>

using fixtures::Bytes;
using fixtures::WaveChunk;
using fixtures::WaveDescription;

namespace
{

// Open descriptors of this process: a refused file must not stay open.
size_t openDescriptors()
{
    size_t count = 0;
    // Counts the entries of /proc/self/fd, so these checks need a system that has that directory.
    // The iterator's own descriptor is counted alike in every call, so only the difference between
    // two calls carries meaning.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        (void)entry;
        ++count;
    }
    return count;
}

// A plain integer PCM file: "fmt " then "data".
WaveDescription pcm(uint16_t channels, uint16_t bits, std::vector<int32_t> samples)
{
    // Samples are interleaved, so six stereo values make three frames; other format fields keep
    // the fixture's defaults unless a caller changes them.
    WaveDescription s;
    s.format.channels = channels;
    s.format.bitsPerSample = bits;
    s.samples = std::move(samples);
    return s;
}

// Each test gets a fresh temporary directory and a KelWaveFile that has not been opened yet.
class WaveFileTest : public ::testing::Test
{
protected:
    // A failed write marks the test failed but still returns the path, so the open that follows
    // fails visibly instead of reading a stale file.
    std::string write(const Bytes& bytes, const std::string& name = "test.wav")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        return path;
    }

    fixtures::TempDir dir;
    KelWaveFile wave;
};

// ---- Opening ------------------------------------------------------------

TEST_F(WaveFileTest, OpensSixteenBitStereoAndReportsWhatTheFileNames)
{
    // Six stereo 16-bit values give three frames of 4 bytes each, which the length, sample-size
    // and frame-size checks below expect.
    WaveDescription s = pcm(2, 16, {100, -100, 32767, -32768, 0, 1});
    s.format.sampleRate = 48000;
    const Bytes bytes = fixtures::waveFile(s);
    const std::string path = write(bytes);

    ASSERT_TRUE(wave.open(path, nullptr, 0));
    EXPECT_TRUE(wave.isOpen());
    EXPECT_EQ(wave.getSampleRate(), 48000);
    EXPECT_EQ(wave.getNumChannels(), 2);
    EXPECT_EQ(wave.getLengthInFrames(), 3);
    EXPECT_EQ(wave.getBytesPerSample(), 2);
    EXPECT_EQ(wave.getFrameSize(), 4);
    EXPECT_EQ(wave.getDataOffset(), 12 + 8 + 16 + 8); // RIFF header, "fmt " chunk, "data" header
    EXPECT_EQ(wave.getByteSize(), int64_t(bytes.size()) - 8); // the RIFF size field
    EXPECT_EQ(wave.getPath(), path);
    EXPECT_FALSE(wave.hasRootNote());
    EXPECT_FALSE(wave.hasLoop());

    // readInt16 counts in frames, so three frames fill all six interleaved values.
    int16_t samples[6] = {};
    wave.seekToFrame(0);
    ASSERT_EQ(wave.readInt16(samples, 3), 3u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 6), (std::vector<int16_t>{100, -100, 32767, -32768, 0, 1}));

    // Floats are 16-bit values divided by 32768: 32767 becomes 32767/32768 and -32768 becomes
    // exactly -1, so positive full scale stays just below 1. Seeking to frame 1 makes floats[0]
    // the left sample of the second frame.
    float floats[6] = {};
    wave.seekToFrame(1);
    ASSERT_EQ(wave.readFloat(floats, 2), 2u);
    EXPECT_EQ(floats[0], 32767.0f / 32768.0f);
    EXPECT_EQ(floats[1], -1.0f);
    EXPECT_EQ(floats[2], 0.0f);
    EXPECT_EQ(floats[3], 1.0f / 32768.0f);
}

TEST_F(WaveFileTest, MonoFileHasOneSamplePerFrame)
{
    // Asking for three mono frames writes three values only; the fourth sentinel 9 must survive.
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(pcm(1, 16, {1, 2, 3}))), nullptr, 0));
    EXPECT_EQ(wave.getNumChannels(), 1);
    EXPECT_EQ(wave.getLengthInFrames(), 3);
    int16_t samples[4] = {9, 9, 9, 9};
    ASSERT_EQ(wave.readInt16(samples, 3), 3u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 4), (std::vector<int16_t>{1, 2, 3, 9}));
}

TEST_F(WaveFileTest, PathThatCannotBeOpenedStoresNothing)
{
    // A failed open leaves getPath empty, so the path is kept only once a file opens.
    EXPECT_FALSE(wave.open(dir.file("missing.wav"), nullptr, 0));
    EXPECT_FALSE(wave.isOpen());
    EXPECT_EQ(wave.getPath(), "");
}

// ---- Refused files ------------------------------------------------------

struct RefusedCase
{
    // The name becomes the test instance's name; build makes fresh bytes each time the case runs.
    const char* name;
    std::function<Bytes()> build;
};

// Builds a two-frame stereo 16-bit file whose "fmt " fields the lambda changes before the bytes
// are made.
Bytes withFormat(std::function<void(fixtures::WaveFormat&)> change)
{
    WaveDescription s = pcm(2, 16, {1, 2, 3, 4});
    change(s.format);
    return fixtures::waveFile(s);
}

// The chunk list holds "fmt " at index 0 and "data" at index 1. The cases below rely on that order
// when they resize, swap, erase or pop chunks.
Bytes withChunks(std::function<void(std::vector<WaveChunk>&)> change)
{
    std::vector<WaveChunk> chunks = fixtures::waveChunks(pcm(2, 16, {1, 2, 3, 4}));
    change(chunks);
    return fixtures::riffFile(chunks);
}

// Every case must make open fail. The cases cover format tags 3 and 0xFFFE, channel counts 0 and
// 3, a sample rate of 0 or one with the top bit set, and block aligns that disagree with channels
// times sample size. They also include 12-bit samples, zero block align with 0 or 7 bits (zero is
// otherwise filled in), a wrong chunk order or missing chunks, and RIFF or chunk sizes that end
// before "data" is reached.
const RefusedCase refusedCases[] = {
    {"empty file", [] { return Bytes{}; }},
    {"shorter than the RIFF header", [] { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0}; }},
    {"big-endian RIFX", [] { Bytes b = fixtures::waveFile(pcm(2, 16, {1, 2})); b[3] = 'X'; return b; }},
    {"not WAVE", [] { Bytes b = fixtures::waveFile(pcm(2, 16, {1, 2})); b[8] = 'A'; b[9] = 'V'; b[10] = 'I'; b[11] = ' '; return b; }},
    {"float format tag 3", [] { return withFormat([](auto& f) { f.formatTag = 3; f.bitsPerSample = 32; }); }},
    {"extensible format tag 0xFFFE", [] { return withFormat([](auto& f) { f.formatTag = 0xFFFE; }); }},
    {"no channels", [] { return withFormat([](auto& f) { f.channels = 0; f.blockAlign = 4; }); }},
    {"three channels", [] { return withFormat([](auto& f) { f.channels = 3; }); }},
    {"sample rate 0", [] { return withFormat([](auto& f) { f.sampleRate = 0; }); }},
    {"negative sample rate", [] { return withFormat([](auto& f) { f.sampleRate = 0x80000000u; }); }},
    {"block align 0 and 0 bits", [] { return withFormat([](auto& f) { f.bitsPerSample = 0; f.blockAlign = 0; }); }},
    {"block align 0 and 7 bits", [] { return withFormat([](auto& f) { f.bitsPerSample = 7; f.blockAlign = 0; }); }},
    {"block align wider than the samples", [] { return withFormat([](auto& f) { f.blockAlign = 6; }); }},
    {"block align narrower than the samples", [] { return withFormat([](auto& f) { f.blockAlign = 2; }); }},
    {"12-bit samples in 16-bit containers", [] { return withFormat([](auto& f) { f.bitsPerSample = 12; f.blockAlign = 4; }); }},
    {"\"fmt \" shorter than 16 bytes", [] {
         // A 14-byte body cannot hold the 16 bytes of format fields.
         return withChunks([](auto& c) { c[0].body.resize(14); });
     }},
    {"\"data\" before \"fmt \"", [] { return withChunks([](auto& c) { std::swap(c[0], c[1]); }); }},
    {"no \"fmt \"", [] { return withChunks([](auto& c) { c.erase(c.begin()); }); }},
    {"no \"data\"", [] { return withChunks([](auto& c) { c.pop_back(); }); }},
    {"empty \"data\"", [] { return fixtures::waveFile(pcm(2, 16, {})); }},
    {"\"data\" smaller than one frame", [] { return withChunks([](auto& c) { c[1].body.resize(3); }); }},
    {"RIFF size ends before \"data\"", [] { return fixtures::riffFile(fixtures::waveChunks(pcm(2, 16, {1, 2})), 4 + 24); }},
    {"RIFF size 4", [] { return fixtures::riffFile(fixtures::waveChunks(pcm(2, 16, {1, 2})), 4); }},
    {"negative chunk size before \"data\"", [] {
         // The third WaveChunk member is the declared size; 0x80000000 read as a signed 32-bit
         // value is negative, and this chunk sits before "data".
         return withChunks([](auto& c) { c.insert(c.begin() + 1, WaveChunk{"LIST", Bytes(8), 0x80000000u}); });
     }},
    {"chunk running past the file before \"data\"", [] {
         // A declared size of 1,000,000 carries the walk far past the end of the file before
         // "data" is found.
         return withChunks([](auto& c) { c.insert(c.begin() + 1, WaveChunk{"LIST", Bytes(8), 1000000}); });
     }},
    {"negative \"fmt \" size", [] { return withChunks([](auto& c) { c[0].declaredSize = 0xFFFFFFF0u; }); }},
};

class RefusedWaveTest : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedWaveTest, IsRefusedAndLeftClosed)
{
    fixtures::TempDir dir;
    const std::string path = dir.file("bad.wav");
    ASSERT_TRUE(fixtures::writeFile(path, GetParam().build()));

    KelWaveFile wave;
    // Counting before and after open shows that a refused file gave back any descriptor it took.
    const size_t before = openDescriptors();
    EXPECT_FALSE(wave.open(path, nullptr, 0));
    EXPECT_FALSE(wave.isOpen());
    EXPECT_EQ(openDescriptors(), before);

    // Seeking and reading on a refused file are allowed but must return 0 frames and leave the
    // sentinel 7s in place.
    int16_t samples[4] = {7, 7, 7, 7};
    float floats[4] = {7, 7, 7, 7};
    wave.seekToFrame(0);
    EXPECT_EQ(wave.readInt16(samples, 2), 0u);
    EXPECT_EQ(wave.readFloat(floats, 2), 0u);
    EXPECT_EQ(samples[0], 7);
    EXPECT_EQ(floats[0], 7.0f);

    wave.reopen(); // parses again, refuses again
    EXPECT_FALSE(wave.isOpen());
    EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(DamagedFiles, RefusedWaveTest, ::testing::ValuesIn(refusedCases),
                         fixtures::caseName<RefusedCase>);

// ---- Conversions --------------------------------------------------------

TEST_F(WaveFileTest, EightBitStereoConvertsBothChannelsAlike)
{
    // 8-bit samples are unsigned around 128. 0 becomes -32768, 128 becomes 0, and 255 becomes (255
    // − 128) × 256 = 32512. As a float, 255 becomes 127/128 = 0.9921875.
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(pcm(2, 8, {0, 0, 128, 128, 255, 255}))), nullptr, 0));
    EXPECT_EQ(wave.getFrameSize(), 2);
    EXPECT_EQ(wave.getBytesPerSample(), 1);

    int16_t samples[6] = {};
    ASSERT_EQ(wave.readInt16(samples, 3), 3u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 6), (std::vector<int16_t>{-32768, -32768, 0, 0, 32512, 32512}));

    float floats[6] = {};
    wave.seekToFrame(0);
    ASSERT_EQ(wave.readFloat(floats, 3), 3u);
    EXPECT_EQ(std::vector<float>(floats, floats + 6), (std::vector<float>{-1.0f, -1.0f, 0.0f, 0.0f, 0.9921875f, 0.9921875f}));
}

TEST_F(WaveFileTest, TwentyFourBitDividesTowardZeroAndScales)
{
    // 0x800000 and 0x7FFFFF are the extremes; -1 and -257 show truncation toward zero.
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(pcm(1, 24, {-0x800000, 0x7FFFFF, -1, -257, 256}))), nullptr, 0));
    EXPECT_EQ(wave.getFrameSize(), 3);

    // 24-bit values become int16 by division by 256 that truncates toward zero. -0x800000 gives
    // -32768 and 0x7FFFFF gives 32767. -1 gives 0 and -257 gives -1, where a shift would give -1
    // and -2. 256 gives 1.
    int16_t samples[5] = {};
    ASSERT_EQ(wave.readInt16(samples, 5), 5u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 5), (std::vector<int16_t>{-32768, 32767, 0, -1, 1}));

    // Floats are the 24-bit value times 2^-23, so -0x800000 is exactly -1.
    float floats[5] = {};
    wave.seekToFrame(0);
    ASSERT_EQ(wave.readFloat(floats, 5), 5u);
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_EQ(floats[1], 0.99999988079071044921875f); // 8388607 × 2^-23
    EXPECT_EQ(floats[2], -1.0f / 8388608.0f);
}

TEST_F(WaveFileTest, ThirtyTwoBitReadsOnlyAsFloat)
{
    // 16777217 has no single-precision value: it becomes 2^24 before scaling, giving 2^-7.
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(pcm(2, 32, {INT32_MIN, 0x7FFFFFFF, 16777217, 1}))), nullptr, 0));
    EXPECT_EQ(wave.getBytesPerSample(), 4);

    // 32-bit files have no int16 path: readInt16 returns 0 and leaves the 5s untouched.
    int16_t samples[4] = {5, 5, 5, 5};
    EXPECT_EQ(wave.readInt16(samples, 2), 0u);
    EXPECT_EQ(samples[0], 5);

    // Each value is turned into a float and then scaled by 2^-31. INT32_MIN gives -1, and
    // 0x7FFFFFFF rounds up to 2^31 and gives 1.0. 16777217 rounds to 2^24 and gives 2^-7 =
    // 0.0078125, and 1 gives 2^-31.
    float floats[4] = {};
    wave.seekToFrame(0);
    ASSERT_EQ(wave.readFloat(floats, 2), 2u);
    EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{-1.0f, 1.0f, 0.0078125f, 0x1p-31f}));
}

TEST_F(WaveFileTest, BlockAlignZeroIsFilledFromChannelsAndBits)
{
    WaveDescription s = pcm(2, 16, {1, 2, 3, 4});
    // A zero block align is filled in as 2 channels × 2 bytes = 4, so four samples make two
    // frames.
    s.format.blockAlign = 0;
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(s)), nullptr, 0));
    EXPECT_EQ(wave.getFrameSize(), 4);
    EXPECT_EQ(wave.getLengthInFrames(), 2);
}

// ---- Chunks -------------------------------------------------------------

TEST_F(WaveFileTest, SamplerChunkWithoutLoopsNamesOnlyTheRootNote)
{
    // SamplerInfo holds the root note, the loop records and an optional declared loop count;
    // nullopt writes the count of the records given.
    WaveDescription s = pcm(1, 16, {1, 2});
    s.sampler = fixtures::SamplerInfo{0x13C, {}, std::nullopt}; // only the low byte counts: 60
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(s)), nullptr, 0));
    EXPECT_TRUE(wave.hasRootNote());
    EXPECT_EQ(wave.getRootNote(), 60);
    EXPECT_FALSE(wave.hasLoop());
    // With no loop, both loop points report 0.
    EXPECT_EQ(wave.getLoopStart(), 0);
    EXPECT_EQ(wave.getLoopEnd(), 0);
}

TEST_F(WaveFileTest, SamplerChunkWithTwoLoopsTakesTheFirst)
{
    WaveDescription s = pcm(1, 16, {1, 2});
    // Of the two loops, only the first (1000 to 2000) is reported.
    s.sampler = fixtures::SamplerInfo{48, {{1000, 2000}, {3000, 4000}}, std::nullopt};
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(s)), nullptr, 0));
    EXPECT_EQ(wave.getRootNote(), 48);
    EXPECT_TRUE(wave.hasLoop());
    EXPECT_EQ(wave.getLoopStart(), 1000);
    EXPECT_EQ(wave.getLoopEnd(), 2000);
    EXPECT_EQ(wave.getLengthInFrames(), 2); // the walk went on to "data" after "smpl"
}

TEST_F(WaveFileTest, InstrumentChunkOfSevenBytesIsSkippedWithItsPadByte)
{
    // "fmt " (24 bytes), "inst" (8 + 7 + pad), then "data": contents at 12 + 24 + 16 + 8.
    WaveDescription s = pcm(2, 16, {11, 22, 33, 44});
    s.instrument = fixtures::InstrumentInfo{};
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(s)), nullptr, 0));
    // A walk that ignored the pad byte after the odd-sized "inst" would read the next chunk header
    // one byte early and miss "data".
    EXPECT_EQ(wave.getDataOffset(), 60);
    EXPECT_EQ(wave.getLengthInFrames(), 2);
    int16_t samples[4] = {};
    ASSERT_EQ(wave.readInt16(samples, 2), 2u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 4), (std::vector<int16_t>{11, 22, 33, 44}));
}

TEST_F(WaveFileTest, CueAndUnknownChunksAreSkipped)
{
    WaveDescription s = pcm(1, 16, {5, 6, 7});
    s.cuePoints = 2;
    s.extraChunks.push_back(WaveChunk{"LIST", Bytes(10, 'x'), std::nullopt, false});
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(s)), nullptr, 0));
    // The offset sums the RIFF header, the 24-byte "fmt ", an 18-byte "LIST" (8 + 10) and a "cue "
    // chunk of 8 + 4 + 2 × 24 bytes, then the "data" header.
    EXPECT_EQ(wave.getDataOffset(), 12 + 24 + 18 + (8 + 4 + 48) + 8);
    int16_t samples[3] = {};
    ASSERT_EQ(wave.readInt16(samples, 3), 3u);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 3), (std::vector<int16_t>{5, 6, 7}));
}

// ---- Reading ------------------------------------------------------------

TEST(WaveFilePasses, FollowTheConversionArea)
{
    // 24-bit stereo: 264,600 ÷ 6 = 44,100 frames per pass.
    EXPECT_EQ(KelWaveFile::passFrameCount(100000, 6), 44100u);
    // After two full passes of 88,200 frames, 11,800 remain, and the last pass takes only those.
    EXPECT_EQ(KelWaveFile::passFrameCount(100000 - 88200, 6), 11800u);
    EXPECT_EQ(KelWaveFile::passFrameCount(44100, 6), 44100u);  // exactly the area: one pass
    EXPECT_EQ(KelWaveFile::passFrameCount(44101, 6), 44100u);
    // Ten 4-byte frames fit easily within the area's 66,150 frames of that size, so one pass takes
    // them all.
    EXPECT_EQ(KelWaveFile::passFrameCount(10, 4), 10u);
}

TEST_F(WaveFileTest, LongTwentyFourBitReadRunsThroughEveryPass)
{
    // 100,000 frames run as passes of 44,100, 44,100 and 11,800 frames; every
    // frame, on both sides of each pass boundary, must come out right.
    constexpr int frames = 100000;
    // The left channel runs i × 80 up to 7,999,920, inside the 24-bit range. The right channel is
    // negative and odd, so the int16 check also covers truncation toward zero; for example, -81 /
    // 256 gives 0.
    std::vector<int32_t> raw;
    raw.reserve(2 * frames);
    for (int i = 0; i < frames; ++i)
    {
        raw.push_back(i * 80);
        raw.push_back(-i * 80 - 1);
    }
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(pcm(2, 24, raw))), nullptr, 0));
    ASSERT_EQ(wave.getLengthInFrames(), frames);

    std::vector<float> floats(2 * frames, 9.0f);
    wave.seekToFrame(0);
    ASSERT_EQ(wave.readFloat(floats.data(), frames), uint64_t(frames));
    std::vector<int16_t> samples(2 * frames, 9);
    wave.seekToFrame(0);
    ASSERT_EQ(wave.readInt16(samples.data(), frames), uint64_t(frames));

    for (int i = 0; i < frames; ++i)
    {
        // i × 80 stays below 2^24, so float() is exact; the expected int16 uses C++ division,
        // which truncates toward zero like the reader.
        ASSERT_EQ(floats[2 * i], float(i * 80) * 0x1p-23f) << "frame " << i;
        ASSERT_EQ(floats[2 * i + 1], float(-i * 80 - 1) * 0x1p-23f) << "frame " << i;
        ASSERT_EQ(samples[2 * i], int16_t(i * 80 / 256)) << "frame " << i;
        ASSERT_EQ(samples[2 * i + 1], int16_t((-i * 80 - 1) / 256)) << "frame " << i;
    }
    // The read left the file at the end of the data.
    float more[2] = {};
    EXPECT_EQ(wave.readFloat(more, 1), 0u);
}

TEST_F(WaveFileTest, FramesTheFileDoesNotHoldAreLeftUntouched)
{
    // The "data" size claims far more than the file holds, and a partial frame ends it.
    for (const uint16_t bits : {uint16_t(8), uint16_t(16), uint16_t(24)})
    {
        SCOPED_TRACE(bits);
        // The declared "data" size of 1,000,000 and the extra byte leave three whole frames plus a
        // partial one at every width, and the length must count the three.
        std::vector<WaveChunk> chunks = fixtures::waveChunks(pcm(2, bits, {10, 20, 30, 40, 50, 60}));
        WaveChunk* data = fixtures::findChunk(chunks, "data");
        data->declaredSize = 1000000;
        data->body.push_back(1); // part of a fourth frame
        KelWaveFile file;
        ASSERT_TRUE(file.open(write(fixtures::riffFile(chunks), "short" + std::to_string(bits) + ".wav"), nullptr, 0));
        EXPECT_EQ(file.getLengthInFrames(), 3); // only the frames the file holds

        // Fill this thread's conversion area with other bytes first: they must not show up.
        {
            // Fifty thousand frames of 24-bit stereo (300,000 bytes) fill the whole 264,600-byte
            // conversion area. 8-bit uses 200 because its samples are unsigned bytes.
            std::vector<int32_t> loud(2 * 50000, bits == 8 ? 200 : 1000);
            KelWaveFile other;
            ASSERT_TRUE(other.open(write(fixtures::waveFile(pcm(2, bits, loud)), "loud.wav"), nullptr, 0));
            std::vector<float> sink(2 * 50000);
            ASSERT_EQ(other.readFloat(sink.data(), 50000), 50000u);
        }

        std::vector<int16_t> samples(10, 7);
        // From frame 1, only frames 1 and 2 remain. Asking for five returns 2 and fills samples 0
        // to 3, so every sample from index 4 on must keep its 7.
        file.seekToFrame(1);
        ASSERT_EQ(file.readInt16(samples.data(), 5), 2u);
        for (size_t i = 4; i < samples.size(); ++i)
            EXPECT_EQ(samples[i], 7) << "sample " << i;

        std::vector<float> floats(10, 7.0f);
        file.seekToFrame(1);
        ASSERT_EQ(file.readFloat(floats.data(), 5), 2u);
        for (size_t i = 4; i < floats.size(); ++i)
            EXPECT_EQ(floats[i], 7.0f) << "sample " << i;
    }
}

TEST_F(WaveFileTest, ReadsPastTheDataContinueIntoTheBytesAfterIt)
{
    // Two frames of data, then a 16-byte chunk (header and contents): four more frames.
    WaveDescription s = pcm(2, 16, {1, 2, 3, 4});
    std::vector<WaveChunk> chunks = fixtures::waveChunks(s);
    // The "junk" chunk is 8 header bytes plus 8 body bytes, which is 16 bytes or four stereo
    // 16-bit frames after the two frames of data.
    chunks.push_back(WaveChunk{"junk", Bytes(8, 0), std::nullopt, false});
    ASSERT_TRUE(wave.open(write(fixtures::riffFile(chunks)), nullptr, 0));
    EXPECT_EQ(wave.getLengthInFrames(), 2);
    std::vector<int16_t> samples(20, 7);
    // Asking for ten frames returns 2 + 4 = 6. samples[4] is the first 16-bit word after the data,
    // the little-endian bytes 'j' and 'u', and samples[12] lies past the six frames read.
    EXPECT_EQ(wave.readInt16(samples.data(), 10), 6u);
    EXPECT_EQ(samples[4], int16_t('j' | ('u' << 8)));
    EXPECT_EQ(samples[12], 7);
}

TEST_F(WaveFileTest, SeekBeyondTheFileDeliversNothing)
{
    ASSERT_TRUE(wave.open(write(fixtures::waveFile(pcm(1, 16, {1, 2, 3}))), nullptr, 0));
    int16_t sample = 7;
    wave.seekToFrame(2);
    EXPECT_EQ(wave.readInt16(&sample, 1), 1u);
    EXPECT_EQ(sample, 3);
    // Frame 3 is just past the end, and ~0 times the frame size would wrap in 64 bits; each of
    // these seeks must still deliver nothing and leave the sample at 7.
    for (const uint64_t frame : {uint64_t(3), uint64_t(1) << 40, ~uint64_t(0)})
    {
        sample = 7;
        wave.seekToFrame(frame);
        EXPECT_EQ(wave.readInt16(&sample, 1), 0u);
        EXPECT_EQ(sample, 7);
    }
}

TEST_F(WaveFileTest, ClosedSourceReadsNothingAndReopenParsesAgain)
{
    const std::string path = write(fixtures::waveFile(pcm(1, 16, {1, 2, 3})));
    ASSERT_TRUE(wave.open(path, nullptr, 0));
    // Closing must give back exactly the one descriptor held while the file was open.
    const size_t whileOpen = openDescriptors();
    wave.close();
    EXPECT_FALSE(wave.isOpen());
    EXPECT_EQ(openDescriptors(), whileOpen - 1);

    int16_t samples[3] = {7, 7, 7};
    // Reads on a closed file return 0 frames whatever the position.
    wave.seekToFrame(1);
    EXPECT_EQ(wave.readInt16(samples, 3), 0u);
    EXPECT_EQ(samples[0], 7);
    EXPECT_EQ(wave.getLengthInFrames(), 3); // what the last parse found stays

    // reopen parses the file again and opens it, after which reads from frame 1 return the last
    // two frames.
    wave.reopen();
    ASSERT_TRUE(wave.isOpen());
    wave.seekToFrame(1);
    EXPECT_EQ(wave.readInt16(samples, 3), 2u);
    EXPECT_EQ(samples[0], 2);
    EXPECT_EQ(samples[1], 3);

    wave.reopen(); // already open: nothing happens
    EXPECT_EQ(openDescriptors(), whileOpen);
}

// ---- Damaged files that still open ---------------------------------------

struct BoundedCase
{
    // The name and build fields work as in RefusedCase; frames is the length the damaged file must
    // report.
    const char* name;
    std::function<Bytes()> build;
    int64_t frames; // the length the file must report
};

// Each of these files must still open. Bad sizes or counts in chunks after "data", or in "smpl"
// and "cue " chunks, must not stop the open. A "data" size that overstates the file or is not a
// whole number of frames is cut down to the whole frames the file holds.
const BoundedCase boundedCases[] = {
    {"RIFF size past the end of the file", [] {
         return fixtures::riffFile(fixtures::waveChunks(pcm(1, 16, {1, 2, 3})), 0xFFFFFFFFu);
     }, 3},
    {"RIFF size past the end, then zeros", [] {
         // Sixty-five thousand five hundred thirty-six zero bytes follow the data, and the length
         // must still be the three frames of "data".
         Bytes b = fixtures::riffFile(fixtures::waveChunks(pcm(1, 16, {1, 2, 3})), 0xFFFFFFFFu);
         b.resize(b.size() + 65536, 0);
         return b;
     }, 3},
    {"\"data\" size larger than the file", [] {
         return withChunks([](auto& c) { c[1].declaredSize = 0x7FFFFFFF; });
     }, 2},
    {"\"data\" size not a whole number of frames", [] {
         // An 11-byte body holds two whole 4-byte frames; the 3 bytes left over are not counted.
         return withChunks([](auto& c) { c[1].body.resize(11); });
     }, 2},
    {"chunk after \"data\" running past the file", [] {
         return withChunks([](auto& c) { c.push_back(WaveChunk{"LIST", Bytes(4), 0x7FFFFFF0}); });
     }, 2},
    {"negative chunk size after \"data\"", [] {
         return withChunks([](auto& c) { c.push_back(WaveChunk{"LIST", Bytes(4), 0xFFFFFFFFu}); });
     }, 2},
    {"\"smpl\" loop count past its chunk", [] {
         // The chunk declares 1,000,000 loops but holds one record.
         fixtures::SamplerInfo sampler{50, {{1, 2}}, 1000000};
         return withChunks([&](auto& c) { c.insert(c.begin() + 1, WaveChunk{"smpl", fixtures::samplerBody(sampler)}); });
     }, 2},
    {"\"smpl\" shorter than its header", [] {
         return withChunks([](auto& c) { c.insert(c.begin() + 1, WaveChunk{"smpl", Bytes(20, 0)}); });
     }, 2},
    {"\"cue \" count past its chunk", [] {
         return withChunks([](auto& c) { c.insert(c.begin() + 1, WaveChunk{"cue ", fixtures::cueBody(1, 0x7FFFFFFF)}); });
     }, 2},
    {"negative \"cue \" count", [] {
         return withChunks([](auto& c) { c.insert(c.begin() + 1, WaveChunk{"cue ", fixtures::cueBody(1, -5)}); });
     }, 2},
    {"\"fmt \" with a long tail", [] {
         // The "fmt " body grows to 40 bytes; the format fields are the first 16, and the rest
         // must be skipped.
         return withChunks([](auto& c) { c[0].body.resize(40, 0xAA); });
     }, 2},
};

class BoundedWaveTest : public ::testing::TestWithParam<BoundedCase>
{
};

TEST_P(BoundedWaveTest, OpensAndReadsWithinTheFile)
{
    fixtures::TempDir dir;
    const std::string path = dir.file("damaged.wav");
    const Bytes bytes = GetParam().build();
    ASSERT_TRUE(fixtures::writeFile(path, bytes));

    KelWaveFile wave;
    ASSERT_TRUE(wave.open(path, nullptr, 0));
    EXPECT_EQ(wave.getLengthInFrames(), GetParam().frames);

    // Whatever is asked, no more whole frames come than the file holds after the data.
    const uint64_t frameSize = uint64_t(wave.getFrameSize());
    const uint64_t most = (bytes.size() - uint64_t(wave.getDataOffset())) / frameSize;
    // One thousand frames of two values each leaves room for every case, mono or stereo.
    std::vector<int16_t> samples(2 * 1000, 0);
    std::vector<float> floats(2 * 1000, 0.0f);
    wave.seekToFrame(0);
    EXPECT_LE(wave.readInt16(samples.data(), 1000), most);
    wave.seekToFrame(0);
    EXPECT_LE(wave.readFloat(floats.data(), 1000), most);
}

INSTANTIATE_TEST_SUITE_P(DamagedFiles, BoundedWaveTest, ::testing::ValuesIn(boundedCases),
                         fixtures::caseName<BoundedCase>);

TEST_F(WaveFileTest, SamplerLoopCountWithoutARecordNamesNoLoop)
{
    for (const int32_t count : {1, -1})
    {
        SCOPED_TRACE(count);
        // The "smpl" chunk follows "data", and it declares a loop count of 1 or -1 with no loop
        // record; the root note must still come through.
        std::vector<WaveChunk> chunks = fixtures::waveChunks(pcm(1, 16, {1, 2}));
        chunks.push_back(WaveChunk{"smpl", fixtures::samplerBody(fixtures::SamplerInfo{40, {}, count})});
        KelWaveFile file;
        ASSERT_TRUE(file.open(write(fixtures::riffFile(chunks), "loopless.wav"), nullptr, 0));
        EXPECT_TRUE(file.hasRootNote());
        EXPECT_EQ(file.getRootNote(), 40);
        EXPECT_FALSE(file.hasLoop());
    }
}

// ---- File names ---------------------------------------------------------

// A source that only has a path.
class PathOnlySource : public KelSoundFile
{
public:
    // Every pure virtual member is a stub and only getPath returns data, so getFileName, inherited
    // from KelSoundFile, can be checked on any path without opening a file.
    explicit PathOnlySource(std::string p) : path(std::move(p)) {}
    bool open(const std::string&, FILE*, int64_t) override { return false; }
    void reopen() override {}
    void close() override {}
    uint64_t readInt16(int16_t*, uint64_t) override { return 0; }
    uint64_t readFloat(float*, uint64_t) override { return 0; }
    void seekToFrame(uint64_t) override {}
    bool isOpen() const override { return false; }
    int32_t getSampleRate() const override { return 0; }
    int32_t getNumChannels() const override { return 0; }
    int64_t getLengthInFrames() const override { return 0; }
    int64_t getByteSize() const override { return 0; }
    int32_t getBytesPerSample() const override { return 0; }
    std::string getPath() const override { return path; }
    bool hasRootNote() const override { return false; }
    bool hasLoop() const override { return false; }
    int64_t getLoopStart() const override { return 0; }
    int64_t getLoopEnd() const override { return 0; }
    uint8_t getRootNote() const override { return 0; }

private:
    std::string path;
};

TEST(SoundFileName, IsTheTextAfterTheLastSeparator)
{
    // The name is the text after the last '/' or '\\', whichever comes later. A path with no
    // separator, an empty path or a trailing separator gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Samples\\Piano\\C4.wav", "C4.wav"},
        {"C4.wav", ""},
        {"", ""},
        {"/home/user/Samples/C4.wav", "C4.wav"},
        {"Samples/Piano\\C4.wav", "C4.wav"},
        {"Samples\\Piano/C4.wav", "C4.wav"},
        {"C:\\Samples\\", ""},
    };
    for (const auto& [path, name] : cases)
    {
        PathOnlySource source(path);
        EXPECT_EQ(source.getFileName(), name) << path;
    }
}

TEST_F(WaveFileTest, FileNameOfAWaveOpenedByABackslashPath)
{
    write(fixtures::waveFile(pcm(1, 16, {1})), "C4.wav");
    std::string path = dir.file("C4.wav");
    // Every '/' in the real path becomes '\\'. The test expects open to succeed anyway, getPath to
    // return the path as passed, and the name to be cut after the last backslash.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    ASSERT_TRUE(wave.open(path, nullptr, 0));
    EXPECT_EQ(wave.getPath(), path);
    EXPECT_EQ(wave.getFileName(), "C4.wav");
}
}
