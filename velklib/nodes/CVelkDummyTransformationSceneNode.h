#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// An invisible grouping node placed by a stored matrix rather than by position, rotation and scale:
// its children inherit that matrix, and the node's own position, rotation and scale play no part.
class CVelkDummyTransformationSceneNode : public irr::scene::IDummyTransformationSceneNode,
                                          public IVelkSerializationSupport
{
public:
    CVelkDummyTransformationSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr,
                                      irr::s32 id);

    void render() override {}
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::core::matrix4 getRelativeTransformation() const override { return m_matrix; }
    irr::core::matrix4& getRelativeTransformationMatrix() override { return m_matrix; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_DUMMY_TRANSFORMATION; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    // Only the name and the visible flag, whatever the options: the placement is the matrix.
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

private:
    irr::core::aabbox3df m_box{-1, -1, -1, 1, 1, 1};
    irr::core::matrix4 m_matrix;
};

} // namespace velk
