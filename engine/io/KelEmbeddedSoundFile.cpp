#include "io/KelEmbeddedSoundFile.h"

#include "io/KelByteOrder.h"
#include "platform/PlatformFile.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "block frames are read straight into little-endian samples"
#endif

static_assert(offsetof(KelEmbeddedSampleHeader, format) == 0, "block header layout");
static_assert(offsetof(KelEmbeddedSampleHeader, sampleRate) == 4, "block header layout");
static_assert(offsetof(KelEmbeddedSampleHeader, channels) == 8, "block header layout");
static_assert(offsetof(KelEmbeddedSampleHeader, reserved) == 12, "block header layout");
static_assert(offsetof(KelEmbeddedSampleHeader, frames) == 16, "block header layout");

KelEmbeddedSampleHeader KelEmbeddedSampleHeader::fromBytes(const uint8_t* bytes)
{
    KelEmbeddedSampleHeader header;
    header.format = readLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, format));
    header.sampleRate = readLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, sampleRate));
    header.channels = readLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, channels));
    header.reserved = readLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, reserved));
    header.frames = readLittleEndianS64(bytes + offsetof(KelEmbeddedSampleHeader, frames));
    return header;
}

void KelEmbeddedSampleHeader::toBytes(uint8_t* bytes) const
{
    writeLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, format), format);
    writeLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, sampleRate), sampleRate);
    writeLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, channels), channels);
    writeLittleEndianS32(bytes + offsetof(KelEmbeddedSampleHeader, reserved), reserved);
    writeLittleEndianS64(bytes + offsetof(KelEmbeddedSampleHeader, frames), frames);
}

int64_t KelEmbeddedSoundFile::frameBytes() const
{
    return int64_t(header.channels) * header.format;
}

int64_t KelEmbeddedSoundFile::dataStart() const
{
    return blockOffset + kelBlockHeaderBytes;
}

int64_t KelEmbeddedSoundFile::blockEnd() const
{
    return dataStart() + header.frames * frameBytes();
}

bool KelEmbeddedSoundFile::open(const std::string&, FILE* instrumentFile, int64_t blockPosition)
{
    opened = false;
    header = KelEmbeddedSampleHeader();
    container = instrumentFile;
    blockOffset = blockPosition;
    if (instrumentFile == nullptr || blockPosition < 0)
        return false;

    const int64_t fileBytes = fileSize64(instrumentFile);
    uint8_t raw[kelBlockHeaderBytes];
    if (fileBytes < 0 || !fileSeek64(instrumentFile, blockPosition)
        || std::fread(raw, 1, sizeof raw, instrumentFile) != sizeof raw)
        return false;
    header = KelEmbeddedSampleHeader::fromBytes(raw);

    if (header.format != 2 && header.format != 4)
        return false;
    if (header.channels != 1 && header.channels != 2)
        return false;
    if (header.sampleRate <= 0 || header.frames < 1)
        return false;
    // The whole block must lie inside the file (checked without overflow).
    const int64_t room = fileBytes - (blockPosition + kelBlockHeaderBytes);
    if (room < 0 || header.frames > room / frameBytes())
        return false;

    opened = true;
    return true;
}

// A frame beyond the block is placed at the block's end, where reads deliver
// nothing. The position is computed in 64 bits, so blocks of any size seek right.
void KelEmbeddedSoundFile::seekToFrame(uint64_t frame)
{
    if (!opened || container == nullptr)
        return;
    const uint64_t frames = uint64_t(header.frames);
    const int64_t position = frame >= frames ? blockEnd() : dataStart() + int64_t(frame) * frameBytes();
    fileSeek64(container, position);
}

// Reads never run past the block: at most the frames between the current
// position and the block's end are delivered, so a read near the end of one
// block never returns the next block's header or frames as samples. A position
// outside the block (another source of the file moved it) delivers nothing.
uint64_t KelEmbeddedSoundFile::readFrames(void* destination, uint64_t frames)
{
    if (!opened || container == nullptr || destination == nullptr || frames == 0)
        return 0;
    const int64_t position = fileTell64(container);
    if (position < dataStart() || position >= blockEnd())
        return 0;
    const uint64_t left = uint64_t(blockEnd() - position) / uint64_t(frameBytes());
    const uint64_t wanted = std::min(frames, left);
    const size_t bytes = size_t(wanted * uint64_t(frameBytes()));
    return std::fread(destination, 1, bytes, container) / uint64_t(frameBytes());
}

uint64_t KelEmbeddedSoundFile::readInt16(int16_t* destination, uint64_t frames)
{
    if (header.format != 2)
        return 0;
    return readFrames(destination, frames);
}

uint64_t KelEmbeddedSoundFile::readFloat(float* destination, uint64_t frames)
{
    if (header.format != 4)
        return 0;
    return readFrames(destination, frames);
}

// The size of the whole block; 0 for a block that did not open, whose header
// cannot be trusted to give one.
int64_t KelEmbeddedSoundFile::getByteSize() const
{
    if (!opened)
        return 0;
    return kelBlockHeaderBytes + header.frames * frameBytes();
}
