#pragma once
// Stored records may carry any bit pattern; a float that is not finite is
// taken as 0 wherever a derived value is computed from it (the record keeps
// its bytes).

#include <cmath>

inline float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
