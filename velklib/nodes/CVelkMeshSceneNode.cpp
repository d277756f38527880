/*
 * Draws an unanimated mesh and decides whose materials count. A mesh given to setMesh is shared,
 * so its materials are copied into the node and edits stay local, unless the read-only flag makes
 * the node draw with the mesh's own. A mesh given to setOwnedMesh becomes the document mesh, whose
 * buffer materials are used and edited in place. OnRegisterSceneNode asks for the render passes
 * those materials need, and render then draws the buffers that belong to the current pass. Cloning
 * and loading both hand their mesh over through setOwnedMesh.
 */
#include "velklib/nodes/CVelkMeshSceneNode.h"

#include "velklib/nodes/ScaledMaterials.h"

using namespace irr;

namespace velk
{

CVelkMeshSceneNode::CVelkMeshSceneNode(scene::IMesh* mesh, scene::ISceneNode* parent,
                                       scene::ISceneManager* mgr, s32 id, const core::vector3df& position,
                                       const core::vector3df& rotation, const core::vector3df& scale)
    : scene::IMeshSceneNode(parent, mgr, id, position, rotation, scale)
{
    setMesh(mesh);
}

CVelkMeshSceneNode::~CVelkMeshSceneNode()
{
    // After setOwnedMesh both pointers name the same mesh, each with its own reference, so both
    // drops are needed.
    if (m_mesh)
        m_mesh->drop();
    if (m_documentMesh)
        m_documentMesh->drop();
}

void CVelkMeshSceneNode::setMesh(scene::IMesh* mesh)
{
    // Null keeps the current mesh and materials, which lets the constructor pass on a missing
    // mesh.
    if (!mesh)
        return;
    // Grabbed before the old mesh is dropped: setting the same mesh again could otherwise destroy
    // it in between.
    mesh->grab();
    if (m_mesh)
        m_mesh->drop();
    m_mesh = mesh;

    m_materials.clear();
    for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        const scene::IMeshBuffer* buffer = mesh->getMeshBuffer(i);
        // A null buffer still gets a default material, so that material i keeps belonging to
        // buffer i.
        m_materials.push_back(buffer ? buffer->getMaterial() : video::SMaterial());
    }
}

// Unlike setMesh, null is accepted and leaves the node without a mesh. The caller keeps its own
// reference and must drop it.
void CVelkMeshSceneNode::setOwnedMesh(scene::SMesh* mesh)
{
    m_materials.clear();
    if (mesh)
    {
        // One reference for m_mesh and one for m_documentMesh, taken before the old ones are
        // released in case the mesh is the same.
        mesh->grab();
        mesh->grab();
    }
    if (m_mesh)
        m_mesh->drop();
    if (m_documentMesh)
        m_documentMesh->drop();
    m_mesh = mesh;
    m_documentMesh = mesh;
}

scene::IShadowVolumeSceneNode* CVelkMeshSceneNode::addShadowVolumeSceneNode(const scene::IMesh*, s32, bool,
                                                                            f32)
{
    // No shadow is created whatever the arguments, so callers must expect null.
    return nullptr;
}

u32 CVelkMeshSceneNode::getMaterialCount() const
{
    if (m_documentMesh)
        return m_documentMesh->getMeshBufferCount();
    if (m_mesh && m_readOnlyMaterials)
        return m_mesh->getMeshBufferCount();
    return m_materials.size();
}

