#pragma once
// Sample data in memory, in the instrument's sample format: 16-bit integers or
// 32-bit floats, interleaved by frame. A zone holds its sample (or the
// preload) in one, a streaming voice its two half buffers, and the embedded
// block writer its chunks; all read a sound file into it and decode frames
// from it the same way.

#include <cstddef>
#include <cstdint>
#include <memory>

class KelSoundFile;

// A 16-bit sample of 32767 plays as 32767 / 32768: the scale is exact in
// single precision, so decoding never rounds.
constexpr float kelSixteenBitScale = 1.0f / 32768.0f;

inline float sixteenBitToFloat(int16_t sample)
{
    return float(sample) * kelSixteenBitScale;
}

class KelSampleBuffer
{
public:
    KelSampleBuffer() = default;
    KelSampleBuffer(const KelSampleBuffer&) = delete;
    KelSampleBuffer& operator=(const KelSampleBuffer&) = delete;

    // Holds `samples` zero samples in the given format, dropping what it held.
    // False, with nothing held, when they cannot be had; the format is kept
    // either way.
    bool allocate(size_t samples, bool sixteenBit);
    // Drops the samples; the format stays.
    void release();

    bool isSixteenBit() const { return sixteenBitSamples; }
    size_t getNumSamples() const { return numSamples; }
    size_t getBytesPerSample() const { return sixteenBitSamples ? sizeof(int16_t) : sizeof(float); }
    // The samples when held in that format, else null.
    const int16_t* getSamples16() const { return samples16.get(); }
    const float* getSamplesFloat() const { return samplesFloat.get(); }
    int16_t* getSamples16() { return samples16.get(); }
    float* getSamplesFloat() { return samplesFloat.get(); }
    // The samples as bytes, as they lie in memory (null when none are held).
    uint8_t* getBytes();

    // Reads up to `frames` frames of `channels` samples from the source's
    // current position into the buffer, from frame `frameOffset` on, in the
    // buffer's format; never past the buffer's end. Returns the frames read.
    uint64_t read(KelSoundFile& source, int32_t channels, uint64_t frames, uint64_t frameOffset);
    // Sets `count` samples from sample `first` on to 0 (those inside the buffer).
    void clear(size_t first, size_t count);

    // The frame whose left sample is sample `first`: a mono frame gives
    // left = right, a stereo one takes right from the sample after. The
    // caller keeps `first` (and for stereo `first + 1`) inside the buffer.
    void frameAt(size_t first, bool mono, float& left, float& right) const
    {
        if (sixteenBitSamples)
        {
            const int16_t* samples = samples16.get();
            left = sixteenBitToFloat(samples[first]);
            right = mono ? left : sixteenBitToFloat(samples[first + 1]);
        }
        else
        {
            const float* samples = samplesFloat.get();
            left = samples[first];
            right = mono ? left : samples[first + 1];
        }
    }

private:
    std::unique_ptr<int16_t[]> samples16;
    std::unique_ptr<float[]> samplesFloat;
    size_t numSamples = 0;
    bool sixteenBitSamples = false;
};
