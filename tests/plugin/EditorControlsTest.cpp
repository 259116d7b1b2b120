// The editor's controls on a real processor: the conversion between a
// control position and each engine value (both ways, and the double-click
// positions), the group masks, and the listeners and refreshes: what a knob,
// fader, combo box, button or label writes and shows, and that a refresh
// never feeds back.

#include "EditorTestSupport.h"

#include "KelParameterCode.h"
#include "voice/KelVoice.h"

#include <gtest/gtest.h>

#include <functional>

using namespace editortest;
using plugintest::pumpMessagesUntil;
using plugintest::pumpPendingMessages;

namespace
{
// Adds nothing to EditorTestBase; the tests below use its processor, its load() helper and its
// file paths, and build their own editors.
class EditorControlsTest : public EditorTestBase
{
};

// An editor that counts its refreshes on request.
class CountingEditor : public CVespGUI
{
public:
    using CVespGUI::CVespGUI;

    // Counts every asynchronous refresh before running the real one, so a test can tell how many
    // refreshes an engine notice or a control write caused.
    void handleAsyncUpdate() override
    {
        ++refreshes;
        CVespGUI::handleAsyncUpdate();
    }

    // Tests reset this to 0 after pumping the messages left from construction, so only refreshes
    // caused by the step under test are counted.
    int refreshes = 0;
};

// Counts the notifications a control sends besides the editor.
struct NotificationCounter : public juce::Slider::Listener
{
    // Sees every value change the slider notifies, so a refresh that set the slider with a
    // notification would show up here as one more change.
    void sliderValueChanged(juce::Slider*) override { ++changes; }
    int changes = 0;
};

// Builds a layout element whose attribute "2" holds the control id; `more` is pasted in unchanged,
// so callers start it with a space, e.g. knob(5, " 9=\"2\"") gives <knob 2="5" 9="2"/>.
std::string knob(int id, const std::string& more = "")
{
    return "<knob 2=\"" + std::to_string(id) + "\"" + more + "/>";
}

std::string combo(int id, const std::string& more = "")
{
    return "<Combo 2=\"" + std::to_string(id) + "\"" + more + "/>";
}

// Takes the id as text so a test can also give a button an id such as "-5".
std::string button(const std::string& id, const std::string& more = "")
{
    return "<Button 2=\"" + id + "\"" + more + "/>";
}

std::string label(int id)
{
    return "<Label 2=\"" + std::to_string(id) + "\"/>";
}

// Only the three MIDI bytes, so whole event lists can be compared with EXPECT_EQ and printed
// through the operator<< below.
struct MidiEvent
{
    int status, data1, data2;
    bool operator==(const MidiEvent& other) const
    {
        return status == other.status && data1 == other.data1 && data2 == other.data2;
    }
};

// Tests call this once before acting and discard the result, so events queued earlier, for example
// by the load, are not mixed into the next comparison.
std::vector<MidiEvent> takeEvents(CVesp& processor)
{
    std::vector<MidiEvent> events;
    for (const auto& event : takeQueuedEvents(processor.instrument))
        events.push_back({ event.status, event.data1, event.data2 });
    return events;
}

std::ostream& operator<<(std::ostream& out, const MidiEvent& event)
{
    return out << "{" << event.status << ", " << event.data1 << ", " << event.data2 << "}";
}
} // namespace

// ---- Value mapping ---------------------------------------------------------------------

