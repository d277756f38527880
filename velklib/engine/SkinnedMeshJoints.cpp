/*
 * Shows the joints of a skinned mesh as a tree of scene nodes and copies poses between the two in
 * either direction. addJoints builds the tree; after that recoverJointsFromMesh writes joint poses
 * into bones, and transferJointsToMesh writes bone poses into joints. Both copies pair bone i with
 * joint i, so the array has to stay in joint order. The poses copied are local to the parent, and
 * absolute positions are worked out from them.
 */
#include "velklib/engine/SkinnedMeshJoints.h"

using namespace irr;

namespace velk
{

void updateAbsolutePositions(scene::ISceneNode* node)
{
    // The node goes first because a child's absolute transformation is computed from its parent's.
    node->updateAbsolutePosition();
    for (scene::ISceneNode* child : node->getChildren())
        updateAbsolutePositions(child);
}

namespace
{

// Finds the parent by searching the child lists of the other joints for this joint's pointer; -1
// marks a root joint.
s32 parentJointOf(const core::array<scene::ISkinnedMesh::SJoint*>& joints, u32 index)
{
    for (u32 j = 0; j < joints.size(); ++j)
    {
        if (j == index)
            continue;
        const core::array<scene::ISkinnedMesh::SJoint*>& children = joints[j]->Children;
        for (u32 c = 0; c < children.size(); ++c)
        {
            if (children[c] == joints[index])
                return static_cast<s32>(j);
        }
    }
    return -1;
}
} // namespace

CVelkBoneSceneNode::CVelkBoneSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                       u32 boneIndex, const char* boneName)
    : scene::IBoneSceneNode(parent, mgr, id), m_boneIndex(boneIndex)
{
    setName(boneName);
}

bool CVelkBoneSceneNode::setAnimationMode(scene::E_BONE_ANIMATION_MODE mode)
{
    m_animationMode = mode;
    return true;
}

void CVelkBoneSceneNode::OnAnimate(u32 timeMs)
{
    // A hidden bone stops here, so neither its behaviours nor the nodes hung on it are animated.
    if (!IsVisible)
        return;
    for (scene::ISceneNodeAnimator* animator : Animators)
        animator->animateNode(this, timeMs);
    for (scene::ISceneNode* child : Children)
        child->OnAnimate(timeMs);
}

void CVelkBoneSceneNode::updateAbsolutePositionOfAllChildren()
{
    updateAbsolutePositions(this);
}

void addJoints(scene::ISkinnedMesh* mesh, core::array<scene::IBoneSceneNode*>& bones, scene::ISceneNode* node,
               scene::ISceneManager* smgr)
{
    const core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
    const u32 first = bones.size();
    for (u32 i = 0; i < joints.size(); ++i)
        bones.push_back(new CVelkBoneSceneNode(nullptr, smgr, 0, i, joints[i]->Name.c_str()));
    // Hanging takes a second pass, since a parent joint may come later in the array than its child
    // and its bone must exist first.
    for (u32 i = 0; i < joints.size(); ++i)
    {
        const s32 parent = parentJointOf(joints, i);
        scene::IBoneSceneNode* bone = bones[first + i];
        bone->setParent(parent >= 0 ? bones[first + static_cast<u32>(parent)] : node);
        // The tree took its own reference in setParent, so the creating one can go; the pointers
        // in `bones` are not counted.
        bone->drop();
    }
}

void recoverJointsFromMesh(scene::ISkinnedMesh* mesh, const core::array<scene::IBoneSceneNode*>& bones)
{
    const core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
    for (u32 i = 0; i < joints.size() && i < bones.size(); ++i)
    {
        scene::IBoneSceneNode* bone = bones[i];
        if (!bone)
            continue;
        const core::matrix4& pose = joints[i]->LocalAnimatedMatrix;
        bone->setPosition(pose.getTranslation());
        bone->setRotation(pose.getRotationDegrees());
        bone->setScale(pose.getScale());
        bone->updateAbsolutePosition();
    }
}

void transferJointsToMesh(scene::ISkinnedMesh* mesh, const core::array<scene::IBoneSceneNode*>& bones)
{
    // The mesh skips animating and skinning a frame it has just done. Animating with blend 0 moves no
    // joint but forgets that frame; of two different frames at least the second is always new. This
    // comes first so that nothing it does can overwrite the poses set below.
    mesh->animateMesh(-1.0f, 0.0f);
    mesh->animateMesh(-2.0f, 0.0f);
    const core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
    for (u32 i = 0; i < joints.size() && i < bones.size(); ++i)
    {
        const scene::IBoneSceneNode* bone = bones[i];
        if (!bone)
            continue;
        core::matrix4& pose = joints[i]->LocalAnimatedMatrix;
        // The setters below write only their own elements, so the rest must be reset first.
        pose.makeIdentity();
        pose.setRotationDegrees(bone->getRotation());
        pose.setTranslation(bone->getPosition());
        // Multiplying the scale in from the right makes it act first: a point is scaled, then
        // rotated, then moved.
        pose *= core::matrix4().setScale(bone->getScale());
    }
}

} // namespace velk
