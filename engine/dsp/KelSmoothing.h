#pragma once
// The smoothing of the pitch-bend ratio, the output volume and the voices'
// channel gains: a value moves at most 0.01 per sample towards its target, and
// within 0.01 of it takes the target.

#include <cmath>

constexpr float kelSmoothingStep = 0.01f;

// One sample's move of `current` towards `target`. The distance is measured
// in double precision; the step is taken in the value's own precision (the
// instrument keeps floats, the voices doubles).
template <typename Value>
inline Value smoothTowards(Value current, float target)
{
    if (std::fabs(double(current) - double(target)) < double(kelSmoothingStep))
        return Value(target);
    return current < Value(target) ? current + Value(kelSmoothingStep) : current - Value(kelSmoothingStep);
}
