// The MIDI queue and its dispatch, the controllers, the group triggers and the
// active-group list of KelInstrument.

#include "model/KelInstrument.h"

#include "dsp/KelTables.h"
#include "model/KelGroup.h"
#include "model/ZubDelegate.h"
#include "platform/PlatformAtomic.h"
#include "platform/PlatformClock.h"
#include "voice/KelVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The 14-bit bend position that means no bend; dispatch maps it straight to 0 without the
// division.
constexpr int32_t kPitchBendCentre = 8192;

// The controllers that the reset of all controllers leaves alone.
constexpr uint8_t kControllersKeptByReset[] = { 6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121 };

// A linear scan of the fifteen kept controller numbers, called once per controller by
// resetAllControllers.
bool keptByReset(int controller)
{
    for (uint8_t kept : kControllersKeptByReset)
        if (kept == controller)
            return true;
    return false;
}
} // namespace

// ---- Queueing ----------------------------------------------------------------

void KelInstrument::queueMidiEvent(uint8_t statusNibble, uint8_t channel, uint8_t data1, uint8_t data2,
                                   int32_t sampleOffset)
{
    // Data bytes index 128-entry tables; anything above 127 is not MIDI data.
    if (data1 > kelMidiMaxDataByte || data2 > kelMidiMaxDataByte)
        return;

    KelMidiEvent event;
    event.status = uint8_t((statusNibble & kelMidiStatusMask) | (channel & kelMidiChannelMask));
    event.data1 = data1;
    event.data2 = data2;

    // The same lock guards blockStartTime, which processMidi rewrites at each block's first
    // sample, so the "now" offset is measured against a consistent block start.
    PlatformScopedLock<PlatformMutex> hold(midiLock);
    // The wall-clock gap is converted to samples at the current rate: 10 ms after the block began
    // at 44100 Hz gives 441. A gap that is zero, negative or not a number becomes 0, and a huge
    // one is clamped to the int32 maximum, which waits until a flush.
    if (sampleOffset == kelMidiOffsetNow)
    {
        // The moment of the call, as samples since the current block began.
        const double elapsed = (platformTimeMs() - blockStartTime) * double(sampleRate) / 1000.0;
        if (!(elapsed > 0.0))
            sampleOffset = 0;
        else if (elapsed >= double(std::numeric_limits<int32_t>::max()))
            sampleOffset = std::numeric_limits<int32_t>::max();
        else
            sampleOffset = int32_t(elapsed);
    }
    event.sampleOffset = sampleOffset;
    midiQueue.push_back(event);
}

void KelInstrument::queueMidiMessage(const uint8_t* message, int32_t sampleOffset)
{
    // The caller must supply three readable bytes; the size check in queueMidiBytes always passes
    // here.
    queueMidiBytes(message, 3, sampleOffset);
}

bool KelInstrument::queueMidiBytes(const uint8_t* bytes, int32_t size, int32_t sampleOffset)
{
    // Only one to three bytes are accepted, so system exclusive and empty messages give false and
    // queue nothing.
    if (bytes == nullptr || size < 1 || size > 3)
        return false;
    // The first byte is split into status nibble and channel, and queueMidiEvent joins them again;
    // a data byte above 127 still drops the event there, yet this function returns true.
    queueMidiEvent(uint8_t(bytes[0] & kelMidiStatusMask), uint8_t(bytes[0] & kelMidiChannelMask),
                   size > 1 ? bytes[1] : uint8_t(0), size > 2 ? bytes[2] : uint8_t(0), sampleOffset);
    return true;
}

void KelInstrument::resetAllControllers()
{
    // 128 controllers minus the 15 kept ones gives 113 events, all on channel 0 at "now".
    // Controller 121 is among the kept ones, so dispatching them never queues another reset.
    for (int controller = 0; controller < kNumControllers; ++controller)
    {
        if (!keptByReset(controller))
            queueMidiEvent(kelMidiControlChange, 0, uint8_t(controller), 0, kelMidiOffsetNow);
    }
}

size_t KelInstrument::getQueuedEventCount()
{
    PlatformScopedLock<PlatformMutex> hold(midiLock);
    return midiQueue.size();
}

