// velloran-render and velloran-make-demo run as child processes, as a user
// runs them (with HOME in a temporary folder, so that a plug-in they host
// keeps its settings there). The render of a small instrument (one sine sample, streamed from
// disk in short halves) is checked where the engine fixes the result: silence
// up to the note-on, the first sample of the note, the played pitch from the
// whole-cent table, the 100 ms release after the note-off, the channel count
// and the length (song plus tail). The demo renders the same from embedded
// samples and from wave files, and through both built plug-ins as through the
// engine. Bad input is refused with one line on stderr.

#include "ToolTestSupport.h"
#include "WaveFixtures.h"
#include "ZubFixtures.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string kRenderTool = VELLORAN_RENDER_TOOL;
const std::string kMakeDemoTool = VELLORAN_MAKE_DEMO_TOOL;
const std::string kVst3Bundle = VELLORAN_VST3_BUNDLE;
const std::string kVst2Library = VELLORAN_VST2_LIBRARY;

using tooltest::run;
using tooltest::RunResult;

// ---- Files the tests write ------------------------------------------------------

// A song in ticks (480 per quarter note at 120 beats per minute: a tick is 1/960 s).
struct TimedMessage
{
    int tick;
    juce::MidiMessage message;
};

void writeMidi(const std::string& path, const std::vector<TimedMessage>& messages, int endTick)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    for (const TimedMessage& timed : messages)
        track.addEvent(timed.message, timed.tick);
    track.addEvent(juce::MidiMessage::endOfTrack(), endTick);
    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(480);
    midi.addTrack(track);

    juce::MemoryOutputStream stream;
    ASSERT_TRUE(midi.writeTo(stream, 1));
    const auto* data = static_cast<const uint8_t*>(stream.getData());
    ASSERT_TRUE(fixtures::writeFile(path, fixtures::Bytes(data, data + stream.getDataSize())));
}

// The sine instrument: one zone on a 3 s, 16-bit mono cosine of 500 Hz at half
// scale (its first frame is exactly 0.5), root key 60, fine tune 33.7 cents,
// velocity ignored, no attack, release 100 ms; streamed from disk in halves of
// 4096 frames (a played note crosses many halves); no reverb, no filter, and
// the given gain (0 dB unless said).
constexpr double kSineHz = 500.0;
constexpr int32_t kSineFrames = 3 * 44100;

fixtures::ZubFile sineInstrument(float gainDb = 0.0f)
{
    fixtures::ZubFile file;
    file.name = "Sine";
    fixtures::setSampleSettings(file.settings, 4096, true, true, 8);
    file.settings.gain = gainDb;
    KelZoneParams zone = fixtures::zoneRecord(kSineFrames, 0, 127, 60);
    zone.fineTune = 33.7f;
    zone.ignoreVelocity = 1;
    zone.attack = 0.0f;
    zone.release = 100.0f;
    file.addGroup("Sine").addZone("sine.wav", zone);
    return file;
}

void writeSineSample(const fixtures::TempDir& dir)
{
    fixtures::WaveDescription wave;
    wave.format.channels = 1;
    for (int32_t i = 0; i < kSineFrames; ++i)
        wave.samples.push_back(int32_t(std::lrint(16384.0 * std::cos(2.0 * M_PI * kSineHz * i / 44100.0))));
    ASSERT_TRUE(fixtures::writeFile(dir.file("sine.wav"), fixtures::waveFile(wave)));
}

// ---- Reading the result -----------------------------------------------------------

struct Wave
{
    int channels = 0;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool floatingPoint = false;
    int64_t length = 0;
    juce::AudioBuffer<float> audio;
};

bool readWave(const std::string& path, Wave& wave)
{
    juce::WavAudioFormat format;
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(path));
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return false;
    wave.channels = int(reader->numChannels);
    wave.sampleRate = reader->sampleRate;
    wave.bitsPerSample = reader->bitsPerSample;
    wave.floatingPoint = reader->usesFloatingPointData;
    wave.length = reader->lengthInSamples;
    wave.audio.setSize(wave.channels, int(wave.length));
    return reader->read(&wave.audio, 0, int(wave.length), 0, true, true);
}

