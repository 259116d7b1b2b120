#pragma once
// The codes that name engine settings. Codes 1 to 6 and 10, written as decimal
// text, are the IDs of the automatable parameters; the panel's knobs and faders
// carry the same codes as their control ids.

enum class KelParameterCode : int
{
    glideTime = 1,                 // KelInstrumentParams::glideTime (ms)
    gain = 2,                      // KelInstrumentParams::gain (dB)
    pan = 3,                       // KelInstrumentParams::pan (-1..1)
    lfoRate = 4,                   // KelInstrumentParams::lfoRate (Hz)
    lfoDepth = 5,                  // KelInstrumentParams::lfoDepth (0..1)
    reverb = 6,                    // KelInstrumentParams::reverbSend (0..1)
    velocityFloor = 7,             // KelInstrumentParams::velocityFloor (whole dB)
    velocitySpan = 8,              // KelInstrumentParams::velocitySpan (whole dB)
    pitchBend = 9,                 // KelInstrument::pitchBend (-1..1)
    filterCutoff = 10,             // KelInstrumentParams::filterCutoff (0..1)
    groupVolume = 100,             // KelGroupParams::volume (dB) of the target groups
    groupAttack = 101,             // KelGroupParams::attackScale
    groupDecay = 102,              // KelGroupParams::decayScale
    groupSustain = 103,            // KelGroupParams::sustainScale
    groupRelease = 104,            // KelGroupParams::releaseScale
    groupReleaseTriggerDecay = 105, // KelGroupParams::releaseTriggerDecay (ms)
    groupPan = 106,                // KelGroupParams::pan (-1..1)
    groupTune = 107,               // KelGroupParams::tune (semitones)
    midiControllerBase = 200       // 200 + n: MIDI control change n on channel 1 (n = 0..127)
};
