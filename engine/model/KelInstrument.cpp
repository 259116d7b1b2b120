#include "model/KelInstrument.h"

#include "dsp/KelFinite.h"
#include "dsp/KelTables.h"
#include "model/KelGroup.h"
#include "model/ZubDelegate.h"
#include "platform/PlatformAtomic.h"
#include "voice/EngineThread.h"
#include "voice/KelDSVoice.h"
#include "voice/KelVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern const char defaultLayoutXml[];
extern const unsigned long defaultLayoutXmlSize;

namespace
{
// From the product version (see engine/CMakeLists.txt).
constexpr int32_t kEngineVersion = VELLORAN_ENGINE_VERSION;
const char* const kDefaultName = "Untitled";
const char* const kDefaultMaker = "Tarnwell";
const char* const kDefaultGroupName = "Default Group";

// A volume target this small is silence.
constexpr float kSilentGain = 0.000001f;

// The output filter runs at 20 + 19980 x cutoff Hz, with Q 1 and no gain.
constexpr float kFilterLowestHz = 20.0f;
constexpr float kFilterSpanHz = 19980.0f;
constexpr double kFilterQ = 1.0;
constexpr float kFilterLowestUsableHz = 1.0f;

// The reverb's settings, as its internal (already scaled) values.
constexpr float kReverbDryLevel = 0.0f;
constexpr float kReverbWetLevel = 1.5f;
constexpr float kReverbWidth = 0.7f;
constexpr float kReverbMode = 0.0f;
constexpr float kReverbDamping = 0.4f;
constexpr float kReverbRoomSize = 0.868f;
} // namespace

int32_t getEngineVersion()
{
    return kEngineVersion;
}

KelInstrument::KelInstrument()
{
    // Both output filters start with coefficients and state at 0 (their defaults),
    // the LFO at 44100 Hz, "Triangle", 3 Hz.
    midiQueue.reserve(kMidiQueueReserve);
    dispatchQueue.reserve(kMidiQueueReserve);

    std::memset(&params, 0, sizeof(params));
    params.streamFrames = params.requestedStreamFrames = kDefaultStreamFrames;
    params.use16Bit = params.requestedUse16Bit = 1;
    params.diskStreaming = params.requestedDiskStreaming = 1;
    params.polyphony = params.requestedPolyphony = kDefaultPolyphony;

    setDefaults();

    loading.store(false);
    sustainPedal = false;
    nextEvent = 0;
    currentGroup = nullptr;
    blockStartTime = 0.0;
    bendRange = kDefaultBendRange;
    pitchBend = 0.0f;
    pitchTarget = pitchFactor = volumeTarget = volume = 1.0f;
    delegate = nullptr;
    lfoValue = 0.0f;
    lastNote = kDefaultLastNote;
    sampleRate = kDefaultSampleRate;

    reverb.setRawDryLevel(kReverbDryLevel);
    reverb.setRawWetLevel(kReverbWetLevel);
    reverb.setRawWidth(kReverbWidth);
    reverb.setRawMode(kReverbMode);
    reverb.setRawDamping(kReverbDamping);
    reverb.setRawRoomSize(kReverbRoomSize);

    for (int k = 0; k < kNumKeys; ++k)
    {
        noteVelocities[k] = 127;
        noteOnTimes[k] = 0.0;
    }
    std::memset(controllerValues, 0, sizeof(controllerValues));
    program = 0;

    createVoices();
    clear();

    activateGroup(addGroup(kDefaultGroupName));
    currentGroup = groups.front();

    setDefaults();
    updateParameters();

    joinEngine(this);
}

KelInstrument::~KelInstrument()
{
    loading.store(true);
    leaveEngine(this);
    clear();
    deleteVoices();
}

void KelInstrument::setDefaults()
{
    params.interpolation = kelInterpolationHigh;
    params.velocityCurve = kelVelocityCurveNormal;
    params.gain = 0.0f;
    params.pan = 0.0f;
    params.lfoWaveform = kelLFOTriangle;
    params.lfoDestination = kelLFODestinationPitch;
    params.modSource = kelModSourceModWheel;
    params.lfoRate = 3.0f;
    params.lfoDepth = 0.0f;
    params.reverbSend = 0.0f;
    params.velocityFloor = -48;
    params.velocitySpan = 0;
    params.clipOutput = 1;
    name = kDefaultName;
    maker = kDefaultMaker;
    imageData.clear(); // keeps its storage; clear() releases it
    layoutXml.assign(defaultLayoutXml, defaultLayoutXmlSize);
}

