#pragma once
// What a panel control drives: its control id, the component property "2"
// that the layout gives it. Knobs and faders carry a KelParameterCode;
// buttons, labels, combo boxes and meters have a vocabulary of their own,
// below. Knobs, faders, combo boxes and buttons may also carry a group mask,
// the property "9": a decimal number whose bit i selects group i.
//
// The conversions between a control position 0..1 and the decibel and
// velocity values are unitToRange and rangeToUnit.

#include <juce_gui_basics/juce_gui_basics.h>

// Buttons.
enum class PlayerButtonAction : int
{
    instrumentMenu = 1,
    groupMenu = 2,
    loadInstrumentFile = 3, // the "Load Instrument" file chooser
    previousInstrument = 4,
    nextInstrument = 5,
    previousGroup = 6,
    nextGroup = 7,
    about = 8,
    panic = 9,               // fast release of every sounding voice
    note = 10,               // the note number is the property "10"
    website = 11,            // the layout's web address
    groupReleaseTrigger = 100, // the target groups' release-trigger flag follows the toggle
    groupDisabled = 101,     // the target groups' disabled flag follows the toggle
    groupActive = 102        // the target groups are activated or deactivated by the toggle
};

// Labels.
enum class PlayerLabelContent : int
{
    instrumentName = 1,
    currentGroupName = 2,
    activeGroupNames = 3
};

// Combo boxes: the selected item's index is the engine value.
enum class PlayerComboTarget : int
{
    interpolation = 1,
    velocityCurve = 2,
    playMode = 3,
    lfoWaveform = 4,
    lfoDestination = 5,
    modSource = 6,
    filterType = 7,
    groupTrigger = 100,
    groupZoneSelection = 101,
    groupOutputPair = 102 // items "1" to "16": output pairs 0 to 15
};

// Level meters: which of the processor's peaks a meter shows.
enum class PlayerMeterSource : int
{
    firstChannel = 1,  // output channel 0: the left channel of "Output 1"
    lastChannel = 32,  // output channel 31: the right channel of "Output 16"
    evenChannelsPeak = 33, // the highest peak of every left channel
    oddChannelsPeak = 34   // the highest peak of every right channel
};

namespace PlayerControls
{
// The component properties that bind a control.
constexpr const char* kControlIdProperty = "2";
constexpr const char* kGroupMaskProperty = "9";
constexpr const char* kNoteProperty = "10";

// The highest control id that sends a controller: 200 + 127.
constexpr int kLastControllerId = 327;
// The highest output pair a combo can select.
constexpr int kLastOutputPair = 15;

// The control's id as a number: 0 when it has none or when it is text.
inline int getControlId(const juce::Component& control)
{
    const juce::var* id = control.getProperties().getVarPointer(kControlIdProperty);
    return id != nullptr && (id->isInt() || id->isInt64() || id->isDouble()) ? int(*id) : 0;
}

// The control's group mask: empty when it has none.
inline juce::String getGroupMask(const juce::Component& control)
{
    const juce::var* mask = control.getProperties().getVarPointer(kGroupMaskProperty);
    return mask != nullptr ? mask->toString() : juce::String();
}

// The decibel and velocity scales: position 1 is the top of the range (hi,
// or 0 for a range below 0) and each unit of position spans the range's width.
// Single precision.
inline float unitToRange(float position, float lo, float hi)
{
    return (position - 1.0f) * std::abs(hi - lo) + (hi > 0.0f ? hi : 0.0f);
}

inline float rangeToUnit(float value, float lo, float hi)
{
    return (value - (hi > 0.0f ? hi : 0.0f)) / std::abs(hi - lo) + 1.0f;
}

// The ranges: gain and group volume in dB, the velocity floor and span in whole dB.
constexpr float kGainLow = -30.0f;
constexpr float kGainHigh = 6.0f;
constexpr float kVelocityFloorLow = -60.0f;
constexpr float kVelocityFloorHigh = 0.0f;
constexpr float kVelocitySpanLow = -30.0f;
constexpr float kVelocitySpanHigh = 0.0f;
} // namespace PlayerControls