float peakOf(const juce::AudioBuffer<float>& audio, int channel, int start, int end)
{
    float peak = 0.0f;
    for (int i = start; i < end; ++i)
        peak = std::max(peak, std::fabs(audio.getSample(channel, i)));
    return peak;
}

// The frequency of a steady tone between two samples, from its rising zero
// crossings, each placed between its two samples by linear interpolation.
double risingCrossingFrequency(const juce::AudioBuffer<float>& audio, int channel, int start, int end, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (int i = start + 1; i < end; ++i)
    {
        const double a = audio.getSample(channel, i - 1);
        const double b = audio.getSample(channel, i);
        if (a < 0.0 && b >= 0.0)
        {
            const double at = (i - 1) + (-a) / (b - a);
            if (crossings == 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File(folder), false, "*",
                                                           juce::File::findFilesAndDirectories))
        names.push_back(entry.getFile().getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- A rendered note ------------------------------------------------------------------

// Key 67 from tick 480 (0.5 s) to tick 1440 (1.5 s), rendered at 48000 Hz in
// blocks of 512 into 4 channels with a 1 s tail.
constexpr int kRate = 48000;
constexpr int kNoteOnSample = 24000;  // 0.5 s: block 46, offset 448
constexpr int kNoteOffSample = 72000; // 1.5 s
constexpr int kLength = 72000 + 48000;
// The release's time constant, 100 ms: from full level it reaches 0 within it.
constexpr int kReleaseSamples = 4800;

class RenderedNoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeSineSample(dir);
        ASSERT_TRUE(fixtures::writeZub(dir.file("sine.zub"), sineInstrument()));
        writeMidi(dir.file("note.mid"),
                  { { 480, juce::MidiMessage::noteOn(1, 67, juce::uint8(100)) },
                    { 1440, juce::MidiMessage::noteOff(1, 67) } },
                  1440);
        const RunResult result = run(kRenderTool,
                                     { dir.file("sine.zub"), dir.file("note.mid"), dir.file("out.wav"), "--rate",
                                       "48000", "--block", "512", "--channels", "4", "--tail", "1" },
                                     dir);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_TRUE(readWave(dir.file("out.wav"), wave));
    }

    fixtures::TempDir dir;
    Wave wave;
};

TEST_F(RenderedNoteTest, IsAFloatWaveOfTheRequestedChannelsRateAndLength)
{
    EXPECT_EQ(wave.channels, 4);
    EXPECT_EQ(wave.sampleRate, double(kRate));
    EXPECT_EQ(wave.bitsPerSample, 32u);
    EXPECT_TRUE(wave.floatingPoint);
    // The song ends with its last event at 1.5 s; the tail adds 1 s.
    EXPECT_EQ(wave.length, kLength);
}

TEST_F(RenderedNoteTest, IsSilentUntilTheNoteOnAndStartsOnItsSample)
{
    for (int channel = 0; channel < wave.channels; ++channel)
        for (int i = 0; i < kNoteOnSample; ++i)
            ASSERT_EQ(wave.audio.getSample(channel, i), 0.0f) << "channel " << channel << ", sample " << i;
    // The note's first sample is the sample's first frame at full level.
    EXPECT_EQ(wave.audio.getSample(0, kNoteOnSample), 0.5f);
    EXPECT_EQ(wave.audio.getSample(1, kNoteOnSample), 0.5f);
}

TEST_F(RenderedNoteTest, SoundsAtTheKeyPlusFineTuneTruncatedToWholeCents)
{
    // Key 67 over root 60 with 33.7 cents: 733.7 cents, played as 733.
    const double expected = kSineHz * std::pow(2.0, 733.0 / 1200.0);
    const double measured = risingCrossingFrequency(wave.audio, 0, kNoteOnSample + 4800, kNoteOffSample - 480, kRate);
    EXPECT_NEAR(measured / expected, 1.0, 2e-6) << "measured " << measured << " Hz, expected " << expected << " Hz";
    // 0.7 cent more would be 4e-4 off: the tolerance tells them apart.
    EXPECT_GT(std::fabs(measured / (kSineHz * std::pow(2.0, 733.7 / 1200.0)) - 1.0), 2e-4);
}

TEST_F(RenderedNoteTest, FadesAfterTheNoteOffAndEndsInSilence)
{
    EXPECT_GT(peakOf(wave.audio, 0, kNoteOffSample - 480, kNoteOffSample), 0.49f);
    // 10 ms windows: each quieter than the one before until the voice ends.
    float previous = peakOf(wave.audio, 0, kNoteOffSample - 480, kNoteOffSample);
    for (int start = kNoteOffSample; start + 480 <= kNoteOffSample + 4320; start += 480)
    {
        const float peak = peakOf(wave.audio, 0, start, start + 480);
        EXPECT_LT(peak, previous) << "window at " << start;
        previous = peak;
    }
    int lastSound = -1;
    for (int i = 0; i < kLength; ++i)
        if (wave.audio.getSample(0, i) != 0.0f)
            lastSound = i;
    EXPECT_GT(lastSound, kNoteOffSample + 4000);
    EXPECT_LT(lastSound, kNoteOffSample + kReleaseSamples);
    for (int channel = 0; channel < wave.channels; ++channel)
        for (int i = kNoteOffSample + kReleaseSamples; i < kLength; ++i)
            ASSERT_EQ(wave.audio.getSample(channel, i), 0.0f) << "channel " << channel << ", sample " << i;
}

TEST_F(RenderedNoteTest, PlaysIntoPairZeroOnly)
{
    for (int i = 0; i < kLength; ++i)
    {
        ASSERT_EQ(wave.audio.getSample(1, i), wave.audio.getSample(0, i)) << "sample " << i;
        ASSERT_EQ(wave.audio.getSample(2, i), 0.0f) << "sample " << i;
        ASSERT_EQ(wave.audio.getSample(3, i), 0.0f) << "sample " << i;
    }
}

TEST(RenderToolTest, PlaysANoteOnTheVeryFirstSampleAtTheInstrumentsGainToItsNoteOff)
{
    // After a load the output volume glides to the instrument's gain (0.01 per
    // sample) and a reset of the controllers (all-notes-off included) waits in
    // the queue: neither may touch a note that starts the song, whatever the block size.
    fixtures::TempDir dir;
    writeSineSample(dir);
    ASSERT_TRUE(fixtures::writeZub(dir.file("sine.zub"), sineInstrument(-6.0f)));
    writeMidi(dir.file("start.mid"),
              { { 0, juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) }, { 480, juce::MidiMessage::noteOff(1, 60) } },
              480);
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (const char* block : { "1", "512" })
    {
        SCOPED_TRACE(std::string("block ") + block);
        const RunResult result =
            run(kRenderTool, { dir.file("sine.zub"), dir.file("start.mid"), dir.file("out.wav"), "--block", block }, dir);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        Wave wave;
        ASSERT_TRUE(readWave(dir.file("out.wav"), wave));
        EXPECT_EQ(wave.channels, 2);
        EXPECT_EQ(wave.length, 22050 + 88200); // 0.5 s and the default tail of 2 s
        EXPECT_FLOAT_EQ(wave.audio.getSample(0, 0), 0.5f * gain);
        // Still at full level just before the note-off at 0.5 s.
        EXPECT_GT(peakOf(wave.audio, 0, 22050 - 441, 22050), 0.49f * gain);
    }
}

