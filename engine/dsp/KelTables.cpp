/*
 * Answers pitch, level and velocity conversions from lookup tables, with powf outside their
 * ranges. The cent and decibel tables are filled at run time by fillEngineTables, which must have
 * run before semitonesToRatio or decibelsToGain is given an in-range value, since those index the
 * tables directly. The velocity curves are constant data; the Normal one is built at compile time
 * from integer steps. getVelocityGain takes a curve value, turns it into decibels from the
 * instrument's floor and span, and converts that through decibelsToGain.
 */
#include "dsp/KelTables.h"

#include <cmath>
#include <cstdlib>

// Index 0 holds -2400 cents and index 4800 holds +2400; like decibelTable, it reads as zeros until
// fillEngineTables has run.
float centTable[kCentTableSize];
float decibelTable[kDecibelTableSize];

namespace
{
constexpr int kCentsPerSide = 2400;      // centTable[kCentsPerSide] is 0 cents
constexpr int kHundredthsDbRange = 6000; // decibelTable[kHundredthsDbRange] is 0 dB
constexpr int kVelocityPoints = 128;

// Weak curve: 1 - sqrt(1 - ((v + 1) / 128)^2) for v >= 1, every step rounded
// to single precision; entry 0 is silence.
const float weakCurve[kVelocityPoints] = {
    0.0f, 0.000122070312f, 0.000274717808f, 0.000488400459f, 0.000763237476f, 0.00109922886f,
    0.00149649382f, 0.00195503235f, 0.00247496367f, 0.00305640697f, 0.00369948149f, 0.00440424681f,
    0.00517082214f, 0.00599944592f, 0.00689017773f, 0.007843256f, 0.00885879993f, 0.00993704796f,
    0.0110782385f, 0.0122824311f, 0.0135500431f, 0.0148812532f, 0.0162762403f, 0.0177354217f,
    0.0192589164f, 0.0208472013f, 0.0225004554f, 0.0242190361f, 0.0260033607f, 0.0278537273f,
    0.0297705531f, 0.0317541361f, 0.0338050127f, 0.0359236002f, 0.0381102562f, 0.0403654575f,
    0.0426898003f, 0.045083642f, 0.0475476384f, 0.0500822663f, 0.0526880622f, 0.0553656816f,
    0.0581157207f, 0.0609387755f, 0.0638355613f, 0.0668067932f, 0.0698530674f, 0.0729752183f,
    0.0761739612f, 0.0794501305f, 0.0828045011f, 0.0862380266f, 0.0897515416f, 0.0933459997f,
    0.0970223546f, 0.10078156f, 0.104624808f, 0.108552992f, 0.112567425f, 0.116669118f,
    0.120859385f, 0.125139534f, 0.12951076f, 0.133974612f, 0.1385324f, 0.143185616f,
    0.147935927f, 0.152784884f, 0.157734215f, 0.162785709f, 0.167941213f, 0.173202693f,
    0.178572178f, 0.184051812f, 0.189643741f, 0.195350409f, 0.201174259f, 0.207117856f,
    0.21318388f, 0.219375253f, 0.225694954f, 0.232146084f, 0.2387321f, 0.245456457f,
    0.252322912f, 0.259335458f, 0.266498208f, 0.273815632f, 0.281292439f, 0.288933754f,
    0.296744823f, 0.304731369f, 0.31289959f, 0.321256042f, 0.329807699f, 0.338562191f,
    0.347527623f, 0.356712878f, 0.366127431f, 0.375781715f, 0.385687053f, 0.395855784f,
    0.406301379f, 0.417038798f, 0.428084433f, 0.439456522f, 0.451175332f, 0.463263631f,
    0.47574693f, 0.488654137f, 0.502018213f, 0.515877068f, 0.530274451f, 0.545261502f,
    0.560898542f, 0.577257872f, 0.594426632f, 0.612512589f, 0.631650805f, 0.652014732f,
    0.673833966f, 0.69742322f, 0.723234534f, 0.751960814f, 0.784765959f, 0.823915184f,
    0.875244379f, 1.0f,
};

// Strong curve: v / 127 as six-significant-digit constants.
const float strongCurve[kVelocityPoints] = {
    0.0f, 0.00787402f, 0.015748f, 0.023622f, 0.0314961f, 0.0393701f, 0.0472441f, 0.0551181f,
    0.0629921f, 0.0708661f, 0.0787402f, 0.0866142f, 0.0944882f, 0.102362f, 0.110236f, 0.11811f,
    0.125984f, 0.133858f, 0.141732f, 0.149606f, 0.15748f, 0.165354f, 0.173228f, 0.181102f,
    0.188976f, 0.19685f, 0.204724f, 0.212598f, 0.220472f, 0.228346f, 0.23622f, 0.244094f,
    0.251969f, 0.259843f, 0.267717f, 0.275591f, 0.283465f, 0.291339f, 0.299213f, 0.307087f,
    0.314961f, 0.322835f, 0.330709f, 0.338583f, 0.346457f, 0.354331f, 0.362205f, 0.370079f,
    0.377953f, 0.385827f, 0.393701f, 0.401575f, 0.409449f, 0.417323f, 0.425197f, 0.433071f,
    0.440945f, 0.448819f, 0.456693f, 0.464567f, 0.472441f, 0.480315f, 0.488189f, 0.496063f,
    0.503937f, 0.511811f, 0.519685f, 0.527559f, 0.535433f, 0.543307f, 0.551181f, 0.559055f,
    0.566929f, 0.574803f, 0.582677f, 0.590551f, 0.598425f, 0.606299f, 0.614173f, 0.622047f,
    0.629921f, 0.637795f, 0.645669f, 0.653543f, 0.661417f, 0.669291f, 0.677165f, 0.685039f,
    0.692913f, 0.700787f, 0.708661f, 0.716535f, 0.724409f, 0.732283f, 0.740157f, 0.748031f,
    0.755906f, 0.76378f, 0.771654f, 0.779528f, 0.787402f, 0.795276f, 0.80315f, 0.811024f,
    0.818898f, 0.826772f, 0.834646f, 0.84252f, 0.850394f, 0.858268f, 0.866142f, 0.874016f,
    0.88189f, 0.889764f, 0.897638f, 0.905512f, 0.913386f, 0.92126f, 0.929134f, 0.937008f,
    0.944882f, 0.952756f, 0.96063f, 0.968504f, 0.976378f, 0.984252f, 0.992126f, 1.0f,
};

// Normal curve: steps of 1/300; the softest velocity still gives 0.01.
constexpr int normalSteps[kVelocityPoints] = {
    3, 7, 14, 20, 27, 33, 39, 45, 51, 56, 61, 67, 72, 77, 81, 86,
    91, 95, 100, 104, 108, 112, 116, 120, 124, 127, 131, 134, 138, 141, 145, 148,
    151, 154, 157, 160, 163, 166, 169, 171, 174, 177, 179, 182, 184, 187, 189, 192,
    194, 196, 198, 201, 203, 205, 207, 209, 211, 213, 215, 217, 219, 221, 222, 224,
    226, 228, 230, 231, 233, 235, 236, 238, 239, 241, 242, 244, 245, 247, 248, 250,
    251, 252, 254, 255, 256, 258, 259, 260, 262, 263, 264, 265, 266, 268, 269, 270,
    271, 272, 273, 274, 275, 276, 277, 279, 280, 281, 282, 283, 284, 285, 285, 286,
    287, 288, 289, 290, 291, 292, 293, 294, 294, 295, 296, 297, 298, 299, 299, 300};

struct NormalCurve
{
    float values[kVelocityPoints];
    // values() gives every element a value before the loop overwrites each one, so the object can
    // be built in a constant expression.
    constexpr NormalCurve() : values()
    {
        for (int v = 0; v < kVelocityPoints; ++v)
            values[v] = (float) normalSteps[v] / 300.0f;
    }
};
// Built at compile time, so this curve needs no fill call: entry 0 is 3 / 300 = 0.01 and entry 127
// is 300 / 300 = 1.
constexpr NormalCurve normalCurve;
} // namespace