void KelInstrument::clear()
{
    deleteGroups();
    std::vector<uint8_t>().swap(imageData);
    extraText.clear();
    // Every zone that read from the instrument file is gone.
    if (containerFile != nullptr)
    {
        std::fclose(containerFile);
        containerFile = nullptr;
    }
}

void KelInstrument::reset()
{
    clear();
    activateGroup(addGroup(kDefaultGroupName));
    currentGroup = groups.empty() ? nullptr : groups.front();
    setDefaults();
    updateParameters();
}

void KelInstrument::applyRequestedSettings()
{
    params.streamFrames = params.requestedStreamFrames;
    params.use16Bit = params.requestedUse16Bit;
    params.diskStreaming = params.requestedDiskStreaming;
    params.polyphony = params.requestedPolyphony;
}

int32_t KelInstrument::getStreamFrames() const
{
    const int64_t frames = std::clamp(params.streamFrames, kMinStreamFrames, kMaxStreamFrames);
    // Every voice holds two halves of stereo frames.
    const int64_t bytesPerFrame = int64_t(getPolyphony()) * 2 * 2 * (params.use16Bit != 0 ? 2 : 4);
    const int64_t affordable = kMaxVoiceBufferBytes / bytesPerFrame;
    return int32_t(std::max<int64_t>(kMinStreamFrames, std::min(frames, affordable)));
}

int32_t KelInstrument::getPolyphony() const
{
    return std::clamp(params.polyphony, kMinPolyphony, kMaxPolyphony);
}

KelVoice* KelInstrument::getVoice(int32_t slot) const
{
    if (slot < 0 || size_t(slot) >= voices.size())
        return nullptr;
    return voices[size_t(slot)];
}

void KelInstrument::createVoices()
{
    deleteVoices();
    const int32_t count = getPolyphony();
    const bool streamVoices = params.diskStreaming != 0;
    std::vector<KelVoice*> pool;
    pool.reserve(size_t(count));
    for (int32_t slot = 0; slot < count; ++slot)
    {
        KelVoice* voice;
        if (streamVoices)
        {
            auto* streamVoice = new KelDSVoice();
            streamVoice->allocateBuffers(*this);
            voice = streamVoice;
        }
        else
        {
            voice = new KelVoice();
        }
        voice->poolOwner = this;
        voice->poolSlot = slot;
        pool.push_back(voice);
    }
    // The engine thread walks the pool: it changes only between its passes.
    PlatformScopedLock<PlatformRecursiveLock> hold(ZubThreadClientRegistry::get().lock);
    voices.swap(pool);
    voicesStream = streamVoices;
}

void KelInstrument::deleteVoices()
{
    std::vector<KelVoice*> pool;
    {
        PlatformScopedLock<PlatformRecursiveLock> hold(ZubThreadClientRegistry::get().lock);
        pool.swap(voices);
    }
    for (KelVoice* voice : pool)
    {
        voice->stop();
        delete voice;
    }
    forgetSoundingVoices();
}

void KelInstrument::updateParameters()
{
    refreshDerivedValues();
    if (delegate != nullptr)
        delegate->parametersChanged();
}

void KelInstrument::refreshDerivedValues()
{
    const std::thread::id caller = std::this_thread::get_id();
    if (blockThread.load() == caller)
    {
        // Inside this thread's own block (a MIDI controller): at once.
        deriveParameters();
    }
    else if (claimParameters(caller))
    {
        deriveParameters();
        parameterState.store(kParametersIdle);
    }
    else
    {
        // The values belong to the thread that renders: its next block
        // derives them from the record before its first sample.
        parametersPending.store(true);
    }
}

bool KelInstrument::claimParameters(std::thread::id caller)
{
    if (parameterOwner.load() != caller)
        return false;
    uint32_t expected = kParametersIdle;
    if (!parameterState.compare_exchange_strong(expected, kParametersApplying))
        return false;
    // A block on another thread may have taken the values over since the first look.
    if (parameterOwner.load() == caller)
        return true;
    parameterState.store(kParametersIdle);
    return false;
}

bool KelInstrument::takeOverParameters()
{
    for (;;)
    {
        uint32_t expected = kParametersIdle;
        if (parameterState.compare_exchange_strong(expected, kParametersApplying))
            break;
        if (expected == kParametersRendering)
            return false;
        // Another thread finishes an update (a few microseconds).
        std::this_thread::yield();
    }
    parameterOwner.store(std::this_thread::get_id());
    parameterState.store(kParametersIdle);
    return true;
}

