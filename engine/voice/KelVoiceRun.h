#pragma once
// How a voice renders a run of samples; shared by the in-memory voice
// (KelVoice.cpp) and the streaming voice (KelDSVoice.cpp), which differ only in
// where their frames come from.
//
// Every sample takes, in this order: the interpolated frame at the position
// before the advance, one envelope step, the envelope and the smoothed channel
// gains, the pitch follow (bend, LFO, glide), the advance with the loop, and
// the end; then the result is mixed. The voice's state lives in locals for the
// run and goes back to the voice before anything else can look at it: at the
// end of the run, and at the end of a note, whose stop may start the note
// queued behind a steal (the sample then goes on with that note's state, and
// the run ends after it, so that the next run is chosen for the new note).
//
// A frame source is a class template on the kernel and the sample format, so
// that a run decodes and interpolates without a call or a switch per sample.
// It has SampleType and kMode, the stream settings (streaming, streamFrames,
// stretchStart, previousFrame, mono), the storage frames are read straight
// from (base, baseFrames, baseStep) and:
//   void load(KelVoice&)         takes the voice's (and its zone's) state
//   void store(KelVoice&)        gives back what it moved on
//   void refresh()               at a stretch's start: whether the storage is ready
//   double framePosition(const KelVoiceRunState&)
//                                where the frame of this sample lies
//   bool afterFrame(double step) moves a stream on; true when that changed the storage
//   void finishStretch()         after the stretch's frames are read (a half left is given up)
//   void rawFrame(int64_t index, bool otherHalf, float& left, float& right)
//                                one stored frame by the rules

#include "dsp/KelSmoothing.h"
#include "dsp/KelTables.h"
#include "io/KelSampleBuffer.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelInstrumentParams.h"
#include "model/KelZone.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelVoice.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// The kernel of a mode that names none: every fraction gives 0.
constexpr int32_t kelInterpolationSilent = -1;

// The kernel of each mode, on single floats or, lane by lane with the same
// operations in the same order, on vectors of them (the left and right
// samples of a frame side by side).
template <int32_t Mode, typename Value>
inline Value kelInterpolate(Value x, Value y0, Value y1, Value y2, Value y3)
{
    if constexpr (Mode == kelInterpolationLow)
    {
        (void) y0;
        (void) y3;
        return y1 + (y2 - y1) * x;
    }
    else if constexpr (Mode == kelInterpolationMid)
    {
        const Value c0 = y1;
        const Value c1 = (y2 - y0) / 2.0f;
        const Value c2 = y0 - 2.5f * y1 + 2.0f * y2 - y3 / 2.0f;
        const Value c3 = (3.0f * (y1 - y2) + y3 - y0) / 2.0f;
        return ((c3 * x + c2) * x + c1) * x + c0;
    }
    else if constexpr (Mode == kelInterpolationHigh)
    {
        // Evaluated around the middle of the interval.
        const Value z = x - 0.5f;
        const Value even1 = y1 + y2;
        const Value odd1 = y2 - y1;
        const Value even2 = y0 + y3;
        const Value odd2 = y3 - y0;
        const Value c0 = 0.45868972f * even1 + 0.041314021f * even2;
        const Value c1 = 0.48068026f * odd1 + 0.17577925f * odd2;
        const Value c2 = 0.24614027f * even2 - 0.246185f * even1;
        const Value c3 = 0.10174986f * odd2 - 0.36030924f * odd1;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
    else
    {
        (void) x;
        (void) y0;
        (void) y1;
        (void) y2;
        (void) y3;
        return Value {};
    }
}

inline float kelSampleValue(int16_t sample)
{
    return sixteenBitToFloat(sample);
}

inline float kelSampleValue(float sample)
{
    return sample;
}

// The frame whose left sample is at `samples` (mono: right = left).
template <typename Sample>
inline void kelDecodeFrame(const Sample* samples, bool mono, float& left, float& right)
{
    left = kelSampleValue(samples[0]);
    right = mono ? left : kelSampleValue(samples[1]);
}

// The samples a buffer holds, when it holds them in this format (else null).
inline const int16_t* kelSamplesOf(const KelSampleBuffer& buffer, const int16_t*)
{
    return buffer.getSamples16();
}

inline const float* kelSamplesOf(const KelSampleBuffer& buffer, const float*)
{
    return buffer.getSamplesFloat();
}

// One interpolated (or stored) frame.
struct KelFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

// The frames a zone holds (its whole sample, or its preload when the
// instrument streams), read as KelZone::frameAt reads them; single frames,
// and a zone whose data is in the other format, are read through it.
template <typename Sample>
struct KelZoneFrames
{
    const KelZone* zone = nullptr;
    const Sample* samples = nullptr;
    int64_t frames = 0;
    size_t channels = 2;
    bool mono = false;

    void load(const KelZone* voiceZone)
    {
        zone = voiceZone;
        samples = nullptr;
        frames = 0;
        if (zone == nullptr)
            return;
        samples = kelSamplesOf(zone->getSampleBuffer(), static_cast<const Sample*>(nullptr));
        frames = zone->getBufferFrames();
        mono = zone->mono;
        channels = mono ? 1 : 2;
    }

    void rawFrame(int64_t index, float& left, float& right) const
    {
        if (zone == nullptr || index < 0)
        {
            left = right = 0.0f;
            return;
        }
        zone->frameAt(uint64_t(index), left, right);
    }
};

// The kernel over four stored frames from `at`, `step` samples apart.
template <int32_t Mode, typename Sample>
inline float kelInterpolateAt(const Sample* at, size_t step, float fraction)
{
    return kelInterpolate<Mode>(fraction, kelSampleValue(at[0]), kelSampleValue(at[step]),
                                kelSampleValue(at[2 * step]), kelSampleValue(at[3 * step]));
}

// Four floats, and the 16-bit samples of four stereo frames: the kernel runs
// on the left and right samples side by side (the upper lanes are unused).
typedef float KelFloat4 __attribute__((vector_size(16)));

// Four stereo frames from `at` as {L0 R0 L1 R1} and {L2 R2 L3 R3}, decoded as kelSampleValue decodes.
inline void kelLoadFourFrames(const int16_t* at, KelFloat4& low, KelFloat4& high)
{
    // Each 16-bit sample widened to 32 bits with its sign (in the upper half,
    // then shifted down), converted exactly, then scaled.
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128 lowWide = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
    const __m128 highWide = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16));
    low = KelFloat4(lowWide) * kelSixteenBitScale;
    high = KelFloat4(highWide) * kelSixteenBitScale;
}