void fillEngineTables()
{
    // k / 1200 is octaves: k = -1200 lands at index 1200 with 2^-1 = 0.5. Both ends are inclusive,
    // giving the 4801 entries of kCentTableSize.
    for (int k = -kCentsPerSide; k <= kCentsPerSide; ++k)
        centTable[k + kCentsPerSide] = powf(2.0f, (float) k / 1200.0f);
    // Only -60..0 dB is stored: k hundredths of a dB is k / 100 / 20 in the exponent, so k = -600
    // (-6 dB) gives about 0.501 at index 5400. Refilling writes the same values again.
    for (int k = -kHundredthsDbRange; k <= 0; ++k)
        decibelTable[k + kHundredthsDbRange] = powf(10.0f, (float) k / 2000.0f);
}

float semitonesToRatio(float semitones)
{
    // The comparisons are false for NaN, which takes powf and stays NaN.
    if (semitones >= -24.0f && semitones <= 24.0f)
    {
        const float negCents = -100.0f * semitones; // within -2400..2400, truncated toward zero
        // The index is 2400 plus the cents truncated toward zero: 1.005 semitones gives negCents
        // -100.5, (int) -100, index 2500, so 2^(100 / 1200); a fraction of a cent is dropped
        // towards 0 cents.
        return centTable[kCentsPerSide - (int) negCents];
    }
    // Beyond +/-24 semitones the ratio is computed exactly rather than clamped.
    return powf(2.0f, semitones / 12.0f);
}

float decibelsToGain(float decibels)
{
    if (decibels >= -60.0f && decibels <= 0.0f)
    {
        const float negHundredths = -100.0f * decibels; // within 0..6000, truncated toward zero
        // -3.456 dB gives 345.6, truncated to 345, index 5655, so 10^(-3.45 / 20); the dropped
        // fraction always moves the result towards 0 dB.
        return decibelTable[kHundredthsDbRange - (int) negHundredths];
    }
    // Positive decibels give a gain above 1, and anything below -60 dB is computed exactly instead
    // of read as silence.
    return powf(10.0f, decibels / 20.0f);
}

float getVelocityCurveValue(int32_t curve, uint8_t velocity)
{
    // MIDI velocities are 7-bit; a larger byte must not read past the curve.
    const int v = velocity < kVelocityPoints ? velocity : kVelocityPoints - 1;
    if (curve == 0)
        return normalCurve.values[v];
    if (curve == 2)
        return strongCurve[v];
    return weakCurve[v];
}

float getVelocityGain(int32_t curve, int32_t velocityFloor, int32_t velocitySpan, uint8_t velocity)
{
    const float c = getVelocityCurveValue(curve, velocity);
    // The integer sum comes first; in 64 bits it cannot overflow for any stored fields.
    const int64_t range = std::llabs((int64_t) velocitySpan + (int64_t) velocityFloor);
    // The curve value scales the magnitude of floor plus span and the floor is added back: with
    // floor -60 and span 0 the range is 60, so velocity 127 on the Normal curve gives 0 dB (gain
    // 1) and velocity 0 gives 0.01 × 60 - 60 = -59.4 dB.
    const float decibels = c * (float) range + (float) velocityFloor;
    return decibelsToGain(decibels);
}
