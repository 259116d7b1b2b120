/*
 * Wave files and sample blocks are built in memory by appending little-endian fields to a
 * ByteWriter in call order. waveChunks turns a WaveDescription into an ordered chunk list whose
 * bodies come from the body builders below. riffFile then serialises any chunk list, writing each
 * declared size and pad flag as it finds them, so a caller can edit the chunks in between to
 * damage a file. waveFile chains the two, and writeFile puts the bytes on disk.
 */
#include "WaveWriter.h"

#include <cstdio>
#include <cstring>

namespace writers
{
ByteWriter& ByteWriter::u8(uint8_t value)
{
    data.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::u16(uint16_t value)
{
    // Low byte first: 0x1234 becomes the bytes 34 12.
    return u8(uint8_t(value)).u8(uint8_t(value >> 8));
}

ByteWriter& ByteWriter::u24(uint32_t value)
{
    // Only the low three bytes are kept, so a negative 24-bit sample keeps its two's-complement
    // form: -1 gives FF FF FF.
    return u8(uint8_t(value)).u8(uint8_t(value >> 8)).u8(uint8_t(value >> 16));
}

ByteWriter& ByteWriter::u32(uint32_t value)
{
    // Built from two u16 calls with the low half first, so 0x11223344 becomes 44 33 22 11.
    return u16(uint16_t(value)).u16(uint16_t(value >> 16));
}

ByteWriter& ByteWriter::u64(uint64_t value)
{
    return u32(uint32_t(value)).u32(uint32_t(value >> 32));
}

ByteWriter& ByteWriter::f32(float value)
{
    // memcpy copies the float's bit pattern without breaking aliasing rules: 1.0f is 0x3F800000
    // and is written as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

ByteWriter& ByteWriter::tag(const std::string& fourChars)
{
    // The tag is always four bytes: a shorter id is filled with spaces ("fmt" gives "fmt ") and a
    // longer one is cut to its first four characters.
    for (size_t i = 0; i < 4; ++i)
        u8(uint8_t(i < fourChars.size() ? fourChars[i] : ' '));
    return *this;
}

ByteWriter& ByteWriter::append(const Bytes& more)
{
    data.insert(data.end(), more.begin(), more.end());
    return *this;
}

ByteWriter& ByteWriter::zeros(size_t count)
{
    data.insert(data.end(), count, 0);
    return *this;
}

Bytes formatBody(const WaveFormat& format)
{
    // Derived only when unset: for 2 channels at 16 bits, block align is 2 × 16 / 8 = 4 and the
    // byte rate is 44100 × 4 = 176400.
    const uint16_t blockAlign = format.blockAlign.value_or(uint16_t(format.channels * format.bitsPerSample / 8));
    const uint32_t byteRate = format.byteRate.value_or(format.sampleRate * blockAlign);
    ByteWriter out;
    out.u16(format.formatTag).u16(format.channels).u32(format.sampleRate).u32(byteRate);
    out.u16(blockAlign).u16(format.bitsPerSample);
    return out.bytes();
}

Bytes samplerBody(const SamplerInfo& sampler)
{
    ByteWriter out;
    out.u32(0).u32(0);                  // manufacturer, product
    out.u32(22676);                     // sample period (ns)
    out.u32(sampler.unityNote);         // byte 12
    out.u32(0).u32(0).u32(0);           // pitch fraction, SMPTE format, SMPTE offset
    // A set loopCount is written as is, so the count can disagree with the number of loop records
    // that follow.
    out.i32(sampler.loopCount.value_or(int32_t(sampler.loops.size()))); // byte 28
    out.u32(0);                         // sampler data bytes
    for (size_t i = 0; i < sampler.loops.size(); ++i)
    {
        out.u32(uint32_t(i)).u32(0);    // cue id, type (forward)
        out.i32(sampler.loops[i].start).i32(sampler.loops[i].end);
        out.u32(0).u32(0);              // fraction, play count
    }
    return out.bytes();
}

Bytes instrumentBody(const InstrumentInfo& instrument)
{
    ByteWriter out;
    // The signed fine tune and gain are stored as their two's-complement bytes, so -1 is written
    // as 0xFF.
    out.u8(instrument.unshiftedNote).u8(uint8_t(instrument.fineTune)).u8(uint8_t(instrument.gain));
    out.u8(instrument.lowNote).u8(instrument.highNote).u8(instrument.lowVelocity).u8(instrument.highVelocity);
    return out.bytes();
}

Bytes cueBody(int32_t points, std::optional<int32_t> countField)
{
    ByteWriter out;
    out.i32(countField.value_or(points));
    for (int32_t i = 0; i < points; ++i)
        out.u32(uint32_t(i)).u32(uint32_t(i) * 100).tag("data").u32(0).u32(0).u32(uint32_t(i) * 100);
    return out.bytes();
}

Bytes pcmBytes(int bitsPerSample, const std::vector<int32_t>& samples)
{
    ByteWriter out;
    for (const int32_t sample : samples)
    {
        // Any depth other than 8, 16, 24 or 32 adds no bytes, which leaves the data chunk empty.
        switch (bitsPerSample)
        {
        case 8: out.u8(uint8_t(sample)); break;
        case 16: out.i16(int16_t(sample)); break;
        case 24: out.u24(uint32_t(sample)); break;
        case 32: out.i32(sample); break;
        default: break;
        }
    }
    return out.bytes();
}

std::vector<WaveChunk> waveChunks(const WaveDescription& description)
{
    std::vector<WaveChunk> chunks;
    chunks.push_back({"fmt ", formatBody(description.format), std::nullopt, false});
    for (const WaveChunk& extra : description.extraChunks)
        chunks.push_back(extra);
    if (description.sampler)
        chunks.push_back({"smpl", samplerBody(*description.sampler), std::nullopt, false});
    if (description.instrument)
        chunks.push_back({"inst", instrumentBody(*description.instrument), std::nullopt, true});
    if (description.cuePoints)
        chunks.push_back({"cue ", cueBody(*description.cuePoints), std::nullopt, false});
    // The data chunk always comes last, after every optional chunk.
    chunks.push_back({"data", pcmBytes(description.format.bitsPerSample, description.samples), std::nullopt, false});
    return chunks;
}

WaveChunk* findChunk(std::vector<WaveChunk>& chunks, const std::string& id)
{
    for (WaveChunk& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

Bytes riffFile(const std::vector<WaveChunk>& chunks, std::optional<uint32_t> riffSize)
{
    ByteWriter body;
    body.tag("WAVE");
    for (const WaveChunk& chunk : chunks)
    {
        // The size field leaves out the pad byte, but the pad byte still counts toward the RIFF
        // size, because it is part of the body.
        body.tag(chunk.id).u32(chunk.declaredSize.value_or(uint32_t(chunk.body.size()))).append(chunk.body);
        if (chunk.padded && chunk.body.size() % 2 != 0)
            body.u8(0);
    }
    ByteWriter file;
    // The default RIFF size counts "WAVE" and every chunk: a lone 16-byte "fmt " chunk gives 4 + 8
    // + 16 = 28.
    file.tag("RIFF").u32(riffSize.value_or(uint32_t(body.size()))).append(body.bytes());
    return file.bytes();
}

Bytes waveFile(const WaveDescription& description)
{
    return riffFile(waveChunks(description));
}

Bytes embeddedBlockBytes(const EmbeddedBlock& block)
{
    const size_t samples = block.samples16.size() + block.samplesFloat.size();
    // Both sample lists count toward the frames, and integer division rounds down: 5 samples over
    // 2 channels give 2 frames. Zero or negative channels give 0.
    const int64_t frames = block.frames.value_or(block.channels > 0 ? int64_t(samples) / block.channels : 0);
    ByteWriter out;
    out.i32(block.format).i32(block.sampleRate).i32(block.channels).i32(block.reserved).i64(frames);
    for (const int16_t sample : block.samples16)
        out.i16(sample);
    for (const float sample : block.samplesFloat)
        out.f32(sample);
    return out.bytes();
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // An empty byte list skips fwrite, so an empty file is still created.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is always closed, and a failed close counts as a failed write just like a short
    // one.
    return std::fclose(file) == 0 && written;
}
} // namespace writers