inline void kelLoadFourFrames(const float* at, KelFloat4& low, KelFloat4& high)
{
    std::memcpy(&low, at, sizeof low);
    std::memcpy(&high, at + 4, sizeof high);
}

// Two floats and two doubles: the left and right sides of a frame shaped side
// by side, each lane with the same operations as one side alone.
typedef float KelFloat2 __attribute__((vector_size(8)));
typedef double KelDouble2 __attribute__((vector_size(16)));

// The interpolated frame from four stored frames at `at`, `step` samples
// apart (1 for mono, whose right side is its left, 2 for stereo), with the
// left and right sides in one vector.
template <int32_t Mode, typename Sample>
inline KelFloat2 kelStraightPair(const Sample* at, size_t step, bool mono, float fraction)
{
    if (mono || step != 2)
    {
        const float left = kelInterpolateAt<Mode>(at, step, fraction);
        const float right = mono ? left : kelInterpolateAt<Mode>(at + 1, step, fraction);
        return KelFloat2 { left, right };
    }
    KelFloat4 low;
    KelFloat4 high;
    kelLoadFourFrames(at, low, high);
    const KelFloat4 x = { fraction, fraction, fraction, fraction };
    const KelFloat4 result = kelInterpolate<Mode>(x, low, __builtin_shufflevector(low, low, 2, 3, 2, 3), high,
                                                  __builtin_shufflevector(high, high, 2, 3, 2, 3));
    return __builtin_shufflevector(result, result, 0, 1);
}

// Two interpolated stereo frames at once, from four stored frames at `first`
// and four at `second`, with their fractions: {left, right} of the first,
// then of the second.
template <int32_t Mode, typename Sample>
inline KelFloat4 kelStraightTwo(const Sample* first, const Sample* second, float firstFraction,
                                float secondFraction)
{
    KelFloat4 firstLow;
    KelFloat4 firstHigh;
    KelFloat4 secondLow;
    KelFloat4 secondHigh;
    kelLoadFourFrames(first, firstLow, firstHigh);
    kelLoadFourFrames(second, secondLow, secondHigh);
    const KelFloat4 x = { firstFraction, firstFraction, secondFraction, secondFraction };
    return kelInterpolate<Mode>(x, __builtin_shufflevector(firstLow, secondLow, 0, 1, 4, 5),
                                __builtin_shufflevector(firstLow, secondLow, 2, 3, 6, 7),
                                __builtin_shufflevector(firstHigh, secondHigh, 0, 1, 4, 5),
                                __builtin_shufflevector(firstHigh, secondHigh, 2, 3, 6, 7));
}

