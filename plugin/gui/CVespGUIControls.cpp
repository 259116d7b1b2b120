// The panel controls' listeners, which write the engine's settings and the
// group records, and the refreshes that bring every control back in line
// with the engine. A control's binding is read afresh at every event from its
// properties: "2" the control id, "9" the group mask. Refreshes set controls
// without notification, so nothing they show is written back. The
// instrument's settings move whole (platformStoreField, platformLoadField), as
// the audio thread reads them while it renders.

#include "CVespGUI.h"

#include "CVesp.h"
#include "KelParameterCode.h"
#include "PlayerLayoutXml.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "platform/PlatformAtomic.h"
#include "voice/KelVoice.h"

using namespace PlayerControls;

namespace
{
// The knobs whose travel is skewed toward small values.
constexpr double kSkewedKnobFactor = 0.2;

bool isSkewedKnob(int controlId)
{
    return controlId == int(KelParameterCode::glideTime) || controlId == int(KelParameterCode::filterCutoff);
}

// The engine's names: one character per byte where a label shows one name,
// UTF-8 where it lists the active groups.
juce::String nameOf(const std::string& bytes)
{
    return PlayerLayoutXml::textFromBytes(bytes);
}

juce::String utf8NameOf(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), int(bytes.size()));
}

// The instrument field of a combo id 1..7, or null for any other id.
int32_t* instrumentComboField(KelInstrumentParams& params, int controlId)
{
    switch (PlayerComboTarget(controlId))
    {
    case PlayerComboTarget::interpolation: return &params.interpolation;
    case PlayerComboTarget::velocityCurve: return &params.velocityCurve;
    case PlayerComboTarget::playMode: return &params.playMode;
    case PlayerComboTarget::lfoWaveform: return &params.lfoWaveform;
    case PlayerComboTarget::lfoDestination: return &params.lfoDestination;
    case PlayerComboTarget::modSource: return &params.modSource;
    case PlayerComboTarget::filterType: return &params.filterType;
    default: return nullptr;
    }
}

// The group field of a combo id 100..102, or null for any other id.
int32_t KelGroupParams::*groupComboField(int controlId)
{
    switch (PlayerComboTarget(controlId))
    {
    case PlayerComboTarget::groupTrigger: return &KelGroupParams::triggerType;
    case PlayerComboTarget::groupZoneSelection: return &KelGroupParams::zoneSelection;
    case PlayerComboTarget::groupOutputPair: return &KelGroupParams::outputPair;
    default: return nullptr;
    }
}

// The LFO's waveform and the output filter are derived values the engine recomputes.
bool comboUpdatesParameters(int controlId)
{
    return controlId == int(PlayerComboTarget::lfoWaveform) || controlId == int(PlayerComboTarget::filterType);
}
} // namespace

// ---- Listeners -------------------------------------------------------------------------------

void CVespGUI::sliderValueChanged(juce::Slider* slider)
{
    applyControlValue(getTargetGroups(getGroupMask(*slider)), getControlId(*slider), slider->getValue());
}

void CVespGUI::faderValueChanged(RFader& fader, bool)
{
    applyControlValue(getTargetGroups(getGroupMask(fader)), getControlId(fader), double(fader.getValue()));
}

void CVespGUI::sliderDragStarted(juce::Slider* slider)
{
    processor->panelGestureStarted(getControlId(*slider));
}

void CVespGUI::sliderDragEnded(juce::Slider* slider)
{
    processor->panelGestureEnded(getControlId(*slider));
}

void CVespGUI::faderDragStarted(RFader& fader)
{
    processor->panelGestureStarted(getControlId(fader));
}

void CVespGUI::faderDragEnded(RFader& fader)
{
    processor->panelGestureEnded(getControlId(fader));
}

