// The saved state: the bytes written, what a restore applies (and what it
// leaves), saving while a load runs, and damaged states.

#include "CVesp.h"
#include "model/KelGroup.h"
#include "PluginTestSupport.h"
#include "StateFixtures.h"
#include "VespStateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace plugintest;

namespace
{
// Fixture for the saved-state tests; it adds nothing to ProcessorTestBase, whose file helpers,
// loader waits and message pumping the tests use.
class SavedStateTest : public plugintest::ProcessorTestBase
{
};

// Returns the processor's saved state as a byte vector, copied out of the MemoryBlock that
// getStateInformation fills, so tests can slice and compare it byte by byte.
fixtures::Bytes saved(CVesp& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return fixtures::Bytes(data, data + block.getSize());
}

// Reads a little-endian signed 32-bit integer at offset: bytes 01 00 00 00 give 1 and ff ff ff ff
// give -1. The caller must keep offset + 4 within the vector, since nothing here checks it.
int32_t int32At(const fixtures::Bytes& bytes, size_t offset)
{
    return int32_t(uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) | (uint32_t(bytes[offset + 2]) << 16)
                   | (uint32_t(bytes[offset + 3]) << 24));
}

// Wraps fixtures::recordBytes so that a record's raw bytes can be compared with a slice of a saved
// state.
template <typename Record>
fixtures::Bytes bytesOf(const Record& record)
{
    return fixtures::recordBytes(record);
}

// Copies size bytes starting at offset. The iterator arithmetic takes a signed value, hence the
// casts. offset + size must not pass the end.
fixtures::Bytes slice(const fixtures::Bytes& bytes, size_t offset, size_t size)
{
    return fixtures::Bytes(bytes.begin() + long(offset), bytes.begin() + long(offset + size));
}

// Hands the bytes to the processor as a state to restore, with the size narrowed to int as
// setStateInformation takes it.
void restore(CVesp& processor, const fixtures::Bytes& bytes)
{
    processor.setStateInformation(bytes.data(), int(bytes.size()));
}

// An instrument of three groups (only the first active) with its own record.
fixtures::ZubFile threeGroups(const std::string& name)
{
    // Gives the file a colour and gain of its own, so tests can tell the file's values from
    // restored or default ones.
    fixtures::ZubFile file = plugintest::toneInstrument(name, "Velloran Tests", 3);
    file.settings.colour = int32_t(0xff102030u);
    file.settings.gain = -3.0f;
    return file;
}
} // namespace

TEST_F(SavedStateTest, AFreshProcessorSavesItsDefaultInstrumentIn1181Bytes)
{
    CVesp processor;
    const fixtures::Bytes bytes = saved(processor);
    // The path is empty here, so the path part is a lone NUL. Then come the instrument record, the
    // group count, the current group index and one group record: 1 + 592 + 4 + 4 + 580 = 1181.
    ASSERT_EQ(bytes.size(), 1181u); // NUL, 592, 4, 4, 580
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(slice(bytes, 1, 592), bytesOf(processor.instrument.params));
    EXPECT_EQ(int32At(bytes, 593), 1);  // one group
    EXPECT_EQ(int32At(bytes, 597), 0);  // the current group is the first
    EXPECT_EQ(slice(bytes, 601, 580), bytesOf(processor.instrument.getGroup(0)->params));
    // Offset 88 inside a group record is the word the tests read as its active flag, so the
    // default group reads 1.
    EXPECT_EQ(int32At(bytes, 601 + 88), 1); // the default group is active

    // Restoring it does nothing at all.
    restore(processor, bytes);
    // An empty path names nothing to load, so no loader job is queued and no path is requested.
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
    EXPECT_EQ(processor.getRequestedInstrumentPath(), "");
}

