#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/behaviours/TriggerSupport.h"

namespace velk
{

// Runs its action list when the active camera, or a chosen node, comes nearer to its node than a
// distance, or goes away again. The list runs with that other node as its current node.
class CVelkAnimatorOnCollide : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    enum ETriggeredWhen : irr::s32
    {
        ENTERS_RADIUS = 0,
        LEAVES_RADIUS = 1,
    };
    enum ENearToWhat : irr::s32
    {
        NEAR_ACTIVE_CAMERA = 0,
        NEAR_SCENE_NODE = 1,
    };
    // The attribute names of the two enumerations, each ended by a null entry.
    static const char* const TRIGGERED_WHEN_NAMES[];
    static const char* const NEAR_TO_WHAT_NAMES[];

    explicit CVelkAnimatorOnCollide(irr::scene::ISceneManager* smgr);
    ~CVelkAnimatorOnCollide() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_ON_COLLIDE);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    // A level circle of the radius around the node, in 16 segments.
    void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                       irr::video::SColor color) override;

    irr::s32 getTriggeredWhen() const { return m_triggeredWhen; }
    void setTriggeredWhen(irr::s32 when) { m_triggeredWhen = when; }
    irr::s32 getNearToWhat() const { return m_nearToWhat; }
    void setNearToWhat(irr::s32 what) { m_nearToWhat = what; }
    irr::f32 getDistance() const { return m_distance; }
    void setDistance(irr::f32 distance) { m_distance = distance; }
    irr::s32 getNodeId() const { return m_nodeId; }
    irr::scene::ISceneManager* getSceneManager() const { return m_smgr; }
    void setNodeId(irr::s32 id) { m_nodeId = id; }
    IVelkActionList* getAction() const { return m_action; }
    void setAction(IVelkActionList* list) { holdActionList(m_action, list); }
    bool wasNear() const { return m_wasNear; }

private:
    irr::scene::ISceneManager* m_smgr;
    irr::s32 m_triggeredWhen = ENTERS_RADIUS;
    irr::s32 m_nearToWhat = NEAR_ACTIVE_CAMERA;
    irr::f32 m_distance = 10;
    irr::s32 m_nodeId = -1;
    IVelkActionList* m_action = nullptr;
    bool m_wasNear = false;
};

} // namespace velk
