#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// Moves its node from a start point to an end point in a given time, once or over and over. Moving
// actions and bullets also use it, with flags that only exist at run time: remove the behaviour when
// the run is over, move a camera's target instead of the node, delete the node when done, and (for
// bullets) test every frame for a hit on a game character.
class CVelkAnimatorFlyStraight : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    CVelkAnimatorFlyStraight(const irr::core::vector3df& start = irr::core::vector3df(0, 0, 0),
                             const irr::core::vector3df& end = irr::core::vector3df(100, 100, 100),
                             irr::u32 timeForWay = 10000, bool loop = true, irr::u32 startTime = 0,
                             bool removeWhenDone = false, bool animateCameraTarget = false,
                             bool deleteNodeWhenDone = true, irr::scene::ISceneManager* smgr = nullptr);

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_FLY_STRAIGHT);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    // A line from the start to the end point.
    void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                       irr::video::SColor color) override;

    // Arms the hit test: every frame the node's box is tested against the game characters of the
    // scene, except the one of `shooter`; the first living character hit takes `damage` and the run
    // is done.
    void enableHitTest(irr::scene::ISceneNode* shooter, irr::s32 damage);

    const irr::core::vector3df& getStart() const { return m_start; }
    const irr::core::vector3df& getEnd() const { return m_end; }
    irr::u32 getTimeForWay() const { return m_timeForWay; }
    bool getLoop() const { return m_loop; }
    irr::u32 getStartTime() const { return m_startTime; }
    bool getRemoveWhenDone() const { return m_removeWhenDone; }
    bool getAnimateCameraTarget() const { return m_animateCameraTarget; }
    bool getDeleteNodeWhenDone() const { return m_deleteNodeWhenDone; }
    bool isHitTestEnabled() const { return m_hitTest; }

private:
    void updateDerived();
    // Whether the node's box touches a living game character other than the shooter's; the first one
    // touched takes the damage.
    bool hitsCharacter(irr::scene::ISceneNode* node);

    irr::core::vector3df m_start;
    irr::core::vector3df m_end;
    irr::u32 m_timeForWay;
    bool m_loop;
    irr::core::vector3df m_direction;
    irr::f32 m_wayLength = 0;
    irr::f32 m_speed = 0;
    irr::u32 m_startTime;
    bool m_removeWhenDone;
    bool m_animateCameraTarget;
    bool m_deleteNodeWhenDone;
    // Not held: the scene manager owns the node that owns this behaviour.
    irr::scene::ISceneManager* m_smgr;
    bool m_hitTest = false;
    // Only compared, never used: the shooter may be gone while its bullet flies.
    const irr::scene::ISceneNode* m_shooter = nullptr;
    irr::s32 m_damage = 0;
};

} // namespace velk
