#include "voice/KelDSVoice.h"

#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/EngineThread.h"
#include "voice/KelVoiceRun.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int32_t kBothHalves = -1;
// Below this many frames every whole number of frames is a double, and a
// stream position less than a frame from a stretch's end is still known to
// lie in that stretch.
constexpr double kExactFrames = 4503599627370496.0; // 2^52

// The frames of a streaming voice: at the stream position, modulo the stretch
// length, from the zone's preload while it plays (half -1), then from the
// current half; across a stretch's edges from the frame kept before it and
// from the other half. A half whose refill has not been served is silence.
template <int32_t Mode, typename Sample>
struct KelStreamFrames
{
    using SampleType = Sample;
    static constexpr int32_t kMode = Mode;

    KelDSVoice* voice = nullptr;
    KelZoneFrames<Sample> preload;
    const Sample* half0 = nullptr;
    const Sample* half1 = nullptr;
    const float* previousFrame = nullptr;
    // What frames are read straight from: the preload, the current half once
    // it is ready, or nothing.
    const Sample* base = nullptr;
    int64_t baseFrames = 0;
    size_t baseStep = 2;
    int64_t bufferFrames = 0;
    int64_t streamFrames = 0;
    int64_t stretchStart = 0;
    double streamPosition = 0.0;
    // Stream positions from steadyFrom up to steadyUntil keep the current
    // half: the stretch is computed (a division) only outside them.
    double steadyFrom = 0.0;
    double steadyUntil = 0.0;
    int32_t half = -1;
    // The half just left: its refill is asked for once the run has read the
    // frames it took from it (the engine thread may write it from then on).
    int32_t leftHalf = -1;
    bool halfReady = true;
    bool streaming = false;
    bool mono = false;

    void load(KelVoice& voiceToPlay)
    {
        voice = static_cast<KelDSVoice*>(&voiceToPlay);
        preload.load(voice->zone);
        half0 = kelSamplesOf(voice->halfBuffers[0], static_cast<const Sample*>(nullptr));
        half1 = kelSamplesOf(voice->halfBuffers[1], static_cast<const Sample*>(nullptr));
        previousFrame = voice->previousFrame;
        bufferFrames = voice->bufferFrames;
        streamFrames = voice->streamFrames;
        streaming = voice->streaming;
        mono = voice->mono;
        streamPosition = voice->streamPosition;
        half = voice->currentHalf;
        halfReady = half < 0 || voice->isHalfReady(half);
        // Before the first stretch has played, the preload plays on.
        steadyFrom = -std::numeric_limits<double>::infinity();
        steadyUntil = streamFrames > 0 ? double(streamFrames) : std::numeric_limits<double>::infinity();
        followStorage();
    }

    void store(KelVoice&) const { voice->streamPosition = streamPosition; }

    const Sample* halfSamples(int32_t h) const { return h == 0 ? half0 : half1; }

    void followStorage()
    {
        if (half < 0)
        {
            base = preload.samples;
            baseFrames = preload.frames;
            baseStep = preload.channels;
            return;
        }
        base = halfReady ? halfSamples(half) : nullptr;
        baseFrames = bufferFrames;
        baseStep = mono ? 1 : 2;
    }

    // A half becomes ready (its refill served) while it plays when the engine thread is behind.
    void refresh()
    {
        if (!halfReady)
        {
            halfReady = voice->isHalfReady(half);
            followStorage();
        }
    }

    void finishStretch()
    {
        if (leftHalf != -1)
            voice->requestRefill(leftHalf);
        leftHalf = -1;
    }

    // The stream position, not the sample position, says where in the halves playback is.
    double framePosition(const KelVoiceRunState&) const { return streamPosition; }

    // The stream moves on by the step; true when that switched halves.
    bool afterFrame(double increment)
    {
        streamPosition += increment;
        if (streamPosition >= steadyFrom && streamPosition < steadyUntil)
            return false;
        return followStream();
    }

