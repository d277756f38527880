/*
 * Sweeps an ellipsoid through a triangle world each frame and puts the node where the sweep ends.
 * The first animateNode call for a node only binds it; after that, the difference between its
 * position and m_lastPosition is the wanted motion, to which the fall is added. Binding again,
 * through setTargetNode or after restart, moves that starting point, so a teleport is not swept.
 * What the last sweep found stays in the collision members for the callback and the getters. World
 * and callback are reference counted, the node is not.
 */
#include "velklib/behaviours/CVelkAnimatorCollisionResponse.h"

#include "velklib/engine/FiniteVectors.h"

#include <cmath>

using namespace irr;

namespace velk
{
namespace
{
// Applied to each axis: a step smaller than a millionth of a unit counts as standing still and is
// not swept.
constexpr f32 TOLERANCE = 0.000001f;
constexpr u32 ELLIPSE_SEGMENTS = 16;

// Tells animateNode to leave the target alone: the model viewer orbits around the target, so a
// target pushed along with the camera would shift the centre of the orbit.
bool carriesModelViewer(const scene::ISceneNode* node)
{
    for (const scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        if (behaviourTypeOf(animator) == VBT_CAMERA_MODEL_VIEWER)
            return true;
    }
    return false;
}
} // namespace

CVelkAnimatorCollisionResponse::CVelkAnimatorCollisionResponse(scene::ISceneManager* smgr)
    : m_smgr(smgr), m_lastTime(engineTimeNow())
{
}

CVelkAnimatorCollisionResponse::~CVelkAnimatorCollisionResponse()
{
    if (m_world)
        m_world->drop();
    if (m_callback)
        m_callback->drop();
}

// The camera check is made once here, and animateNode relies on it for its cast, so m_node and
// m_nodeIsCamera have to change together. With a null node the old position and flag remain, but
// the next animateNode call binds afresh before either is used.
void CVelkAnimatorCollisionResponse::bind(scene::ISceneNode* node, u32 timeMs)
{
    m_node = node;
    m_lastTime = timeMs;
    if (!node)
        return;
    m_lastPosition = node->getPosition();
    m_nodeIsCamera = isProductCamera(node);
}

// The engine scales space by the inverse of the radii to sweep a unit sphere, so a zero radius
// would divide by zero. The finite check also turns away infinity, which the comparisons would let
// through.
bool CVelkAnimatorCollisionResponse::hasUsableRadius() const
{
    return isFinite(m_radius) && m_radius.X > 0 && m_radius.Y > 0 && m_radius.Z > 0;
}

void CVelkAnimatorCollisionResponse::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node)
        return;
    if (node != m_node)
    {
        bind(node, timeMs);
        return;
    }
    scene::ISceneCollisionManager* collisions = m_smgr ? m_smgr->getSceneCollisionManager() : nullptr;
    // Without a world, a collision manager or an ellipsoid with a size the node moves freely; it is
    // followed all the same, so that a world handed over later does not sweep it back to where it was.
    if (!m_world || !collisions || !hasUsableRadius())
    {
        m_lastTime = timeMs;
        m_lastPosition = node->getPosition();
        return;
    }

    const f32 elapsed = static_cast<f32>(timeMs - m_lastTime);
    m_lastTime = timeMs;

    const core::vector3df pos = node->getPosition();
    const core::vector3df motion = pos - m_lastPosition;
    scene::ICameraSceneNode* camera = m_nodeIsCamera ? static_cast<scene::ICameraSceneNode*>(node) : nullptr;
    // Taken before the node is moved, so that the same offset can be added to the final position
    // below and the viewing direction survives the push.
    const core::vector3df lookOffset = camera ? camera->getTarget() - pos : core::vector3df(0, 0, 0);

    // Gravity is the speed gained per second, while the velocity is a distance per frame. With the
    // default gravity and frames of 20 ms, each frame adds 0.02 downwards, so after 50 frames the
    // node falls one unit per frame.
    m_fallingVelocity += m_gravity * (elapsed * 0.001f);
    // A gravity that is not a number cannot make anything fall.
    if (!isFinite(m_fallingVelocity))
        m_fallingVelocity.set(0, 0, 0);

    const core::vector3df force = motion + m_fallingVelocity;
    if (!force.equals(core::vector3df(0, 0, 0), TOLERANCE))
    {
        // The sweep overwrites this copy only when it hits something, so a triangle that still
        // equals the reference means that nothing was hit.
        core::triangle3df triangle = m_referenceTriangle;
        core::vector3df hit;
        bool falling = false;
        scene::ISceneNode* hitNode = nullptr;
        // The sweep works on the ellipsoid's centre, not the node's position: with the default
        // translation a node at height 10 is swept from height 7, and the 3 is added back to the
        // result.
        const core::vector3df result = collisions->getCollisionResultPosition(
            m_world, m_lastPosition - m_translation, m_radius, motion, triangle, hit, falling, hitNode,
            m_slidingSpeed, m_fallingVelocity);
        core::vector3df moved = result + m_translation;

        // These members are filled in before the callback runs, because it receives this object
        // and reads the hit through the getters.
        m_collisionOccurred = triangle != m_referenceTriangle;
        m_collisionTriangle = triangle;
        m_collisionPoint = hit;
        m_collisionNode = hitNode;
        m_collisionResultPosition = moved;
        if (falling)
            m_falling = true;
        else
        {
            m_falling = false;
            // Standing on something ends the fall. Otherwise the velocity would go on growing on
            // the ground and the node would drop at full speed from the next edge.
            m_fallingVelocity.set(0, 0, 0);
        }
        if (m_collisionOccurred && m_callback && m_callback->onCollision(*this))
            moved = pos;
        // A translation that is not a number sweeps nothing; the node keeps the place it was given.
        node->setPosition(isFinite(moved) ? moved : pos);
    }
    else
        m_collisionOccurred = false;

    if (camera && m_animateTarget && !carriesModelViewer(node))
        camera->setTarget(node->getPosition() + lookOffset);
    // Read back after the correction, so that the push out of a wall is not taken for wanted
    // motion in the next frame.
    m_lastPosition = node->getPosition();
}

