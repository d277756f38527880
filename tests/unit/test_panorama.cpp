/*
 * Tests panorama scenes, meaning the inward-facing cube, the clickable hotspots placed around the
 * viewer, and the records and documents that store both. The base fixture provides a null device,
 * a separate scene manager and helpers that turn bytes into nodes; a derived fixture adds whole
 * scenes on top. Hotspot tests place nodes, set up a camera by drawing a frame, and then check the
 * projected rectangles. Storage tests either write nodes and read them back or build the chunks by
 * hand to fix the format. The last test packs a document into a player file and checks the camera
 * the player sets up.
 */
#include "TestSupport.h"

#include "player/CPlayer.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkPanoramaScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/DocumentTrailer.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/NodeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

class Panorama : public ::testing::Test
{
protected:
    Panorama()
        : device(testsupport::createNullDevice()),
          smgr(device->getSceneManager()->createNewSceneManager(false)), driver(device->getVideoDriver())
    {
        io::IReadFile* file = testsupport::memoryFile(testsupport::tinyBmp(255, 0, 0), "spot.bmp");
        // Irrlicht keeps textures by file name, so a record that names "spot.bmp" can lead back to
        // this same object. The round trips below compare the pointers.
        image = driver->getTexture(file);
        file->drop();
    }
    ~Panorama() override
    {
        // The manager works with the device's driver, so it goes first.
        smgr->drop();
        device->drop();
    }

    scene::ISceneNode* root() const { return smgr->getRootSceneNode(); }

    // Adds a hotspot under the given parent, or under the root when there is none. The tree keeps
    // the node alive after the drop, so the returned pointer is borrowed.
    CVelkHotspotNode* addHotspot(const core::vector3df& position, scene::ISceneNode* parent = nullptr)
    {
        CVelkHotspotNode* hotspot = new CVelkHotspotNode(parent ? parent : root(), smgr, 1, position);
        hotspot->drop();
        // Tests project the absolute position without drawing a frame first, so it is brought up
        // to date here.
        hotspot->updateAbsolutePosition();
        return hotspot;
    }

    // An active camera at the origin looking along +z; one frame brings its matrices up to date.
    scene::ICameraSceneNode* lookAlongZ()
    {
        scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, {0, 0, 0}, {0, 0, 100});
        drawFrame();
        return camera;
    }

    void drawFrame()
    {
        driver->beginScene(true, true, video::SColor(0));
        smgr->drawAll();
        driver->endScene();
    }

    // The caller has to drop the returned reader. The file is left to the reader's own reference.
    CVelkDeserializer* readerOf(const std::vector<u8>& bytes)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes);
        CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
        file->drop();
        return in;
    }

    // Reads the node records in `bytes` under the root; returns the last node made there.
    scene::ISceneNode* readRecords(const std::vector<u8>& bytes)
    {
        CVelkDeserializer* in = readerOf(bytes);
        // Each turn takes one chunk whole, by reading or by skipping it, so that the next header
        // is read at the right place.
        while (!in->isAtEnd())
        {
            if (in->readChunkHeader() == VCID_NODE_RECORD)
                readNodeRecord(*in, root(), smgr, 1);
            else
                in->skipChunk();
        }
        in->drop();
        // This looks at the tree and not at what was read: nodes added earlier count too, so a
        // test that has a source node under the root must check that it got a different one.
        return root()->getChildren().empty() ? nullptr : *root()->getChildren().getLast();
    }

    // A hotspot record whose info chunk holds `info` after the fixed fields.
    static std::vector<u8> hotspotRecord(const std::function<void(CVelkSerializer&)>& info)
    {
        CVelkSerializer out;
        // The chunks nest as record, payload and chunk 3, and the three endChunk calls close them
        // from the inside out. The fields carry no tags, so their order here is the format.
        out.beginChunk(VCID_NODE_RECORD);
        out.writeUInt(VNT_HOTSPOT);
        out.writeInt(4);
        out.writeString("spot");
        out.writeVector3({0, 0, 10});
        out.writeVector3({});
        out.writeVector3({1, 1, 1});
        out.writeBool(true);
        out.writeInt(scene::EAC_BOX);
        out.beginChunk(VCID_NODE_PAYLOAD);
        out.writeBox(core::aabbox3df(-2, -2, -2, 2, 2, 2));
        // Width and height in pixels. They differ from each other and from the default of 32, so a
        // swapped or ignored value shows.
        out.writeInt(48);
        out.writeInt(24);
        out.beginChunk(3);
        out.writeString("Door");
        out.writeString("");
        out.writeVector2({0.5f, 0.25f});
        out.writeInt(9);
        out.writeString("note");
        out.writeBool(true);
        // Chunk 3 is still open, so whatever the callback writes is nested inside it, behind the
        // fixed fields.
        info(out);
        out.endChunk();
        out.endChunk();
        out.endChunk();
        return out.getBytes();
    }

    // Members are initialised in the order of declaration. The device must stay first, as the
    // scene manager and the driver are both obtained from it.
    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
    video::IVideoDriver* driver;
    video::ITexture* image = nullptr;
};

