#pragma once
// One sample mapped onto a key and velocity range of a group. The zone owns
// its sample source and the sample data the voices play (the whole sample, or
// only the preload when the instrument streams from disk), and keeps the
// envelope coefficients and gains derived from its record, its group and the
// host rate, which voices read on every sample.

#include "io/KelSampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class KelGroup;
class KelInstrument;
class KelSoundFile;

// KelZoneParams::playMode.
enum KelZonePlayMode : int32_t
{
    kelZonePlayToEnd = 0, // until note-off or sampleEnd
    kelZoneOneShot = 1,   // note-off does not release it
    kelZoneLoop = 2       // loops loopStart..loopEnd until note-off; disk reads wrap for 2 and above
};

struct KelZoneParams
{
    int32_t rootKey;
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;   // stored before the low bound
    int32_t velocityLow;
    int32_t playMode;       // KelZonePlayMode
    int64_t sampleStart;    // frames
    int64_t sampleEnd;      // the voice stops when its position reaches it
    int64_t loopStart;
    int64_t loopEnd;        // the loop covers loopStart up to, not including, loopEnd
    float volume;           // dB
    float pan;              // -1 .. 1
    float attack;           // ms
    float decay;            // ms
    float sustain;          // dB (above 0 counts as 0)
    float release;          // ms
    float fineTune;         // cents
    int32_t fixedPitch;
    int32_t ignoreVelocity;
    int32_t exclusiveGroup; // 0 = none
    int32_t reserved[128];  // 512 bytes carried with the record
};

static_assert(sizeof(KelZoneParams) == 608, "the zone record is 608 bytes on disk");
static_assert(offsetof(KelZoneParams, rootKey) == 0, "record layout");
static_assert(offsetof(KelZoneParams, keyLow) == 4, "record layout");
static_assert(offsetof(KelZoneParams, keyHigh) == 8, "record layout");
static_assert(offsetof(KelZoneParams, velocityHigh) == 12, "record layout");
static_assert(offsetof(KelZoneParams, velocityLow) == 16, "record layout");
static_assert(offsetof(KelZoneParams, playMode) == 20, "record layout");
static_assert(offsetof(KelZoneParams, sampleStart) == 24, "record layout");
static_assert(offsetof(KelZoneParams, sampleEnd) == 32, "record layout");
static_assert(offsetof(KelZoneParams, loopStart) == 40, "record layout");
static_assert(offsetof(KelZoneParams, loopEnd) == 48, "record layout");
static_assert(offsetof(KelZoneParams, volume) == 56, "record layout");
static_assert(offsetof(KelZoneParams, pan) == 60, "record layout");
static_assert(offsetof(KelZoneParams, attack) == 64, "record layout");
static_assert(offsetof(KelZoneParams, decay) == 68, "record layout");
static_assert(offsetof(KelZoneParams, sustain) == 72, "record layout");
static_assert(offsetof(KelZoneParams, release) == 76, "record layout");
static_assert(offsetof(KelZoneParams, fineTune) == 80, "record layout");
static_assert(offsetof(KelZoneParams, fixedPitch) == 84, "record layout");
static_assert(offsetof(KelZoneParams, ignoreVelocity) == 88, "record layout");
static_assert(offsetof(KelZoneParams, exclusiveGroup) == 92, "record layout");
static_assert(offsetof(KelZoneParams, reserved) == 96, "record layout");

class KelZone
{
public:
    static constexpr float kDefaultReleaseMs = 100.0f;

    // Clears the record, takes the instrument's active streaming, sample format
    // and stream length, then opens the sample: an embedded block when an
    // instrument file is given, else the wave file at `samplePath`. With
    // `preloadAtClamp` a streaming zone reads no preload yet (its buffer waits
    // zero-filled): the instrument reader clamps the stored points next, which
    // reads it from the stored start, so each preload is read once.
    KelZone(KelInstrument* owner, const std::string& samplePath, FILE* instrumentFile, int64_t blockPosition,
            bool preloadAtClamp = false);
    // Stops every voice of the instrument (dropping notes queued behind steals
    // first, so none starts on this zone), then releases the source and the data.
    ~KelZone();
    KelZone(const KelZone&) = delete;
    KelZone& operator=(const KelZone&) = delete;
    // Tears the zone down and frees it.
    void destroy() { delete this; }

    // Creates and opens the source, sets up the record and loads the data.
    // A source of zero frames, of other than one or two channels, or whose data
    // cannot be held is refused: the zone stays not opened. `preloadAtClamp`
    // as for the constructor.
    bool openSample(const std::string& samplePath, FILE* instrumentFile, int64_t blockPosition,
                    bool preloadAtClamp = false);
    bool isOpened() const { return opened; }
    KelSoundFile* getSoundFile() const { return soundFile; }

    // The whole sample into the zone's buffer; false when nothing could be loaded.
    bool loadAll();
    // preloadFrames frames from sampleStart into the zone's buffer.
    bool loadPreload();
    // Fills preloadFrames frames of `destination` (in its own sample format,
    // the zone's channel count per frame, never past its end) from
    // `firstFrame` on, wrapping at the loop for play mode 2 and above; returns
    // the frame the next read continues at.
    uint64_t readFrames(uint64_t firstFrame, KelSampleBuffer& destination);
    // The same for `frameCount` frames.
    uint64_t readFrames(uint64_t firstFrame, KelSampleBuffer& destination, int64_t frameCount);
    // One stored frame (indices past the data give the last frame); a mono zone gives left = right.
    void frameAt(uint64_t index, float& left, float& right) const;

    // Envelope coefficients, sustain, volume and pan gains from the record, the group and the host rate.
    void updateEnvelope();
    // Brings start, end and loop points inside the sample; reloads the preload when streaming.
    void clampPoints();

    int32_t getNumChannels() const { return mono ? 1 : 2; }
    // Frames held in the zone's buffer (0 without data).
    int64_t getBufferFrames() const { return bufferFrames; }
    // The held data, in the zone's sample format.
    const KelSampleBuffer& getSampleBuffer() const { return samples; }

    KelZoneParams params;
    float attackCoefficient = 1.0f;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sustainGain = 1.0f;
    float panLeft = 1.0f;
    float panRight = 1.0f;
    float volumeGain = 1.0f;
    KelInstrument* instrument = nullptr; // owner, never null
    KelGroup* group = nullptr;           // set by KelGroup::addZone
    bool opened = false;
    KelSoundFile* soundFile = nullptr;   // owned
    bool mono = false;
    // The source's rate, kept at open so that voices never ask the source
    // (which the engine thread may be re-reading) on the audio thread.
    int32_t sourceSampleRate = 0;
    bool streaming = false;              // copies of the instrument's active settings
    bool sixteenBit = false;
    int32_t preloadFrames = 0;

private:
    void releaseBuffer();
    // A zero-filled buffer of frames x channels samples in the zone's format; false when it cannot be had.
    bool allocateBuffer(int64_t frames);
    // Reads `frames` frames from the source's current position into
    // `destination` at frame `frameOffset`; returns the frames read.
    uint64_t readIntoBuffer(KelSampleBuffer& destination, int64_t frames, int64_t frameOffset);

    KelSampleBuffer samples;
    int64_t bufferFrames = 0;
};
