// Note-ons and note-offs as the MIDI dispatch hands them to the instrument:
// which zones start on which voices, stealing, exclusive classes, release
// triggers and their decay, the sustain pedal, channels, and the Mono and
// Legato modes.

#include "dsp/KelTables.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControl = 0xB0;

class NoteHandlingTest : public ::testing::Test
{
protected:
    NoteHandlingTest()
    {
        // The test below shows that this fixture plays four notes at once and steals a voice for
        // the fifth.
        fixtures::rebuildInstrument(instrument, { 64, true, false, 4 });
        // A long looping sample, so that voices sound until they are released.
        samplePath = fixtures::writeWave16(dir, "long.wav", std::vector<int16_t>(20000, 8192), 1, 44100,
                                           fixtures::SamplerInfo { 60, { { 100, 19000 } }, std::nullopt });
        // Group 0 comes from rebuildInstrument, so any test that adds zones to main plays them
        // without creating a group.
        main = instrument.getGroup(0);
    }

    // Adds a zone over keys keyLow to keyHigh and velocities 0 to 127, and plays it at the
    // recorded pitch with key 60 as its root. Keys away from 60 therefore sound transposed, which
    // the glide tests use.
    KelZone* zone(KelGroup* group, int32_t keyLow, int32_t keyHigh)
    {
        KelZone* z = fixtures::addZone(instrument, *group, samplePath, { keyLow, keyHigh, 0, 127 });
        EXPECT_TRUE(z->isOpened());
        fixtures::playAsRecorded(*z, 60);
        return z;
    }

    // kelTriggerAlways is the default trigger type; the channel test passes kelTriggerChannel
    // instead.
    KelGroup* group(const char* name, int32_t trigger = kelTriggerAlways)
    {
        KelGroup* g = instrument.addGroup(name);
        g->params.triggerType = trigger;
        return g;
    }

    // A release-trigger group fading over `decayMs`, with one zone on every key that follows the velocity.
    KelZone* releaseTriggerZone(float decayMs)
    {
        KelGroup* releaseGroup = group("Release");
        releaseGroup->params.releaseTrigger = 1;
        releaseGroup->params.releaseTriggerDecay = decayMs;
        KelZone* releaseZone = zone(releaseGroup, 0, 127);
        releaseZone->params.ignoreVelocity = 0;
        return releaseZone;
    }

    // Queues one event and renders a one-sample block around it.
    void send(uint8_t status, uint8_t data1, uint8_t data2, uint8_t channel = 0)
    {
        instrument.queueMidiEvent(status, channel, data1, data2, 0);
        render(1);
    }

    void render(int32_t samples) { fixtures::renderBlock(instrument, 2, samples); }

    int activeCount()
    {
        int n = 0;
        // A voice that is releasing still counts here, as long as it is active.
        for (KelVoice* v : instrument.voices)
            n += v->isActive() ? 1 : 0;
        return n;
    }

    // The active voice playing `key` in zone `z` (any zone when null).
    KelVoice* voiceOf(uint8_t key, const KelZone* z = nullptr)
    {
        for (KelVoice* v : instrument.voices)
            if (v->isActive() && v->getNote() == key && (z == nullptr || v->getZone() == z))
                return v;
        return nullptr;
    }

    KelInstrument instrument;
    // clock holds a reference to instrument, so instrument must be declared before it. It starts
    // at 1000 ms, which is why the first note-on below is stamped 1000.0.
    fixtures::NoteClock clock { instrument, 1000.0 };
    // dir is built before the constructor body runs, so writeWave16 can place the sample in it.
    fixtures::TempDir dir;
    std::string samplePath;
    KelGroup* main = nullptr;
};
} // namespace