// ---- Hotspots on the screen

TEST_F(Panorama, HotspotOnTheViewAxisIsDrawnCentredAtItsPixelSize)
{
    ASSERT_NE(image, nullptr);
    lookAlongZ();
    CVelkHotspotNode* hotspot = addHotspot({0, 0, 10});
    hotspot->setImage(image);

    // A point on the view axis falls on the middle of the screen, which is 800 by 600 here.
    EXPECT_EQ(hotspot->projectToScreen(hotspot->getAbsolutePosition()), core::vector2di(400, 300));
    core::recti drawn;
    ASSERT_TRUE(hotspot->getScreenRectangle(drawn));
    // The default size is 32 by 32, so 16 pixels lie on each side of the centre: 400 - 16 = 384
    // and 300 - 16 = 284.
    EXPECT_EQ(drawn, core::recti(384, 284, 416, 316));

    hotspot->setSize(64, 20);
    ASSERT_TRUE(hotspot->getScreenRectangle(drawn));
    // Half of 64 is 32 and half of 20 is 10, giving 368 to 432 across and 290 to 310 down.
    EXPECT_EQ(drawn, core::recti(368, 290, 432, 310));

    // A point to the right of the axis lands right of the centre, one above it higher up.
    EXPECT_GT(hotspot->projectToScreen({5, 0, 10}).X, 400);
    EXPECT_LT(hotspot->projectToScreen({0, 5, 10}).Y, 300);
}

TEST_F(Panorama, HotspotsThatCannotBeSeenAreNotDrawn)
{
    CVelkHotspotNode* hotspot = addHotspot({0, 0, 10});
    hotspot->setImage(image);
    core::recti drawn;
    // This has to come before lookAlongZ, which gives the scene manager its first camera.
    EXPECT_EQ(hotspot->projectToScreen({0, 0, 10}), CVelkHotspotNode::OFF_SCREEN) << "no camera";
    EXPECT_FALSE(hotspot->getScreenRectangle(drawn)) << "no camera";

    lookAlongZ();
    CVelkHotspotNode* behind = addHotspot({0, 0, -10});
    behind->setImage(image);
    // Dividing by a negative depth would put this point in the middle of the screen as well, so
    // points behind the camera need a check of their own.
    EXPECT_EQ(behind->projectToScreen(behind->getAbsolutePosition()), CVelkHotspotNode::OFF_SCREEN);
    EXPECT_FALSE(behind->getScreenRectangle(drawn)) << "behind the camera";

    hotspot->setImage(nullptr);
    EXPECT_FALSE(hotspot->getScreenRectangle(drawn)) << "no image";
    // Draws a whole frame with one hotspot behind the camera and one without an image, which must
    // pass without trouble.
    drawFrame();
}

