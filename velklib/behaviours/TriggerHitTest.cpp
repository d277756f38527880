/*
 * Decides whether a screen pixel shows a given node. Hotspots and 2D overlays are settled in
 * screen space; for other nodes the pixel becomes a world-space ray from the active camera. That
 * ray must first cross the node's box, then its triangles if a selector is in use. When occlusion
 * counts, the distance to the node is compared with that of the nearest front face of the world on
 * the way there.
 */
#include "velklib/behaviours/TriggerHitTest.h"

#include "velklib/engine/FrontFacingCollision.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/NodeTypes.h"

#include <algorithm>
#include <cmath>

using namespace irr;

namespace velk
{
namespace
{

// Stands for "nothing in the way" as a very large distance, so the occlusion comparisons need no
// separate case for a missing world or a clear segment.
constexpr f64 NO_OCCLUDER = 1e12;

// A point on a node that is part of the world is found again on the world, at a distance that
// rounding may make a hair shorter; the node must not hide itself behind its own surface.
f64 sameSurfaceTolerance(f64 distance)
{
    // The margin grows with distance, as float rounding does: at 100 units it is 0.0001 + 0.001 =
    // 0.0011.
    return 1e-4 + distance * 1e-5;
}

bool hotspotContainsPixel(CVelkHotspotNode* hotspot, const core::position2di& pixel)
{
    const core::vector2di centre = hotspot->projectToScreen(hotspot->getAbsolutePosition());
    if (centre == CVelkHotspotNode::OFF_SCREEN)
        return false;
    video::IVideoDriver* driver =
        hotspot->getSceneManager() ? hotspot->getSceneManager()->getVideoDriver() : nullptr;
    if (!driver)
        return false;
    // Where the image is drawn: centred on the projected point, sized for the screen.
    const core::recti area = CVelkHotspotNode::fitToScreen(centre, hotspot->getWidth(), hotspot->getHeight(),
                                                           driver->getScreenSize(), driver->getViewPort());
    return area.isPointInside(pixel);
}

} // namespace

bool overlayContainsPixel(scene::ISceneNode* overlay, const core::position2di& pixel)
{
    auto* node = dynamic_cast<CVelk2DOverlayNode*>(overlay);
    return node && node->getRectangle(false).isPointInside(pixel);
}

f64 occluderDistance(scene::ITriangleSelector* world, const core::line3df& segment)
{
    core::vector3df point;
    core::triangle3df triangle;
    if (!world || !getFrontFacingCollisionPoint(world, segment, point, triangle))
        return NO_OCCLUDER;
    return static_cast<f64>(point.getDistanceFrom(segment.start));
}

bool hitTestRay(scene::ISceneNode* node, scene::ISceneManager* smgr, const core::line3df& ray,
                const SHitTestOptions& options)
{
    if (!node)
        return false;
    core::matrix4 toLocal;
    // The box is kept in the node's own space, so the ray is brought there. A transformation
    // without an inverse, such as a zero scale, counts as a miss.
    if (!node->getAbsoluteTransformation().getInverse(toLocal))
        return false;
    core::line3df local = ray;
    toLocal.transformVect(local.start);
    toLocal.transformVect(local.end);
    if (!node->getBoundingBox().intersectsWithLine(local))
        return false;

    scene::ITriangleSelector* selector = nullptr;
    if (node->getType() == VNT_MESH && !options.boundingBoxOnly)
    {
        selector = node->getTriangleSelector();
        // A clone takes over its original's selector, which still gives the original's triangles.
        if (selector && selector->getSceneNodeForTriangle(0) != node)
            selector = nullptr;
        auto* meshNode = dynamic_cast<scene::IMeshSceneNode*>(node);
        if (!selector && smgr && meshNode && meshNode->getMesh())
        {
            // The node takes its own reference in setTriangleSelector, so dropping the creating
            // one leaves the pointer valid for the test below. Later tests find this selector on
            // the node and don't build it again.
            selector = smgr->createTriangleSelector(meshNode->getMesh(), node);
            node->setTriangleSelector(selector);
            selector->drop();
        }
    }
    if (selector)
    {
        core::vector3df point;
        core::triangle3df triangle;
        if (!getFrontFacingCollisionPoint(selector, ray, point, triangle))
            return false;
        if (!options.checkOcclusion)
            return true;
        // The segment ends at the hit point, so world faces behind the node are not considered.
        const f64 distance = point.getDistanceFrom(ray.start);
        return distance <= occluderDistance(options.world, core::line3df(ray.start, point)) +
                               sameSurfaceTolerance(distance);
    }

    if (!options.checkOcclusion)
        return true;
    const core::aabbox3df box = node->getTransformedBoundingBox();
    const core::vector3df centre = box.getCenter();
    const core::vector3df half = box.getExtent() * 0.5f;
    const f64 r = std::max({half.X, half.Y, half.Z});
    const f64 distance = centre.getDistanceFrom(ray.start);
    // Without a surface point the distance to the box centre is used, less the largest half extent
    // times the square root of 2. With half extents up to 10 and a centre 100 away, the node still
    // counts when the occluder is at least about 85.86 away.
    return distance - std::sqrt(2 * r * r) <=
           occluderDistance(options.world, core::line3df(ray.start, centre));
}

bool hitTestAtPixel(scene::ISceneNode* node, scene::ISceneManager* smgr, const core::position2di& pixel,
                    const SHitTestOptions& options)
{
    if (!node || !smgr)
        return false;
    // Both screen-space kinds return before the camera is asked for, and neither looks at the
    // options, so the world never hides them.
    if (node->getType() == VNT_HOTSPOT)
    {
        auto* hotspot = dynamic_cast<CVelkHotspotNode*>(node);
        return hotspot && hotspotContainsPixel(hotspot, pixel);
    }
    if (node->getType() == VNT_2D_OVERLAY)
        return overlayContainsPixel(node, pixel);

    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    if (!camera || !collision)
        return false;
    const core::line3df ray = collision->getRayFromScreenCoordinates(pixel, camera);
    return hitTestRay(node, smgr, ray, options);
}

} // namespace velk