TEST_F(NoteHandlingTest, AFifthNoteOnFourVoicesStealsTheOldestAndSoundsAfterItsFade)
{
    zone(main, 0, 127);
    for (uint8_t key : { 60, 62, 64, 65 })
    {
        send(kNoteOn, key, 100);
        // One millisecond between note-ons gives start times of 1000 to 1003, so slot 0 with key
        // 60 is the oldest.
        clock.advance(1.0);
    }
    ASSERT_EQ(activeCount(), 4);
    KelVoice* oldest = instrument.getVoice(0);
    ASSERT_EQ(oldest->getNote(), 60);
    EXPECT_EQ(oldest->getStartTime(), 1000.0);

    send(kNoteOn, 67, 100); // the first fading sample is in this block
    EXPECT_TRUE(oldest->stealing.load());
    EXPECT_TRUE(oldest->isQueuedNote(67, 0));
    // The stolen voice takes the new note's time of 1004, so it becomes the newest voice and is
    // not the next one stolen.
    EXPECT_EQ(oldest->getStartTime(), 1004.0);
    // Together with the block in send, these 42 blocks keep key 60 sounding for 43 single-sample
    // blocks of fade.
    for (int i = 0; i < 42; ++i)
    {
        render(1);
        ASSERT_EQ(oldest->getNote(), 60) << i;
    }
    render(1); // the 44th: the fade ends and the queued note begins
    EXPECT_EQ(oldest->getNote(), 67);
    EXPECT_TRUE(oldest->isActive());
    EXPECT_FALSE(oldest->isReleasing());
    EXPECT_EQ(instrument.lastNote, 67);
    render(1);
    // One block after the queued note starts, its envelope is already at full level.
    EXPECT_EQ(oldest->envelope, 1.0f);
    for (uint8_t key : { 62, 64, 65 })
        EXPECT_NE(voiceOf(key), nullptr);
}

TEST_F(NoteHandlingTest, ANoteOffDuringTheStealingFadeCancelsTheQueuedNote)
{
    zone(main, 0, 127);
    for (uint8_t key : { 60, 62, 64, 65 })
    {
        send(kNoteOn, key, 100);
        clock.advance(1.0);
    }
    send(kNoteOn, 67, 100);
    KelVoice* stolen = instrument.getVoice(0);
    // The note-off comes ten samples into the fade, before the queued note can begin.
    render(10);
    send(kNoteOff, 67, 0);
    EXPECT_FALSE(stolen->isQueuedNote(67, 0));
    // The render is long enough for the fade to finish. With the queue emptied, the voice stops
    // instead of starting key 67.
    render(10000);
    EXPECT_FALSE(stolen->isActive()); // it fell silent and nothing started
    EXPECT_EQ(voiceOf(67), nullptr);
    EXPECT_EQ(activeCount(), 3);
}

TEST_F(NoteHandlingTest, AmongEqualStartTimesTheLowestSlotIsStolen)
{
    zone(main, 0, 127);
    for (uint8_t key : { 60, 62, 64, 65 })
        send(kNoteOn, key, 100); // all within the same millisecond
    send(kNoteOn, 67, 100);
    EXPECT_TRUE(instrument.getVoice(0)->stealing.load());
    for (int32_t slot = 1; slot < 4; ++slot)
        EXPECT_FALSE(instrument.getVoice(slot)->stealing.load());
}

TEST_F(NoteHandlingTest, ReleaseTriggerGroupsStartOnNoteOffAtTheRecordedVelocity)
{
    KelZone* ordinary = zone(main, 0, 127);
    KelGroup* releaseGroup = group("Release");
    releaseGroup->params.releaseTrigger = 1;
    KelZone* releaseZone = zone(releaseGroup, 0, 127);
    releaseZone->params.ignoreVelocity = 0;

    send(kNoteOn, 60, 90);
    EXPECT_EQ(activeCount(), 1);
    KelVoice* played = voiceOf(60, ordinary);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(instrument.noteVelocities[60], 90);
    EXPECT_EQ(instrument.noteOnTimes[60], 1000.0);

    send(kNoteOff, 60, 0);
    EXPECT_TRUE(played->isReleasing());
    KelVoice* release = voiceOf(60, releaseZone);
    ASSERT_NE(release, nullptr);
    // The release voice's gain is computed from the velocity 90 stored for the key at note-on, not
    // from the note-off's velocity of 0.
    EXPECT_EQ(release->velocityGain, getVelocityGain(0, -48, 0, 90));
    // The note-off that started it does not release it, nor does a later one.
    EXPECT_FALSE(release->isReleasing());
    send(kNoteOff, 60, 0);
    EXPECT_FALSE(release->isReleasing());
}

