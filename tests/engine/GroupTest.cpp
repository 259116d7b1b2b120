/*
 * Tests KelGroup's zone lookup and zone selection inside a KelInstrument. A group keeps a 128 ×
 * 128 table of key and velocity cells, and each cell lists the zones whose ranges cover it, in the
 * order they were added. chooseZone picks one zone of a cell according to params.zoneSelection,
 * using a lastPick that all cells share, while nextLayeredZone walks a cell's zones through
 * layeredIndex. Further tests check the group's default parameter record byte by byte, how
 * updateZones passes volume and envelope scales to zones, and that clearing zones or resetting the
 * instrument leaves no voice playing or queued.
 */
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "platform/PlatformRandom.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// A group of the instrument (added after the default group) whose zones do
// not open: zone selection only looks at their ranges.
class GroupTest : public ::testing::Test
{
protected:
    KelZone* zone(const fixtures::ZoneRange& range) { return fixtures::addZone(instrument, *group, "missing.wav", range); }

    // Maps a picked zone back to its position in the group, or to -1 for null, so selection tests
    // can compare indices.
    int32_t indexOf(KelZone* picked) const
    {
        for (int32_t i = 0; i < group->getNumZones(); ++i)
            if (group->getZone(i) == picked)
                return i;
        return -1;
    }

    KelInstrument instrument;
    // Initialised after `instrument` because members are built in declaration order. The
    // instrument's default group is index 0, so this one is index 1.
    KelGroup* group = instrument.addGroup("Test");
};

// Default range; the tests rely on it covering cell (60, 100).
const fixtures::ZoneRange kEverything {};
} // namespace

// The 580-byte record must match a fresh group exactly, so any added field or changed default
// shows up here. The listed fields take 96 bytes, and 484 zero bytes follow them.
TEST_F(GroupTest, NewGroupRecordHoldsTheDefaultsByteForByte)
{
    fixtures::ByteWriter w;
    w.i32(0).i32(0).i32(0)       // trigger type, channel, key
        .i32(1)                  // trigger controller
        .i32(0).i32(0).i32(0)    // value low, high, program
        .i32(0)                  // zone selection "Stack"
        .f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f) // attack, decay, sustain, release scales
        .i32(0).i32(127)         // key low, high
        .i32(127).i32(0)         // velocity high, then low
        .i32(0).f32(0.0f)        // release trigger, its decay
        .f32(0.0f).i32(0).i32(0) // volume, disabled, output pair
        .f32(0.0f).i32(0).f32(0.0f) // pan, active, tune
        .zeros(484);
    ASSERT_EQ(w.size(), 580u);
    KelGroup fresh;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&fresh.params);
    EXPECT_EQ(fixtures::Bytes(bytes, bytes + 580), w.bytes());
    EXPECT_TRUE(fresh.name.empty());
    EXPECT_EQ(fresh.getNumZones(), 0);
    EXPECT_EQ(fresh.lastPick, 0);
    EXPECT_EQ(fresh.layeredIndex, 0);
    EXPECT_EQ(fresh.getCellSize(60, 100), 0);
}