TEST(RenderToolTest, LeavesOutAZoneWhoseSampleIsMissingWithAWarning)
{
    fixtures::TempDir dir;
    writeSineSample(dir);
    fixtures::ZubFile file = sineInstrument();
    file.groups[0].addZone("gone.wav", fixtures::zoneRecord(1000, 0, 127, 60));
    ASSERT_TRUE(fixtures::writeZub(dir.file("partly.zub"), file));
    writeMidi(dir.file("note.mid"), { { 0, juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) } }, 480);

    const RunResult result = run(kRenderTool, { dir.file("partly.zub"), dir.file("note.mid"), dir.file("out.wav") }, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "velloran-render: warning: sample not found, its zone is left out: " + dir.file("gone.wav") + "\n");
    Wave wave;
    ASSERT_TRUE(readWave(dir.file("out.wav"), wave));
    EXPECT_EQ(wave.audio.getSample(0, 0), 0.5f);
}

// ---- The demo ---------------------------------------------------------------------------

TEST(DemoTest, GeneratesAndRendersTheSameFromEmbeddedSamplesAndFromWaveFiles)
{
    fixtures::TempDir dir;
    const std::string folder = dir.file("demo");
    RunResult made = run(kMakeDemoTool, { folder }, dir);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::string> expectedFiles = { "demo-samples", "demo-waves.zub", "demo.mid", "demo.zub" };
    EXPECT_EQ(listFolder(folder), expectedFiles);
    // Keys: 7 roots x 2 layers x 2 takes; pad: 3; release: 1.
    EXPECT_EQ(listFolder(folder + "/demo-samples").size(), 32u);

    for (const char* instrument : { "demo.zub", "demo-waves.zub" })
    {
        const RunResult rendered = run(kRenderTool,
                                       { folder + "/" + instrument, folder + "/demo.mid",
                                         folder + "/" + instrument + ".wav" },
                                       dir);
        ASSERT_EQ(rendered.exitCode, 0) << instrument << ": " << rendered.err;
    }
    Wave embedded;
    Wave waves;
    ASSERT_TRUE(readWave(folder + "/demo.zub.wav", embedded));
    ASSERT_TRUE(readWave(folder + "/demo-waves.zub.wav", waves));

    // Five bars at 96 beats per minute (12.5 s) and the default tail of 2 s, at 44100 Hz in stereo.
    EXPECT_EQ(embedded.channels, 2);
    EXPECT_EQ(embedded.sampleRate, 44100.0);
    ASSERT_EQ(embedded.length, 639450);
    ASSERT_EQ(waves.length, embedded.length);
    ASSERT_EQ(waves.channels, embedded.channels);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < int(embedded.length); ++i)
            ASSERT_EQ(waves.audio.getSample(channel, i), embedded.audio.getSample(channel, i))
                << "channel " << channel << ", sample " << i;

    // The first chord starts at once; the output is clipped to ±1; the tail dies away.
    EXPECT_GT(peakOf(embedded.audio, 0, 0, 4410), 0.01f);
    EXPECT_LE(peakOf(embedded.audio, 0, 0, int(embedded.length)), 1.0f);
    EXPECT_LE(peakOf(embedded.audio, 1, 0, int(embedded.length)), 1.0f);
    EXPECT_LT(peakOf(embedded.audio, 0, int(embedded.length) - 22050, int(embedded.length)), 1e-3f);
}

