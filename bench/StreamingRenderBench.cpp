// Render cost per block of 512 samples with N voices streaming from disk,
// beside the same N voices playing from memory. The voices play one looped
// 16-bit stereo wave file of 6 s at keys around its root, so none ends.
//
// BM_RenderBlock times KelInstrument::render alone (the audio thread's share;
// manual time), then waits untimed, as an offline renderer does, until the
// engine thread has served the refills the block asked for. BM_OfflineBlock
// times both: the pace of an offline render such as velloran-render's, with
// `realtime` the seconds of audio rendered per second.
//
// Arguments: streaming (0 from memory, 1 from disk), voices, stream frames
// (the preload and half-buffer length: a voice asks for a refill every that
// many frames it plays).
//
// BM_IdlePool renders one note from memory in a pool of 8 and of 256 voices:
// idle voices should cost next to nothing.

#include "BenchSupport.h"
#include "EngineFixtures.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "voice/KelVoice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int32_t kBlockSize = 512;
constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 6 * kRate;


struct Player
{
    fixtures::TempDir dir;
    KelInstrument instrument;
    std::vector<float> left = std::vector<float>(kBlockSize);
    std::vector<float> right = std::vector<float>(kBlockSize);
    float* channels[2] = { left.data(), right.data() };

    // A pool of `voiceCount` voices playing `notes` notes (all of them when
    // negative); false when not that many sound.
    bool start(bool streaming, int32_t voiceCount, int32_t streamFrames, int32_t notes = -1)
    {
        const std::string path = writeBenchTone(dir, kFrames, kRate);
        fixtures::rebuildInstrument(instrument, { streamFrames, true, streaming, voiceCount });
        KelZone* zone = fixtures::addZone(instrument, *instrument.getGroup(0), path);
        fixtures::playAsRecorded(*zone, 60);
        const int32_t noteCount = notes < 0 ? voiceCount : notes;
        queueBenchChord(instrument, noteCount); // every voice moves at its own pace
        renderOne();
        int32_t sounding = 0;
        for (KelVoice* voice : instrument.voices)
            sounding += voice->isActive() ? 1 : 0;
        return sounding == noteCount;
    }

    void renderOne()
    {
        instrument.render(channels, 2, kBlockSize);
        fixtures::waitForRefills(instrument);
    }
};

void label(benchmark::State& state)
{
    state.SetLabel(state.range(0) ? "streaming, " + std::to_string(state.range(2)) + "-frame halves" : "in memory");
}

void BM_RenderBlock(benchmark::State& state)
{
    auto player = std::make_unique<Player>();
    const auto voiceCount = int32_t(state.range(1));
    if (!player->start(state.range(0) != 0, voiceCount, int32_t(state.range(2))))
    {
        state.SkipWithError("not every voice is sounding");
        return;
    }
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        player->instrument.render(player->channels, 2, kBlockSize);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(player->left.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        fixtures::waitForRefills(player->instrument);
    }
    const double voiceSamples = double(voiceCount) * double(kBlockSize);
    state.counters["per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    label(state);
}

void BM_OfflineBlock(benchmark::State& state)
{
    auto player = std::make_unique<Player>();
    if (!player->start(state.range(0) != 0, int32_t(state.range(1)), int32_t(state.range(2))))
    {
        state.SkipWithError("not every voice is sounding");
        return;
    }
    for (auto _ : state)
    {
        player->renderOne();
        benchmark::DoNotOptimize(player->left.data());
        benchmark::ClobberMemory();
    }
    // Seconds of audio per second of rendering.
    state.counters["realtime"] =
        benchmark::Counter(double(kBlockSize) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    label(state);
}

void arguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "streaming", "voices", "frames" });
    for (int64_t voices : { 8, 32, 128, 256 })
    {
        benchmark->Args({ 0, voices, 44100 });
        benchmark->Args({ 1, voices, 44100 });
        benchmark->Args({ 1, voices, 4096 });
    }
}
// A pool of the given size with one note sounding: what the idle voices cost.
void BM_IdlePool(benchmark::State& state)
{
    auto player = std::make_unique<Player>();
    const auto poolSize = int32_t(state.range(0));
    if (!player->start(false, poolSize, 44100, 1))
    {
        state.SkipWithError("the note is not sounding");
        return;
    }
    for (auto _ : state)
    {
        player->instrument.render(player->channels, 2, kBlockSize);
        benchmark::DoNotOptimize(player->left.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("one note in a pool of " + std::to_string(poolSize));
}
} // namespace

BENCHMARK(BM_IdlePool)->ArgName("pool")->Arg(8)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderBlock)->Apply(arguments)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OfflineBlock)->Apply(arguments)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
