// Render cost per sounding voice and output sample, for each interpolation
// mode, with 32 and 256 voices playing samples held in memory. The counter
// per_voice_sample is the block's rendering time divided by voices x samples
// (printed with its unit, e.g. "25.3ns"; the per-sample work outside the
// voices is shared out among them).

#include "BenchSupport.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int32_t kBlockSize = 256;
constexpr int32_t kFrames = 88200; // two seconds of stereo


void renderVoices(benchmark::State& state)
{
    const auto mode = int32_t(state.range(0));
    const auto voiceCount = int32_t(state.range(1));

    fixtures::TempDir dir;
    const std::string path = writeBenchTone(dir, kFrames, 44100);
    KelInstrument instrument;
    fixtures::rebuildInstrument(instrument, { 44100, true, false, voiceCount });
    instrument.params.interpolation = mode;
    KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
    fixtures::playAsRecorded(*zone, 60);

    queueBenchChord(instrument, voiceCount);
    std::vector<float> left(kBlockSize);
    std::vector<float> right(kBlockSize);
    float* channels[2] = { left.data(), right.data() };
    instrument.render(channels, 2, kBlockSize);

    int32_t sounding = 0;
    for (KelVoice* voice : instrument.voices)
        sounding += voice->isActive() ? 1 : 0;
    if (sounding != voiceCount)
    {
        state.SkipWithError("not every voice is sounding");
        return;
    }

    for (auto _ : state)
    {
        instrument.render(channels, 2, kBlockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }

    const double voiceSamples = double(voiceCount) * double(kBlockSize);
    // A rate of voice-samples per second, inverted: seconds per voice-sample.
    state.counters["per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(voiceSamples));
    state.SetLabel(mode == 0 ? "Low" : mode == 1 ? "Mid" : "High");
}
} // namespace

BENCHMARK(renderVoices)->ArgNames({ "mode", "voices" })->ArgsProduct({ { 0, 1, 2 }, { 32, 256 } })->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
