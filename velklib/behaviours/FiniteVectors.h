#pragma once

#include <irrlicht.h>

#include <cmath>

namespace velk
{

// Whether every component is a number and not infinite: what may be written to a node.
inline bool isFinite(const irr::core::vector3df& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

} // namespace velk