// The stored frame at `at` (mono: right = left), as a pair.
template <typename Sample>
inline KelFloat2 kelStoredPair(const Sample* at, bool mono)
{
    float left;
    float right;
    kelDecodeFrame(at, mono, left, right);
    return KelFloat2 { left, right };
}

// The frame by the rules, one stored frame at a time: at a whole position the
// stored frame; otherwise frames i - 1 .. i + 2 (the one before the first left
// at 0), and for a streaming voice at the edges of its stretch the frame kept
// from the stretch before (previousFrame) and the first frames of the other
// half. Rare, so it takes the voice's frames afresh, and the caller's source
// stays in registers.
template <class Source>
__attribute__((noinline)) KelFrame kelFrameByRules(KelVoice& voice, int64_t i, double fraction)
{
    Source source;
    source.load(voice);
    KelFrame result;
    if (fraction == 0.0)
    {
        source.rawFrame(i, false, result.left, result.right);
        return result;
    }

    float frames[4][2] = {}; // frames i - 1 .. i + 2, left and right
    if (i > 0)
        source.rawFrame(i - 1, false, frames[0][0], frames[0][1]);
    source.rawFrame(i, false, frames[1][0], frames[1][1]);
    source.rawFrame(i + 1, false, frames[2][0], frames[2][1]);
    source.rawFrame(i + 2, false, frames[3][0], frames[3][1]);

    if (source.streaming)
    {
        if (i == 0)
        {
            frames[0][0] = source.previousFrame[0];
            frames[0][1] = source.previousFrame[1];
        }
        if (i == source.streamFrames - 1)
        {
            source.rawFrame(0, true, frames[2][0], frames[2][1]);
            source.rawFrame(1, true, frames[3][0], frames[3][1]);
        }
        else if (i == source.streamFrames - 2)
        {
            source.rawFrame(0, true, frames[3][0], frames[3][1]);
        }
    }

    constexpr int32_t kMode = Source::kMode;
    const float f = float(fraction);
    result.left = kelInterpolate<kMode>(f, frames[0][0], frames[1][0], frames[2][0], frames[3][0]);
    result.right = source.mono ? result.left
                               : kelInterpolate<kMode>(f, frames[0][1], frames[1][1], frames[2][1], frames[3][1]);
    return result;
}

// Where the frame at position x comes from. A streaming voice indexes its
// current stretch: the position modulo the stretch length, with the source's
// stretchStart kept between calls so that the modulo needs no division while
// the position stays in one stretch. Away from a stretch's edges the frames
// are read straight from the source's storage (base, baseFrames frames of
// baseStep samples; null when nothing can be read straight): `offset` samples
// into it, with the fraction. Anything else (a whole position, an edge, a
// frame outside the storage or not ready) is made here by the rules, and
// `offset` is -1.
template <class Source>
inline void kelPlaceFrame(Source& source, KelVoice& voice, double x, int64_t& offset, float& fraction,
                          float& ruleLeft, float& ruleRight)
{
    // A position that is not a number, negative or beyond any sample reads the nearest frame there is.
    if (!(x >= 0.0))
        x = 0.0;
    if (x > KelVoice::kMaxFramePosition)
        x = KelVoice::kMaxFramePosition;
    int64_t i = int64_t(x);
    const double exactFraction = x - double(i);
    const bool streaming = source.streaming;
    const int64_t streamFrames = source.streamFrames;
    if (streaming && streamFrames > 0)
    {
        int64_t inStretch = i - source.stretchStart;
        if (inStretch < 0 || inStretch >= streamFrames)
        {
            inStretch = i % streamFrames;
            source.stretchStart = i - inStretch;
        }
        i = inStretch;
    }

    // At a stretch's first and last two frames the neighbours follow the edge rules.
    if (exactFraction != 0.0 && !(streaming && (i == 0 || i >= streamFrames - 2)) && source.base != nullptr
        && i >= 1 && i <= source.baseFrames - 3)
    {
        offset = (i - 1) * int64_t(source.baseStep);
        fraction = float(exactFraction);
        return;
    }
    offset = -1;
    const KelFrame frame = kelFrameByRules<Source>(voice, i, exactFraction);
    ruleLeft = frame.left;
    ruleRight = frame.right;
}

