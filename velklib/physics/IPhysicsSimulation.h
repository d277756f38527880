#pragma once

#include <irrlicht.h>

namespace velk
{

// Shapes of rigid bodies.
enum EBodyType : irr::s32
{
    EBT_SPHERE = 0,
    EBT_BOX = 1,
    EBT_CYLINDER = 2,
    // A capsule whose length runs along its local y axis.
    EBT_CAPSULE = 3,
    // An upright capsule for walking characters: it never spins and slows down by itself.
    EBT_CHARACTER = 4,
};

// A rigid body of a physics world. The world owns it: hosts keep no reference of their own.
class IBody : public irr::IReferenceCounted
{
public:
    virtual irr::core::vector3df getPosition() const = 0;
    // Euler angles in degrees, as a scene node takes them.
    virtual irr::core::vector3df getRotation() const = 0;
    virtual irr::s32 getBodyType() const = 0;
    // Replaces the force on the body by one of a fixed strength along `direction`; an amount of 0 only
    // takes the force away. The three numbers in between are not used.
    virtual void applyForce(const irr::core::vector3df& direction, irr::f32 unused1, irr::f32 unused2,
                            irr::f32 unused3, irr::f32 amount) = 0;
};

// A rigid-body world for host programs: a static level made of a triangle selector's triangles, bodies
// that fall onto it, steps at a fixed rate driven by the engine time, and rays against the level.
class IPhysicsSimulation : public irr::IReferenceCounted
{
public:
    // Replaces the level's triangles by those of `world` (null: no level) and builds the level now.
    virtual void setWorld(irr::scene::ITriangleSelector* world) = 0;
    virtual irr::scene::ITriangleSelector* getWorld() const = 0;
    // Builds the level when it has not been built since the last setWorld; the area is not used.
    virtual void updateWorldGeometry(irr::f32 centerX, irr::f32 centerY, irr::f32 centerZ,
                                     irr::f32 radius) = 0;
    // Advances the world towards the engine time now, a few fixed steps at most.
    virtual void step() = 0;
    // A new body of `type` (an EBodyType; others make a box) at `position`, turned by `rotation`
    // (Euler degrees), of `size` and `density`. Sizes and densities that are not positive numbers are
    // replaced by small positive ones. The world keeps the body; the result is not the caller's.
    virtual IBody* createBody(irr::s32 type, const irr::core::vector3df& position,
                              const irr::core::vector3df& rotation, const irr::core::vector3df& size,
                              irr::f32 density) = 0;
    virtual irr::u32 getBodyCount() const = 0;
    // Null outside 0 .. count - 1.
    virtual IBody* getBody(irr::s32 index) const = 0;
    virtual irr::s32 getStepsPerSecond() const = 0;
    // Rates below 1 are taken as 1.
    virtual void setStepsPerSecond(irr::s32 steps) = 0;
    // Whether the segment from `start` to `end` meets the level; `point` is where it first does.
    virtual bool getCollisionPointWithWorld(const irr::core::vector3df& start,
                                            const irr::core::vector3df& end, irr::core::vector3df& point) = 0;
};

} // namespace velk
