/*
 * Adds a turn in proportion to the engine time since the last frame, so the speed does not depend
 * on the frame rate.
 */
#include "velklib/behaviours/CVelkAnimatorRotation.h"

#include <cmath>

using namespace irr;

namespace velk
{

CVelkAnimatorRotation::CVelkAnimatorRotation(u32 time, const core::vector3df& rotation)
    : m_rotation(rotation), m_lastTime(time)
{
}

void CVelkAnimatorRotation::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node)
        return;
    const u32 elapsed = timeMs - m_lastTime;
    if (elapsed == 0)
        return;
    // With the default 0.3 about x, a frame 20 ms after the last adds 0.3 * 20 / 10 = 0.6 degrees.
    core::vector3df rotation = node->getRotation() + m_rotation * (static_cast<f32>(elapsed) / 10.0f);
    for (f32* angle : {&rotation.X, &rotation.Y, &rotation.Z})
        if (*angle > 360.0f || *angle < -360.0f)
            *angle = std::fmod(*angle, 360.0f);
    node->setRotation(rotation);
    m_lastTime = timeMs;
}

scene::ISceneNodeAnimator* CVelkAnimatorRotation::createClone(scene::ISceneNode*, scene::ISceneManager*)
{
    // The clone counts from the same last time, so its first step covers the same span as the
    // original's next one.
    return new CVelkAnimatorRotation(m_lastTime, m_rotation);
}

void CVelkAnimatorRotation::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addVector3d("Rotation", m_rotation);
}

void CVelkAnimatorRotation::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    m_rotation = in->getAttributeAsVector3d("Rotation");
}

void CVelkAnimatorRotation::describe(CVelkArchive& ar)
{
    ar.io("rotation", m_rotation);
}

} // namespace velk
