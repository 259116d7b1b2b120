/*
 * Tests how KelInstrument takes MIDI: the queue calls check each event and store it with a sample
 * offset, and processMidi, called once per sample with a flag on the block's last sample,
 * dispatches in queue order every event that is due, holding back all events behind one that is
 * not yet due. Controller and program triggers are evaluated before their own event is applied, so
 * they see the previous state. Controllers set gain, pan, pitch bend, envelope scales, filter
 * cutoff, reverb send and LFO depth, and notify the delegate; changes of the active groups notify
 * it separately. MidiVoiceTest adds four in-memory voices for the pedal and reset controllers.
 */
#include "dsp/KelTables.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
// Status bytes with the channel nibble zero; the channel is passed separately and the instrument
// joins the two, as 0xC5 with channel 0x13 becomes 0xC3.
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kPolyPressure = 0xA0;

class MidiTest : public ::testing::Test
{
protected:
    // The instrument reports to a RecordingDelegate, whose notice counts the tests read and reset
    // with forget().
    MidiTest() { instrument.setDelegate(&delegate); }

    void queue(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset = 0, uint8_t channel = 0)
    {
        // queueMidiEvent takes the channel second and the offset last, unlike this helper's order.
        instrument.queueMidiEvent(status, channel, data1, data2, offset);
    }

    // Queues one event and dispatches it in a block of its own.
    void send(uint8_t status, uint8_t data1, uint8_t data2, uint8_t channel = 0)
    {
        queue(status, data1, data2, 0, channel);
        // Sixteen samples are enough because an event at offset 0 is due at the first sample.
        fixtures::dispatchBlock(instrument, 16);
    }

    // Runs one block and returns the first sample after whose dispatch `happened` holds (-1: never).
    int32_t firstSampleWhere(int32_t blockSize, const std::function<bool()>& happened)
    {
        int32_t first = -1;
        for (int32_t i = 0; i < blockSize; ++i)
        {
            // The last sample is flagged so that events beyond the block, or with negative
            // offsets, are dispatched there, as the tests below expect.
            instrument.processMidi(i, i == blockSize - 1);
            if (first < 0 && happened())
                first = i;
        }
        return first;
    }

    // The instrument's groups are replaced by the test's own, all inactive.
    KelGroup* group(const char* name, int32_t trigger)
    {
        KelGroup* g = instrument.addGroup(name);
        // triggerType is a plain int, so tests can also pass values outside the kelTrigger
        // constants, such as 17.
        g->params.triggerType = trigger;
        return g;
    }

    // The list keeps activation order, and the tests compare whole vectors, so the order matters.
    std::vector<KelGroup*> active() { return instrument.getActiveGroups(); }

    KelInstrument instrument;
    fixtures::RecordingDelegate delegate;
};

// An in-memory instrument with one opened zone, whose voices the test starts by hand.
class MidiVoiceTest : public MidiTest
{
protected:
    MidiVoiceTest()
    {
        // Disk streaming off keeps the samples in memory; the settings are applied before
        // createVoices, giving four voices in slots 0 to 3.
        instrument.params.requestedDiskStreaming = 0;
        instrument.params.requestedPolyphony = 4;
        instrument.applyRequestedSettings();
        instrument.createVoices();
        // The zone plays a mono 2000-frame ramp written to a temporary directory that lives as
        // long as the fixture.
        zone = fixtures::addZone(instrument, *instrument.getGroup(0),
                                 fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(2000, 1), 1));
    }

    KelVoice* play(int32_t slot, uint8_t key)
    {
        KelVoice* voice = instrument.getVoice(slot);
        // Velocity 100 and offset 0; a failed start is reported, but the voice is still returned.
        EXPECT_TRUE(voice->start(zone, key, 100, 0));
        return voice;
    }

    fixtures::TempDir dir;
    KelZone* zone = nullptr;
};
} // namespace

TEST_F(MidiTest, AnEventWithALaterOffsetHoldsBackTheEventsQueuedAfterIt)
{
    // The program change at offset 100 is queued first, so the controller due at 10 has to wait
    // behind it and both arrive at sample 100.
    queue(kProgram, 5, 0, 100);
    queue(kControl, 7, 0, 10);
    int32_t programAt = -1;
    int32_t gainAt = -1;
    for (int32_t i = 0; i < 512; ++i)
    {
        instrument.processMidi(i, i == 511);
        if (programAt < 0 && instrument.program == 5)
            programAt = i;
        // Controller 7 at value 0 sets a gain of -60 dB, as the volume test below shows.
        if (gainAt < 0 && instrument.params.gain == -60.0f)
            gainAt = i;
    }
    EXPECT_EQ(programAt, 100);
    EXPECT_EQ(gainAt, 100);
}