    // Stretch 1 plays half 0, stretch 2 half 1, stretch 3 half 0, ...
    bool followStream()
    {
        const double stretchFrames = double(streamFrames);
        const double intoHalves = streamPosition - stretchFrames;
        if (!(intoHalves >= 0.0) || stretchFrames <= 0.0)
            return false;
        const double stretch = std::min(std::trunc(intoHalves / stretchFrames), KelVoice::kMaxFramePosition);
        if ((stretch + 2.0) * stretchFrames < kExactFrames)
        {
            steadyFrom = (stretch + 1.0) * stretchFrames;
            steadyUntil = (stretch + 2.0) * stretchFrames - 1.0;
        }
        const int32_t next = int32_t(int64_t(stretch) % 2);
        if (next == half)
            return false;

        // The frame before the next stretch, for interpolating across the switch.
        rawFrame(streamFrames - 1, false, voice->previousFrame[0], voice->previousFrame[1]);
        // Leaving the preload asks for nothing: the start asked for both halves.
        leftHalf = half;
        half = next;
        voice->currentHalf = next;
        halfReady = voice->isHalfReady(next);
        followStorage();
        return true;
    }

    void rawFrame(int64_t index, bool otherHalf, float& left, float& right) const
    {
        int32_t h = half;
        if (otherHalf)
            h = h == 0 ? 1 : 0; // the other half of the preload (-1) is half 0
        if (h < 0)
        {
            preload.rawFrame(index, left, right);
            return;
        }
        const bool ready = otherHalf ? voice->isHalfReady(h) : halfReady;
        const Sample* samples = halfSamples(h);
        if (!ready || samples == nullptr || index < 0 || bufferFrames <= 0)
        {
            left = right = 0.0f;
            return;
        }
        if (index >= bufferFrames)
            index = bufferFrames - 1;
        kelDecodeFrame(samples + size_t(index) * (mono ? 1 : 2), mono, left, right);
    }
};


// The run for the voice's note: its kernel and its halves' sample format.
int32_t streamRun(KelVoice& voice, const KelVoiceSegment& segment, int32_t from, KelVoiceMix& mix)
{
    if (static_cast<KelDSVoice&>(voice).hasSixteenBitBuffers())
        return kelRenderVoiceRunIn<KelStreamFrames, int16_t>(voice, segment, from, mix);
    return kelRenderVoiceRunIn<KelStreamFrames, float>(voice, segment, from, mix);
}
} // namespace

KelDSVoice::KelDSVoice() = default;

KelDSVoice::~KelDSVoice()
{
    releaseBuffers();
}

void KelDSVoice::releaseBuffers()
{
    for (KelSampleBuffer& half : halfBuffers)
        half.release();
    bufferFrames = 0;
}

bool KelDSVoice::allocateBuffers(const KelInstrument& owner)
{
    releaseBuffers();
    const int32_t frames = owner.getStreamFrames();
    const bool sixteenBit = owner.params.use16Bit != 0;
    // Stereo frames; the count is bounded by the instrument's stream-length limit.
    const size_t samples = size_t(frames) * 2;
    bool allocated = true;
    for (KelSampleBuffer& half : halfBuffers)
        allocated = half.allocate(samples, sixteenBit) && allocated;
    // Halves that could not be had play silence and are never refilled.
    bufferFrames = frames;
    return allocated;
}

