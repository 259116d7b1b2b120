#include "voice/KelVoice.h"

#include "dsp/KelFinite.h"
#include "dsp/KelSmoothing.h"
#include "dsp/KelTables.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"

#include <cmath>
#include <limits>

float interpolate4(float x, float y0, float y1, float y2, float y3, int32_t mode)
{
    switch (mode)
    {
        case kelInterpolationLow:
            return y1 + (y2 - y1) * x;

        case kelInterpolationMid:
        {
            const float c0 = y1;
            const float c1 = (y2 - y0) / 2.0f;
            const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - y3 / 2.0f;
            const float c3 = (3.0f * (y1 - y2) + y3 - y0) / 2.0f;
            return ((c3 * x + c2) * x + c1) * x + c0;
        }

        case kelInterpolationHigh:
        {
            // Evaluated around the middle of the interval.
            const float z = x - 0.5f;
            const float even1 = y1 + y2;
            const float odd1 = y2 - y1;
            const float even2 = y0 + y3;
            const float odd2 = y3 - y0;
            const float c0 = 0.45868972f * even1 + 0.041314021f * even2;
            const float c1 = 0.48068026f * odd1 + 0.17577925f * odd2;
            const float c2 = 0.24614027f * even2 - 0.246185f * even1;
            const float c3 = 0.10174986f * odd2 - 0.36030924f * odd1;
            return ((c3 * z + c2) * z + c1) * z + c0;
        }

        default:
            return 0.0f;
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
    return true;
}

bool KelVoice::render(float& left, float& right)
{
    if (!active.load(std::memory_order_relaxed))
        return false;

    left = right = 0.0f;
    // The frame at the position before the advance, its fraction as fine as a float allows.
    const double framePosition = std::fabs(position) <= double(std::numeric_limits<float>::max())
                                     ? double(float(position))
                                     : position;
    interpolatedFrame(framePosition, left, right);

    envelopeTick();
    // The envelope may have ended the voice; a queued note that started in its
    // place has level 0 and so gives a silent sample.
    if (!active.load(std::memory_order_relaxed))
        return false;
    left *= envelope;
    right *= envelope;

    // The channel gains move at most 0.01 per sample towards the zone's gains.
    const float targetLeft = zone->volumeGain * zone->panLeft * velocityGain;
    const float targetRight = zone->volumeGain * zone->panRight * velocityGain;
    gainLeft = smoothTowards(gainLeft, targetLeft);
    gainRight = smoothTowards(gainRight, targetRight);
    left = float(double(left) * gainLeft);
    right = float(double(right) * gainRight);

    // Pitch follows the bend while it moves, the LFO while it has depth, and the glide while there is one.
    if (glideTime > 0.0f)
    {
        if (std::fabs(glideStep) > std::fabs(glideTarget - glideRatio))
            glideRatio = glideTarget;
        else
            glideRatio += glideStep;
        updatePitch();
    }
    else if (instrument->pitchMoving || platformLoadField(instrument->params.lfoDepth) > 0.0f)
    {
        updatePitch();
    }

    // Only play mode 2 loops in the voice; it keeps looping while it fades.
    const KelZoneParams& p = zone->params;
    const double overshoot = position + increment - double(p.loopEnd);
    if (p.playMode == kelZoneLoop && overshoot >= 0.0)
        position = double(p.loopStart) + overshoot;
    else
        position += increment;

    // A position that is not a number has no end to reach: it ends the voice as the end does.
    if (!(position < double(p.sampleEnd)))
        stop();
    return active.load(std::memory_order_relaxed);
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

void KelVoice::envelopeTick()
{
    if (releasing.load(std::memory_order_relaxed))
    {
        const float releaseCoefficient = zone->releaseCoefficient;
        if (releaseCoefficient == 0.0f)
        {
            envelope = 0.0f;
        }
        else
        {
            const bool fast = stealing.load(std::memory_order_relaxed) || fastReleasing.load(std::memory_order_relaxed);
            const float rate = fast ? kFastReleaseRate : releaseCoefficient;
            envelope = envelope - (envelope + kReleaseAim) * rate;
        }
        // Not "> 0" so that a level that is not a number ends too.
        if (!(envelope > 0.0f))
            stop();
    }
    else if (attacking)
    {
        envelope = envelope + (kAttackAim - envelope) * zone->attackCoefficient;
        if (envelope > 1.0f)
        {
            envelope = 1.0f;
            attacking = false;
        }
    }
    else
    {
        // Decay towards the sustain level, which it then keeps.
        const float decayCoefficient = zone->decayCoefficient;
        if (decayCoefficient != 0.0f)
            envelope = envelope + (zone->sustainGain - envelope) * decayCoefficient;
    }
}

void KelVoice::interpolatedFrame(double framePosition, float& left, float& right)
{
    // A position that is not a number, negative or beyond any sample reads the nearest frame there is.
    double x = framePosition;
    if (!(x >= 0.0))
        x = 0.0;
    if (x > kMaxFramePosition)
        x = kMaxFramePosition;
    int64_t i = int64_t(x);
    const double fraction = x - double(i);
    if (streaming && streamFrames > 0)
        i %= streamFrames;

    if (fraction == 0.0)
    {
        rawFrame(i, left, right, false);
        return;
    }

    float frames[4][2] = {}; // frames i - 1 .. i + 2, left and right
    // Away from the buffer's edges a sample held in memory gives all four at once.
    if (streaming || zone == nullptr || !zone->fourFramesAt(i - 1, frames))
    {
        if (i > 0)
            rawFrame(i - 1, frames[0][0], frames[0][1], false);
        rawFrame(i, frames[1][0], frames[1][1], false);
        rawFrame(i + 1, frames[2][0], frames[2][1], false);
        rawFrame(i + 2, frames[3][0], frames[3][1], false);
    }

    if (streaming)
    {
        // At the edges of a stretch the neighbours lie in the stretch before
        // (kept in previousFrame) or in the other half.
        if (i == 0)
        {
            frames[0][0] = previousFrame[0];
            frames[0][1] = previousFrame[1];
        }
        if (i == int64_t(streamFrames) - 1)
        {
            rawFrame(0, frames[2][0], frames[2][1], true);
            rawFrame(1, frames[3][0], frames[3][1], true);
        }
        else if (i == int64_t(streamFrames) - 2)
        {
            rawFrame(0, frames[3][0], frames[3][1], true);
        }
    }

    const float f = float(fraction);
    left = interpolate4(f, frames[0][0], frames[1][0], frames[2][0], frames[3][0], interpolation);
    right = mono ? left : interpolate4(f, frames[0][1], frames[1][1], frames[2][1], frames[3][1], interpolation);
}

void KelVoice::rawFrame(int64_t index, float& left, float& right, bool otherHalf)
{
    (void) otherHalf;
    if (zone == nullptr || index < 0)
    {
        left = right = 0.0f;
        return;
    }
    zone->frameAt(uint64_t(index), left, right);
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
