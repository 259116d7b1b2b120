#include "model/KelZone.h"

#include "dsp/KelFinite.h"
#include "io/KelEmbeddedSoundFile.h"
#include "io/KelWaveFile.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "voice/ZubThreadClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Group values a zone without a group counts with.
constexpr float kNeutralScale = 1.0f;
// The group's sustain scale moves the sustain by (scale - 1) x 30 dB.
constexpr float kSustainScaleDb = 30.0f;
// At or below this group volume the zones are silent.
constexpr float kSilentGroupVolumeDb = -30.0f;
// Shortest decay when the sustain lies below 0 dB, and shortest release
// (except for one-shot zones), in ms.
constexpr float kMinimumPhaseMs = 1.0f;

// 1 - e^(-1/n) for a phase of n samples: the quotients in single precision,
// the exponential in double.
float phaseCoefficient(float milliseconds, float sampleRate)
{
    const float samples = milliseconds * sampleRate / 1000.0f;
    const float exponent = -1.0f / samples;
    return float(1.0 - std::exp(double(exponent)));
}
} // namespace

KelZone::KelZone(KelInstrument* owner, const std::string& samplePath, FILE* instrumentFile, int64_t blockPosition,
                 bool preloadAtClamp)
    : instrument(owner)
{
    std::memset(&params, 0, sizeof(params));
    group = nullptr;
    if (instrument != nullptr)
    {
        streaming = instrument->params.diskStreaming != 0;
        sixteenBit = instrument->params.use16Bit != 0;
        preloadFrames = instrument->getStreamFrames();
    }
    openSample(samplePath, instrumentFile, blockPosition, preloadAtClamp);
}

KelZone::~KelZone()
{
    if (instrument != nullptr)
    {
        // Under the registry lock the engine thread is not refilling any voice
        // of the instrument, and once the voices are stopped it never will from
        // this zone again. A voice being stolen would start its queued note when
        // stopped, and that note may name this zone: drop queued notes first.
        PlatformScopedLock<PlatformRecursiveLock> hold(ZubThreadClientRegistry::get().lock);
        instrument->cancelQueuedNotes();
        instrument->stopAllVoices();
    }
    delete soundFile;
    soundFile = nullptr;
    releaseBuffer();
}

bool KelZone::openSample(const std::string& samplePath, FILE* instrumentFile, int64_t blockPosition,
                         bool preloadAtClamp)
{
    delete soundFile;
    if (instrumentFile != nullptr)
        soundFile = new KelEmbeddedSoundFile();
    else
        soundFile = new KelWaveFile();

    bool result = soundFile->open(samplePath, instrumentFile, blockPosition);
    const int32_t channels = soundFile->getNumChannels();
    mono = channels == 1;
    sourceSampleRate = soundFile->getSampleRate();

    if (result)
    {
        const int64_t length = soundFile->getLengthInFrames();
        // A sample without frames has nothing to play and no points to clamp to.
        if (length <= 0 || (channels != 1 && channels != 2))
            result = false;
    }

    if (result)
    {
        const int64_t length = soundFile->getLengthInFrames();
        params.sampleEnd = length - 1;
        params.release = kDefaultReleaseMs;
        if (soundFile->hasLoop())
        {
            params.playMode = kelZoneLoop;
            params.loopStart = soundFile->getLoopStart();
            params.loopEnd = soundFile->getLoopEnd();
        }
        else
        {
            params.loopStart = 0;
            params.loopEnd = params.sampleEnd;
        }
        if (soundFile->hasRootNote())
            params.rootKey = int8_t(soundFile->getRootNote());

        if (!streaming)
        {
            result = loadAll();
        }
        else if (preloadAtClamp)
        {
            // The buffer is had now (a zone that cannot hold its preload does
            // not open); the frames come when the points are clamped, which
            // the reader does next, so the source stays open until then.
            result = allocateBuffer(preloadFrames);
        }
        else
        {
            result = loadPreload();
        }
    }

    if (!result)
    {
        // Not opened: the record stays all zero and no data is held.
        soundFile->close();
        std::memset(&params, 0, sizeof(params));
        releaseBuffer();
        opened = false;
        return false;
    }

    updateEnvelope();
    opened = true;
    return true;
}