TEST_F(MidiTest, EventsBeyondTheBlockOrWithNegativeOffsetsWaitForItsLastSample)
{
    // Offset 5000 lies past the 512-sample block and -7 lies before it; both land on sample 511,
    // the one flagged as last.
    queue(kProgram, 5, 0, 5000);
    EXPECT_EQ(firstSampleWhere(512, [&] { return instrument.program == 5; }), 511);
    queue(kProgram, 6, 0, -7);
    EXPECT_EQ(firstSampleWhere(512, [&] { return instrument.program == 6; }), 511);
}

TEST_F(MidiTest, EventsAreDispatchedInQueueOrderAtTheirOffsets)
{
    queue(kProgram, 1, 0, 3);
    queue(kProgram, 2, 0, 3);
    queue(kProgram, 3, 0, 8);
    std::vector<int32_t> programs;
    for (int32_t i = 0; i < 16; ++i)
    {
        instrument.processMidi(i, i == 15);
        programs.push_back(instrument.program);
    }
    // Both offset-3 events run at sample 3, so program 1 is never seen; program 3 waits until
    // sample 8.
    EXPECT_EQ(programs, (std::vector<int32_t> { 0, 0, 0, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3 }));
    EXPECT_TRUE(instrument.dispatchQueue.empty());
}

TEST_F(MidiTest, OffsetMinusOneMeansTheTimeSinceTheBlockBegan)
{
    fixtures::ScopedFixedClock clock(1000.0);
    instrument.setSampleRate(48000.0f);
    // processMidi at sample 0 records the block's start time from the fixed clock.
    instrument.processMidi(0, false); // the block begins at 1000 ms
    EXPECT_EQ(instrument.blockStartTime, 1000.0);

    clock.set(1005.0);
    // Offset -1 is turned into the time since the block began: 5 ms at 48000 Hz is 240 samples.
    std::thread editor([&] { instrument.queueMidiEvent(kProgram, 0, 9, 0, -1); });
    editor.join();
    for (int32_t i = 1; i < 512; ++i)
        instrument.processMidi(i, i == 511);
    EXPECT_EQ(instrument.program, 0); // queued after the take-over: waits for the next block
    ASSERT_EQ(instrument.getQueuedEventCount(), 1u);
    EXPECT_EQ(instrument.midiQueue[0].sampleOffset, 240);

    // In the next block the event becomes due at its stored offset, sample 240.
    EXPECT_EQ(firstSampleWhere(512, [&] { return instrument.program == 9; }), 240);
}

