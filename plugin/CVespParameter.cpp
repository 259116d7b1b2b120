#include "CVespParameter.h"

#include "CVesp.h"
#include "platform/PlatformAtomic.h"

#include <cmath>

namespace
{
// The engine keeps the glide time in milliseconds; the parameter shows seconds.
constexpr float kMillisecondsPerSecond = 1000.0f;

// Set while a parameter on this thread takes its value from the engine: the
// value came from the field, so it is not written back.
thread_local bool takingEngineValue = false;
} // namespace

CVespParameter::CVespParameter(CVesp* owner, KelParameterCode parameterCode, const juce::String& parameterName,
                               const juce::String& parameterLabel, float minimum, float maximum, float defaultValue,
                               float* engineField)
    : juce::AudioParameterFloat(juce::ParameterID(juce::String(static_cast<int>(parameterCode))), parameterName,
                                juce::NormalisableRange<float>(minimum, maximum, 0.0f, 1.0f, false), defaultValue,
                                juce::AudioParameterFloatAttributes()
                                    .withLabel(parameterLabel)
                                    .withCategory(juce::AudioProcessorParameter::genericParameter)),
      target(engineField),
      processor(owner),
      code(parameterCode)
{
    if (code == KelParameterCode::glideTime || code == KelParameterCode::filterCutoff)
        range.skew = kSkewedRangeSkew;
}

CVespParameter::~CVespParameter() = default;

float CVespParameter::toEngineUnits(float parameterValue) const
{
    return code == KelParameterCode::glideTime ? parameterValue * kMillisecondsPerSecond : parameterValue;
}

float CVespParameter::fromEngineUnits(float engineValue) const
{
    return code == KelParameterCode::glideTime ? engineValue / kMillisecondsPerSecond : engineValue;
}

void CVespParameter::valueChanged(float newValue)
{
    // A value the parameter takes from the engine is not written back; nor is
    // a host's value while the user holds the panel's control (a host sends
    // back the values it heard, some of them late, and the panel's value is
    // the one that plays; the host hears it again when the control is let go).
    if (takingEngineValue || isHeldByPanel())
        return;
    if (target != nullptr)
    {
        // Whole, as the audio thread may be reading the field; what the engine
        // derives from it reaches the audio thread at its next block.
        platformStoreField(*target, toEngineUnits(newValue));
        processor->instrument.updateParameters();
    }
    processor->requestEditorRefresh();
}

bool CVespParameter::takeEngineValue()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (target == nullptr)
        return false;
    const float engineValue = platformLoadField(*target);
    // A field that holds no number (a damaged file or state can store one)
    // would reach the host as none: the parameter stays as it is.
    if (std::isnan(engineValue))
        return false;
    // The field holds what this parameter wrote: the host's value, kept
    // exactly, so that nothing goes back to the host or into the engine.
    if (toEngineUnits(get()) == engineValue)
        return false;

    auto& asParameter = static_cast<juce::AudioProcessorParameter&>(*this);
    const float normalised = convertTo0to1(fromEngineUnits(engineValue));
    if (normalised == asParameter.getValue())
        return false;
    const juce::ScopedValueSetter<bool> fromTheEngine(takingEngineValue, true);
    asParameter.setValue(normalised);
    return true;
}

void CVespParameter::beginPanelGesture()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (panelHolds.fetch_add(1) == 0)
        beginChangeGesture();
}

void CVespParameter::endPanelGesture()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int holds = panelHolds.load();
    if (holds <= 0)
        return;
    panelHolds.store(holds - 1);
    if (holds == 1)
        endChangeGesture();
}
