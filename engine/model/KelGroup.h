#pragma once
// A group of zones that answer MIDI together: its trigger, key and velocity
// window, zone selection, envelope scales, level, pan, tuning and output pair
// live in the 580-byte record KelGroupParams (stored byte for byte in
// instrument files and saved states). The group owns its zones and keeps a
// 128 x 128 table of them by key and velocity, so that a note-on finds its
// zones with one lookup.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KelZone;

// KelGroupParams::triggerType ("Always", "Channel", "Note", "Controller", "Program", "Manual").
enum KelGroupTrigger : int32_t
{
    kelTriggerAlways = 0,
    kelTriggerChannel = 1,
    kelTriggerNote = 2,
    kelTriggerController = 3,
    kelTriggerProgram = 4,
    kelTriggerManual = 5
};

// KelGroupParams::zoneSelection ("Stack", "Round Robin", "Random Robin", "Total Random").
// Values above 3 select like Total Random, negative values like Round Robin.
enum KelZoneSelection : int32_t
{
    kelSelectionStack = 0,
    kelSelectionRoundRobin = 1,
    kelSelectionRandomRobin = 2,
    kelSelectionTotalRandom = 3
};

struct KelGroupParams
{
    int32_t triggerType;        // KelGroupTrigger
    int32_t triggerChannel;     // 0..15
    int32_t triggerKey;         // keyswitch key
    int32_t triggerController;  // 0..127
    int32_t triggerValueLow;    // inclusive
    int32_t triggerValueHigh;   // inclusive
    int32_t triggerProgram;
    int32_t zoneSelection;      // KelZoneSelection
    float attackScale;
    float decayScale;
    float sustainScale;         // (scale - 1) x 30 dB added to every zone's sustain
    float releaseScale;
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;       // stored before the low bound
    int32_t velocityLow;
    int32_t releaseTrigger;     // zones start on note-off
    float releaseTriggerDecay;  // ms
    float volume;               // dB; -30 or lower silences the zones
    int32_t disabled;
    int32_t outputPair;         // 0 = outputs 1 and 2
    float pan;
    int32_t active;             // 1 exactly while in the instrument's active list
    float tune;                 // semitones
    int32_t reserved[121];      // 484 bytes carried with the record
};

static_assert(sizeof(KelGroupParams) == 580, "the group record is 580 bytes on disk");
static_assert(offsetof(KelGroupParams, triggerType) == 0, "record layout");
static_assert(offsetof(KelGroupParams, triggerChannel) == 4, "record layout");
static_assert(offsetof(KelGroupParams, triggerKey) == 8, "record layout");
static_assert(offsetof(KelGroupParams, triggerController) == 12, "record layout");
static_assert(offsetof(KelGroupParams, triggerValueLow) == 16, "record layout");
static_assert(offsetof(KelGroupParams, triggerValueHigh) == 20, "record layout");
static_assert(offsetof(KelGroupParams, triggerProgram) == 24, "record layout");
static_assert(offsetof(KelGroupParams, zoneSelection) == 28, "record layout");
static_assert(offsetof(KelGroupParams, attackScale) == 32, "record layout");
static_assert(offsetof(KelGroupParams, decayScale) == 36, "record layout");
static_assert(offsetof(KelGroupParams, sustainScale) == 40, "record layout");
static_assert(offsetof(KelGroupParams, releaseScale) == 44, "record layout");
static_assert(offsetof(KelGroupParams, keyLow) == 48, "record layout");
static_assert(offsetof(KelGroupParams, keyHigh) == 52, "record layout");
static_assert(offsetof(KelGroupParams, velocityHigh) == 56, "record layout");
static_assert(offsetof(KelGroupParams, velocityLow) == 60, "record layout");
static_assert(offsetof(KelGroupParams, releaseTrigger) == 64, "record layout");
static_assert(offsetof(KelGroupParams, releaseTriggerDecay) == 68, "record layout");
static_assert(offsetof(KelGroupParams, volume) == 72, "record layout");
static_assert(offsetof(KelGroupParams, disabled) == 76, "record layout");
static_assert(offsetof(KelGroupParams, outputPair) == 80, "record layout");
static_assert(offsetof(KelGroupParams, pan) == 84, "record layout");
static_assert(offsetof(KelGroupParams, active) == 88, "record layout");
static_assert(offsetof(KelGroupParams, tune) == 92, "record layout");
static_assert(offsetof(KelGroupParams, reserved) == 96, "record layout");

class KelGroup
{
public:
    static constexpr int kNumKeys = 128;
    static constexpr int kNumVelocities = 128;
    static constexpr int kNumCells = kNumKeys * kNumVelocities;

    KelGroup();
    ~KelGroup();
    KelGroup(const KelGroup&) = delete;
    KelGroup& operator=(const KelGroup&) = delete;

    // Takes ownership of the zone, makes this its group, recomputes its
    // envelope and rebuilds the table (unless told not to: a reader adding
    // many zones rebuilds it once after the last); false (nothing changed) for null.
    bool addZone(KelZone* zone, bool rebuildTable = true);
    // Deletes every zone (each stops the instrument's voices first) and empties the table.
    void clearZones();
    // Refills all 16,384 cells from the zones' key and velocity ranges.
    void rebuildZoneTable();
    // KelZone::updateEnvelope of every zone, in order.
    void updateZones();

    // One zone for a note-on by the zone selection, or null.
    KelZone* chooseZone(uint8_t key, uint8_t velocity);
    // The next zone of the note's cell on each call; null after the last (and then ready again).
    KelZone* nextLayeredZone(uint8_t key, uint8_t velocity);

    int32_t getNumZones() const { return int32_t(zones.size()); }
    KelZone* getZone(int32_t index) const;
    // The cell of a key and velocity (0..127 each): its zone count and its zones in zone order.
    int32_t getCellSize(int32_t key, int32_t velocity) const;
    KelZone* getCellZone(int32_t key, int32_t velocity, int32_t index) const;

    KelGroupParams params;
    std::string name;
    std::vector<KelZone*> zones; // owned, file order

    // The zone table: cell c = key x 128 + velocity lists
    // zoneTable.zones[cellStart[c] .. cellStart[c + 1]) in zone order.
    struct ZoneTable
    {
        std::vector<size_t> cellStart;  // kNumCells + 1 entries once built
        std::vector<KelZone*> zones;    // not owned
    } zoneTable;

    int32_t lastPick = 0;      // index picked last by chooseZone, in whichever cell was used
    int32_t layeredIndex = 0;  // position of nextLayeredZone in the current cell

private:
    bool isInWindow(uint8_t key, uint8_t velocity) const;
    // First entry and count of a cell; count 0 for keys or velocities outside the table.
    KelZone* const* cell(int32_t key, int32_t velocity, int32_t& count) const;
};
