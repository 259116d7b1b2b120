// The built VST3 bundle and VST2 library hosted with JUCE's own hosting
// classes at the rates a session moves between: an instance prepared at
// 48 kHz, loaded, then prepared at 96 kHz and at 44.1 kHz swings its pitch at
// its LFO's rate and cuts at its filter's corner at each of them; and fresh
// instances bouncing one song play the same samples whether the host
// prepared them before or after the instrument their constructor loads.

#include "HostedPluginSupport.h"
#include "PluginTestSupport.h"
#include "SignalFixtures.h"
#include "VespStateBlob.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using plugintest::HostedPlugin;

class HostedSampleRateTest : public ::testing::TestWithParam<const char*>
{
};

// Offline, prepared at 48 kHz, then given the instrument at `path` through
// its state, as a host restoring a project does.
bool prepareAndLoad(juce::AudioPluginInstance& plugin, const juce::String& path)
{
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(48000.0, 512);
    juce::MemoryBlock request;
    VespStateBlob::appendPath(request, path);
    return hostedstate::writeBlock(plugin, request) && plugintest::waitForInstrument(plugin, path);
}

double swingOf(const juce::AudioBuffer<float>& played, double rate)
{
    return fixtures::modulationFrequency(played.getReadPointer(0), size_t(played.getNumSamples()), rate,
                                         fixtures::kCarrierHz);
}
} // namespace

TEST_P(HostedSampleRateTest, TheLfoAndTheFilterKeepTheirFrequenciesAtEveryRateTheHostPreparesFor)
{
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    const juce::String vibrato = fixtures::writeVibratoInstrument(library.file("vibrato.zub"), false);
    const juce::String probe = fixtures::writeFilterProbeInstrument(library.file("probe.zub"));
    HostedPlugin lfoHost(GetParam());
    HostedPlugin filterHost(GetParam());
    ASSERT_NE(lfoHost.instance, nullptr);
    ASSERT_NE(filterHost.instance, nullptr);
    ASSERT_TRUE(prepareAndLoad(*lfoHost.instance, vibrato));
    ASSERT_TRUE(prepareAndLoad(*filterHost.instance, probe));

    // A host whose session changes rate stops processing and starts again at
    // the new rate (a VST2 plug-in takes a rate only as it resumes).
    for (const double rate : { 48000.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        lfoHost.instance->releaseResources();
        lfoHost.instance->prepareToPlay(rate, 512);
        EXPECT_NEAR(swingOf(plugintest::playKey(*lfoHost.instance, rate, int(rate * 1.2)), rate),
                    fixtures::kVibratoHz, 0.05);

        filterHost.instance->releaseResources();
        filterHost.instance->prepareToPlay(rate, 512);
        const auto held = plugintest::playKey(*filterHost.instance, rate, int(rate * 0.6));
        // From 0.1 s on; "Output 1" is filtered, "Output 2" dry.
        const int from = int(rate * 0.1);
        for (const fixtures::ProbeTone& tone : fixtures::kProbeTones)
            EXPECT_NEAR(fixtures::toneGain(held.getReadPointer(0, from), held.getReadPointer(2, from),
                                           size_t(held.getNumSamples() - from), rate, tone.hertz),
                        tone.gain, tone.tolerance)
                << "tone at " << tone.hertz << " Hz";
    }
}

TEST_P(HostedSampleRateTest, FreshInstancesBouncingASongPlayTheSameWhetherPreparedBeforeOrAfterTheirFirstLoad)
{
    plugintest::ScopedHome home;
    fixtures::TempDir library;
    // The instrument folder's only instrument, which each constructor loads:
    // the LFO on pitch and the low pass on.
    const juce::String path = fixtures::writeVibratoInstrument(library.file("vibrato.zub"), true);
    ASSERT_TRUE(plugintest::saveInstrumentFolderSetting(home, library));

    std::vector<juce::AudioBuffer<float>> bounces;
    for (const bool prepareFirst : { true, false, true, false })
    {
        SCOPED_TRACE(prepareFirst ? "prepared at once" : "prepared after the load");
        HostedPlugin host(GetParam());
        ASSERT_NE(host.instance, nullptr);
        auto& plugin = *host.instance;
        plugin.setNonRealtime(true);
        if (prepareFirst)
            plugin.prepareToPlay(48000.0, 512);
        ASSERT_TRUE(plugintest::waitForInstrument(plugin, path));
        if (!prepareFirst)
            plugin.prepareToPlay(48000.0, 512);
        bounces.push_back(plugintest::playKey(plugin, 48000.0, 48000));
        plugin.releaseResources();
        EXPECT_NEAR(swingOf(bounces.back(), 48000.0), fixtures::kVibratoHz, 0.05);
    }
    for (size_t bounce = 1; bounce < bounces.size(); ++bounce)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < bounces[0].getNumSamples(); ++i)
                ASSERT_EQ(bounces[bounce].getSample(channel, i), bounces[0].getSample(channel, i))
                    << "bounce " << bounce << ", channel " << channel << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostedSampleRateTest,
                         ::testing::Values(VELLORAN_VST3_BUNDLE, VELLORAN_VST2_LIBRARY),
                         [](const auto& test) { return test.index == 0 ? std::string("Vst3") : std::string("Vst2"); });