// ---- Through the built plug-ins ------------------------------------------------------------

class PluginRenderTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PluginRenderTest, RendersASineNoteExactlyAsTheEngine)
{
    fixtures::TempDir dir;
    writeSineSample(dir);
    ASSERT_TRUE(fixtures::writeZub(dir.file("sine.zub"), sineInstrument(-3.0f)));
    writeMidi(dir.file("notes.mid"),
              { { 0, juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) },
                { 480, juce::MidiMessage::noteOff(1, 60) },
                { 600, juce::MidiMessage::noteOn(1, 67, juce::uint8(100)) },
                { 1400, juce::MidiMessage::noteOff(1, 67) } },
              1400);
    const std::vector<std::string> common = { dir.file("sine.zub"), dir.file("notes.mid") };
    const RunResult engine = run(kRenderTool, { common[0], common[1], dir.file("engine.wav"), "--channels", "4" }, dir);
    ASSERT_EQ(engine.exitCode, 0) << engine.err;
    const RunResult plugin = run(
        kRenderTool, { common[0], common[1], dir.file("plugin.wav"), "--channels", "4", "--plugin", GetParam() }, dir);
    ASSERT_EQ(plugin.exitCode, 0) << plugin.err;
    EXPECT_EQ(plugin.err, "");
    EXPECT_EQ(plugin.out, "");

    Wave expected;
    Wave hosted;
    ASSERT_TRUE(readWave(dir.file("engine.wav"), expected));
    ASSERT_TRUE(readWave(dir.file("plugin.wav"), hosted));
    ASSERT_EQ(hosted.channels, 4);
    ASSERT_EQ(hosted.length, expected.length);
    EXPECT_EQ(hosted.audio.getSample(0, 0), 0.5f * std::pow(10.0f, -3.0f / 20.0f));
    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < int(expected.length); ++i)
            ASSERT_EQ(hosted.audio.getSample(channel, i), expected.audio.getSample(channel, i))
                << "channel " << channel << ", sample " << i;
}

