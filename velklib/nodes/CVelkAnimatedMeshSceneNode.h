#pragma once

#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// An animated mesh placed in a scene, normally a skinned character. It plays a frame range of the
// mesh in a loop or once; the range is chosen by frames or by the name of one of the mesh's named
// ranges. The frame follows from the engine time and the time the range started, so the same time
// always shows the same frame. Joints become child bone nodes when someone asks for them.
class CVelkAnimatedMeshSceneNode : public irr::scene::IAnimatedMeshSceneNode, public IVelkSerializationSupport
{
public:
    CVelkAnimatedMeshSceneNode(irr::scene::IAnimatedMesh* mesh, irr::scene::ISceneNode* parent,
                               irr::scene::ISceneManager* mgr, irr::s32 id,
                               const irr::core::vector3df& position = irr::core::vector3df(0, 0, 0),
                               const irr::core::vector3df& rotation = irr::core::vector3df(0, 0, 0),
                               const irr::core::vector3df& scale = irr::core::vector3df(1, 1, 1));
    ~CVelkAnimatedMeshSceneNode() override;

    void OnRegisterSceneNode() override;
    // Picks the frame for `timeMs`, then runs the behaviours and animates the children.
    void OnAnimate(irr::u32 timeMs) override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::video::SMaterial& getMaterial(irr::u32 i) override;
    irr::u32 getMaterialCount() const override { return m_materials.size(); }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_ANIMATED_MESH; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;
    // A shadow is released when removed; a bone that is removed is no longer handed out.
    bool removeChild(irr::scene::ISceneNode* child) override;
    // Forgets the shadow and the bones along with the other children.
    void removeAll() override;

    void setCurrentFrame(irr::f32 frame) override;
    // Clamps the range into the mesh's frames (swapping a reversed one) and restarts it at its start
    // frame. False without a mesh.
    bool setFrameLoop(irr::s32 begin, irr::s32 end) override;
    // Frames per millisecond, negative to play backwards.
    void setAnimationSpeed(irr::f32 framesPerMillisecond) override { m_speed = framesPerMillisecond; }
    irr::f32 getAnimationSpeed() const override { return m_speed; }
    // Null when the driver has no stencil buffer, or when the node already has a shadow.
    irr::scene::IShadowVolumeSceneNode*
    addShadowVolumeSceneNode(const irr::scene::IMesh* shadowMesh = nullptr, irr::s32 id = -1,
                             bool zfailmethod = true, irr::f32 infinity = 1000.0f) override;
    irr::scene::IBoneSceneNode* getJointNode(irr::u32 jointID) override;
    irr::scene::IBoneSceneNode* getJointNode(const irr::c8* jointName) override;
    irr::u32 getJointCount() const override;
    bool setMD2Animation(irr::scene::EMD2_ANIMATION_TYPE anim) override;
    bool setMD2Animation(const irr::c8* animationName) override;
    irr::f32 getFrameNr() const override { return m_currentFrame; }
    irr::s32 getStartFrame() const override { return m_startFrame; }
    irr::s32 getEndFrame() const override { return m_endFrame; }
    void setLoopMode(bool playAnimationLooped) override { m_looping = playAnimationLooped; }
    bool getLoopMode() const override { return m_looping; }
    void setAnimationEndCallback(irr::scene::IAnimationEndCallBack* callback = nullptr) override;
    void setReadOnlyMaterials(bool readonly) override { m_readOnlyMaterials = readonly; }
    bool isReadOnlyMaterials() const override { return m_readOnlyMaterials; }
    // A null mesh is ignored. Takes the mesh's box and materials and plays all its frames.
    void setMesh(irr::scene::IAnimatedMesh* mesh) override;
    irr::scene::IAnimatedMesh* getMesh() override { return m_mesh; }
    // Tags are not kept: always null.
    const irr::scene::SMD3QuaternionTag* getMD3TagTransformation(const irr::core::stringc& tagname) override;
    void setJointMode(irr::scene::E_JOINT_UPDATE_ON_RENDER mode) override;
    // Seconds; 0 is ignored. Blending between poses needs the joints, so this takes control of them.
    void setTransitionTime(irr::f32 seconds) override;
    void animateJoints(bool calculateAbsolutePositions = true) override;
    void setRenderFromIdentity(bool on) override { m_renderFromIdentity = on; }

    void describe(CVelkArchive& ar) override;

    // The mesh as a skinned mesh; null for other kinds of mesh.
    irr::scene::ISkinnedMesh* getSkinnedMesh() const;
    // The first of the mesh's named ranges whose frames, clamped into the mesh, are the frame loop;
    // null when there is none.
    const SNamedAnimationRange* getCurrentRange() const;
    irr::scene::E_JOINT_UPDATE_ON_RENDER getJointMode() const { return m_jointMode; }
    irr::u32 getTransitionTime() const { return m_transitionTime; }
    irr::u32 getBeginTime() const { return m_beginTime; }
    // Render passes since the last registration.
    irr::s32 getPassCount() const { return m_passCount; }

private:
    void beginTransition();
    void createJointNodes();
    // Takes the bones out of the tree and lets go of them.
    void releaseJointNodes();
    // The frame shown at `timeMs`; calls the end callback when a range played once is over.
    irr::f32 frameAt(irr::u32 timeMs);
    // The mesh to draw at the current frame: the skinned mesh posed for it, or the mesh of that frame.
    irr::scene::IMesh* getMeshForCurrentFrame();
    bool isTransparent(const irr::video::SMaterial& material) const;
    irr::s32 lastFrame() const;

    irr::scene::IAnimatedMesh* m_mesh = nullptr;
    irr::core::array<irr::video::SMaterial> m_materials;
    // Handed out for indices that name no material, so that writes through it change nothing else.
    irr::video::SMaterial m_missingMaterial;
    irr::core::aabbox3df m_box{-1, -1, -1, 1, 1, 1};
    irr::s32 m_startFrame = 0;
    irr::s32 m_endFrame = 0;
    irr::f32 m_speed = 0.25f;
    irr::f32 m_currentFrame = 0;
    irr::u32 m_beginTime = 0;
    bool m_looping = true;
    bool m_readOnlyMaterials = false;
    bool m_renderFromIdentity = false;
    irr::scene::E_JOINT_UPDATE_ON_RENDER m_jointMode = irr::scene::EJUOR_NONE;
    bool m_jointsUsed = false;
    // Counted; an entry is null once its bone was removed as a child of this node.
    irr::core::array<irr::scene::IBoneSceneNode*> m_jointNodes;
    irr::u32 m_transitionTime = 0;
    irr::f32 m_transiting = 0;
    irr::f32 m_transitionBlend = 0;
    irr::core::array<irr::core::matrix4> m_savedJointPoses;
    irr::scene::IAnimationEndCallBack* m_endCallback = nullptr;
    irr::s32 m_passCount = 0;
    irr::scene::IShadowVolumeSceneNode* m_shadow = nullptr;
};

} // namespace velk
