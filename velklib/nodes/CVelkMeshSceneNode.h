#pragma once

#include "velklib/nodes/CVelkMetaDataContainer.h"
#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

#include <memory>

namespace velk
{

// A static mesh placed in a scene. Its mesh normally lives in the document (the document mesh); a
// script may later show another mesh, but the document mesh keeps deciding the materials.
class CVelkMeshSceneNode : public irr::scene::IMeshSceneNode,
                           public IVelkSerializationSupport,
                           public CVelkMetaDataContainer
{
public:
    CVelkMeshSceneNode(irr::scene::IMesh* mesh, irr::scene::ISceneNode* parent,
                       irr::scene::ISceneManager* mgr, irr::s32 id,
                       const irr::core::vector3df& position = irr::core::vector3df(0, 0, 0),
                       const irr::core::vector3df& rotation = irr::core::vector3df(0, 0, 0),
                       const irr::core::vector3df& scale = irr::core::vector3df(1, 1, 1));
    ~CVelkMeshSceneNode() override;

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override;
    irr::video::SMaterial& getMaterial(irr::u32 i) override;
    irr::u32 getMaterialCount() const override;
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_MESH; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    // A null mesh is ignored. The node takes its own copies of the new mesh's materials; the document
    // mesh stays.
    void setMesh(irr::scene::IMesh* mesh) override;
    irr::scene::IMesh* getMesh() override { return m_mesh; }
    void setReadOnlyMaterials(bool readonly) override { m_readOnlyMaterials = readonly; }
    bool isReadOnlyMaterials() const override { return m_readOnlyMaterials; }
    // Shadow volumes are not part of the product's scenes.
    irr::scene::IShadowVolumeSceneNode*
    addShadowVolumeSceneNode(const irr::scene::IMesh* shadowMesh = nullptr, irr::s32 id = -1,
                             bool zfailmethod = true, irr::f32 infinity = 1000.0f) override;

    // Makes `mesh` both the rendered mesh and the document mesh (the node takes a reference for each
    // role) and drops the material copies.
    virtual void setOwnedMesh(irr::scene::SMesh* mesh);
    irr::scene::SMesh* getDocumentMesh() const { return m_documentMesh; }

    void describe(CVelkArchive& ar) override;
    bool storesMaterials() const override;

    bool getCollision() const { return m_collision; }
    void setCollision(bool collision) { m_collision = collision; }
    bool getOccludesLight() const { return m_occludesLight; }
    void setOccludesLight(bool occludes) { m_occludesLight = occludes; }
    bool getReservedFlag() const { return m_reservedFlag; }
    const irr::core::stringc& getMeshSourceName() const { return m_meshSourceName; }
    void setMeshSourceName(const irr::core::stringc& name) { m_meshSourceName = name; }
    // Render passes since the last registration.
    irr::s32 getPassCount() const { return m_passCount; }

protected:
    // Copies what a clone shares with its source beyond the engine's members: flags and materials.
    void copyMeshStateTo(CVelkMeshSceneNode* clone, irr::scene::ISceneManager* manager) const;
    // The material drawn for buffer `i` of the rendered mesh.
    const irr::video::SMaterial& drawnMaterial(irr::u32 i, const irr::scene::IMeshBuffer* buffer) const;
    bool isTransparent(const irr::video::SMaterial& material) const;

    irr::scene::IMesh* m_mesh = nullptr;
    irr::scene::SMesh* m_documentMesh = nullptr;
    irr::core::array<irr::video::SMaterial> m_materials;
    bool m_readOnlyMaterials = false;
    irr::core::aabbox3df m_box{-1, -1, -1, 1, 1, 1};
    // The copy handed out for a read-only material, and the material handed out for indices that
    // name no material, so that writes through them change nothing else. Each is made when first
    // handed out: most nodes never need them, and a scene may hold a great many nodes.
    std::unique_ptr<irr::video::SMaterial> m_readOnlyMaterial;
    std::unique_ptr<irr::video::SMaterial> m_missingMaterial;
    irr::s32 m_passCount = 0;
    irr::core::stringc m_meshSourceName;
    bool m_occludesLight = true;
    bool m_collision = true;
    bool m_reservedFlag = true;
};

} // namespace velk