// Renders the song with the engine and through the plug-in at `pluginPath`,
// with the same options, and reads both stereo renders back.
void renderWithEngineAndPlugin(const fixtures::TempDir& dir, const std::string& instrument, const std::string& song,
                               const std::vector<std::string>& options, const std::string& pluginPath, Wave& engine,
                               Wave& hosted)
{
    std::vector<std::string> engineArguments = { instrument, song, dir.file("engine.wav") };
    engineArguments.insert(engineArguments.end(), options.begin(), options.end());
    std::vector<std::string> pluginArguments = { instrument, song, dir.file("plugin.wav"), "--plugin", pluginPath };
    pluginArguments.insert(pluginArguments.end(), options.begin(), options.end());
    const RunResult engineRun = run(kRenderTool, engineArguments, dir);
    ASSERT_EQ(engineRun.exitCode, 0) << engineRun.err;
    const RunResult pluginRun = run(kRenderTool, pluginArguments, dir);
    ASSERT_EQ(pluginRun.exitCode, 0) << pluginRun.err;
    ASSERT_TRUE(readWave(dir.file("engine.wav"), engine));
    ASSERT_TRUE(readWave(dir.file("plugin.wav"), hosted));
    ASSERT_EQ(hosted.length, engine.length);
    ASSERT_EQ(hosted.channels, 2);
}

void expectSameSamples(const Wave& hosted, const Wave& expected, int end)
{
    for (int channel = 0; channel < expected.channels; ++channel)
        for (int i = 0; i < end; ++i)
            ASSERT_EQ(hosted.audio.getSample(channel, i), expected.audio.getSample(channel, i))
                << "channel " << channel << ", sample " << i;
}

