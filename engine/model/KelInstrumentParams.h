#pragma once
// The instrument settings record: 592 bytes of 4-byte little-endian fields,
// stored byte for byte in instrument files and in the plug-in's saved state.
// The first four pairs are "active" values (what the voices and zones were
// built with) and "requested" values (what the file asks for); only the
// loader copies requested over active (KelInstrument::applyRequestedSettings).

#include <cstddef>
#include <cstdint>

// KelInstrumentParams::interpolation ("Low", "Mid", "High").
enum KelInterpolation : int32_t
{
    kelInterpolationLow = 0,   // linear
    kelInterpolationMid = 1,   // 4-point Hermite
    kelInterpolationHigh = 2   // 4-point optimal polynomial, 2x oversampled
};

// KelInstrumentParams::velocityCurve ("Normal", "Weak", "Strong"); any other value acts as Weak.
enum KelVelocityCurve : int32_t
{
    kelVelocityCurveNormal = 0,
    kelVelocityCurveWeak = 1,
    kelVelocityCurveStrong = 2
};

// KelInstrumentParams::playMode ("Poly", "Mono", "Legato").
enum KelPlayMode : int32_t
{
    kelPlayModePoly = 0,
    kelPlayModeMono = 1,
    kelPlayModeLegato = 2
};

// KelInstrumentParams::lfoDestination ("None", "Pitch", "Expression", "Pan").
enum KelLFODestination : int32_t
{
    kelLFODestinationNone = 0,
    kelLFODestinationPitch = 1,
    kelLFODestinationExpression = 2,
    kelLFODestinationPan = 3
};

// KelInstrumentParams::modSource: what writes lfoDepth from MIDI
// ("None", "Mod Wheel", "After Touch", "Velocity").
enum KelModSource : int32_t
{
    kelModSourceNone = 0,
    kelModSourceModWheel = 1,
    kelModSourceAfterTouch = 2,
    kelModSourceVelocity = 3
};

// KelInstrumentParams::filterType ("None", "Low Pass", "High Pass"); a value n > 0
// selects biquad type n - 1.
enum KelFilterType : int32_t
{
    kelFilterNone = 0,
    kelFilterLowPass = 1,
    kelFilterHighPass = 2
};

struct KelInstrumentParams
{
    int32_t streamFrames;            // preload and half-buffer length in frames
    int32_t requestedStreamFrames;
    int32_t use16Bit;                // sample data held as 16-bit integers, else floats
    int32_t requestedUse16Bit;
    int32_t diskStreaming;           // voices stream from disk, zones hold a preload
    int32_t requestedDiskStreaming;
    int32_t polyphony;               // voices in the pool
    int32_t requestedPolyphony;
    int32_t interpolation;           // KelInterpolation
    int32_t velocityCurve;           // KelVelocityCurve
    int32_t playMode;                // KelPlayMode
    float glideTime;                 // ms
    float gain;                      // dB
    float pan;                       // -1 .. 1
    int32_t lfoWaveform;             // KelLFOWaveform
    int32_t lfoDestination;          // KelLFODestination
    int32_t modSource;               // KelModSource
    float lfoRate;                   // Hz
    float lfoDepth;                  // 0 .. 1
    float reverbSend;                // 0 .. 1; 0 = reverb off
    int32_t velocityFloor;           // whole dB of the softest velocity
    int32_t velocitySpan;            // whole dB
    int32_t reserved1;
    int32_t filterType;              // KelFilterType
    float filterCutoff;              // 0 .. 1 -> 20 + 19980 x value Hz
    int32_t colour;                  // ARGB, read by the plug-in only
    int32_t clipOutput;              // clip every output sample to -1 .. 1
    int32_t reservedBlock[121];      // 484 bytes carried with the record
};

static_assert(sizeof(KelInstrumentParams) == 592, "the instrument record is 592 bytes on disk");
static_assert(offsetof(KelInstrumentParams, streamFrames) == 0, "record layout");
static_assert(offsetof(KelInstrumentParams, requestedStreamFrames) == 4, "record layout");
static_assert(offsetof(KelInstrumentParams, use16Bit) == 8, "record layout");
static_assert(offsetof(KelInstrumentParams, requestedUse16Bit) == 12, "record layout");
static_assert(offsetof(KelInstrumentParams, diskStreaming) == 16, "record layout");
static_assert(offsetof(KelInstrumentParams, requestedDiskStreaming) == 20, "record layout");
static_assert(offsetof(KelInstrumentParams, polyphony) == 24, "record layout");
static_assert(offsetof(KelInstrumentParams, requestedPolyphony) == 28, "record layout");
static_assert(offsetof(KelInstrumentParams, interpolation) == 32, "record layout");
static_assert(offsetof(KelInstrumentParams, velocityCurve) == 36, "record layout");
static_assert(offsetof(KelInstrumentParams, playMode) == 40, "record layout");
static_assert(offsetof(KelInstrumentParams, glideTime) == 44, "record layout");
static_assert(offsetof(KelInstrumentParams, gain) == 48, "record layout");
static_assert(offsetof(KelInstrumentParams, pan) == 52, "record layout");
static_assert(offsetof(KelInstrumentParams, lfoWaveform) == 56, "record layout");
static_assert(offsetof(KelInstrumentParams, lfoDestination) == 60, "record layout");
static_assert(offsetof(KelInstrumentParams, modSource) == 64, "record layout");
static_assert(offsetof(KelInstrumentParams, lfoRate) == 68, "record layout");
static_assert(offsetof(KelInstrumentParams, lfoDepth) == 72, "record layout");
static_assert(offsetof(KelInstrumentParams, reverbSend) == 76, "record layout");
static_assert(offsetof(KelInstrumentParams, velocityFloor) == 80, "record layout");
static_assert(offsetof(KelInstrumentParams, velocitySpan) == 84, "record layout");
static_assert(offsetof(KelInstrumentParams, reserved1) == 88, "record layout");
static_assert(offsetof(KelInstrumentParams, filterType) == 92, "record layout");
static_assert(offsetof(KelInstrumentParams, filterCutoff) == 96, "record layout");
static_assert(offsetof(KelInstrumentParams, colour) == 100, "record layout");
static_assert(offsetof(KelInstrumentParams, clipOutput) == 104, "record layout");
static_assert(offsetof(KelInstrumentParams, reservedBlock) == 108, "record layout");
