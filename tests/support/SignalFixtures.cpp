/*
 * Builds test instruments whose sound exposes a rate-dependent effect, and measures that effect
 * back from rendered audio. Each builder writes a sine wave file beside the instrument path,
 * starts from the shared inMemoryInstrument settings, adds active groups with one as-recorded zone
 * each, and writes the .zub file. modulationFrequency reads the LFO rate from a vibrato. toneGain
 * compares the probe's filtered and dry pairs at one frequency.
 */
#include "SignalFixtures.h"

#include "ZubFixtures.h"

#include "dsp/KelLFO.h"

#include <cmath>
#include <complex>
#include <vector>

namespace fixtures
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr int32_t kRootKey = 60;
constexpr int32_t kVibratoFrames = int32_t(kSignalSampleRate) * 3 / 2;
constexpr int32_t kProbeFrames = int32_t(kSignalSampleRate);
constexpr double kProbeLevel = 0.2;
constexpr double kFullScale = 32767.0;

// A mono 16-bit wave of sum(level x sin(2 pi f t)) at `path`.
void writeTones(const std::string& path, int32_t frames, const std::vector<double>& hertz, double level)
{
    WaveDescription wave;
    wave.format.channels = 1;
    wave.format.sampleRate = kSignalSampleRate;
    wave.samples.reserve(size_t(frames));
    for (int32_t i = 0; i < frames; ++i)
    {
        double value = 0.0;
        for (double f : hertz)
            value += level * std::sin(kTwoPi * f * double(i) / double(kSignalSampleRate));
        // Each tone's peak is `level`, rounded to 16-bit steps. The probe's three tones at 0.2
        // peak at most 0.6, inside full scale.
        wave.samples.push_back(int32_t(std::lround(value * kFullScale)));
    }
    writeFile(path, waveFile(wave));
}

// The zone plays its sample as recorded on key 60, whatever the velocity.
KelZoneParams asRecorded(int32_t frames)
{
    KelZoneParams zone = zoneRecord(frames, 0, 127, kRootKey);
    zone.ignoreVelocity = 1;
    return zone;
}

std::string siblingOf(const std::string& path, const std::string& name)
{
    const size_t slash = path.find_last_of('/');
    // Replaces the last path component, so "dir/a.zub" gives "dir/vibrato.wav"; a path without a
    // slash gives the name alone.
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

ZubFile inMemoryInstrument(const std::string& name)
{
    ZubFile file;
    file.name = name;
    file.maker = "Velloran Tests";
    setSampleSettings(file.settings, 4096, true, false, 8);
    return file;
}
} // namespace

std::string writeVibratoInstrument(const std::string& path, bool lowPass, bool missingSample)
{
    writeTones(siblingOf(path, "vibrato.wav"), kVibratoFrames, { kCarrierHz }, 0.5);
    ZubFile file = inMemoryInstrument("Vibrato");
    file.settings.lfoWaveform = kelLFOSin;
    file.settings.lfoDestination = kelLFODestinationPitch;
    file.settings.lfoRate = float(kVibratoHz);
    file.settings.lfoDepth = 1.0f;
    // No controller moves the depth (a load resets the mod wheel to 0).
    file.settings.modSource = kelModSourceNone;
    if (lowPass)
    {
        file.settings.filterType = kelFilterLowPass;
        file.settings.filterCutoff = kProbeCutoff;
    }
    KelGroupParams group = defaultGroupRecord();
    group.active = 1;
    ZubGroup& main = file.addGroup("Main", group);
    main.addZone("vibrato.wav", asRecorded(kVibratoFrames));
    // This zone's file is never written.
    if (missingSample)
        main.addZone("missing.wav", asRecorded(kVibratoFrames));
    writeZub(path, file);
    return path;
}

std::string writeFilterProbeInstrument(const std::string& path)
{
    std::vector<double> hertz;
    for (const ProbeTone& tone : kProbeTones)
        hertz.push_back(tone.hertz);
    writeTones(siblingOf(path, "probe.wav"), kProbeFrames, hertz, kProbeLevel);
    ZubFile file = inMemoryInstrument("Filter Probe");
    file.settings.lfoDepth = 0.0f;
    file.settings.filterType = kelFilterLowPass;
    file.settings.filterCutoff = kProbeCutoff;
    // The two groups differ only in name and outputPair. Since the reference renderer filters only
    // pair 0, pair 1 carries the same tones unfiltered, as toneGain's reference.
    for (int32_t pair : { 0, 1 })
    {
        KelGroupParams group = defaultGroupRecord();
        group.active = 1;
        group.outputPair = pair;
        file.addGroup(pair == 0 ? "Filtered" : "Dry", group).addZone("probe.wav", asRecorded(kProbeFrames));
    }
    writeZub(path, file);
    return path;
}

double modulationFrequency(const float* signal, size_t count, double sampleRate, double carrierHz)
{
    // Rising zero crossings, placed between samples by linear interpolation.
    std::vector<double> crossings;
    for (size_t i = 1; i < count; ++i)
    {
        // A crossing between samples -0.2 and 0.6 lies a quarter of the way along, at i - 0.75.
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
            crossings.push_back(double(i - 1) + double(signal[i - 1]) / double(signal[i - 1] - signal[i]));
    }
    // The carrier's frequency over each of its cycles, at the cycle's middle;
    // the times at which it rises through carrierHz.
    std::vector<double> rises;
    double previousTime = 0.0;
    double previousHz = 0.0;
    for (size_t k = 1; k < crossings.size(); ++k)
    {
        const double time = (crossings[k - 1] + crossings[k]) / 2.0;
        // At 44000 Hz a cycle of 100 samples gives 440 Hz.
        const double hz = sampleRate / (crossings[k] - crossings[k - 1]);
        // The first cycle has nothing to compare with. Each rise is placed linearly between the
        // two cycles' times.
        if (k > 1 && previousHz < carrierHz && hz >= carrierHz)
            rises.push_back(previousTime + (time - previousTime) * (carrierHz - previousHz) / (hz - previousHz));
        previousTime = time;
        previousHz = hz;
    }
    if (rises.size() < 2)
        return 0.0;
    // Rises per second over the span from the first rise to the last: three rises spanning 17600
    // samples at 44000 Hz give 2 x 44000 / 17600 = 5 Hz.
    return double(rises.size() - 1) * sampleRate / (rises.back() - rises.front());
}

double toneGain(const float* filtered, const float* dry, size_t count, double sampleRate, double hz)
{
    std::complex<double> wet;
    std::complex<double> reference;
    for (size_t i = 0; i < count; ++i)
    {
        // Both signals get the same Hann window and the same complex tone, so the window's scale
        // cancels in the ratio; a filtered signal equal to half the dry one gives 0.5.
        const double window = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(count));
        const std::complex<double> turn = std::polar(window, -kTwoPi * hz * double(i) / sampleRate);
        wet += double(filtered[i]) * turn;
        reference += double(dry[i]) * turn;
    }
    // A silent dry signal gives 0 instead of a division by zero.
    return std::abs(reference) > 0.0 ? std::abs(wet) / std::abs(reference) : 0.0;
}
} // namespace fixtures
