#include "EngineFixtures.h"

#include "KelGroup.h"
#include "KelZone.h"
#include "PlatformClock.h"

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

// ---- ScopedFixedClock -------------------------------------------------------------

namespace
{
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
    setPlatformClockSource(nullptr);
}

void ScopedFixedClock::set(double ms)
{
    fixedNow.store(ms);
}

void ScopedFixedClock::advance(double ms)
{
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
    WaveDescription spec;
    spec.format.channels = uint16_t(channels);
    spec.format.sampleRate = sampleRate;
    spec.format.bitsPerSample = 16;
    spec.samples.assign(interleaved.begin(), interleaved.end());
    spec.sampler = sampler;
    const std::string path = dir.file(name);
    writeFile(path, waveFile(spec));
    return path;
}

KelZone* makeZone(KelInstrument& instrument, const std::string& path, const ZoneRange& range)
{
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
    for (int32_t i = 0; i < samples; ++i)
        instrument.processMidi(i, i == samples - 1);
}
}