TEST_F(Panorama, ProjectionUsesTheCameraItIsGiven)
{
    lookAlongZ();
    // The final false keeps this camera from becoming the active one, so the two projections below
    // use cameras that look in opposite directions.
    scene::ICameraSceneNode* other = smgr->addCameraSceneNode(nullptr, {0, 0, 0}, {0, 0, -100}, -1, false);
    // drawAll renders the active camera, so this one needs a call of its own to bring its matrices
    // up to date.
    other->render();
    CVelkHotspotNode* hotspot = addHotspot({0, 0, -10});
    EXPECT_EQ(hotspot->projectToScreen({0, 0, -10}), CVelkHotspotNode::OFF_SCREEN);
    EXPECT_EQ(hotspot->projectToScreen({0, 0, -10}, other), core::vector2di(400, 300));
}

// Sizes are meant for the viewport: on a screen twice as wide, a hotspot is drawn twice as wide.
TEST(HotspotSize, ScalesFromTheViewportToTheScreen)
{
    struct Case
    {
        core::dimension2du screen;
        core::recti viewport;
        s32 width, height;
        s32 drawnWidth, drawnHeight;
    };
    // The drawn side is the size times screen over viewport: 64 * 1024 / 512 = 128, and 30 * 600 /
    // 300 = 60. Odd sizes lose a pixel because half the side is cut to a whole number, so 33 gives
    // 16 on each side, or 32. A viewport without width gives an empty rectangle rather than a
    // division by zero.
    const Case cases[] = {
        {{1024, 768}, {0, 0, 512, 768}, 64, 30, 128, 30},
        {{800, 600}, {0, 0, 800, 600}, 33, 17, 32, 16},
        {{800, 600}, {0, 0, 1600, 300}, 64, 30, 32, 60},
        {{800, 600}, {0, 0, 0, 600}, 64, 30, 0, 0},
    };
    for (const Case& c : cases)
    {
        const core::recti drawn =
            CVelkHotspotNode::fitToScreen({100, 50}, c.width, c.height, c.screen, c.viewport);
        EXPECT_EQ(drawn.getWidth(), c.drawnWidth) << c.viewport.getWidth();
        EXPECT_EQ(drawn.getHeight(), c.drawnHeight) << c.viewport.getWidth();
        // The centre stays on the projected point whatever the scale, even for the empty
        // rectangle.
        EXPECT_EQ(drawn.getCenter(), core::vector2di(100, 50));
    }
}

// ---- Hotspot records

struct SClickChunks
{
    // Becomes the last part of the test's name, so it has to be unique and made of characters
    // GoogleTest accepts there.
    const char* name;
    // Ids in the order in which they are written, which need not be the order the serializer uses.
    std::vector<u16> chunks;
    // The switches expected to be on after reading.
    bool website, scene, script;
};

// Joins the fixture's helpers with a test parameter, so one test body runs once for each set of
// chunks.
class HotspotClickChunks : public Panorama, public ::testing::WithParamInterface<SClickChunks>
{
};

TEST_P(HotspotClickChunks, EachSettingIsOnExactlyWhenItsChunkIsThere)
{
    const SClickChunks& c = GetParam();
    const std::vector<u8> bytes = hotspotRecord(
        [&](CVelkSerializer& out)
        {
            for (const u16 id : c.chunks)
            {
                out.beginChunk(id);
                // The body depends on the id: 4 carries a scene name, 5 a website and its target,
                // and 6 a script.
                switch (id)
                {
                case 4:
                    out.writeString("Hall");
                    break;
                case 5:
                    out.writeString("https://example.org/");
                    out.writeString("_blank");
                    break;
                case 6:
                    out.writeString("go()");
                    break;
                default:
                    // An id the reader does not know still gets a body, so the reader has to skip
                    // it by its size to reach the chunks after it.
                    out.writeInt(77);
                    break;
                }
                out.endChunk();
            }
        });
    CVelkHotspotNode* hotspot = dynamic_cast<CVelkHotspotNode*>(readRecords(bytes));
    ASSERT_NE(hotspot, nullptr);
    EXPECT_EQ(hotspot->getOpensWebsite(), c.website);
    EXPECT_EQ(hotspot->getGoesToScene(), c.scene);
    EXPECT_EQ(hotspot->getExecutesScript(), c.script);
    // The texts are compared just for the switches that are on; with a switch off, the test makes
    // no claim about its text.
    if (c.website)
    {
        EXPECT_EQ(hotspot->getWebsite(), "https://example.org/");
        EXPECT_EQ(hotspot->getTarget(), "_blank");
    }
    if (c.scene)
    {
        EXPECT_EQ(hotspot->getSceneName(), "Hall");
    }
    if (c.script)
    {
        EXPECT_EQ(hotspot->getScript(), "go()");
    }
    // These fields come before the click chunks or outside chunk 3, so they must hold for every
    // set of chunks.
    EXPECT_EQ(hotspot->getCaption(), "Door");
    EXPECT_EQ(hotspot->getWidth(), 48);
    EXPECT_EQ(hotspot->getHeight(), 24);
    EXPECT_EQ(hotspot->getImage(), nullptr);
    EXPECT_EQ(hotspot->getBoundingBox(), core::aabbox3df(-2, -2, -2, 2, 2, 2));
}

