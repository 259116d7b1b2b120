// Block rendering of KelInstrument. Per sample, in this order: the MIDI due,
// the pitch-bend ratio and output volume smoothing, the LFO and its
// destination, every voice in slot order into its group's output pair, then
// the output filter and the reverb on the first pair, and clipping.
//
// MIDI splits the block into segments: every event is dispatched before the
// sample it is due at, and nothing between two dispatches changes what the
// voices read but the per-sample state of the instrument. So each segment
// first computes that state for all its samples (bend ratio, volume, LFO, pan
// gains) and then lets every sounding voice render the whole segment at once,
// in slot order, each adding into the output; every output sample is still
// the sum of the same terms in the same order, so the result is exactly that
// of going sample by sample.
//
// Audio thread only; no allocation, and no lock but the MIDI queue's take-over
// at sample 0. Each block first takes the derived parameters over for its
// thread (deriving them when another thread changed the record) and reads the
// note clock; record fields that other threads set are read whole
// (platformLoadField), once per segment.

#include "model/KelInstrument.h"

#include "dsp/KelSmoothing.h"
#include "dsp/KelTables.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Filter types that name a biquad formula (biquad type filterType - 1).
constexpr int32_t kFirstFilterType = 1;
constexpr int32_t kLastFilterType = 9;
} // namespace

void KelInstrument::render(float* const* channels, int32_t numChannels, int32_t numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    for (int32_t c = 0; c < numChannels; ++c)
    {
        if (channels[c] != nullptr)
            std::memset(channels[c], 0, sizeof(float) * size_t(numSamples));
    }
    // A load replaces voices and zones: silence, and nothing moves on.
    if (loading.load())
        return;

    // The derived parameters are this thread's for the block. Taken by
    // another thread finishing an update: silence, and nothing moves on.
    uint32_t idle = kParametersIdle;
    if (!parameterState.compare_exchange_strong(idle, kParametersRendering))
        return;
    const std::thread::id self = std::this_thread::get_id();
    parameterOwner.store(self);
    blockThread.store(self);
    if (parametersPending.exchange(false))
        deriveParameters();
    startNoteClockBlock();
    // The filter type holds for the whole block, as the coefficients derived
    // for it do: a type another thread sets mid-block waits with them.
    const int32_t filterType = platformLoadField(params.filterType);
    const bool filtered = filterType >= kFirstFilterType && filterType <= kLastFilterType;

    // Pairs are counted up to the first one the caller left without a buffer.
    int32_t numPairs = 0;
    while (numPairs < numChannels / 2 && channels[2 * numPairs] != nullptr && channels[2 * numPairs + 1] != nullptr)
        ++numPairs;

    processMidi(0, numSamples == 1); // takes the queue over
    int32_t sample = 0;
    while (sample < numSamples)
    {
        const int32_t due = nextMidiSample(sample, numSamples);
        while (sample < due)
        {
            const int32_t length = std::min(due - sample, kSegmentSamples);
            renderSegment(channels, numPairs, sample, length);
            finishSegment(channels, numPairs, sample, length, filtered);
            sample += length;
        }
        if (sample < numSamples)
            processMidi(sample, sample == numSamples - 1);
    }

    noteClockSamples += numSamples;
    blockThread.store(std::thread::id());
    parameterState.store(kParametersIdle);
}

int32_t KelInstrument::nextMidiSample(int32_t after, int32_t numSamples) const
{
    if (nextEvent >= dispatchQueue.size())
        return numSamples;
    // Compared unsigned, as the dispatch compares: whatever waits beyond the
    // block (a negative offset included) goes at its last sample.
    const uint32_t offset = uint32_t(dispatchQueue[nextEvent].sampleOffset);
    const int32_t due = int32_t(std::min(offset, uint32_t(numSamples - 1)));
    return std::max(due, after + 1);
}

