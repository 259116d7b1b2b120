/*
 * Starts, releases, steals and repitches one voice. start copies the zone's and instrument's
 * settings, derives gains and a base increment from key, root key and tuning, and sets up glide;
 * updatePitch combines these into increment. A voice being stolen refuses start and queues the
 * note; stop ends the fade and starts it, and cancelQueuedNote drops it. noteOff and fastRelease
 * only flag the release of an active voice.
 */
#include "KelVoice.h"

#include "KelFinite.h"
#include "KelGroup.h"
#include "KelInstrument.h"
#include "KelTables.h"
#include "KelZone.h"

KelVoice::KelVoice() = default;

KelVoice::~KelVoice() = default;

bool KelVoice::start(KelZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel)
{
    if (newZone == nullptr || newZone->instrument == nullptr)
        return false;

    // While a steal fades out, only the last queued note is kept, and false tells the caller that
    // nothing sounds yet.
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

    // An active voice keeps its sample, position and gains; only its key and glide target change
    // below.
    if (!wasActive)
    {
        zone = newZone;
        instrument = zone->instrument;
        mono = zone->mono;
        streaming = instrument->params.diskStreaming != 0;
        streamFrames = instrument->getStreamFrames();
        sixteenBit = instrument->params.use16Bit != 0;
        interpolation = instrument->params.interpolation;

        position = double(zone->params.sampleStart);
        envelope = 0.0f;
        fastReleasing = false;
        releasing = false;
        attacking = true;
        increment = 1.0;
        startKey = key = newKey;
        glideRatio = 1.0f;

        // A 48000 Hz sample on a 44100 Hz instrument gives about 1.088.
        const float rateRatio = float(zone->sourceSampleRate) / instrument->sampleRate;

        const KelInstrumentParams& p = instrument->params;
        velocityGain = zone->params.ignoreVelocity != 0
                           ? 1.0f
                           : getVelocityGain(p.velocityCurve, p.velocityFloor, p.velocitySpan, velocity);
        gainLeft = zone->panLeft * zone->volumeGain * velocityGain;
        gainRight = zone->panRight * zone->volumeGain * velocityGain;

        const float groupTune = zone->group != nullptr ? finiteOrZero(zone->group->params.tune) : 0.0f;
        // Group tune counts in semitones and fine tune in cents: 1 and 50 give 1.5, and key 62 on
        // root 60 adds 2, unless the pitch is fixed.
        float semitones = (groupTune * 100.0f + finiteOrZero(zone->params.fineTune)) / 100.0f;
        if (zone->params.fixedPitch == 0)
            semitones += float(int64_t(newKey) - int64_t(zone->params.rootKey));
        baseIncrement = double(semitonesToRatio(semitones)) * double(rateRatio);
    }

    const KelInstrumentParams& p = instrument->params;
    glideTime = p.playMode != kelPlayModePoly ? finiteOrZero(p.glideTime) : 0.0f;

    float glideGoal;
    // The target is measured from startKey, since baseIncrement still belongs to that key: 60 then
    // 64 targets 4 semitones up.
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

    // glideTime is in milliseconds: 100 ms at 44100 Hz spreads the move over 4410 steps.
    if (glideTime > 0.0f)
        glideStep = (glideGoal - glideRatio) / (glideTime * instrument->sampleRate / 1000.0f);
    else
        glideRatio = glideGoal;

    if (p.playMode == kelPlayModePoly)
        glideRatio = glideTarget = 1.0f;

    updatePitch();
    channel = newChannel;
    active = true;
    sustained = false;
    return true;
}

bool KelVoice::render(float& left, float& right)
{
    // Per-sample rendering arrives with the voice renderer; until then a voice contributes nothing.
    (void) left;
    (void) right;
    return false;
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
    // Clearing stealing first lets the queued start go through, and with active already false it
    // sets up its zone from scratch.
    if (stealing.load())
    {
        stealing = false;
        if (queuedZone != nullptr)
            start(queuedZone, queuedKey, queuedVelocity, queuedChannel);
    }
}

// The first call releases with stealing set; a second call during that fade stops at once,
// starting any queued note.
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
    // A queued channel of 0 matches any channel.
    return stealing.load() && queuedKey == noteKey && (queuedChannel == noteChannel || queuedChannel == 0);
}

void KelVoice::envelopeTick()
{
    // The envelope stages arrive with the voice renderer.
}

void KelVoice::interpolatedFrame(double framePosition, float& left, float& right)
{
    // Interpolation arrives with the voice renderer.
    (void) framePosition;
    left = right = 0.0f;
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
    // Taken in single precision; with the LFO on pitch, lfoValue x depth is added in semitones.
    float factor = instrument->pitchFactor * glideRatio;
    if (instrument->params.lfoDestination == kelLFODestinationPitch)
        factor *= semitonesToRatio(instrument->lfoValue * instrument->params.lfoDepth);
    increment = double(float(baseIncrement) * factor);
}