// The positions whose frames kelPlaceFrame reads straight from the source's
// storage, as it stands (its storage and current stretch): from `low` up to,
// not including, `high`; an empty range when there is no such storage.
template <class Source>
inline void kelStraightWindow(const Source& source, double& low, double& high)
{
    low = 1.0;
    high = 0.0;
    if (source.base == nullptr)
        return;
    int64_t frames = source.baseFrames;
    int64_t start = 0;
    if (source.streaming && source.streamFrames > 0)
    {
        frames = std::min<int64_t>(frames, source.streamFrames);
        start = source.stretchStart;
    }
    // Frames 1 .. frames - 3 of the stretch have all four neighbours inside it.
    if (frames < 4)
        return;
    low = double(start + 1);
    high = double(start + frames - 2);
}

// The voice's state for a run, and what the run reads of its zone and its
// flags (other threads may set the release flags; a run sees them as they
// were when it began).
struct KelVoiceRunState
{
    double position = 0.0;
    double increment = 1.0;
    double gainLeft = 0.0;
    double gainRight = 0.0;
    float envelope = 0.0f;
    bool attacking = false;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;
    float baseIncrement = 1.0f; // in single precision, as the pitch is formed
    bool hasInstrument = false;
    bool releasing = false;
    bool fastRelease = false;   // stealing or fast-releasing

    float targetLeft = 0.0f;    // the zone's gains with the velocity
    float targetRight = 0.0f;
    float attackCoefficient = 1.0f;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sustainGain = 1.0f;
    bool loops = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    double sampleEnd = 0.0;

    void load(const KelVoice& voice)
    {
        position = voice.position;
        increment = voice.increment;
        gainLeft = voice.gainLeft;
        gainRight = voice.gainRight;
        envelope = voice.envelope;
        attacking = voice.attacking;
        glideRatio = voice.glideRatio;
        glideTarget = voice.glideTarget;
        glideStep = voice.glideStep;
        glideTime = voice.glideTime;
        baseIncrement = float(voice.baseIncrement);
        hasInstrument = voice.instrument != nullptr;
        releasing = voice.releasing.load(std::memory_order_relaxed);
        fastRelease = voice.stealing.load(std::memory_order_relaxed)
                      || voice.fastReleasing.load(std::memory_order_relaxed);

        const KelZone* zone = voice.zone;
        if (zone == nullptr)
            return;
        targetLeft = zone->volumeGain * zone->panLeft * voice.velocityGain;
        targetRight = zone->volumeGain * zone->panRight * voice.velocityGain;
        attackCoefficient = zone->attackCoefficient;
        decayCoefficient = zone->decayCoefficient;
        releaseCoefficient = zone->releaseCoefficient;
        sustainGain = zone->sustainGain;
        // Only play mode 2 loops in the voice; it keeps looping while it fades.
        const KelZoneParams& p = zone->params;
        loops = p.playMode == kelZoneLoop;
        loopStart = double(p.loopStart);
        loopEnd = double(p.loopEnd);
        sampleEnd = double(p.sampleEnd);
    }

    void store(KelVoice& voice) const
    {
        voice.position = position;
        voice.increment = increment;
        voice.gainLeft = gainLeft;
        voice.gainRight = gainRight;
        voice.envelope = envelope;
        voice.attacking = attacking;
        voice.glideRatio = glideRatio;
    }

    // One envelope step; true when the level has ended the note (the caller stops it).
    bool envelopeTick()
    {
        if (releasing)
        {
            if (releaseCoefficient == 0.0f)
                envelope = 0.0f;
            else
                envelope = envelope - (envelope + KelVoice::kReleaseAim)
                                          * (fastRelease ? KelVoice::kFastReleaseRate : releaseCoefficient);
            // Not "> 0" so that a level that is not a number ends too.
            return !(envelope > 0.0f);
        }
        if (attacking)
        {
            envelope = envelope + (KelVoice::kAttackAim - envelope) * attackCoefficient;
            if (envelope > 1.0f)
            {
                envelope = 1.0f;
                attacking = false;
            }
        }
        else if (decayCoefficient != 0.0f)
        {
            // Decay towards the sustain level, which it then keeps.
            envelope = envelope + (sustainGain - envelope) * decayCoefficient;
        }
        return false;
    }

    // The channel gains of one sample: at most 0.01 per sample towards the zone's gains.
    void smoothGains()
    {
        if (gainLeft != double(targetLeft))
            gainLeft = smoothTowards(gainLeft, targetLeft);
        if (gainRight != double(targetRight))
            gainRight = smoothTowards(gainRight, targetRight);
    }

