#pragma once
// A voice that streams its zone from disk: it plays the zone's preload at
// once, while the engine thread reads the following stretches of the sample
// into two half buffers of its own; from then on it plays one half while the
// other is refilled. The audio thread asks for refills through an atomic
// counter and the engine semaphore, and never waits for the disk.
//
// A half is the engine thread's from the request that asks for it until its
// refill is done, and the audio thread's otherwise: each half counts the
// requests for it not yet served (halfRefills), the audio thread reads a half
// only while its count is 0 and plays silence for it meanwhile, and the engine
// thread writes only a half whose count is above 0. When the engine thread
// keeps up (an offline render waits for it after every block) the counts are
// 0 whenever a half is played.

#include "io/KelSampleBuffer.h"
#include "platform/PlatformAtomic.h"
#include "platform/PlatformMutex.h"
#include "voice/KelVoice.h"

#include <atomic>
#include <cstdint>

class KelDSVoice : public KelVoice
{
public:
    // A voice as KelVoice makes it, with no half buffers.
    KelDSVoice();
    ~KelDSVoice() override;

    // Two zero-filled halves of the instrument's active stream length in
    // stereo frames, 16-bit when its active use16Bit is on, else float.
    bool allocateBuffers(const KelInstrument& owner);

    bool start(KelZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel) override;
    // As KelVoice renders, with the frames taken at the stream position from
    // the preload or the current half.
    bool render(float& left, float& right) override;
    bool renderSegment(const KelVoiceSegment& segment) override;

    // Audio thread: one request for half 0, 1 or -1 (both) and one wake-up of the engine thread.
    void requestRefill(int32_t half);
    // Engine thread: the next frames of the zone into that half, wrapping at the loop.
    void refillHalf(int32_t half);
    // Engine thread: serves one pending request, holding the voice's mutex.
    void refill();
    // Any thread: no request for the half (0 or 1) waits, so it may be played.
    bool isHalfReady(int32_t half) const { return halfRefills[half].get() == 0; }

    int32_t getBufferFrames() const { return bufferFrames; }
    bool hasSixteenBitBuffers() const { return halfBuffers[0].isSixteenBit(); }
    // Half 0 or 1; null for any other number.
    const KelSampleBuffer* getHalfBuffer(int32_t half) const
    {
        return (half == 0 || half == 1) ? &halfBuffers[half] : nullptr;
    }

    // Halves of bufferFrames interleaved stereo frames (a mono zone uses the
    // first half of each, one sample per frame).
    KelSampleBuffer halfBuffers[2];
    int32_t bufferFrames = 0;
    int32_t currentHalf = -1;           // -1 while the preload plays, then 0 or 1
    double streamPosition = 0.0;        // frames played since the start
    int64_t nextReadFrame = 0;          // where the next refill reads
    PlatformAtomicCounter pendingRefills;
    std::atomic<int32_t> refillTarget { -1 }; // the oldest unserved request: 0, 1, or -1 for both
    PlatformAtomicCounter halfRefills[2];     // requests for each half not served yet
    PlatformMutex mutex;                // refills against the stream setup at start

private:
    void releaseBuffers();
    // Fills the half and gives it back to the audio thread, when a request for it waits.
    bool serveHalf(int32_t half);
};
