/*
 * Renders an instrument one sample at a time into stereo channel pairs, reading and writing the
 * instrument's and the voices' own state. render clears the block and sets the note clock. For
 * each sample it then runs the due MIDI, smooths pitch and volume, applies the LFO, mixes each
 * voice from renderVoice into its group's pair, and filters, reverberates and clips. renderVoice
 * takes a frame from streamedFrame or interpolatedFrame, both built on rawFrame and kernel, then
 * steps the envelope, gains, pitch and position.
 */
#include "ReferenceRenderer.h"

#include "dsp/KelFinite.h"
#include "dsp/KelSmoothing.h"
#include "dsp/KelTables.h"
#include "model/KelGroup.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelDSVoice.h"
#include "voice/KelVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fixtures
{
namespace
{
// Types 1 to 9 run the output filter; any other value, 0 included, bypasses it.
constexpr int32_t kFirstFilterType = 1;
constexpr int32_t kLastFilterType = 9;

// Interpolates from y1 (x = 0) to y2 (x = 1), using the neighbours y0 and y3. Mode 0 is linear: x
// = 0.25, y1 = 0 and y2 = 4 give 1.
float kernel(float x, float y0, float y1, float y2, float y3, int32_t mode)
{
    switch (mode)
    {
        case 0:
            return y1 + (y2 - y1) * x;
        // Catmull-Rom cubic: at x = 1 the four coefficients sum to y2, so the curve passes through
        // both inner frames.
        case 1:
        {
            const float c0 = y1;
            const float c1 = (y2 - y0) / 2.0f;
            const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - y3 / 2.0f;
            const float c3 = (3.0f * (y1 - y2) + y3 - y0) / 2.0f;
            return ((c3 * x + c2) * x + c1) * x + c0;
        }
        // A cubic in z = x - 0.5, built from the sums and differences of the inner and the outer
        // frame pairs.
        case 2:
        {
            const float z = x - 0.5f;
            const float even1 = y1 + y2;
            const float odd1 = y2 - y1;
            const float even2 = y0 + y3;
            const float odd2 = y3 - y0;
            const float c0 = 0.45868972f * even1 + 0.041314021f * even2;
            const float c1 = 0.48068026f * odd1 + 0.17577925f * odd2;
            const float c2 = 0.24614027f * even2 - 0.246185f * even1;
            const float c3 = 0.10174986f * odd2 - 0.36030924f * odd1;
            return ((c3 * z + c2) * z + c1) * z + c0;
        }
        default:
            return 0.0f;
    }
}
} // namespace

ReferenceRenderer::ReferenceRenderer(KelInstrument& owner) : instrument(owner) {}

void ReferenceRenderer::render(float* const* channels, int32_t numChannels, int32_t numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    for (int32_t c = 0; c < numChannels; ++c)
    {
        if (channels[c] != nullptr)
            std::memset(channels[c], 0, sizeof(float) * size_t(numSamples));
    }
    // While loading, the block stays silent and renderedSamples does not grow. Otherwise the clock
    // is set once per block: 96000 samples rendered at 48000 Hz put it 2000 ms past
    // kNoteClockStartMs.
    if (instrument.loading.load())
        return;

    // The note clock: the audio rendered so far, at the instrument's rate.
    instrument.setNoteClock(KelInstrument::kNoteClockStartMs
                            + double(renderedSamples) * 1000.0 / double(instrument.getSampleRate()));
    const int32_t filterType = instrument.params.filterType;
    const bool filtered = filterType >= kFirstFilterType && filterType <= kLastFilterType;

    // Counts the leading complete pairs and stops at the first pair with a null channel. Five
    // non-null channels give 2 pairs; a null channels[2] gives 1.
    int32_t numPairs = 0;
    while (numPairs < numChannels / 2 && channels[2 * numPairs] != nullptr && channels[2 * numPairs + 1] != nullptr)
        ++numPairs;

    for (int32_t i = 0; i < numSamples; ++i)
    {
        instrument.processMidi(i, i == numSamples - 1);

        // True whenever the factor had not reached its target at this sample; renderVoice then
        // recomputes the voices' increments.
        instrument.pitchMoving = true;
        if (instrument.pitchFactor == instrument.pitchTarget)
            instrument.pitchMoving = false;
        else
            instrument.pitchFactor = smoothTowards(instrument.pitchFactor, instrument.pitchTarget);

        instrument.volume = smoothTowards(instrument.volume, instrument.volumeTarget);

        instrument.lfoValue = instrument.lfo.tick();
        switch (instrument.params.lfoDestination)
        {
            // Replaces the smoothed volume with |lfo x depth x 0.5 + 0.5|, so lfo -1 at depth 1
            // gives 0. The next sample smooths on from this value.
            case kelLFODestinationExpression:
                instrument.volume =
                    float(std::fabs(double(instrument.lfoValue * instrument.params.lfoDepth * 0.5f) + 0.5));
                break;
            case kelLFODestinationPan:
                instrument.params.pan = instrument.lfoValue * instrument.params.lfoDepth;
                updatePanGains();
                break;
            default:
                break;
        }

        for (size_t s = 0; s < instrument.voices.size(); ++s)
        {
            float left = 0.0f;
            float right = 0.0f;
            KelVoice* voice = instrument.voices[s];
            // Voices run even with no usable pair, so their envelopes and positions still advance.
            // A voice that ends on this sample adds nothing.
            if (!renderVoice(*voice, left, right) || numPairs == 0)
                continue;
            const KelZone* zone = voice->getZone();
            const int32_t pair = zone != nullptr && zone->group != nullptr ? zone->group->params.outputPair : 0;
            // A voice whose outputPair lies outside the usable pairs, or that has no zone or
            // group, mixes into pair 0.
            const int32_t target = pair >= 0 && pair < numPairs ? pair : 0;
            channels[2 * target][i] += left * instrument.volume * instrument.panGainLeft;
            channels[2 * target + 1][i] += right * instrument.volume * instrument.panGainRight;
        }

        const float reverbSend = instrument.params.reverbSend;
        const bool clip = instrument.params.clipOutput != 0;
        for (int32_t k = 0; k < numPairs; ++k)
        {
            float left = channels[2 * k][i];
            float right = channels[2 * k + 1][i];
            // Only pair 0 is filtered and reverberated; the other pairs are only clipped.
            if (k == 0)
            {
                if (filtered)
                {
                    left = instrument.filterLeft.process(left);
                    right = instrument.filterRight.process(right);
                }
                if (reverbSend > 0.0f)
                {
                    float wetLeft = 0.0f;
                    float wetRight = 0.0f;
                    instrument.reverb.process(left, right, wetLeft, wetRight);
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
            channels[2 * k][i] = left;
            channels[2 * k + 1][i] = right;
        }
    }
    renderedSamples += numSamples;
}

void ReferenceRenderer::updatePanGains()
{
    const float p = instrument.params.pan;
    if (std::isnan(p))
        return;
    const float pan = finiteOrZero(p);
    // The side the pan points to stays at 1 and the other side falls linearly: pan -0.25 gives
    // left 1 and right 0.75.
    if (pan <= 0.0f)
    {
        instrument.panGainLeft = 1.0f;
        instrument.panGainRight = std::fabs(pan + 1.0f);
    }
    else
    {
        instrument.panGainRight = 1.0f;
        instrument.panGainLeft = std::fabs(1.0f - pan);
    }
}

bool ReferenceRenderer::renderVoice(KelVoice& voice, float& left, float& right)
{
    if (!voice.active.load())
        return false;

    left = right = 0.0f;
    // Reads at float precision where the position fits, so 16777217.5 reads as 16777218. The
    // advance below keeps the full double.
    const double framePosition = std::fabs(voice.position) <= double(std::numeric_limits<float>::max())
                                     ? double(float(voice.position))
                                     : voice.position;
    if (instrument.voicesStream)
        streamedFrame(static_cast<KelDSVoice&>(voice), left, right);
    else
        interpolatedFrame(voice, framePosition, left, right);

    envelopeTick(voice);
    if (!voice.active.load())
        return false;
    left *= voice.envelope;
    right *= voice.envelope;

    const KelZone* zone = voice.zone;
    const float targetLeft = zone->volumeGain * zone->panLeft * voice.velocityGain;
    const float targetRight = zone->volumeGain * zone->panRight * voice.velocityGain;
    voice.gainLeft = smoothTowards(voice.gainLeft, targetLeft);
    voice.gainRight = smoothTowards(voice.gainRight, targetRight);
    left = float(double(left) * voice.gainLeft);
    right = float(double(right) * voice.gainRight);

    if (voice.glideTime > 0.0f)
    {
        // Snaps to the target when one more step would pass it: ratio 0.998, target 1 and step
        // 0.005 land on 1.
        if (std::fabs(voice.glideStep) > std::fabs(voice.glideTarget - voice.glideRatio))
            voice.glideRatio = voice.glideTarget;
        else
            voice.glideRatio += voice.glideStep;
        updatePitch(voice);
    }
    else if (voice.instrument->pitchMoving || voice.instrument->params.lfoDepth > 0.0f)
    {
        updatePitch(voice);
    }

    const KelZoneParams& p = zone->params;
    // Looping carries the overshoot past loopEnd over to loopStart: loopStart 100, loopEnd 200,
    // position 199.5 and increment 1 give 100.5.
    const double overshoot = voice.position + voice.increment - double(p.loopEnd);
    if (p.playMode == kelZoneLoop && overshoot >= 0.0)
        voice.position = double(p.loopStart) + overshoot;
    else
        voice.position += voice.increment;

    // Negated so that a NaN position also stops the voice; the caller then drops this frame.
    if (!(voice.position < double(p.sampleEnd)))
        voice.stop();
    return voice.active.load();
}

void ReferenceRenderer::envelopeTick(KelVoice& voice)
{
    const KelZone* zone = voice.zone;
    if (voice.releasing.load())
    {
        // A zero release coefficient silences the voice at once. Otherwise the envelope falls
        // exponentially towards -kReleaseAim, at kFastReleaseRate while stolen or fast releasing,
        // and the voice stops at 0 or NaN.
        if (zone->releaseCoefficient == 0.0f)
        {
            voice.envelope = 0.0f;
        }
        else
        {
            const bool fast = voice.stealing.load() || voice.fastReleasing.load();
            const float rate = fast ? KelVoice::kFastReleaseRate : zone->releaseCoefficient;
            voice.envelope = voice.envelope - (voice.envelope + KelVoice::kReleaseAim) * rate;
        }
        if (!(voice.envelope > 0.0f))
            voice.stop();
    }
    else if (voice.attacking)
    {
        voice.envelope = voice.envelope + (KelVoice::kAttackAim - voice.envelope) * zone->attackCoefficient;
        if (voice.envelope > 1.0f)
        {
            voice.envelope = 1.0f;
            voice.attacking = false;
        }
    }
    else if (zone->decayCoefficient != 0.0f)
    {
        // With a zero decay coefficient the envelope holds where the attack left it.
        voice.envelope = voice.envelope + (zone->sustainGain - voice.envelope) * zone->decayCoefficient;
    }
}

void ReferenceRenderer::updatePitch(KelVoice& voice)
{
    if (voice.instrument == nullptr)
        return;
    // The bend factor times the glide ratio, times the ratio of lfo x depth semitones when the LFO
    // targets pitch. The product is formed in float before it is widened.
    float factor = voice.instrument->pitchFactor * voice.glideRatio;
    if (voice.instrument->params.lfoDestination == kelLFODestinationPitch)
        factor *= semitonesToRatio(voice.instrument->lfoValue * voice.instrument->params.lfoDepth);
    voice.increment = double(float(voice.baseIncrement) * factor);
}

void ReferenceRenderer::interpolatedFrame(KelVoice& voice, double framePosition, float& left, float& right)
{
    double x = framePosition;
    if (!(x >= 0.0))
        x = 0.0;
    if (x > KelVoice::kMaxFramePosition)
        x = KelVoice::kMaxFramePosition;
    int64_t i = int64_t(x);
    const double fraction = x - double(i);
    const int32_t streamFrames = voice.streamFrames;
    // Wraps the index into the current half: position 2050.5 with 1024 stream frames reads index 2
    // at fraction 0.5.
    if (voice.streaming && streamFrames > 0)
        i %= streamFrames;

    if (fraction == 0.0)
    {
        rawFrame(voice, i, left, right, false);
        return;
    }

    float frames[4][2] = {};
    if (i > 0)
        rawFrame(voice, i - 1, frames[0][0], frames[0][1], false);
    rawFrame(voice, i, frames[1][0], frames[1][1], false);
    rawFrame(voice, i + 1, frames[2][0], frames[2][1], false);
    rawFrame(voice, i + 2, frames[3][0], frames[3][1], false);

    // Neighbours outside the current half come from the previous half's saved last frame or from
    // the other half's first frames. With 1024 stream frames, i = 1023 takes the other half's
    // frames 0 and 1, and i = 1022 takes its frame 0.
    if (voice.streaming)
    {
        if (i == 0)
        {
            frames[0][0] = voice.previousFrame[0];
            frames[0][1] = voice.previousFrame[1];
        }
        if (i == int64_t(streamFrames) - 1)
        {
            rawFrame(voice, 0, frames[2][0], frames[2][1], true);
            rawFrame(voice, 1, frames[3][0], frames[3][1], true);
        }
        else if (i == int64_t(streamFrames) - 2)
        {
            rawFrame(voice, 0, frames[3][0], frames[3][1], true);
        }
    }

    const float f = float(fraction);
    left = kernel(f, frames[0][0], frames[1][0], frames[2][0], frames[3][0], voice.interpolation);
    right = voice.mono ? left
                       : kernel(f, frames[0][1], frames[1][1], frames[2][1], frames[3][1], voice.interpolation);
}

void ReferenceRenderer::rawFrame(KelVoice& voice, int64_t index, float& left, float& right, bool otherHalf)
{
    int32_t half = -1;
    const KelDSVoice* streamed = instrument.voicesStream ? static_cast<const KelDSVoice*>(&voice) : nullptr;
    if (streamed != nullptr)
    {
        half = streamed->currentHalf;
        // From half -1 this picks half 0.
        if (otherHalf)
            half = half == 0 ? 1 : 0;
    }
    if (half < 0)
    {
        if (voice.zone == nullptr || index < 0)
        {
            left = right = 0.0f;
            return;
        }
        voice.zone->frameAt(uint64_t(index), left, right);
        return;
    }
    const KelSampleBuffer& buffer = streamed->halfBuffers[half];
    const int32_t bufferFrames = streamed->bufferFrames;
    if (buffer.getNumSamples() == 0 || index < 0 || bufferFrames <= 0)
    {
        left = right = 0.0f;
        return;
    }
    if (index >= bufferFrames)
        index = bufferFrames - 1;
    // Stereo buffers are interleaved, so stereo frame 10 starts at sample 20.
    const size_t step = voice.mono ? 1 : 2;
    buffer.frameAt(size_t(index) * step, voice.mono, left, right);
}

void ReferenceRenderer::streamedFrame(KelDSVoice& voice, float& left, float& right)
{
    interpolatedFrame(voice, voice.streamPosition, left, right);
    voice.streamPosition += voice.increment;

    const double stretchFrames = double(voice.streamFrames);
    const double intoHalves = voice.streamPosition - stretchFrames;
    // The half stays unchanged until the position passes the first streamFrames frames, and while
    // the position is NaN.
    if (!(intoHalves >= 0.0) || stretchFrames <= 0.0)
        return;
    // The half alternates with each further streamFrames frames. With 1000 frames, position 1500
    // gives half 0, 2100 gives half 1 and 3100 gives half 0.
    const double stretch = std::min(std::trunc(intoHalves / stretchFrames), KelVoice::kMaxFramePosition);
    const int32_t half = int32_t(int64_t(stretch) % 2);
    if (half == voice.currentHalf)
        return;
    // Saves the last frame of the half being left, for interpolation at index 0 of the next half.
    // This must come before the switch, since rawFrame reads currentHalf.
    rawFrame(voice, int64_t(voice.streamFrames) - 1, voice.previousFrame[0], voice.previousFrame[1], false);
    // Hands the half just left back for refilling; -1 means no half was in use.
    if (voice.currentHalf != -1)
        voice.requestRefill(voice.currentHalf);
    voice.currentHalf = half;
}
} // namespace fixtures