// The last set begins with the unknown id and has the known ones in an order other than the
// writer's 6, 4, 5, so the reader may not depend on order.
INSTANTIATE_TEST_SUITE_P(Chunks, HotspotClickChunks,
                         ::testing::Values(SClickChunks{"none", {}, false, false, false},
                                           SClickChunks{"websiteOnly", {5}, true, false, false},
                                           SClickChunks{"sceneAndScript", {4, 6}, false, true, true},
                                           SClickChunks{"allWithUnknown", {9, 5, 4, 6}, true, true, true}),
                         [](const ::testing::TestParamInfo<SClickChunks>& info) { return info.param.name; });

TEST_F(Panorama, HotspotRecordRoundTripWritesClickChunksScriptSceneWebsite)
{
    CVelkHotspotNode* source = addHotspot({1, 2, 3});
    source->setSize(40, 20);
    source->setCaption("Window");
    source->setImage(image);
    source->setOpenWebsite(true, "https://example.org/", "_self");
    source->setGotoScene(true, "Garden");
    source->setExecuteScript(true, "open()");

    CVelkSerializer out;
    writeNode(out, source, smgr);
    const std::vector<u8>& bytes = out.getBytes();
    // Gives the offset of a text in the bytes, or the total size when it is absent. A missing
    // "open()" therefore fails the first comparison, while a missing website would be caught by
    // the checks on the copy.
    const auto at = [&](const std::string& text)
    { return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) - bytes.begin(); };
    EXPECT_LT(at("open()"), at("Garden"));
    EXPECT_LT(at("Garden"), at("https://example.org/"));

    // The copy is read under the same root as the source, so the pointers are compared before its
    // fields are.
    CVelkHotspotNode* copy = dynamic_cast<CVelkHotspotNode*>(readRecords(bytes));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    EXPECT_EQ(copy->getWidth(), 40);
    EXPECT_EQ(copy->getHeight(), 20);
    EXPECT_EQ(copy->getCaption(), "Window");
    EXPECT_EQ(copy->getImage(), image);
    EXPECT_TRUE(copy->getOpensWebsite());
    EXPECT_EQ(copy->getTarget(), "_self");
    EXPECT_EQ(copy->getSceneName(), "Garden");
    EXPECT_EQ(copy->getScript(), "open()");
    EXPECT_EQ(copy->getPosition(), core::vector3df(1, 2, 3));
    // Hotspots cannot be cloned, and callers must expect null.
    EXPECT_EQ(copy->clone(), nullptr);
}

