#include "velklib/engine/FrontFacingCollision.h"

#include <cmath>
#include <vector>

using namespace irr;

namespace velk
{
namespace
{

struct SNearest
{
    core::vector3df start;
    core::vector3df direction; // normalised
    f32 lengthSQ = 0;
    f32 bestSQ = 0;
    bool found = false;
    core::vector3df point;
    core::triangle3df triangle;
    scene::ISceneNode* node = nullptr;
};

// Triangles are fetched into one buffer that grows to the largest selector met and is kept: queries
// run on the main thread only, often (hover tests, lines of sight), and need not allocate each time.
std::vector<core::triangle3df>& scratch()
{
    static thread_local std::vector<core::triangle3df> triangles;
    return triangles;
}

void searchLeaf(scene::ITriangleSelector* selector, const core::line3df& segment, SNearest& nearest)
{
    const s32 capacity = selector->getTriangleCount();
    if (capacity <= 0)
        return;
    std::vector<core::triangle3df>& triangles = scratch();
    if (triangles.size() < static_cast<size_t>(capacity))
        triangles.resize(static_cast<size_t>(capacity));
    s32 count = 0;
    selector->getTriangles(triangles.data(), capacity, count, segment);
    for (s32 i = 0; i < count && i < capacity; ++i)
    {
        const core::triangle3df& candidate = triangles[static_cast<size_t>(i)];
        // Only the front: the normal must not point along the direction of the segment.
        if (candidate.getNormal().dotProduct(nearest.direction) > 0.f)
            continue;
        core::vector3df hit;
        if (!candidate.getIntersectionWithLine(nearest.start, nearest.direction, hit))
            continue;
        // On the segment: not behind its start, not beyond its end.
        const core::vector3df offset = hit - nearest.start;
        const f32 distanceSQ = offset.getLengthSQ();
        if (offset.dotProduct(nearest.direction) < 0.f || distanceSQ > nearest.lengthSQ)
            continue;
        if (nearest.found && distanceSQ >= nearest.bestSQ)
            continue;
        nearest.found = true;
        nearest.bestSQ = distanceSQ;
        nearest.point = hit;
        nearest.triangle = candidate;
        nearest.node = selector->getSceneNodeForTriangle(0);
    }
}

// A meta selector lists its parts; a plain one lists only itself. Each part is searched on its own so
// that the node of a triangle is the node of the part that gave it.
void search(scene::ITriangleSelector* selector, const core::line3df& segment, SNearest& nearest, u32 depth)
{
    const u32 parts = selector->getSelectorCount();
    if (parts == 1 && selector->getSelector(0) == selector)
    {
        searchLeaf(selector, segment, nearest);
        return;
    }
    // Meta selectors inside meta selectors: a cycle would never end, so nesting stops somewhere.
    if (depth >= 16)
        return;
    for (u32 i = 0; i < parts; ++i)
    {
        if (scene::ITriangleSelector* part = selector->getSelector(i))
            search(part, segment, nearest, depth + 1);
    }
}

} // namespace

bool getFrontFacingCollisionPoint(scene::ITriangleSelector* selector, const core::line3df& segment,
                                  core::vector3df& point, core::triangle3df& triangle,
                                  scene::ISceneNode** node)
{
    if (!selector)
        return false;
    SNearest nearest;
    nearest.start = segment.start;
    nearest.direction = segment.getVector();
    nearest.lengthSQ = nearest.direction.getLengthSQ();
    if (!(nearest.lengthSQ > 0.f) || !std::isfinite(nearest.lengthSQ))
        return false;
    nearest.direction.normalize();
    search(selector, segment, nearest, 0);
    if (!nearest.found)
        return false;
    point = nearest.point;
    triangle = nearest.triangle;
    if (node)
        *node = nearest.node;
    return true;
}

} // namespace velk
