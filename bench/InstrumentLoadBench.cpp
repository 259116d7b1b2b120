// Instrument load time: 500 zones in 4 groups, each on its own 16-bit stereo
// sample of 65,536 frames, as wave files beside the instrument or as sample
// blocks inside it; with disk streaming (each zone reads a preload of 16,384
// frames from its stored start) and without (each zone reads its whole
// sample). The files are written once, so the loads read from the page cache.

#include "EngineFixtures.h"
#include "model/KelInstrument.h"
#include "ZubFixtures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int kGroups = 4;
constexpr int kZonesPerGroup = 125;
constexpr int32_t kSampleFrames = 65536;
constexpr int32_t kPreloadFrames = 16384;

struct BenchFiles
{
    BenchFiles()
    {
        const std::vector<int16_t> samples = fixtures::rampSamples(kSampleFrames, 2);
        for (int embedded = 0; embedded < 2; ++embedded)
        {
            for (int streaming = 0; streaming < 2; ++streaming)
            {
                fixtures::ZubFile file;
                fixtures::setSampleSettings(file.settings, kPreloadFrames, true, streaming != 0, 32);
                file.embedded = uint8_t(embedded);
                int zoneNumber = 0;
                for (int g = 0; g < kGroups; ++g)
                {
                    fixtures::ZubGroup& group = file.addGroup("Group " + std::to_string(g));
                    for (int z = 0; z < kZonesPerGroup; ++z, ++zoneNumber)
                    {
                        const int32_t key = zoneNumber % 128;
                        const KelZoneParams record = fixtures::zoneRecord(kSampleFrames, key, key);
                        const std::string name = "s" + std::to_string(zoneNumber) + ".wav";
                        if (embedded != 0)
                            group.addZone(name, record, fixtures::sampleBlock16(samples, 2));
                        else
                            group.addZone(name, record);
                    }
                }
                paths[embedded][streaming] = dir.file(std::string(embedded ? "blocks" : "waves")
                                                      + (streaming ? "-stream" : "-memory") + ".zub");
                fixtures::writeZub(paths[embedded][streaming], file);
            }
        }
        for (int zone = 0; zone < kGroups * kZonesPerGroup; ++zone)
            fixtures::writeWave16(dir, "s" + std::to_string(zone) + ".wav", samples, 2);
    }

    fixtures::TempDir dir;
    std::string paths[2][2];
};

const BenchFiles& benchFiles()
{
    static const BenchFiles files;
    return files;
}

// Arguments: embedded (0 wave files, 1 sample blocks), disk streaming (0 off, 1 on).
void BM_LoadInstrument(benchmark::State& state)
{
    const std::string& path = benchFiles().paths[state.range(0)][state.range(1)];
    KelInstrument instrument;
    int64_t zones = 0;
    for (auto _ : state)
    {
        if (!instrument.loadInstrument(path))
        {
            state.SkipWithError("the instrument did not load");
            break;
        }
        // The queued controller resets would pile up without rendering.
        instrument.processMidi(0, true);
        zones += kGroups * kZonesPerGroup;
    }
    state.SetItemsProcessed(zones);
    state.SetLabel(std::string(state.range(0) ? "sample blocks" : "wave files")
                   + (state.range(1) ? ", preload" : ", whole samples"));
}
BENCHMARK(BM_LoadInstrument)
    ->ArgNames({ "embedded", "streaming" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
