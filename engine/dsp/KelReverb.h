#pragma once
// The output reverb: eight lowpass-feedback comb filters and four allpass
// filters per channel, with fixed delay lengths held inside the object.
// process() returns the wet signal only; the caller adds it as a send.

#include <cstdint>

// What the comb and the allpass filters share: a circular delay line over a
// buffer the reverb holds (its length is the delay), and a feedback factor.
class KelDelayLine
{
public:
    void setBuffer(float* newBuffer, int32_t size);
    void clear();
    void setFeedback(float value) { feedback = value; }
    float getFeedback() const { return feedback; }

protected:
    // The sample written one delay ago (a denormal read as 0).
    float delayed() const;
    // Stores the sample that comes out one delay later, and steps on.
    void push(float value);

    float feedback = 0.0f;

private:
    float* buffer = nullptr;
    int32_t bufferSize = 0;
    int32_t index = 0;
};

// A comb filter whose feedback runs through a one-pole lowpass (the damping).
class KelCombFilter : public KelDelayLine
{
public:
    void setDamping(float value) { damp1 = value; damp2 = 1.0f - value; }
    float getDamp1() const { return damp1; }
    float getDamp2() const { return damp2; }
    float process(float input);

private:
    float filterStore = 0.0f;
    float damp1 = 0.0f;
    float damp2 = 0.0f;
};

class KelAllpassFilter : public KelDelayLine
{
public:
    float process(float input);
};

class KelReverb
{
public:
    static constexpr int kNumCombs = 8;
    static constexpr int kNumAllpasses = 4;
    // The delay lengths in samples of the left channel's lines; each line of
    // the right channel is kStereoSpread samples longer.
    static constexpr int32_t kCombLengths[kNumCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr int32_t kAllpassLengths[kNumAllpasses] = { 556, 441, 341, 225 };
    static constexpr int kStereoSpread = 23;
    // Every line of both channels, end to end.
    static constexpr int32_t kDelaySamples = 25450;

    KelReverb();
    KelReverb(const KelReverb&) = delete;
    KelReverb& operator=(const KelReverb&) = delete;

    // One stereo sample in; the wet pair out.
    void process(float inputLeft, float inputRight, float& wetLeft, float& wetRight);

    void update();
    void clear();

    // Scaled setters (as a panel would use them)...
    void setRoomSize(float value);
    void setDamping(float value);
    void setWetLevel(float value);
    void setDryLevel(float value);
    void setWidth(float value);
    void setFreezeMode(float value);
    int getFreezeMode() const;

    // ...and the raw values they produce; each but the dry level is followed by update().
    void setRawRoomSize(float value) { roomSize = value; update(); }
    void setRawDamping(float value) { damping = value; update(); }
    void setRawWetLevel(float value) { wetLevel = value; update(); }
    void setRawDryLevel(float value) { dryLevel = value; }
    void setRawWidth(float value) { width = value; update(); }
    void setRawMode(float value) { mode = value; update(); }

    float getInputGain() const { return inputGain; }
    float getRoomSize() const { return roomSize; }
    float getWet1() const { return wet1; }
    float getWet2() const { return wet2; }
    const KelCombFilter& getCombLeft(int i) const { return combLeft[i]; }
    const KelCombFilter& getCombRight(int i) const { return combRight[i]; }

private:
    float inputGain = 0.0f;
    float roomSize = 0.0f;
    float effectiveRoomSize = 0.0f;
    float damping = 0.0f;
    float effectiveDamping = 0.0f;
    float wetLevel = 0.0f;
    float wet1 = 0.0f;
    float wet2 = 0.0f;
    float dryLevel = 0.0f;
    float width = 0.0f;
    float mode = 0.0f;

    KelCombFilter combLeft[kNumCombs];
    KelCombFilter combRight[kNumCombs];
    KelAllpassFilter allpassLeft[kNumAllpasses];
    KelAllpassFilter allpassRight[kNumAllpasses];

    // The lines' samples, held inside the object.
    float delaySamples[kDelaySamples];
};