void KelZone::releaseBuffer()
{
    samples.release();
    bufferFrames = 0;
}

bool KelZone::allocateBuffer(int64_t frames)
{
    releaseBuffer();
    if (frames <= 0)
        return false;
    if (!samples.allocate(size_t(frames) * size_t(getNumChannels()), sixteenBit))
        return false;
    bufferFrames = frames;
    return true;
}

bool KelZone::loadAll()
{
    if (soundFile == nullptr || !soundFile->isOpen())
        return false;
    soundFile->seekToFrame(0);
    const int64_t length = soundFile->getLengthInFrames();
    const bool allocated = allocateBuffer(length);
    if (allocated)
        readIntoBuffer(samples, length, 0);
    soundFile->close();
    return allocated;
}

bool KelZone::loadPreload()
{
    if (soundFile == nullptr)
        return false;
    soundFile->reopen();
    if (!soundFile->isOpen())
        return false;
    const bool allocated = allocateBuffer(preloadFrames);
    if (allocated)
        readFrames(uint64_t(params.sampleStart), samples);
    soundFile->close();
    return allocated;
}

uint64_t KelZone::readFrames(uint64_t firstFrame, KelSampleBuffer& destination)
{
    return readFrames(firstFrame, destination, preloadFrames);
}

uint64_t KelZone::readFrames(uint64_t firstFrame, KelSampleBuffer& destination, int64_t frameCount)
{
    if (soundFile == nullptr || destination.getNumSamples() == 0 || frameCount <= 0)
        return firstFrame;
    soundFile->reopen();
    soundFile->seekToFrame(firstFrame);

    const uint64_t n = uint64_t(frameCount);
    const int64_t loopStart = params.loopStart;
    const int64_t loopEnd = params.loopEnd;
    // Wrapping needs a loop of at least one frame, and a start that has not
    // passed its end; otherwise the frames are read straight on.
    const bool validLoop = loopStart >= 0 && loopEnd > loopStart;
    uint64_t next;
    if (params.playMode >= kelZoneLoop && validLoop && firstFrame + n > uint64_t(loopEnd)
        && firstFrame <= uint64_t(loopEnd))
    {
        const int64_t loopLength = loopEnd - loopStart;
        const int64_t head = loopEnd - int64_t(firstFrame); // 0 .. n - 1
        const int64_t rest = frameCount - head;
        const int64_t whole = rest / loopLength;
        const int64_t tail = rest % loopLength;

        if (head > 0)
            readIntoBuffer(destination, head, 0);
        int64_t written = head;
        for (int64_t copy = 0; copy < whole; ++copy)
        {
            soundFile->seekToFrame(uint64_t(loopStart));
            readIntoBuffer(destination, loopLength, written);
            written += loopLength;
        }
        soundFile->seekToFrame(uint64_t(loopStart));
        next = uint64_t(loopStart);
        if (tail > 0)
            next += readIntoBuffer(destination, tail, written);
    }
    else
    {
        next = firstFrame + readIntoBuffer(destination, frameCount, 0);
    }

    soundFile->close();
    return next;
}

uint64_t KelZone::readIntoBuffer(KelSampleBuffer& destination, int64_t frames, int64_t frameOffset)
{
    if (soundFile == nullptr || frames <= 0 || frameOffset < 0)
        return 0;
    const uint64_t channels = uint64_t(getNumChannels());
    const uint64_t got = destination.read(*soundFile, getNumChannels(), uint64_t(frames), uint64_t(frameOffset));
    // Frames the source does not have (past the sample's end) are silence,
    // never what the buffer held before: a voice's half buffer would
    // otherwise replay frames of an earlier stretch or note.
    const uint64_t capacity = uint64_t(destination.getNumSamples()) / channels;
    const uint64_t first = uint64_t(frameOffset) + got;
    const uint64_t end = std::min(capacity, uint64_t(frameOffset) + uint64_t(frames));
    if (first < end)
        destination.clear(size_t(first * channels), size_t((end - first) * channels));
    return got;
}