TEST_F(GroupTest, TableCellsListTheCoveringZonesInZoneOrder)
{
    KelZone* low = zone({ 40, 64, 0, 127 });
    KelZone* high = zone({ 60, 80, 64, 127 });
    KelZone* inverted = zone({ 70, 60, 0, 127 });
    KelZone* wide = zone({ -5, 300, 100, 200 });
    (void) inverted;

    EXPECT_EQ(group->getCellSize(50, 10), 1);
    EXPECT_EQ(group->getCellZone(50, 10, 0), low);
    // Cell (62, 100) lies in low, high and wide, listed in the order they were added, while (65,
    // 63) misses all three.
    ASSERT_EQ(group->getCellSize(62, 100), 3);
    EXPECT_EQ(group->getCellZone(62, 100, 0), low);
    EXPECT_EQ(group->getCellZone(62, 100, 1), high);
    EXPECT_EQ(group->getCellZone(62, 100, 2), wide);
    EXPECT_EQ(group->getCellSize(65, 63), 0);
    EXPECT_EQ(group->getCellSize(0, 127), 1);
    EXPECT_EQ(group->getCellSize(127, 99), 0);

    // The inverted zone is in no cell: total entries are the other three zones' cells.
    size_t total = 0;
    for (int k = 0; k < 128; ++k)
        for (int v = 0; v < 128; ++v)
            total += size_t(group->getCellSize(k, v));
    // Low covers 25 keys × 128 velocities and high covers 21 keys × 64. Wide is clipped to keys
    // 0–127 and velocities 100–127, i.e. 128 × 28, and the inverted 70..60 zone adds nothing.
    EXPECT_EQ(total, size_t(25 * 128 + 21 * 64 + 128 * 28));
}

TEST_F(GroupTest, AddZoneRejectsNullAndAdoptsOthers)
{
    EXPECT_FALSE(group->addZone(nullptr));
    EXPECT_EQ(group->getNumZones(), 0);

    KelZone* added = zone(kEverything);
    EXPECT_EQ(group->getNumZones(), 1);
    EXPECT_EQ(added->group, group);
    EXPECT_EQ(group->getCellZone(60, 60, 0), added);
}

TEST_F(GroupTest, StackYieldsEveryZoneOfTheCellThenNull)
{
    KelZone* a = zone(kEverything);
    KelZone* b = zone(kEverything);
    KelZone* c = zone(kEverything);
    // Stack yields a, b, c, then null to end the layer, and the next call starts over at a,
    // leaving layeredIndex at 1.
    const KelZone* expected[] = { a, b, c, nullptr, a };
    for (const KelZone* z : expected)
        EXPECT_EQ(group->nextLayeredZone(60, 100), z);
    EXPECT_EQ(group->layeredIndex, 1);
}

TEST_F(GroupTest, RoundRobinStartsAtIndexOneAndCycles)
{
    zone(kEverything);
    zone(kEverything);
    zone(kEverything);
    group->params.zoneSelection = kelSelectionRoundRobin;
    // lastPick starts at 0, so the first round-robin pick is (0 + 1) % 3 = 1.
    for (int32_t expected : { 1, 2, 0, 1 })
    {
        EXPECT_EQ(indexOf(group->chooseZone(60, 100)), expected);
        EXPECT_EQ(group->lastPick, expected);
    }
}

TEST_F(GroupTest, RoundRobinOnAOneZoneCellAlwaysYieldsItsZone)
{
    KelZone* only = zone(kEverything);
    for (int32_t selection : { 1, -3 })
    {
        // Both selection values must yield the only zone on every call.
        group->params.zoneSelection = selection;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(group->chooseZone(60, 100), only) << "selection " << selection;
    }
}

TEST_F(GroupTest, RandomRobinOnAOneZoneCellYieldsNothingWhileTheLastPickIsZero)
{
    KelZone* shared = zone({ 60, 61, 0, 127 });
    KelZone* second = zone({ 61, 61, 0, 127 });
    group->params.zoneSelection = kelSelectionRandomRobin;
    platformSrand(7);

    // With one zone and lastPick 0 there is no other index to choose, so nothing is yielded.
    // lastPick is group-wide, so a pick in the two-zone cell at key 61 changes what key 60 yields.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(group->chooseZone(60, 100), nullptr);
    EXPECT_EQ(group->lastPick, 0);

    // A two-zone cell can only pick index 1 now.
    EXPECT_EQ(group->chooseZone(61, 100), second);
    EXPECT_EQ(group->lastPick, 1);
    EXPECT_EQ(group->chooseZone(60, 100), shared);
    EXPECT_EQ(group->lastPick, 0);
    EXPECT_EQ(group->chooseZone(60, 100), nullptr);
}