TEST_F(NoteHandlingTest, AReleaseTriggerLosesVelocityWithTheTimeTheKeyWasHeld)
{
    KelZone* releaseZone = releaseTriggerZone(1000.0f);
    // Each case sets the time the key was held and the velocity the release trigger should get,
    // with a 1000 ms decay.
    struct Case
    {
        double heldMs;
        uint8_t velocity;
    };
    // A clock that went backwards counts as no time held: never above the note's velocity.
    const Case cases[] = { { 250.0, 75 }, { 0.0, 100 }, { 999.0, 0 }, { 1000.0, 0 }, { 5000.0, 0 }, { -500.0, 100 } };
    for (const Case& c : cases)
    {
        // The clock is reset for each case so that the negative case really goes backwards.
        // stopAllVoices frees the voices between cases.
        clock.set(10000.0);
        send(kNoteOn, 60, 100);
        clock.advance(c.heldMs);
        send(kNoteOff, 60, 0);
        KelVoice* release = voiceOf(60, releaseZone);
        ASSERT_NE(release, nullptr) << c.heldMs;
        // A fully decayed release trigger still starts, at velocity 0.
        EXPECT_EQ(release->velocityGain, getVelocityGain(0, -48, 0, c.velocity)) << c.heldMs;
        instrument.stopAllVoices();
    }

    // A stored velocity of 0 counts as 127, and the clock may have run backwards far.
    instrument.noteVelocities[61] = 0;
    // The note-on time lies far ahead of the clock at 1000, so the held time is negative and no
    // decay applies. The stored 0 then plays as 127.
    instrument.noteOnTimes[61] = 1.0e12;
    clock.set(1000.0);
    send(kNoteOff, 61, 0);
    KelVoice* release = voiceOf(61, releaseZone);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->velocityGain, getVelocityGain(0, -48, 0, 127));
}

TEST_F(NoteHandlingTest, WithThePedalDownNoteOffsReleaseNothingUntilThePedalGoesUp)
{
    KelZone* ordinary = zone(main, 0, 127);
    KelGroup* releaseGroup = group("Release");
    releaseGroup->params.releaseTrigger = 1;
    zone(releaseGroup, 0, 127);

    // Controller 64 is the MIDI sustain pedal. The value 127 presses it down.
    send(kControl, 64, 127);
    send(kNoteOn, 60, 100);
    send(kNoteOn, 62, 100);
    send(kNoteOff, 60, 0);
    EXPECT_EQ(activeCount(), 2); // no release zones: dropped, not deferred
    KelVoice* held = voiceOf(60, ordinary);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->isReleasing());
    EXPECT_TRUE(held->isSustained());
    // Key 62 is still held, so it is not marked as sustained. Only keys released while the pedal
    // is down are.
    EXPECT_FALSE(voiceOf(62)->isSustained());

    // The value 63 lifts the pedal, so anything below 64 counts as up.
    send(kControl, 64, 63);
    EXPECT_TRUE(held->isReleasing());
    EXPECT_FALSE(voiceOf(62)->isReleasing());
    // The count stays at 2, so lifting the pedal starts no release-trigger voice either. The
    // released voice is still sounding as it fades.
    EXPECT_EQ(activeCount(), 2);
}

TEST_F(NoteHandlingTest, OneShotZonesPlayOnAfterTheirNoteOff)
{
    KelZone* oneShot = zone(main, 0, 127);
    // A one-shot zone ignores its note-off: the voice keeps playing and does not enter release.
    oneShot->params.playMode = kelZoneOneShot;
    send(kNoteOn, 60, 100);
    send(kNoteOff, 60, 0);
    ASSERT_NE(voiceOf(60), nullptr);
    EXPECT_FALSE(voiceOf(60)->isReleasing());
}

TEST_F(NoteHandlingTest, AChannelGroupsVoicesAreReleasedOnlyOnItsChannel)
{
    KelGroup* channelGroup = group("Channel 3", kelTriggerChannel);
    // triggerChannel is zero-based. The voice it starts reports channel 3, while the main group's
    // voice reports 0.
    channelGroup->params.triggerChannel = 2; // MIDI channel 3
    zone(channelGroup, 0, 127);
    KelZone* any = zone(main, 0, 127);

    // The note goes out on channel index 2, which starts both the channel group's zone and the
    // main group's zone.
    send(kNoteOn, 60, 100, 2);
    KelVoice* onThree = nullptr;
    for (KelVoice* v : instrument.voices)
        if (v->isActive() && v->getChannel() == 3)
            onThree = v;
    ASSERT_NE(onThree, nullptr);
    KelVoice* onAny = voiceOf(60, any);
    ASSERT_NE(onAny, nullptr);
    EXPECT_EQ(onAny->getChannel(), 0);

    // The main group's voice reports channel 0, yet it is released by a note-off on another
    // channel than its note-on. The channel voice is not.
    send(kNoteOff, 60, 0, 0); // channel 1: only the voice that takes any channel
    EXPECT_TRUE(onAny->isReleasing());
    EXPECT_FALSE(onThree->isReleasing());
    send(kNoteOff, 60, 0, 2);
    EXPECT_TRUE(onThree->isReleasing());
}