// ---- Dispatch ------------------------------------------------------------------

void KelInstrument::processMidi(int32_t sampleIndex, bool flush)
{
    // Only the first sample of a block takes the queue over, so events queued during the block
    // wait for the next one.
    if (sampleIndex == 0)
    {
        PlatformScopedLock<PlatformMutex> hold(midiLock);
        // The new block start becomes the reference that later "now" events are measured from.
        blockStartTime = platformTimeMs();
        // The two lists trade storage: no allocation once both have grown.
        dispatchQueue.swap(midiQueue);
        midiQueue.clear();
        nextEvent = 0;
    }

    // Events are dispatched in queue order, and the loop stops at the first one not yet due.
    // Events behind it wait even if their own offsets are earlier.
    while (nextEvent < dispatchQueue.size())
    {
        const KelMidiEvent event = dispatchQueue[nextEvent];
        // Compared unsigned: a negative offset waits for the block's last sample.
        if (uint32_t(event.sampleOffset) > uint32_t(sampleIndex) && !flush)
            return;
        dispatchEvent(event);
        ++nextEvent;
    }
    // Reached only when every event has been dispatched, so the list is emptied and the next block
    // starts from its first entry.
    dispatchQueue.clear();
    nextEvent = 0;
}

void KelInstrument::dispatchEvent(const KelMidiEvent& event)
{
    const uint8_t status = event.status & kelMidiStatusMask;
    const uint8_t key = event.data1;
    const uint8_t value = event.data2;
    // A note-on with velocity 0 is treated as a note-off, both here and in the release below.
    const bool isNoteOff = status == kelMidiNoteOff || (status == kelMidiNoteOn && value == 0);

    {
        // From the trigger pass to the end of the per-group note handling, the
        // active list cannot change under the dispatch.
        PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
        // Triggers run before the per-group note handling, so a key-switch note already plays in
        // the groups it has just activated.
        updateGroupTriggers(event);

        // Each active group in list order (starting notes never changes the list).
        if (status == kelMidiNoteOn || status == kelMidiNoteOff)
        {
            for (size_t g = 0; g < activeGroups.size(); ++g)
                handleGroupNote(activeGroups[g], event);
        }
    }

    switch (status)
    {
        case kelMidiNoteOff:
        case kelMidiNoteOn:
            if (isNoteOff)
                releaseKey(key, uint8_t((event.status & kelMidiChannelMask) + 1));
            break;

        case kelMidiPolyPressure:
            // The pressure value scales the LFO depth only when aftertouch is the modulation
            // source: 127 gives 1.0.
            if (platformLoadField(params.modSource) == kelModSourceAfterTouch)
                platformStoreField(params.lfoDepth, float(value) / 127.0f);
            break;

        case kelMidiControlChange:
            // Stored whole: the editor reads the values back on its own thread.
            __atomic_store_n(&controllerValues[key & 0x7F], value, __ATOMIC_RELAXED);
            handleController(key, value);
            break;

        case kelMidiProgramChange:
            // Stored after the trigger pass as well, so "Program" groups follow the change from
            // the next event on.
            program = key;
            break;

        case kelMidiPitchBend:
        {
            // data2 is the high 7 bits and data1 the low 7. data2 96 with data1 0 gives 12288, a
            // bend of 0.5, which is 1 semitone at range 2. Position 0 gives -1, so the full range
            // down.
            const int32_t position = int32_t(value) * 128 + int32_t(key);
            const float bend = position == kPitchBendCentre ? 0.0f : float(position) / 8192.0f - 1.0f;
            // Only the target is set here; bendRange is read now, so a new range from controller 6
            // applies from the next bend.
            pitchTarget = semitonesToRatio(float(bendRange) * bend);
            break;
        }

        default:
            break; // channel pressure and system messages
    }
}

