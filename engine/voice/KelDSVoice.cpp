#include "voice/KelDSVoice.h"

#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/EngineThread.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kBothHalves = -1;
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
        pendingRefills.set(1);
    }
    signalEngineThread();
    return started;
}

void KelDSVoice::interpolatedFrame(double framePosition, float& left, float& right)
{
    // The stream position, not the sample position, says where in the halves playback is.
    (void) framePosition;
    KelVoice::interpolatedFrame(streamPosition, left, right);
    streamPosition += increment;

    const double stretchFrames = double(streamFrames);
    const double intoHalves = streamPosition - stretchFrames;
    if (!(intoHalves >= 0.0) || stretchFrames <= 0.0)
        return;
    // Stretch 1 plays half 0, stretch 2 half 1, stretch 3 half 0, ...
    const double stretch = std::min(std::trunc(intoHalves / stretchFrames), KelVoice::kMaxFramePosition);
    const int32_t half = int32_t(int64_t(stretch) % 2);
    if (half == currentHalf)
        return;

    // The frame before the next stretch, for interpolating across the switch.
    rawFrame(int64_t(streamFrames) - 1, previousFrame[0], previousFrame[1], false);
    // Leaving the preload asks for nothing: the start asked for both halves.
    if (currentHalf != -1)
        requestRefill(currentHalf);
    currentHalf = half;
    // Sees the refills served so far before the new half is read.
    (void) pendingRefills.get();
}

void KelDSVoice::rawFrame(int64_t index, float& left, float& right, bool otherHalf)
{
    int32_t half = currentHalf;
    if (otherHalf)
        half = half == 0 ? 1 : 0; // the other half of the preload (-1) is half 0
    if (half < 0)
    {
        KelVoice::rawFrame(index, left, right, false);
        return;
    }
    if (otherHalf)
        (void) pendingRefills.get(); // sees the refill of the half ahead before reading it
    const KelSampleBuffer& buffer = halfBuffers[half];
    if (buffer.getNumSamples() == 0 || index < 0 || bufferFrames <= 0)
    {
        left = right = 0.0f;
        return;
    }
    if (index >= bufferFrames)
        index = bufferFrames - 1;
    const size_t step = mono ? 1 : 2;
    buffer.frameAt(size_t(index) * step, mono, left, right);
}

void KelDSVoice::requestRefill(int32_t half)
{
    // The target names the oldest request not yet served. Requests alternate
    // between the halves (each asks for the half just left), so the ones behind
    // it follow from it: a second request before the first is served must not
    // replace it, or a half would be skipped and the stream would shift.
    if (pendingRefills.get() == 0)
        refillTarget.store(half, std::memory_order_relaxed);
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

void KelDSVoice::refill()
{
    PlatformScopedLock<PlatformMutex> hold(mutex);
    if (pendingRefills.get() <= 0)
        return;
    const int32_t target = refillTarget.load(std::memory_order_relaxed);
    int32_t next;
    if (target == kBothHalves)
    {
        refillHalf(0);
        refillHalf(1);
        next = 0; // playback leaves half 0 first
    }
    else
    {
        refillHalf(target);
        next = target == 0 ? 1 : 0;
    }
    // The request behind this one, if any, is for the other half.
    refillTarget.store(next, std::memory_order_relaxed);
    pendingRefills.decrement();
}