TEST_F(Panorama, HotspotAttributesFollowTheirSwitches)
{
    CVelkHotspotNode* hotspot = addHotspot({});
    hotspot->setImage(image);
    // Exports the attributes and returns their names in order, which makes both a missing and a
    // misplaced attribute show.
    auto names = [&](io::SAttributeReadWriteOptions* options)
    {
        io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes(driver);
        hotspot->serializeAttributes(attributes, options);
        std::vector<std::string> result;
        for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
            result.push_back(attributes->getAttributeName(static_cast<s32>(i)));
        attributes->drop();
        return result;
    };
    const std::vector<std::string> common = {"Name",    "Position",       "Rotation",        "Scale",
                                             "Visible", "Width (pixels)", "Height (pixels)", "Caption",
                                             "Image"};
    std::vector<std::string> expected = common;
    expected.insert(expected.end(),
                    {"OnClick open website", "OnClick goto scene", "OnClick execute JScript"});
    EXPECT_EQ(names(nullptr), expected);

    hotspot->setOpenWebsite(true, "u", "t");
    hotspot->setExecuteScript(true, "s");
    expected = common;
    // Each switch that is on is followed at once by its own texts. Going to a scene is still off,
    // so no "Scene" entry appears.
    expected.insert(expected.end(), {"OnClick open website", "Website", "Target", "OnClick goto scene",
                                     "OnClick execute JScript", "JScript"});
    EXPECT_EQ(names(nullptr), expected);

    io::SAttributeReadWriteOptions engine;
    engine.Flags = 8;
    EXPECT_TRUE(names(&engine).empty());

    io::IAttributes* in = device->getFileSystem()->createEmptyAttributes(driver);
    hotspot->serializeAttributes(in);
    in->setAttribute("Width (pixels)", 99);
    in->setAttribute("OnClick open website", false);
    // The switch for the website is turned off in the same set, so this new text must be ignored.
    in->setAttribute("Website", "changed");
    // addBool appends an entry even when the name is already there, while a lookup by name finds
    // the first. The setAttribute call that follows changes that first one.
    in->addBool("OnClick goto scene", true);
    in->setAttribute("OnClick goto scene", true);
    // The export left this name out because its switch was off, so it has to be added rather than
    // set.
    in->addString("Scene", "Cellar");
    // The import with the engine flag runs first, while the width still has its default of 32, so
    // a change it made would be seen.
    hotspot->deserializeAttributes(&*in, &engine);
    EXPECT_EQ(hotspot->getWidth(), 32) << "the engine set changes nothing";
    hotspot->deserializeAttributes(in);
    in->drop();
    EXPECT_EQ(hotspot->getWidth(), 99);
    EXPECT_EQ(hotspot->getImage(), image);
    EXPECT_FALSE(hotspot->getOpensWebsite());
    EXPECT_EQ(hotspot->getWebsite(), "u") << "a switched-off website keeps its text";
    EXPECT_TRUE(hotspot->getGoesToScene());
    EXPECT_EQ(hotspot->getSceneName(), "Cellar");
    EXPECT_TRUE(hotspot->getExecutesScript());
}

// ---- Panorama scenes

class PanoramaScenes : public Panorama
{
protected:
    std::vector<u8> bytesOf(CVelkScene& scene)
    {
        CVelkSerializer out;
        scene.serialize(out);
        return out.getBytes();
    }

    // A new panorama scene, with a scene manager of its own, read from `bytes`.
    CVelkPanoramaScene* read(const std::vector<u8>& bytes, bool nodesOnly = false)
    {
        scene::ISceneManager* manager = device->getSceneManager()->createNewSceneManager(false);
        CVelkPanoramaScene* scene = new CVelkPanoramaScene(manager);
        // The scene is used after this, so it must hold the manager itself. The caller has to drop
        // the returned scene.
        manager->drop();
        CVelkDeserializer* in = readerOf(bytes);
        scene->deserialize(*in, nodesOnly);
        in->drop();
        return scene;
    }
};

