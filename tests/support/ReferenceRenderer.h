#pragma once
// The straightforward renderer that the engine's block rendering must equal
// bit for bit: one sample at a time, the MIDI due, the pitch-bend ratio and
// the output volume, the LFO and its destination, then every voice slot in
// turn through its own interpolation, envelope, gains, pitch follow, advance
// and end, mixed into its group's pair, then the filter, the reverb and the
// clip. It is the engine's rendering as it was before voices rendered whole
// segments, kept as the reference the oracle test plays the same scenes on.
//
//   fixtures::ReferenceRenderer reference(instrument);
//   reference.render(channels, 2, 512);   // as instrument.render(channels, 2, 512) does
//
// It reads and writes the instrument's and the voices' state as the engine
// does and calls the engine for everything rendering does not own (MIDI
// dispatch, note handling, voice start and stop, refill requests, the LFO,
// filter and reverb). It keeps the instrument's note clock itself and leaves
// the hand-over of derived parameters alone: it renders on the thread that
// built the instrument, which derives them at once.

#include "model/KelInstrument.h"

#include <cstdint>

class KelDSVoice;
class KelVoice;

namespace fixtures
{
class ReferenceRenderer
{
public:
    explicit ReferenceRenderer(KelInstrument& instrument);

    void render(float* const* channels, int32_t numChannels, int32_t numSamples);

private:
    bool renderVoice(KelVoice& voice, float& left, float& right);
    void envelopeTick(KelVoice& voice);
    void updatePitch(KelVoice& voice);
    void interpolatedFrame(KelVoice& voice, double framePosition, float& left, float& right);
    void rawFrame(KelVoice& voice, int64_t index, float& left, float& right, bool otherHalf);
    void streamedFrame(KelDSVoice& voice, float& left, float& right);
    void updatePanGains();

    KelInstrument& instrument;
    int64_t renderedSamples = 0;
};
} // namespace fixtures