TEST_F(MidiTest, OffsetMinusOneBeforeAnyBlockOrFarLaterStillFitsAnOffset)
{
    fixtures::ScopedFixedClock clock(1.0e12);
    // With no block yet, the elapsed time is huge, so the offset is clamped to INT32_MAX and the
    // event waits for the last sample of a block, 63 here.
    instrument.queueMidiEvent(kProgram, 0, 9, 0, -1);
    ASSERT_EQ(instrument.getQueuedEventCount(), 1u);
    EXPECT_EQ(instrument.midiQueue[0].sampleOffset, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(firstSampleWhere(64, [&] { return instrument.program == 9; }), 63);
}

TEST_F(MidiTest, DataBytesAbove127AreDropped)
{
    instrument.queueMidiEvent(kControl, 0, 200, 5, 0);
    instrument.queueMidiEvent(kControl, 0, 7, 128, 0);
    // Any data byte above 127 gets the event refused, including a raw message whose first data
    // byte is 0x80.
    instrument.queueMidiEvent(kNoteOn, 0, 255, 255, 0);
    const uint8_t message[3] = { 0x93, 0x80, 0x40 };
    instrument.queueMidiMessage(message, 0);
    EXPECT_EQ(instrument.getQueuedEventCount(), 0u);

    instrument.queueMidiEvent(kControl, 0, 127, 127, 0);
    EXPECT_EQ(instrument.getQueuedEventCount(), 1u);
    // Nibble and channel each keep their own four bits.
    instrument.queueMidiEvent(0xC5, 0x13, 1, 0, 0);
    ASSERT_EQ(instrument.getQueuedEventCount(), 2u);
    EXPECT_EQ(instrument.midiQueue[1].status, 0xC3);
}

TEST_F(MidiTest, QueueMidiMessageSplitsStatusAndChannel)
{
    const uint8_t message[3] = { 0xC3, 7, 0 };
    // The message's status byte carries the channel, and 12 is kept as the sample offset.
    instrument.queueMidiMessage(message, 12);
    ASSERT_EQ(instrument.getQueuedEventCount(), 1u);
    EXPECT_EQ(instrument.midiQueue[0].status, 0xC3);
    EXPECT_EQ(instrument.midiQueue[0].data1, 7);
    EXPECT_EQ(instrument.midiQueue[0].sampleOffset, 12);
    fixtures::dispatchBlock(instrument, 16);
    EXPECT_EQ(instrument.program, 7);
}

TEST_F(MidiTest, HostMessagesOfOneToThreeBytesAreQueuedWithMissingDataAsZero)
{
    const uint8_t bytes[4] = { 0xD2, 0x45, 0x33, 0x11 };
    struct Case
    {
        int32_t size;
        bool queued;
        uint8_t data1;
        uint8_t data2;
    };
    // Zero bytes and four bytes are refused; one to three bytes keep status 0xD2 and fill the
    // absent data bytes with zero.
    const Case cases[] = {
        { 0, false, 0, 0 },
        { 1, true, 0, 0 },
        { 2, true, 0x45, 0 },
        { 3, true, 0x45, 0x33 },
        { 4, false, 0, 0 }, // longer (system exclusive) messages are not the engine's
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        instrument.midiQueue.clear();
        EXPECT_EQ(instrument.queueMidiBytes(bytes, c.size, 9), c.queued);
        ASSERT_EQ(instrument.getQueuedEventCount(), c.queued ? 1u : 0u);
        if (!c.queued)
            continue;
        EXPECT_EQ(instrument.midiQueue[0].status, 0xD2);
        EXPECT_EQ(instrument.midiQueue[0].data1, c.data1);
        EXPECT_EQ(instrument.midiQueue[0].data2, c.data2);
        EXPECT_EQ(instrument.midiQueue[0].sampleOffset, 9);
    }
    // A null buffer is refused even with a valid size.
    EXPECT_FALSE(instrument.queueMidiBytes(nullptr, 3, 0));
}

TEST_F(MidiTest, EventsStayQueuedUntilABlockTakesThemOver)
{
    queue(kProgram, 4, 0);
    queue(kProgram, 5, 0);
    EXPECT_EQ(instrument.getQueuedEventCount(), 2u);
    EXPECT_EQ(instrument.program, 0);
    // A one-sample block still takes over both events; program 5 wins because it is dispatched
    // last.
    fixtures::dispatchBlock(instrument, 1);
    EXPECT_EQ(instrument.getQueuedEventCount(), 0u);
    EXPECT_EQ(instrument.program, 5);
}

TEST_F(MidiTest, AKeyswitchEmptiesTheActiveListAndLaterGroupsComeBack)
{
    // deleteGroups removes the default group, so only the test's groups take part.
    instrument.deleteGroups();
    KelGroup* always = group("A", kelTriggerAlways);
    KelGroup* keyswitch = group("B", kelTriggerNote);
    keyswitch->params.triggerKey = 24;
    KelGroup* later = group("C", kelTriggerAlways);

    // The keyswitch press empties the list and activates its own group; C, after it in the list,
    // is still evaluated and joins, while A, before it, stays out.
    send(kNoteOn, 24, 100);
    EXPECT_EQ(active(), (std::vector<KelGroup*> { keyswitch, later }));
    EXPECT_EQ(always->params.active, 0);

    // At the next event the Always group A is evaluated again and is appended behind the groups
    // already active.
    send(kControl, 20, 1);
    EXPECT_EQ(active(), (std::vector<KelGroup*> { keyswitch, later, always }));
}

TEST_F(MidiTest, ANoteOnWithVelocityZeroIsAKeyswitchPressToo)
{
    instrument.deleteGroups();
    KelGroup* always = group("A", kelTriggerAlways);
    KelGroup* keyswitch = group("B", kelTriggerNote);
    keyswitch->params.triggerKey = 24;
    send(kControl, 20, 1);
    EXPECT_EQ(active(), std::vector<KelGroup*> { always });

    // Velocity 0 still counts as pressing the key, so the list becomes the keyswitch group alone.
    send(kNoteOn, 24, 0);
    EXPECT_EQ(active(), std::vector<KelGroup*> { keyswitch });
    // A note-off of the key is no keyswitch.
    send(kNoteOff, 24, 0);
    // The Always group returns at that event, appended after the keyswitch group.
    EXPECT_EQ(active(), (std::vector<KelGroup*> { keyswitch, always }));
}

TEST_F(MidiTest, AControllerTriggerActsAtTheEventAfterTheController)
{
    instrument.deleteGroups();
    KelGroup* g = group("Wheel", kelTriggerController);
    g->params.triggerController = 1;
    g->params.triggerValueLow = 64;
    g->params.triggerValueHigh = 127;

    // Triggers are evaluated before the event updates the controller, so value 64 takes effect one
    // event later, and value 10 likewise only at the note-off.
    send(kControl, 1, 64);
    EXPECT_FALSE(instrument.isGroupActive(g));
    send(kNoteOn, 60, 100);
    EXPECT_TRUE(instrument.isGroupActive(g));
    send(kControl, 1, 10);
    EXPECT_TRUE(instrument.isGroupActive(g));
    send(kNoteOff, 60, 0);
    EXPECT_FALSE(instrument.isGroupActive(g));
}

TEST_F(MidiTest, AControllerTriggerOutsideTheTableIsFalse)
{
    instrument.deleteGroups();
    // Indices outside 0..127 cannot read the controller table, so even a -1000..1000 range never
    // matches; each group is forced active first to show that an event removes it.
    for (int32_t controller : { -1, 128, 100000, std::numeric_limits<int32_t>::min() })
    {
        KelGroup* g = group("Odd", kelTriggerController);
        g->params.triggerController = controller;
        g->params.triggerValueLow = -1000;
        g->params.triggerValueHigh = 1000;
        instrument.activateGroup(g);
    }
    send(kControl, 1, 64);
    EXPECT_TRUE(active().empty());
    // Group 0 is now the first of these groups, with controller -1; a direct evaluation leaves it
    // out too.
    instrument.evaluateGroupTrigger(instrument.getGroup(0));
    EXPECT_TRUE(active().empty());
}

TEST_F(MidiTest, ProgramChannelAndManualTriggers)
{
    instrument.deleteGroups();
    KelGroup* program = group("P", kelTriggerProgram);
    program->params.triggerProgram = 5;
    KelGroup* channel = group("C", kelTriggerChannel);
    channel->params.triggerChannel = 2;
    KelGroup* manual = group("M", kelTriggerManual);
    KelGroup* unknown = group("U", 17);
    instrument.activateGroup(manual);
    instrument.activateGroup(unknown);

    // The program change arrives on channel 2.
    send(kProgram, 5, 0, 2);
    EXPECT_FALSE(instrument.isGroupActive(program)); // the trigger saw the old program
    EXPECT_TRUE(instrument.isGroupActive(channel));  // every event counts for a channel
    // The note-on on channel 0 lets the program group see program 5 and drops the channel group;
    // the manual and unknown triggers keep the state they were given.
    send(kNoteOn, 60, 100, 0);
    EXPECT_TRUE(instrument.isGroupActive(program));
    EXPECT_FALSE(instrument.isGroupActive(channel));
    EXPECT_TRUE(instrument.isGroupActive(manual));
    EXPECT_TRUE(instrument.isGroupActive(unknown));
}

TEST_F(MidiTest, ADisabledGroupLeavesAtTheNextEventWithOneNotice)
{
    KelGroup* g = instrument.getGroup(0);
    ASSERT_TRUE(instrument.isGroupActive(g));
    // Disabling only sets the flag; nothing changes until an event runs the triggers.
    g->params.disabled = 1;
    delegate.forget();

    send(kPitchBend, 0, 64);
    EXPECT_FALSE(instrument.isGroupActive(g));
    EXPECT_EQ(g->params.active, 0);
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 1);

    send(kNoteOn, 60, 100); // an "Always" group that is disabled stays out
    EXPECT_FALSE(instrument.isGroupActive(g));
    // No second notice, because nothing changed.
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 1);
}

