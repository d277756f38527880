#pragma once

#include <irrlicht.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace velk
{

// Whether every component is a number and not infinite: what may be written to a node.
inline bool isFinite(const irr::core::vector3df& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// Truncates towards zero. A value outside the int32 range has no truncated integer: the nearest one
// is the sound answer; not a number gives 0.
inline irr::s32 truncateToInt(irr::f64 value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<irr::s32>(
        std::clamp(value, static_cast<irr::f64>(INT_MIN), static_cast<irr::f64>(INT_MAX)));
}

} // namespace velk