void KelInstrument::handleController(uint8_t controller, uint8_t value)
{
    const float v = float(value);

    // Envelope scales of every group, active or not, then the zones and the parameters.
    auto scaleGroups = [this](float KelGroupParams::*scale, float newScale) {
        for (KelGroup* group : groups)
        {
            group->params.*scale = newScale;
            group->updateZones();
        }
        updateParameters();
    };

    switch (controller)
    {
        case 1: // modulation wheel
            if (platformLoadField(params.modSource) == kelModSourceModWheel)
                platformStoreField(params.lfoDepth, v / 127.0f);
            break;

        case 6: // data entry: pitch-bend range, from the next bend on
            // A value of 0 is ignored, so the bend range never becomes zero.
            if (value > 0)
                bendRange = value;
            break;

        case 7: // volume: 0 dB at 127, -60 dB at 0
            // For example, v = 64 gives 63/127 × -60, about -29.8 dB.
            platformStoreField(params.gain, (127.0f - v) / 127.0f * -60.0f);
            updateParameters();
            break;

        case 8:  // balance
        case 10: // pan
            // Both controllers write the same field: 0 gives -1, 64 gives 0, and 127 gives about
            // 0.984, never a full +1.
            platformStoreField(params.pan, (v - 64.0f) / 64.0f);
            updateParameters();
            break;

        case 11: // expression: 0 dB at 127, -30 dB at 0, in place of the gain's target until the next update
            // 0 gives 10^-1.5, about 0.032. The next updateParameters derives the volume target
            // from the gain again and overwrites this.
            volumeTarget = std::pow(10.0f, ((127.0f - v) / 127.0f * -30.0f) / 20.0f);
            break;

        case 64: // sustain pedal
            // Values 64..127 count as pedal down; lifting it releases only the voices marked
            // sustained, with a normal release.
            if (value >= 64)
            {
                sustainPedal = true;
            }
            else
            {
                sustainPedal = false;
                releaseVoices(true, false);
            }
            break;

        case 72:
            // v / 63.5 maps 0..127 onto 0..2: 127 gives 2.0 and 64 gives about 1.008.
            scaleGroups(&KelGroupParams::releaseScale, v / 63.5f);
            break;
        case 73:
            scaleGroups(&KelGroupParams::attackScale, v / 63.5f);
            break;
        case 75:
            scaleGroups(&KelGroupParams::decayScale, v / 63.5f);
            break;
        case 76:
            scaleGroups(&KelGroupParams::sustainScale, v / 127.0f * 2.0f);
            break;

        case 74: // brightness: (v / 127)^5, 0 for v = 0
            // exp(log(x) / 0.2) is x^5, and log(0) = -inf gives exp(-inf) = 0. For example, v = 64
            // gives about 0.0325.
            platformStoreField(params.filterCutoff, std::exp(std::log(v / 127.0f) / 0.2f));
            updateParameters();
            break;

        case 91: // reverb send
            platformStoreField(params.reverbSend, v / 127.0f);
            updateParameters();
            break;

        case 120: // all sound off
        case 123: // all notes off
            // Both messages fast-release every active voice, sustained or not.
            releaseVoices(false, true);
            break;

        case 121:
            // The reset is queued rather than applied: its events reach midiQueue and take effect
            // from the next block.
            resetAllControllers();
            break;

        default:
            break; // stored only; a "Controller" trigger may read it
    }
}

// ---- Group triggers -------------------------------------------------------------

bool KelInstrument::triggerConditionHolds(const KelGroup* group) const
{
    const KelGroupParams& p = group->params;
    switch (p.triggerType)
    {
        case kelTriggerController:
        {
            // A controller number from a file or a saved state may lie outside the table.
            if (p.triggerController < 0 || p.triggerController >= kNumControllers)
                return false;
            const int32_t stored = controllerValues[p.triggerController];
            // Both bounds are inclusive: a range of 64..127 holds for the value 64.
            return stored >= p.triggerValueLow && stored <= p.triggerValueHigh;
        }
        case kelTriggerProgram:
            return int32_t(program) == p.triggerProgram;
        default:
            return false;
    }
}

