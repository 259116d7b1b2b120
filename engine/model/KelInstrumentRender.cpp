// Block rendering of KelInstrument: per sample, the MIDI due, the pitch-bend
// ratio and output volume smoothing, the LFO and its destination, every voice
// into its group's output pair, then the output filter and the reverb on the
// first pair, and clipping. Audio thread only; no allocation, and no lock but
// the MIDI queue's take-over at sample 0. Each block first takes the derived
// parameters over for its thread (deriving them when another thread changed
// the record) and reads the note clock; record fields that other threads set
// are read whole (platformLoadField).

#include "model/KelInstrument.h"

#include "dsp/KelSmoothing.h"
#include "model/KelGroup.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelVoice.h"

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

    for (int32_t i = 0; i < numSamples; ++i)
    {
        processMidi(i, i == numSamples - 1);

        // The voices see the new ratio in this same sample; the flag stays on
        // for the sample in which the ratio arrives.
        pitchMoving = true;
        if (pitchFactor == pitchTarget)
            pitchMoving = false;
        else
            pitchFactor = smoothTowards(pitchFactor, pitchTarget);

        volume = smoothTowards(volume, volumeTarget);

        lfoValue = lfo.tick();
        switch (platformLoadField(params.lfoDestination))
        {
            case kelLFODestinationExpression:
                // The LFO alone sets the output volume.
                volume = float(std::fabs(double(lfoValue * platformLoadField(params.lfoDepth) * 0.5f) + 0.5));
                break;
            case kelLFODestinationPan:
                platformStoreField(params.pan, lfoValue * platformLoadField(params.lfoDepth));
                updatePanGains();
                break;
            default:
                break; // "Pitch" acts inside the voices
        }

        for (size_t s = 0; s < voices.size(); ++s)
        {
            float left = 0.0f;
            float right = 0.0f;
            KelVoice* voice = voices[s];
            if (!voice->render(left, right) || numPairs == 0)
                continue;
            const KelZone* zone = voice->getZone();
            const int32_t pair = zone != nullptr && zone->group != nullptr ? zone->group->params.outputPair : 0;
            // A pair the block does not have falls back on pair 0.
            const int32_t target = pair >= 0 && pair < numPairs ? pair : 0;
            float* outLeft = channels[2 * target];
            float* outRight = channels[2 * target + 1];
            outLeft[i] += left * volume * panGainLeft;
            outRight[i] += right * volume * panGainRight;
        }

        const float reverbSend = platformLoadField(params.reverbSend);
        const bool clip = platformLoadField(params.clipOutput) != 0;
        for (int32_t k = 0; k < numPairs; ++k)
        {
            float* outLeft = channels[2 * k];
            float* outRight = channels[2 * k + 1];
            float left = outLeft[i];
            float right = outRight[i];
            if (k == 0)
            {
                // Filter, then the reverb as a send on top of the filtered signal.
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
            }
            if (clip)
            {
                if (left > 1.0f)
                    left = 1.0f;
                else if (left < -1.0f)
                    left = -1.0f;
                if (right > 1.0f)
                    right = 1.0f;
                else if (right < -1.0f)
                    right = -1.0f;
            }
            outLeft[i] = left;
            outRight[i] = right;
        }
    }

    noteClockSamples += numSamples;
    blockThread.store(std::thread::id());
    parameterState.store(kParametersIdle);
}
