/*
 * Keeps a group's zones, a key-by-velocity lookup table of them, and the per-note zone pickers.
 * rebuildZoneTable lays out every cell's zones in one flat array, with a start index per cell.
 * chooseZone and nextLayeredZone read that table through cell(). They keep their position between
 * calls in lastPick and layeredIndex. Any change to a zone's key or velocity range needs a rebuild
 * before the table reflects it, and so does adding zones with rebuildTable false.
 */
#include "model/KelGroup.h"

#include "model/KelZone.h"
#include "platform/PlatformRandom.h"

#include <algorithm>
#include <cstring>

KelGroup::KelGroup()
{
    // Zeroing the whole record, reserved words included, leaves only the non-zero defaults to set;
    // triggerType 0 is Always and zoneSelection 0 is Stack.
    std::memset(&params, 0, sizeof(params));
    params.triggerController = 1;
    params.attackScale = 1.0f;
    params.decayScale = 1.0f;
    params.sustainScale = 1.0f;
    params.releaseScale = 1.0f;
    params.keyLow = 0;
    params.keyHigh = 127;
    params.velocityHigh = 127;
    params.velocityLow = 0;
}

KelGroup::~KelGroup()
{
    clearZones();
}

KelZone* KelGroup::getZone(int32_t index) const
{
    if (index < 0 || size_t(index) >= zones.size())
        return nullptr;
    return zones[size_t(index)];
}

bool KelGroup::addZone(KelZone* zone, bool rebuildTable)
{
    if (zone == nullptr)
        return false;
    zones.push_back(zone);
    zone->group = this;
    zone->updateEnvelope();
    if (rebuildTable)
        rebuildZoneTable();
    return true;
}

void KelGroup::clearZones()
{
    // Each zone's teardown stops every voice of the instrument first, so that
    // no voice is left playing a zone that is gone.
    for (KelZone* zone : zones)
        zone->destroy();
    zones.clear();
    rebuildZoneTable();
}

void KelGroup::rebuildZoneTable()
{
    std::vector<size_t>& start = zoneTable.cellStart;
    std::vector<KelZone*>& entries = zoneTable.zones;
    if (zones.empty())
    {
        // No zones: every cell empty, no table memory held.
        std::vector<size_t>().swap(start);
        std::vector<KelZone*>().swap(entries);
        return;
    }
    // Counts go into entry c + 1, so that after the running sum start[c] is the first entry of
    // cell c and start[c + 1] is one past its last.
    start.assign(size_t(kNumCells) + 1, 0);
    entries.clear();

    // The part of a zone's ranges inside the table (signed comparisons: ranges
    // outside 0..127 cover fewer cells, an inverted range covers none).
    struct Span
    {
        int32_t keyLow, keyHigh, velocityLow, velocityHigh;
        bool empty() const { return keyLow > keyHigh || velocityLow > velocityHigh; }
    };
    auto spanOf = [](const KelZone* zone) {
        const KelZoneParams& p = zone->params;
        // A zone with keys -5..200 is clipped to 0..127; one with keyLow 60 and keyHigh 50 stays
        // inverted and is skipped.
        return Span { std::max(p.keyLow, 0), std::min(p.keyHigh, kNumKeys - 1), std::max(p.velocityLow, 0),
                      std::min(p.velocityHigh, kNumVelocities - 1) };
    };

    // Count per cell, then place the zones in zone order. The work is the
    // cells the zones cover, not 16,384 x the zone count.
    for (const KelZone* zone : zones)
    {
        const Span s = spanOf(zone);
        if (s.empty())
            continue;
        for (int32_t k = s.keyLow; k <= s.keyHigh; ++k)
            for (int32_t v = s.velocityLow; v <= s.velocityHigh; ++v)
                ++start[size_t(k * kNumVelocities + v) + 1];
    }
    // Running sum example: counts 0, 2, 1 become 0, 2, 3, so cell 0 holds entries 0..1 and cell 1
    // holds entry 2.
    for (size_t c = 0; c < size_t(kNumCells); ++c)
        start[c + 1] += start[c];
    entries.resize(start[size_t(kNumCells)]);

    // One write cursor per cell, starting at its first entry. Because the outer loop goes in zone
    // order, each cell lists its zones in zone order.
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (KelZone* zone : zones)
    {
        const Span s = spanOf(zone);
        if (s.empty())
            continue;
        for (int32_t k = s.keyLow; k <= s.keyHigh; ++k)
            for (int32_t v = s.velocityLow; v <= s.velocityHigh; ++v)
                entries[fill[size_t(k * kNumVelocities + v)]++] = zone;
    }
}