// Works on a copy of gravity, as normalize changes the vector in place. With gravity (0, -1, 0)
// and a speed of 2 the velocity gains (0, 2, 0); without gravity there is no direction to push in
// and the velocity stays as it is.
void CVelkAnimatorCollisionResponse::jump(f32 jumpSpeed)
{
    m_fallingVelocity -= core::vector3df(m_gravity).normalize() * jumpSpeed;
    m_falling = true;
}

// The new world is grabbed before the old one is dropped, so handing over the same selector again
// cannot destroy it in between. Null takes the world away and lets the node move freely.
void CVelkAnimatorCollisionResponse::setWorld(scene::ITriangleSelector* newWorld)
{
    m_falling = false;
    m_lastTime = engineTimeNow();
    if (newWorld)
        newWorld->grab();
    if (m_world)
        m_world->drop();
    m_world = newWorld;
}

void CVelkAnimatorCollisionResponse::setTargetNode(scene::ISceneNode* node)
{
    bind(node, engineTimeNow());
}

void CVelkAnimatorCollisionResponse::setCollisionCallback(scene::ICollisionCallback* callback)
{
    if (callback)
        callback->grab();
    if (m_callback)
        m_callback->drop();
    m_callback = callback;
}

void CVelkAnimatorCollisionResponse::restart()
{
    m_node = nullptr;
    m_lastTime = engineTimeNow();
}

void CVelkAnimatorCollisionResponse::drawAnimation(video::IVideoDriver* driver, scene::ISceneNode* node,
                                                   video::SColor color)
{
    if (!driver || !node)
        return;
    const core::vector3df centre = node->getAbsolutePosition() - m_translation;
    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    // The points below are already in world coordinates, so no node transformation may be left
    // set.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    for (u32 plane = 0; plane < 3; ++plane)
    {
        core::vector3df previous;
        // Runs one step past the segment count: step 0 only sets the first point, and step 16
        // comes back to it and closes the ellipse with the sixteenth line.
        for (u32 i = 0; i <= ELLIPSE_SEGMENTS; ++i)
        {
            const f32 angle = core::PI * 2.0f * static_cast<f32>(i) / static_cast<f32>(ELLIPSE_SEGMENTS);
            const f32 c = std::cos(angle);
            const f32 s = std::sin(angle);
            const core::vector3df offset = plane == 0   ? core::vector3df(c * m_radius.X, s * m_radius.Y, 0)
                                           : plane == 1 ? core::vector3df(c * m_radius.X, 0, s * m_radius.Z)
                                                        : core::vector3df(0, c * m_radius.Y, s * m_radius.Z);
            if (i > 0)
                driver->draw3DLine(previous, centre + offset, color);
            previous = centre + offset;
        }
    }
}

// The clone shares the world, with a reference of its own through setWorld. It starts without a
// node, callback or fall, so its first frame only binds.
scene::ISceneNodeAnimator* CVelkAnimatorCollisionResponse::createClone(scene::ISceneNode*,
                                                                       scene::ISceneManager* newManager)
{
    CVelkAnimatorCollisionResponse* clone =
        new CVelkAnimatorCollisionResponse(newManager ? newManager : m_smgr);
    clone->setWorld(m_world);
    clone->m_radius = m_radius;
    clone->m_gravity = m_gravity;
    clone->m_translation = m_translation;
    clone->m_slidingSpeed = m_slidingSpeed;
    return clone;
}

void CVelkAnimatorCollisionResponse::serializeAttributes(io::IAttributes* out,
                                                         io::SAttributeReadWriteOptions*) const
{
    if (!out)
        return;
    out->addVector3d("Size", m_radius);
    out->addVector3d("Gravity", m_gravity);
    out->addVector3d("RelativePosition", m_translation);
}

// An attribute that is absent leaves the present value, so a partial set can be applied.
void CVelkAnimatorCollisionResponse::deserializeAttributes(io::IAttributes* in,
                                                           io::SAttributeReadWriteOptions*)
{
    if (!in)
        return;
    if (in->existsAttribute("Size"))
        m_radius = in->getAttributeAsVector3d("Size");
    if (in->existsAttribute("Gravity"))
        m_gravity = in->getAttributeAsVector3d("Gravity");
    if (in->existsAttribute("RelativePosition"))
        m_translation = in->getAttributeAsVector3d("RelativePosition");
}

// Unlike the attributes, this includes the falling velocity, so a node restored in the middle of a
// fall goes on falling at the same speed.
void CVelkAnimatorCollisionResponse::describe(CVelkArchive& ar)
{
    ar.io("radius", m_radius);
    ar.io("gravity", m_gravity);
    ar.io("translation", m_translation);
    ar.io("fallingVelocity", m_fallingVelocity);
    ar.io("slidingSpeed", m_slidingSpeed);
}

} // namespace velk
