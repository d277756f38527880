/*
 * Computes the node's place on a circle directly from the time since the start, so uneven frames
 * add up no error. The plane is held as two unit vectors derived from the direction, and pointAt
 * combines them for both the animation and the debug drawing. Whatever changes the direction has
 * to call updateAxes afterwards, as the constructor and both ways of loading do.
 */
#include "velklib/behaviours/CVelkAnimatorFlyCircle.h"

#include <cmath>

using namespace irr;

namespace velk
{

CVelkAnimatorFlyCircle::CVelkAnimatorFlyCircle(u32 startTime, const core::vector3df& center, f32 radius,
                                               f32 speed, const core::vector3df& direction)
    : m_center(center), m_direction(direction), m_radius(radius), m_speed(speed), m_startTime(startTime)
{
    updateAxes();
}

void CVelkAnimatorFlyCircle::updateAxes()
{
    m_direction.normalize();
    // The helper must not be parallel to the direction, or the cross product would be zero: a
    // direction with a Y part cannot lie along X, and one without cannot lie along Y. Its length
    // of 50 does not matter, as the result is normalised. Direction (0, 1, 0) gives V = (0, 0, 1)
    // and U = (-1, 0, 0), so a circle of radius 10 starts at X = -10 from the centre.
    const core::vector3df helper = m_direction.Y != 0 ? core::vector3df(50, 0, 0) : core::vector3df(0, 50, 0);
    m_axisV = helper.crossProduct(m_direction).normalize();
    m_axisU = m_axisV.crossProduct(m_direction).normalize();
}

core::vector3df CVelkAnimatorFlyCircle::pointAt(f32 angle) const
{
    // Sine and cosine in one call: this runs for every circling node every frame.
    f32 sine;
    f32 cosine;
    ::sincosf(angle, &sine, &cosine);
    return m_center + (m_axisU * cosine + m_axisV * sine) * m_radius;
}

void CVelkAnimatorFlyCircle::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node)
        return;
    // Single precision, as the engine's own animator: after an hour at the default speed the angle is
    // still within a hundredth of a degree.
    const core::vector3df position = pointAt(m_speed * static_cast<f32>(timeMs - m_startTime));
    // A circle of numbers that are not numbers leaves the node where it is.
    if (std::isfinite(position.X) && std::isfinite(position.Y) && std::isfinite(position.Z))
        node->setPosition(position);
}

// The start time is handed on too, so the clone circles in step with the original.
scene::ISceneNodeAnimator* CVelkAnimatorFlyCircle::createClone(scene::ISceneNode*, scene::ISceneManager*)
{
    return new CVelkAnimatorFlyCircle(m_startTime, m_center, m_radius, m_speed, m_direction);
}

void CVelkAnimatorFlyCircle::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addVector3d("Center", m_center);
    out->addFloat("Radius", m_radius);
    out->addFloat("Speed", m_speed);
    out->addVector3d("Direction", m_direction);
}

void CVelkAnimatorFlyCircle::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("Center"))
        m_center = in->getAttributeAsVector3d("Center");
    if (in->existsAttribute("Radius"))
        m_radius = in->getAttributeAsFloat("Radius");
    if (in->existsAttribute("Speed"))
        m_speed = in->getAttributeAsFloat("Speed");
    if (in->existsAttribute("Direction"))
        m_direction = in->getAttributeAsVector3d("Direction");
    // A zero direction has no plane: both axes would become zero and the circle would shrink to
    // its centre. The Y axis takes its place before the axes are derived.
    if (m_direction.equals(core::vector3df(0, 0, 0)))
        m_direction.set(0, 1, 0);
    m_startTime = 0;
    updateAxes();
}

void CVelkAnimatorFlyCircle::describe(CVelkArchive& ar)
{
    ar.io("center", m_center);
    ar.io("direction", m_direction);
    ar.io("radius", m_radius);
    ar.io("speed", m_speed);
    // Writing changes nothing, so the axes are derived again only after reading. The start time is
    // not part of the archive and stays as it is.
    if (!ar.isReading())
        return;
    if (m_direction.equals(core::vector3df(0, 0, 0)))
        m_direction.set(0, 1, 0);
    updateAxes();
}

void CVelkAnimatorFlyCircle::drawAnimation(video::IVideoDriver* driver, scene::ISceneNode*,
                                           video::SColor color)
{
    if (!driver)
        return;
    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    driver->draw3DLine(m_center, pointAt(0), color);
    constexpr u32 SEGMENTS = 16;
    // The last line runs from step 15 to step 16, a full turn, which closes the circle.
    for (u32 k = 0; k < SEGMENTS; ++k)
        driver->draw3DLine(pointAt(static_cast<f32>(k) * 2 * core::PI / SEGMENTS),
                           pointAt(static_cast<f32>(k + 1) * 2 * core::PI / SEGMENTS), color);
}

} // namespace velk
