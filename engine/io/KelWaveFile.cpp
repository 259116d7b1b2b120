#include "io/KelWaveFile.h"

#include "io/KelByteOrder.h"
#include "io/KelSampleBuffer.h"
#include "platform/PlatformFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "16-bit wave data is read straight into little-endian samples"
#endif

namespace
{
// The conversion area: raw file bytes of one pass, converted from there. Each
// thread gets its own, allocated on its first converting read, so the engine
// thread and every loading thread can convert at the same moment. Only the
// pointer is thread-local: a large thread-local array would not fit the static
// TLS of a library that hosts load with dlopen.
thread_local std::unique_ptr<uint8_t[]> waveReadScratch;

uint8_t* conversionArea()
{
    if (!waveReadScratch)
        waveReadScratch.reset(new (std::nothrow) uint8_t[KelWaveFile::kScratchBytes]());
    return waveReadScratch.get();
}

int32_t readS24(const uint8_t* at)
{
    const uint32_t bits = uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16);
    return int32_t(bits << 8) >> 8; // sign-extend bit 23
}

bool isChunk(const uint8_t* id, const char* name)
{
    return std::memcmp(id, name, 4) == 0;
}

// Reads exactly `count` bytes at the current position; false when the file ends first.
bool readExactly(FILE* file, void* into, size_t count)
{
    return std::fread(into, 1, count, file) == count;
}

// Conversions of one pass: the samples of the whole frames a pass delivered.
void convertToInt16(const uint8_t* raw, int16_t* out, uint64_t samples, int32_t bytesPerSample)
{
    switch (bytesPerSample)
    {
    case 1:
        for (uint64_t i = 0; i < samples; ++i)
            out[i] = int16_t((int32_t(raw[i]) - 128) * 256);
        break;
    case 3:
        for (uint64_t i = 0; i < samples; ++i)
            out[i] = int16_t(readS24(raw + 3 * i) / 256); // truncated toward zero
        break;
    default:
        break;
    }
}

void convertToFloat(const uint8_t* raw, float* out, uint64_t samples, int32_t bytesPerSample)
{
    constexpr float scale7 = 1.0f / 128.0f;
    constexpr float scale23 = 1.0f / 8388608.0f;
    constexpr float scale31 = 1.0f / 2147483648.0f;
    switch (bytesPerSample)
    {
    case 1:
        for (uint64_t i = 0; i < samples; ++i)
            out[i] = float(int32_t(raw[i]) - 128) * scale7;
        break;
    case 2:
        for (uint64_t i = 0; i < samples; ++i)
            out[i] = sixteenBitToFloat(int16_t(readLittleEndianU16(raw + 2 * i)));
        break;
    case 3:
        for (uint64_t i = 0; i < samples; ++i)
            out[i] = float(readS24(raw + 3 * i)) * scale23;
        break;
    case 4:
        for (uint64_t i = 0; i < samples; ++i)
        {
            const float w = float(readLittleEndianS32(raw + 4 * i)); // rounded to single precision first
            out[i] = w * scale31;
        }
        break;
    default:
        break;
    }
}
}

uint64_t KelWaveFile::passFrameCount(uint64_t frames, int64_t frameSize)
{
    if (frameSize <= 0)
        return 0;
    const uint64_t areaFrames = uint64_t(kScratchBytes) / uint64_t(frameSize);
    // frames × frameSize > area exactly when frames > area ÷ frameSize (integers).
    return frames > areaFrames ? areaFrames : frames;
}

KelWaveFile::KelWaveFile() = default;

KelWaveFile::~KelWaveFile()
{
    close();
}

void KelWaveFile::resetParsedValues()
{
    dataOffset = 0;
    sampleRate = 44100;
    numChannels = 2;
    rootNoteFlag = false;
    loopFlag = false;
    bytesPerSample = 0;
    loopStart = 0;
    loopEnd = 0;
    frameSize = 0;
    riffSize = 0;
    lengthInFrames = 0;
    rootNote = 0;
    fileBytes = 0;
}

bool KelWaveFile::refuse()
{
    std::fclose(file);
    file = nullptr;
    opened = false;
    return false;
}

