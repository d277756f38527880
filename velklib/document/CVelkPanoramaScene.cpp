/*
 * Builds the inward-facing cube of a panorama scene and keeps the scene's node pointers in step
 * with its scene manager. The cube node and the hotspots come either from clear(), which makes a
 * fresh cube, or from reading a scene graph chunk, after which collectNodes() looks them up. Both
 * ways first let go of the earlier nodes through releaseNodes(). The panorama texture is counted
 * separately and survives clear().
 */
#include "velklib/document/CVelkPanoramaScene.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/INodeRecords.h"

using namespace irr;

namespace velk
{
namespace
{
// One corner: its position in units of half the cube's edge, then its texture coordinates.
struct SCubeCorner
{
    f32 x, y, z, u, v;
};

struct SCubeFace
{
    core::vector3df normal;
    SCubeCorner corners[4];
};

// The faces of the panorama cube, with normals pointing inwards, in the order the editing tool makes
// them; positions on the cube from -1 to 1.
const SCubeFace CUBE_FACES[6] = {
    {{0, 0, -1}, {{1, -1, 1, 1, 1}, {-1, -1, 1, 0, 1}, {-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}}},
    {{1, 0, 0}, {{-1, -1, 1, 1, 1}, {-1, -1, -1, 0, 1}, {-1, 1, -1, 0, 0}, {-1, 1, 1, 1, 0}}},
    {{0, 0, 1}, {{-1, -1, -1, 1, 1}, {1, -1, -1, 0, 1}, {1, 1, -1, 0, 0}, {-1, 1, -1, 1, 0}}},
    {{-1, 0, 0}, {{1, -1, -1, 1, 1}, {1, -1, 1, 0, 1}, {1, 1, 1, 0, 0}, {1, 1, -1, 1, 0}}},
    {{0, -1, 0}, {{1, 1, -1, 0, 0}, {1, 1, 1, 1, 0}, {-1, 1, 1, 1, 1}, {-1, 1, -1, 0, 1}}},
    {{0, 1, 0}, {{1, -1, 1, 1, 1}, {1, -1, -1, 0, 1}, {-1, -1, -1, 0, 0}, {-1, -1, 1, 1, 0}}},
};

// Two triangles that share the diagonal from corner 0 to corner 2.
const u16 FACE_INDICES[6] = {0, 1, 2, 0, 2, 3};

// Gives each face a mesh buffer of its own, and so a material of its own. The caller owns the
// returned reference.
scene::SMesh* createCubeMesh()
{
    scene::SMesh* mesh = new scene::SMesh();
    for (const SCubeFace& face : CUBE_FACES)
    {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        // The box starts as the origin and grows from there, so the first face, at z = 50, gets a
        // box from z = 0 to z = 50.
        buffer->BoundingBox.reset(0, 0, 0);
        for (const SCubeCorner& c : face.corners)
        {
            const core::vector3df position =
                core::vector3df(c.x, c.y, c.z) * CVelkPanoramaScene::CUBE_HALF_SIZE;
            buffer->Vertices.push_back(video::S3DVertex(position, face.normal, video::SColor(0xFFFFFFFF),
                                                        core::vector2df(c.u, c.v)));
            buffer->BoundingBox.addInternalPoint(position);
        }
        for (const u16 index : FACE_INDICES)
            buffer->Indices.push_back(index);
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    return mesh;
}
} // namespace

CVelkPanoramaScene::~CVelkPanoramaScene()
{
    // Must happen here: the base destructor, which runs afterwards, drops the scene manager.
    releaseNodes();
    setPanoramaTexture(nullptr);
}

void CVelkPanoramaScene::setPanoramaTexture(video::ITexture* texture)
{
    // Grabbing before dropping keeps the texture alive when the same one is set again.
    if (texture)
        texture->grab();
    if (m_panoramaTexture)
        m_panoramaTexture->drop();
    m_panoramaTexture = texture;
}

void CVelkPanoramaScene::releaseNodes()
{
    nodeRecords().dropPanoramaNodes(m_panoramaNode, m_hotspots);
    m_panoramaNode = nullptr;
    m_hotspots.clear();
}

void CVelkPanoramaScene::clear()
{
    CVelkScene::clear();
    // The hotspots went with the nodes: a list that still held them would name nodes of no scene.
    releaseNodes();
    // Makes the scene manager if there is none yet; without a device the scene stays without a
    // cube.
    scene::ISceneManager* smgr = getSceneManager();
    if (!smgr)
        return;

    scene::SMesh* mesh = createCubeMesh();
    // The creating reference is the scene's own.
    m_panoramaNode = nodeRecords().addPanoramaCube(smgr, mesh);
    mesh->drop();
}

void CVelkPanoramaScene::collectNodes()
{
    releaseNodes();
    // Asking hasSceneManager() first keeps a scene whose graph chunk was empty from making a scene
    // manager just to be searched.
    if (hasSceneManager())
        nodeRecords().grabPanoramaNodes(getSceneManager(), m_panoramaNode, m_hotspots);
}

void CVelkPanoramaScene::describe(CVelkArchive& ar, bool)
{
    CVelkScene::describe(ar, false);
    ar.ioChunks({
        {VCID_PANORAMA_OPTION_PAIR, "optionPair", false, 1,
         [this](CVelkArchive& a, u32)
         {
             a.io("option1", m_optionPair[0]);
             a.io("option2", m_optionPair[1]);
         }},
        {VCID_PANORAMA_OPTION_TRIPLE, "optionTriple", false, 1,
         [this](CVelkArchive& a, u32)
         {
             a.io("option1", m_optionTriple1);
             a.io("option2", m_optionTriple2);
             a.io("flag", m_optionTripleFlag);
         }},
        {VCID_PANORAMA_TEXTURE, "panoramaTexture", false, 1,
         [this](CVelkArchive& a, u32)
         {
             // The archive works on a copy, so that a texture read in reaches the member only
             // through the setter, which keeps the reference counts right.
             video::ITexture* texture = m_panoramaTexture;
             a.ioTexture("texture", texture);
             if (a.isReading())
                 setPanoramaTexture(texture);
         }},
        {VCID_SCENE_GRAPH, "sceneGraph", false, 1,
         [this](CVelkArchive& a, u32)
         {
             describeSceneGraph(a);
             if (a.isReading())
                 collectNodes();
         }},
    });
}

} // namespace velk