TEST_F(EditorControlsTest, EachCodeWritesItsEngineValueFromAPosition)
{
    // The layout has no controls; the value mapping is reached through applyControlValue and
    // getControlValue directly, with two groups so a write to the wrong group would show.
    ASSERT_TRUE(load(instrumentWithLayout("Mapping", player(""), 2)).isNotEmpty());
    CVespGUI editor(*processor);
    KelInstrument& instrument = processor->instrument;
    KelInstrumentParams& params = instrument.params;
    KelGroupParams& group = instrument.groups[0]->params;
    // With group 0 current, the empty mask passed to getTargetGroups below selects group 0 only.
    instrument.setCurrentGroupIndex(0);

    using Read = std::function<double()>;
    // Each row writes one position and reads the engine field it should land in. The rows follow
    // linear scales, e.g. gain -30 + 36 × 0.5 = -12 dB, pan -1 + 2 × 0.75 = 0.5, tune -12 + 24 × 1
    // = 12, release scale 2 × 1 = 2. The velocity floor row at 0.99 gives -60 + 59.4 = -0.6, which
    // lands on 0 rather than -1.
    const struct
    {
        int id;
        double position;
        Read read;
        double expected;
    } cases[] = {
        { 1, 0.25, [&] { return params.glideTime; }, 250.0 },
        { 2, 0.0, [&] { return params.gain; }, -30.0 },
        { 2, 1.0, [&] { return params.gain; }, 6.0 },
        { 2, 0.5, [&] { return params.gain; }, -12.0 },
        { 3, 0.0, [&] { return params.pan; }, -1.0 },
        { 3, 0.75, [&] { return params.pan; }, 0.5 },
        { 4, 0.0, [&] { return params.lfoRate; }, 0.02 },
        { 4, 1.0, [&] { return params.lfoRate; }, 20.02 },
        { 5, 0.7, [&] { return params.lfoDepth; }, 0.7 },
        { 6, 0.4, [&] { return params.reverbSend; }, 0.4 },
        { 7, 0.5, [&] { return params.velocityFloor; }, -30.0 },
        { 7, 0.99, [&] { return params.velocityFloor; }, 0.0 }, // truncated toward zero, not -1
        { 7, 0.0, [&] { return params.velocityFloor; }, -60.0 },
        { 8, 0.5, [&] { return params.velocitySpan; }, -15.0 },
        { 9, 0.0, [&] { return instrument.getPitchBend(); }, -1.0 },
        { 9, 0.5, [&] { return instrument.getPitchBend(); }, 0.0 },
        { 9, 1.0, [&] { return instrument.getPitchBend(); }, 1.0 },
        { 10, 0.3, [&] { return params.filterCutoff; }, 0.3 },
        { 100, 0.0, [&] { return group.volume; }, -30.0 },
        { 100, 1.0, [&] { return group.volume; }, 6.0 },
        { 101, 0.5, [&] { return group.attackScale; }, 1.0 },
        { 102, 0.5, [&] { return group.decayScale; }, 1.0 },
        { 103, 0.5, [&] { return group.sustainScale; }, 1.0 },
        { 104, 0.5, [&] { return group.releaseScale; }, 1.0 },
        { 104, 1.0, [&] { return group.releaseScale; }, 2.0 },
        { 105, 0.2, [&] { return group.releaseTriggerDecay; }, 200.0 },
        { 106, 1.0, [&] { return group.pan; }, 1.0 },
        { 107, 0.0, [&] { return group.tune; }, -12.0 },
        { 107, 1.0, [&] { return group.tune; }, 12.0 },
    };
    for (const auto& c : cases)
    {
        // Global codes and group codes go through the same call; only the group codes use the
        // target list.
        editor.applyControlValue(editor.getTargetGroups(""), c.id, c.position);
        EXPECT_NEAR(c.read(), c.expected, 1e-5) << "id " << c.id << " at " << c.position;
    }
    // The other group is never written.
    EXPECT_EQ(instrument.groups[1]->params.volume, fixtures::defaultGroupRecord().volume);
}

TEST_F(EditorControlsTest, EachCodeReadsBackThePositionThatShowsItsValue)
{
    ASSERT_TRUE(load(instrumentWithLayout("Mapping", player(""), 2)).isNotEmpty());
    CVespGUI editor(*processor);
    KelInstrument& instrument = processor->instrument;
    KelInstrumentParams& params = instrument.params;
    // Group 1 is current and also passed explicitly as the target, so the group rows read from it
    // rather than from group 0.
    instrument.setCurrentGroupIndex(1);
    KelGroup* target = instrument.groups[1];

    params.gain = -12.0f;
    // The inverse of the gain scale: (-12 + 30) / 36 = 0.5.
    EXPECT_EQ(editor.getControlValue(nullptr, 2), 0.5);
    // A velocity floor knob moves to the nearest 1/60 step toward 1.
    editor.applyControlValue({}, 7, 0.99);
    // The 0.99 write stored 0 dB, and 0 dB reads back as (0 + 60) / 60 = 1.0, so the knob jumps to
    // its end.
    EXPECT_EQ(editor.getControlValue(nullptr, 7), 1.0);
    editor.applyControlValue({}, 7, 0.5);
    EXPECT_EQ(editor.getControlValue(nullptr, 7), 0.5);
    editor.applyControlValue({}, 8, 0.2);
    // -30 + 30 × 0.2 = -24, and (-24 + 30) / 30 = 0.2 on the way back.
    EXPECT_EQ(processor->instrument.params.velocitySpan, -24);
    EXPECT_NEAR(editor.getControlValue(nullptr, 8), 0.2, 1e-6);
    // The LFO rate reads back 0.001 above the position that wrote it.
    editor.applyControlValue({}, 4, 0.4);
    // 0.4 writes 0.02 + 20 × 0.4 = 8.02, and the expected read-back 0.401 equals 8.02 / 20.
    EXPECT_NEAR(editor.getControlValue(nullptr, 4), 0.401, 1e-6);
    instrument.setPitchBend(-0.5f);
    // A bend of -0.5 maps to (-0.5 + 1) / 2 = 0.25.
    EXPECT_EQ(editor.getControlValue(nullptr, 9), 0.25);
    params.glideTime = 300.0f;
    // 300 ms on the same 1000 ms scale that turned 0.25 into 250 ms.
    EXPECT_NEAR(editor.getControlValue(nullptr, 1), 0.3, 1e-6);

    target->params.volume = -12.0f;
    target->params.tune = 6.0f;
    target->params.attackScale = 1.5f;
    // Group volume uses the gain scale, -12 dB → 0.5; tune (6 + 12) / 24 = 0.75; attack scale 1.5
    // / 2 = 0.75.
    EXPECT_EQ(editor.getControlValue(target, 100), 0.5);
    EXPECT_EQ(editor.getControlValue(target, 107), 0.75);
    EXPECT_EQ(editor.getControlValue(target, 101), 0.75);
    // A group code without a group, a controller and an unknown id read 0.
    EXPECT_EQ(editor.getControlValue(nullptr, 100), 0.0);
    // 250 is a controller id: it sends a control change when written and has no stored value to
    // read back.
    EXPECT_EQ(editor.getControlValue(target, 250), 0.0);
    EXPECT_EQ(editor.getControlValue(target, 11), 0.0);
    EXPECT_EQ(editor.getControlValue(target, 0), 0.0);
}

