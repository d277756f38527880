#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

class CVelkPathSceneNode;

// Moves its node along a path node, found by name, in a given time; optionally turns the node (or a
// camera's target) into the direction of movement. A camera can wait until it is the active camera
// before it moves. At the end of an open path the run starts again, stops, or hands over to another
// camera.
class CVelkAnimatorFollowPath : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    enum EWhenEndReached : irr::u8
    {
        START_AGAIN = 0,
        STOP = 1,
        SWITCH_TO_CAMERA = 2,
    };
    // The attribute names of the end modes, ended by a null entry.
    static const char* const END_MODE_NAMES[];

    explicit CVelkAnimatorFollowPath(irr::scene::ISceneManager* smgr);
    ~CVelkAnimatorFollowPath() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_FOLLOW_PATH);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    CVelkPathSceneNode* getPathNode() const { return livePath(m_node); }
    const irr::core::stringc& getPathToFollow() const { return m_pathToFollow; }
    void setPathToFollow(const irr::core::stringc& name) { m_pathToFollow = name; }
    irr::s32 getTimeNeeded() const { return m_timeNeeded; }
    void setTimeNeeded(irr::s32 ms) { m_timeNeeded = ms; }
    bool getLookIntoMovementDirection() const { return m_lookIntoMovementDirection; }
    void setLookIntoMovementDirection(bool look) { m_lookIntoMovementDirection = look; }
    bool getOnlyMoveWhenCameraActive() const { return m_onlyMoveWhenCameraActive; }
    void setOnlyMoveWhenCameraActive(bool wait) { m_onlyMoveWhenCameraActive = wait; }
    const irr::core::vector3df& getAdditionalRotation() const { return m_additionalRotation; }
    void setAdditionalRotation(const irr::core::vector3df& rotation) { m_additionalRotation = rotation; }
    irr::u8 getWhenEndReached() const { return m_whenEndReached; }
    void setWhenEndReached(irr::u8 mode) { m_whenEndReached = mode; }
    const irr::core::stringc& getCamera() const { return m_camera; }
    void setCamera(const irr::core::stringc& name) { m_camera = name; }
    irr::s32 getTimeDisplacement() const { return m_timeDisplacement; }
    void setTimeDisplacement(irr::s32 ms) { m_timeDisplacement = ms; }

private:
    // Binds `path` for the behaviour of `node`.
    void bindPath(CVelkPathSceneNode* path, const irr::scene::ISceneNode* node);
    // The bound path as far as it is known to be alive for the behaviour of `node`.
    CVelkPathSceneNode* livePath(const irr::scene::ISceneNode* node) const;
    // Makes the named camera the active one (never while the scene is being edited).
    void switchCamera();

    // Not held: the scene manager owns the node that owns this behaviour.
    irr::scene::ISceneManager* m_smgr;
    irr::s32 m_timeNeeded = 5000;
    bool m_lookIntoMovementDirection = false;
    irr::core::stringc m_pathToFollow;
    bool m_onlyMoveWhenCameraActive = true;
    irr::core::vector3df m_additionalRotation;
    irr::u8 m_whenEndReached = START_AGAIN;
    irr::core::stringc m_camera;
    irr::s32 m_timeDisplacement = 0;
    // Engine time of the path's start; 0 while unset.
    irr::u32 m_timeBase = 0;
    // The node of the last frame (only compared) and whether it is a camera of ours.
    const irr::scene::ISceneNode* m_node = nullptr;
    bool m_nodeIsCamera = false;
    // Held, unless it is the node itself or one of its parents (see bindPath).
    CVelkPathSceneNode* m_pathNode = nullptr;
    bool m_pathHeld = false;
    bool m_wasInactive = true;
    bool m_endHandled = false;
};

} // namespace velk
