// What the engine derives from the sample rate follows every change of rate:
// an instrument loaded at 48 kHz and then played at 96 kHz and at 44.1 kHz
// swings its pitch at the LFO's rate, and its output filter cuts at its
// corner, at each of them.

#include "EngineFixtures.h"
#include "model/KelInstrument.h"
#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::vector<float> kRates { 48000.0f, 96000.0f, 44100.0f };

class SampleRateTest : public ::testing::Test
{
protected:
    // Loaded at 48 kHz, as a host that prepares before it loads.
    void load(const std::string& path)
    {
        instrument.setSampleRate(48000.0f);
        ASSERT_TRUE(instrument.loadInstrument(path));
    }

    fixtures::TempDir dir;
    KelInstrument instrument;
};
} // namespace

TEST_F(SampleRateTest, TheLfoSwingsAtItsOwnRateAtEverySampleRate)
{
    load(fixtures::writeVibratoInstrument(dir.file("vibrato.zub"), false));
    for (float rate : kRates)
    {
        instrument.setSampleRate(rate);
        const fixtures::Channels held = fixtures::playKey(instrument, 2, int32_t(rate * 1.2f));
        EXPECT_NEAR(fixtures::modulationFrequency(held[0].data(), held[0].size(), rate, fixtures::kCarrierHz),
                    fixtures::kVibratoHz, 0.05)
            << rate;
    }
}

TEST_F(SampleRateTest, TheOutputFilterCutsAtItsCornerAtEverySampleRate)
{
    load(fixtures::writeFilterProbeInstrument(dir.file("probe.zub")));
    for (float rate : kRates)
    {
        instrument.setSampleRate(rate);
        const fixtures::Channels held = fixtures::playKey(instrument, 4, int32_t(rate * 0.6f));
        // From 0.1 s on, after the filter's first response.
        const size_t from = size_t(rate * 0.1f);
        for (const fixtures::ProbeTone& tone : fixtures::kProbeTones)
        {
            const double gain = fixtures::toneGain(held[0].data() + from, held[2].data() + from,
                                                   held[0].size() - from, rate, tone.hertz);
            EXPECT_NEAR(gain, tone.gain, tone.tolerance) << rate << " Hz, tone at " << tone.hertz << " Hz";
        }
    }
}
