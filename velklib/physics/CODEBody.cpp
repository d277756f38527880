/*
 * Pairs an ODE body, which carries mass and motion, with the geometry that collides for it, and
 * translates positions and rotations between Irrlicht and ODE. The constructor builds both from
 * size and density, then joins them, after which the geometry follows the body and can be asked
 * for its place. The ODE world and space passed in must outlive the object, as its destructor
 * removes both parts from them.
 */
#include "velklib/physics/CODEBody.h"

#include <cmath>

using namespace irr;

namespace velk
{

namespace
{

// A scene node turns its points with a row-vector matrix; ODE turns them with the transposed
// column-vector one. Going through the node's own matrix keeps the two views of a turn the same.
void toODE(const core::matrix4& m, dMatrix3 R)
{
    // A dMatrix3 has three rows of four values, the fourth being padding. Swapping the indices
    // transposes the turn: R[1], row 0 and column 1, is taken from m[4].
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            R[i * 4 + j] = m[j * 4 + i];
        R[i * 4 + 3] = 0;
    }
}

core::matrix4 fromODE(const dReal* R)
{
    // A new matrix4 is the identity, so the elements outside the 3x3 turn are already right.
    core::matrix4 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[j * 4 + i] = static_cast<f32>(R[i * 4 + j]);
    return m;
}

} // namespace

void CODEBody::setRotation(dBodyID body, const core::vector3df& degrees)
{
    core::matrix4 m;
    m.setRotationDegrees(degrees);
    dMatrix3 R;
    toODE(m, R);
    dBodySetRotation(body, R);
}

CODEBody::CODEBody(CODEPhysicsSimulation* simulation, dWorldID world, dSpaceID space, s32 type,
                   const core::vector3df& position, const core::vector3df& rotation,
                   const core::vector3df& size, f32 density)
    : m_simulation(simulation), m_density(density), m_type(type)
{
    m_body = dBodyCreate(world);
    // This pointer is how the collision code gets from an ODE body back to its object, so the
    // object must stay at its address; copying is disabled.
    dBodySetData(m_body, this);
    setRotation(m_body, rotation);
    dBodySetPosition(m_body, position.X, position.Y, position.Z);

    dMass mass;
    dMassSetZero(&mass);
    switch (type)
    {
    case EBT_SPHERE:
        // Size X is the diameter: a size of 2 gives a radius of 1.
        m_geometry = dCreateSphere(space, size.X / 2);
        dMassSetSphere(&mass, density, size.X / 2);
        break;
    case EBT_CYLINDER:
    {
        const dReal radius = std::sqrt(2.0 * size.X * size.Z);
        m_geometry = dCreateCylinder(space, radius, size.Y);
        dMassSetCylinder(&mass, density, 1, radius, size.Y);
        break;
    }
    case EBT_CAPSULE:
        m_geometry = dCreateCapsule(space, size.X / 2, size.Y);
        dMassSetCapsule(&mass, density, 1, size.X / 2, size.Y);
        break;
    case EBT_CHARACTER:
        // ODE capsules lie along their local z axis, hence size Z for the length; the simulation
        // stands characters up by turning them -90 degrees about X. The length leaves out the
        // round caps, so X = 1 and Z = 2 make a figure 3 high.
        m_geometry = dCreateCapsule(space, size.X / 2, size.Z);
        dMassSetCapsule(&mass, density, 1, size.X / 2, size.Z);
        break;
    default:
        // Records what was really built, so `getBodyType` reports a box for a type without a case
        // of its own.
        m_type = EBT_BOX;
        m_geometry = dCreateBox(space, size.X, size.Y, size.Z);
        dMassSetBox(&mass, density, size.X, size.Y, size.Z);
        break;
    }
    // From here the geometry takes its position and rotation from the body, which is why both were
    // set on the body first.
    dGeomSetBody(m_geometry, m_body);
    dBodySetMass(m_body, &mass);

    // The geometry sits where the body was put, so the start transformation relative to it is the
    // identity; it is kept in case a geometry ever sits off its body's centre.
    core::matrix4 start;
    start.setRotationDegrees(rotation);
    start.setTranslation(position);
    core::matrix4 geometry = fromODE(dGeomGetRotation(m_geometry));
    const dReal* at = dGeomGetPosition(m_geometry);
    geometry.setTranslation(
        core::vector3df(static_cast<f32>(at[0]), static_cast<f32>(at[1]), static_cast<f32>(at[2])));
    core::matrix4 inverse;
    geometry.getInverse(inverse);
    m_offset = inverse * start;
}

CODEBody::~CODEBody()
{
    if (m_geometry)
        dGeomDestroy(m_geometry);
    if (m_body)
        dBodyDestroy(m_body);
}

core::vector3df CODEBody::getPosition() const
{
    const dReal* at = dGeomGetPosition(m_geometry);
    return core::vector3df(static_cast<f32>(at[0]), static_cast<f32>(at[1]), static_cast<f32>(at[2]));
}

core::vector3df CODEBody::getRotation() const
{
    // The angles describe the same turn but need not be the numbers once passed in, since several
    // Euler triples can give one rotation.
    return fromODE(dGeomGetRotation(m_geometry)).getRotationDegrees();
}

void CODEBody::applyForce(const core::vector3df& direction, f32, f32, f32, f32 amount)
{
    if (!m_body)
        return;
    // ODE adds up forces until the next world step. Clearing first means that the last call before
    // a step decides, and that a call with amount 0 just cancels the pending force.
    dBodySetForce(m_body, 0, 0, 0);
    if (amount == 0 || !std::isfinite(direction.X) || !std::isfinite(direction.Y) ||
        !std::isfinite(direction.Z))
        return;
    // The force has a fixed strength: direction (0, 0, 5) becomes (0, 0, 350000). The copy is
    // needed because `normalize` changes its vector in place; a zero direction stays zero.
    const core::vector3df force = core::vector3df(direction).normalize() * 350000.0f;
    const dReal* at = dGeomGetPosition(m_geometry);
    dBodyAddForceAtPos(m_body, force.X, force.Y, force.Z, at[0], at[1], at[2]);
}

} // namespace velk
