#pragma once
// The instrument's low-frequency oscillator: a 257-point wavetable read with
// an 8.24 fixed-point phase, advanced once per output sample.

#include <cstdint>

enum KelLFOWaveform : int32_t
{
    kelLFOTriangle = 0,
    kelLFOSin = 1,
    kelLFOSaw = 2,
    kelLFOSquare = 3,
    kelLFOExponent = 4
};

class KelLFO
{
public:
    static constexpr int kTablePoints = 257;

    KelLFO();
    virtual ~KelLFO() = default;

    // Fills the table for a KelLFOWaveform; other values leave it as it was.
    void buildWaveTable(int32_t waveform);
    // A rate of 0 or below is replaced by 44100. The increment follows at the next setRate.
    void setSampleRate(float rate);
    // increment = rate x 256 / sample rate x 2^24 in single precision, truncated
    // and kept modulo 2^32. A non-finite rate counts as 0; a product beyond the
    // 64-bit range (a multiple of 2^32 anyway) gives 0.
    void setRate(float hertz);

    // The value at the current phase, then one step.
    inline float tick()
    {
        const uint32_t p = phase;
        phase = p + increment;
        const uint32_t i = p >> 24;
        const float f = (float) (p & 0xFFFFFFu) * (1.0f / 16777216.0f);
        return (1.0f - f) * table[i] + f * table[i + 1];
    }

    float getSampleRate() const { return sampleRate; }
    uint32_t getPhase() const { return phase; }
    void setPhase(uint32_t newPhase) { phase = newPhase; }
    uint32_t getIncrement() const { return increment; }
    const float* getTable() const { return table; }

private:
    float sampleRate = 44100.0f;
    uint32_t phase = 0;
    uint32_t increment = 0;
    float table[kTablePoints] = {};
};
