#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// Orbits the product camera it is attached to around the camera's target at a fixed distance, driven
// by the mouse: by default only while the left button is held (the orbit speed follows how far the
// pointer was dragged from where the button went down), otherwise with the cursor captured at the
// window's centre. Orbits only while its camera is the scene's active camera. The mouse wheel brings
// the camera nearer (forwards) or takes it further away, each notch by a tenth, between the wheel's
// nearest and furthest factors of the radius (a tenth and ten times by default), and never nearer
// than the camera's near plane or beyond its far plane.
class CVelkAnimatorCameraModelViewer : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    CVelkAnimatorCameraModelViewer(irr::scene::ISceneManager* smgr, irr::gui::ICursorControl* cursorControl);
    ~CVelkAnimatorCameraModelViewer() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    bool OnEvent(const irr::SEvent& event) override;
    bool isEventReceiverEnabled() const override { return true; }
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_CAMERA_MODEL_VIEWER);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    // Three circles of the orbit's radius around the camera's target, one in each axis plane.
    void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                       irr::video::SColor color) override;

    irr::f32 getRotateSpeed() const { return m_rotateSpeed; }
    void setRotateSpeed(irr::f32 speed) { m_rotateSpeed = speed; }
    irr::f32 getRadius() const { return m_radius; }
    void setRadius(irr::f32 radius) { m_radius = radius; }
    // The distance the wheel has set, as a factor of the radius (1 before the wheel turned).
    irr::f32 getZoom() const { return m_zoom; }
    // Keeps the camera `distance` away from its target from the next frame on, as far as the wheel's
    // limits allow: a camera put back where it was (after a reload) stays as near as it was.
    void keepDistance(irr::f32 distance);
    // How near and how far the wheel may take the camera, as factors of the radius: the nearest at
    // most 1, the furthest at least 1. Values outside are not taken (setWheelLimits returns false).
    irr::f32 getWheelNearest() const { return m_wheelNearest; }
    irr::f32 getWheelFurthest() const { return m_wheelFurthest; }
    bool setWheelLimits(irr::f32 nearest, irr::f32 furthest);
    static bool isWheelNearest(irr::f32 nearest);
    static bool isWheelFurthest(irr::f32 furthest);
    static constexpr irr::f32 DEFAULT_WHEEL_NEAREST = 0.1f;
    static constexpr irr::f32 DEFAULT_WHEEL_FURTHEST = 10.0f;
    // The factor one notch of the wheel forwards multiplies the distance by.
    static constexpr irr::f32 ZOOM_STEP = 0.9f;
    bool getVerticalMovement() const { return !m_noVerticalMovement; }
    void setVerticalMovement(bool allow) { m_noVerticalMovement = !allow; }
    bool getLookOnlyWhenMouseDown() const { return m_lookOnlyWhenMouseDown; }
    void setLookOnlyWhenMouseDown(bool onlyWhenDown) { m_lookOnlyWhenMouseDown = onlyWhenDown; }

private:
    irr::gui::ICursorControl* m_cursorControl;
    irr::scene::ISceneManager* m_smgr;
    irr::f32 m_rotateSpeed = 300.0f;
    irr::f32 m_radius = 100.0f;
    bool m_noVerticalMovement = false;
    bool m_lookOnlyWhenMouseDown = true;
    irr::core::position2df m_cursorPos;
    irr::core::position2df m_referenceCursor;
    irr::core::position2df m_pressPos;
    bool m_mouseDown = false;
    // Wheel notches not yet applied, and the factor of the radius they made so far.
    irr::f32 m_wheel = 0;
    irr::f32 m_zoom = 1;
    irr::f32 m_wheelNearest = DEFAULT_WHEEL_NEAREST;
    irr::f32 m_wheelFurthest = DEFAULT_WHEEL_FURTHEST;
    bool m_firstUpdate = true;
    bool m_wasInactive = true;
    irr::u32 m_lastTime = 0;
};

} // namespace velk
