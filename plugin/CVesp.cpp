#include "CVesp.h"

CVesp::BusesProperties CVesp::makeBuses()
{
    BusesProperties buses;
    for (int i = 1; i <= 16; ++i)
        buses = buses.withOutput("Output " + juce::String(i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CVesp::CVesp() : juce::AudioProcessor(makeBuses()) {}

CVesp::~CVesp() = default;

bool CVesp::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.outputBuses.size() > 0 && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CVesp::prepareToPlay(double, int) {}

void CVesp::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();
    buffer.clear();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CVesp();
}
