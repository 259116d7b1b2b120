#pragma once
// A voice plays one zone for one note: it steps through the zone's sample at a
// pitch-dependent rate, interpolates, shapes the result with its envelope and
// gains, and follows pitch bend, LFO and glide. The instrument owns a fixed
// pool of them; KelDSVoice streams from disk and overrides the frame access.
//
// Flags that other threads touch (the plug-in's reset and panic buttons set
// the release flags from the message thread; the engine thread reads `active`)
// are atomics, each a single value read once per sample.

#include <atomic>
#include <cstdint>

class KelInstrument;
class KelZone;

// The interpolation kernels, in single precision: x is the fraction between
// y1 and y2 (y0 is the frame before, y3 the one after y2). Mode 0 is linear,
// 1 the 4-point Hermite (Catmull-Rom), 2 the 4-point optimal polynomial for
// 2x oversampled data; any other mode gives 0.
float interpolate4(float x, float y0, float y1, float y2, float y3, int32_t mode);

// What every voice reads of the instrument at each sample of a segment (a run
// of samples of a block in which no MIDI is due, computed once for all the
// voices), and where the voices mix their output. Sample k of the segment is
// sample firstSample + k of the block.
struct KelVoiceSegment
{
    int32_t length = 0;
    // The pitch-bend ratio of each sample and whether it was moving into it.
    const float* pitchFactor = nullptr;
    const bool* pitchMoving = nullptr;
    const float* lfoValue = nullptr;
    // The pitch ratio the LFO gives each sample when its destination is
    // "Pitch" (null otherwise), and whether its depth is above 0, which makes
    // the voices follow it every sample.
    const float* lfoPitchRatio = nullptr;
    bool lfoDepthPositive = false;
    // Whether the bend ratio moves into any sample of the segment.
    bool anyPitchMoving = true;
    // The mix: the output volume of sample k twice (at 2k and 2k + 1), its
    // left and right pan gains (likewise), and the block's channels.
    const float* volumePairs = nullptr;
    const float* panPairs = nullptr;
    float* const* channels = nullptr;
    int32_t numPairs = 0;       // 0: nothing is mixed (the voices still play on)
    int32_t firstSample = 0;
    float* discard = nullptr;   // length samples the voices mix into when there is no pair

    // The instrument's per-sample state (bend ratio, its moving flag, LFO
    // value) as it stood at sample k: a note queued behind a steal that starts
    // inside the segment reads it.
    void showSample(KelInstrument& instrument, int32_t k) const;
};

class KelVoice
{
public:
    // Release rate of a fast release or a steal: from level 1 to 0 in 44 samples.
    static constexpr float kFastReleaseRate = 0.02242f;
    // The attack aims at 1 / 0.63 and is cut at 1; the release aims as far below 0.
    static constexpr float kAttackAim = 1.5873016f;
    static constexpr float kReleaseAim = 0.5873016f;
    // Positions are held to 0 .. 2^62 frames before they become indices.
    static constexpr double kMaxFramePosition = 4611686018427387904.0;

    KelVoice();

    // Virtual so that KelDSVoice can take over the start and the rendering
    // (which reads its frames from the half buffers); the pool holds both
    // kinds through this class.
    virtual ~KelVoice();
    // Starts the note (a voice already active is reused legato: new key, same
    // zone), or queues it while the voice is being stolen (false).
    virtual bool start(KelZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel);
    // One stereo sample, with the instrument's current bend ratio and LFO;
    // false when the voice is not playing.
    virtual bool render(float& left, float& right);
    // Every sample of the segment, mixed into the output pair of the zone's
    // group (pair 0 when the block has no such pair), exactly as many calls of
    // render would give them; false when the voice is not playing at its end.
    virtual bool renderSegment(const KelVoiceSegment& segment);
    virtual KelZone* getZone() const { return zone; }
    virtual bool isActive() const { return active; }
    virtual bool isReleasing() const { return releasing; }
    virtual void noteOff();
    virtual void fastRelease();
    // Silence at once; a stealing voice then starts its queued note.
    virtual void stop();
    // Begins a steal (fast release, the next note queued) or completes one.
    virtual void steal();
    virtual void cancelQueuedNote();
    virtual uint8_t getNote() const { return key; }
    virtual uint8_t getChannel() const { return channel; }
    virtual double getStartTime() const { return startTime; }
    virtual void setStartTime(double milliseconds) { startTime = milliseconds; }
    virtual bool isSustained() const { return sustained; }
    virtual void setSustained(bool isSustained) { sustained = isSustained; }
    // A note for this key waits behind the steal, on this channel or on any (0).
    virtual bool isQueuedNote(uint8_t noteKey, uint8_t noteChannel) const;
    // Not virtual: increment from the base increment, the bend, the glide and the LFO.
    void updatePitch();

    KelZone* zone = nullptr;             // not owned
    KelInstrument* instrument = nullptr; // the zone's instrument, taken at start
    // The instrument whose pool holds the voice and its slot there (set when
    // the pool is built): a start tells it which voices sound.
    KelInstrument* poolOwner = nullptr;
    int32_t poolSlot = -1;
    bool mono = false;
    bool streaming = false;
    int32_t streamFrames = 0;
    int32_t interpolation = 0;
    std::atomic<bool> active { false };
    std::atomic<bool> releasing { false };
    bool attacking = false;
    std::atomic<bool> sustained { false };
    double startTime = 0.0;
    std::atomic<bool> stealing { false };
    std::atomic<bool> fastReleasing { false };
    KelZone* queuedZone = nullptr;
    uint8_t queuedKey = 0;
    uint8_t queuedVelocity = 0;
    uint8_t queuedChannel = 0;
    double position = 0.0;
    double increment = 1.0;
    double baseIncrement = 1.0;
    uint8_t key = 0;
    uint8_t startKey = 0;
    uint8_t channel = 0;                 // 1..16, or 0 = any
    double gainLeft = 0.0;
    double gainRight = 0.0;
    float envelope = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;
    float previousFrame[2] = { 0.0f, 0.0f };

    KelVoice(const KelVoice&) = delete;
    KelVoice& operator=(const KelVoice&) = delete;
};
