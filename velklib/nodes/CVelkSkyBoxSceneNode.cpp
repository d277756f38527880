/*
 * Draws a textured cube centred on the active camera, so that the sky seems to stay at the same
 * distance wherever the camera moves. The constructor builds a mesh with one buffer per face, and
 * a later setOwnedMesh can replace it, clamping the first texture layer again. A visible node
 * registers for the sky box pass, and render then draws the buffers scaled to the view distance
 * or, for an orthogonal camera, a single face as a flat image.
 */
#include "velklib/nodes/CVelkSkyBoxSceneNode.h"

#include <cmath>

using namespace irr;

namespace velk
{
namespace
{
// A position on a cube of half edge 1, followed by the texture coordinates there.
struct SFaceCorner
{
    f32 x, y, z, u, v;
};

struct SFace
{
    SFaceCorner corners[4];
    core::vector3df normal;
};

// Normals point into the cube: the faces are seen from inside.
const SFace CUBE_FACES[6] = {
    {{{-1, -1, -1, 1, 1}, {1, -1, -1, 0, 1}, {1, 1, -1, 0, 0}, {-1, 1, -1, 1, 0}}, {0, 0, 1}},
    {{{1, -1, -1, 1, 1}, {1, -1, 1, 0, 1}, {1, 1, 1, 0, 0}, {1, 1, -1, 1, 0}}, {-1, 0, 0}},
    {{{1, -1, 1, 1, 1}, {-1, -1, 1, 0, 1}, {-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}}, {0, 0, -1}},
    {{{-1, -1, 1, 1, 1}, {-1, -1, -1, 0, 1}, {-1, 1, -1, 0, 0}, {-1, 1, 1, 1, 0}}, {1, 0, 0}},
    {{{1, 1, -1, 1, 1}, {1, 1, 1, 0, 1}, {-1, 1, 1, 0, 0}, {-1, 1, -1, 1, 0}}, {0, -1, 0}},
    {{{1, -1, 1, 0, 0}, {1, -1, -1, 1, 0}, {-1, -1, -1, 1, 1}, {-1, -1, 1, 0, 1}}, {0, 1, 0}},
};
} // namespace

CVelkSkyBoxSceneNode::CVelkSkyBoxSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id)
    : CVelkMeshSceneNode(nullptr, parent, mgr, id)
{
    // The node's box does not follow the cube to the camera, so culling by it would say nothing
    // about what is in view.
    setAutomaticCulling(scene::EAC_OFF);
    m_box = core::aabbox3df(0, 0, 0, 0, 0, 0);
    scene::SMesh* cube = createCubeMesh();
    // Within the constructor this call reaches the override of this class, never that of a derived
    // one. The drop below gives up the creation reference from createCubeMesh.
    setOwnedMesh(cube);
    cube->drop();
}

scene::SMesh* CVelkSkyBoxSceneNode::createCubeMesh()
{
    scene::SMesh* mesh = new scene::SMesh();
    for (const SFace& face : CUBE_FACES)
    {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        for (const SFaceCorner& c : face.corners)
            buffer->Vertices.push_back(video::S3DVertex(c.x, c.y, c.z, face.normal.X, face.normal.Y,
                                                        face.normal.Z, video::SColor(0xFFFFFFFF), c.u, c.v));
        // Two triangles that share the diagonal from corner 0 to corner 2.
        for (u16 index : {0, 1, 2, 0, 2, 3})
            buffer->Indices.push_back(index);
        video::SMaterial& material = buffer->Material;
        material.Lighting = false;
        // Irrlicht takes ECFN_NEVER as depth testing switched off. As no depth is written either,
        // the scene drawn later covers the cube even where it lies farther from the camera than
        // the faces.
        material.ZBuffer = video::ECFN_NEVER;
        material.ZWriteEnable = false;
        material.TextureLayer[0].TextureWrapU = video::ETC_CLAMP_TO_EDGE;
        material.TextureLayer[0].TextureWrapV = video::ETC_CLAMP_TO_EDGE;
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        // The mesh holds its own reference to the buffer from here on.
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    return mesh;
}

void CVelkSkyBoxSceneNode::setOwnedMesh(scene::SMesh* mesh)
{
    CVelkMeshSceneNode::setOwnedMesh(mesh);
    // Has to follow the base class call, so that the materials visited are those that go with the
    // new mesh.
    for (u32 i = 0; i < getMaterialCount(); ++i)
    {
        video::SMaterial& material = getMaterial(i);
        material.TextureLayer[0].TextureWrapU = video::ETC_CLAMP_TO_EDGE;
        material.TextureLayer[0].TextureWrapV = video::ETC_CLAMP_TO_EDGE;
    }
}

void CVelkSkyBoxSceneNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_SKY_BOX);
    ISceneNode::OnRegisterSceneNode();
}

void CVelkSkyBoxSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    scene::ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    if (!m_mesh || !driver || !camera)
        return;

    if (camera->isOrthogonal())
    {
        renderOrthogonal(driver, camera);
        return;
    }

    // The cube follows the camera and sits between its clipping planes, so it is always in view and
    // always behind the scene.
    core::matrix4 world = AbsoluteTransformation;
    // Only the translation is replaced: rotating the node still turns the sky, while moving it has
    // no effect.
    world.setTranslation(camera->getAbsolutePosition());
    core::matrix4 scale;
    // Near 1 and far 3000 give 1500.5. On an unscaled node the faces lie that far out and the
    // corners at about 2599, still in front of the far plane.
    const f32 viewDistance = (camera->getNearValue() + camera->getFarValue()) * 0.5f;
    scale.setScale(core::vector3df(viewDistance, viewDistance, viewDistance));
    driver->setTransform(video::ETS_WORLD, world * scale);

    for (u32 i = 0; i < m_mesh->getMeshBufferCount(); ++i)
    {
        scene::IMeshBuffer* buffer = m_mesh->getMeshBuffer(i);
        if (!buffer)
            continue;
        driver->setMaterial(drawnMaterial(i, buffer));
        driver->drawMeshBuffer(buffer);
    }
}

u32 CVelkSkyBoxSceneNode::faceSeenAlong(const core::vector3df& direction)
{
    // (3, -4, 0) becomes (0.6, -0.8, 0): y is largest and negative, so the result is 5. A zero
    // direction stays zero, falls into the x case and gives 2.
    core::vector3df look = direction;
    look.normalize();
    const core::vector3df size(std::fabs(look.X), std::fabs(look.Y), std::fabs(look.Z));
    if (size.X >= size.Y && size.X >= size.Z)
        return look.X > 0 ? 0 : 2;
    if (size.Y >= size.Z)
        return look.Y > 0 ? 4 : 5;
    return look.Z > 0 ? 1 : 3;
}

void CVelkSkyBoxSceneNode::renderOrthogonal(video::IVideoDriver* driver,
                                            const scene::ICameraSceneNode* camera)
{
    const u32 face = faceSeenAlong(camera->getTarget() - camera->getAbsolutePosition());
    // A replaced mesh may have fewer than six buffers; nothing is drawn when the chosen one is
    // absent.
    if (face >= m_mesh->getMeshBufferCount() || !m_mesh->getMeshBuffer(face))
        return;
    video::ITexture* texture = drawnMaterial(face, m_mesh->getMeshBuffer(face)).getTexture(0);
    if (!texture)
        return;
    const core::dimension2d<u32> target = driver->getCurrentRenderTargetSize();
    // draw2DImage counts the source rectangle in pixels of the original image, which the driver
    // may have resized for the texture. The face is stretched to the target whatever its
    // proportions.
    const core::dimension2d<u32> image = texture->getOriginalSize();
    driver->draw2DImage(
        texture, core::rect<s32>(-1, 0, static_cast<s32>(target.Width) - 1, static_cast<s32>(target.Height)),
        core::rect<s32>(0, 0, static_cast<s32>(image.Width), static_cast<s32>(image.Height)));
}

scene::ISceneNode* CVelkSkyBoxSceneNode::clone(scene::ISceneNode* newParent, scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkSkyBoxSceneNode* node = new CVelkSkyBoxSceneNode(newParent, newManager, ID);
    node->cloneMembers(this, newManager);
    copyMeshStateTo(node, newManager);

    // With a parent holding the clone, the creation reference is released; otherwise the caller
    // receives it.
    if (newParent)
        node->drop();
    return node;
}

void CVelkSkyBoxSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // The caller's options are ignored and null is passed on, so they cannot change which
    // attributes a sky box writes. deserializeAttributes does the same for reading.
    if (out)
        serializeCommonAttributes(this, out, nullptr);
}

void CVelkSkyBoxSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in)
        deserializeCommonAttributes(this, in, nullptr);
}

} // namespace velk
