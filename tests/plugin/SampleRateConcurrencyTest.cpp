// The rate a host prepares the processor for before an instrument's first
// block is the one its LFO and output filter use, whether the host prepared
// while the load still ran (the rate waits for the job and applies when it
// ends) or after the load had ended.

#include "PluginTestSupport.h"
#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plugintest;

namespace
{
class SampleRateConcurrencyTest : public ProcessorTestBase
{
};
} // namespace

TEST_F(SampleRateConcurrencyTest, APreparationDuringTheLoadAndOneAfterItPlayTheSameAtThePreparedRate)
{
    // The LFO on pitch and the low pass on; the load stops at the missing
    // sample until the question is answered.
    const auto path = fixtures::writeVibratoInstrument(file("vibrato.zub"), true, true);
    std::vector<juce::AudioBuffer<float>> played;
    for (const bool duringLoad : { true, false })
    {
        SCOPED_TRACE(duringLoad ? "prepared during the load" : "prepared after the load");
        CVesp processor;
        auto& question = installQuestion(processor);
        question.answerAtOnce = !duringLoad;
        processor.loadInstrument(-1, path, {}, false);
        if (duringLoad)
        {
            ASSERT_TRUE(pumpMessagesUntil([&] { return question.pending != nullptr; }));
            processor.prepareToPlay(48000.0, 512);
            question.pending(std::nullopt);
        }
        ASSERT_TRUE(waitForLoader(processor));
        ASSERT_EQ(processor.instrument.name, "Vibrato");
        if (!duringLoad)
            processor.prepareToPlay(48000.0, 512);

        played.push_back(playKey(processor, 48000.0, 48000));
        EXPECT_NEAR(fixtures::modulationFrequency(played.back().getReadPointer(0), size_t(played.back().getNumSamples()),
                                                  48000.0, fixtures::kCarrierHz),
                    fixtures::kVibratoHz, 0.05);
    }
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < played[0].getNumSamples(); ++i)
            ASSERT_EQ(played[1].getSample(channel, i), played[0].getSample(channel, i))
                << "channel " << channel << ", sample " << i;
}