TEST_F(EditorControlsTest, DoubleClickPositions)
{
    // 0 dB on the -30..6 dB scale is 30 / 36 of the way. It is computed in float, so the exact
    // comparison in the loop holds only if the default carries the same single-precision rounding,
    // which the check after the loop pins down.
    const float zeroDecibels = 1.0f - 6.0f / 36.0f;
    // -1 marks ids with no double-click position: 0, 11, 108 and the controller ids 200 and 250.
    const struct
    {
        int id;
        double position;
    } cases[] = {
        { 1, 0.5 },   { 2, zeroDecibels }, { 3, 0.5 },   { 4, 0.0 },   { 5, 0.0 },   { 6, 0.0 },
        { 7, 0.0 },   { 8, 1.0 },          { 9, 0.5 },   { 10, 1.0 },  { 100, zeroDecibels },
        { 101, 0.5 }, { 102, 0.5 },        { 103, 0.5 }, { 104, 0.5 }, { 105, 0.0 }, { 106, 0.5 },
        { 107, 0.5 }, { 0, -1.0 },         { 11, -1.0 }, { 108, -1.0 }, { 200, -1.0 }, { 250, -1.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVespGUI::getDefaultControlValue(c.id), c.position) << "id " << c.id;
    EXPECT_EQ(float(CVespGUI::getDefaultControlValue(2)), 0.8333333f);

    // Written back, the gain's position is 0 dB within single-precision rounding.
    ASSERT_TRUE(load(instrumentWithLayout("Mapping", player(""))).isNotEmpty());
    CVespGUI editor(*processor);
    processor->instrument.setCurrentGroupIndex(0);
    // Writing the float-rounded position back lands within 1e-5 of 0 dB rather than exactly on it,
    // for both the gain and the group volume.
    editor.applyControlValue(editor.getTargetGroups(""), 2, CVespGUI::getDefaultControlValue(2));
    editor.applyControlValue(editor.getTargetGroups(""), 100, CVespGUI::getDefaultControlValue(100));
    EXPECT_NEAR(processor->instrument.params.gain, 0.0, 1e-5);
    EXPECT_NEAR(processor->instrument.groups[0]->params.volume, 0.0, 1e-5);
}

// Ids 200..327 send controller number id - 200 on channel one (status 0xb0) with the value
// position × 127 rounded: 250 at 1.0 gives controller 50, value 127; 327 at 0.25 gives controller
// 127, value 31.75 → 32. Ids 199 and 328 and above send nothing.
TEST_F(EditorControlsTest, ControllerIdsSendAControlChangeOnChannelOneUpTo327)
{
    ASSERT_TRUE(load(instrumentWithLayout("Controllers", player(""))).isNotEmpty());
    CVespGUI editor(*processor);
    // Drops what the load queued, so each row's list holds only what that write sent.
    takeEvents(*processor);

    const struct
    {
        int id;
        double position;
        std::vector<MidiEvent> sent;
    } cases[] = {
        { 250, 1.0, { { 0xb0, 50, 127 } } },
        { 250, 0.5, { { 0xb0, 50, 64 } } }, // 63.5 rounds away from zero
        { 200, 0.0, { { 0xb0, 0, 0 } } },
        { 327, 0.25, { { 0xb0, 127, 32 } } },
        // Past controller 127 there is nothing to send.
        { 328, 1.0, {} },
        { 456, 1.0, {} },
        { 199, 1.0, {} },
    };
    for (const auto& c : cases)
    {
        // An empty target list: controller codes need no group.
        editor.applyControlValue({}, c.id, c.position);
        EXPECT_EQ(takeEvents(*processor), c.sent) << "id " << c.id << " at " << c.position;
    }
}

// The mask is a decimal number whose bit i selects group i: "5" is binary 101 and selects groups 0
// and 2. When no existing group is selected, the current group is used. Non-digit characters are
// ignored, and a bit well above the group count ("2^70 + 5") leaves the low bits' choice
// unchanged.
TEST_F(EditorControlsTest, AGroupMaskSelectsGroupsByItsBitsOrElseTheCurrentGroup)
{
    ASSERT_TRUE(load(instrumentWithLayout("Groups", player(""), 3)).isNotEmpty());
    CVespGUI editor(*processor);
    KelInstrument& instrument = processor->instrument;
    KelGroup* g0 = instrument.groups[0];
    KelGroup* g1 = instrument.groups[1];
    KelGroup* g2 = instrument.groups[2];
    instrument.setCurrentGroupIndex(1);

    using Groups = std::vector<KelGroup*>;
    const struct
    {
        const char* mask;
        Groups groups;
    } cases[] = {
        { "5", { g0, g2 } },
        { "7", { g0, g1, g2 } },
        { "1", { g0 } },          // always group 0, whichever is current
        { "", { g1 } },           // the current group
        { "0", { g1 } },
        { "8", { g1 } },          // bit 3: no such group
        { " x5y", { g0, g2 } },   // only the digits count
        { "-5", { g0, g2 } },
        { "1180591620717411303429", { g0, g2 } }, // 2^70 + 5
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(editor.getTargetGroups(c.mask), c.groups) << "mask \"" << c.mask << "\"";
        // getTargetGroup gives the first group of the same list.
        EXPECT_EQ(editor.getTargetGroup(c.mask), c.groups.front()) << "mask \"" << c.mask << "\"";
    }

    // Without a current group only the bits select.
    instrument.currentGroup = nullptr;
    EXPECT_EQ(editor.getTargetGroups(""), Groups());
    EXPECT_EQ(editor.getTargetGroups("0"), Groups());
    EXPECT_EQ(editor.getTargetGroup("8"), nullptr);
    EXPECT_EQ(editor.getTargetGroups("5"), (Groups { g0, g2 }));

    // A group code with no target writes nothing.
    const float volumeBefore = g1->params.volume;
    // The empty mask now selects nothing, so the volume write has no group to reach.
    editor.applyControlValue(editor.getTargetGroups(""), 100, 0.0);
    EXPECT_EQ(g1->params.volume, volumeBefore);
}

// ---- Knobs and faders -------------------------------------------------------------------

TEST_F(EditorControlsTest, TurningTheGainKnobWritesItAndBringsOneRefreshThatDoesNotFeedBack)
{
    ASSERT_TRUE(load(instrumentWithLayout("Knobs", player(knob(2) + knob(5)))).isNotEmpty());
    CountingEditor editor(*processor);
    // Messages from construction are delivered first, so the count starts clean.
    pumpPendingMessages();
    editor.refreshes = 0;
    auto* gain = withId(editor.playerPanel->knobs, 2);
    ASSERT_NE(gain, nullptr);
    NotificationCounter counter;
    gain->addListener(&counter);

    // The synchronous notification makes the editor write at once: 0.5 → -12 dB, already visible
    // before any pumping.
    gain->setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(processor->instrument.params.gain, -12.0f);
    // The gain write raises an engine notice, which brings exactly one refresh. That refresh sets
    // the knob again without notifying, so the counter still shows only the one change made by the
    // test.
    pumpPendingMessages();
    EXPECT_EQ(editor.refreshes, 1);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(gain->getValue(), 0.5);

    // The engine's value shows after a refresh, without a notification.
    processor->instrument.params.gain = 6.0f;
    // updateParameters notifies without any control moving; the refresh shows 6 dB as (6 + 30) /
    // 36 = 1.0, and the counter stays at 1.
    processor->instrument.updateParameters();
    pumpPendingMessages();
    EXPECT_EQ(editor.refreshes, 2);
    EXPECT_EQ(gain->getValue(), 1.0);
    EXPECT_EQ(counter.changes, 1);

    // A depth knob writes without an engine notice: no refresh.
    withId(editor.playerPanel->knobs, 5)->setValue(0.3, juce::sendNotificationSync);
    pumpPendingMessages();
    EXPECT_NEAR(processor->instrument.params.lfoDepth, 0.3, 1e-6);
    EXPECT_EQ(editor.refreshes, 2);
    // The counter is declared after the editor and is destroyed first, so it is detached before
    // the slider could reach it again.
    gain->removeListener(&counter);
}

TEST_F(EditorControlsTest, ADoubleClickReturnsAKnobToItsPositionAndWritesIt)
{
    ASSERT_TRUE(load(instrumentWithLayout("Knobs", player(knob(2) + knob(5) + knob(250)))).isNotEmpty());
    CVespGUI editor(*processor);
    auto* gain = withId(editor.playerPanel->knobs, 2);
    auto* depth = withId(editor.playerPanel->knobs, 5);
    auto* controller = withId(editor.playerPanel->knobs, 250);

    gain->setValue(0.1, juce::sendNotificationSync);
    // The double-click moves the knob to getDefaultControlValue(2) and writes it like a turn,
    // giving 0 dB within rounding.
    gain->mouseDoubleClick(guitest::mouseAt(*gain, 5, 5));
    EXPECT_EQ(gain->getValue(), double(0.8333333f));
    EXPECT_NEAR(processor->instrument.params.gain, 0.0, 1e-5);

    depth->setValue(0.6, juce::sendNotificationSync);
    depth->mouseDoubleClick(guitest::mouseAt(*depth, 5, 5));
    EXPECT_EQ(depth->getValue(), 0.0);
    EXPECT_EQ(processor->instrument.params.lfoDepth, 0.0f);

    // A controller knob has no position to return to; refreshes put it back to 0.
    EXPECT_FALSE(controller->isDoubleClickReturnEnabled());
    // Set without a notification so no control change is queued; the queue is emptied right after
    // in any case.
    controller->setValue(0.6, juce::dontSendNotification);
    takeEvents(*processor);
    controller->mouseDoubleClick(guitest::mouseAt(*controller, 5, 5));
    // Double-click return is off for this knob, so the click neither moves it nor sends a control
    // change.
    EXPECT_EQ(controller->getValue(), 0.6);
    EXPECT_TRUE(takeEvents(*processor).empty());
    editor.refreshAllControls();
    // A refresh shows the controller's read-back value, which is 0 for every controller id.
    EXPECT_EQ(controller->getValue(), 0.0);
}

TEST_F(EditorControlsTest, GlideAndCutoffKnobsAreSkewedTowardSmallValues)
{
    ASSERT_TRUE(load(instrumentWithLayout("Knobs", player(knob(1) + knob(10) + knob(2)))).isNotEmpty());
    CVespGUI editor(*processor);
    // On a 0..1 range, half the travel reaching 0.5^5 = 0.03125 is JUCE's proportion^(1/skew) with
    // a skew of 0.2; the gain knob at 0.5 shows it stays linear.
    EXPECT_DOUBLE_EQ(withId(editor.playerPanel->knobs, 1)->proportionOfLengthToValue(0.5), 0.03125);
    EXPECT_DOUBLE_EQ(withId(editor.playerPanel->knobs, 10)->proportionOfLengthToValue(0.5), 0.03125);
    EXPECT_DOUBLE_EQ(withId(editor.playerPanel->knobs, 2)->proportionOfLengthToValue(0.5), 0.5);
}

TEST_F(EditorControlsTest, AFaderWritesItsGroupsAndIsSetBackWithoutItsDelegate)
{
    // Attribute "2" makes this fader the group volume control, and the mask 3 (binary 11) selects
    // groups 0 and 1.
    const auto layout = player("<fader 1=\"7\" 2=\"100\" 9=\"3\" height=\"100\"/>");
    ASSERT_TRUE(load(instrumentWithLayout("Fader", layout, 3)).isNotEmpty());
    CountingEditor editor(*processor);
    pumpPendingMessages();
    editor.refreshes = 0;
    ASSERT_EQ(editor.playerPanel->faders.size(), 1);
    RFader& fader = *editor.playerPanel->faders[0];
    auto& groups = processor->instrument.groups;

    // 0.25 → -30 + 36 × 0.25 = -21 dB in both masked groups; group 2 keeps its file value.
    fader.setValue(0.25f, true, true);
    EXPECT_EQ(groups[0]->params.volume, -21.0f);
    EXPECT_EQ(groups[1]->params.volume, -21.0f);
    EXPECT_EQ(groups[2]->params.volume, fixtures::defaultGroupRecord().volume);

    // Group writes notify nothing; a refresh shows the first target's value.
    pumpPendingMessages();
    // Group writes raise no engine notice, so no refresh arrives on its own.
    EXPECT_EQ(editor.refreshes, 0);
    groups[0]->params.volume = -12.0f;
    groups[1]->params.volume = 6.0f;
    editor.refreshAllControls();
    // The refresh reads only the first target, group 0: -12 dB → 0.5, not group 1's 6 dB → 1.0.
    EXPECT_EQ(fader.getValue(), 0.5f);
}

// ---- Combo boxes --------------------------------------------------------------------------

TEST_F(EditorControlsTest, ACombosIndexIsItsEngineValueAndOnlyWaveformAndFilterRecompute)
{
    // Interpolation, LFO waveform, filter type, output pair and zone selection; the last one with
    // mask 2 (binary 10), so it writes group 1 only.
    const auto layout = player(combo(1) + combo(4) + combo(7) + combo(102) + combo(101, " 9=\"2\""));
    ASSERT_TRUE(load(instrumentWithLayout("Combos", layout, 2)).isNotEmpty());
    CountingEditor editor(*processor);
    processor->instrument.setCurrentGroupIndex(0);
    pumpPendingMessages();
    editor.refreshes = 0;
    auto& combos = editor.playerPanel->combos;
    KelInstrument& instrument = processor->instrument;

    // The item index itself is stored as the engine value; for interpolation no refresh follows.
    withId(combos, 1)->setSelectedItemIndex(0, juce::sendNotificationSync);
    pumpPendingMessages();
    EXPECT_EQ(instrument.params.interpolation, 0);
    EXPECT_EQ(editor.refreshes, 0);

    // A waveform change brings one refresh, and the filter type below brings another.
    withId(combos, 4)->setSelectedItemIndex(3, juce::sendNotificationSync);
    pumpPendingMessages();
    EXPECT_EQ(instrument.params.lfoWaveform, 3);
    EXPECT_EQ(editor.refreshes, 1);

    withId(combos, 7)->setSelectedItemIndex(2, juce::sendNotificationSync);
    pumpPendingMessages();
    EXPECT_EQ(instrument.params.filterType, 2);
    EXPECT_EQ(editor.refreshes, 2);

    // Group combos write their target groups directly: index 15 is stored as output pair 15, with
    // no refresh counted.
    withId(combos, 102)->setSelectedItemIndex(15, juce::sendNotificationSync);
    EXPECT_EQ(instrument.groups[0]->params.outputPair, 15);
    withId(combos, 101)->setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(instrument.groups[1]->params.zoneSelection, 2);
    EXPECT_EQ(instrument.groups[0]->params.zoneSelection, fixtures::defaultGroupRecord().zoneSelection);

    // Refreshed from the engine; a value outside the items leaves the box empty.
    instrument.params.interpolation = 2;
    instrument.groups[0]->params.outputPair = 40;
    // Index 2 shows the "High" item. Output pair 40 matches no item, so the box is left with no
    // selection (id 0) and empty text.
    editor.refreshAllControls();
    EXPECT_EQ(withId(combos, 1)->getText(), "High");
    EXPECT_EQ(withId(combos, 102)->getSelectedId(), 0);
    EXPECT_EQ(withId(combos, 102)->getText(), "");
}

TEST_F(EditorControlsTest, AGroupComboWithoutATargetGroupWritesAndShowsNothing)
{
    ASSERT_TRUE(load(instrumentWithLayout("Combos", player(combo(100)), 2)).isNotEmpty());
    CVespGUI editor(*processor);
    KelInstrument& instrument = processor->instrument;
    // With no current group and no mask, the group combo has no target to write or read.
    instrument.currentGroup = nullptr;
    auto* trigger = withId(editor.playerPanel->combos, 100);

    trigger->setSelectedItemIndex(5, juce::sendNotificationSync);
    for (KelGroup* group : instrument.groups)
        EXPECT_EQ(group->params.triggerType, fixtures::defaultGroupRecord().triggerType);
    editor.refreshAllControls();
    // The refresh, with no group to read, leaves the box showing "Manual".
    EXPECT_EQ(trigger->getText(), "Manual");
}

// ---- Buttons ----------------------------------------------------------------------------------

TEST_F(EditorControlsTest, AToggleNoteButtonPlaysItsNoteOnChannelOneWithoutThePanelKeyboard)
{
    // Two note buttons with note numbers 64 and 300 (attribute "10").
    const auto layout = player(button("10", " 3=\"1\" 10=\"64\"") + button("10", " 3=\"1\" 10=\"300\""));
    ASSERT_TRUE(load(instrumentWithLayout("Notes", layout)).isNotEmpty());
    CVespGUI editor(*processor);
    auto& buttons = editor.playerPanel->buttons;
    takeEvents(*processor);

    buttons[0]->triggerClick();
    pumpPendingMessages();
    // The first click sends note-on 0x90 for note 64 at velocity 100 on channel one, but marks
    // nothing in the panel's keyboard state.
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x90, 64, 100 } }));
    EXPECT_FALSE(editor.playerPanel->keyboardState.isNoteOnForChannels(0xffff, 64));
    buttons[0]->triggerClick();
    pumpPendingMessages();
    // The second click sends the matching note-off 0x80 with velocity 0.
    EXPECT_EQ(takeEvents(*processor), (std::vector<MidiEvent> { { 0x80, 64, 0 } }));

    // Note numbers past 127 name no note.
    buttons[1]->triggerClick();
    pumpPendingMessages();
    EXPECT_TRUE(takeEvents(*processor).empty());
}

