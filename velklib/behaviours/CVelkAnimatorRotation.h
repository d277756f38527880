/*
 * Declares a behaviour that turns a node step by step from its current rotation, so changes made
 * to the node by others are kept and added to. Its only state is the rate and the time of the last
 * step.
 */
#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// Turns its node at a constant rate: `rotation` degrees about x, y and z every 10 ms of engine time.
class CVelkAnimatorRotation : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    // `time` is the engine time from which the first step is measured. The default rate is 30
    // degrees a second, a full turn in 12 seconds.
    explicit CVelkAnimatorRotation(irr::u32 time,
                                   const irr::core::vector3df& rotation = irr::core::vector3df(0.3f, 0, 0));

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_ROTATION);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    const irr::core::vector3df& getRotation() const { return m_rotation; }
    void setRotation(const irr::core::vector3df& rotation) { m_rotation = rotation; }

private:
    irr::core::vector3df m_rotation;
    // Engine time of the last step. It is not part of the attributes or the record.
    irr::u32 m_lastTime;
};

} // namespace velk