    // Whether the envelope and the channel gains stay as they are at every
    // step of the run and the pitch follow changes nothing: then the steps
    // need not be taken. The envelope stays when it neither attacks nor
    // releases and its decay step gives it back unchanged.
    bool steadyThrough(const KelVoiceSegment& segment) const
    {
        if (releasing || attacking || glideTime > 0.0f || segment.lfoDepthPositive || segment.anyPitchMoving)
            return false;
        if (decayCoefficient != 0.0f && envelope + (sustainGain - envelope) * decayCoefficient != envelope)
            return false;
        return gainLeft == double(targetLeft) && gainRight == double(targetRight);
    }

    // The pitch follow and the advance of sample k; false when the position
    // has reached the sample's end.
    bool move(const KelVoiceSegment& segment, int32_t k)
    {
        // Pitch follows the bend while it moves, the LFO while it has depth,
        // and the glide while there is one.
        if (glideTime > 0.0f)
        {
            if (std::fabs(glideStep) > std::fabs(glideTarget - glideRatio))
                glideRatio = glideTarget;
            else
                glideRatio += glideStep;
            updatePitch(segment, k);
        }
        else if (segment.pitchMoving[k] || segment.lfoDepthPositive)
        {
            updatePitch(segment, k);
        }
        return advance();
    }

    // The advance with the loop; false when the position has reached the sample's end.
    bool advance()
    {
        const double overshoot = position + increment - loopEnd;
        if (loops && overshoot >= 0.0)
            position = loopStart + overshoot;
        else
            position += increment;
        // A position that is not a number has no end to reach: it ends the voice as the end does.
        return position < sampleEnd;
    }

    // The step from the base step, the bend, the glide and the LFO of sample k.
    void updatePitch(const KelVoiceSegment& segment, int32_t k)
    {
        if (!hasInstrument)
            return;
        float factor = segment.pitchFactor[k] * glideRatio;
        if (segment.lfoPitchRatio != nullptr)
            factor *= segment.lfoPitchRatio[k];
        increment = double(baseIncrement * factor);
    }
};

// The frame of a sample with its level and channel gains applied.
inline KelFloat2 kelShapePair(KelFloat2 frame, float envelope, const KelDouble2& gains)
{
    frame *= envelope;
    return __builtin_convertvector(__builtin_convertvector(frame, KelDouble2) * gains, KelFloat2);
}

// Where a voice's samples go: into its zone's group's output pair, at the
// segment's volume and pan. What a voice gives in the sample in which it ends
// (never mixed) is kept for the one-sample render.
struct KelVoiceMix
{
    explicit KelVoiceMix(const KelVoiceSegment& mixSegment) : segment(mixSegment) {}

    void follow(const KelZone* zone)
    {
        if (segment.numPairs <= 0)
        {
            left = right = segment.discard;
            return;
        }
        const int32_t pair = zone != nullptr && zone->group != nullptr ? zone->group->params.outputPair : 0;
        // A pair the block does not have falls back on pair 0.
        const int32_t target = pair >= 0 && pair < segment.numPairs ? pair : 0;
        left = segment.channels[2 * target] + segment.firstSample;
        right = segment.channels[2 * target + 1] + segment.firstSample;
    }

    void add(int32_t k, const KelFloat2& frame)
    {
        left[k] += frame[0] * segment.volumePairs[2 * k] * segment.panPairs[2 * k];
        right[k] += frame[1] * segment.volumePairs[2 * k + 1] * segment.panPairs[2 * k + 1];
    }

    const KelVoiceSegment& segment;
    float* left = nullptr;
    float* right = nullptr;
    KelFloat2 ended {};
};

// The end of a note in sample k (its level or its sample ended), with the
// voice holding its state: the voice stops, which may start the note queued
// behind a steal, reading the instrument as it stood at sample k. True when
// that note now plays.
inline bool kelEndNote(KelVoice& voice, const KelVoiceSegment& segment, int32_t k)
{
    KelInstrument* instrument = voice.instrument;
    if (instrument != nullptr)
        segment.showSample(*instrument, k);
    voice.stop();
    if (instrument != nullptr)
        segment.showSample(*instrument, segment.length - 1);
    return voice.active.load(std::memory_order_relaxed);
}

// Asks the cache for the storage a little ahead of `at`: a voice reads its
// frames in order, but among many voices the processor's own prefetching
// loses track of each one's stream. A hint only; it reads nothing.
inline void kelPrefetchAhead(const void* at)
{
    constexpr uintptr_t kAheadBytes = 512;
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + kAheadBytes));
}