// Held notes, release triggers after holds of many lengths, the sustain pedal
// and the modulation wheel, through the demo instrument; the controllers
// change on multiples of 48 ticks (50 ms), the start of a block of 441
// samples (10 ms) at 44100 Hz.
TEST_P(PluginRenderTest, RendersReleaseTriggersAndThePedalExactlyAsTheEngine)
{
    fixtures::TempDir dir;
    const std::string folder = dir.file("demo");
    ASSERT_EQ(run(kMakeDemoTool, { folder }, dir).exitCode, 0);
    using Msg = juce::MidiMessage;
    writeMidi(folder + "/release.mid",
              { { 0, Msg::noteOn(1, 48, juce::uint8(80)) },    { 0, Msg::noteOn(1, 52, juce::uint8(80)) },
                { 3, Msg::noteOn(1, 55, juce::uint8(80)) },    { 480, Msg::controllerEvent(1, 64, 127) },
                { 500, Msg::noteOff(1, 48) },                  { 501, Msg::noteOff(1, 52) },
                { 502, Msg::noteOff(1, 55) },                  { 960, Msg::noteOn(1, 72, juce::uint8(100)) },
                { 1100, Msg::noteOff(1, 72) },                 { 1440, Msg::controllerEvent(1, 64, 0) },
                { 1500, Msg::noteOn(1, 60, juce::uint8(90)) }, { 1980, Msg::noteOff(1, 60) },
                { 2000, Msg::noteOn(1, 64, juce::uint8(110)) }, { 2017, Msg::noteOff(1, 64) },
                { 2100, Msg::noteOn(1, 67, juce::uint8(60)) }, { 2400, Msg::controllerEvent(1, 1, 64) },
                { 2880, Msg::controllerEvent(1, 1, 0) },       { 3000, Msg::noteOff(1, 67) } },
              3200);
    Wave expected;
    Wave hosted;
    ASSERT_NO_FATAL_FAILURE(renderWithEngineAndPlugin(dir, folder + "/demo.zub", folder + "/release.mid",
                                                      { "--block", "441" }, GetParam(), expected, hosted));
    // The release of key 72 (held 146 ms) sounds at its note-off.
    const int release = int(1100 * 44100 / 960);
    EXPECT_GT(peakOf(expected.audio, 0, release, release + 4410), 0.01f);
    expectSameSamples(hosted, expected, int(expected.length));
}

// The demo through the plug-in is the engine's render sample for sample,
// through both formats: its sustain pedal and modulation wheel change in the
// middle of blocks, which the VST3 render reaches as parameter changes at the
// start of blocks cut where they are due.
TEST_P(PluginRenderTest, RendersTheDemoAsTheEngineDoes)
{
    fixtures::TempDir dir;
    const std::string folder = dir.file("demo");
    ASSERT_EQ(run(kMakeDemoTool, { folder }, dir).exitCode, 0);
    Wave expected;
    Wave hosted;
    ASSERT_NO_FATAL_FAILURE(renderWithEngineAndPlugin(dir, folder + "/demo.zub", folder + "/demo.mid", {}, GetParam(),
                                                      expected, hosted));
    expectSameSamples(hosted, expected, int(expected.length));
}

INSTANTIATE_TEST_SUITE_P(BothFormats, PluginRenderTest, ::testing::Values(kVst3Bundle, kVst2Library),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });

// ---- Refusals ---------------------------------------------------------------------------