bool KelWaveFile::open(const std::string& newPath, FILE*, int64_t)
{
    close();

    FILE* const candidate = openFileUtf8(newPath);
    if (candidate == nullptr)
        return false;
    file = candidate;
    path = newPath;
    resetParsedValues();

    // Every chunk is bounded by the real end of the file, whatever the sizes
    // stored in it say.
    fileBytes = fileSize64(file);
    if (fileBytes < 0 || !fileSeek64(file, 0))
        return refuse();

    uint8_t riffHeader[12];
    if (!readExactly(file, riffHeader, sizeof riffHeader))
        return refuse();
    if (!isChunk(riffHeader, "RIFF") || !isChunk(riffHeader + 8, "WAVE"))
        return refuse();
    riffSize = int64_t(readLittleEndianU32(riffHeader + 4));

    // Walk the chunks until the RIFF size is used up or the file ends. Each
    // step moves on by at least the 8 header bytes, so the walk always ends.
    int64_t position = 12;
    while (position - 8 < riffSize && position + 8 <= fileBytes)
    {
        uint8_t chunkHeader[8];
        if (!fileSeek64(file, position) || !readExactly(file, chunkHeader, sizeof chunkHeader))
            break;
        const uint8_t* const id = chunkHeader;
        const int32_t chunkSize = readLittleEndianS32(chunkHeader + 4);
        const int64_t contents = position + 8;
        if (chunkSize < 0)
            break; // sizes are signed: a negative one ends the walk
        // The part of the chunk the file really holds.
        const int64_t available = std::min<int64_t>(chunkSize, fileBytes - contents);

        if (isChunk(id, "fmt "))
        {
            if (!readFormat(available))
                return refuse();
        }
        else if (isChunk(id, "data"))
        {
            // A "data" chunk before "fmt " has no frame size to count frames by;
            // one starting 2 GiB or more into the file has no 32-bit offset.
            if (frameSize <= 0 || contents > std::numeric_limits<int32_t>::max())
                return refuse();
            dataOffset = int32_t(contents);
            lengthInFrames = available / frameSize; // only the frames the file holds
        }
        else if (isChunk(id, "smpl"))
        {
            readSampler(available);
        }
        // Every other chunk, "cue " included, is skipped by its size: cue points
        // are not used, so a cue count that runs past its chunk is never read.

        int64_t next = contents + chunkSize;
        // The "inst" chunk is 7 bytes followed by a pad byte; its neighbours start after the pad.
        if (isChunk(id, "inst") && chunkSize == 7)
            next = contents + 8;
        position = next;
    }

    if (frameSize <= 0 || lengthInFrames <= 0)
        return refuse();

    // Stand at frame 0, wherever the walk ended.
    if (!fileSeek64(file, dataOffset))
        return refuse();
    opened = true;
    return true;
}

// "fmt ": format tag, channels, rate, byte rate, block align, bits per sample.
bool KelWaveFile::readFormat(int64_t available)
{
    uint8_t format[16];
    if (available < int64_t(sizeof format) || !readExactly(file, format, sizeof format))
        return false;
    const uint16_t formatTag = readLittleEndianU16(format + 0);
    const uint16_t channels = readLittleEndianU16(format + 2);
    const int32_t rate = readLittleEndianS32(format + 4);
    const uint16_t blockAlign = readLittleEndianU16(format + 12);
    const uint16_t bits = readLittleEndianU16(format + 14);

    if (formatTag != 1 || (channels != 1 && channels != 2) || rate <= 0)
        return false;
    numChannels = channels;
    sampleRate = rate;
    bytesPerSample = bits / 8;
    frameSize = blockAlign != 0 ? int64_t(blockAlign) : int64_t(channels) * bits / 8;
    // Every frame is read as channels × bytes per sample; any other layout
    // (or no bytes at all) cannot be read.
    return frameSize > 0 && frameSize == int64_t(channels) * bytesPerSample;
}