void KelInstrument::deriveParameters()
{
    float target = std::pow(10.0f, finiteOrZero(platformLoadField(params.gain)) / 20.0f);
    if (target < kSilentGain)
        target = 0.0f;
    volumeTarget = target;

    updatePanGains();

    // The LFO's step is counted in samples of the instrument's rate.
    const float rate = platformLoadField(sampleRate);
    lfo.setSampleRate(rate);
    lfo.setRate(finiteOrZero(platformLoadField(params.lfoRate)));
    lfo.buildWaveTable(platformLoadField(params.lfoWaveform));

    const int32_t filterType = platformLoadField(params.filterType);
    if (filterType > kelFilterNone)
    {
        // A damaged negative cutoff would ask for 0 Hz or less, which no
        // formula accepts: the filter would keep coefficients of 0 and silence
        // pair 0. It runs at 1 Hz at least (the record keeps its bytes).
        float frequency =
            std::trunc(kFilterLowestHz + kFilterSpanHz * finiteOrZero(platformLoadField(params.filterCutoff)));
        if (frequency < kFilterLowestUsableHz)
            frequency = kFilterLowestUsableHz;
        computeBiquadCoefficients(filterLeft, filterType - 1, frequency, rate, kFilterQ, 0.0);
        computeBiquadCoefficients(filterRight, filterType - 1, frequency, rate, kFilterQ, 0.0);
    }
}

void KelInstrument::setNoteClock(double milliseconds)
{
    noteClockOriginMs = milliseconds;
    noteClockSamples = 0;
    noteTime = std::floor(milliseconds);
}

void KelInstrument::startNoteClockBlock()
{
    // A new rate counts on from the time reached at the old one.
    if (sampleRate != noteClockRate)
    {
        if (noteClockRate > 0.0f)
            noteClockOriginMs += double(noteClockSamples) * 1000.0 / double(noteClockRate);
        noteClockSamples = 0;
        noteClockRate = sampleRate;
    }
    noteTime = std::floor(noteClockOriginMs + double(noteClockSamples) * 1000.0 / double(noteClockRate));
}

float KelInstrument::getLFOModulation() const
{
    return lfoValue * platformLoadField(params.lfoDepth);
}

void KelInstrument::updatePanGains()
{
    // A pan that is not a number changes neither gain; an infinite one counts as centre.
    const float p = platformLoadField(params.pan);
    if (std::isnan(p))
        return;
    const float pan = finiteOrZero(p);
    if (pan <= 0.0f)
    {
        panGainLeft = 1.0f;
        panGainRight = std::fabs(pan + 1.0f);
    }
    else
    {
        panGainRight = 1.0f;
        panGainLeft = std::fabs(1.0f - pan);
    }
}

void KelInstrument::setSampleRate(float rate)
{
    // Voices, envelopes and the filter divide by the rate: one that is not
    // positive and finite is ignored.
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return;
    platformStoreField(sampleRate, rate);
    if (!loading.load())
    {
        for (KelGroup* group : groups)
            group->updateZones();
    }
    // The LFO's step and the output filter's coefficients follow the rate as
    // they follow the record: at once on the thread that renders, else from
    // the next block on (a load derives them again when it ends).
    refreshDerivedValues();
}

void KelInstrument::setPitchBend(float position)
{
    // A position that is not a number would make every voice's step NaN.
    if (!std::isfinite(position))
        return;
    pitchBend = position;
    pitchTarget = semitonesToRatio(float(bendRange) * position);
}

KelGroup* KelInstrument::addGroup(const std::string& groupName)
{
    auto* group = new KelGroup();
    group->name = groupName;
    groups.push_back(group);
    // The active list never holds more than every group once: triggers on the
    // audio thread then append without allocating.
    {
        PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
        activeGroups.reserve(groups.size());
    }
    currentGroup = groups.back();
    return group;
}

void KelInstrument::deleteGroups()
{
    currentGroup = nullptr;
    {
        PlatformScopedLock<PlatformRecursiveLock> hold(activeGroupLock);
        activeGroups.clear();
    }
    for (KelGroup* group : groups)
        delete group;
    groups.clear();
}

void KelInstrument::releaseVoices(bool onlySustained, bool fast)
{
    if (loading.load())
        return;
    for (KelVoice* voice : voices)
    {
        if (!voice->isActive())
            continue;
        if (onlySustained && !voice->isSustained())
            continue;
        if (fast)
            voice->fastRelease();
        else
            voice->noteOff();
    }
}

void KelInstrument::stopAllVoices()
{
    for (KelVoice* voice : voices)
    {
        if (voice->isActive())
            voice->stop();
    }
}

void KelInstrument::cancelQueuedNotes()
{
    for (KelVoice* voice : voices)
    {
        if (voice->stealing.load())
            voice->cancelQueuedNote();
    }
}