TEST_F(MidiTest, EvaluateGroupTriggerAppliesControllerAndProgramRulesAtOnce)
{
    instrument.deleteGroups();
    KelGroup* wheel = group("Wheel", kelTriggerController);
    wheel->params.triggerValueLow = 1;
    wheel->params.triggerValueHigh = 127;
    KelGroup* program = group("P", kelTriggerProgram);
    program->params.triggerProgram = 0;
    KelGroup* always = group("A", kelTriggerAlways);

    // controllerValues is written directly, with no event, and evaluateGroupTrigger applies it at
    // once; program 0 matches the instrument's starting program.
    instrument.controllerValues[1] = 30;
    for (KelGroup* g : { wheel, program, always })
        instrument.evaluateGroupTrigger(g);
    // The Always group is not added by evaluateGroupTrigger.
    EXPECT_EQ(active(), (std::vector<KelGroup*> { wheel, program }));

    instrument.controllerValues[1] = 0;
    instrument.evaluateGroupTrigger(wheel);
    EXPECT_EQ(active(), std::vector<KelGroup*> { program });
}

TEST_F(MidiTest, ActivationNoticesOnlyForRealChanges)
{
    KelGroup* first = instrument.getGroup(0);
    KelGroup* second = instrument.addGroup("Second");
    delegate.forget();

    // None of these four calls changes anything, and null is ignored, so no notice is sent.
    instrument.activateGroup(first);       // already active
    instrument.deactivateGroup(second);    // not active
    instrument.activateGroup(nullptr);
    instrument.deactivateGroup(nullptr);
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 0);

    instrument.activateGroup(second);
    EXPECT_EQ(second->params.active, 1);
    instrument.deactivateGroup(first);
    EXPECT_EQ(first->params.active, 0);
    EXPECT_EQ(active(), std::vector<KelGroup*> { second });
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 2);

    // clearActiveGroups resets each group's active flag but sends no notice.
    instrument.clearActiveGroups();
    EXPECT_TRUE(active().empty());
    EXPECT_EQ(second->params.active, 0);
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 2);
}

