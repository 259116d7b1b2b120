#pragma once
// One automatable parameter: a JUCE float parameter that writes its value into
// one field of the engine's settings record, lets the engine recompute what
// depends on it, and asks an open editor to refresh. Set on any thread: the
// field is written whole at once (a saved state holds it), and what the engine
// derives from it takes effect at the audio thread's next block (at once on
// the audio thread itself).
//
// The way back: loads, restored states and the panel change the engine's
// field behind the parameter's back; takeEngineValue then brings the
// parameter in line with the engine (message thread), without writing the
// field again, so that the host can show what plays. While the user holds the
// panel's control for the parameter (beginPanelGesture .. endPanelGesture),
// the host hears a gesture, and values the host sets meanwhile are not
// written into the engine: the user's hand holds the value.

#include "KelParameterCode.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class CVesp;

class CVespParameter : public juce::AudioParameterFloat
{
public:
    // The ID is the code as decimal text; the range runs from minimum to
    // maximum with no interval; glide time and filter cutoff get the skew 0.2.
    // A null target writes nothing.
    CVespParameter(CVesp* processor, KelParameterCode code, const juce::String& parameterName,
                   const juce::String& parameterLabel, float minimum, float maximum, float defaultValue,
                   float* target);
    ~CVespParameter() override;

    // Skew of the glide time and filter cutoff ranges (their panel knobs use the same).
    static constexpr float kSkewedRangeSkew = 0.2f;

    KelParameterCode getCode() const noexcept { return code; }

    // Message thread. Takes the engine's current value of the field, in this
    // parameter's units (clamped to its range), without writing the field and
    // without telling anyone: the caller tells the host. True when the value
    // moved; false when the field already holds what this parameter would
    // write (the host's own value stays exactly as the host set it), when
    // there is no field, or when it holds no number.
    bool takeEngineValue();

    // Message thread. The user takes the panel's control for this parameter
    // in hand, and lets it go: the host hears the begin of a gesture at the
    // first hold and its end when the last one ends (a double-click comes
    // inside the press that made it). An end without a hold does nothing.
    void beginPanelGesture();
    void endPanelGesture();
    // Any thread: the panel's control is held.
    bool isHeldByPanel() const noexcept { return panelHolds.load() > 0; }

protected:
    // Any thread the host sets the parameter on, the audio thread included.
    void valueChanged(float newValue) override;

private:
    // The field's value for a value of this parameter, and back.
    float toEngineUnits(float parameterValue) const;
    float fromEngineUnits(float engineValue) const;

    float* target;
    CVesp* processor;
    KelParameterCode code;
    // Holds of the panel's control (written on the message thread).
    std::atomic<int> panelHolds { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CVespParameter)
};