bool KelDSVoice::start(KelZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel)
{
    if (newZone == nullptr || newZone->instrument == nullptr)
        return false;
    if (stealing.load() || active.load())
        return KelVoice::start(newZone, newKey, velocity, newChannel); // queued, or legato: the stream carries on

    bool started = false;
    {
        // The refill of the first stretch must see the new zone and read position.
        PlatformScopedLock<PlatformMutex> hold(mutex);
        const int64_t n = bufferFrames;
        pendingRefills.set(0);
        streamPosition = 0.0;
        currentHalf = -1;

        // Where the preload, read with loop wrap, left off (only for a loop of
        // at least one frame that the preload's start has not passed). Unsigned
        // sums: a damaged record must not overflow.
        const KelZoneParams& p = newZone->params;
        const uint64_t afterPreload = uint64_t(p.sampleStart) + uint64_t(n);
        nextReadFrame = int64_t(afterPreload);
        if (p.playMode >= kelZoneLoop && p.loopStart >= 0 && p.loopEnd > p.loopStart && p.sampleStart >= 0
            && p.sampleStart <= p.loopEnd && afterPreload > uint64_t(p.loopEnd))
        {
            const uint64_t loopLength = uint64_t(p.loopEnd - p.loopStart);
            nextReadFrame = p.loopStart + int64_t((afterPreload - uint64_t(p.loopEnd)) % loopLength);
        }

        started = KelVoice::start(newZone, newKey, velocity, newChannel);
        streamFrames = bufferFrames; // the halves' length rules the stream
        refillTarget.store(kBothHalves);
        // Neither half holds this note's frames yet: both are the engine thread's until it has read them.
        halfRefills[0].set(1);
        halfRefills[1].set(1);
        pendingRefills.set(1);
    }
    signalEngineThread();
    return started;
}

bool KelDSVoice::render(float& left, float& right)
{
    return kelRenderVoiceSample(*this, left, right, streamRun);
}

bool KelDSVoice::renderSegment(const KelVoiceSegment& segment)
{
    return kelRenderVoiceSegment(*this, segment, streamRun);
}

void KelDSVoice::requestRefill(int32_t half)
{
    // The target names the oldest request not yet served. Requests alternate
    // between the halves (each asks for the half just left), so the ones behind
    // it follow from it: a second request before the first is served must not
    // replace it, or a half would be skipped and the stream would shift.
    if (pendingRefills.get() == 0)
        refillTarget.store(half, std::memory_order_relaxed);
    // The audio thread gives the half up before the request can be seen.
    if (half == 0 || half == 1)
    {
        halfRefills[half].increment();
    }
    else
    {
        halfRefills[0].increment();
        halfRefills[1].increment();
    }
    pendingRefills.increment(); // publishes the target
    signalEngineThread();
}

void KelDSVoice::refillHalf(int32_t half)
{
    if ((half != 0 && half != 1) || zone == nullptr || halfBuffers[half].getNumSamples() == 0)
        return;
    // Never more frames than the half holds, whatever the zone's preload length.
    const int64_t frames = std::min<int64_t>(bufferFrames, zone->preloadFrames);
    nextReadFrame = int64_t(zone->readFrames(uint64_t(nextReadFrame), halfBuffers[half], frames));
}

bool KelDSVoice::serveHalf(int32_t half)
{
    // Only a half that a waiting request has given up is written: the audio thread is not reading it.
    if (halfRefills[half].get() <= 0)
        return false;
    refillHalf(half);
    halfRefills[half].decrement(); // publishes the frames
    return true;
}

void KelDSVoice::refill()
{
    PlatformScopedLock<PlatformMutex> hold(mutex);
    if (pendingRefills.get() <= 0)
        return;
    const int32_t target = refillTarget.load(std::memory_order_relaxed);
    int32_t next;
    if (target == kBothHalves)
    {
        serveHalf(0);
        serveHalf(1);
        next = 0; // playback leaves half 0 first
    }
    else
    {
        // Playback skipped a stretch (a step longer than a half): the half that waits is the one to fill.
        int32_t half = target == 1 ? 1 : 0;
        if (!serveHalf(half))
        {
            half = half == 0 ? 1 : 0;
            serveHalf(half);
        }
        next = half == 0 ? 1 : 0;
    }
    // The request behind this one, if any, is for the other half.
    refillTarget.store(next, std::memory_order_relaxed);
    pendingRefills.decrement();
}