TEST_F(PanoramaScenes, ClearMakesTheCubeTheEditingToolStartsFrom)
{
    CVelkPanoramaScene scene(smgr);
    // Put there before clear, so that the single child counted below proves the old nodes were
    // removed.
    addHotspot({0, 0, 10});
    scene.clear();

    ASSERT_EQ(root()->getChildren().size(), 1u);
    CVelkMeshSceneNode* cube = scene.getPanoramaNode();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(*root()->getChildren().begin(), cube);
    EXPECT_EQ(cube->getID(), -1);
    EXPECT_TRUE(scene.getHotspots().empty());
    scene::IMesh* mesh = cube->getDocumentMesh();
    ASSERT_NE(mesh, nullptr);
    // One buffer for each face of the cube, so each face can have a material of its own.
    ASSERT_EQ(mesh->getMeshBufferCount(), 6u);
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3df(-50, -50, -50, 50, 50, 50));

    const scene::IMeshBuffer* first = mesh->getMeshBuffer(0);
    const video::S3DVertex* v = static_cast<const video::S3DVertex*>(first->getVertices());
    // Corner 0 of the face at z = 50, with corner 2 diagonally opposite. Its normal points to -z,
    // back towards the centre.
    EXPECT_EQ(v[0].Pos, core::vector3df(50, -50, 50));
    EXPECT_EQ(v[0].TCoords, core::vector2df(1, 1));
    EXPECT_EQ(v[2].Pos, core::vector3df(-50, 50, 50));
    EXPECT_EQ(v[0].Normal, core::vector3df(0, 0, -1));
    const video::S3DVertex* top = static_cast<const video::S3DVertex*>(mesh->getMeshBuffer(4)->getVertices());
    // On this buffer the texture corner 1, 1 belongs to vertex 2, not to vertex 0 as on the first
    // one, so the faces do not share one texture layout.
    EXPECT_EQ(top[2].TCoords, core::vector2df(1, 1));

    for (u32 b = 0; b < 6; ++b)
    {
        const scene::IMeshBuffer* buffer = mesh->getMeshBuffer(b);
        ASSERT_EQ(buffer->getVertexCount(), 4u) << b;
        ASSERT_EQ(buffer->getIndexCount(), 6u) << b;
        const u16* indices = buffer->getIndices();
        // Two triangles that share the diagonal from corner 0 to corner 2.
        EXPECT_EQ(std::vector<u16>(indices, indices + 6), (std::vector<u16>{0, 1, 2, 0, 2, 3})) << b;
        // The flat box of a single face, with z = 50 throughout, would not contain the origin, so
        // a buffer has to carry a larger box than its own corners need.
        EXPECT_TRUE(buffer->getBoundingBox().isPointInside(core::vector3df(0, 0, 0))) << b;
        const video::S3DVertex* vertices = static_cast<const video::S3DVertex*>(buffer->getVertices());
        for (u32 i = 0; i < 4; ++i)
        {
            // Every face looks inwards, at the viewer in the middle.
            EXPECT_LT(vertices[i].Normal.dotProduct(vertices[i].Pos), 0) << b << "/" << i;
            EXPECT_EQ(vertices[i].Color, video::SColor(0xFFFFFFFF));
        }
    }
}

TEST_F(PanoramaScenes, RoundTripKeepsOptionsTextureCubeAndHotspots)
{
    CVelkPanoramaScene source(smgr);
    source.setName("Lobby");
    source.clear();
    source.getPanoramaNode()->getMaterial(0).setTexture(0, image);
    // The scene's texture and the texture on the cube's material are separate values, so both are
    // set and both are checked in the copy.
    source.setPanoramaTexture(image);
    CVelkHotspotNode* door = addHotspot({0, 0, 40});
    door->setCaption("door");
    // A child of the other hotspot and not of the root, so the list of hotspots has to be gathered
    // through the whole tree, parents before children.
    CVelkHotspotNode* lamp = addHotspot({0, 20, 0}, door);
    lamp->setCaption("lamp");
    const std::vector<u8> bytes = bytesOf(source);

    CVelkPanoramaScene* copy = read(bytes);
    EXPECT_EQ(copy->getName(), "Lobby");
    EXPECT_EQ(copy->getType(), VST_PANORAMA);
    EXPECT_EQ(copy->getPanoramaTexture(), image);
    ASSERT_NE(copy->getPanoramaNode(), nullptr);
    ASSERT_NE(copy->getPanoramaNode()->getMesh(), nullptr);
    EXPECT_EQ(copy->getPanoramaNode()->getMesh()->getMeshBufferCount(), 6u);
    EXPECT_EQ(copy->getPanoramaNode()->getMaterial(0).getTexture(0), image);
    ASSERT_EQ(copy->getHotspots().size(), 2u);
    EXPECT_EQ(copy->getHotspots()[0]->getCaption(), "door");
    EXPECT_EQ(copy->getHotspots()[1]->getCaption(), "lamp");
    // Writing the copy again must give the same bytes, which also covers stored fields that no
    // check above looks at.
    EXPECT_EQ(bytesOf(*copy), bytes);
    copy->drop();
}

