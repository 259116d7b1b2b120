#pragma once
// Engine-wide conversions from semitones, decibels and velocities, backed by
// lookup tables (one per cent within +/-24 semitones, one per 0.01 dB within
// -60..0 dB) and three constant velocity curves.

#include <cstdint>

constexpr int kCentTableSize = 4801;     // -2400 .. +2400 cents
constexpr int kDecibelTableSize = 6001;  // -60.00 .. 0.00 dB

extern float centTable[kCentTableSize];
extern float decibelTable[kDecibelTableSize];

// Fills centTable and decibelTable (idempotent). Called by the first live instrument.
void fillEngineTables();

// 2^(x / 12); whole cents from the table within -24..24 semitones.
float semitonesToRatio(float semitones);
// 10^(x / 20); whole hundredths of a dB from the table within -60..0 dB.
float decibelsToGain(float decibels);
// Entry `velocity` of the Normal (0), Strong (2) or Weak (any other) curve;
// a velocity above 127 reads entry 127.
float getVelocityCurveValue(int32_t curve, uint8_t velocity);
// The linear gain a note's velocity gives a voice, from the curve and the
// instrument's velocity floor and span (whole decibels).
float getVelocityGain(int32_t curve, int32_t velocityFloor, int32_t velocitySpan, uint8_t velocity);