TEST_F(MidiTest, GroupAccessorsAndTheCurrentGroup)
{
    KelGroup* second = instrument.addGroup("Second");
    EXPECT_EQ(instrument.getNumGroups(), 2);
    EXPECT_EQ(instrument.getGroup(1), second);
    EXPECT_EQ(instrument.getGroup(2), nullptr);
    EXPECT_EQ(instrument.getGroup(-1), nullptr);
    instrument.setCurrentGroupIndex(0);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    // An index with no group leaves no current group, and the index then reads -1.
    instrument.setCurrentGroupIndex(5);
    EXPECT_EQ(instrument.getCurrentGroup(), nullptr);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), -1);
    KelGroup stranger;
    // A group that is not in the instrument's list also gives index -1.
    instrument.currentGroup = &stranger;
    EXPECT_EQ(instrument.getCurrentGroupIndex(), -1);
    // Cleared before stranger goes out of scope, so the instrument keeps no pointer to it.
    instrument.currentGroup = nullptr;
}

TEST_F(MidiTest, SelectingAGroupLeavesItTheOnlyActiveAndTheCurrentGroup)
{
    KelGroup* first = instrument.getGroup(0);
    KelGroup* second = instrument.addGroup("Second");
    KelGroup* third = instrument.addGroup("Third");
    instrument.activateGroup(third);
    instrument.activateGroup(second);
    instrument.setCurrentGroupIndex(1);
    delegate.forget();

    // The current group chosen again: the others leave the list.
    EXPECT_TRUE(instrument.selectGroup(1));
    EXPECT_EQ(active(), std::vector<KelGroup*> { second });
    EXPECT_EQ(instrument.getCurrentGroup(), second);
    EXPECT_EQ(first->params.active, 0);
    EXPECT_EQ(second->params.active, 1);
    EXPECT_EQ(third->params.active, 0);
    // Reselecting the current group still notifies once, since the list changed.
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 1);

    EXPECT_TRUE(instrument.selectGroup(2));
    EXPECT_EQ(active(), std::vector<KelGroup*> { third });
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 2);
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 2);

    // An index that names no group changes nothing and tells nobody.
    for (int32_t index : { -1, 3 })
    {
        EXPECT_FALSE(instrument.selectGroup(index));
        EXPECT_EQ(active(), std::vector<KelGroup*> { third });
        EXPECT_EQ(instrument.getCurrentGroup(), third);
    }
    EXPECT_EQ(delegate.activeGroupsChangedCount.load(), 2);
}

