/*
 * Implements the engine test helpers. RecordingDelegate logs each engine callback under its mutex
 * and counts it in atomics. NoteClock and ScopedFixedClock pin the instrument's note clock and the
 * platform clock to values the test moves. The remaining functions build ramp wave files and
 * zones, dispatch MIDI, rebuild voices and render audio. The render helpers stack up: playKey
 * queues a note on and a note off around renderBlocks, which joins renderBlock calls end to end
 * and can wait for the engine thread's refills between blocks.
 */
#include "EngineFixtures.h"

#include "model/KelGroup.h"
#include "model/KelZone.h"
#include "platform/PlatformClock.h"

#include <algorithm>
#include <cstring>

namespace fixtures
{
// ---- RecordingDelegate ----------------------------------------------------------

void RecordingDelegate::record(const char* call)
{
    std::lock_guard<std::mutex> hold(mutex);
    callLog.emplace_back(call);
}

bool RecordingDelegate::loadProgress(float fraction, const std::string& groupName, const std::string& samplePath)
{
    // The counter is atomic, so it is bumped outside the lock that guards the vectors.
    ++progressCount;
    {
        std::lock_guard<std::mutex> hold(mutex);
        progressFractions.push_back(fraction);
        progressGroups.push_back(groupName);
        progressPaths.push_back(samplePath);
    }
    record("loadProgress");
    return progressAnswer;
}

void RecordingDelegate::activeGroupsChanged()
{
    ++activeGroupsChangedCount;
    record("activeGroupsChanged");
}

void RecordingDelegate::locateMissingSample(const std::string& path, char* answer512)
{
    ++missingSampleCount;
    std::string answer;
    {
        std::lock_guard<std::mutex> hold(mutex);
        missingPaths.push_back(path);
        // Answers are used in order, one per call; once they run out the buffer is left as the
        // engine passed it, and forget does not rewind nextAnswer.
        if (nextAnswer < missingAnswers.size())
            answer = missingAnswers[nextAnswer++];
    }
    if (!answer.empty())
        std::strncpy(answer512, answer.c_str(), 511);
    record("locateMissingSample");
}

void RecordingDelegate::parametersChanged()
{
    ++parametersChangedCount;
    record("parametersChanged");
}

std::vector<std::string> RecordingDelegate::calls()
{
    std::lock_guard<std::mutex> hold(mutex);
    return callLog;
}

void RecordingDelegate::forget()
{
    // Clears the logs and counters but keeps progressAnswer and missingAnswers as the test set
    // them.
    std::lock_guard<std::mutex> hold(mutex);
    callLog.clear();
    progressFractions.clear();
    progressGroups.clear();
    progressPaths.clear();
    missingPaths.clear();
    progressCount = 0;
    activeGroupsChangedCount = 0;
    missingSampleCount = 0;
    parametersChangedCount = 0;
}

// ---- NoteClock ----------------------------------------------------------------------

NoteClock::NoteClock(KelInstrument& clockOf, double startMs) : instrument(clockOf), nowMs(startMs)
{
    // Pushes the start time at once, so the instrument reads it even before the first set or
    // advance.
    instrument.setNoteClock(nowMs);
}

void NoteClock::set(double ms)
{
    nowMs = ms;
    instrument.setNoteClock(nowMs);
}

// Relative to the last value set: starting at 1000 and advancing 250 sets 1250.
void NoteClock::advance(double ms)
{
    set(nowMs + ms);
}

// ---- ScopedFixedClock -------------------------------------------------------------

namespace
{
// One value shared by every ScopedFixedClock; the installed source reads it through
// readFixedClock.
std::atomic<double> fixedNow { 0.0 };

double readFixedClock()
{
    return fixedNow.load();
}
} // namespace

ScopedFixedClock::ScopedFixedClock(double startMs)
{
    fixedNow.store(startMs);
    setPlatformClockSource(readFixedClock);
}

ScopedFixedClock::~ScopedFixedClock()
{
    // Uninstalls the source by passing nullptr.
    setPlatformClockSource(nullptr);
}

void ScopedFixedClock::set(double ms)
{
    fixedNow.store(ms);
}

void ScopedFixedClock::advance(double ms)
{
    // Example: ScopedFixedClock(1000) and then advance(16) makes now() return 1016.
    fixedNow.store(fixedNow.load() + ms);
}

double ScopedFixedClock::now()
{
    return fixedNow.load();
}

// ---- Samples and zones --------------------------------------------------------------

std::vector<int16_t> rampSamples(int32_t frames, int32_t channels)
{
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * size_t(channels));
    // With frames 3 and channels 2 this gives 0,0, 1,-1, 2,-2; values past 32767 wrap when cast to
    // int16_t, and only a channel count of 2 adds the second sample.
    for (int32_t i = 0; i < frames; ++i)
    {
        samples.push_back(int16_t(i));
        if (channels == 2)
            samples.push_back(int16_t(-i));
    }
    return samples;
}

