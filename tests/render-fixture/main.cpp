// Writes the document of the node rendering test: one scene seen through its stored camera, with a sky
// box behind everything, a quad lit by a red light and an unlit green quad.

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkLightSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/CVelkSkyBoxSceneNode.h"

#include <irrlicht.h>

#include <iostream>
#include <vector>

using namespace irr;

namespace
{

// A 4 x 4 pixel, 24-bit BMP of one colour.
std::vector<u8> solidBmp(u8 r, u8 g, u8 b)
{
    // 54 bytes of headers, 14 for the file and 40 for the picture, and 48 of pixels make 102. That
    // fits in one byte, so the three upper bytes of the length field can stay zero.
    const u32 size = 54 + 4 * 4 * 3;
    // Fields are little-endian: pixels start at byte 54, the picture is 4 wide and 4 high with 1
    // plane and 24 bits. A row takes 4 * 3 = 12 bytes, already a multiple of four, so BMP's row
    // padding is not needed.
    std::vector<u8> bmp = {'B',  'M',  static_cast<u8>(size),
                           0,    0,    0,
                           0,    0,    0,
                           0,    54,   0,
                           0,    0,    40,
                           0,    0,    0,
                           4,    0,    0,
                           0,    4,    0,
                           0,    0,    1,
                           0,    24,   0,
                           0,    0,    0,
                           0,    48,   0,
                           0,    0,    0x13,
                           0x0B, 0,    0,
                           0x13, 0x0B, 0,
                           0,    0,    0,
                           0,    0,    0,
                           0,    0,    0};
    // BMP stores a pixel as blue, green, red, hence the reversed order; 16 pixels add the 48 bytes
    // counted in the header.
    for (int i = 0; i < 16; ++i)
        bmp.insert(bmp.end(), {b, g, r});
    return bmp;
}

// A square of edge 20 facing the camera, centred at (x, 0, 0).
void addQuad(scene::ISceneManager* smgr, s32 id, f32 x, bool lit, video::SColor color)
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    // With the normal at -z the quad faces the camera, which main puts at z = -50.
    const f32 corners[4][2] = {{-10, -10}, {-10, 10}, {10, 10}, {10, -10}};
    for (const auto& c : corners)
        buffer->Vertices.push_back(video::S3DVertex(x + c[0], c[1], 0, 0, 0, -1, color, 0, 0));
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from the first corner to the third.
    for (u16 index : {0, 1, 2, 0, 2, 3})
        buffer->Indices.push_back(index);
    // Unlit, the vertex colour is shown as it is; lit, it is multiplied with the light, so white
    // under the red light turns red.
    buffer->Material.Lighting = lit;
    buffer->Material.BackfaceCulling = false;
    // The buffer's box must be up to date first, because the mesh builds its own box from those of
    // its buffers.
    buffer->recalculateBoundingBox();
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    // The mesh took its own reference when the buffer was added, so only the creator's is given up
    // here.
    buffer->drop();
    mesh->recalculateBoundingBox();

    velk::CVelkMeshSceneNode* node =
        new velk::CVelkMeshSceneNode(nullptr, smgr->getRootSceneNode(), smgr, id);
    node->setOwnedMesh(mesh);
    mesh->drop();
    // The node stays alive through its parent, the root scene node.
    node->drop();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: render-nodes-fixture OUT.vlkd\n";
        return 2;
    }
    // The null driver needs no window or graphics card; nothing is drawn here, the scene is only
    // built and written.
    SIrrlichtCreationParameters params;
    params.DriverType = video::EDT_NULL;
    params.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(params);
    if (!device)
        return 1;

    // These bytes serve twice, as the texture's source now and as the embedded file at the end, so
    // they must live until the document is saved.
    std::vector<u8> sky = solidBmp(0, 0, 255);
    io::IReadFile* skyFile = device->getFileSystem()->createMemoryReadFile(
        sky.data(), static_cast<s32>(sky.size()), "sky.bmp", false);
    // The texture takes the name of its file, sky.bmp, which is also the name the bytes are
    // embedded under.
    video::ITexture* skyTexture = device->getVideoDriver()->getTexture(skyFile);
    skyFile->drop();

    velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
    document->getSettings().title = "Nodes fixture";
    velk::CVelkScene* scene = document->createScene(velk::VST_3D);
    scene->setName("Nodes");
    // Grey must never show: the sky box covers every pixel the quads leave.
    scene->setBackgroundColor(video::SColor(0xFF808080));
    scene::ISceneManager* smgr = scene->getSceneManager();
    scene::ISceneNode* root = smgr->getRootSceneNode();
    // Without ambient light the lit quad gets its colour from the red light alone.
    smgr->setAmbientLight(video::SColorf(0, 0, 0, 1));

    velk::CVelkCameraSceneNode* camera =
        new velk::CVelkCameraSceneNode(root, smgr, 1, {0, 0, -50}, {0, 0, 0});
    camera->setActive(true);
    camera->drop();
    velk::CVelkLightSceneNode* light =
        new velk::CVelkLightSceneNode(root, smgr, 2, {0, 0, -40}, video::SColorf(1, 0, 0, 1), 1000);
    light->drop();
    velk::CVelkSkyBoxSceneNode* skyBox = new velk::CVelkSkyBoxSceneNode(root, smgr, 3);
    for (u32 i = 0; i < skyBox->getMaterialCount(); ++i)
        skyBox->getMaterial(i).setTexture(0, skyTexture);
    skyBox->drop();
    // The quads span x from -25 to -5 and from 5 to 25, which leaves a gap of 10 in the middle for
    // the sky.
    addQuad(smgr, 4, -15, true, video::SColor(0xFFFFFFFF));
    addQuad(smgr, 5, 15, false, video::SColor(0xFF00FF00));

    document->addScene(scene);
    scene->drop();
    document->setStartSceneIndex(0);

    velk::CVelkSerializer* out = new velk::CVelkSerializer();
    document->serialize(*out);
    // The embedded files follow the document in a chunk of their own, so the document has to be
    // serialized first.
    out->beginChunk(velk::VCID_EMBEDDED_FILES);
    out->writeEmbeddedFile(velk::VEK_IMAGE, "sky.bmp", sky.data(), sky.size());
    out->endChunk();
    // The result is kept until everything is released, so that success and failure share one
    // cleanup.
    const bool saved = out->saveTo(argv[1]);
    out->drop();
    document->drop();
    device->drop();
    if (!saved)
    {
        std::cerr << "render-nodes-fixture: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
