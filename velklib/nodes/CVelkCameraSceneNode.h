#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// The camera an author places in a scene: a perspective camera whose aspect ratio can follow the
// render target, with an "Active" flag that picks the scene's start camera. Input events reach its
// behaviours, which is how camera controllers steer it.
class CVelkCameraSceneNode : public irr::scene::ICameraSceneNode, public IVelkSerializationSupport
{
public:
    // The named aspect ratios offered to authors; index 0 means "follow the render target".
    static constexpr irr::u32 NAMED_ASPECT_RATIO_COUNT = 7;
    static const char* const ASPECT_RATIO_NAMES[NAMED_ASPECT_RATIO_COUNT + 1];
    static const irr::f32 ASPECT_RATIO_VALUES[NAMED_ASPECT_RATIO_COUNT];

    CVelkCameraSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                         const irr::core::vector3df& position = irr::core::vector3df(0, 0, 0),
                         const irr::core::vector3df& lookat = irr::core::vector3df(0, 0, 100));

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::video::SMaterial& getMaterial(irr::u32) override { return m_iconMaterial; }
    irr::u32 getMaterialCount() const override { return 1; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_CAMERA; }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void setProjectionMatrix(const irr::core::matrix4& projection, bool isOrthogonal = false) override;
    const irr::core::matrix4& getProjectionMatrix() const override { return m_projection; }
    const irr::core::matrix4& getViewMatrix() const override { return m_view; }
    void setViewMatrixAffector(const irr::core::matrix4& affector) override { m_affector = affector; }
    const irr::core::matrix4& getViewMatrixAffector() const override { return m_affector; }
    bool OnEvent(const irr::SEvent& event) override;
    void setTarget(const irr::core::vector3df& target) override;
    void setRotation(const irr::core::vector3df& rotation) override;
    const irr::core::vector3df& getTarget() const override { return m_target; }
    void setUpVector(const irr::core::vector3df& up) override { m_upVector = up; }
    const irr::core::vector3df& getUpVector() const override { return m_upVector; }
    irr::f32 getNearValue() const override { return m_near; }
    irr::f32 getFarValue() const override { return m_far; }
    irr::f32 getAspectRatio() const override { return m_aspect; }
    irr::f32 getFOV() const override { return m_fovy; }
    void setNearValue(irr::f32 zn) override;
    void setFarValue(irr::f32 zf) override;
    void setAspectRatio(irr::f32 aspect) override;
    void setFOV(irr::f32 fovy) override;
    const irr::scene::SViewFrustum* getViewFrustum() const override { return &m_viewArea; }
    void setInputReceiverEnabled(bool enabled) override { m_inputReceiverEnabled = enabled; }
    bool isInputReceiverEnabled() const override { return m_inputReceiverEnabled; }
    void bindTargetAndRotation(bool bound) override { m_targetAndRotationBound = bound; }
    bool getTargetAndRotationBinding() const override { return m_targetAndRotationBound; }

    // The box becomes a cube of edge (width + height) / 3 around the camera; zero sizes count as 1.
    virtual void setIconSize(irr::u32 width, irr::u32 height);

    void describe(CVelkArchive& ar) override;
    bool storesMaterials() const override { return false; }

    bool getActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    bool isAutomaticAspectRatio() const { return m_automaticAspectRatio; }
    void setAutomaticAspectRatio(bool automatic) { m_automaticAspectRatio = automatic; }
    // Index of the named aspect ratio matching the current one; 0 when automatic or none matches.
    irr::u32 getNamedAspectRatioIndex() const;

    // Takes the aspect ratio from the render target now (1.3333334 when there is none).
    void updateAutomaticAspectRatio();
    // View matrix and frustum from the absolute position, the target and the up vector.
    void recalculateViewArea();

private:
    void recalculateProjectionMatrix();

    irr::core::vector3df m_target;
    irr::core::vector3df m_upVector{0, 1, 0};
    irr::f32 m_fovy = irr::core::PI / 2.5f;
    irr::f32 m_aspect = 4.0f / 3.0f;
    irr::f32 m_near = 1.0f;
    irr::f32 m_far = 3000.0f;
    irr::core::matrix4 m_projection;
    irr::core::matrix4 m_view;
    irr::core::matrix4 m_affector;
    irr::scene::SViewFrustum m_viewArea;
    bool m_inputReceiverEnabled = true;
    bool m_targetAndRotationBound = false;
    bool m_automaticAspectRatio = true;
    bool m_active = false;
    irr::core::aabbox3df m_box;
    irr::video::SMaterial m_iconMaterial;
};

} // namespace velk
