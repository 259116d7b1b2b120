#include "io/KelSoundFile.h"

#include "io/KelEmbeddedSoundFile.h"
#include "io/KelSampleBuffer.h"

#include <algorithm>
#include <cstring>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "sample blocks are written from memory as little-endian samples"
#endif

namespace
{
// Frames moved per step when writing a block, so a long source never needs
// one buffer of its whole length.
constexpr uint64_t kWriteChunkFrames = 16384;
} // namespace

// Sample paths are stored with Windows separators ("C:\Samples\C4.wav"), so the
// name is whatever follows the last backslash. A native path ("/x/C4.wav") has
// none, so "/" separates as well. A path with neither has no name.
const std::string& KelSoundFile::getFileName()
{
    const std::string path = getPath();
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        fileName.clear();
    else
        fileName = path.substr(separator + 1);
    return fileName;
}

// The header is taken after the source is open, so the frame count it names is
// the one the frame data follows. Whatever the source does not deliver (it does
// not open, the file ends early, or it cannot convert to the format, like 32-bit
// wave data read as 16-bit) is written as silence: the block always spans the
// size its header names, and the result is false.
bool KelSoundFile::writeEmbedded(FILE* output, int32_t format)
{
    if (output == nullptr)
        return false;

    bool openedHere = false;
    if (!isOpen())
        openedHere = open(getPath(), nullptr, 0);

    const int32_t channels = getNumChannels();
    const int64_t frames = getLengthInFrames();

    KelEmbeddedSampleHeader header;
    header.format = format;
    header.sampleRate = getSampleRate();
    header.channels = channels;
    header.frames = frames;
    uint8_t raw[kelBlockHeaderBytes];
    header.toBytes(raw);
    bool complete = std::fwrite(raw, 1, sizeof raw, output) == sizeof raw;

    // Only what a block can hold gets frame data: 2 or 4 bytes, 1 or 2 channels.
    const bool writable = (format == 2 || format == 4) && (channels == 1 || channels == 2) && frames >= 0;
    if (!writable)
    {
        if (openedHere)
            close();
        return false;
    }

    const bool readable = isOpen();
    if (readable)
        seekToFrame(0);
    else
        complete = false;

    // One buffer of the block's sample type; the frames go to the file as they
    // lie in memory (little-endian).
    KelSampleBuffer buffer;
    if (!buffer.allocate(size_t(kWriteChunkFrames) * size_t(channels), format == 2))
    {
        if (openedHere)
            close();
        return false;
    }
    uint8_t* const bytesOut = buffer.getBytes();
    const size_t frameBytes = buffer.getBytesPerSample() * size_t(channels);

    bool sourceEnded = !readable;
    for (uint64_t done = 0; done < uint64_t(frames);)
    {
        const uint64_t step = std::min<uint64_t>(kWriteChunkFrames, uint64_t(frames) - done);
        uint64_t got = 0;
        if (!sourceEnded)
        {
            got = buffer.read(*this, channels, step, 0);
            if (got > step)
                got = step;
            if (got < step)
            {
                sourceEnded = true; // the rest of the block is silence
                complete = false;
            }
        }
        std::memset(bytesOut + size_t(got) * frameBytes, 0, size_t(step - got) * frameBytes);
        const size_t bytes = size_t(step) * frameBytes;
        if (std::fwrite(bytesOut, 1, bytes, output) != bytes)
        {
            complete = false;
            break;
        }
        done += step;
    }

    if (openedHere)
        close();
    return complete;
}
