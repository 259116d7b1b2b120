#pragma once
// A sample block stored inside an instrument file: a 24-byte header followed
// by interleaved 16-bit (format 2) or float (format 4) frames. All blocks of an
// instrument read from its one open instrument file, which this class never closes.
// Reads deliver at most the frames left in the block.

#include "io/KelSoundFile.h"

struct KelEmbeddedSampleHeader
{
    int32_t format = 0;       // 2 = 16-bit integers, 4 = 32-bit floats
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t reserved = 0;
    int64_t frames = 0;

    // The header from its bytes on disk (kelBlockHeaderBytes of them), and back.
    static KelEmbeddedSampleHeader fromBytes(const uint8_t* bytes);
    void toBytes(uint8_t* bytes) const;
};
static_assert(sizeof(KelEmbeddedSampleHeader) == 24, "the block header is 24 bytes on disk");

// The header's size on disk; the frames follow it.
constexpr int64_t kelBlockHeaderBytes = int64_t(sizeof(KelEmbeddedSampleHeader));

class KelEmbeddedSoundFile : public KelSoundFile
{
public:
    KelEmbeddedSoundFile() = default;
    ~KelEmbeddedSoundFile() override = default;

    // Opens only a block of format 2 or 4, 1 or 2 channels, a positive rate,
    // at least one frame, and whose end lies inside the file.
    bool open(const std::string& path, FILE* instrumentFile, int64_t blockPosition) override;
    void reopen() override {}
    void close() override {}
    uint64_t readInt16(int16_t* destination, uint64_t frames) override;
    uint64_t readFloat(float* destination, uint64_t frames) override;
    void seekToFrame(uint64_t frame) override;
    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return header.sampleRate; }
    int32_t getNumChannels() const override { return header.channels; }
    int64_t getLengthInFrames() const override { return header.frames; }
    int64_t getByteSize() const override; // the whole block; 0 when it did not open
    int32_t getBytesPerSample() const override { return header.format; }
    std::string getPath() const override { return fileName; }
    const std::string& getFileName() override { return fileName; }
    bool hasRootNote() const override { return false; }
    bool hasLoop() const override { return false; }
    int64_t getLoopStart() const override { return 0; }
    int64_t getLoopEnd() const override { return 0; }
    uint8_t getRootNote() const override { return 0; }

    // Frees the reference to the instrument file: later reads deliver nothing.
    void detach() { container = nullptr; opened = false; }
    int64_t getBlockOffset() const { return blockOffset; }
    const KelEmbeddedSampleHeader& getHeader() const { return header; }

private:
    int64_t frameBytes() const;     // channels × (2 or 4)
    int64_t dataStart() const;      // file position of frame 0
    int64_t blockEnd() const;       // file position just past the last frame
    uint64_t readFrames(void* destination, uint64_t frames);

    FILE* container = nullptr;
    int64_t blockOffset = 0;
    bool opened = false;
    KelEmbeddedSampleHeader header;
};