void KelGroup::updateZones()
{
    for (KelZone* zone : zones)
        zone->updateEnvelope();
}

KelZone* const* KelGroup::cell(int32_t key, int32_t velocity, int32_t& count) const
{
    count = 0;
    if (key < 0 || key >= kNumKeys || velocity < 0 || velocity >= kNumVelocities)
        return nullptr;
    // An empty group swaps the table to zero size, so every lookup then gives a count of 0.
    if (zoneTable.cellStart.size() != size_t(kNumCells) + 1)
        return nullptr;
    const size_t c = size_t(key * kNumVelocities + velocity);
    const size_t first = zoneTable.cellStart[c];
    count = int32_t(zoneTable.cellStart[c + 1] - first);
    return count > 0 ? zoneTable.zones.data() + first : nullptr;
}

int32_t KelGroup::getCellSize(int32_t key, int32_t velocity) const
{
    int32_t count = 0;
    cell(key, velocity, count);
    return count;
}

KelZone* KelGroup::getCellZone(int32_t key, int32_t velocity, int32_t index) const
{
    int32_t count = 0;
    KelZone* const* entries = cell(key, velocity, count);
    if (index < 0 || index >= count)
        return nullptr;
    return entries[index];
}

bool KelGroup::isInWindow(uint8_t key, uint8_t velocity) const
{
    const int32_t k = key;
    const int32_t v = velocity;
    return !(k < params.keyLow || k > params.keyHigh || v < params.velocityLow || v > params.velocityHigh);
}

KelZone* KelGroup::chooseZone(uint8_t key, uint8_t velocity)
{
    if (!isInWindow(key, velocity))
        return nullptr;
    int32_t n = 0;
    KelZone* const* entries = cell(key, velocity, n);
    if (n == 0)
        return nullptr;

    const int32_t selection = params.zoneSelection;
    int32_t i;
    // Stack, Round Robin and negative selections all step on from the last pick. For example,
    // lastPick 2 in a three-zone cell gives 0.
    if (selection <= kelSelectionRoundRobin)
        i = int32_t((int64_t(lastPick) + 1) % n);
    else
        i = platformRand() % n;
    if (i < 0)
        i += n; // a negative lastPick from outside still lands in the cell

    if (selection == kelSelectionRandomRobin)
    {
        // Never the index picked last; a one-zone cell gives up after 2n tries.
        int32_t tries = 0;
        // In a cell of two or more zones one step always leaves lastPick. In a one-zone cell whose
        // pick was 0, this returns null and lastPick stays 0.
        while (i == lastPick)
        {
            ++tries;
            if (tries >= 2 * n)
                return nullptr;
            i = (i + 1) % n;
        }
    }

    // lastPick is shared by every cell. A larger value carried into a smaller cell is brought back
    // into range by the modulo on the next call.
    lastPick = i;
    return entries[i];
}

KelZone* KelGroup::nextLayeredZone(uint8_t key, uint8_t velocity)
{
    if (!isInWindow(key, velocity))
    {
        layeredIndex = 0;
        return nullptr;
    }
    int32_t n = 0;
    KelZone* const* entries = cell(key, velocity, n);
    // layeredIndex is not tied to a cell, so a call for another note continues from the index
    // reached. Past the end it returns null and starts again at 0.
    if (layeredIndex >= 0 && layeredIndex < n)
        return entries[layeredIndex++];
    layeredIndex = 0;
    return nullptr;
}
