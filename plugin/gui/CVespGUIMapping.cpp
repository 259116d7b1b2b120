// Which groups a control acts on, and the conversion between a control
// position 0..1 and the engine value of each KelParameterCode, both ways,
// with the position a double-click returns to. The instrument's settings are
// written and read whole (platformStoreField, platformLoadField): the audio
// thread reads them while it renders, and its MIDI controllers write some.

#include "CVespGUI.h"

#include "CVesp.h"
#include "KelParameterCode.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "platform/PlatformAtomic.h"

#include <cmath>

using namespace PlayerControls;

namespace
{
constexpr int kControllerBase = int(KelParameterCode::midiControllerBase);
// A knob's position 1 sends this controller value.
constexpr double kControllerScale = 127.0;
// The glide and release-trigger decay knobs span a second; the envelope
// scales span 0..2 (1 leaves the zones' times as they are); the LFO rate
// knob spans 20 Hz from just above 0; the tune knob an octave each way.
constexpr double kMillisecondsSpan = 1000.0;
constexpr double kScaleSpan = 2.0;
constexpr double kLfoRateSpan = 20.0;
constexpr double kLfoRateOffset = 0.001;
constexpr double kTuneSpan = 24.0;

// A position 0..1 as a pan or bend -1..1, and back.
double toBipolar(double position)
{
    return (position - 0.5) * 2.0;
}

double fromBipolar(double value)
{
    return (value + 1.0) * 0.5;
}

// The group mask's decimal number, of any length, as its bits below
// `numBits`: every decimal digit is taken in order and every other character
// passed over. The higher bits select nothing, so they are dropped as the
// number is read: the low bits of n * 10 + d depend only on the low bits of n,
// and a mask of many digits costs no more than the groups there are.
juce::BigInteger readMaskBits(const juce::String& mask, int numBits)
{
    juce::BigInteger bits;
    for (const juce::juce_wchar c : mask)
    {
        if (c < '0' || c > '9')
            continue;
        bits = (bits << 3) + (bits << 1);
        bits += int(c - '0');
        const int highest = bits.getHighestBit();
        if (highest >= numBits)
            bits.setRange(numBits, highest + 1 - numBits, false);
    }
    return bits;
}
} // namespace

std::vector<KelGroup*> CVespGUI::getTargetGroups(const juce::String& mask) const
{
    const KelInstrument& instrument = processor->instrument;
    std::vector<KelGroup*> targets;
    if (mask.isNotEmpty())
    {
        const int numGroups = instrument.getNumGroups();
        const juce::BigInteger bits = readMaskBits(mask, numGroups);
        for (int i = 0; i < numGroups; ++i)
            if (bits[i] && instrument.groups[size_t(i)] != nullptr)
                targets.push_back(instrument.groups[size_t(i)]);
    }
    if (targets.empty() && instrument.currentGroup != nullptr)
        targets.push_back(instrument.currentGroup);
    return targets;
}

KelGroup* CVespGUI::getTargetGroup(const juce::String& mask) const
{
    const auto targets = getTargetGroups(mask);
    return targets.empty() ? nullptr : targets.front();
}

void CVespGUI::applyControlValue(const std::vector<KelGroup*>& targets, int controlId, double position)
{
    KelInstrument& instrument = processor->instrument;
    KelInstrumentParams& params = instrument.params;
    const float x = float(position);

    // A group value is written into each target and its zones follow it at once.
    const auto writeGroups = [&targets](float KelGroupParams::*field, float value, bool updateZones)
    {
        for (KelGroup* group : targets)
        {
            group->params.*field = value;
            if (updateZones)
                group->updateZones();
        }
    };

    switch (KelParameterCode(controlId))
    {
    case KelParameterCode::glideTime:
        platformStoreField(params.glideTime, float(std::abs(kMillisecondsSpan * position)));
        break;
    case KelParameterCode::gain:
        platformStoreField(params.gain, unitToRange(x, kGainLow, kGainHigh));
        instrument.updateParameters();
        break;
    case KelParameterCode::pan:
        platformStoreField(params.pan, float(toBipolar(position)));
        instrument.updateParameters();
        break;
    case KelParameterCode::lfoRate:
        platformStoreField(params.lfoRate, float(std::abs(position + kLfoRateOffset) * kLfoRateSpan));
        instrument.updateParameters();
        break;
    case KelParameterCode::lfoDepth:
        platformStoreField(params.lfoDepth, float(std::abs(position)));
        break;
    case KelParameterCode::reverb:
        platformStoreField(params.reverbSend, float(std::abs(position)));
        break;
    case KelParameterCode::velocityFloor:
        // Whole decibels, truncated toward zero.
        platformStoreField(params.velocityFloor, int32_t(unitToRange(x, kVelocityFloorLow, kVelocityFloorHigh)));
        instrument.updateParameters();
        break;
    case KelParameterCode::velocitySpan:
        platformStoreField(params.velocitySpan, int32_t(unitToRange(x, kVelocitySpanLow, kVelocitySpanHigh)));
        instrument.updateParameters();
        break;
    case KelParameterCode::pitchBend:
        instrument.setPitchBend(float(toBipolar(position)));
        break;
    case KelParameterCode::filterCutoff:
        platformStoreField(params.filterCutoff, x);
        instrument.updateParameters();
        break;
    case KelParameterCode::groupVolume:
        writeGroups(&KelGroupParams::volume, float((position - 1.0) * double(kGainHigh - kGainLow) + kGainHigh), true);
        break;
    case KelParameterCode::groupAttack:
        writeGroups(&KelGroupParams::attackScale, float(kScaleSpan * position), true);
        break;
    case KelParameterCode::groupDecay:
        writeGroups(&KelGroupParams::decayScale, float(kScaleSpan * position), true);
        break;
    case KelParameterCode::groupSustain:
        writeGroups(&KelGroupParams::sustainScale, float(kScaleSpan * position), true);
        break;
    case KelParameterCode::groupRelease:
        writeGroups(&KelGroupParams::releaseScale, float(kScaleSpan * position), true);
        break;
    case KelParameterCode::groupReleaseTriggerDecay:
        writeGroups(&KelGroupParams::releaseTriggerDecay, float(kMillisecondsSpan * position), true);
        break;
    case KelParameterCode::groupPan:
        writeGroups(&KelGroupParams::pan, float(toBipolar(position)), true);
        break;
    case KelParameterCode::groupTune:
        writeGroups(&KelGroupParams::tune, float((position - 0.5) * kTuneSpan), false);
        break;
    default:
        // Controllers 0..127 only: a higher id would name no controller.
        if (controlId >= kControllerBase && controlId <= kLastControllerId)
        {
            const long value = juce::jlimit(0L, long(kelMidiMaxDataByte), std::lround(kControllerScale * position));
            instrument.queueMidiEvent(kelMidiControlChange, 0, uint8_t(controlId - kControllerBase), uint8_t(value),
                                      kelMidiOffsetNow);
        }
        break;
    }
    // The host hears the parameter behind the control, as a user's edit.
    processor->panelValueWritten(controlId);
}