void KelInstrument::updateGroupTriggers(const KelMidiEvent& event)
{
    // Re-entrant: dispatchEvent already holds this lock, and activate and deactivate take it
    // again.
    PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
    const uint8_t status = event.status & kelMidiStatusMask;
    const int32_t channel = event.status & kelMidiChannelMask;
    // The first matching "Note" group empties the list once, without notice, and later matching
    // groups join it. Groups placed earlier in file order and activated in this same pass are
    // dropped as well.
    bool keyswitched = false;

    for (KelGroup* group : groups)
    {
        const KelGroupParams& p = group->params;
        if (p.disabled != 0)
        {
            // A disabled group is taken off the list whatever its trigger type.
            deactivateGroup(group);
            continue;
        }

        switch (p.triggerType)
        {
            case kelTriggerAlways:
                activateGroup(group);
                break;

            case kelTriggerChannel:
                if (channel == p.triggerChannel)
                    activateGroup(group);
                else
                    deactivateGroup(group);
                break;

            case kelTriggerNote:
                // Any note-on status counts, velocity 0 included.
                if (status == kelMidiNoteOn && int32_t(event.data1) == p.triggerKey)
                {
                    if (!keyswitched)
                    {
                        clearActiveGroups();
                        keyswitched = true;
                    }
                    activateGroup(group);
                }
                break;

            case kelTriggerController:
            case kelTriggerProgram:
                if (triggerConditionHolds(group))
                    activateGroup(group);
                else
                    deactivateGroup(group);
                break;

            default:
                break; // "Manual" and unknown kinds: MIDI leaves the group alone
        }
    }
}

// Used outside MIDI dispatch; null groups and other trigger types are left as they are.
void KelInstrument::evaluateGroupTrigger(KelGroup* group)
{
    if (group == nullptr)
        return;
    const int32_t type = group->params.triggerType;
    if (type != kelTriggerController && type != kelTriggerProgram)
        return;
    if (triggerConditionHolds(group))
        activateGroup(group);
    else
        deactivateGroup(group);
}

// ---- Active groups and the current group ------------------------------------------

void KelInstrument::activateGroup(KelGroup* group)
{
    if (group == nullptr)
        return;
    {
        PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
        // A group already on the list is ignored and sends no notice.
        if (std::find(activeGroups.begin(), activeGroups.end(), group) != activeGroups.end())
            return;
        activeGroups.push_back(group);
        group->params.active = 1;
    }
    // The delegate is told outside the lock, after each single change.
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void KelInstrument::deactivateGroup(KelGroup* group)
{
    {
        PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
        auto found = std::find(activeGroups.begin(), activeGroups.end(), group);
        // Finding a null pointer simply fails, so a null group returns here with nothing changed.
        if (group == nullptr || found == activeGroups.end())
            return;
        activeGroups.erase(found);
        group->params.active = 0;
    }
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void KelInstrument::clearActiveGroups()
{
    PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
    // No notice is sent here; callers such as selectGroup send their own.
    for (KelGroup* group : activeGroups)
        group->params.active = 0;
    activeGroups.clear();
}

bool KelInstrument::isGroupActive(KelGroup* group)
{
    PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
    return group != nullptr && std::find(activeGroups.begin(), activeGroups.end(), group) != activeGroups.end();
}

std::vector<KelGroup*> KelInstrument::getActiveGroups()
{
    PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
    return activeGroups;
}

KelGroup* KelInstrument::getGroup(int32_t index) const
{
    if (index < 0 || size_t(index) >= groups.size())
        return nullptr;
    return groups[size_t(index)];
}

int32_t KelInstrument::getCurrentGroupIndex() const
{
    if (currentGroup == nullptr)
        return -1;
    // A current group that is no longer in the list also gives -1.
    auto found = std::find(groups.begin(), groups.end(), currentGroup);
    return found == groups.end() ? -1 : int32_t(found - groups.begin());
}

void KelInstrument::setCurrentGroupIndex(int32_t index)
{
    // An out-of-range index leaves no current group.
    currentGroup = getGroup(index);
}

bool KelInstrument::selectGroup(int32_t index)
{
    KelGroup* group = getGroup(index);
    if (group == nullptr)
        return false;
    {
        PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
        // Re-enters the held lock; the list is cleared without a notice, and one notice follows
        // below.
        clearActiveGroups();
        // The list's storage holds every group already: no allocation here.
        activeGroups.push_back(group);
        group->params.active = 1;
        currentGroup = group;
    }
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
    return true;
}