TEST_F(NoteHandlingTest, MonoFastReleasesEverySoundingVoiceWhicheverGroup)
{
    // Zones sit in two different groups on keys 50 and 60–70. The fast release therefore crosses
    // group boundaries.
    instrument.params.playMode = kelPlayModeMono;
    KelGroup* other = group("Other");
    zone(other, 50, 50);
    zone(main, 60, 70);
    send(kNoteOn, 50, 100);
    KelVoice* first = voiceOf(50);
    ASSERT_NE(first, nullptr);
    send(kNoteOn, 60, 100);
    EXPECT_TRUE(first->fastReleasing.load());
    ASSERT_NE(voiceOf(60), nullptr);
    EXPECT_NE(voiceOf(60), first);
    EXPECT_FALSE(voiceOf(60)->isReleasing());
}

TEST_F(NoteHandlingTest, MonoGlidesFromTheLastNote)
{
    instrument.setSampleRate(48000.0f);
    instrument.params.playMode = kelPlayModeMono;
    // At 48000 Hz, 100 ms of glide is 4800 samples. 4900 samples of rendering is enough for the
    // ratio to reach its target of 1.
    instrument.params.glideTime = 100.0f;
    zone(main, 0, 127);
    send(kNoteOn, 60, 100);
    send(kNoteOn, 67, 100);
    KelVoice* glider = voiceOf(67);
    ASSERT_NE(glider, nullptr);
    EXPECT_EQ(glider->glideTarget, 1.0f);
    EXPECT_LT(glider->glideRatio, 1.0f);
    // Going from 60 to 67, the glide starts between seven semitones below and the target pitch.
    EXPECT_GT(glider->glideRatio, semitonesToRatio(-7.0f));
    render(4900);
    EXPECT_EQ(glider->glideRatio, 1.0f);
}

TEST_F(NoteHandlingTest, LegatoReusesTheHeldVoiceWhichOnlyTheSecondKeyReleases)
{
    instrument.params.playMode = kelPlayModeLegato;
    // At the default rate, 10 ms is 441 samples, so the 1000 samples rendered below finish the
    // glide.
    instrument.params.glideTime = 10.0f;
    zone(main, 0, 127);
    send(kNoteOn, 60, 100);
    KelVoice* held = voiceOf(60);
    ASSERT_NE(held, nullptr);
    clock.advance(5.0);
    // The held voice is retuned instead of starting a new one. It takes the new start time of 1005
    // ms and glides up the four semitones from 60 to 64.
    send(kNoteOn, 64, 100);
    EXPECT_EQ(activeCount(), 1);
    EXPECT_EQ(held->getNote(), 64);
    EXPECT_EQ(held->getStartTime(), 1005.0);
    EXPECT_EQ(held->glideTarget, semitonesToRatio(4.0f));
    render(1000);
    EXPECT_EQ(held->glideRatio, semitonesToRatio(4.0f));

    // Releasing the first key does nothing, because the voice now belongs to key 64.
    send(kNoteOff, 60, 0);
    EXPECT_FALSE(held->isReleasing());
    send(kNoteOff, 64, 0);
    EXPECT_TRUE(held->isReleasing());

    // A released voice is not taken over: the next note gets a voice of its own.
    send(kNoteOn, 65, 100);
    EXPECT_EQ(activeCount(), 2);
}

TEST_F(NoteHandlingTest, VelocityModulationSetsTheDepthEvenWithoutAZone)
{
    // With velocity as the modulation source, a note-on sets lfoDepth even on key 100, where no
    // zone lies.
    instrument.params.modSource = kelModSourceVelocity;
    instrument.params.velocityCurve = kelVelocityCurveStrong;
    zone(main, 0, 10);
    send(kNoteOn, 100, 127);
    EXPECT_EQ(activeCount(), 0);
    EXPECT_EQ(instrument.params.lfoDepth, 1.0f);
    send(kNoteOn, 100, 1);
    // With this curve, velocity 127 gives full depth 1 and velocity 1 gives 1/127.
    EXPECT_EQ(instrument.params.lfoDepth, 0.00787402f);
}