video::SMaterial& CVelkMeshSceneNode::getMaterial(u32 i)
{
    if (m_documentMesh)
    {
        if (i < m_documentMesh->getMeshBufferCount() && m_documentMesh->getMeshBuffer(i))
            return m_documentMesh->getMeshBuffer(i)->getMaterial();
    }
    else if (m_mesh && m_readOnlyMaterials)
    {
        if (i < m_mesh->getMeshBufferCount() && m_mesh->getMeshBuffer(i))
        {
            if (!m_readOnlyMaterial)
                m_readOnlyMaterial = std::make_unique<video::SMaterial>();
            *m_readOnlyMaterial = m_mesh->getMeshBuffer(i)->getMaterial();
            // Hands out a copy, so writes never reach the shared mesh. The next read-only call
            // overwrites the same object: a reference kept from getMaterial(0) shows material 1
            // after getMaterial(1).
            return *m_readOnlyMaterial;
        }
    }
    else if (i < m_materials.size())
    {
        return m_materials[i];
    }
    if (!m_missingMaterial)
        m_missingMaterial = std::make_unique<video::SMaterial>();
    *m_missingMaterial = video::SMaterial();
    return *m_missingMaterial;
}

const core::aabbox3d<f32>& CVelkMeshSceneNode::getBoundingBox() const
{
    return m_mesh ? m_mesh->getBoundingBox() : m_box;
}

bool CVelkMeshSceneNode::isTransparent(const video::SMaterial& material) const
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    video::IMaterialRenderer* renderer =
        driver ? driver->getMaterialRenderer(material.MaterialType) : nullptr;
    // Without a driver or a renderer for the type, the material counts as solid.
    return renderer && renderer->isTransparent();
}

const video::SMaterial& CVelkMeshSceneNode::drawnMaterial(u32 i, const scene::IMeshBuffer* buffer) const
{
    // Must pick from the same source as OnRegisterSceneNode, or a buffer could need a pass the
    // node never asked for. The index check covers a mesh that has gained buffers since setMesh
    // copied its materials.
    if (m_readOnlyMaterials || m_documentMesh || i >= m_materials.size())
        return buffer->getMaterial();
    return m_materials[i];
}

void CVelkMeshSceneNode::OnRegisterSceneNode()
{
    if (!IsVisible)
        return;

    m_passCount = 0;
    bool solid = false;
    bool transparent = false;
    if (m_mesh && (m_documentMesh || m_readOnlyMaterials))
    {
        // Stops once both kinds are found. With buffers solid, transparent, solid it ends after i
        // = 1 and the node registers for both passes; render then draws buffers 0 and 2 in one and
        // buffer 1 in the other.
        for (u32 i = 0; i < m_mesh->getMeshBufferCount() && !(solid && transparent); ++i)
        {
            const scene::IMeshBuffer* buffer = m_mesh->getMeshBuffer(i);
            if (buffer && isTransparent(buffer->getMaterial()))
                transparent = true;
            else
                solid = true;
        }
    }
    else
    {
        for (u32 i = 0; i < m_materials.size() && !(solid && transparent); ++i)
        {
            if (isTransparent(m_materials[i]))
                transparent = true;
            else
                solid = true;
        }
    }

    if (solid)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_SOLID);
    if (transparent)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_TRANSPARENT);

    ISceneNode::OnRegisterSceneNode();
}

void CVelkMeshSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!m_mesh || !driver)
        return;

    const bool transparentPass = SceneManager->getSceneNodeRenderPass() == scene::ESNRP_TRANSPARENT;
    ++m_passCount;
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    // Keeps the last drawn mesh's box in the member that describe stores; getBoundingBox itself
    // asks the mesh while there is one.
    m_box = m_mesh->getBoundingBox();
    const bool scaled = isScaledTransform(AbsoluteTransformation);

    for (u32 i = 0; i < m_mesh->getMeshBufferCount(); ++i)
    {
        scene::IMeshBuffer* buffer = m_mesh->getMeshBuffer(i);
        if (!buffer)
            continue;
        const video::SMaterial& material = drawnMaterial(i, buffer);
        if (isTransparent(material) != transparentPass)
            continue;
        setNodeMaterial(driver, material, scaled);
        driver->drawMeshBuffer(buffer);
    }

    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
}