TEST_F(SavedStateTest, SavesThePathTheRecordsAndTheCurrentGroup)
{
    const auto path = writeInstrument(file("three.zub"), threeGroups("Three"));
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    // The current group is moved to the last one, to check that the index is saved as it now
    // stands.
    processor.instrument.setCurrentGroupIndex(2);

    const fixtures::Bytes bytes = saved(processor);
    // The path part is the path's bytes plus its NUL terminator, and every later offset is counted
    // from n.
    const size_t n = path.size() + 1;
    // The 600 bytes are the instrument record and the two counts (592 + 4 + 4), followed by 580
    // bytes per group.
    ASSERT_EQ(bytes.size(), n + 600 + 3 * 580);
    // Reading the bytes as a C string stops at the terminator, so it yields the path alone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), path);
    EXPECT_EQ(slice(bytes, n, 592), bytesOf(processor.instrument.params));
    EXPECT_EQ(int32At(bytes, n + 592), 3);
    EXPECT_EQ(int32At(bytes, n + 596), 2);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(slice(bytes, n + 600 + 580 * size_t(g), 580), bytesOf(processor.instrument.getGroup(g)->params));

    // No current group: -1.
    processor.instrument.setCurrentGroupIndex(-1);
    EXPECT_EQ(int32At(saved(processor), n + 596), -1);
}

TEST_F(SavedStateTest, AnInstrumentWithoutGroupsSavesNoGroupRecords)
{
    fixtures::ZubFile empty = plugintest::toneInstrument("Empty");
    // Clearing the groups gives a file with none, so the state should end right after the two
    // counts.
    empty.groups.clear();
    const auto path = writeInstrument(file("empty.zub"), empty);
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    const fixtures::Bytes bytes = saved(processor);
    const size_t n = path.size() + 1;
    ASSERT_EQ(bytes.size(), n + 600);
    EXPECT_EQ(int32At(bytes, n + 592), 0);
    // With no groups there is no current group, and it is saved as -1 just like a cleared index.
    EXPECT_EQ(int32At(bytes, n + 596), -1);
}

TEST_F(SavedStateTest, ALongPathIsCutAtAWholeCharacterWithin4095Bytes)
{
    CVesp processor;
    juce::String longPath = "/a";
    for (int i = 0; i < 2100; ++i)
        longPath += juce::String::fromUTF8("\xc3\xa9"); // two bytes each
    // The path is set directly, without a load, so only the writing of the path part is exercised;
    // the settings stay the default instrument's.
    processor.currentInstrumentPath = longPath;
    const fixtures::Bytes bytes = saved(processor);
    // "/a" and 2046 two-byte characters fill 4094 bytes; the next would not fit.
    ASSERT_EQ(bytes.size(), 4095 + 600 + 580u);
    // Byte 4094 is the NUL that ends the cut path, so the path part takes 4095 bytes, followed by
    // the default 600-byte part and its one 580-byte group.
    EXPECT_EQ(bytes[4094], 0);
    // The last two path bytes form one whole two-byte character rather than a lone lead byte, so
    // the cut falls between characters.
    EXPECT_EQ(bytes[4092], 0xc3);
    EXPECT_EQ(bytes[4093], 0xa9);
}

