#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// A textured rectangle that turns towards the active camera: trees, light flares, signs. A vertical
// billboard keeps its vertical edge along the world's y axis and only turns around it.
class CVelkBillboardSceneNode : public irr::scene::IBillboardSceneNode, public IVelkSerializationSupport
{
public:
    CVelkBillboardSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                            const irr::core::vector3df& position, const irr::core::dimension2df& size,
                            irr::video::SColor colorTop = irr::video::SColor(0xFFFFFFFF),
                            irr::video::SColor colorBottom = irr::video::SColor(0xFFFFFFFF));

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::video::SMaterial& getMaterial(irr::u32) override { return m_material; }
    irr::u32 getMaterialCount() const override { return 1; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_BILLBOARD; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    // A zero width or height becomes 1; the box follows the size as passed.
    void setSize(const irr::core::dimension2df& size) override;
    // The billboard is a rectangle: the bottom edge's width is its width.
    void setSize(irr::f32 height, irr::f32 bottomEdgeWidth, irr::f32 topEdgeWidth) override;
    const irr::core::dimension2df& getSize() const override { return m_size; }
    void getSize(irr::f32& height, irr::f32& bottomEdgeWidth, irr::f32& topEdgeWidth) const override;
    void setColor(const irr::video::SColor& overallColor) override;
    void setColor(const irr::video::SColor& topColor, const irr::video::SColor& bottomColor) override;
    void getColor(irr::video::SColor& topColor, irr::video::SColor& bottomColor) const override;

    void describe(CVelkArchive& ar) override;

    bool getOccludesLight() const { return m_occludesLight; }
    void setOccludesLight(bool occludes) { m_occludesLight = occludes; }
    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical) { m_vertical = vertical; }
    // The four corners as the last render placed them.
    const irr::video::S3DVertex* getVertices() const { return m_vertices; }

private:
    irr::core::dimension2df m_size;
    irr::core::aabbox3df m_box;
    irr::video::SMaterial m_material;
    irr::video::S3DVertex m_vertices[4];
    bool m_occludesLight = false;
    bool m_vertical = false;
};

} // namespace velk
