#pragma once

#include <irrlicht.h>

namespace velk
{

class IZQControlInterface;

// The index of an enumeration property's text among `literals` (ended by null), or `fallback` when
// the property is missing or names no entry.
irr::s32 importEnumeration(irr::io::IAttributes* in, const char* label, const irr::c8* const* literals,
                           irr::s32 fallback);
// The entry `index` of `literals` (ended by null), or "" outside them.
const irr::c8* enumerationText(const irr::c8* const* literals, irr::s32 index);

// Moves `node` (with `cameraTarget`, the camera's target) from `start` to `goal` in `duration`
// milliseconds of engine time, by a fly-straight behaviour that removes itself on arrival.
void startTimedMove(irr::scene::ISceneNode* node, const irr::core::vector3df& start,
                    const irr::core::vector3df& goal, irr::u32 duration, bool cameraTarget);

// The host's control interface, or null.
IZQControlInterface* controlInterface();

// A line on the debug console (the engine's log at information level).
void logLine(const irr::core::stringc& text);

} // namespace velk
