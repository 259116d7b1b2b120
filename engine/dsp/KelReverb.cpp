/*
 * A stereo reverb: for each channel, parallel comb filters sum into a chain of allpass filters,
 * and every right line is kStereoSpread samples longer than its left twin. All lines live in one
 * sample array inside the object, carved up by the constructor. The panel setters scale their
 * value and call update, which derives the wet mix, comb feedback and damping, and which freeze
 * mode overrides. process returns only the wet signal for one input frame.
 */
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

// The samples both channels' lines of one kind take together.
template <size_t N>
constexpr int32_t samplesOfLines(const int32_t (&lengths)[N])
{
    int32_t total = 0;
    for (size_t i = 0; i < N; ++i)
        total += 2 * lengths[i] + KelReverb::kStereoSpread;
    return total;
}
// Without this the lines would run past the end of delaySamples or leave part of it unused.
static_assert(samplesOfLines(KelReverb::kCombLengths) + samplesOfLines(KelReverb::kAllpassLengths)
                  == KelReverb::kDelaySamples,
              "the delay lines fill the reverb's samples exactly");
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
    // The sample at index was written bufferSize pushes ago, so a line of length L delays by L
    // samples.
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
    // filterStore low-passes the comb output with damp1 and damp2 before it is fed back at
    // feedback, the room size set by update.
    filterStore = flushDenormal(output * damp2 + filterStore * damp1);
    push(input + filterStore * feedback);
    return output;
}

float KelAllpassFilter::process(float input)
{
    const float output = delayed();
    push(input + output * feedback);
    // Returns the delayed sample minus the input, with the feedback of 0.5 that the constructor
    // sets.
    return output - input;
}

// ---------------------------------------------------------------------------

KelReverb::KelReverb()
{
    // Each line takes the next stretch of the object's samples, as long as its delay.
    float* next = delaySamples;
    const auto attach = [&next](KelDelayLine& line, int32_t length) {
        line.setBuffer(next, length);
        next += length;
    };
    // Lines are laid end to end, so with the lengths checked by the static_assert the last one
    // ends exactly at the array's end.
    for (int i = 0; i < kNumCombs; ++i)
    {
        attach(combLeft[i], kCombLengths[i]);
        attach(combRight[i], kCombLengths[i] + kStereoSpread);
    }
    for (int i = 0; i < kNumAllpasses; ++i)
    {
        attach(allpassLeft[i], kAllpassLengths[i]);
        attach(allpassRight[i], kAllpassLengths[i] + kStereoSpread);
    }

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
    // width 1 gives each side wetLevel of its own channel and none of the other; width 0 gives
    // both wetLevel / 2, a mono wet signal.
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
        // Leaving freeze restores roomSize and damping as last set, since they are kept apart from
        // the effective values.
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
    // A panel value of 0.5 gives a room size of 0.84, which becomes the comb feedback.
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
    // Both channels feed one mono input, scaled by 0.015, or by 0 when frozen.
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
    // The other channel's wet crosses in at wet2, so a width under 1 narrows the image.
    wetRight = accRight * wet1 + accLeft * wet2;
}
