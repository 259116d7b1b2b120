#pragma once
// Instruments whose sound shows what the engine derives from the sample rate,
// and the measurements that read it back from rendered audio:
//
//   fixtures::writeVibratoInstrument(dir.file("vibrato.zub"), true);  // 440 Hz, LFO 5 Hz on pitch, low-pass
//   double hz = fixtures::modulationFrequency(left, count, 48000.0, fixtures::kCarrierHz);  // about 5
//   fixtures::writeFilterProbeInstrument(dir.file("probe.zub"));
//   double gain = fixtures::toneGain(pair0Left, pair1Left, count, 48000.0, 2018.0);  // about 1
//
// Both write their sample, a mono 16-bit wave at 44 kHz, beside the
// instrument; key 60 plays it as recorded, at velocity 127 at full level.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fixtures
{
// The rate of the samples: a 440 Hz period is 100 frames.
constexpr uint32_t kSignalSampleRate = 44000;
constexpr double kCarrierHz = 440.0;
// The LFO: "Sin" at 5 Hz, depth 1 (a semitone either way), on pitch, its
// depth moved by no controller.
constexpr double kVibratoHz = 5.0;
// The output filter: low pass at cutoff 0.1, that is 20 + 19980 x 0.1 = 2018 Hz.
constexpr float kProbeCutoff = 0.1f;
constexpr double kProbeCornerHz = 2018.0;

// The probe's tones and the response of that low pass (Q 1) to each, the
// same at every rate within the tolerance: half the corner, the corner (a gain
// of Q there) and an octave above.
struct ProbeTone
{
    double hertz;
    double gain;
    double tolerance;
};
inline constexpr ProbeTone kProbeTones[] = {
    { kProbeCornerHz / 2.0, 1.109, 0.005 },
    { kProbeCornerHz, 1.0, 0.005 },
    { kProbeCornerHz * 2.0, 0.27, 0.008 },
};

// A 440 Hz sine of 1.5 s on every key, with the LFO above; `lowPass` puts the
// output filter on. With `missingSample` a second zone names a sample that
// does not exist, so that a load stops to ask for it.
std::string writeVibratoInstrument(const std::string& path, bool lowPass, bool missingSample = false);

// The probe's tones, 0.2 each, for 1 s, played by two groups on every key:
// "Filtered" into pair 0 through the low pass above, "Dry" into pair 1. No LFO.
std::string writeFilterProbeInstrument(const std::string& path);

// The rate (Hz) at which the pitch of a carrier near `carrierHz` swings: the
// carrier's frequency cycle by cycle (from its rising zero crossings), and
// the times at which it rises through `carrierHz`; 0 when it does so fewer
// than twice.
double modulationFrequency(const float* signal, size_t count, double sampleRate, double carrierHz);

// |filtered / dry| at `hz`, from both signals under a Hann window.
double toneGain(const float* filtered, const float* dry, size_t count, double sampleRate, double hz);
} // namespace fixtures