// Chunks in the editing tool's order: name, option pair, option triple, texture, scene graph.
std::vector<u8> rawPanorama(const std::function<void(CVelkSerializer&)>& sceneGraph)
{
    CVelkSerializer out;
    out.beginChunk(VCID_SCENE_NAME);
    out.writeString("Raw");
    out.writeUInt(0xFF336699);
    out.endChunk();
    out.beginChunk(VCID_PANORAMA_OPTION_PAIR);
    // The option values differ from one another, so one that was lost or swapped would change the
    // bytes when the scene is written back.
    out.writeInt(64);
    out.writeInt(16);
    out.endChunk();
    out.beginChunk(VCID_PANORAMA_OPTION_TRIPLE);
    out.writeInt(3);
    out.writeInt(250);
    out.writeBool(false);
    out.endChunk();
    out.beginChunk(VCID_PANORAMA_TEXTURE);
    out.writeString("");
    out.endChunk();
    out.beginChunk(VCID_SCENE_GRAPH);
    // The callback fills the open scene graph chunk, so the same options can be paired with
    // different nodes.
    sceneGraph(out);
    out.endChunk();
    return out.getBytes();
}

TEST_F(PanoramaScenes, NodesOnlyReadStillTakesNameAndOptions)
{
    const std::vector<u8> bytes = rawPanorama([](CVelkSerializer&) {});
    CVelkPanoramaScene* scene = read(bytes, true);
    EXPECT_EQ(scene->getName(), "Raw");
    EXPECT_EQ(scene->getBackgroundColor(), video::SColor(0xFF336699));
    EXPECT_EQ(scene->getPanoramaTexture(), nullptr);
    // Written back, the options are the ones read.
    EXPECT_EQ(bytesOf(*scene), rawPanorama(
                                   [](CVelkSerializer& out)
                                   {
                                       out.beginChunk(VCID_NODE_RECORD);
                                       out.writeUInt(scene::ESNT_UNKNOWN);
                                       out.writeInt(-1);
                                       out.writeString("");
                                       // Position and rotation, both zero; the scale after them is
                                       // one.
                                       for (int i = 0; i < 2; ++i)
                                           out.writeVector3({});
                                       out.writeVector3({1, 1, 1});
                                       out.writeBool(true);
                                       out.writeInt(scene::EAC_BOX);
                                       out.beginChunk(VCID_NODE_PAYLOAD);
                                       for (int i = 0; i < 4; ++i)
                                           out.writeFloat(0);
                                       out.endChunk();
                                       out.endChunk();
                                   }));
    scene->drop();
}

TEST_F(PanoramaScenes, SceneWithoutCubeHasNoPanoramaNodeButKeepsItsHotspots)
{
    // The scene is never cleared, so no cube is made and its graph holds just the hotspot.
    CVelkPanoramaScene source(smgr);
    addHotspot({0, 0, 10})->setCaption("alone");
    CVelkPanoramaScene* copy = read(bytesOf(source));
    EXPECT_EQ(copy->getPanoramaNode(), nullptr);
    ASSERT_EQ(copy->getHotspots().size(), 1u);
    EXPECT_EQ(copy->getHotspots()[0]->getCaption(), "alone");
    copy->drop();

    // A scene without a scene manager has nowhere to put a cube, and clear must cope with that.
    CVelkPanoramaScene empty(nullptr);
    empty.clear();
    EXPECT_EQ(empty.getPanoramaNode(), nullptr);
}

