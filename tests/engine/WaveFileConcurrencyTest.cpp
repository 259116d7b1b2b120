#include "io/KelWaveFile.h"
#include "WaveFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Every converting read goes through a conversion area; threads that convert
// at the same moment (the engine thread and loading threads) must not share one.
TEST(WaveFileConcurrency, ThreadsConvertingAtOnceEachGetTheirOwnFrames)
{
    constexpr int threads = 4;
    constexpr int frames = 60000; // 24-bit stereo: two passes per read
    fixtures::TempDir dir;
    std::vector<std::string> paths;
    for (int t = 0; t < threads; ++t)
    {
        fixtures::WaveDescription description;
        description.format.bitsPerSample = 24;
        for (int i = 0; i < frames; ++i)
        {
            description.samples.push_back((t + 1) * 1000000 + i);
            description.samples.push_back(-((t + 1) * 1000000 + i));
        }
        paths.push_back(dir.file("t" + std::to_string(t) + ".wav"));
        ASSERT_TRUE(fixtures::writeFile(paths.back(), fixtures::waveFile(description)));
    }

    std::atomic<int> wrongFrames{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&, t] {
            KelWaveFile wave;
            wave.open(paths[t], nullptr, 0);
            std::vector<float> samples(2 * frames);
            for (int round = 0; round < 5; ++round)
            {
                wave.reopen(); // each round parses again, as a streamed read does
                if (!wave.isOpen())
                {
                    ++wrongFrames;
                    return;
                }
                wave.seekToFrame(0);
                if (wave.readFloat(samples.data(), frames) != uint64_t(frames))
                    ++wrongFrames;
                for (int i = 0; i < frames; ++i)
                    if (samples[2 * i] != float((t + 1) * 1000000 + i) * 0x1p-23f)
                        ++wrongFrames;
                wave.close();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrongFrames.load(), 0);
}
}