TEST_F(EditorControlsTest, GroupButtonsSetTheirGroupsFlagsAndActivation)
{
    // Three group buttons with masks 3, none and 4, plus a label that lists the active groups;
    // group 1 is current, so the unmasked button targets it.
    const auto layout = player(button("100", " 3=\"1\" 9=\"3\"") + button("101", " 3=\"1\"")
                               + button("102", " 3=\"1\" 9=\"4\"") + label(3));
    ASSERT_TRUE(load(instrumentWithLayout("Groups", layout, 3)).isNotEmpty());
    CVespGUI editor(*processor);
    KelInstrument& instrument = processor->instrument;
    instrument.setCurrentGroupIndex(1);
    auto& buttons = editor.playerPanel->buttons;

    buttons[0]->triggerClick();
    buttons[1]->triggerClick();
    buttons[2]->triggerClick();
    pumpPendingMessages();
    // The masked button with code 100 set release trigger in groups 0 and 1; code 101 disabled the
    // current group 1; code 102 with mask 4 (binary 100) activated group 2.
    EXPECT_EQ(instrument.groups[0]->params.releaseTrigger, 1);
    EXPECT_EQ(instrument.groups[1]->params.releaseTrigger, 1);
    EXPECT_EQ(instrument.groups[2]->params.releaseTrigger, 0);
    EXPECT_EQ(instrument.groups[1]->params.disabled, 1);
    EXPECT_EQ(instrument.groups[0]->params.disabled, 0);
    EXPECT_TRUE(instrument.isGroupActive(instrument.groups[2]));
    // The activation notifies: the refresh shows it.
    EXPECT_EQ(editor.playerPanel->labels[0]->getText(), "g0 g2 ");

    // A second click on the activation button deactivates group 2, and the label drops it after
    // the refresh.
    buttons[2]->triggerClick();
    pumpPendingMessages();
    EXPECT_FALSE(instrument.isGroupActive(instrument.groups[2]));
    EXPECT_EQ(editor.playerPanel->labels[0]->getText(), "g0 ");

    // Refreshed from the groups, without a click.
    instrument.groups[0]->params.releaseTrigger = 0;
    instrument.activateGroup(instrument.groups[2]);
    editor.refreshAllControls();
    EXPECT_FALSE(buttons[0]->getToggleState());
    EXPECT_TRUE(buttons[1]->getToggleState());
    EXPECT_TRUE(buttons[2]->getToggleState());
}