TEST_F(SavedStateTest, ARestoreWritesExactlyTheNamedFieldsAndTheGroupRecords)
{
    const auto path = writeInstrument(file("three.zub"), threeGroups("Three"));
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    // The loaded record and group pointers are kept, so the test can show that the restore changed
    // fields in place instead of loading again.
    const KelInstrumentParams before = processor.instrument.params;
    std::vector<KelGroup*> groups = processor.instrument.groups;

    fixtures::SavedState state;
    state.path = path;
    // Every field of the saved record differs from the loaded one.
    std::vector<uint8_t> pattern(sizeof(KelInstrumentParams));
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(0x41 + i % 23);
    std::memcpy(&state.instrument, pattern.data(), pattern.size());
    // The named fields below get in-range values on top of the pattern; they are the fields a
    // restore is expected to take from the state.
    state.instrument.interpolation = 1;
    state.instrument.velocityCurve = 2;
    state.instrument.playMode = 1;
    state.instrument.glideTime = 120.0f;
    state.instrument.gain = -7.5f;
    state.instrument.pan = 0.25f;
    state.instrument.lfoWaveform = 2;
    state.instrument.lfoDestination = 3;
    state.instrument.modSource = 2;
    state.instrument.lfoRate = 4.5f;
    state.instrument.lfoDepth = 0.3f;
    state.instrument.reverbSend = 0.4f;
    state.instrument.velocityFloor = -30;
    state.instrument.velocitySpan = 6;
    state.instrument.filterType = 2;
    state.instrument.filterCutoff = 0.6f;
    for (int g = 0; g < 3; ++g)
    {
        // Each group record starts from the loaded one, so only volume and active differ, and a
        // record copied to the wrong group would show.
        KelGroupParams record = processor.instrument.getGroup(g)->params;
        record.volume = -1.0f - float(g);
        record.active = g == 0 ? 0 : 1; // the file made only group 0 active
        state.groups.push_back(record);
    }
    // Group 1 becomes current, which differs from the loaded instrument's current group.
    state.currentGroup = 1;

    // The editor records what it is asked to do, so an empty list afterwards proves that no
    // loading overlay was shown.
    TestEditor editor(processor);
    restore(processor, fixtures::stateBytes(state));
    ASSERT_TRUE(waitForLoader(processor));
    // Runs the messages the restore posted, so any editor call it queued is recorded before the
    // checks.
    pumpPendingMessages();

    // Not reloaded: the same groups, and no loading overlay.
    EXPECT_EQ(processor.instrument.groups, groups);
    EXPECT_TRUE(editor.calls.empty());

    const auto& after = processor.instrument.params;
    const auto afterBytes = bytesOf(after);
    const auto beforeBytes = bytesOf(before);
    const auto savedBytes = bytesOf(state.instrument);
    // Walks the record one 4-byte word at a time. The words at 32 to 84, 92 and 96 must hold the
    // saved values and every other word the loaded ones, so the restore writes exactly the named
    // fields.
    for (size_t offset = 0; offset < sizeof(KelInstrumentParams); offset += 4)
    {
        const bool restored = (offset >= 32 && offset <= 84) || offset == 92 || offset == 96;
        SCOPED_TRACE("record offset " + std::to_string(offset));
        EXPECT_EQ(slice(afterBytes, offset, 4), slice(restored ? savedBytes : beforeBytes, offset, 4));
    }
    // The colour lies in one of the untouched words, so the file's value survives.
    EXPECT_EQ(after.colour, int32_t(0xff102030u));

    for (int g = 0; g < 3; ++g)
    {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(bytesOf(processor.instrument.getGroup(g)->params), bytesOf(state.groups[size_t(g)]));
    }
    // The saved active flags 0, 1, 1 leave groups 1 and 2 active, still as the loaded group
    // objects.
    EXPECT_EQ(processor.instrument.getActiveGroups(), std::vector<KelGroup*>({ groups[1], groups[2] }));
    // The current group follows the saved index 1. The next check expects volumeTarget to be
    // 10^(-7.5/20), about 0.422, which is the restored -7.5 dB gain as a linear factor.
    EXPECT_EQ(processor.instrument.getCurrentGroup(), groups[1]);
    // The engine recomputed what depends on the restored fields.
    EXPECT_FLOAT_EQ(processor.instrument.volumeTarget, std::pow(10.0f, -7.5f / 20.0f));
}

