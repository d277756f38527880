#pragma once

#include <irrlicht.h>

namespace velk
{

// Updates the absolute transformation of `node` and then of everything below it.
void updateAbsolutePositions(irr::scene::ISceneNode* node);

// A joint of a skinned mesh shown as a scene node, so that other nodes can hang on it (a sword in a
// hand) and code can read or set its pose. The stock engine keeps its own bone node and the
// operations that move poses between bones and mesh out of its public interface, so they are here.
class CVelkBoneSceneNode : public irr::scene::IBoneSceneNode
{
public:
    CVelkBoneSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                       irr::u32 boneIndex, const char* boneName);

    irr::u32 getBoneIndex() const override { return m_boneIndex; }
    bool setAnimationMode(irr::scene::E_BONE_ANIMATION_MODE mode) override;
    irr::scene::E_BONE_ANIMATION_MODE getAnimationMode() const override { return m_animationMode; }
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    // Bones follow their mesh: only their behaviours and children are animated here, the pose comes
    // from the mesh or from whoever controls the bone.
    void OnAnimate(irr::u32 timeMs) override;
    void setSkinningSpace(irr::scene::E_BONE_SKINNING_SPACE space) override { m_skinningSpace = space; }
    irr::scene::E_BONE_SKINNING_SPACE getSkinningSpace() const override { return m_skinningSpace; }
    void updateAbsolutePositionOfAllChildren() override;

private:
    irr::u32 m_boneIndex;
    irr::scene::E_BONE_ANIMATION_MODE m_animationMode = irr::scene::EBAM_AUTOMATIC;
    irr::scene::E_BONE_SKINNING_SPACE m_skinningSpace = irr::scene::EBSS_LOCAL;
    irr::core::aabbox3df m_box;
};

// Creates one bone node per joint of `mesh` (index i for joint i), each under the bone of its parent
// joint, the root joints' bones under `node`. `bones` receives them in joint order; the scene tree
// holds the only reference to each.
void addJoints(irr::scene::ISkinnedMesh* mesh, irr::core::array<irr::scene::IBoneSceneNode*>& bones,
               irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr);

// Copies the joints' current local poses into their bones. Bones that are missing (null or beyond
// the array) are passed over.
void recoverJointsFromMesh(irr::scene::ISkinnedMesh* mesh,
                           const irr::core::array<irr::scene::IBoneSceneNode*>& bones);

// Makes the bones' poses the joints' local poses for the next `skinMesh`, which then skins with them
// even when the mesh was last animated at the same frame. Joints without a bone keep their pose.
void transferJointsToMesh(irr::scene::ISkinnedMesh* mesh,
                          const irr::core::array<irr::scene::IBoneSceneNode*>& bones);

} // namespace velk