// The second pass over a batch of a voice's run: the frames of samples
// first .. end - 1 (at index j - first of the arrays the first pass filled),
// each shaped by its level and gains and mixed into the output. Stereo frames
// read straight go two at a time, side by side in one vector.
// With Steady, every sample has the level and gains given, and the arrays of
// them are not read.
template <int32_t Mode, bool Steady, typename Sample>
inline void kelMixBatch(int32_t first, int32_t end, const int64_t* offsets, const float* fractions,
                        const KelFloat2* placed, const float* levelsIn, const KelDouble2* gainsIn, float steadyLevel,
                        const KelDouble2& steadyGains, const Sample* base, size_t step, bool mono,
                        const KelVoiceSegment& segment, float* outLeft, float* outRight)
{
    const auto level = [&](int32_t b) { return Steady ? steadyLevel : levelsIn[b]; };
    const auto gains = [&](int32_t b) { return Steady ? steadyGains : gainsIn[b]; };
    const float* const volumePairs = segment.volumePairs;
    const float* const panPairs = segment.panPairs;
    int32_t j = first;
    if (step == 2 && !mono)
    {
        for (; j + 1 < end; j += 2)
        {
            const int32_t b = j - first;
            if (offsets[b] < 0 || offsets[b + 1] < 0)
                break;
            KelFloat4 two =
                kelStraightTwo<Mode>(base + offsets[b], base + offsets[b + 1], fractions[b], fractions[b + 1]);
            two *= KelFloat4 { level(b), level(b), level(b + 1), level(b + 1) };
            const KelDouble2 firstShaped =
                __builtin_convertvector(__builtin_shufflevector(two, two, 0, 1), KelDouble2) * gains(b);
            const KelDouble2 secondShaped =
                __builtin_convertvector(__builtin_shufflevector(two, two, 2, 3), KelDouble2) * gains(b + 1);
            const KelFloat2 firstPair = __builtin_convertvector(firstShaped, KelFloat2);
            const KelFloat2 secondPair = __builtin_convertvector(secondShaped, KelFloat2);
            two = __builtin_shufflevector(firstPair, secondPair, 0, 1, 2, 3);
            KelFloat4 volume;
            KelFloat4 pan;
            std::memcpy(&volume, volumePairs + 2 * j, sizeof volume);
            std::memcpy(&pan, panPairs + 2 * j, sizeof pan);
            two = two * volume * pan;
            KelFloat2 left;
            KelFloat2 right;
            std::memcpy(&left, outLeft + j, sizeof left);
            std::memcpy(&right, outRight + j, sizeof right);
            left += __builtin_shufflevector(two, two, 0, 2);
            right += __builtin_shufflevector(two, two, 1, 3);
            std::memcpy(outLeft + j, &left, sizeof left);
            std::memcpy(outRight + j, &right, sizeof right);
        }
    }
    for (; j < end; ++j)
    {
        const int32_t b = j - first;
        KelFloat2 pair =
            offsets[b] >= 0 ? kelStraightPair<Mode>(base + offsets[b], step, mono, fractions[b]) : placed[b];
        pair = kelShapePair(pair, level(b), gains(b));
        KelFloat2 volume;
        KelFloat2 pan;
        std::memcpy(&volume, volumePairs + 2 * j, sizeof volume);
        std::memcpy(&pan, panPairs + 2 * j, sizeof pan);
        const KelFloat2 mixed = pair * volume * pan;
        outLeft[j] += mixed[0];
        outRight[j] += mixed[1];
    }
}

