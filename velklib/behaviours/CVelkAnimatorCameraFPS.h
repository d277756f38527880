#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// Walks or flies the product camera it is attached to with the keys of its key map and turns it with
// the mouse, first-person style: either with the cursor captured at the window's centre or only while
// the left button is held. Works only while its camera is the scene's active camera.
class CVelkAnimatorCameraFPS : public irr::scene::ISceneNodeAnimatorCameraFPS, public IVelkBehaviour
{
public:
    CVelkAnimatorCameraFPS(irr::scene::ISceneManager* smgr, irr::gui::ICursorControl* cursorControl);
    ~CVelkAnimatorCameraFPS() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    bool OnEvent(const irr::SEvent& event) override;
    bool isEventReceiverEnabled() const override { return true; }
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_CAMERA_FPS);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    irr::f32 getMoveSpeed() const override { return m_moveSpeed; }
    void setMoveSpeed(irr::f32 moveSpeed) override { m_moveSpeed = moveSpeed; }
    irr::f32 getRotateSpeed() const override { return m_rotateSpeed; }
    void setRotateSpeed(irr::f32 rotateSpeed) override { m_rotateSpeed = rotateSpeed; }
    // Replaces the key map; entries for actions beyond jumping are left out.
    void setKeyMap(irr::SKeyMap* map, irr::u32 count) override;
    void setKeyMap(const irr::core::array<irr::SKeyMap>& keymap) override;
    const irr::core::array<irr::SKeyMap>& getKeyMap() const override { return m_keyMap; }
    // True lets the camera fly where it looks; false keeps its walking level.
    void setVerticalMovement(bool allow) override { m_noVerticalMovement = !allow; }
    // Turns the vertical sense of looking round (moving the mouse down looks up).
    void setInvertMouse(bool invert) override { m_mouseYDirection = invert ? -1.0f : 1.0f; }

    bool getLookOnlyWhenMouseDown() const { return m_lookOnlyWhenMouseDown; }
    void setLookOnlyWhenMouseDown(bool onlyWhenDown) { m_lookOnlyWhenMouseDown = onlyWhenDown; }
    irr::f32 getMaxVerticalAngle() const { return m_maxVerticalAngle; }
    void setMaxVerticalAngle(irr::f32 angle) { m_maxVerticalAngle = angle; }
    irr::f32 getJumpSpeed() const { return m_jumpSpeed; }
    void setJumpSpeed(irr::f32 speed) { m_jumpSpeed = speed; }
    bool getVerticalMovement() const { return !m_noVerticalMovement; }

private:
    // The actions a key can hold down: forward, backward, strafe left, strafe right, jump.
    static constexpr irr::u32 ACTION_COUNT = irr::EKA_JUMP_UP + 1;

    irr::gui::ICursorControl* m_cursorControl;
    irr::scene::ISceneManager* m_smgr;
    irr::f32 m_maxVerticalAngle = 88.0f;
    irr::f32 m_moveSpeed = 0.1f;
    irr::f32 m_rotateSpeed = 300.0f;
    irr::f32 m_jumpSpeed = 0.0f;
    bool m_noVerticalMovement = false;
    bool m_lookOnlyWhenMouseDown = false;
    irr::f32 m_mouseYDirection = 1.0f;
    irr::core::array<irr::SKeyMap> m_keyMap;
    bool m_cursorKeys[ACTION_COUNT] = {};
    irr::core::position2df m_cursorPos;
    irr::core::position2df m_centerCursor;
    irr::core::position2df m_lastCursor;
    bool m_mouseDown = false;
    bool m_firstUpdate = true;
    irr::u32 m_lastTime = 0;
};

} // namespace velk