TEST_F(PanoramaScenes, DocumentsCreatePanoramaScenesForKindOne)
{
    CVelkDocument* doc = new CVelkDocument(device, nullptr);
    // The kind number decides which class is made, both here and again when the document is
    // loaded.
    CVelkScene* scene = doc->createScene(VST_PANORAMA);
    ASSERT_NE(scene, nullptr);
    scene->setName("Pano");
    scene->clear();
    doc->addScene(scene);
    // The document holds the scene after addScene, so the creator's reference can go.
    scene->drop();
    CVelkSerializer out;
    doc->serialize(out);
    doc->drop();

    CVelkDocument* loaded = new CVelkDocument(device, nullptr);
    io::IReadFile* file = testsupport::memoryFile(out.getBytes());
    ASSERT_EQ(loaded->load(file), VLR_OK);
    file->drop();
    ASSERT_EQ(loaded->getSceneCount(), 1u);
    // The cast succeeds only if loading picked the panorama class from the stored kind.
    CVelkPanoramaScene* pano = dynamic_cast<CVelkPanoramaScene*>(loaded->getScene(0));
    ASSERT_NE(pano, nullptr);
    EXPECT_EQ(pano->getName(), "Pano");
    ASSERT_NE(pano->getPanoramaNode(), nullptr);
    EXPECT_NE(pano->getSceneManager(), smgr);
    loaded->drop();
}

// ---- Playing a panorama

// The viewer of a panorama only turns: the player's own camera stands in the middle of the cube and
// does not walk, whatever camera a 3D scene would get.
TEST_F(PanoramaScenes, PlayerCameraStandsInTheMiddleAndCannotMove)
{
    CVelkDocument* doc = new CVelkDocument(device, nullptr);
    CVelkScene* pano = doc->createScene(VST_PANORAMA);
    pano->setName("Pano");
    pano->clear();
    doc->addScene(pano);
    pano->drop();
    // The player is given no scene to open, so the document has to name the one to start with.
    doc->setStartSceneIndex(0);
    CVelkSerializer out;
    doc->serialize(out);
    doc->drop();

    velk::SDocumentTrailer trailer;
    trailer.magic = velk::TRAILER_MAGIC;
    trailer.driverType = video::EDT_NULL;
    trailer.windowWidth = 300;
    trailer.windowHeight = 80;
    const std::vector<u8>& document = out.getBytes();
    // The player file consists of 100 filler bytes, the document and the trailer. The offset must
    // equal the length of the filler, and the size that of the document.
    trailer.documentOffset = 100;
    trailer.documentSize = static_cast<u32>(document.size());
    std::vector<u8> file(100 + document.size() + velk::TRAILER_SIZE, 0x90);
    std::copy(document.begin(), document.end(), file.begin() + 100);
    const std::vector<u8> tail = trailer.encode();
    // Counted back from the end of the file, as the trailer has to be the last thing in it.
    std::copy(tail.begin(), tail.end(), file.end() - tail.size());
    // Declared before the player, and so destroyed after it: the directory outlives the player
    // that reads from it.
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("presentation"), file);

    player::CPlayer p(false, false, nullptr, dir.file("presentation"));
    ASSERT_NE(p.getDevice(), nullptr);
    scene::ICameraSceneNode* camera = p.getCurrentSceneManager()->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getPosition(), core::vector3df(0, 0, 0));
    ASSERT_EQ(camera->getAnimators().size(), 1u);
    scene::ISceneNodeAnimator* animator = *camera->getAnimators().begin();
    // The type is asserted before the cast below, because a static_cast to the wrong animator
    // class would not be noticed.
    ASSERT_EQ(animator->getType(), scene::ESNAT_CAMERA_FPS);
    // The animator turns the camera with the mouse as usual, but at speed zero the movement keys
    // leave it in the middle of the cube.
    EXPECT_EQ(static_cast<scene::ISceneNodeAnimatorCameraFPS*>(animator)->getMoveSpeed(), 0.0f);
}

} // namespace