// "smpl": the unity note is byte 12 of the 36-byte header, the loop count the
// value at byte 28; the first 24-byte loop record holds start and end at bytes
// 8 and 12. Fields the chunk does not hold read as 0.
void KelWaveFile::readSampler(int64_t available)
{
    uint8_t header[36] = {};
    const size_t headerBytes = size_t(std::min<int64_t>(available, sizeof header));
    if (std::fread(header, 1, headerBytes, file) != headerBytes)
        return;
    rootNoteFlag = true;
    rootNote = header[12];

    const int32_t loopCount = readLittleEndianS32(header + 28);
    // Only a loop whose record lies inside the chunk is taken.
    if (loopCount <= 0 || available < int64_t(sizeof header) + 24)
        return;
    uint8_t loop[24];
    if (!readExactly(file, loop, sizeof loop))
        return;
    loopFlag = true;
    loopStart = readLittleEndianS32(loop + 8);
    loopEnd = readLittleEndianS32(loop + 12);
}

void KelWaveFile::reopen()
{
    if (!opened)
        open(path, nullptr, 0);
}

void KelWaveFile::close()
{
    if (file != nullptr)
    {
        std::fclose(file);
        file = nullptr;
    }
    opened = false;
}

void KelWaveFile::seekToFrame(uint64_t frame)
{
    if (!opened)
        return;
    // A frame beyond the end of the file is placed at the end: reads there deliver nothing.
    const uint64_t framesToEnd = uint64_t(fileBytes - dataOffset) / uint64_t(frameSize);
    const int64_t position = frame > framesToEnd ? fileBytes : int64_t(dataOffset) + int64_t(frame) * frameSize;
    fileSeek64(file, position);
}

// Frames the file still holds from the current position on.
uint64_t KelWaveFile::framesLeftInFile() const
{
    const int64_t position = fileTell64(file);
    if (position < 0 || position >= fileBytes)
        return 0;
    return uint64_t(fileBytes - position) / uint64_t(frameSize);
}

// Only whole frames the file holds are read, so a pass never delivers a
// partial frame and frames past the end are left as they were.
template <typename ReadPass>
uint64_t KelWaveFile::readInPasses(uint64_t frames, ReadPass readPass)
{
    const uint64_t wanted = std::min(frames, framesLeftInFile());
    const uint64_t pass = passFrameCount(frames, frameSize);
    uint64_t total = 0;
    while (total < wanted)
    {
        const uint64_t count = std::min(pass, wanted - total);
        const uint64_t got = readPass(total, size_t(count * uint64_t(frameSize))) / uint64_t(frameSize);
        total += got;
        if (got < count)
            break; // the file ended early
    }
    return total;
}

uint64_t KelWaveFile::readInt16(int16_t* destination, uint64_t frames)
{
    if (!opened || destination == nullptr || frames == 0)
        return 0;
    if (bytesPerSample < 1 || bytesPerSample > 3)
        return 0; // 32-bit data is not narrowed to 16 bits; wider data is not read

    uint8_t* const scratch = bytesPerSample == 2 ? nullptr : conversionArea();
    if (bytesPerSample != 2 && scratch == nullptr)
        return 0;

    const uint64_t samplesPerFrame = uint64_t(numChannels);
    return readInPasses(frames, [&](uint64_t done, size_t bytes) {
        int16_t* const out = destination + done * samplesPerFrame;
        if (bytesPerSample == 2)
            return std::fread(out, 1, bytes, file); // 16-bit data is read as it lies
        const size_t got = std::fread(scratch, 1, bytes, file);
        convertToInt16(scratch, out, got / uint64_t(frameSize) * samplesPerFrame, bytesPerSample);
        return got;
    });
}

uint64_t KelWaveFile::readFloat(float* destination, uint64_t frames)
{
    if (!opened || destination == nullptr || frames == 0)
        return 0;
    if (bytesPerSample < 1 || bytesPerSample > 4)
        return 0;
    uint8_t* const scratch = conversionArea();
    if (scratch == nullptr)
        return 0;

    const uint64_t samplesPerFrame = uint64_t(numChannels);
    return readInPasses(frames, [&](uint64_t done, size_t bytes) {
        const size_t got = std::fread(scratch, 1, bytes, file);
        convertToFloat(scratch, destination + done * samplesPerFrame, got / uint64_t(frameSize) * samplesPerFrame,
                       bytesPerSample);
        return got;
    });
}
