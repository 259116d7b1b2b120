/*
 * Manages the buffer's single sample array. allocate releases first, so at most one of the two
 * arrays is ever held, and the format flag set there decides which array clear and read use. read
 * clamps each request to the whole frames that fit after frameOffset, then hands it to the
 * source's reader for that format.
 */
#include "io/KelSampleBuffer.h"

#include "io/KelSoundFile.h"

#include <algorithm>
#include <new>

bool KelSampleBuffer::allocate(size_t samples, bool sixteenBit)
{
    release();
    sixteenBitSamples = sixteenBit;
    if (samples == 0)
        return false;
    if (sixteenBit)
        samples16.reset(new (std::nothrow) int16_t[samples]());
    else
        samplesFloat.reset(new (std::nothrow) float[samples]());
    // Both were reset by release, so both are null exactly when the chosen allocation failed.
    if (!samples16 && !samplesFloat)
        return false;
    numSamples = samples;
    return true;
}

void KelSampleBuffer::release()
{
    samples16.reset();
    samplesFloat.reset();
    numSamples = 0;
}

uint8_t* KelSampleBuffer::getBytes()
{
    if (samples16)
        return reinterpret_cast<uint8_t*>(samples16.get());
    return reinterpret_cast<uint8_t*>(samplesFloat.get());
}

void KelSampleBuffer::clear(size_t first, size_t count)
{
    if (first >= numSamples)
        return;
    count = std::min(count, numSamples - first);
    if (sixteenBitSamples)
        std::fill_n(samples16.get() + first, count, int16_t(0));
    else
        std::fill_n(samplesFloat.get() + first, count, 0.0f);
}

uint64_t KelSampleBuffer::read(KelSoundFile& source, int32_t channels, uint64_t frames, uint64_t frameOffset)
{
    if (channels <= 0 || numSamples == 0)
        return 0;
    // Whole frames only: 10 stereo samples give 5 frames; with frameOffset 3 and frames 4, wanted
    // becomes 2.
    const uint64_t capacity = uint64_t(numSamples) / uint64_t(channels);
    if (frameOffset >= capacity)
        return 0;
    const uint64_t wanted = frames < capacity - frameOffset ? frames : capacity - frameOffset;
    if (wanted == 0)
        return 0;
    const size_t skip = size_t(frameOffset) * size_t(channels);
    if (sixteenBitSamples)
        return source.readInt16(samples16.get() + skip, wanted);
    return source.readFloat(samplesFloat.get() + skip, wanted);
}