TEST_F(GroupTest, RandomRobinNeverRepeatsTheLastIndex)
{
    for (int i = 0; i < 3; ++i)
        zone(kEverything);
    group->params.zoneSelection = kelSelectionRandomRobin;
    platformSrand(12345);
    int32_t previous = group->lastPick;
    int counts[3] = { 0, 0, 0 };
    // 300 picks among 3 zones must never equal the previous one, and each index must still come up
    // more than 50 times.
    for (int i = 0; i < 300; ++i)
    {
        const int32_t picked = indexOf(group->chooseZone(60, 100));
        ASSERT_NE(picked, previous) << "pick " << i;
        ASSERT_GE(picked, 0);
        ++counts[picked];
        previous = picked;
    }
    for (int count : counts)
        EXPECT_GT(count, 50);
}

TEST_F(GroupTest, RandomSelectionsDrawFromTheEngineSequence)
{
    for (int i = 0; i < 5; ++i)
        zone(kEverything);
    // Both selections must reproduce platformRand() % 5 from the same seed, one draw per pick.
    for (int32_t selection : { int32_t(kelSelectionTotalRandom), 9 })
    {
        group->params.zoneSelection = selection;
        platformSrand(99);
        std::vector<int32_t> expected;
        for (int i = 0; i < 20; ++i)
            expected.push_back(platformRand() % 5);
        platformSrand(99);
        std::vector<int32_t> picked;
        for (int i = 0; i < 20; ++i)
            picked.push_back(indexOf(group->chooseZone(60, 100)));
        EXPECT_EQ(picked, expected) << "selection " << selection;
    }
}

TEST_F(GroupTest, NotesOutsideTheWindowYieldNullAndResetTheLayering)
{
    zone(kEverything);
    zone(kEverything);
    ASSERT_NE(group->nextLayeredZone(60, 100), nullptr);
    ASSERT_EQ(group->layeredIndex, 1);

    group->params.keyLow = 36;
    group->params.keyHigh = 59;
    group->params.zoneSelection = kelSelectionRoundRobin;
    group->lastPick = 1;
    // Key 60 lies outside 36..59, so nextLayeredZone yields null and resets layeredIndex to 0,
    // while chooseZone yields null without touching lastPick.
    EXPECT_EQ(group->nextLayeredZone(60, 100), nullptr);
    EXPECT_EQ(group->layeredIndex, 0);
    EXPECT_EQ(group->chooseZone(60, 100), nullptr);
    EXPECT_EQ(group->lastPick, 1);

    // Velocity window: high is stored before low.
    group->params.keyLow = 0;
    group->params.keyHigh = 127;
    group->params.velocityHigh = 99;
    EXPECT_EQ(group->chooseZone(60, 100), nullptr);
    EXPECT_NE(group->chooseZone(60, 99), nullptr);
}

TEST_F(GroupTest, KeysBeyondTheTableYieldNullEvenInsideAWideWindow)
{
    zone(kEverything);
    // Widening the group window past 127 does not reach beyond the 128-entry table: key 200 and
    // velocity 255 still yield null.
    group->params.keyHigh = 300;
    group->params.velocityHigh = 300;
    EXPECT_EQ(group->chooseZone(200, 100), nullptr);
    EXPECT_EQ(group->nextLayeredZone(60, 255), nullptr);
}

TEST_F(GroupTest, AddGroupMakesTheNewGroupCurrent)
{
    // The fixture's group is the second, so a third group lands at index 2; it becomes current but
    // not active.
    ASSERT_EQ(instrument.getNumGroups(), 2);
    KelGroup* third = instrument.addGroup("Third");
    EXPECT_EQ(instrument.getNumGroups(), 3);
    EXPECT_EQ(instrument.getCurrentGroup(), third);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 2);
    EXPECT_EQ(third->name, "Third");
    EXPECT_FALSE(instrument.isGroupActive(third));
}