void CVespGUI::comboBoxChanged(juce::ComboBox* combo)
{
    const auto targets = getTargetGroups(getGroupMask(*combo));
    const int controlId = getControlId(*combo);
    const int index = combo->getSelectedItemIndex();
    // Nothing is picked while the box is empty.
    if (index < 0)
        return;

    KelInstrument& instrument = processor->instrument;
    if (int32_t* field = instrumentComboField(instrument.params, controlId))
    {
        platformStoreField(*field, int32_t(index));
        if (comboUpdatesParameters(controlId))
            instrument.updateParameters();
    }
    else if (const auto groupField = groupComboField(controlId))
    {
        const int value = controlId == int(PlayerComboTarget::groupOutputPair) ? juce::jmin(index, kLastOutputPair)
                                                                                 : index;
        for (KelGroup* group : targets)
            group->params.*groupField = value;
    }
}

void CVespGUI::buttonClicked(juce::Button* button)
{
    const auto targets = getTargetGroups(getGroupMask(*button));
    const juce::var* id = button->getProperties().getVarPointer(kControlIdProperty);
    if (id == nullptr)
        return;
    if (id->isString())
    {
        // A link kept as the button's id.
        openWebAddress(id->toString());
        return;
    }

    KelInstrument& instrument = processor->instrument;
    const int toggle = button->getToggleState() ? 1 : 0;
    switch (PlayerButtonAction(getControlId(*button)))
    {
    case PlayerButtonAction::instrumentMenu: showInstrumentMenu(); break;
    case PlayerButtonAction::groupMenu: showGroupMenu(); break;
    case PlayerButtonAction::loadInstrumentFile: showLoadInstrumentChooser(); break;
    case PlayerButtonAction::previousInstrument:
        processor->loadInstrument(processor->getCurrentProgramIndex() - 1, {}, {}, false);
        break;
    case PlayerButtonAction::nextInstrument:
        processor->loadInstrument(processor->getCurrentProgramIndex() + 1, {}, {}, false);
        break;
    case PlayerButtonAction::previousGroup: selectGroup(instrument.getCurrentGroupIndex() - 1); break;
    case PlayerButtonAction::nextGroup: selectGroup(instrument.getCurrentGroupIndex() + 1); break;
    case PlayerButtonAction::about: showAboutBox(); break;
    case PlayerButtonAction::panic: panic(); break;
    case PlayerButtonAction::note: playToggleNoteButton(*button); break;
    case PlayerButtonAction::website: openWebAddress(playerPanel->website); break;
    case PlayerButtonAction::groupReleaseTrigger:
        for (KelGroup* group : targets)
            group->params.releaseTrigger = toggle;
        break;
    case PlayerButtonAction::groupDisabled:
        for (KelGroup* group : targets)
            group->params.disabled = toggle;
        break;
    case PlayerButtonAction::groupActive:
        for (KelGroup* group : targets)
        {
            if (toggle != 0)
                instrument.activateGroup(group);
            else
                instrument.deactivateGroup(group);
        }
        break;
    default: break;
    }
}

void CVespGUI::panic()
{
    KelInstrument& instrument = processor->instrument;
    if (instrument.loading.load())
        return;
    for (KelVoice* voice : instrument.voices)
        if (voice != nullptr && voice->isActive())
            voice->fastRelease();
}

void CVespGUI::playToggleNoteButton(const juce::Button& button)
{
    // A momentary note button plays while it is held (buttonStateChanged).
    if (!button.getClickingTogglesState())
        return;
    const juce::var* noteProperty = button.getProperties().getVarPointer(kNoteProperty);
    const int note = noteProperty != nullptr ? int(*noteProperty) : 0;
    // Notes index the engine's 128-entry tables: others are not played.
    if (note < 0 || note > kelMidiMaxDataByte)
        return;
    if (button.getToggleState())
        processor->instrument.queueMidiEvent(kelMidiNoteOn, 0, uint8_t(note), uint8_t(kNoteButtonVelocity),
                                             kelMidiOffsetNow);
    else
        processor->instrument.queueMidiEvent(kelMidiNoteOff, 0, uint8_t(note), 0, kelMidiOffsetNow);
}

void CVespGUI::openWebAddress(const juce::String& address)
{
    WebAddress::open(address, webAddressStarter);
}

void CVespGUI::handleAsyncUpdate()
{
    // The engine is the loader's until the load ends; its end refreshes everything.
    if (processor->isLoading.load())
        return;
    refreshAllControls();
    // The controls follow the engine, MIDI's changes included: so do the
    // host's parameters, without a gesture.
    processor->announceParametersToHost();
}