TEST_F(SavedStateTest, AStateForAnotherInstrumentLoadsItThenApplies)
{
    const auto a = writeInstrument(file("a.zub"), "A");
    const auto b = writeInstrument(file("b.zub"), threeGroups("B"));
    CVesp processor;
    processor.loadInstrument(-1, a, {}, false);
    ASSERT_TRUE(waitForLoader(processor));

    fixtures::SavedState state;
    state.path = b;
    // The state starts from B's own file record, so only the gain and colour changed below can
    // differ from what B loads with.
    state.instrument = threeGroups("B").settings;
    state.instrument.gain = -12.0f;
    state.instrument.colour = 0x01020304; // not applied: the file's colour stays
    for (int g = 0; g < 3; ++g)
        state.groups.push_back(fixtures::defaultGroupRecord());
    state.currentGroup = 5; // outside the groups: no current group

    TestEditor editor(processor);
    // The path differs from the loaded instrument's, so the restore loads B first and applies the
    // settings once that load ends.
    restore(processor, fixtures::stateBytes(state));
    ASSERT_TRUE(waitForLoader(processor));
    pumpPendingMessages();
    EXPECT_EQ(processor.instrument.name, "B");
    EXPECT_EQ(processor.getCurrentInstrumentPath(), juce::String(b));
    EXPECT_EQ(processor.instrument.params.gain, -12.0f);
    // Colour is not a restored field, so B keeps its file's colour despite the state's value.
    EXPECT_EQ(processor.instrument.params.colour, int32_t(0xff102030u));
    EXPECT_EQ(processor.instrument.getCurrentGroup(), nullptr);
    EXPECT_TRUE(processor.instrument.getActiveGroups().empty()); // all three saved inactive
    // Unlike an in-place restore, this one goes through a load and the editor receives calls; the
    // second must be "show 1000".
    ASSERT_GE(editor.calls.size(), 2u);
    EXPECT_EQ(editor.calls[1], "show 1000");
}

TEST_F(SavedStateTest, AGroupCountOfAnotherVersionOfTheFileAppliesOnlyTheInstrumentFields)
{
    const auto path = writeInstrument(file("three.zub"), threeGroups("Three"));
    CVesp processor;
    processor.loadInstrument(-1, path, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    // The active groups, the current group and group 0's record are kept, so the test can show the
    // group side was left untouched.
    const std::vector<KelGroup*> active = processor.instrument.getActiveGroups();
    KelGroup* current = processor.instrument.getCurrentGroup();
    const fixtures::Bytes groupBefore = bytesOf(processor.instrument.getGroup(0)->params);

    fixtures::SavedState state;
    state.path = path;
    state.instrument = processor.instrument.params;
    state.instrument.gain = 3.0f;
    KelGroupParams group = fixtures::defaultGroupRecord();
    group.volume = -20.0f;
    // Two group records against the file's three: the counts differ, so the group part is skipped
    // and only the instrument record applies.
    state.groups = { group, group };
    state.currentGroup = 1;
    restore(processor, fixtures::stateBytes(state));
    ASSERT_TRUE(waitForLoader(processor));

    EXPECT_EQ(processor.instrument.params.gain, 3.0f);
    EXPECT_EQ(bytesOf(processor.instrument.getGroup(0)->params), groupBefore);
    EXPECT_EQ(processor.instrument.getActiveGroups(), active);
    EXPECT_EQ(processor.instrument.getCurrentGroup(), current);
}

TEST_F(SavedStateTest, ASaveDuringALoadWritesTheRequestAndItsSettingsWithoutWaiting)
{
    const auto a = writeInstrument(file("a.zub"), "A");
    const auto stalled = writeInstrument(
        file("stalled.zub"), plugintest::toneInstrument("Stalled", "Velloran Tests", 1, { "tone.wav", "gone.wav" }));
    CVesp processor;
    processor.loadInstrument(-1, a, {}, false);
    ASSERT_TRUE(waitForLoader(processor));
    // The question hook is told not to answer, so the load of stalled.zub stops at its missing
    // second sample.
    auto& question = installQuestion(processor);
    question.answerAtOnce = false;

    fixtures::SavedState state;
    state.path = stalled;
    state.instrument = plugintest::toneInstrument("Stalled").settings;
    state.instrument.gain = -9.0f;
    state.groups = { fixtures::defaultGroupRecord() };
    // The exact block handed over is kept, to compare with what the processor saves while the load
    // waits.
    const fixtures::Bytes requested = fixtures::stateBytes(state);
    restore(processor, requested);
    // The load now waits for the question, which only this thread can answer.
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));
    // While the load waits, saving writes back the requested block rather than A's state, and does
    // not wait for the load.
    EXPECT_EQ(saved(processor), requested);

    // A program change in between: its path, with no settings.
    processor.loadInstrument(-1, a, {}, false);
    // The expected block is A's path, terminated, with a settings part of zero bytes.
    EXPECT_EQ(saved(processor), fixtures::stateBytes({ a, true, {}, {}, 0, {}, size_t(0) }));

    // Answering with nullopt lets the stalled load go on; the later request for A is the one that
    // ends up playing.
    question.pending(std::nullopt);
    ASSERT_TRUE(waitForLoader(processor));
    EXPECT_EQ(processor.instrument.name, "A");
    // A then saves its own state: its path, the 600-byte record part and one group.
    EXPECT_EQ(saved(processor).size(), a.size() + 1 + 600 + 580);
}