TEST_F(GroupTest, DeleteGroupsEmptiesEverythingWithoutNotice)
{
    fixtures::RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    zone(kEverything);
    instrument.deleteGroups();
    EXPECT_EQ(instrument.getNumGroups(), 0);
    EXPECT_EQ(instrument.getCurrentGroup(), nullptr);
    EXPECT_TRUE(instrument.getActiveGroups().empty());
    // deleteGroups sends the delegate no calls, even though a group and a zone existed.
    EXPECT_TRUE(delegate.calls().empty());
}

TEST_F(GroupTest, GroupVolumeAtMinusThirtySilencesItsZones)
{
    KelZone* z = zone(kEverything);
    // -30 dB counts as silence and gives a gain of exactly 0, while -29.9 dB uses 10^(dB / 20).
    group->params.volume = -30.0f;
    group->updateZones();
    EXPECT_EQ(z->volumeGain, 0.0f);
    group->params.volume = -29.9f;
    group->updateZones();
    EXPECT_EQ(z->volumeGain, std::pow(10.0f, -29.9f / 20.0f));
}

TEST_F(GroupTest, UpdateZonesCarriesTheScalesToEveryZone)
{
    KelZone* a = zone(kEverything);
    KelZone* b = zone(kEverything);
    a->params.attack = 10.0f;
    b->params.attack = 5.0f;
    group->params.attackScale = 2.0f;
    group->updateZones();
    // Scaled attacks are 10 × 2 = 20 and 5 × 2 = 10. The expected coefficients 1 - e^(-1/n) use n
    // = 882 and n = 441, i.e. 44.1 samples per scaled unit.
    EXPECT_FLOAT_EQ(a->attackCoefficient, float(1.0 - std::exp(-1.0 / 882.0)));
    EXPECT_FLOAT_EQ(b->attackCoefficient, float(1.0 - std::exp(-1.0 / 441.0)));
}

TEST_F(GroupTest, ClearingZonesLeavesNoVoicePlayingOrQueuedOnThem)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(1000, 1), 1);
    KelZone* first = fixtures::addZone(instrument, *group, path);
    KelZone* second = fixtures::addZone(instrument, *group, path);
    ASSERT_TRUE(first->isOpened());

    // Voice 0 fades out for a note queued on the group's own zone; voice 1 plays.
    KelVoice* stolen = instrument.getVoice(0);
    ASSERT_TRUE(stolen->start(first, 60, 100, 0));
    // Once voice 0 is being stolen, a start on it fails and queues note 62 on the second zone
    // instead.
    stolen->steal();
    ASSERT_FALSE(stolen->start(second, 62, 100, 0));
    ASSERT_TRUE(stolen->isQueuedNote(62, 0));
    KelVoice* playing = instrument.getVoice(1);
    ASSERT_TRUE(playing->start(second, 64, 100, 0));

    // clearZones must stop the playing voice and the fading one and drop the queued zone, so no
    // voice keeps a zone that is no longer in the group.
    group->clearZones();

    for (KelVoice* voice : instrument.voices)
    {
        EXPECT_FALSE(voice->isActive());
        EXPECT_FALSE(voice->stealing.load());
        EXPECT_EQ(voice->queuedZone, nullptr);
    }
    EXPECT_EQ(group->getNumZones(), 0);
    EXPECT_EQ(group->getCellSize(60, 100), 0);
}

TEST_F(GroupTest, ANoteQueuedOnTheLastZoneOfAResetInstrumentNeverStarts)
{
    fixtures::TempDir dir;
    const std::string path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(1000, 1), 1);
    KelZone* only = fixtures::addZone(instrument, *group, path);
    KelVoice* voice = instrument.getVoice(3);
    ASSERT_TRUE(voice->start(only, 60, 100, 0));
    voice->steal();
    ASSERT_FALSE(voice->start(only, 61, 100, 0));

    // The queued note targets the instrument's only zone; after reset the voice must be inactive
    // with no queued zone.
    instrument.reset();

    EXPECT_FALSE(voice->isActive());
    EXPECT_EQ(voice->queuedZone, nullptr);
}