// ---- Refresh ------------------------------------------------------------------------------------

void CVespGUI::refreshAllControls()
{
    if (playerPanel == nullptr)
        return;
    refreshKnobsAndFaders();
    refreshCombos();
    refreshButtons();
    refreshInstrumentLabels();
    refreshGroupLabels();
}

void CVespGUI::refreshKnobsAndFaders()
{
    for (auto* knob : playerPanel->knobs)
    {
        KelGroup* target = getTargetGroup(getGroupMask(*knob));
        const int controlId = getControlId(*knob);
        if (isSkewedKnob(controlId))
            knob->setSkewFactor(kSkewedKnobFactor, false);
        knob->setValue(getControlValue(target, controlId), juce::dontSendNotification);
        const double returnValue = getDefaultControlValue(controlId);
        knob->setDoubleClickReturnValue(returnValue >= 0.0, juce::jmax(returnValue, 0.0),
                                        juce::ModifierKeys::altModifier);
    }
    for (auto* fader : playerPanel->faders)
    {
        KelGroup* target = getTargetGroup(getGroupMask(*fader));
        fader->setValue(float(getControlValue(target, getControlId(*fader))), false, false);
    }
}

void CVespGUI::refreshCombos()
{
    KelInstrumentParams& params = processor->instrument.params;
    for (auto* combo : playerPanel->combos)
    {
        const int controlId = getControlId(*combo);
        int value = 0;
        if (const int32_t* field = instrumentComboField(params, controlId))
        {
            value = platformLoadField(*field);
        }
        else if (const auto groupField = groupComboField(controlId))
        {
            KelGroup* target = getTargetGroup(getGroupMask(*combo));
            if (target == nullptr)
                continue;
            value = target->params.*groupField;
        }
        else
        {
            continue;
        }
        // A value outside the items gives item id 0: no item, an empty box.
        combo->setSelectedId(combo->getItemId(value), juce::dontSendNotification);
    }
}

void CVespGUI::refreshButtons()
{
    KelInstrument& instrument = processor->instrument;
    for (auto* button : playerPanel->buttons)
    {
        KelGroup* target = getTargetGroup(getGroupMask(*button));
        if (target == nullptr)
            continue;
        switch (PlayerButtonAction(getControlId(*button)))
        {
        case PlayerButtonAction::groupReleaseTrigger:
            button->setToggleState(target->params.releaseTrigger != 0, juce::dontSendNotification);
            break;
        case PlayerButtonAction::groupDisabled:
            button->setToggleState(target->params.disabled != 0, juce::dontSendNotification);
            break;
        case PlayerButtonAction::groupActive:
            button->setToggleState(instrument.isGroupActive(target), juce::dontSendNotification);
            break;
        default: break;
        }
    }
}

void CVespGUI::refreshInstrumentLabels()
{
    const juce::String name = nameOf(processor->instrument.name);
    for (auto* label : playerPanel->labels)
        if (getControlId(*label) == int(PlayerLabelContent::instrumentName))
            label->setText(name, juce::dontSendNotification);
}

void CVespGUI::refreshGroupLabels()
{
    KelInstrument& instrument = processor->instrument;
    for (auto* label : playerPanel->labels)
    {
        const int controlId = getControlId(*label);
        if (controlId == int(PlayerLabelContent::currentGroupName))
        {
            // The first group becomes current when none is (without activating it).
            if (instrument.currentGroup == nullptr && !instrument.groups.empty())
                instrument.currentGroup = instrument.groups.front();
            if (instrument.currentGroup != nullptr)
                label->setText(nameOf(instrument.currentGroup->name), juce::dontSendNotification);
        }
        else if (controlId == int(PlayerLabelContent::activeGroupNames))
        {
            const auto active = instrument.getActiveGroups();
            juce::String names;
            for (KelGroup* group : instrument.groups)
                if (std::find(active.begin(), active.end(), group) != active.end())
                    names << utf8NameOf(group->name) << " ";
            label->setText(names, juce::dontSendNotification);
        }
    }
}
