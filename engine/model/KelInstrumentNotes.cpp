// Note handling and voice allocation of KelInstrument: which zones a note-on
// starts and on which voices, exclusive classes, stealing, and which voices a
// note-off releases. Everything here runs on the audio thread inside the MIDI
// dispatch.

#include "model/KelInstrument.h"

#include "dsp/KelTables.h"
#include "model/KelGroup.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelVoice.h"

namespace
{
// Start times are compared against this before any voice has been looked at.
constexpr double kLatestStartTime = 1.0e37;
constexpr uint8_t kMaxVelocity = 127;
} // namespace

void KelInstrument::noteOn(KelGroup* group, const KelMidiEvent& event)
{
    if (group == nullptr)
        return;
    const uint8_t key = event.data1;
    const uint8_t velocity = event.data2;
    const KelGroupParams& g = group->params;
    // Voices of a "Channel" group carry its channel 1..16; all others 0, which any note-off matches.
    const uint8_t channel = g.triggerType == kelTriggerChannel ? uint8_t(uint32_t(g.triggerChannel) + 1u) : 0;

    auto startZone = [&](KelZone* zone) {
        releaseExclusive(zone->params.exclusiveGroup);
        KelVoice* voice = allocateVoice();
        if (voice == nullptr)
            return;
        voice->setStartTime(noteTime);
        voice->start(zone, key, velocity, channel);
        // After the start, so that a glide begins at the previous note.
        lastNote = key;
    };

    if (g.zoneSelection == kelSelectionStack)
    {
        while (KelZone* zone = group->nextLayeredZone(key, velocity))
            startZone(zone);
    }
    else if (KelZone* zone = group->chooseZone(key, velocity))
    {
        startZone(zone);
    }

    // Whether or not a zone started.
    if (platformLoadField(params.modSource) == kelModSourceVelocity)
        platformStoreField(params.lfoDepth, getVelocityCurveValue(platformLoadField(params.velocityCurve), velocity));
}

void KelInstrument::releaseExclusive(int32_t exclusiveId)
{
    if (exclusiveId == 0)
        return;
    for (KelVoice* voice : voices)
    {
        if (voice->isActive() && voice->getZone() != nullptr && voice->getZone()->params.exclusiveGroup == exclusiveId)
            voice->fastRelease();
    }
}

KelVoice* KelInstrument::allocateVoice()
{
    if (voices.empty())
        return nullptr;
    KelVoice* candidate = voices.front();

    const int32_t playMode = platformLoadField(params.playMode);
    if (playMode == kelPlayModeMono)
    {
        // Every sounding voice fades, whichever group or note it plays.
        if (!loading.load())
        {
            for (KelVoice* voice : voices)
                if (voice->isActive())
                    voice->fastRelease();
        }
    }
    else if (playMode == kelPlayModeLegato)
    {
        // A held voice takes the new note over and glides to it.
        for (KelVoice* voice : voices)
            if (voice->isActive() && !voice->isReleasing())
                return voice;
    }

    double earliest = kLatestStartTime;
    for (KelVoice* voice : voices)
    {
        if (!voice->isActive())
            return voice;
        // Strictly earlier: among equal start times the lowest slot wins.
        if (voice->getStartTime() < earliest)
        {
            earliest = voice->getStartTime();
            candidate = voice;
        }
    }

    // No voice is free: the oldest fades out fast and the new note waits behind it.
    candidate->steal();
    return candidate;
}

KelVoice* KelInstrument::findVoiceForNoteOff(uint8_t key, uint8_t channel)
{
    for (KelVoice* voice : voices)
    {
        if (voice->isActive() && !voice->isReleasing())
        {
            const KelZone* zone = voice->getZone();
            // One-shot zones and release samples play on; channels must match unless the voice takes any.
            if (zone == nullptr || zone->params.playMode == kelZoneOneShot || voice->getNote() != key)
                continue;
            if (voice->getChannel() != 0 && voice->getChannel() != channel)
                continue;
            if (zone->group != nullptr && zone->group->params.releaseTrigger != 0)
                continue;
            if (!sustainPedal)
                return voice;
            // The pedal holds it: released when the pedal goes up.
            if (!voice->isSustained())
                voice->setSustained(true);
        }
        else if (voice->isQueuedNote(key, channel))
        {
            // A note still waiting behind a steal is dropped.
            voice->cancelQueuedNote();
        }
    }
    return nullptr;
}

void KelInstrument::handleGroupNote(KelGroup* group, const KelMidiEvent& event)
{
    const uint8_t status = event.status & kelMidiStatusMask;
    const uint8_t key = event.data1 & 0x7F;
    const uint8_t velocity = event.data2;
    const bool isNoteOn = status == kelMidiNoteOn && velocity > 0;
    const bool isNoteOff = status == kelMidiNoteOff || (status == kelMidiNoteOn && velocity == 0);

    if (isNoteOn)
    {
        if (group->params.releaseTrigger == 0)
            noteOn(group, event);
        noteVelocities[key] = velocity;
        noteOnTimes[key] = noteTime;
        return;
    }

    // A release trigger that falls while the pedal is down is dropped.
    if (!isNoteOff || group->params.releaseTrigger == 0 || sustainPedal)
        return;

    int32_t releaseVelocity = noteVelocities[key] == 0 ? kMaxVelocity : noteVelocities[key];
    const float decay = group->params.releaseTriggerDecay;
    if (decay > 0.0f)
    {
        // The longer the key was held (in rendered time), the softer the
        // release. A clock set back counts as no time held, so the velocity
        // stays 0..127.
        double held = noteTime - noteOnTimes[key];
        if (!(held > 0.0))
            held = 0.0;
        if (double(decay) > held)
            releaseVelocity = int32_t((1.0 - held / double(decay)) * double(releaseVelocity));
        else
            releaseVelocity = 0;
    }
    if (releaseVelocity < 0)
        releaseVelocity = 0;
    if (releaseVelocity > kMaxVelocity)
        releaseVelocity = kMaxVelocity;

    KelMidiEvent release = event;
    release.data2 = uint8_t(releaseVelocity);
    noteOn(group, release);
}

void KelInstrument::releaseKey(uint8_t key, uint8_t channel)
{
    // Each round releases one voice; bounded by the pool in case a voice refuses to release.
    for (size_t round = 0; round <= voices.size(); ++round)
    {
        KelVoice* voice = findVoiceForNoteOff(key, channel);
        if (voice == nullptr)
            return;
        voice->noteOff();
    }
}
