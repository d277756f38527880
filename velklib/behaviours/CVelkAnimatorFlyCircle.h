#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// Moves its node on a circle around a centre, in the plane whose normal is the direction, at a
// constant angular speed (radians per millisecond of engine time).
class CVelkAnimatorFlyCircle : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    explicit CVelkAnimatorFlyCircle(irr::u32 startTime,
                                    const irr::core::vector3df& center = irr::core::vector3df(0, 0, 0),
                                    irr::f32 radius = 10.0f, irr::f32 speed = 0.001f,
                                    const irr::core::vector3df& direction = irr::core::vector3df(0, 1, 0));

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_FLY_CIRCLE);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    // Also restarts the circle at angle 0 from engine time 0.
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    // A spoke from the centre to the point at angle 0 and the circle as 16 lines.
    void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                       irr::video::SColor color) override;

    const irr::core::vector3df& getCenter() const { return m_center; }
    const irr::core::vector3df& getDirection() const { return m_direction; }
    irr::f32 getRadius() const { return m_radius; }
    irr::f32 getSpeed() const { return m_speed; }
    irr::u32 getStartTime() const { return m_startTime; }
    // The point of the circle at `angle` radians from its start.
    irr::core::vector3df pointAt(irr::f32 angle) const;

private:
    // Normalises the direction and spans the circle's plane with two unit vectors.
    void updateAxes();

    irr::core::vector3df m_center;
    irr::core::vector3df m_direction;
    irr::f32 m_radius;
    irr::f32 m_speed;
    irr::core::vector3df m_axisU;
    irr::core::vector3df m_axisV;
    irr::u32 m_startTime;
};

} // namespace velk