TEST_F(EditorControlsTest, PanicReleasesEverySoundingVoiceFastUnlessAnInstrumentLoads)
{
    ASSERT_TRUE(load(instrumentWithLayout("Panic", player(button("9")))).isNotEmpty());
    CVespGUI editor(*processor);
    // Prepared and given one block with a note-on so that a voice is actually sounding before the
    // panic.
    processor->prepareToPlay(44100.0, 256);
    juce::AudioBuffer<float> block(32, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    processor->processBlock(block, midi);
    KelVoice* voice = nullptr;
    for (KelVoice* candidate : processor->instrument.voices)
        if (candidate->isActive())
            voice = candidate;
    ASSERT_NE(voice, nullptr);

    // While loading is set, the panic click leaves the voice untouched.
    processor->instrument.loading = true;
    editor.buttonClicked(editor.playerPanel->buttons[0]);
    EXPECT_FALSE(voice->isReleasing());
    processor->instrument.loading = false;

    // Once loading is cleared, the same panic click puts the sounding voice into its release.
    editor.playerPanel->buttons[0]->triggerClick();
    pumpPendingMessages();
    EXPECT_TRUE(voice->isReleasing());
}

TEST_F(EditorControlsTest, PreviousAndNextStopAtEitherEndOfTheList)
{
    ASSERT_TRUE(saveInstrumentFolderSetting());
    plugintest::writeInstrument(file("only.zub"), instrumentWithLayout("Only", player(button("4") + button("5"))));
    processor = std::make_unique<CVesp>(); // finds the one instrument and loads it
    ASSERT_TRUE(plugintest::waitForLoader(*processor));
    ASSERT_EQ(processor->getCurrentProgramIndex(), 0);
    CVespGUI editor(*processor);

    // With a single instrument in the list, neither previous nor next starts a load job; the
    // requested path stays the one file.
    for (auto* stepButton : editor.playerPanel->buttons)
    {
        stepButton->triggerClick();
        pumpPendingMessages();
        EXPECT_EQ(processor->loaderPool.getNumJobs(), 0);
        EXPECT_FALSE(processor->isLoading.load());
        EXPECT_EQ(processor->getRequestedInstrumentPath(), juce::String(file("only.zub")));
    }
}

// Only http and https addresses with something after "//" and no space are started, each as the
// command xdg-open plus the address as a single argument; the scheme matches regardless of case.
TEST_F(EditorControlsTest, OnlyHttpAndHttpsAddressesAreOpenedAndWithoutAShell)
{
    const struct
    {
        const char* website;
        juce::StringArray command;
    } cases[] = {
        { "https://example.org/velloran", { "xdg-open", "https://example.org/velloran" } },
        { "HTTP://example.org/a?b=c", { "xdg-open", "HTTP://example.org/a?b=c" } },
        { "file:///usr/bin/xterm", {} },
        { "/usr/bin/xterm", {} },
        { "xterm", {} },
        { "javascript:alert(1)", {} },
        { "https://", {} },
        // Passed on as one argument, whatever a shell would make of it.
        { "https://example.org/a;b|c`d`$(e)", { "xdg-open", "https://example.org/a;b|c`d`$(e)" } },
        { "https://example.org/a b", {} },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        const auto layout = player(button("11") + button("-5"), std::string(" website=\"") + c.website + "\"");
        // The layout is swapped straight into the engine, and instrumentLoaded rebuilds the panel
        // from it, carrying this row's website.
        processor->instrument.layoutXml = layout;
        CVespGUI editor(*processor);
        editor.instrumentLoaded();
        std::vector<juce::StringArray> started;
        // Replaces the real starter so no program runs; each command it would have started is
        // recorded.
        editor.webAddressStarter = [&started](const juce::StringArray& command)
        {
            started.push_back(command);
            return true;
        };
        // The website button, then a button whose id is text.
        editor.buttonClicked(editor.playerPanel->buttons[0]);
        editor.buttonClicked(editor.playerPanel->buttons[1]);
        // At most one command is expected, so the second button must never start anything.
        const std::vector<juce::StringArray> expected =
            c.command.isEmpty() ? std::vector<juce::StringArray>() : std::vector<juce::StringArray> { c.command };
        EXPECT_EQ(started, expected) << c.website;
    }
}

TEST_F(EditorControlsTest, AProgramIsStartedWithItsArgumentsAsTheyAre)
{
    // A shell would read the ";" and start a second command.
    const juce::File made(file("a;touch b"));
    // Each argument reaches the program as it is: touch creates one file whose name contains ";",
    // and no file "b" appears.
    ASSERT_TRUE(WebAddress::startProgram({ "touch", made.getFullPathName() }));
    // The program runs on its own, so the test waits until its file shows up.
    ASSERT_TRUE(pumpMessagesUntil([&] { return made.existsAsFile(); }));
    EXPECT_FALSE(juce::File(file("b")).exists());
    // A program that cannot be found and an empty command both return false.
    EXPECT_FALSE(WebAddress::startProgram({ "velloran-no-such-program" }));
    EXPECT_FALSE(WebAddress::startProgram({}));
}

// ---- Labels and refresh -------------------------------------------------------------------------

TEST_F(EditorControlsTest, LabelsShowTheInstrumentTheCurrentGroupAndTheActiveGroups)
{
    fixtures::ZubFile instrument = instrumentWithLayout("Name \xe9", player(label(1) + label(2) + label(3)), 3);
    instrument.groups[1].name = "caf\xc3\xa9";
    ASSERT_TRUE(load(instrument).isNotEmpty());
    KelInstrument& engine = processor->instrument;
    // Cleared before the editor exists, so the constructor's own handling of a missing current
    // group is what gets tested.
    engine.clearActiveGroups();
    engine.currentGroup = nullptr;
    CVespGUI editor(*processor);
    auto& labels = editor.playerPanel->labels;

    // No current group: the first becomes current, without being activated.
    EXPECT_EQ(engine.currentGroup, engine.groups[0]);
    // The instrument name's single byte also shows as one character, like the current-group label
    // below.
    EXPECT_EQ(labels[0]->getText(), juce::String(juce::CharPointer_UTF8("Name \xc3\xa9")));
    EXPECT_EQ(labels[1]->getText(), "g0");
    EXPECT_EQ(labels[2]->getText(), "");

    engine.activateGroup(engine.groups[2]);
    engine.activateGroup(engine.groups[0]);
    pumpPendingMessages();
    // The list follows group order, g0 before g2, not the order of activation, and ends with a
    // space.
    EXPECT_EQ(labels[2]->getText(), "g0 g2 ");

    // One character per byte for the current group, UTF-8 for the active list.
    engine.activateGroup(engine.groups[1]);
    engine.setCurrentGroupIndex(1);
    pumpPendingMessages();
    EXPECT_EQ(labels[1]->getText(), juce::String(juce::CharPointer_UTF8("caf\xc3\x83\xc2\xa9")));
    EXPECT_EQ(labels[2]->getText(), juce::String(juce::CharPointer_UTF8("g0 caf\xc3\xa9 g2 ")));
}

TEST_F(EditorControlsTest, ARefreshAskedForDuringALoadChangesNothingAndTheLoadRefreshesAfter)
{
    ASSERT_TRUE(load(instrumentWithLayout("A", player(knob(2))), "a.zub").isNotEmpty());
    CVespGUI editor(*processor);
    auto* gain = withId(editor.playerPanel->knobs, 2);
    ASSERT_EQ(gain->getValue(), double(0.8333333f));

    // The load stops at the installed question and waits there until the test answers it.
    auto& question = plugintest::installQuestion(*processor);
    question.answerAtOnce = false;
    fixtures::ZubFile slow = plugintest::toneInstrument("Slow", "Velloran Tests", 1, { "tone.wav", "gone.wav" });
    slow.layout = player(knob(2));
    slow.settings.gain = -12.0f;
    processor->loadInstrument(-1, plugintest::writeInstrument(file("slow.zub"), slow), {}, false);
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));

    // The engine is the loader's: whatever it holds meanwhile is not shown.
    processor->instrument.params.gain = 6.0f;
    // A refresh requested while the loader holds the engine leaves the knob as it was.
    editor.triggerAsyncUpdate();
    pumpPendingMessages();
    EXPECT_EQ(gain->getValue(), double(0.8333333f));
    processor->instrument.params.gain = -12.0f;

    question.pending(std::nullopt);
    ASSERT_TRUE(plugintest::waitForLoader(*processor));
    pumpPendingMessages();
    // Looked up again, since the finished load rebuilds the panel; the loaded -12 dB shows as 0.5.
    gain = withId(editor.playerPanel->knobs, 2);
    EXPECT_EQ(gain->getValue(), 0.5);
}