// ---- Damaged states ----------------------------------------------------------------

namespace
{
// One damaged-state case: a name for the test, a builder of its bytes, and whether the instrument
// it names should load.
struct DamagedState
{
    const char* name;
    // Builds the bytes from the path of a loadable instrument.
    std::function<fixtures::Bytes(const std::string& path)> build;
    bool loads; // the path is readable: the instrument loads, no setting applies
};

// Lets GoogleTest print a case by its name instead of as raw bytes.
void PrintTo(const DamagedState& state, std::ostream* os)
{
    *os << state.name;
}

// A well-formed state whose gain and group volume are far from the file's 0, so a test sees at
// once whether any setting was applied.
fixtures::SavedState goodState(const std::string& path)
{
    fixtures::SavedState state;
    state.path = path;
    state.instrument = plugintest::toneInstrument("Target").settings;
    state.instrument.gain = -40.0f; // would show if applied
    state.groups = { fixtures::defaultGroupRecord() };
    state.groups[0].volume = -30.0f;
    return state;
}

// Builds a good state, lets damage alter it, and serialises the result, so each case differs from
// a valid block in one chosen way.
fixtures::Bytes withState(const std::string& path, const std::function<void(fixtures::SavedState&)>& damage)
{
    fixtures::SavedState state = goodState(path);
    damage(state);
    return fixtures::stateBytes(state);
}

// Cases without a readable path (false) must leave the default instrument with nothing requested.
// Cases with one load the file but apply none of the damaged settings. In the wrapping case, 580 ×
// 7405116 = 4294967280, and adding the 600-byte part gives 4294967880, which is 584 modulo 2^32.
const DamagedState kDamagedStates[] = {
    { "Empty", [](const std::string&) { return fixtures::Bytes(); }, false },
    { "OnlyANul", [](const std::string&) { return fixtures::Bytes(1, 0); }, false },
    { "NoNulInThePath", [](const std::string& p) { return withState(p, [](auto& s) { s.pathTerminated = false; }); },
      false },
    { "NoNulAnywhere",
      [](const std::string& p) {
          // The path's bytes have no terminator and are followed by 700 filler bytes, so a reader
          // looking for the NUL must stop at the block's end.
          fixtures::Bytes bytes(p.begin(), p.end());
          bytes.resize(bytes.size() + 700, 0x55);
          return bytes;
      },
      false },
    { "EmptyPathWithSettings", [](const std::string& p) { return withState(p, [](auto& s) { s.path.clear(); }); },
      false },
    { "PathOnly", [](const std::string& p) { return withState(p, [](auto& s) { s.settingsBytes = 0; }); }, true },
    { "SettingsOf599Bytes", [](const std::string& p) { return withState(p, [](auto& s) { s.settingsBytes = 599; }); },
      true },
    { "SettingsOf600BytesWithOneGroup",
      [](const std::string& p) { return withState(p, [](auto& s) { s.settingsBytes = 600; }); }, true },
    { "OneByteShortOfItsGroups",
      [](const std::string& p) { return withState(p, [](auto& s) { s.settingsBytes = 600 + 580 - 1; }); }, true },
    { "NegativeGroupCount",
      [](const std::string& p) { return withState(p, [](auto& s) { s.groupCount = -1; }); }, true },
    { "HugeGroupCount",
      [](const std::string& p) { return withState(p, [](auto& s) { s.groupCount = 0x7fffffff; }); }, true },
    { "GroupCountWrappingIn32Bits",
      [](const std::string& p) { return withState(p, [](auto& s) { s.groupCount = 7405116; /* 580 x G wraps to 584 bytes */ }); }, true },
};

// Parameterised over kDamagedStates; it inherits the saved-state fixture for its helpers.
class DamagedStateTest : public SavedStateTest, public ::testing::WithParamInterface<DamagedState>
{
};
} // namespace