void KelZone::frameAt(uint64_t index, float& left, float& right) const
{
    if (bufferFrames <= 0)
    {
        left = right = 0.0f;
        return;
    }
    // The buffer holds the preload when streaming, the whole sample otherwise.
    if (index >= uint64_t(bufferFrames))
        index = uint64_t(bufferFrames) - 1;
    samples.frameAt(size_t(index) * size_t(getNumChannels()), mono, left, right);
}

void KelZone::updateEnvelope()
{
    const float sr = instrument != nullptr ? instrument->sampleRate : KelInstrument::kDefaultSampleRate;

    const float attackScale = group ? finiteOrZero(group->params.attackScale) : kNeutralScale;
    const float decayScale = group ? finiteOrZero(group->params.decayScale) : kNeutralScale;
    const float sustainScale = group ? finiteOrZero(group->params.sustainScale) : kNeutralScale;
    const float releaseScale = group ? finiteOrZero(group->params.releaseScale) : kNeutralScale;
    const float groupVolume = group ? finiteOrZero(group->params.volume) : 0.0f;
    const float groupPan = group ? finiteOrZero(group->params.pan) : 0.0f;

    const float attack = attackScale * finiteOrZero(params.attack);
    float decay = decayScale * finiteOrZero(params.decay);
    float release = releaseScale * finiteOrZero(params.release);
    const float sustain = std::min(0.0f, (sustainScale - 1.0f) * kSustainScaleDb + finiteOrZero(params.sustain));

    if (sustain < 0.0f && decay == 0.0f)
        decay = kMinimumPhaseMs;
    if (release <= 0.0f && params.playMode != kelZoneOneShot)
        release = kMinimumPhaseMs;

    attackCoefficient = attack > 0.0f ? phaseCoefficient(attack, sr) : 1.0f;
    decayCoefficient = decay > 0.0f ? phaseCoefficient(decay, sr) : 0.0f;
    releaseCoefficient = release > 0.0f ? phaseCoefficient(release, sr) : 0.0f;

    sustainGain = std::pow(10.0f, sustain / 20.0f);

    if (group != nullptr && groupVolume <= kSilentGroupVolumeDb)
        volumeGain = 0.0f;
    else
        volumeGain = std::pow(10.0f, (groupVolume + finiteOrZero(params.volume)) / 20.0f);

    const float pan = std::clamp(finiteOrZero(params.pan) + groupPan, -1.0f, 1.0f);
    if (pan <= 0.0f)
    {
        panLeft = 1.0f;
        panRight = 1.0f + pan;
    }
    else
    {
        panRight = 1.0f;
        panLeft = 1.0f - pan;
    }
}

void KelZone::clampPoints()
{
    if (!opened || soundFile == nullptr)
        return;
    const int64_t length = soundFile->getLengthInFrames();
    if (length <= 0)
        return;

    // Unsigned comparisons: a negative point counts as very large.
    const uint64_t n = uint64_t(length);
    uint64_t end = uint64_t(params.sampleEnd);
    uint64_t start = uint64_t(params.sampleStart);
    uint64_t loopStart = uint64_t(params.loopStart);
    uint64_t loopEnd = uint64_t(params.loopEnd);

    if (end >= n)
        end = n - 1;
    if (start >= n)
        start = n - 1;
    if (end == 0)
        end = 1;
    if (start >= end)
        start = end - 1;
    if (loopEnd > end)
        loopEnd = end;
    if (loopStart < start)
        loopStart = start;
    if (loopEnd == 0)
        loopEnd = 1;
    if (loopStart >= loopEnd)
        loopStart = loopEnd - 1;

    params.sampleEnd = int64_t(end);
    params.sampleStart = int64_t(start);
    params.loopStart = int64_t(loopStart);
    params.loopEnd = int64_t(loopEnd);

    // The preload begins at sampleStart.
    if (streaming)
        loadPreload();
}
