#pragma once
// Helpers for tests that drive the engine: a delegate that records what the
// engine tells it, a clock the test sets by hand, wave files and zones built
// in code, and a way to dispatch MIDI block by block without rendering.
//
//   fixtures::RecordingDelegate delegate;
//   instrument.setDelegate(&delegate);
//   fixtures::ScopedFixedClock clock(1000.0);        // platformTimeMs() == 1000
//   fixtures::NoteClock noteClock(instrument, 1000.0); // the instrument's note clock reads 1000
//   fixtures::TempDir dir;
//   auto path = fixtures::writeWave16(dir, "ramp.wav", fixtures::rampSamples(500, 1), 1);
//   KelZone* zone = fixtures::addZone(instrument, *group, path, {60, 72, 0, 127});
//   fixtures::dispatchBlock(instrument, 512);
//   fixtures::rebuildInstrument(instrument, {64, true, false, 4});   // 4 in-memory voices
//   fixtures::playAsRecorded(*zone, 60);                             // key 60 plays the file as it is
//   fixtures::Channels out = fixtures::renderBlocks(instrument, 2, 4096, 256, true);

#include "model/KelInstrument.h"
#include "model/ZubDelegate.h"
#include "WaveFixtures.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KelGroup;
class KelZone;

namespace fixtures
{
// Counts and records every call; answers progress with `progressAnswer` and
// missing samples with the next entry of `missingAnswers` (empty when none is left).
class RecordingDelegate : public ZubDelegate
{
public:
    bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) override;
    void activeGroupsChanged() override;
    void locateMissingSample(const std::string& path, char* answer512) override;
    void parametersChanged() override;

    // Names of the calls in order ("loadProgress", "activeGroupsChanged", ...).
    std::vector<std::string> calls();
    void forget();

    std::atomic<int> progressCount { 0 };
    std::atomic<int> activeGroupsChangedCount { 0 };
    std::atomic<int> missingSampleCount { 0 };
    std::atomic<int> parametersChangedCount { 0 };

    bool progressAnswer = true;
    std::vector<std::string> missingAnswers;
    std::vector<float> progressFractions;
    std::vector<std::string> progressGroups;
    std::vector<std::string> progressPaths;
    std::vector<std::string> missingPaths;

private:
    void record(const char* call);
    std::mutex mutex;
    std::vector<std::string> callLog;
    size_t nextAnswer = 0;
};

// Sets an instrument's note clock by hand, as rendering moves it on: note
// times, voice ages and release-trigger holds read it.
class NoteClock
{
public:
    NoteClock(KelInstrument& instrument, double startMs);
    void set(double ms);
    void advance(double ms);

private:
    KelInstrument& instrument;
    double nowMs;
};

// Replaces the wall clock (which places MIDI queued for "now") with a value
// the test sets; restores the system clock when it goes.
class ScopedFixedClock
{
public:
    explicit ScopedFixedClock(double startMs = 0.0);
    ~ScopedFixedClock();
    ScopedFixedClock(const ScopedFixedClock&) = delete;
    ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;

    void set(double ms);
    void advance(double ms);
    static double now();
};

// Interleaved 16-bit samples: frame i holds i on the left and -i on the right (mono: i).
std::vector<int16_t> rampSamples(int32_t frames, int32_t channels);

// A 16-bit PCM wave file in `dir`; returns its path.
std::string writeWave16(const TempDir& dir, const std::string& name, const std::vector<int16_t>& interleaved,
                        int32_t channels, uint32_t sampleRate = 44100,
                        const std::optional<SamplerInfo>& sampler = std::nullopt);

struct ZoneRange
{
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
};

// A zone of `instrument` on the sample at `path` (which need not open), with the given ranges, not yet in a group.
KelZone* makeZone(KelInstrument& instrument, const std::string& path, const ZoneRange& range = {});
// makeZone, then added to the group (which owns it from then on).
KelZone* addZone(KelInstrument& instrument, KelGroup& group, const std::string& path, const ZoneRange& range = {});

// Dispatches one block of MIDI as rendering does: processMidi(i, i == samples - 1) for every sample.
void dispatchBlock(KelInstrument& instrument, int32_t samples);

// The four settings a load takes from the file's requested values.
struct VoiceSettings
{
    int32_t streamFrames = 44100;
    bool use16Bit = true;
    bool diskStreaming = true;
    int32_t polyphony = 32;
};

// Requests the settings, applies them and rebuilds the voice pool, as a load
// does before it builds zones (zones made afterwards copy them), with the
// loading flag set meanwhile (and then as it was).
void rebuildInstrument(KelInstrument& instrument, const VoiceSettings& settings);

// The zone plays its file as recorded at `rootKey`: velocity ignored, no
// attack, full level (its other envelope settings are left as they are).
void playAsRecorded(KelZone& zone, int32_t rootKey);

// One vector of samples per output channel.
using Channels = std::vector<std::vector<float>>;

// Renders one block of `samples` into `channelCount` fresh channels.
Channels renderBlock(KelInstrument& instrument, int32_t channelCount, int32_t samples);

// Renders `total` samples in blocks of `blockSize` and returns them end to
// end. With `waitForRefills`, after each block it waits, as an offline
// renderer does, until the engine thread has served the refills the block asked for.
Channels renderBlocks(KelInstrument& instrument, int32_t channelCount, int32_t total, int32_t blockSize,
                      bool waitForRefills = false);

// Key 60 at velocity 127 from the first sample, held `heldSamples` (rendered
// in blocks of 512 into `channelCount` channels) and returned; then let go
// and rendered on, unreturned, until the release has ended (a second).
Channels playKey(KelInstrument& instrument, int32_t channelCount, int32_t heldSamples);

// Waits (yielding) until the instrument has no refill pending; false when
// `timeoutMs` of real time pass first (the engine clock may be fixed by the test).
bool waitForRefills(const KelInstrument& instrument, double timeoutMs = 10000.0);
}
