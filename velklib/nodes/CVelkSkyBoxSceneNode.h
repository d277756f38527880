#pragma once

#include "velklib/nodes/CVelkMeshSceneNode.h"

namespace velk
{

// Six textured faces drawn around the active camera before everything else. The node builds a cube of
// its own; a stored sky box brings its faces (and their textures) as its document mesh.
class CVelkSkyBoxSceneNode : public CVelkMeshSceneNode
{
public:
    CVelkSkyBoxSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id);

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_SKY_BOX; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    // Face textures must not bleed over the cube's edges, so every face clamps its first layer.
    void setOwnedMesh(irr::scene::SMesh* mesh) override;

    // The cube of a new sky box: faces front, left, back, right, top, bottom. The caller owns it.
    static irr::scene::SMesh* createCubeMesh();
    // The face an orthogonal camera looking along `direction` sees: the one of the direction's largest
    // component (ties go to x, then y).
    static irr::u32 faceSeenAlong(const irr::core::vector3df& direction);

private:
    void renderOrthogonal(irr::video::IVideoDriver* driver, const irr::scene::ICameraSceneNode* camera);
};

} // namespace velk
