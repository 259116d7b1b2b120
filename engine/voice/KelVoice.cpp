#include "voice/KelVoice.h"

#include "dsp/KelFinite.h"
#include "dsp/KelTables.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelVoiceRun.h"

#include <cmath>
#include <limits>

namespace
{
// The frames of a voice that plays its zone's sample from memory, at the
// position rounded to single precision (so the fraction has the resolution of
// a float at that magnitude).
template <int32_t Mode, typename Sample>
struct KelMemoryFrames
{
    using SampleType = Sample;
    static constexpr int32_t kMode = Mode;

    KelZoneFrames<Sample> zoneFrames;
    const float* previousFrame = nullptr;
    const Sample* base = nullptr;
    int64_t baseFrames = 0;
    size_t baseStep = 2;
    int64_t streamFrames = 0;
    int64_t stretchStart = 0;
    bool streaming = false;
    bool mono = false;

    void load(KelVoice& voice)
    {
        zoneFrames.load(voice.zone);
        base = zoneFrames.samples;
        baseFrames = zoneFrames.frames;
        baseStep = zoneFrames.channels;
        previousFrame = voice.previousFrame;
        // The stream settings copied at the start: they wrap the position only
        // for a note started while the instrument streamed.
        streaming = voice.streaming;
        streamFrames = voice.streamFrames;
        mono = voice.mono;
    }

    void store(KelVoice&) const {}
    void refresh() {}

    double framePosition(const KelVoiceRunState& state) const
    {
        const double position = state.position;
        return std::fabs(position) <= double(std::numeric_limits<float>::max()) ? double(float(position)) : position;
    }

    // The storage never changes under a voice that plays from memory.
    bool afterFrame(double) { return false; }
    void finishStretch() {}

    // The flag names the other half of a streaming voice; from memory there is only the zone's sample.
    void rawFrame(int64_t index, bool, float& left, float& right) const { zoneFrames.rawFrame(index, left, right); }
};


// The run for the voice's note: its kernel and its zone's sample format.
int32_t memoryRun(KelVoice& voice, const KelVoiceSegment& segment, int32_t from, KelVoiceMix& mix)
{
    if (voice.zone != nullptr && !voice.zone->getSampleBuffer().isSixteenBit())
        return kelRenderVoiceRunIn<KelMemoryFrames, float>(voice, segment, from, mix);
    return kelRenderVoiceRunIn<KelMemoryFrames, int16_t>(voice, segment, from, mix);
}
} // namespace

void KelVoiceSegment::showSample(KelInstrument& owner, int32_t k) const
{
    owner.pitchFactor = pitchFactor[k];
    owner.pitchMoving = pitchMoving[k];
    owner.lfoValue = lfoValue[k];
}

float interpolate4(float x, float y0, float y1, float y2, float y3, int32_t mode)
{
    switch (mode)
    {
        case kelInterpolationLow:
            return kelInterpolate<kelInterpolationLow>(x, y0, y1, y2, y3);
        case kelInterpolationMid:
            return kelInterpolate<kelInterpolationMid>(x, y0, y1, y2, y3);
        case kelInterpolationHigh:
            return kelInterpolate<kelInterpolationHigh>(x, y0, y1, y2, y3);
        default:
            return kelInterpolate<kelInterpolationSilent>(x, y0, y1, y2, y3);
    }
}

KelVoice::KelVoice() = default;

KelVoice::~KelVoice() = default;

