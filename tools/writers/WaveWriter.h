#pragma once
// Wave files and embedded sample blocks built byte by byte, for the demo
// generator, the tests and the fuzzer: RIFF/WAVE files (well-formed, or
// damaged on purpose through the raw chunk list) and the bytes of sample
// blocks. Not part of the plug-in.
//
//   writers::WaveDescription wave;               // 16-bit stereo 44100 Hz
//   wave.samples = {0, 0, 1000, -1000};          // interleaved, two frames
//   wave.sampler = writers::SamplerInfo{48, {{1000, 2000}}};
//   auto chunks = writers::waveChunks(wave);
//   writers::findChunk(chunks, "data")->declaredSize = 0x7fffffff;   // damage it
//   writers::writeFile("x.wav", writers::riffFile(chunks));

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace writers
{
using Bytes = std::vector<uint8_t>;

// Appends little-endian fields to a byte vector.
class ByteWriter
{
public:
    ByteWriter& u8(uint8_t value);
    ByteWriter& u16(uint16_t value);
    ByteWriter& u24(uint32_t value);       // the low three bytes
    ByteWriter& u32(uint32_t value);
    ByteWriter& u64(uint64_t value);
    ByteWriter& i16(int16_t value) { return u16(uint16_t(value)); }
    ByteWriter& i32(int32_t value) { return u32(uint32_t(value)); }
    ByteWriter& i64(int64_t value) { return u64(uint64_t(value)); }
    ByteWriter& f32(float value);
    ByteWriter& tag(const std::string& fourChars); // exactly four bytes, padded with spaces
    ByteWriter& append(const Bytes& more);
    ByteWriter& zeros(size_t count);

    const Bytes& bytes() const { return data; }
    size_t size() const { return data.size(); }

private:
    Bytes data;
};

// ---- Wave files ----------------------------------------------------------

// One chunk as it goes into the file: identifier, size field, contents.
struct WaveChunk
{
    WaveChunk() = default;
    WaveChunk(std::string chunkId, Bytes contents, std::optional<uint32_t> sizeField = std::nullopt, bool pad = false)
        : id(std::move(chunkId)), body(std::move(contents)), declaredSize(sizeField), padded(pad)
    {
    }

    std::string id;                       // four characters ("fmt ", "data", ...)
    Bytes body;
    std::optional<uint32_t> declaredSize; // the size field; the body's size when unset
    bool padded = false;                  // a zero byte follows an odd-sized body
};

// "fmt " contents (16 bytes). Block align and byte rate follow from the rest unless set.
struct WaveFormat
{
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    std::optional<uint16_t> blockAlign; // channels × bits ÷ 8 when unset
    std::optional<uint32_t> byteRate;   // rate × block align when unset
};

struct SampleLoop
{
    int32_t start = 0;
    int32_t end = 0;
};

// "smpl" contents: a 36-byte header (unity note at byte 12, loop count at 28)
// and one 24-byte record per loop (start at byte 8, end at 12).
struct SamplerInfo
{
    uint32_t unityNote = 60;
    std::vector<SampleLoop> loops;
    std::optional<int32_t> loopCount; // the count field; the number of loops when unset
};

// "inst" contents: 7 bytes.
struct InstrumentInfo
{
    uint8_t unshiftedNote = 60;
    int8_t fineTune = 0;
    int8_t gain = 0;
    uint8_t lowNote = 0;
    uint8_t highNote = 127;
    uint8_t lowVelocity = 1;
    uint8_t highVelocity = 127;
};

// A whole wave file. Chunks are written in the order "fmt ", the extra chunks,
// "smpl", "inst", "cue ", "data".
struct WaveDescription
{
    WaveFormat format;
    // Interleaved samples as the file stores them: 8-bit values are the
    // unsigned bytes 0..255, wider ones signed (24-bit in -2^23 .. 2^23 - 1).
    std::vector<int32_t> samples;
    std::optional<SamplerInfo> sampler;
    std::optional<InstrumentInfo> instrument; // written with its pad byte
    std::optional<int32_t> cuePoints;         // number of 24-byte cue records
    std::vector<WaveChunk> extraChunks;
};

Bytes formatBody(const WaveFormat& format);
Bytes samplerBody(const SamplerInfo& sampler);
Bytes instrumentBody(const InstrumentInfo& instrument);
// The count field, then `points` records (cue id i, sample position i × 100).
Bytes cueBody(int32_t points, std::optional<int32_t> countField = std::nullopt);
// Samples in the given bit depth (8, 16, 24 or 32), little-endian.
Bytes pcmBytes(int bitsPerSample, const std::vector<int32_t>& samples);

std::vector<WaveChunk> waveChunks(const WaveDescription& description);
WaveChunk* findChunk(std::vector<WaveChunk>& chunks, const std::string& id); // null when absent

// "RIFF", the size field, "WAVE", then the chunks. The size field covers
// "WAVE" and every chunk unless given.
Bytes riffFile(const std::vector<WaveChunk>& chunks, std::optional<uint32_t> riffSize = std::nullopt);
Bytes waveFile(const WaveDescription& description);

// ---- Embedded sample blocks ---------------------------------------------

// A 24-byte header (format, rate, channels, reserved, frames) then the samples
// exactly as given: 16-bit for format 2, floats for format 4 (both lists are
// written, in that order, so a damaged block can mix them).
struct EmbeddedBlock
{
    int32_t format = 2;
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    int32_t reserved = 0;
    std::optional<int64_t> frames; // samples ÷ channels when unset
    std::vector<int16_t> samples16;
    std::vector<float> samplesFloat;
};

Bytes embeddedBlockBytes(const EmbeddedBlock& block);

// ---- Files ---------------------------------------------------------------

// Creates or replaces the file with exactly these bytes.
bool writeFile(const std::string& path, const Bytes& bytes);
} // namespace writers
