#pragma once

#include <irrlicht.h>

namespace velk
{

// Where a segment first meets the triangles of a selector, counting only the triangles whose front
// faces the segment's start: a triangle counts when the dot product of its normal with the
// normalised direction from the start to the end is at most 0. A wall is thus seen from its front
// and passed through from behind, for clicks, lines of sight and shots alike. Every collision point
// query of the product goes through here rather than through the engine's collision manager, which
// counts both sides.
//
// Returns whether a point was found. `point` is the nearest one to the segment's start (points on
// the segment's ends count), `triangle` the triangle it lies on and, when asked for, `node` the node
// of the selector that holds that triangle (null when the selector names none). Outputs are left
// untouched when nothing is found. A segment of length 0 meets nothing.
bool getFrontFacingCollisionPoint(irr::scene::ITriangleSelector* selector, const irr::core::line3df& segment,
                                  irr::core::vector3df& point, irr::core::triangle3df& triangle,
                                  irr::scene::ISceneNode** node = nullptr);

} // namespace velk