bool KelVoice::start(KelZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel)
{
    if (newZone == nullptr || newZone->instrument == nullptr)
        return false;

    if (stealing.load())
    {
        // Waits for the fade-out; stop() starts it.
        queuedZone = newZone;
        queuedKey = newKey;
        queuedVelocity = velocity;
        queuedChannel = newChannel;
        return false;
    }

    previousFrame[0] = previousFrame[1] = 0.0f;
    const bool wasActive = active.load();

    if (!wasActive)
    {
        zone = newZone;
        instrument = zone->instrument;
        mono = zone->mono;
        streaming = instrument->params.diskStreaming != 0;
        streamFrames = instrument->getStreamFrames();
        interpolation = platformLoadField(instrument->params.interpolation);

        position = double(zone->params.sampleStart);
        envelope = 0.0f;
        fastReleasing = false;
        releasing = false;
        attacking = true;
        increment = 1.0;
        startKey = key = newKey;
        glideRatio = 1.0f;

        const float rateRatio = float(zone->sourceSampleRate) / instrument->sampleRate;

        const KelInstrumentParams& p = instrument->params;
        velocityGain = zone->params.ignoreVelocity != 0
                           ? 1.0f
                           : getVelocityGain(platformLoadField(p.velocityCurve), platformLoadField(p.velocityFloor),
                                             platformLoadField(p.velocitySpan), velocity);
        gainLeft = zone->panLeft * zone->volumeGain * velocityGain;
        gainRight = zone->panRight * zone->volumeGain * velocityGain;

        const float groupTune = zone->group != nullptr ? finiteOrZero(zone->group->params.tune) : 0.0f;
        float semitones = (groupTune * 100.0f + finiteOrZero(zone->params.fineTune)) / 100.0f;
        if (zone->params.fixedPitch == 0)
            semitones += float(int64_t(newKey) - int64_t(zone->params.rootKey));
        baseIncrement = double(semitonesToRatio(semitones)) * double(rateRatio);
    }

    const int32_t playMode = platformLoadField(instrument->params.playMode);
    glideTime = playMode != kelPlayModePoly ? finiteOrZero(platformLoadField(instrument->params.glideTime)) : 0.0f;

    float glideGoal;
    if (wasActive)
    {
        // Legato reuse (or a steal completed just before): same sample, new key.
        glideTarget = semitonesToRatio(float(int32_t(newKey) - int32_t(startKey)));
        key = newKey;
        glideGoal = glideTarget;
    }
    else
    {
        // A new note starts at the previous note's pitch and glides to its own.
        glideRatio = semitonesToRatio(float(instrument->lastNote - int32_t(newKey)));
        glideTarget = 1.0f;
        glideGoal = 1.0f;
    }

    if (glideTime > 0.0f)
        glideStep = (glideGoal - glideRatio) / (glideTime * instrument->sampleRate / 1000.0f);
    else
        glideRatio = glideGoal;

    if (playMode == kelPlayModePoly)
        glideRatio = glideTarget = 1.0f;

    updatePitch();
    channel = newChannel;
    active = true;
    sustained = false;
    if (poolOwner != nullptr)
        poolOwner->markVoiceSounding(poolSlot);
    return true;
}

bool KelVoice::render(float& left, float& right)
{
    return kelRenderVoiceSample(*this, left, right, memoryRun);
}

bool KelVoice::renderSegment(const KelVoiceSegment& segment)
{
    return kelRenderVoiceSegment(*this, segment, memoryRun);
}

void KelVoice::noteOff()
{
    if (active.load())
        releasing = true;
}

void KelVoice::fastRelease()
{
    if (active.load())
    {
        fastReleasing = true;
        releasing = true;
    }
}

void KelVoice::stop()
{
    active = false;
    fastReleasing = false;
    if (stealing.load())
    {
        stealing = false;
        if (queuedZone != nullptr)
            start(queuedZone, queuedKey, queuedVelocity, queuedChannel);
    }
}

void KelVoice::steal()
{
    if (stealing.load())
    {
        stop();
    }
    else
    {
        stealing = true;
        noteOff();
    }
}

void KelVoice::cancelQueuedNote()
{
    stealing = false;
    queuedZone = nullptr;
}

bool KelVoice::isQueuedNote(uint8_t noteKey, uint8_t noteChannel) const
{
    return stealing.load() && queuedKey == noteKey && (queuedChannel == noteChannel || queuedChannel == 0);
}

void KelVoice::updatePitch()
{
    if (instrument == nullptr)
        return;
    float factor = instrument->pitchFactor * glideRatio;
    if (platformLoadField(instrument->params.lfoDestination) == kelLFODestinationPitch)
        factor *= semitonesToRatio(instrument->lfoValue * platformLoadField(instrument->params.lfoDepth));
    increment = double(float(baseIncrement) * factor);
}