std::string writeWave16(const TempDir& dir, const std::string& name, const std::vector<int16_t>& interleaved,
                        int32_t channels, uint32_t sampleRate, const std::optional<SamplerInfo>& sampler)
{
    WaveDescription description;
    description.format.channels = uint16_t(channels);
    description.format.sampleRate = sampleRate;
    description.format.bitsPerSample = 16;
    description.samples.assign(interleaved.begin(), interleaved.end());
    description.sampler = sampler;
    const std::string path = dir.file(name);
    writeFile(path, waveFile(description));
    return path;
}

KelZone* makeZone(KelInstrument& instrument, const std::string& path, const ZoneRange& range)
{
    // The caller owns the raw zone until a group takes it.
    auto* zone = new KelZone(&instrument, path, nullptr, 0);
    zone->params.keyLow = range.keyLow;
    zone->params.keyHigh = range.keyHigh;
    zone->params.velocityLow = range.velocityLow;
    zone->params.velocityHigh = range.velocityHigh;
    return zone;
}

KelZone* addZone(KelInstrument& instrument, KelGroup& group, const std::string& path, const ZoneRange& range)
{
    KelZone* zone = makeZone(instrument, path, range);
    group.addZone(zone);
    return zone;
}

void dispatchBlock(KelInstrument& instrument, int32_t samples)
{
    // Only the last index is flagged: samples 4 gives (0,false), (1,false), (2,false), (3,true),
    // and 0 samples dispatches nothing.
    for (int32_t i = 0; i < samples; ++i)
        instrument.processMidi(i, i == samples - 1);
}

void rebuildInstrument(KelInstrument& instrument, const VoiceSettings& settings)
{
    // As a load does, with the loading flag set: the engine thread, which
    // serves every live instrument, leaves this one alone meanwhile.
    const bool wasLoading = instrument.loading.load();
    instrument.setLoading(true);
    instrument.params.requestedStreamFrames = settings.streamFrames;
    instrument.params.requestedUse16Bit = settings.use16Bit ? 1 : 0;
    instrument.params.requestedDiskStreaming = settings.diskStreaming ? 1 : 0;
    instrument.params.requestedPolyphony = settings.polyphony;
    // The requested values must be written before they are applied, and the voices are created
    // only after that.
    instrument.applyRequestedSettings();
    instrument.createVoices();
    // Restores the earlier flag rather than clearing it, so calling this inside a load leaves the
    // instrument marked as loading.
    instrument.setLoading(wasLoading);
}

void playAsRecorded(KelZone& zone, int32_t rootKey)
{
    zone.params.rootKey = rootKey;
    zone.params.ignoreVelocity = 1;
    zone.params.attack = 0.0f;
    zone.params.volume = 0.0f;
    zone.params.pan = 0.0f;
    // Called after the changes, so the envelope is rebuilt from them.
    zone.updateEnvelope();
}

Channels renderBlock(KelInstrument& instrument, int32_t channelCount, int32_t samples)
{
    // Channels start zeroed, and their buffers stay alive while render writes through the pointer
    // array.
    Channels channels(size_t(channelCount), std::vector<float>(size_t(samples), 0.0f));
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    instrument.render(pointers.data(), channelCount, samples);
    return channels;
}

Channels renderBlocks(KelInstrument& instrument, int32_t channelCount, int32_t total, int32_t blockSize,
                      bool waitForRefills)
{
    Channels result(static_cast<size_t>(channelCount));
    // blockSize must be positive or the loop never ends; the last block is the remainder, so total
    // 1000 in blocks of 256 renders 256, 256, 256 and 232.
    for (int32_t done = 0; done < total; done += blockSize)
    {
        const int32_t samples = std::min(blockSize, total - done);
        const Channels block = renderBlock(instrument, channelCount, samples);
        for (size_t c = 0; c < block.size(); ++c)
            result[c].insert(result[c].end(), block[c].begin(), block[c].end());
        // Qualified because the parameter shadows the function; a wait that times out stops
        // rendering, so the result can be shorter than total.
        if (waitForRefills && !fixtures::waitForRefills(instrument))
            break;
    }
    return result;
}

Channels playKey(KelInstrument& instrument, int32_t channelCount, int32_t heldSamples)
{
    constexpr int32_t kBlockSize = 512;
    instrument.queueMidiEvent(0x90, 0, 60, 127, 0);
    Channels held = renderBlocks(instrument, channelCount, heldSamples, kBlockSize);
    instrument.queueMidiEvent(0x80, 0, 60, 0, 0);
    // One second of samples at the instrument's rate lets the release finish; that audio is
    // discarded.
    renderBlocks(instrument, channelCount, int32_t(instrument.getSampleRate()), kBlockSize);
    return held;
}

bool waitForRefills(const KelInstrument& instrument, double timeoutMs)
{
    return instrument.waitForRefills(timeoutMs);
}
}