TEST_F(MidiTest, VolumeExpressionAndPanControllers)
{
    send(kControl, 7, 0);
    // Controller 7 at 0 gives -60 dB of gain, an amplitude of 10^-3.
    EXPECT_EQ(instrument.params.gain, -60.0f);
    EXPECT_EQ(instrument.volumeTarget, std::pow(10.0f, -3.0f));
    send(kControl, 11, 0);
    // Expression changes only volumeTarget; gain keeps its controller 7 value.
    EXPECT_EQ(instrument.volumeTarget, std::pow(10.0f, -1.5f));
    EXPECT_EQ(instrument.params.gain, -60.0f);
    send(kControl, 10, 64);
    EXPECT_EQ(instrument.params.pan, 0.0f);
    EXPECT_EQ(instrument.volumeTarget, std::pow(10.0f, -3.0f));

    struct Case
    {
        uint8_t controller, value;
        float pan;
    };
    // Pan is (value - 64) / 64 from controller 10 or 8: 127 gives 63/64 = 0.984375 and 96 gives
    // 32/64 = 0.5.
    for (const Case& c : { Case { 10, 0, -1.0f }, Case { 8, 127, 0.984375f }, Case { 8, 96, 0.5f } })
    {
        send(kControl, c.controller, c.value);
        EXPECT_EQ(instrument.params.pan, c.pan);
    }
    // panGainLeft here follows the last case, pan 0.5.
    EXPECT_EQ(instrument.panGainLeft, 0.5f);
    send(kControl, 7, 127);
    EXPECT_EQ(instrument.params.gain, 0.0f);
    // The raw controller value is stored as well.
    EXPECT_EQ(instrument.controllerValues[7], 127);
}

TEST_F(MidiTest, PitchBendUsesTheTableAndTheBendRange)
{
    // The bend value is data2 × 128 + data1; 0x00, 0x40 gives 8192, the centre, so the pitch
    // factor is exactly 1.
    send(kPitchBend, 0x00, 0x40);
    EXPECT_EQ(instrument.pitchTarget, 1.0f);
    send(kPitchBend, 0x7F, 0x7F);
    // 16383 / 8192 - 1 = 0.99987793; x 2 = 1.99975586 semitones, read as 199 whole cents.
    EXPECT_EQ(instrument.pitchTarget, centTable[2400 + 199]);
    EXPECT_FLOAT_EQ(instrument.pitchTarget, float(std::pow(2.0, 199.0 / 1200.0)));
    // Value 0 is -1 × 2 semitones, -200 cents; centTable keeps 0 cents at index 2400.
    send(kPitchBend, 0x00, 0x00);
    EXPECT_EQ(instrument.pitchTarget, centTable[2400 - 200]);
    EXPECT_EQ(instrument.getPitchBend(), 0.0f);

    // Data entry 0 leaves the range at its 2-semitone default; 12 sets it, but the pitch target
    // keeps the old bend until the next bend event.
    send(kControl, 6, 0);
    EXPECT_EQ(instrument.bendRange, 2);
    send(kControl, 6, 12);
    EXPECT_EQ(instrument.bendRange, 12);
    EXPECT_EQ(instrument.pitchTarget, centTable[2400 - 200]); // from the next bend on
    send(kPitchBend, 0x7F, 0x7F);
    // 16383 with a range of 12 is 11.9985 semitones, read as 1199 whole cents, just under an
    // octave.
    EXPECT_EQ(instrument.pitchTarget, centTable[2400 + 1199]);
    EXPECT_NEAR(instrument.pitchTarget, 2.0f, 0.0012f);
}

