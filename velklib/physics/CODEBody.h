#pragma once

#include "velklib/physics/IPhysicsSimulation.h"

#include <ode/ode.h>

namespace velk
{

class CODEPhysicsSimulation;

// A rigid body over an ODE body and its collision geometry, which lives in the simulation's space.
class CODEBody : public IBody
{
public:
    // `type`, `size` and `density` must already be valid (the simulation checks them).
    CODEBody(CODEPhysicsSimulation* simulation, dWorldID world, dSpaceID space, irr::s32 type,
             const irr::core::vector3df& position, const irr::core::vector3df& rotation,
             const irr::core::vector3df& size, irr::f32 density);
    ~CODEBody() override;

    CODEBody(const CODEBody&) = delete;
    CODEBody& operator=(const CODEBody&) = delete;

    irr::core::vector3df getPosition() const override;
    irr::core::vector3df getRotation() const override;
    irr::s32 getBodyType() const override { return m_type; }
    void applyForce(const irr::core::vector3df& direction, irr::f32 unused1, irr::f32 unused2,
                    irr::f32 unused3, irr::f32 amount) override;

    // The body's start transformation relative to its geometry, for hosts that draw the body with a
    // mesh of their own.
    const irr::core::matrix4& getOffsetTransformation() const { return m_offset; }
    irr::f32 getDensity() const { return m_density; }
    CODEPhysicsSimulation* getSimulation() const { return m_simulation; }
    dBodyID getODEBody() const { return m_body; }
    dGeomID getODEGeometry() const { return m_geometry; }

    // Sets the ODE rotation from Euler degrees as a scene node uses them.
    static void setRotation(dBodyID body, const irr::core::vector3df& degrees);

private:
    // Not held: the simulation owns its bodies.
    CODEPhysicsSimulation* m_simulation;
    dBodyID m_body = nullptr;
    dGeomID m_geometry = nullptr;
    irr::f32 m_density;
    irr::s32 m_type;
    irr::core::matrix4 m_offset;
};

} // namespace velk
