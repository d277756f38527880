#pragma once

#include <irrlicht.h>

namespace velk
{

// What the click and mouse-over triggers ask of a pixel: whether it shows their node. The test
// depends on the node: a panorama hotspot is hit inside the image it draws, a 2D overlay inside its
// rectangle, any other node where the ray from the active camera through the pixel meets it.
struct SHitTestOptions
{
    // Test against the node's bounding box instead of its triangles.
    bool boundingBoxOnly = false;
    // Only count the node when the collision world does not hide it.
    bool checkOcclusion = true;
    // The collision world; without one nothing hides anything.
    irr::scene::ITriangleSelector* world = nullptr;
};

bool hitTestAtPixel(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr,
                    const irr::core::position2di& pixel, const SHitTestOptions& options);

// The 3D part: whether `ray` (world space) meets the node, by its triangles (static mesh nodes, which
// get a triangle selector made from their mesh when they have none) or by its box. A node that is
// part of the world does not hide itself.
bool hitTestRay(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr, const irr::core::line3df& ray,
                const SHitTestOptions& options);

// How far along `segment` the first front face of the world lies, or 1e12 when there is none (or no
// world).
irr::f64 occluderDistance(irr::scene::ITriangleSelector* world, const irr::core::line3df& segment);

// The overlay branch: whether the pixel lies in the overlay's rectangle taken without screen scaling,
// edges included.
bool overlayContainsPixel(irr::scene::ISceneNode* overlay, const irr::core::position2di& pixel);

} // namespace velk