void CVelkMeshSceneNode::copyMeshStateTo(CVelkMeshSceneNode* clone, scene::ISceneManager* manager) const
{
    clone->m_readOnlyMaterials = m_readOnlyMaterials;
    clone->m_materials = m_materials;
    if (m_documentMesh && manager)
    {
        // The clone gets its own copy because document materials are edited inside the buffers;
        // sharing the mesh would change both nodes. setOwnedMesh also replaces the shared mesh set
        // by the constructor and clears the materials copied above.
        scene::SMesh* copy = manager->getMeshManipulator()->createMeshCopy(m_documentMesh);
        clone->setOwnedMesh(copy);
        // Gives up the creating reference: 1 from the copy, plus 2 from setOwnedMesh, minus this
        // one leaves the clone's two.
        copy->drop();
    }
}

scene::ISceneNode* CVelkMeshSceneNode::clone(scene::ISceneNode* newParent, scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkMeshSceneNode* node = new CVelkMeshSceneNode(m_mesh, newParent, newManager, ID, RelativeTranslation,
                                                      RelativeRotation, RelativeScale);
    node->cloneMembers(this, newManager);
    node->m_occludesLight = m_occludesLight;
    node->m_collision = m_collision;
    node->m_reservedFlag = m_reservedFlag;
    copyMeshStateTo(node, newManager);
    node->copyEntriesFrom(this);

    // The parent holds the clone; without one the caller gets the creating reference.
    if (newParent)
        node->drop();
    return node;
}

void CVelkMeshSceneNode::serializeAttributes(io::IAttributes* out,
                                             io::SAttributeReadWriteOptions* options) const
{
    if (!out)
        return;
    serializeCommonAttributes(this, out, options);
    if (usesEngineAttributeSet(options))
    {
        core::stringc meshName;
        if (m_mesh && SceneManager)
            meshName = SceneManager->getMeshCache()->getMeshName(m_mesh).getPath();
        out->addString("Mesh", meshName.c_str());
        out->addBool("ReadOnlyMaterials", m_readOnlyMaterials);
        return;
    }
    out->addBool("Collision", m_collision);
    out->addBool("OccludesLight", m_occludesLight);
}

void CVelkMeshSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (!in)
        return;
    if (!usesEngineAttributeSet(options))
    {
        m_collision = in->getAttributeAsBool("Collision");
        m_occludesLight = in->getAttributeAsBool("OccludesLight");
    }
    deserializeCommonAttributes(this, in, options);
}

bool CVelkMeshSceneNode::storesMaterials() const
{
    return !m_documentMesh && (!m_mesh || m_readOnlyMaterials);
}

// Runs for both reading and writing, so a field added here takes part in both. The chunk counts
// matter for writing, where 0 leaves out an empty source name or an absent document mesh.
void CVelkMeshSceneNode::describe(CVelkArchive& ar)
{
    const bool reading = ar.isReading();
    ar.io("box", m_box);
    ar.io("readOnlyMaterials", m_readOnlyMaterials);
    ar.io("reservedFlag", m_reservedFlag);
    ar.io("collision", m_collision);
    ar.io("occludesLight", m_occludesLight);
    ar.ioChunks({
        {VCID_MESH_SOURCE, "meshSource", false, (!reading && !m_meshSourceName.empty()) ? 1u : 0u,
         [&](CVelkArchive& a, u32) { a.io("name", m_meshSourceName); }},
        {VCID_MESH_DATA, "mesh", false, (!reading && m_documentMesh) ? 1u : 0u,
         [&](CVelkArchive& a, u32)
         {
             if (!reading)
             {
                 a.ioStaticMesh("mesh", m_documentMesh);
                 return;
             }
             scene::SMesh* mesh = nullptr;
             a.ioStaticMesh("mesh", mesh);
             // When no mesh comes back, the node keeps the one it has.
             if (!mesh)
                 return;
             setOwnedMesh(mesh);
             mesh->drop();
         }},
    });
}

} // namespace velk