TEST_F(NoteHandlingTest, ExclusiveZonesSilenceEachOther)
{
    KelZone* a = zone(main, 60, 60);
    KelZone* b = zone(main, 62, 62);
    KelZone* c = zone(main, 64, 64);
    // a and b share exclusive class 5. c keeps class 0.
    a->params.exclusiveGroup = 5;
    b->params.exclusiveGroup = 5;
    send(kNoteOn, 60, 100);
    send(kNoteOn, 64, 100); // exclusive id 0 silences nothing
    EXPECT_FALSE(voiceOf(60)->isReleasing());
    send(kNoteOn, 62, 100);
    // Starting b fast-releases a's voice. The new voice and c's voice play on untouched.
    EXPECT_TRUE(voiceOf(60)->fastReleasing.load());
    EXPECT_FALSE(voiceOf(62)->isReleasing());
    EXPECT_FALSE(voiceOf(64, c)->isReleasing());
}

TEST_F(NoteHandlingTest, StackStartsEveryZoneOfTheCellAndOtherSelectionsOne)
{
    KelZone* a = zone(main, 0, 127);
    KelZone* b = zone(main, 50, 70);
    // With the default selection, both zones that cover key 60 start together.
    send(kNoteOn, 60, 100);
    EXPECT_NE(voiceOf(60, a), nullptr);
    EXPECT_NE(voiceOf(60, b), nullptr);
    instrument.stopAllVoices();

    main->params.zoneSelection = kelSelectionRoundRobin;
    send(kNoteOn, 60, 100);
    EXPECT_EQ(activeCount(), 1);
    EXPECT_NE(voiceOf(60, b), nullptr); // the first round-robin pick is index 1
}

TEST_F(NoteHandlingTest, VelocityAndTimeAreRecordedOnlyWhileAGroupIsActive)
{
    zone(main, 0, 127);
    // With a manual trigger and the group deactivated, no group is active. The note-on then
    // records nothing, and the defaults of 127 and 0.0 stay.
    main->params.triggerType = kelTriggerManual;
    instrument.deactivateGroup(main);
    clock.set(5000.0);
    send(kNoteOn, 60, 90);
    EXPECT_EQ(activeCount(), 0);
    EXPECT_EQ(instrument.noteVelocities[60], 127);
    EXPECT_EQ(instrument.noteOnTimes[60], 0.0);

    instrument.activateGroup(main);
    send(kNoteOn, 60, 90);
    EXPECT_EQ(instrument.noteVelocities[60], 90);
    EXPECT_EQ(instrument.noteOnTimes[60], 5000.0);
}

// ---- The note clock: the audio the instrument has rendered ---------------------------

TEST_F(NoteHandlingTest, AReleaseTriggerFadesWithTheRenderedTimeWhateverTheWallClockOrTheBlocks)
{
    KelZone* releaseZone = releaseTriggerZone(1000.0f);
    struct Case
    {
        // Each case holds the key for heldSamples at a given rate and block size. heldSamples /
        // rate / 1000 ms gives the expected velocity: 22050 at 44100 Hz is 500 ms, which leaves
        // 50.
        float rate;
        int32_t heldSamples; // from the note-on's block to the note-off's
        int32_t blockSize;
        uint8_t velocity;
    };
    const Case cases[] = {
        { 44100.0f, 11025, 512, 75 },  { 44100.0f, 11025, 1, 75 }, { 48000.0f, 12000, 4096, 75 },
        { 44100.0f, 22050, 300, 50 },  { 44100.0f, 44100, 512, 0 }, { 96000.0f, 9600, 64, 90 },
    };
    // The wall clock runs far ahead meanwhile, as an offline bounce's does not.
    fixtures::ScopedFixedClock wall(0.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.heldSamples << " samples at " << c.rate << " Hz in blocks of "
                                        << c.blockSize);
        instrument.setSampleRate(c.rate);
        send(kNoteOn, 60, 100);
        // The note-on already rendered one sample, so heldSamples − 1 more samples put the
        // note-off's block exactly heldSamples after the note-on's block.
        fixtures::renderBlocks(instrument, 2, c.heldSamples - 1, c.blockSize);
        // A jump of a whole minute would fully decay the release trigger if wall time were used.
        // The expected velocities show that only rendered samples count.
        wall.advance(60000.0);
        send(kNoteOff, 60, 0);
        KelVoice* release = voiceOf(60, releaseZone);
        ASSERT_NE(release, nullptr);
        EXPECT_EQ(release->velocityGain, getVelocityGain(0, -48, 0, c.velocity));
        instrument.stopAllVoices();
    }
}