TEST_F(MidiTest, ModulationSourcesWriteTheLfoDepth)
{
    // The mod source picks which message writes lfoDepth as value / 127; the other message leaves
    // it alone.
    instrument.params.modSource = kelModSourceModWheel;
    send(kControl, 1, 127);
    EXPECT_EQ(instrument.params.lfoDepth, 1.0f);
    send(kPolyPressure, 60, 0);
    EXPECT_EQ(instrument.params.lfoDepth, 1.0f);

    instrument.params.modSource = kelModSourceAfterTouch;
    send(kPolyPressure, 12, 64);
    EXPECT_EQ(instrument.params.lfoDepth, 64.0f / 127.0f);
    send(kControl, 1, 0);
    EXPECT_EQ(instrument.params.lfoDepth, 64.0f / 127.0f);

    instrument.params.modSource = kelModSourceNone;
    send(kControl, 1, 10);
    send(kPolyPressure, 12, 10);
    EXPECT_EQ(instrument.params.lfoDepth, 64.0f / 127.0f);
    // With no source, lfoDepth keeps 64/127, but the controller value is still stored.
    EXPECT_EQ(instrument.controllerValues[1], 10);
}

TEST_F(MidiTest, EnvelopeControllersScaleEveryGroupAndReachTheZones)
{
    KelGroup* inactive = instrument.addGroup("Inactive");
    // The zone's file does not exist and its group is not active, yet it is still recomputed when
    // the release scale changes.
    KelZone* zone = fixtures::addZone(instrument, *inactive, "missing.wav");
    zone->params.release = 100.0f;
    struct Case
    {
        uint8_t controller;
        uint8_t value;
        float KelGroupParams::*field;
        float expected;
    };
    // The time scales are value / 63.5, so 127 doubles them; the sustain case is written as value
    // / 127 × 2.
    const Case cases[] = {
        { 72, 64, &KelGroupParams::releaseScale, 64.0f / 63.5f },
        { 72, 127, &KelGroupParams::releaseScale, 2.0f },
        { 73, 64, &KelGroupParams::attackScale, 64.0f / 63.5f },
        { 75, 127, &KelGroupParams::decayScale, 2.0f },
        { 76, 64, &KelGroupParams::sustainScale, 64.0f / 127.0f * 2.0f },
    };
    for (const Case& c : cases)
    {
        delegate.forget();
        send(kControl, c.controller, c.value);
        for (KelGroup* g : instrument.groups)
            EXPECT_EQ(g->params.*c.field, c.expected) << int(c.controller) << " " << int(c.value);
        // One parametersChanged notice per event, however many groups change.
        EXPECT_EQ(delegate.parametersChangedCount.load(), 1);
    }
    // The zone was recomputed with release scale 2: 200 ms.
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, float(1.0 - std::exp(-1.0 / 8820.0)));
    EXPECT_NEAR(64.0f / 63.5f, 1.0079f, 0.0001f);
}

TEST_F(MidiTest, BrightnessAndReverbControllers)
{
    struct Case
    {
        uint8_t value;
        float cutoff;
    };
    // Cutoff is (value / 127)^5, written here as exp(log(x) / 0.2): 0 gives 0 and 127 gives 1.
    for (const Case& c : { Case { 0, 0.0f }, Case { 127, 1.0f },
                           Case { 64, std::exp(std::log(64.0f / 127.0f) / 0.2f) } })
    {
        send(kControl, 74, c.value);
        EXPECT_EQ(instrument.params.filterCutoff, c.cutoff) << int(c.value);
    }
    // The reverb send is value / 127 at the two ends shown.
    send(kControl, 91, 127);
    EXPECT_EQ(instrument.params.reverbSend, 1.0f);
    send(kControl, 91, 0);
    EXPECT_EQ(instrument.params.reverbSend, 0.0f);
}

TEST_F(MidiTest, ControllerUpdatesNotifyTheDelegateOncePerEvent)
{
    struct Case
    {
        uint8_t controller;
        int notices;
    };
    // Controllers 7, 10, 8, 74 and 91 notify once; modulation, expression, data entry and the
    // other three shown send nothing.
    for (const Case& c : { Case { 7, 1 }, Case { 10, 1 }, Case { 8, 1 }, Case { 74, 1 }, Case { 91, 1 }, Case { 1, 0 },
                           Case { 11, 0 }, Case { 6, 0 }, Case { 5, 0 }, Case { 68, 0 }, Case { 126, 0 } })
    {
        delegate.forget();
        send(kControl, c.controller, 50);
        EXPECT_EQ(delegate.parametersChangedCount.load(), c.notices) << int(c.controller);
    }
}