// Renders samples from .. segment.length - 1 of an active voice with the
// frame source Frames; returns the sample to go on from. It stops early after
// a sample in which the note ended: the voice is then idle, or plays the note
// queued behind a steal (which the next run may need another source for).
//
// It goes stretch by stretch of frames read from one storage (a streaming
// voice that switches halves starts a new stretch), and through a stretch in
// batches of samples, each in two passes: first the voice's own steps in
// order (where each frame lies, the envelope, the channel gains, the pitch
// follow, the advance and the end), which depend on one another from sample
// to sample, then for every sample of the batch the frame, shaped and mixed,
// which depend on nothing but that sample's values and so overlap freely.
template <class Frames>
inline int32_t kelRenderVoiceRun(KelVoice& voice, const KelVoiceSegment& segment, int32_t from, KelVoiceMix& mix)
{
    using Sample = typename Frames::SampleType;
    constexpr int32_t kMode = Frames::kMode;
    constexpr int32_t kBatch = 64;

    KelVoiceRunState state;
    Frames frames;
    state.load(voice);
    frames.load(voice);
    mix.follow(voice.zone);
    const int32_t length = segment.length;

    // What the first pass leaves for the second, per sample of the batch:
    // where the frame is read straight (offset into the storage, fraction), or
    // the frame itself when it is not (offset -1), and the level and gains.
    int64_t offsets[kBatch];
    float fractions[kBatch];
    KelFloat2 placed[kBatch];
    float levels[kBatch];
    KelDouble2 gains[kBatch];

    int32_t k = from;
    while (k < length)
    {
        frames.refresh();
        const Sample* const base = frames.base;
        const size_t step = frames.baseStep;
        const bool mono = frames.mono;
        float* const outLeft = mix.left;
        float* const outRight = mix.right;
        double straightLow;
        double straightHigh;
        kelStraightWindow(frames, straightLow, straightHigh);
        bool stretchEnds = false;
        while (k < length && !stretchEnds)
        {
            const int32_t first = k;
            const int32_t last = std::min(length, first + kBatch);
            int32_t ended = -1;
            bool levelEnded = false;
            // A steady voice (its level and gains fixed, its pitch too) takes
            // only the steps that move it; its level and gains hold for the batch.
            const bool steady = state.steadyThrough(segment);
            for (; k < last; ++k)
            {
                const int32_t b = k - first;
                // The frame at the position before the advance: inside the
                // window straight from the storage, else placed by the rules.
                const double x = frames.framePosition(state);
                bool straight = false;
                if (x >= straightLow && x < straightHigh)
                {
                    const int64_t i = int64_t(x);
                    const double exactFraction = x - double(i);
                    const int64_t at = (i - frames.stretchStart) * int64_t(step);
                    kelPrefetchAhead(base + at);
                    if (exactFraction != 0.0)
                    {
                        offsets[b] = at - int64_t(step);
                        fractions[b] = float(exactFraction);
                        straight = true;
                    }
                    else
                    {
                        placed[b] = kelStoredPair(base + at, mono);
                    }
                }
                else
                {
                    int64_t offset;
                    float fraction;
                    float ruleLeft = 0.0f;
                    float ruleRight = 0.0f;
                    kelPlaceFrame(frames, voice, x, offset, fraction, ruleLeft, ruleRight);
                    if (offset >= 0)
                    {
                        offsets[b] = offset;
                        fractions[b] = fraction;
                        straight = true;
                    }
                    else
                    {
                        placed[b] = KelFloat2 { ruleLeft, ruleRight };
                    }
                    kelStraightWindow(frames, straightLow, straightHigh);
                }
                if (!straight)
                    offsets[b] = -1;
                const bool switched = frames.afterFrame(state.increment);

                if (!steady)
                {
                    if (state.envelopeTick())
                    {
                        ended = k;
                        levelEnded = true;
                        break;
                    }
                    state.smoothGains();
                    levels[b] = state.envelope;
                    gains[b] = KelDouble2 { state.gainLeft, state.gainRight };
                }
                // A steady voice's pitch follow changes nothing.
                if (!(steady ? state.advance() : state.move(segment, k)))
                {
                    ended = k;
                    break;
                }
                if (switched)
                {
                    ++k;
                    stretchEnds = true;
                    break;
                }
            }

            const int32_t mixEnd = ended >= 0 ? ended : k;
            const KelDouble2 steadyGains = { state.gainLeft, state.gainRight };
            if (steady)
                kelMixBatch<kMode, true>(first, mixEnd, offsets, fractions, placed, levels, gains, state.envelope,
                                         steadyGains, base, step, mono, segment, outLeft, outRight);
            else
                kelMixBatch<kMode, false>(first, mixEnd, offsets, fractions, placed, levels, gains, state.envelope,
                                          steadyGains, base, step, mono, segment, outLeft, outRight);
            if (ended < 0)
                continue;

            // The note ended in sample k: its frame, shaped unless the level ended first.
            const int32_t b = k - first;
            KelFloat2 pair = offsets[b] >= 0 ? kelStraightPair<kMode>(base + offsets[b], step, mono, fractions[b])
                                             : placed[b];
            if (!levelEnded)
                pair = kelShapePair(pair, steady ? state.envelope : levels[b], steady ? steadyGains : gains[b]);
            // Every frame of the stretch has been read: a half it left may be refilled now.
            frames.finishStretch();
            frames.store(voice);
            // Ends the note with the voice holding the run's state; true when
            // the note queued behind a steal now plays, from its own state.
            const auto endNote = [&]() {
                state.store(voice);
                if (!kelEndNote(voice, segment, k))
                    return false;
                state.load(voice);
                mix.follow(voice.zone);
                return true;
            };
            if (!endNote())
            {
                // What the sample gave: the frame alone when the level ended.
                mix.ended = pair;
                return k + 1;
            }
            if (levelEnded)
            {
                // The queued note's level is 0, so the sample is silent; the note has advanced once.
                state.smoothGains();
                pair = kelShapePair(pair, state.envelope, KelDouble2 { state.gainLeft, state.gainRight });
                if (!state.move(segment, k) && !endNote())
                {
                    mix.ended = pair;
                    return k + 1;
                }
            }
            mix.add(k, pair);
            state.store(voice);
            return k + 1;
        }
        // Every frame of the stretch has been read: a half it left may be refilled now.
        frames.finishStretch();
    }

    state.store(voice);
    frames.store(voice);
    return length;
}