TEST(RenderToolTest, HelpPrintsTheUsageAndSucceeds)
{
    fixtures::TempDir dir;
    const RunResult result = run(kRenderTool, { "--help" }, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("usage: velloran-render INSTRUMENT.zub SONG.mid OUT.wav", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
}

// The files a refusal case starts from: a good instrument and song, and room for damage.
struct RefusalFiles
{
    explicit RefusalFiles(const fixtures::TempDir& folder) : dir(folder)
    {
        writeSineSample(folder);
        fixtures::writeZub(folder.file("sine.zub"), sineInstrument());
        writeMidi(folder.file("note.mid"), { { 0, juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) } }, 480);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    const fixtures::TempDir& dir;
};

struct RefusalCase
{
    const char* name;
    // Writes what the case needs and returns the arguments.
    std::function<std::vector<std::string>(const RefusalFiles&)> prepare;
    int exitCode;
    const char* message; // a part of the line on stderr
};

void PrintTo(const RefusalCase& refusal, std::ostream* os)
{
    *os << refusal.name;
}

std::vector<std::string> render(const RefusalFiles& files, const std::string& instrument, const std::string& song,
                                std::vector<std::string> options = {})
{
    std::vector<std::string> arguments = { instrument, song, files.file("out.wav") };
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

fixtures::ZubImage sineImage()
{
    return fixtures::buildZub(sineInstrument());
}

const RefusalCase kRefusals[] = {
    { "MissingInstrument",
      [](const RefusalFiles& f) { return render(f, f.file("absent.zub"), f.file("note.mid")); }, 1,
      "instrument not found: " },
    { "InstrumentWithABadMagic",
      [](const RefusalFiles& f) {
          fixtures::ZubImage image = sineImage();
          image.bytes[3] = 'X';
          fixtures::writeFile(f.file("bad.zub"), image.bytes);
          return render(f, f.file("bad.zub"), f.file("note.mid"));
      },
      1, "not a readable Velloran instrument" },
    { "InstrumentOfVersion199",
      [](const RefusalFiles& f) {
          fixtures::ZubImage image = sineImage();
          fixtures::overwriteInt32(image, "version", 199);
          fixtures::writeFile(f.file("old.zub"), image.bytes);
          return render(f, f.file("old.zub"), f.file("note.mid"));
      },
      1, "not a readable Velloran instrument" },
    { "InstrumentCutBeforeItsGroups",
      [](const RefusalFiles& f) {
          const fixtures::ZubImage image = sineImage();
          fixtures::writeFile(f.file("cut.zub"), fixtures::truncated(image.bytes, image.field("groupCount")->offset));
          return render(f, f.file("cut.zub"), f.file("note.mid"));
      },
      1, "has no zone that can play" },
    { "InstrumentWhoseOnlySampleIsMissing",
      [](const RefusalFiles& f) {
          fixtures::ZubFile file = sineInstrument();
          file.groups[0].zones[0].samplePath = "gone.wav";
          fixtures::writeZub(f.file("lost.zub"), file);
          return render(f, f.file("lost.zub"), f.file("note.mid"));
      },
      1, "has no zone that can play" },
    { "MissingMidiFile",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("absent.mid")); }, 1,
      "MIDI file not found: " },
    { "TextInsteadOfMidi",
      [](const RefusalFiles& f) {
          const std::string text = "not a MIDI file\n";
          fixtures::writeFile(f.file("text.mid"), fixtures::Bytes(text.begin(), text.end()));
          return render(f, f.file("sine.zub"), f.file("text.mid"));
      },
      1, "cannot read MIDI file" },
    { "MidiFileCutInItsTrack",
      [](const RefusalFiles& f) {
          const fixtures::Bytes good = fixtures::readFile(f.file("note.mid"));
          fixtures::writeFile(f.file("cut.mid"), fixtures::truncated(good, good.size() - 5));
          return render(f, f.file("sine.zub"), f.file("cut.mid"));
      },
      1, "cannot read MIDI file" },
    { "MidiFileWithATimeDivisionOfZero",
      [](const RefusalFiles& f) {
          fixtures::Bytes bytes = fixtures::readFile(f.file("note.mid"));
          bytes[12] = 0; // the division, bytes 12 and 13 of the header chunk
          bytes[13] = 0;
          fixtures::writeFile(f.file("zero.mid"), bytes);
          return render(f, f.file("sine.zub"), f.file("zero.mid"));
      },
      1, "time division is 0" },
    { "OutputInAMissingFolder",
      [](const RefusalFiles& f) {
          return std::vector<std::string> { f.file("sine.zub"), f.file("note.mid"), f.file("nowhere/out.wav") };
      },
      1, "cannot write " },
    { "OutputThatIsAFolder",
      [](const RefusalFiles& f) {
          juce::File(f.file("folder.wav")).createDirectory();
          return std::vector<std::string> { f.file("sine.zub"), f.file("note.mid"), f.file("folder.wav") };
      },
      1, "cannot write " },
    { "OutputBelowAFile",
      [](const RefusalFiles& f) {
          return std::vector<std::string> { f.file("sine.zub"), f.file("note.mid"), f.file("note.mid/out.wav") };
      },
      1, "cannot write " },
    { "OutputOverTheInstrument",
      [](const RefusalFiles& f) {
          return std::vector<std::string> { f.file("sine.zub"), f.file("note.mid"), f.file("sine.zub") };
      },
      1, "would overwrite an input file" },
    { "RateZero",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--rate", "0" }); }, 2,
      "--rate takes a whole number of hertz from 8000 to 384000, not '0'" },
    { "RateNotANumber",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--rate=44.1k" }); }, 2,
      "--rate takes" },
    { "BlockZero",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--block", "0" }); }, 2,
      "--block takes" },
    { "OneChannel",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--channels", "1" }); },
      2, "--channels takes" },
    { "ThirtyThreeChannels",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--channels", "33" }); },
      2, "--channels takes" },
    { "NegativeTail",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--tail", "-1" }); }, 2,
      "--tail takes" },
    { "TailNotANumber",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--tail", "nan" }); }, 2,
      "--tail takes" },
    { "OptionWithoutValue",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--rate" }); }, 2,
      "--rate needs a value" },
    { "UnknownOption",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--speed", "2" }); }, 2,
      "unknown option '--speed'" },
    { "PluginNotFound",
      [](const RefusalFiles& f) {
          return render(f, f.file("sine.zub"), f.file("note.mid"), { "--plugin", f.file("absent.vst3") });
      },
      1, "plug-in not found: " },
    { "PluginThatIsNotOne",
      [](const RefusalFiles& f) {
          fixtures::writeFile(f.file("fake.so"), fixtures::Bytes(64, 0x7f));
          return render(f, f.file("sine.zub"), f.file("note.mid"), { "--plugin", f.file("fake.so") });
      },
      1, "cannot open plug-in " },
    { "MissingInstrumentThroughThePlugin",
      [](const RefusalFiles& f) {
          return render(f, f.file("absent.zub"), f.file("note.mid"), { "--plugin", kVst3Bundle });
      },
      1, "instrument not found: " },
    { "DamagedInstrumentThroughTheVst3",
      [](const RefusalFiles& f) {
          fixtures::ZubImage image = sineImage();
          image.bytes[0] = 'X';
          fixtures::writeFile(f.file("bad.zub"), image.bytes);
          return render(f, f.file("bad.zub"), f.file("note.mid"), { "--plugin", kVst3Bundle });
      },
      1, "the plug-in could not read it" },
    { "DamagedInstrumentThroughTheVst2",
      [](const RefusalFiles& f) {
          fixtures::ZubImage image = sineImage();
          fixtures::overwriteInt32(image, "version", 199);
          fixtures::writeFile(f.file("old.zub"), image.bytes);
          return render(f, f.file("old.zub"), f.file("note.mid"), { "--plugin", kVst2Library });
      },
      1, "the plug-in could not read it" },
    { "PluginWithoutAPath",
      [](const RefusalFiles& f) { return render(f, f.file("sine.zub"), f.file("note.mid"), { "--plugin=" }); }, 2,
      "--plugin needs a path" },
    { "MissingOutputPath",
      [](const RefusalFiles& f) { return std::vector<std::string> { f.file("sine.zub"), f.file("note.mid") }; }, 2,
      "expected INSTRUMENT.zub SONG.mid OUT.wav" },
};

class RenderRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(RenderRefusalTest, ExitsNonZeroWithOneLineAndWritesNothing)
{
    fixtures::TempDir dir;
    const RefusalFiles files(dir);
    const std::vector<std::string> arguments = GetParam().prepare(files);
    const std::vector<std::string> before = listFolder(dir.path());
    fixtures::TempDir scratch;

    const RunResult result = run(kRenderTool, arguments, scratch);

    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    const std::string line = result.err.substr(0, result.err.find('\n') + 1);
    EXPECT_EQ(line.rfind("velloran-render: ", 0), 0u) << result.err;
    EXPECT_NE(line.find(GetParam().message), std::string::npos) << result.err;
    // A mistake on the command line (exit status 2) is followed by the usage.
    const std::string rest = result.err.substr(line.size());
    if (GetParam().exitCode == 2)
        EXPECT_EQ(rest.rfind("usage: velloran-render ", 0), 0u) << result.err;
    else
        EXPECT_EQ(rest, "") << result.err;
    EXPECT_EQ(result.out, "");
    // Neither the output nor a temporary file is left behind.
    EXPECT_EQ(listFolder(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& test) { return test.param.name; });
} // namespace