TEST_F(MidiTest, ResetAllControllersQueues113EventsAtTheMomentOfTheCall)
{
    // With the clock fixed and a block just begun, the time since the block start is zero, so
    // every queued event gets offset 0.
    fixtures::ScopedFixedClock clock(500.0);
    fixtures::dispatchBlock(instrument, 8);
    instrument.resetAllControllers();
    ASSERT_EQ(instrument.getQueuedEventCount(), 113u);
    // The 15 controllers left out of the reset; the other 113 of 0..127 are queued at value 0 in
    // ascending order.
    const int kept[] = { 6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121 };
    size_t index = 0;
    for (int controller = 0; controller < 128; ++controller)
    {
        if (std::find(std::begin(kept), std::end(kept), controller) != std::end(kept))
            continue;
        const KelMidiEvent& e = instrument.midiQueue[index++];
        EXPECT_EQ(e.status, 0xB0);
        EXPECT_EQ(e.data1, controller);
        EXPECT_EQ(e.data2, 0);
        EXPECT_EQ(e.sampleOffset, 0);
    }
}

TEST_F(MidiVoiceTest, Controller121ResetsEverythingInTheNextBlock)
{
    KelVoice* first = play(0, 60);
    KelVoice* second = play(1, 62);
    instrument.params.modSource = kelModSourceModWheel;
    send(kControl, 1, 100);
    // Controller 64 at 127 holds the pedal, and controller 30 gets a value for the reset to clear.
    send(kControl, 64, 127);
    send(kControl, 30, 77);
    ASSERT_TRUE(instrument.sustainPedal);

    // Controller 121 only queues the 113 resets, so nothing else has changed by the end of this
    // block.
    send(kControl, 121, 0);
    EXPECT_EQ(instrument.getQueuedEventCount(), 113u);
    EXPECT_FALSE(first->isReleasing());
    EXPECT_TRUE(instrument.sustainPedal);

    // The next block dispatches them: both voices fast-release, the pedal goes off, and the mod
    // wheel's 0 sets lfoDepth to 0.
    fixtures::dispatchBlock(instrument, 256);
    EXPECT_EQ(instrument.getQueuedEventCount(), 0u);
    for (KelVoice* voice : { first, second })
    {
        EXPECT_TRUE(voice->isReleasing());
        EXPECT_TRUE(voice->fastReleasing.load());
    }
    EXPECT_FALSE(instrument.sustainPedal);
    EXPECT_EQ(instrument.params.lfoDepth, 0.0f);
    EXPECT_EQ(instrument.controllerValues[30], 0);
    // 121 is not among the queued resets; its stored value is the 0 it was sent with.
    EXPECT_EQ(instrument.controllerValues[121], 0);
}

TEST_F(MidiVoiceTest, ReleasingTheSustainPedalReleasesTheSustainedVoicesOnly)
{
    KelVoice* held = play(0, 60);
    KelVoice* other = play(1, 62);
    // Values from 64 up press the pedal, and 63 lets it go.
    send(kControl, 64, 64);
    EXPECT_TRUE(instrument.sustainPedal);
    // Only this voice is marked as held by the pedal.
    held->setSustained(true);

    send(kControl, 64, 63);
    EXPECT_FALSE(instrument.sustainPedal);
    EXPECT_TRUE(held->isReleasing());
    // Pedal release uses the normal release, not the fast one, and leaves the unsustained voice
    // playing.
    EXPECT_FALSE(held->fastReleasing.load());
    EXPECT_FALSE(other->isReleasing());
}

TEST_F(MidiVoiceTest, AllSoundOffAndAllNotesOffFastReleaseUnlessLoading)
{
    for (uint8_t controller : { 120, 123 })
    {
        KelVoice* voice = play(0, 60);
        // While loading, all sound off (120) and all notes off (123) leave the voices untouched.
        instrument.loading = true;
        send(kControl, controller, 0);
        EXPECT_FALSE(voice->isReleasing()) << int(controller);
        instrument.loading = false;
        send(kControl, controller, 0);
        EXPECT_TRUE(voice->fastReleasing.load()) << int(controller);
        // Stopped so that the next round can start slot 0 again.
        voice->stop();
    }

    KelVoice* held = play(1, 64);
    held->setSustained(true);
    instrument.loading = true;
    // Pedal release is ignored while loading as well.
    send(kControl, 64, 0);
    EXPECT_FALSE(held->isReleasing());
    instrument.loading = false;
}