// kelRenderVoiceRun with the frame source Frames<kernel, Sample> for the
// voice's interpolation mode.
template <template <int32_t, typename> class Frames, typename Sample>
inline int32_t kelRenderVoiceRunIn(KelVoice& voice, const KelVoiceSegment& segment, int32_t from, KelVoiceMix& mix)
{
    switch (voice.interpolation)
    {
        case kelInterpolationLow:
            return kelRenderVoiceRun<Frames<kelInterpolationLow, Sample>>(voice, segment, from, mix);
        case kelInterpolationMid:
            return kelRenderVoiceRun<Frames<kelInterpolationMid, Sample>>(voice, segment, from, mix);
        case kelInterpolationHigh:
            return kelRenderVoiceRun<Frames<kelInterpolationHigh, Sample>>(voice, segment, from, mix);
        default:
            return kelRenderVoiceRun<Frames<kelInterpolationSilent, Sample>>(voice, segment, from, mix);
    }
}

// Renders a segment with `run` (which picks the frame source for the voice's
// note) until its end or until the voice ends.
template <class Run>
inline bool kelRenderVoiceSegment(KelVoice& voice, const KelVoiceSegment& segment, Run run)
{
    KelVoiceMix mix(segment);
    for (int32_t k = 0; k < segment.length && voice.active.load(std::memory_order_relaxed);)
        k = run(voice, segment, k, mix);
    return voice.active.load(std::memory_order_relaxed);
}

// One sample as a segment of one, with the instrument's current state and
// nothing mixed: the channels start at -0, which adds to any sample without
// changing it, and volume and pan are 1.
template <class Run>
inline bool kelRenderVoiceSample(KelVoice& voice, float& left, float& right, Run run)
{
    if (!voice.active.load(std::memory_order_relaxed))
        return false;
    left = right = 0.0f;
    if (voice.instrument == nullptr)
        return false;

    const KelInstrument& instrument = *voice.instrument;
    const float pitchFactor = instrument.pitchFactor;
    const bool pitchMoving = instrument.pitchMoving;
    const float lfoValue = instrument.lfoValue;
    const float depth = platformLoadField(instrument.params.lfoDepth);
    const bool lfoPitch = platformLoadField(instrument.params.lfoDestination) == kelLFODestinationPitch;
    const float lfoPitchRatio = lfoPitch ? semitonesToRatio(lfoValue * depth) : 1.0f;
    const float unity[2] = { 1.0f, 1.0f };
    float outLeft = -0.0f;
    float outRight = -0.0f;
    float* channels[2] = { &outLeft, &outRight };

    KelVoiceSegment segment;
    segment.length = 1;
    segment.pitchFactor = &pitchFactor;
    segment.pitchMoving = &pitchMoving;
    segment.lfoValue = &lfoValue;
    segment.lfoPitchRatio = lfoPitch ? &lfoPitchRatio : nullptr;
    segment.lfoDepthPositive = depth > 0.0f;
    segment.anyPitchMoving = pitchMoving;
    segment.volumePairs = unity;
    segment.panPairs = unity;
    segment.channels = channels;
    segment.numPairs = 1;

    KelVoiceMix mix(segment);
    run(voice, segment, 0, mix);
    if (voice.active.load(std::memory_order_relaxed))
    {
        left = outLeft;
        right = outRight;
        return true;
    }
    left = mix.ended[0];
    right = mix.ended[1];
    return false;
}
