#include "dsp/KelReverb.h"

#include <cstddef>
#include <cstring>

namespace
{
constexpr float kInputGain = 0.015f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kFreezeThreshold = 0.5f;

// The scaling of the panel-facing setters.
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;
constexpr float kWetScale = 3.0f;
constexpr float kDryScale = 2.0f;

// Raw values a new reverb starts with.
constexpr float kInitialWet = 1.0f;
constexpr float kInitialRoom = 0.84f;
constexpr float kInitialDry = 0.0f;
constexpr float kInitialDamp = 0.2f;
constexpr float kInitialWidth = 1.0f;
constexpr float kInitialMode = 0.0f;

// Zero and denormal values (all exponent bits clear) become 0, so that decaying
// tails never fall into the slow denormal range.
inline float flushDenormal(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0 ? 0.0f : value;
}

template <typename Filter, size_t N>
void attach(Filter& filter, float (&buffer)[N])
{
    filter.setBuffer(buffer, (int32_t) N);
}
} // namespace

// ---------------------------------------------------------------------------

void KelDelayLine::setBuffer(float* newBuffer, int32_t size)
{
    buffer = newBuffer;
    bufferSize = size;
}

void KelDelayLine::clear()
{
    for (int32_t i = 0; i < bufferSize; ++i)
        buffer[i] = 0.0f;
}

inline float KelDelayLine::delayed() const
{
    return flushDenormal(buffer[index]);
}

inline void KelDelayLine::push(float value)
{
    buffer[index] = value;
    if (++index >= bufferSize)
        index = 0;
}

float KelCombFilter::process(float input)
{
    const float output = delayed();
    filterStore = flushDenormal(output * damp2 + filterStore * damp1);
    push(input + filterStore * feedback);
    return output;
}

float KelAllpassFilter::process(float input)
{
    const float output = delayed();
    push(input + output * feedback);
    return output - input;
}

// ---------------------------------------------------------------------------

KelReverb::KelReverb()
{
    // The delay lengths are the sizes of the buffers the object holds.
    attach(combLeft[0], bufCombL1);
    attach(combRight[0], bufCombR1);
    attach(combLeft[1], bufCombL2);
    attach(combRight[1], bufCombR2);
    attach(combLeft[2], bufCombL3);
    attach(combRight[2], bufCombR3);
    attach(combLeft[3], bufCombL4);
    attach(combRight[3], bufCombR4);
    attach(combLeft[4], bufCombL5);
    attach(combRight[4], bufCombR5);
    attach(combLeft[5], bufCombL6);
    attach(combRight[5], bufCombR6);
    attach(combLeft[6], bufCombL7);
    attach(combRight[6], bufCombR7);
    attach(combLeft[7], bufCombL8);
    attach(combRight[7], bufCombR8);

    attach(allpassLeft[0], bufAllpassL1);
    attach(allpassRight[0], bufAllpassR1);
    attach(allpassLeft[1], bufAllpassL2);
    attach(allpassRight[1], bufAllpassR2);
    attach(allpassLeft[2], bufAllpassL3);
    attach(allpassRight[2], bufAllpassR3);
    attach(allpassLeft[3], bufAllpassL4);
    attach(allpassRight[3], bufAllpassR4);

    for (int i = 0; i < kNumAllpasses; ++i)
    {
        allpassLeft[i].setFeedback(kAllpassFeedback);
        allpassRight[i].setFeedback(kAllpassFeedback);
    }

    setRawWetLevel(kInitialWet);
    setRawRoomSize(kInitialRoom);
    setRawDryLevel(kInitialDry);
    setRawDamping(kInitialDamp);
    setRawWidth(kInitialWidth);
    setRawMode(kInitialMode);

    clear();
}

void KelReverb::update()
{
    wet1 = wetLevel * (width / 2.0f + 0.5f);
    wet2 = wetLevel * ((1.0f - width) / 2.0f);

    if (mode >= kFreezeThreshold)
    {
        // Frozen: the combs circulate what they hold, undamped, and take no input.
        effectiveRoomSize = 1.0f;
        effectiveDamping = 0.0f;
        inputGain = 0.0f;
    }
    else
    {
        effectiveRoomSize = roomSize;
        effectiveDamping = damping;
        inputGain = kInputGain;
    }

    for (int i = 0; i < kNumCombs; ++i)
    {
        combLeft[i].setFeedback(effectiveRoomSize);
        combLeft[i].setDamping(effectiveDamping);
        combRight[i].setFeedback(effectiveRoomSize);
        combRight[i].setDamping(effectiveDamping);
    }
}

void KelReverb::clear()
{
    if (mode >= kFreezeThreshold)
        return; // a frozen reverb keeps its content

    for (int i = 0; i < kNumCombs; ++i)
    {
        combLeft[i].clear();
        combRight[i].clear();
    }
    for (int i = 0; i < kNumAllpasses; ++i)
    {
        allpassLeft[i].clear();
        allpassRight[i].clear();
    }
}

void KelReverb::setRoomSize(float value)
{
    roomSize = value * kRoomScale + kRoomOffset;
    update();
}

void KelReverb::setDamping(float value)
{
    damping = value * kDampScale;
    update();
}

void KelReverb::setWetLevel(float value)
{
    wetLevel = value * kWetScale;
    update();
}

void KelReverb::setDryLevel(float value)
{
    dryLevel = value * kDryScale;
}

void KelReverb::setWidth(float value)
{
    width = value;
    update();
}

void KelReverb::setFreezeMode(float value)
{
    mode = value;
    update();
}

int KelReverb::getFreezeMode() const
{
    return mode >= kFreezeThreshold ? 1 : 0;
}

void KelReverb::process(float inputLeft, float inputRight, float& wetLeft, float& wetRight)
{
    const float input = (inputLeft + inputRight) * inputGain;

    float accLeft = 0.0f;
    float accRight = 0.0f;
    for (int i = 0; i < kNumCombs; ++i)
    {
        accLeft += combLeft[i].process(input);
        accRight += combRight[i].process(input);
    }

    for (int i = 0; i < kNumAllpasses; ++i)
    {
        accLeft = allpassLeft[i].process(accLeft);
        accRight = allpassRight[i].process(accRight);
    }

    // Wet only: the caller adds it to the dry signal as a send.
    wetLeft = accLeft * wet1 + accRight * wet2;
    wetRight = accRight * wet1 + accLeft * wet2;
}
