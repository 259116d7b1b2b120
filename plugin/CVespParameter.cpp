#include "CVespParameter.h"

#include "CVesp.h"
#include "platform/PlatformAtomic.h"

namespace
{
// The engine keeps the glide time in milliseconds; the parameter shows seconds.
constexpr float kMillisecondsPerSecond = 1000.0f;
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

void CVespParameter::valueChanged(float newValue)
{
    if (target != nullptr)
    {
        // Whole, as the audio thread may be reading the field; what the engine
        // derives from it reaches the audio thread at its next block.
        platformStoreField(*target, code == KelParameterCode::glideTime ? newValue * kMillisecondsPerSecond : newValue);
        processor->instrument.updateParameters();
    }
    processor->requestEditorRefresh();
}