void KelInstrument::renderSegment(float* const* channels, int32_t numPairs, int32_t firstSample, int32_t length)
{
    SegmentValues& values = segmentValues;
    const int32_t destination = platformLoadField(params.lfoDestination);
    const float depth = platformLoadField(params.lfoDepth);
    for (int32_t k = 0; k < length; ++k)
    {
        // The voices see the new ratio in this same sample; the flag stays on
        // for the sample in which the ratio arrives.
        pitchMoving = true;
        if (pitchFactor == pitchTarget)
            pitchMoving = false;
        else
            pitchFactor = smoothTowards(pitchFactor, pitchTarget);

        volume = smoothTowards(volume, volumeTarget);

        lfoValue = lfo.tick();
        if (destination == kelLFODestinationExpression)
        {
            // The LFO alone sets the output volume.
            volume = float(std::fabs(double(lfoValue * depth * 0.5f) + 0.5));
        }
        else if (destination == kelLFODestinationPan)
        {
            platformStoreField(params.pan, lfoValue * depth);
            updatePanGains();
        }

        values.pitchFactor[k] = pitchFactor;
        values.pitchMoving[k] = pitchMoving;
        values.lfoValue[k] = lfoValue;
        values.volumePairs[2 * k] = volume;
        values.volumePairs[2 * k + 1] = volume;
        values.panPairs[2 * k] = panGainLeft;
        values.panPairs[2 * k + 1] = panGainRight;
    }
    // "Pitch" acts inside the voices: the same ratio for all of them.
    const bool lfoPitch = destination == kelLFODestinationPitch;
    if (lfoPitch)
    {
        for (int32_t k = 0; k < length; ++k)
            values.lfoPitchRatio[k] = semitonesToRatio(values.lfoValue[k] * depth);
    }

    KelVoiceSegment segment;
    segment.length = length;
    segment.pitchFactor = values.pitchFactor;
    segment.pitchMoving = values.pitchMoving;
    segment.lfoValue = values.lfoValue;
    segment.lfoPitchRatio = lfoPitch ? values.lfoPitchRatio : nullptr;
    segment.lfoDepthPositive = depth > 0.0f;
    segment.anyPitchMoving = false;
    for (int32_t k = 0; k < length; ++k)
        segment.anyPitchMoving = segment.anyPitchMoving || values.pitchMoving[k];
    segment.volumePairs = values.volumePairs;
    segment.panPairs = values.panPairs;
    segment.channels = channels;
    segment.numPairs = numPairs;
    segment.firstSample = firstSample;
    segment.discard = values.discard;

    // The sounding voices in slot order: every output sample sums them in that order.
    const size_t poolSize = voices.size();
    for (int32_t word = 0; word < kVoiceMaskWords; ++word)
    {
        uint64_t bits = soundingVoices[word].load(std::memory_order_relaxed);
        while (bits != 0)
        {
            const int bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            const size_t slot = size_t(word) * 64 + size_t(bit);
            if (slot >= poolSize || !voices[slot]->renderSegment(segment))
                soundingVoices[word].fetch_and(~(uint64_t(1) << bit), std::memory_order_relaxed);
        }
    }
}

void KelInstrument::finishSegment(float* const* channels, int32_t numPairs, int32_t firstSample, int32_t length,
                                  bool filtered)
{
    const float reverbSend = platformLoadField(params.reverbSend);
    const bool clip = platformLoadField(params.clipOutput) != 0;
    for (int32_t pair = 0; pair < numPairs; ++pair)
    {
        float* outLeft = channels[2 * pair] + firstSample;
        float* outRight = channels[2 * pair + 1] + firstSample;
        if (pair == 0 && (filtered || reverbSend > 0.0f))
        {
            for (int32_t k = 0; k < length; ++k)
            {
                // Filter, then the reverb as a send on top of the filtered signal.
                float left = outLeft[k];
                float right = outRight[k];
                if (filtered)
                {
                    left = filterLeft.process(left);
                    right = filterRight.process(right);
                }
                if (reverbSend > 0.0f)
                {
                    float wetLeft = 0.0f;
                    float wetRight = 0.0f;
                    reverb.process(left, right, wetLeft, wetRight);
                    left += wetLeft * reverbSend;
                    right += wetRight * reverbSend;
                }
                outLeft[k] = left;
                outRight[k] = right;
            }
        }
        if (!clip)
            continue;
        for (int32_t k = 0; k < length; ++k)
        {
            float left = outLeft[k];
            float right = outRight[k];
            if (left > 1.0f)
                left = 1.0f;
            else if (left < -1.0f)
                left = -1.0f;
            if (right > 1.0f)
                right = 1.0f;
            else if (right < -1.0f)
                right = -1.0f;
            outLeft[k] = left;
            outRight[k] = right;
        }
    }
}

void KelInstrument::markVoiceSounding(int32_t slot)
{
    if (slot >= 0 && slot < kVoiceMaskWords * 64)
        soundingVoices[slot / 64].fetch_or(uint64_t(1) << (slot % 64), std::memory_order_relaxed);
}

void KelInstrument::forgetSoundingVoices()
{
    for (std::atomic<uint64_t>& word : soundingVoices)
        word.store(0, std::memory_order_relaxed);
}
