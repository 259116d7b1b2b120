// The saved state the host keeps in its project (layout: VespStateBlob.h).

#include "CVesp.h"

#include "model/KelGroup.h"
#include "VespStateBlob.h"
#include "platform/PlatformAtomic.h"

#include <cstring>
#include <iterator>

namespace
{
// The instrument fields a restore writes back: 4-byte fields at record
// offsets 32..84 (interpolation to velocity span) and 92..96 (filter type and
// cutoff). Stream, sample format, polyphony, colour, clipping and the
// reserved fields keep the values the instrument file gave.
struct FieldRun
{
    size_t offset;
    size_t bytes;
};
constexpr FieldRun kRestoredFields[] = {
    { offsetof(KelInstrumentParams, interpolation), offsetof(KelInstrumentParams, reserved1) - offsetof(KelInstrumentParams, interpolation) },
    { offsetof(KelInstrumentParams, filterType), offsetof(KelInstrumentParams, colour) - offsetof(KelInstrumentParams, filterType) },
};
static_assert(offsetof(KelInstrumentParams, interpolation) == 32 && offsetof(KelInstrumentParams, reserved1) == 88,
              "the first restored run is offsets 32 to 84");
static_assert(offsetof(KelInstrumentParams, filterType) == 92 && offsetof(KelInstrumentParams, colour) == 100,
              "the second restored run is offsets 92 and 96");

void appendInt32(juce::MemoryBlock& destination, int32_t value)
{
    const uint32_t bits = uint32_t(value);
    const uint8_t bytes[4] = { uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24) };
    destination.append(bytes, sizeof bytes);
}
// The record's 4-byte fields one by one, each read whole: the audio thread
// writes some of them as MIDI controllers arrive.
void appendRecord(juce::MemoryBlock& destination, const KelInstrumentParams& record)
{
    static_assert(sizeof(KelInstrumentParams) % sizeof(uint32_t) == 0, "a record of 4-byte fields");
    uint32_t fields[sizeof(KelInstrumentParams) / sizeof(uint32_t)];
    const auto* from = reinterpret_cast<const uint32_t*>(&record);
    for (size_t i = 0; i < std::size(fields); ++i)
        fields[i] = platformLoadField(from[i]);
    destination.append(fields, sizeof fields);
}
} // namespace

void CVesp::getStateInformation(juce::MemoryBlock& destination)
{
    const juce::ScopedLock hold(stateLock);
    // A restore whose instrument did not load keeps its block, whatever plays
    // meanwhile, until a job someone chose replaces it.
    if (!keptState.isEmpty() && chosenJobsInFlight == 0)
    {
        destination.append(keptState.getData(), keptState.getSize());
        return;
    }
    // While a job is queued or running, the engine is (or is about to be)
    // rebuilt: the state is the one requested, and nothing waits for the loader.
    if (jobsInFlight > 0)
    {
        destination.append(pendingState.getData(), pendingState.getSize());
        return;
    }

    // No job can start before this returns: requests count their job under
    // the same lock first.
    VespStateBlob::appendPath(destination, currentInstrumentPath);
    appendRecord(destination, instrument.params);
    appendInt32(destination, instrument.getNumGroups());
    appendInt32(destination, instrument.getCurrentGroupIndex());
    // MIDI group triggers change the active flags on the audio thread under
    // the active-group lock.
    const PlatformScopedLock<PlatformRecursiveLock> activeGroups(instrument.activeGroupLock);
    for (KelGroup* group : instrument.groups)
        destination.append(&group->params, sizeof(KelGroupParams));
}

void CVesp::setStateInformation(const void* data, int sizeInBytes)
{
    juce::String path;
    juce::MemoryBlock settingsPart;
    // A block without a readable path is ignored whole.
    if (sizeInBytes <= 0 || !VespStateBlob::split(data, size_t(sizeInBytes), path, settingsPart) || path.isEmpty())
        return;
    // A settings part shorter than its own layout is not applied; the
    // instrument still loads.
    if (!VespStateBlob::isWellFormed(settingsPart))
        settingsPart.reset();
    requestLoad(-1, path, std::move(settingsPart), true, juce::MemoryBlock(data, size_t(sizeInBytes)), true);
}

void CVesp::restoreState(juce::MemoryBlock settingsPart)
{
    if (!VespStateBlob::isWellFormed(settingsPart))
        return;
    const auto* bytes = static_cast<const uint8_t*>(settingsPart.getData());

    auto* record = reinterpret_cast<uint8_t*>(&instrument.params);
    for (const auto& run : kRestoredFields)
        std::memcpy(record + run.offset, bytes + run.offset, run.bytes);
    instrument.updateParameters();

    const int32_t groupCount = VespStateBlob::readInt32(settingsPart, VespStateBlob::kGroupCountOffset);
    const int32_t currentGroup = VespStateBlob::readInt32(settingsPart, VespStateBlob::kCurrentGroupOffset);
    // A state saved with another version of the instrument file keeps the
    // file's groups.
    if (groupCount != instrument.getNumGroups())
        return;

    instrument.clearActiveGroups();
    for (int32_t i = 0; i < groupCount; ++i)
    {
        KelGroup* group = instrument.getGroup(i);
        std::memcpy(&group->params, bytes + VespStateBlob::kGroupsOffset + size_t(i) * VespStateBlob::kGroupRecordBytes,
                    VespStateBlob::kGroupRecordBytes);
        group->updateZones();
        // The list is rebuilt in group order; the flag follows the list.
        const bool active = group->params.active != 0;
        group->params.active = 0;
        if (active)
            instrument.activateGroup(group);
    }
    instrument.setCurrentGroupIndex(currentGroup);
}