double CVespGUI::getControlValue(KelGroup* target, int controlId) const
{
    const KelInstrument& instrument = processor->instrument;
    const KelInstrumentParams& params = instrument.params;
    const KelGroupParams* group = target != nullptr ? &target->params : nullptr;

    switch (KelParameterCode(controlId))
    {
    case KelParameterCode::glideTime: return platformLoadField(params.glideTime) / kMillisecondsSpan;
    case KelParameterCode::gain: return rangeToUnit(platformLoadField(params.gain), kGainLow, kGainHigh);
    case KelParameterCode::pan: return fromBipolar(platformLoadField(params.pan));
    case KelParameterCode::lfoRate: return platformLoadField(params.lfoRate) / kLfoRateSpan;
    case KelParameterCode::lfoDepth: return platformLoadField(params.lfoDepth);
    case KelParameterCode::reverb: return platformLoadField(params.reverbSend);
    case KelParameterCode::velocityFloor:
        return rangeToUnit(float(platformLoadField(params.velocityFloor)), kVelocityFloorLow, kVelocityFloorHigh);
    case KelParameterCode::velocitySpan:
        return rangeToUnit(float(platformLoadField(params.velocitySpan)), kVelocitySpanLow, kVelocitySpanHigh);
    case KelParameterCode::pitchBend: return fromBipolar(instrument.getPitchBend());
    case KelParameterCode::filterCutoff: return platformLoadField(params.filterCutoff);
    case KelParameterCode::groupVolume:
        return group != nullptr ? (group->volume - double(kGainHigh)) / double(kGainHigh - kGainLow) + 1.0 : 0.0;
    case KelParameterCode::groupAttack: return group != nullptr ? group->attackScale / kScaleSpan : 0.0;
    case KelParameterCode::groupDecay: return group != nullptr ? group->decayScale / kScaleSpan : 0.0;
    case KelParameterCode::groupSustain: return group != nullptr ? group->sustainScale / kScaleSpan : 0.0;
    case KelParameterCode::groupRelease: return group != nullptr ? group->releaseScale / kScaleSpan : 0.0;
    case KelParameterCode::groupReleaseTriggerDecay:
        return group != nullptr ? group->releaseTriggerDecay / kMillisecondsSpan : 0.0;
    case KelParameterCode::groupPan: return group != nullptr ? fromBipolar(group->pan) : 0.0;
    case KelParameterCode::groupTune: return group != nullptr ? group->tune / kTuneSpan + 0.5 : 0.0;
    default:
        // A controller knob shows the controller's last value, so that a
        // refresh leaves it where the controller's MIDI put it.
        if (controlId >= kControllerBase && controlId <= kLastControllerId)
            return instrument.getControllerValue(controlId - kControllerBase) / 127.0;
        return 0.0;
    }
}

double CVespGUI::getDefaultControlValue(int controlId)
{
    // 0 dB on the decibel scale, in single precision.
    const double zeroDecibels = rangeToUnit(0.0f, kGainLow, kGainHigh);
    switch (KelParameterCode(controlId))
    {
    case KelParameterCode::glideTime: return 0.5;
    case KelParameterCode::gain: return zeroDecibels;
    case KelParameterCode::pan: return 0.5;
    case KelParameterCode::lfoRate: return 0.0;
    case KelParameterCode::lfoDepth: return 0.0;
    case KelParameterCode::reverb: return 0.0;
    case KelParameterCode::velocityFloor: return 0.0;
    case KelParameterCode::velocitySpan: return 1.0;
    case KelParameterCode::pitchBend: return 0.5;
    case KelParameterCode::filterCutoff: return 1.0;
    case KelParameterCode::groupVolume: return zeroDecibels;
    case KelParameterCode::groupAttack:
    case KelParameterCode::groupDecay:
    case KelParameterCode::groupSustain:
    case KelParameterCode::groupRelease: return 0.5;
    case KelParameterCode::groupReleaseTriggerDecay: return 0.0;
    case KelParameterCode::groupPan: return 0.5;
    case KelParameterCode::groupTune: return 0.5;
    default: return -1.0;
    }
}