TEST_F(NoteHandlingTest, NotesOfOneBlockShareItsTimeAndTheOlderChordIsStolenFirst)
{
    zone(main, 0, 127);
    // Two chords of two notes, each spread over one block, 100 ms apart.
    instrument.queueMidiEvent(kNoteOn, 0, 60, 100, 10);
    // Offsets 10 and 300 land in the same 512-sample block, and both notes get that block's start
    // time.
    instrument.queueMidiEvent(kNoteOn, 0, 62, 100, 300);
    render(512);
    render(4410);
    instrument.queueMidiEvent(kNoteOn, 0, 64, 100, 0);
    instrument.queueMidiEvent(kNoteOn, 0, 65, 100, 200);
    render(512);
    ASSERT_EQ(activeCount(), 4);
    EXPECT_EQ(voiceOf(60)->getStartTime(), voiceOf(62)->getStartTime());
    EXPECT_EQ(voiceOf(64)->getStartTime(), voiceOf(65)->getStartTime());
    // 4922 samples at 44100 Hz are 111.6 ms, and the assertion expects whole milliseconds, 111.
    EXPECT_EQ(voiceOf(64)->getStartTime() - voiceOf(60)->getStartTime(), 111.0); // 512 + 4410 samples

    // Each new note steals the oldest voice; among equal times the lowest slot.
    const uint8_t stolen[] = { 60, 62, 64, 65 };
    // Stealing runs oldest chord first and lowest slot within a chord. Each stolen voice takes a
    // new time, so the next note passes it over.
    for (int n = 0; n < 4; ++n)
    {
        KelVoice* victim = voiceOf(stolen[n]);
        ASSERT_NE(victim, nullptr) << n;
        send(kNoteOn, uint8_t(70 + n), 100);
        EXPECT_TRUE(victim->stealing.load()) << "key " << int(stolen[n]);
        EXPECT_TRUE(victim->isQueuedNote(uint8_t(70 + n), 0)) << "key " << int(stolen[n]);
        render(10);
    }
}

TEST_F(NoteHandlingTest, AtANewSampleRateTheNoteClockCountsOnFromTheTimeReached)
{
    // The note clock starts at 1000 ms. One second rendered at each rate brings it to 3000.
    render(44100); // 1000 ms at 44100 Hz
    // The rate change does not rescale the 1000 ms already counted. Only later samples are
    // converted at the new rate.
    instrument.setSampleRate(22050.0f);
    render(22050); // and 1000 ms at 22050 Hz
    send(kNoteOn, 60, 100);
    EXPECT_EQ(instrument.noteOnTimes[60], 3000.0);
}

TEST_F(NoteHandlingTest, AKeyNeverPressedCountsAsHeldLongAgoEvenInTheFirstBlocks)
{
    KelInstrument fresh;
    fixtures::rebuildInstrument(fresh, { 64, true, false, 4 });
    KelGroup* releaseGroup = fresh.getGroup(0);
    releaseGroup->params.releaseTrigger = 1;
    // Only 512 samples, about 11.6 ms, are rendered before the note-off, far less than the 2000 ms
    // decay. The expected velocity of 0 shows that the unpressed key counts as fully decayed
    // anyway.
    releaseGroup->params.releaseTriggerDecay = 2000.0f;
    KelZone* releaseZone = fixtures::addZone(fresh, *releaseGroup, samplePath);
    fixtures::playAsRecorded(*releaseZone, 60);
    releaseZone->params.ignoreVelocity = 0;

    // A note-off for a key never pressed, as hosts send when playback stops.
    fixtures::renderBlock(fresh, 2, 512);
    fresh.queueMidiEvent(kNoteOff, 0, 61, 0, 0);
    // The one-sample block processes the note-off. The loop below takes the last active voice,
    // which can only be the release trigger, because nothing else was played.
    fixtures::renderBlock(fresh, 2, 1);
    KelVoice* release = nullptr;
    for (KelVoice* v : fresh.voices)
        if (v->isActive())
            release = v;
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->velocityGain, getVelocityGain(0, -48, 0, 0));
}