TEST_P(DamagedStateTest, IsReadWithinItsBytesAndLoadsOnlyAReadablePath)
{
    const auto target = writeInstrument(file("target.zub"), "Target");
    CVesp processor;
    const fixtures::Bytes bytes = GetParam().build(target);
    // The block is handed over in a buffer of exactly its size.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    // An empty block is passed as a null pointer with size 0.
    processor.setStateInformation(bytes.empty() ? nullptr : exact.get(), int(bytes.size()));
    ASSERT_TRUE(waitForLoader(processor));

    if (GetParam().loads)
    {
        EXPECT_EQ(processor.getCurrentInstrumentPath(), juce::String(target));
        EXPECT_EQ(processor.instrument.name, "Target");
        // 0 is the Target file's gain; a value of -40 would mean the damaged settings had been
        // applied.
        EXPECT_EQ(processor.instrument.params.gain, 0.0f); // the file's, not the state's
        EXPECT_EQ(processor.instrument.getGroup(0)->params.volume, 0.0f);
    }
    else
    {
        EXPECT_EQ(processor.getRequestedInstrumentPath(), "");
        EXPECT_EQ(processor.instrument.name, "Untitled");
    }

    // Applied directly, a damaged settings part changes nothing either.
    const fixtures::Bytes before = saved(processor);
    juce::String path;
    juce::MemoryBlock settings;
    // Only blocks that split into a path and a settings part, and whose settings part fails the
    // well-formedness check, are fed to restoreState directly.
    if (!bytes.empty() && VespStateBlob::split(exact.get(), bytes.size(), path, settings)
        && !VespStateBlob::isWellFormed(settings))
    {
        processor.restoreState(settings);
        EXPECT_EQ(saved(processor), before);
    }
}

// Instantiates the suite once per case and names each test after its case.
INSTANTIATE_TEST_SUITE_P(Corpus, DamagedStateTest, ::testing::ValuesIn(kDamagedStates),
                         [](const ::testing::TestParamInfo<DamagedState>& test) { return test.param.name; });

// ---- A restore whose instrument does not load ----------------------------------------------

namespace
{
// Records the lines written to JUCE's log while it lives (from any thread).
class ScopedLogRecorder : public juce::Logger
{
public:
    // Installs itself as JUCE's current logger on construction and sets it to null on destruction,
    // so it sees only what is logged while it lives.
    ScopedLogRecorder() { juce::Logger::setCurrentLogger(this); }
    ~ScopedLogRecorder() override { juce::Logger::setCurrentLogger(nullptr); }

    // May be called from whichever thread logs; the lock keeps appends from the loader thread
    // apart from reads on the test thread.
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock hold(lock);
        lines.add(message);
    }

    // Returns a copy taken under the lock, so the caller can read it while logging goes on.
    juce::StringArray getLines() const
    {
        const juce::ScopedLock hold(lock);
        return lines;
    }

private:
    juce::CriticalSection lock;
    juce::StringArray lines;
};

// A state of the three-group instrument at `path` with settings of its own.
fixtures::SavedState projectState(const std::string& path)
{
    fixtures::SavedState state;
    state.path = path;
    state.instrument = threeGroups("B").settings;
    // The reverb send, the active group 2 and the current group 2 are what a successful restore of
    // B must show.
    state.instrument.reverbSend = 0.37f;
    state.groups.assign(3, fixtures::defaultGroupRecord());
    state.groups[2].active = 1;
    state.currentGroup = 2;
    return state;
}

// The project's instrument is moved away while it is restored.
class KeptStateTest : public SavedStateTest
{
protected:
    // Order matters here. A loads and plays with gain -20, then B's file is moved away, and only
    // then is the project restored, so its load of B fails and every test starts after that
    // failure.
    void SetUp() override
    {
        a = writeInstrument(file("a.zub"), "A");
        b = writeInstrument(file("b.zub"), threeGroups("B"));
        // The project block is B's state followed by four trailing bytes standing for data the
        // host appended.
        project = fixtures::stateBytes(projectState(b));
        // The host's own bytes after the plug-in's travel with the state too.
        project.insert(project.end(), { 'h', 'o', 's', 't' });
        processor = std::make_unique<CVesp>();
        // Failure messages meant for the user are captured in shown.
        processor->showLoadFailure = [this](const juce::String& title, const juce::String& text)
        { shown.add(title + ": " + text); };
        processor->loadInstrument(-1, a, {}, false);
        ASSERT_TRUE(waitForLoader(*processor));
        processor->instrument.params.gain = -20.0f; // what plays meanwhile

        ASSERT_TRUE(juce::File(b).moveFileTo(juce::File(file("b.moved"))));
        restore(*processor, project);
        ASSERT_TRUE(waitForLoader(*processor));
    }

    // Moves B's file back under its old name, so a later restore can find it.
    void putTheFileBack() { ASSERT_TRUE(juce::File(file("b.moved")).moveFileTo(juce::File(b))); }

    // Declared first, so it is destroyed last, after the processor, and stays installed while the
    // processor is torn down.
    ScopedLogRecorder log;
    std::string a;
    std::string b;
    fixtures::Bytes project;
    std::unique_ptr<CVesp> processor;
    juce::StringArray shown;
};
} // namespace

TEST_F(KeptStateTest, SavesTheBlockItWasGivenWhileTheInstrumentLoadedBeforePlaysOn)
{
    // B did not load, yet saving gives back the given block byte for byte, host bytes included,
    // while A plays on with the gain set before the restore.
    EXPECT_EQ(saved(*processor), project);
    EXPECT_EQ(processor->instrument.name, "A");
    EXPECT_EQ(processor->instrument.params.gain, -20.0f);
    EXPECT_EQ(processor->getCurrentInstrumentPath(), juce::String(a));
    EXPECT_EQ(log.getLines(), juce::StringArray("Palovine: Unable to load this instrument: " + juce::String(b)));

    // No editor was open: the first one to open names the file, once.
    pumpPendingMessages();
    // With no editor open, nothing is shown even after the pending messages run.
    EXPECT_TRUE(shown.isEmpty());
    {
        // Opening an editor and running its messages is what shows the failure.
        TestEditor editor(*processor);
        pumpPendingMessages();
    }
    EXPECT_EQ(shown, juce::StringArray("Palovine: Unable to load this instrument: " + juce::String(b)));
    {
        // A second editor shows nothing more, because the failure is reported once.
        TestEditor editor(*processor);
        pumpPendingMessages();
    }
    EXPECT_EQ(shown.size(), 1);
    // Even after the failure has been shown, the saved state is still the project's block.
    EXPECT_EQ(saved(*processor), project);
}

namespace
{
// One row: an action taken after the failed restore, whether the saved state should still be the
// project's, and which instrument should play.
struct AfterTheFailedRestore
{
    const char* name;
    std::function<void(CVesp& processor, const std::string& a, const std::string& b, const fixtures::Bytes& project)>
        act;
    bool keeps; // the saved state is still the project's
    const char* playing; // the instrument's name afterwards
};

void PrintTo(const AfterTheFailedRestore& row, std::ostream* os)
{
    *os << row.name;
}

// Actions that fail or leave A playing keep the project's block. A load or restore that ends with
// another instrument playing replaces it.
const AfterTheFailedRestore kAfterTheFailedRestore[] = {
    { "TheEditorsReloadOfTheInstrumentLoadedLast",
      [](CVesp& p, auto&, auto&, auto&) { p.reloadLastLoadedInstrument(); }, true, "A" },
    { "AChosenLoadThatFails", [](CVesp& p, auto&, auto&, auto&) { p.loadInstrument(-1, "/nowhere/c.zub", {}, false); },
      true, "A" },
    { "ADamagedState",
      [](CVesp& p, auto&, auto&, auto&) { p.setStateInformation(fixtures::Bytes(1, 0).data(), 1); }, true, "A" },
    { "AChosenLoadOfAnotherInstrument",
      [](CVesp& p, auto&, auto&, auto&) { p.loadInstrument(-1, p.getCurrentInstrumentPath() + ".copy.zub", {}, false); },
      false, "A copy" },
    { "ARestoreOfAnotherInstrument",
      [](CVesp& p, auto&, auto&, auto&)
      {
          juce::MemoryBlock other;
          // A block with a path part alone and no settings part, naming A's copy.
          VespStateBlob::appendPath(other, p.getCurrentInstrumentPath() + ".copy.zub");
          p.setStateInformation(other.getData(), int(other.getSize()));
      },
      false, "A copy" },
};

class AfterTheFailedRestoreTest : public KeptStateTest, public ::testing::WithParamInterface<AfterTheFailedRestore>
{
};
} // namespace

TEST_P(AfterTheFailedRestoreTest, TheStateIsKeptUntilAChosenLoadSucceeds)
{
    // The copy of A is written first, so the rows that name it can load it.
    writeInstrument(a + ".copy.zub", "A copy");
    GetParam().act(*processor, a, b, project);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->instrument.name, GetParam().playing);
    const fixtures::Bytes bytes = saved(*processor);
    if (GetParam().keeps)
    {
        EXPECT_EQ(bytes, project);
        return;
    }
    // The instrument that plays, with its own settings.
    juce::String path;
    juce::MemoryBlock settings;
    // The new state splits into the copy's path and a settings part of 600 + 580 bytes: the record
    // part and the copy's one group.
    ASSERT_TRUE(VespStateBlob::split(bytes.data(), bytes.size(), path, settings));
    EXPECT_EQ(path, juce::String(a) + ".copy.zub");
    EXPECT_EQ(settings.getSize(), 600u + 580u);
}

INSTANTIATE_TEST_SUITE_P(Actions, AfterTheFailedRestoreTest, ::testing::ValuesIn(kAfterTheFailedRestore),
                         [](const ::testing::TestParamInfo<AfterTheFailedRestore>& test) { return test.param.name; });

TEST_F(KeptStateTest, WithTheFileBackTheSameStateLoadsTheInstrumentWithItsSettings)
{
    // With B back in place, the same project now restores fully.
    putTheFileBack();
    restore(*processor, project);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->instrument.name, "B");
    EXPECT_EQ(processor->instrument.params.reverbSend, 0.37f);
    // Group 2 is current as the project saved it. Saving then gives the engine's own state, which
    // is the project without its 4 host bytes.
    EXPECT_EQ(processor->instrument.getCurrentGroup(), processor->instrument.getGroup(2));
    // The engine's state now: the same bytes without the host's.
    EXPECT_EQ(saved(*processor), fixtures::Bytes(project.begin(), project.end() - 4));
}

TEST_F(KeptStateTest, SettingsQueuedForTheInstrumentWhoseLoadFailsAreKeptNotApplied)
{
    // A load under way that waits for its missing-sample question...
    const auto stalled = writeInstrument(
        file("stalled.zub"), plugintest::toneInstrument("Stalled", "Velloran Tests", 1, { "tone.wav", "gone.wav" }));
    // The question hook holds the load of stalled.zub at its missing sample.
    auto& question = installQuestion(*processor);
    question.answerAtOnce = false;
    processor->loadInstrument(-1, stalled, {}, false);
    ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));
    // ...then the project twice: the second finds its instrument requested
    // already, and only queues its settings.
    restore(*processor, project);
    fixtures::SavedState second = projectState(b);
    second.instrument.gain = -30.0f;
    const fixtures::Bytes secondBytes = fixtures::stateBytes(second);
    restore(*processor, secondBytes);
    // Releasing the question lets stalled.zub finish. B still cannot be read, so its load fails,
    // stalled.zub keeps playing, and the queued settings are never applied.
    question.pending(std::nullopt);
    ASSERT_TRUE(waitForLoader(*processor));

    EXPECT_EQ(processor->instrument.name, "Stalled");
    EXPECT_EQ(processor->instrument.params.gain, 0.0f); // its file's, not the project's
    // Saving gives the last block handed over, the second one.
    EXPECT_EQ(saved(*processor), secondBytes);
}
