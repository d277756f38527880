/*
 * Checks scene nodes and their metadata by driving them through bytes held in memory, on a device
 * that uses the null driver. The usual path builds a record or payload with a serializer, or lets
 * a node write itself, then reads it back through a deserializer and compares node state, child
 * order or the bytes themselves. The fixtures supply a scene manager apart from the device's own,
 * shared with the helpers that create nodes, read records and draw frames. Engine objects are
 * reference counted, so helpers that create a node give up their own reference and leave the node
 * to its parent. Chunks nest, which means that each begun chunk must be ended in reverse order
 * before the bytes are taken.
 */
#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkLightSceneNode.h"
#include "velklib/nodes/CVelkMetaDataContainer.h"
#include "velklib/nodes/CVelkMetaDataEntryRoomMesh.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/CVelkSkyBoxSceneNode.h"
#include "velklib/nodes/NodeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;
using testsupport::memoryFile;

namespace
{

// Marks the record of the root itself. Reading one applies its fields to the existing root node
// and creates no node, as the first test shows through the root's name and its empty child list.
const u32 TYPE_UNKNOWN = static_cast<u32>(scene::ESNT_UNKNOWN);

// A node record's fields as the editing tool writes them; the caller adds sub-chunks and ends the chunk.
void beginRecord(CVelkSerializer& out, u32 type, s32 id, const char* name = "",
                 const core::vector3df& position = core::vector3df())
{
    // The field order is type, id, name, position, rotation, scale, visibility, culling.
    // subChunkIds steps over the same eight fields in the same order, so a change here has to be
    // made there too.
    out.beginChunk(VCID_NODE_RECORD);
    out.writeUInt(type);
    out.writeInt(id);
    out.writeString(name);
    out.writeVector3(position);
    out.writeVector3(core::vector3df());
    out.writeVector3(core::vector3df(1, 1, 1));
    out.writeBool(true);
    out.writeInt(scene::EAC_BOX);
}

// Lists attribute names in the order in which the node adds them, since the callers compare order
// as well as content. Flags of 8 asks for the engine set; the presentation set is asked for by
// passing no options at all.
std::vector<std::string> attributeNames(const scene::ISceneNode* node, io::IFileSystem* fs, bool engineSet)
{
    io::IAttributes* attributes = fs->createEmptyAttributes();
    io::SAttributeReadWriteOptions options;
    options.Flags = engineSet ? 8 : 0;
    node->serializeAttributes(attributes, engineSet ? &options : nullptr);
    std::vector<std::string> names;
    for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
        names.push_back(attributes->getAttributeName(static_cast<s32>(i)));
    // The container was created for this call, so its reference is released here. The names were
    // copied into strings first and outlive it.
    attributes->drop();
    return names;
}

// Builds an expected list: the names shared by the nodes come first, then the node's own. The
// engine set has nine shared names and the presentation set five. Id is among the nine but not the
// five, so importing an engine set also changes a node's id.
std::vector<std::string> withCommon(bool engineSet, const std::vector<std::string>& own)
{
    std::vector<std::string> names =
        engineSet
            ? std::vector<std::string>{"Name",         "Id",      "Position",         "Rotation",
                                       "Scale",        "Visible", "AutomaticCulling", "DebugDataVisible",
                                       "IsDebugObject"}
            : std::vector<std::string>{"Name", "Position", "Rotation", "Scale", "Visible"};
    names.insert(names.end(), own.begin(), own.end());
    return names;
}

// The tolerance is absolute and applies per component. The default suits values that are copied or
// simply scaled; angles worked back from a direction need a wider one, such as the 1e-3 used for
// the bound camera.
bool nearVector(const core::vector3df& a, const core::vector3df& b, f32 tolerance = 1e-5f)
{
    return a.equals(b, tolerance);
}

// Alpha is compared as well, which lets a test tell the transparent black of a root record from
// the opaque black that a light gets for an ambient colour its record does not hold.
bool nearColor(const video::SColorf& a, const video::SColorf& b)
{
    return core::equals(a.r, b.r, 1e-5f) && core::equals(a.g, b.g, 1e-5f) && core::equals(a.b, b.b, 1e-5f) &&
           core::equals(a.a, b.a, 1e-5f);
}

// A behaviour stand-in that counts the events it is offered.
class CountingBehaviour : public scene::ISceneNodeAnimator
{
public:
    explicit CountingBehaviour(bool handles) : m_handles(handles) {}
    void animateNode(scene::ISceneNode*, u32) override {}
    scene::ISceneNodeAnimator* createClone(scene::ISceneNode*, scene::ISceneManager*) override
    {
        // The clone gives the same answer to events but starts its own count at zero. As with
        // other create functions of the engine, the caller owns the returned reference.
        return new CountingBehaviour(m_handles);
    }
    // Answers true so that a node which asks before passing on an event still offers it here.
    bool isEventReceiverEnabled() const override { return true; }
    bool OnEvent(const SEvent&) override
    {
        // Counted before the answer is given, so an event that this behaviour declines is counted
        // too.
        ++offered;
        return m_handles;
    }
    int offered = 0;

private:
    bool m_handles;
};

class Nodes : public ::testing::Test
{
protected:
    // Members are initialised in the order device, smgr, driver in which they are declared, and
    // the last two are fetched through the first. Moving the declaration of device below the
    // others would read it before it is set. Passing false asks for a new manager without the
    // contents of the device's own.
    Nodes()
        : device(testsupport::createNullDevice()),
          smgr(device->getSceneManager()->createNewSceneManager(false)), driver(device->getVideoDriver())
    {
    }
    ~Nodes() override
    {
        // The manager was created by the fixture and goes first, because it and its nodes use the
        // device's driver. The driver is borrowed from the device and is therefore not dropped.
        smgr->drop();
        device->drop();
    }

    scene::ISceneNode* root() const { return smgr->getRootSceneNode(); }

    // Returns a reader that the caller must drop. The file is released here although the reader
    // goes on using it, so this relies on the reader holding its own reference.
    CVelkDeserializer* readerOf(const std::vector<u8>& bytes)
    {
        io::IReadFile* file = memoryFile(bytes);
        CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
        file->drop();
        return in;
    }

    // The record chunks of `node` and its subtree.
    std::vector<u8> recordOf(scene::ISceneNode* node)
    {
        // The result starts with the node's own chunk header. It can therefore go straight to
        // readRecords or subChunkIds, or be appended to other records as a sibling.
        CVelkSerializer out;
        writeNode(out, node, smgr);
        return out.getBytes();
    }

    // Reads every node record chunk in `bytes` under `parent`.
    void readRecords(const std::vector<u8>& bytes, scene::ISceneNode* parent)
    {
        CVelkDeserializer* in = readerOf(bytes);
        // Each pass must leave the reader at the start of the next header. That is why a chunk of
        // another kind is skipped and not ignored: its content would otherwise be taken for a
        // header on the next pass.
        while (!in->isAtEnd())
        {
            if (in->readChunkHeader() == VCID_NODE_RECORD)
                readNodeRecord(*in, parent, smgr, 1);
            else
                in->skipChunk();
        }
        in->drop();
    }

    // Expects a root record at the front, whereas readRecords takes a row of ordinary node
    // records. The same function name also writes a graph when it is given a serializer, as the
    // depth test does; the type of the first argument decides the direction.
    void readSceneGraph(const std::vector<u8>& bytes)
    {
        CVelkDeserializer* in = readerOf(bytes);
        describeSceneGraph(*in, smgr);
        in->drop();
    }

    // Gives the payload without a chunk header, so the sizes checked in the tests are those of the
    // fields alone. To put it in a record, wrap it in a VCID_NODE_PAYLOAD chunk.
    std::vector<u8> payloadOf(IVelkSerializationSupport& node)
    {
        CVelkSerializer out;
        node.serialize(out);
        return out.getBytes();
    }

    // The bytes must begin with the first payload field, since no header is read before the node
    // takes over. The node is reused as it stands, so a test can read a second payload over the
    // state left by the first.
    void readPayload(IVelkSerializationSupport& node, const std::vector<u8>& bytes)
    {
        CVelkDeserializer* in = readerOf(bytes);
        node.deserialize(*in);
        in->drop();
    }

    // A light as the record reader creates it; the parent holds the only reference.
    CVelkLightSceneNode* addLight(scene::ISceneNode* parent, s32 id)
    {
        // Construction gives one reference and the parent adds a second, so the drop brings the
        // count back to one. A null parent would leave no owner and the drop would delete the
        // light. The radius of 100 also fixes the initial attenuation at 1 / 100 = 0.01.
        CVelkLightSceneNode* light =
            new CVelkLightSceneNode(parent, smgr, id, core::vector3df(), video::SColorf(1, 1, 1, 1), 100);
        light->drop();
        return light;
    }

    // Ownership works as in addLight, so the parent must not be null. Tests that need an active
    // camera set it on the manager themselves.
    CVelkCameraSceneNode* addCamera(scene::ISceneNode* parent, s32 id)
    {
        CVelkCameraSceneNode* camera = new CVelkCameraSceneNode(parent, smgr, id);
        camera->drop();
        return camera;
    }

    // One frame of the scene manager: animation, registration and the render passes.
    void drawFrame()
    {
        // The begin and end calls matter even without a window: the driver restarts its primitive
        // count at the first and records the frame's total at the second, which is the number
        // primitivesOfOneFrame reads.
        driver->beginScene(true, true, video::SColor(0));
        smgr->drawAll();
        driver->endScene();
    }

    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
    video::IVideoDriver* driver;
};

// ---- Node records

TEST_F(Nodes, UnknownRootRecordSuppliesTheAmbientLightAndCreatesNothing)
{
    // Starts from a grey that differs from the record in each channel. The four zeros then show up
    // as a change, with the fourth float landing in alpha, which goes from 1 to 0.
    smgr->setAmbientLight(video::SColorf(0.5f, 0.5f, 0.5f, 1));
    CVelkSerializer out;
    beginRecord(out, TYPE_UNKNOWN, 0, "root");
    out.beginChunk(VCID_NODE_PAYLOAD);
    for (int i = 0; i < 4; ++i)
        out.writeFloat(0);
    out.endChunk();
    out.endChunk();
    readSceneGraph(out.getBytes());

    EXPECT_TRUE(nearColor(smgr->getAmbientLight(), video::SColorf(0, 0, 0, 0)));
    EXPECT_TRUE(root()->getChildren().empty());
    EXPECT_STREQ(root()->getName(), "root");
}

TEST_F(Nodes, ChildRecordsAttachToTheNodeThatExistsWhenTheyAreRead)
{
    // A scratch light supplies a valid payload without spelling out its layout here. It is removed
    // before anything is read, as it would otherwise show up among the root's children.
    CVelkLightSceneNode* payloadSource = addLight(root(), 99);
    const std::vector<u8> lightPayload = payloadOf(*payloadSource);
    payloadSource->remove();
    // Writes one complete payload chunk into whatever record is open, so where it is called
    // decides at which point of the record the node comes into being.
    auto payload = [&](CVelkSerializer& out)
    {
        out.beginChunk(VCID_NODE_PAYLOAD);
        out.writeBytes(lightPayload.data(), lightPayload.size());
        out.endChunk();
    };

    CVelkSerializer out;
    // Record 2 sits inside record 1 but ahead of its payload. Node 1 does not exist yet at that
    // point, so node 2 goes to the root. Record 3 follows the payload and finds node 1 ready to be
    // its parent.
    beginRecord(out, VNT_LIGHT, 1, "parent");
    beginRecord(out, VNT_LIGHT, 2, "before payload");
    payload(out);
    out.endChunk();
    payload(out);
    beginRecord(out, VNT_LIGHT, 3, "after payload");
    payload(out);
    out.endChunk();
    out.endChunk();

    // No node is made for this type, so its payload and the empty material chunk are passed over.
    // The nested light is still read, and with no node 4 to hold it, it lands under the root.
    beginRecord(out, MAKE_IRR_ID('z', 'z', 'z', 'z'), 4, "unknown");
    out.beginChunk(VCID_NODE_PAYLOAD);
    out.writeInt(12345);
    out.endChunk();
    out.beginChunk(VCID_MATERIAL);
    out.endChunk();
    beginRecord(out, VNT_LIGHT, 5, "under unknown");
    payload(out);
    out.endChunk();
    out.endChunk();
    readRecords(out.getBytes(), root());

    std::vector<s32> rootChildren;
    for (const scene::ISceneNode* child : root()->getChildren())
        rootChildren.push_back(child->getID());
    // Node 2 comes before node 1 because it was attached while record 1 was still waiting for its
    // payload. Node 3 is not listed, being a child of node 1, and node 5 comes from the second
    // record.
    EXPECT_EQ(rootChildren, (std::vector<s32>{2, 1, 5}));
    scene::ISceneNode* parent = smgr->getSceneNodeFromId(1);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->getChildren().size(), 1u);
    EXPECT_EQ((*parent->getChildren().begin())->getID(), 3);
    EXPECT_EQ(smgr->getSceneNodeFromId(4), nullptr);
    EXPECT_STREQ(smgr->getSceneNodeFromId(2)->getName(), "before payload");
}

TEST_F(Nodes, DebugObjectsAndTheirSubtreesAreNotWritten)
{
    // Node 3 is not a debug object itself and must vanish only because its parent is one. Node 4,
    // a sibling of the debug light, shows that writing carries on after the omitted branch.
    CVelkLightSceneNode* top = addLight(root(), 1);
    CVelkLightSceneNode* debug = addLight(top, 2);
    debug->setIsDebugObject(true);
    addLight(debug, 3);
    addLight(top, 4);
    const std::vector<u8> bytes = recordOf(top);
    // The originals carry the same ids as the nodes about to be read, so they have to be gone
    // before lookups by id can say anything about the result.
    top->remove();

    readRecords(bytes, root());
    ASSERT_EQ(root()->getChildren().size(), 1u);
    scene::ISceneNode* read = *root()->getChildren().begin();
    EXPECT_EQ(read->getID(), 1);
    ASSERT_EQ(read->getChildren().size(), 1u);
    EXPECT_EQ((*read->getChildren().begin())->getID(), 4);
    EXPECT_EQ(smgr->getSceneNodeFromId(2), nullptr);
    EXPECT_EQ(smgr->getSceneNodeFromId(3), nullptr);
}

TEST_F(Nodes, RecordClaimingMorePayloadThanItsChunkLeavesTheNextRecordIntact)
{
    CVelkSerializer out;
    beginRecord(out, VNT_CAMERA, 1, "short");
    // A payload chunk header claiming 1000 bytes, followed by only ten.
    out.writeShort(VCID_NODE_PAYLOAD);
    // The header is written by hand as a 2-byte id and a 4-byte size, because beginChunk and
    // endChunk would fill in the true size. The enclosing record is closed normally and keeps its
    // correct length, which is what lets the reader find the next record.
    out.writeUInt(1000);
    for (int i = 0; i < 10; ++i)
        out.writeByte(0x41);
    out.endChunk();

    // The sibling gets a radius and a name unlike the defaults, so that a reader which started a
    // few bytes off would not arrive at the same values by chance.
    CVelkLightSceneNode* source = addLight(root(), 50);
    source->setRadius(42);
    source->setName("intact");
    const std::vector<u8> sibling = recordOf(source);
    source->remove();
    out.writeBytes(sibling.data(), sibling.size());
    readRecords(out.getBytes(), root());

    // The short payload still yields a camera: the node is created from the record's type, and the
    // damage stays within its own chunk.
    EXPECT_EQ(smgr->getSceneNodeFromId(1)->getType(), VNT_CAMERA);
    CVelkLightSceneNode* light = dynamic_cast<CVelkLightSceneNode*>(smgr->getSceneNodeFromId(50));
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->getRadius(), 42);
    EXPECT_STREQ(light->getName(), "intact");
}

// Node trees deeper than the reader follows must neither be read past the cap nor overflow the stack
// in the engine's own per-level recursion (animation, registration, removal) or in the writer.
TEST_F(Nodes, TreesDeeperThanTheCapAreCutOnReadingAndSurviveEveryWalk)
{
    CVelkLightSceneNode* payloadSource = addLight(root(), 0);
    const std::vector<u8> lightPayload = payloadOf(*payloadSource);
    payloadSource->remove();

    // Goes 50 levels past the cap, not just one, so that the cut is clearly the cap's doing. Of
    // these VELK_MAX_NODE_DEPTH + 50 lights, VELK_MAX_NODE_DEPTH - 1 are kept and the remaining 51
    // are dropped.
    const u32 depth = VELK_MAX_NODE_DEPTH + 50;
    CVelkSerializer out;
    beginRecord(out, TYPE_UNKNOWN, 0, "root");
    for (u32 level = 1; level <= depth; ++level)
    {
        beginRecord(out, VNT_LIGHT, static_cast<s32>(level));
        out.beginChunk(VCID_NODE_PAYLOAD);
        out.writeBytes(lightPayload.data(), lightPayload.size());
        out.endChunk();
    }
    // Starts at 0, not 1, because the root's record is open too. That makes depth + 1 chunks to
    // close, innermost first.
    for (u32 level = 0; level <= depth; ++level)
        out.endChunk();
    readSceneGraph(out.getBytes());

    // Counts the steps from the root down through first children. The root itself is not counted,
    // yet it uses up one level of the cap, which is why the expected length is one less than
    // VELK_MAX_NODE_DEPTH.
    auto chainLength = [&]
    {
        u32 length = 0;
        for (const scene::ISceneNode* node = root(); !node->getChildren().empty();
             node = *node->getChildren().begin())
            ++length;
        return length;
    };
    EXPECT_EQ(chainLength(), VELK_MAX_NODE_DEPTH - 1);

    // A chain made in code may be deeper than what documents carry.
    scene::ISceneNode* bottom = root();
    while (!bottom->getChildren().empty())
        bottom = *bottom->getChildren().begin();
    // Takes the chain to VELK_MAX_NODE_DEPTH + 99 levels below the root. The frame that follows
    // and the later clear then walk a tree deeper than reading a document can produce.
    for (u32 level = 0; level < 100; ++level)
        bottom = addLight(bottom, 1000 + static_cast<s32>(level));
    drawFrame();

    CVelkSerializer written;
    describeSceneGraph(written, smgr);
    // The root must be empty before the second read, because chainLength follows first children
    // and would otherwise measure the old chain.
    smgr->clear();
    EXPECT_TRUE(root()->getChildren().empty());
    readSceneGraph(written.getBytes());
    EXPECT_EQ(chainLength(), VELK_MAX_NODE_DEPTH - 1);
    drawFrame();
}

TEST_F(Nodes, CloningCopiesCommonStateChildrenAndBehaviours)
{
    // The holder is a parent other than the root, so the test can tell that a clone joins the
    // original's parent and does not simply go to the root.
    scene::ISceneNode* holder = smgr->addEmptySceneNode(root());
    CVelkLightSceneNode* light = addLight(holder, 7);
    light->setName("lamp");
    light->setPosition({1, 2, 3});
    light->setRotation({10, 20, 30});
    light->setScale({2, 2, 2});
    light->setVisible(false);
    light->setDebugDataVisible(scene::EDS_BBOX);
    light->setRadius(25);
    // The ambient colour is left out of a light's payload, so a clone made by writing and reading
    // the light would lose it. The check on the copy therefore requires the light data to be
    // copied directly.
    light->getLightData().AmbientColor = video::SColorf(0.1f, 0.2f, 0.3f, 1);
    addLight(light, 8);
    addCamera(light, 9);
    scene::ISceneNodeAnimator* behaviour = smgr->createRotationAnimator({0, 1, 0});
    light->addAnimator(behaviour);
    // The light holds its own reference to the behaviour, so the one from its creation is given
    // back here.
    behaviour->drop();

    scene::ISceneNode* copy = light->clone();
    ASSERT_NE(copy, nullptr);
    // The one reference belongs to the new parent. A caller that dropped the returned clone would
    // take it away from the tree.
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(*holder->getChildren().getLast(), copy);
    EXPECT_EQ(copy->getType(), VNT_LIGHT);
    EXPECT_STREQ(copy->getName(), "lamp");
    EXPECT_EQ(copy->getID(), 7);
    EXPECT_TRUE(nearVector(copy->getPosition(), {1, 2, 3}));
    EXPECT_TRUE(nearVector(copy->getRotation(), {10, 20, 30}));
    EXPECT_TRUE(nearVector(copy->getScale(), {2, 2, 2}));
    EXPECT_FALSE(copy->isVisible());
    EXPECT_EQ(copy->isDebugDataVisible(), scene::EDS_BBOX);
    EXPECT_EQ(copy->getAnimators().size(), 1u);
    const CVelkLightSceneNode* lightCopy = static_cast<CVelkLightSceneNode*>(copy);
    EXPECT_FLOAT_EQ(lightCopy->getRadius(), 25);
    EXPECT_TRUE(nearColor(lightCopy->getLightData().AmbientColor, video::SColorf(0.1f, 0.2f, 0.3f, 1)));

    // The camera child is not cloned: cameras return no clone.
    ASSERT_EQ(copy->getChildren().size(), 1u);
    EXPECT_EQ((*copy->getChildren().begin())->getID(), 8);
    // The search is limited to the copy's subtree. Searched from the root, id 9 would still be
    // found under the original light.
    EXPECT_EQ(smgr->getSceneNodeFromId(9, copy), nullptr);
}

TEST_F(Nodes, ImportedPositionMovesTheNodeAtOnce)
{
    scene::ISceneNode* parent = smgr->addEmptySceneNode(root());
    parent->setPosition({100, 0, 0});
    // No frame is drawn in this test, so the parent's absolute position has to be brought up to
    // date by hand.
    parent->updateAbsolutePosition();
    const std::vector<std::pair<const char*, std::function<scene::ISceneNode*()>>> cases = {
        {"light", [&] { return addLight(parent, 1); }},
        {"camera", [&] { return addCamera(parent, 2); }},
    };
    // The full set is exported first and just Position is changed, so the other attributes are
    // imported with the values the node already has. The absolute x of 101 is the parent's 100
    // plus the imported 1, and it must be right without a further update call from the test.
    for (const auto& c : cases)
    {
        scene::ISceneNode* node = c.second();
        io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
        node->serializeAttributes(attributes);
        attributes->setAttribute("Position", core::vector3df(1, 2, 3));
        node->deserializeAttributes(attributes);
        attributes->drop();
        EXPECT_TRUE(nearVector(node->getAbsolutePosition(), {101, 2, 3})) << c.first;
    }
}

TEST_F(Nodes, AttributeSetsHaveTheirNamesInOrder)
{
    io::IFileSystem* fs = device->getFileSystem();
    const scene::ISceneNode* light = addLight(root(), 1);
    const scene::ISceneNode* camera = addCamera(root(), 2);
    struct Case
    {
        const char* name;
        const scene::ISceneNode* node;
        bool engineSet;
        std::vector<std::string> expected;
    };
    // The two sets differ in more than length: the camera's field of view is FieldOfView_Degrees
    // in one and Fovy in the other. Renaming or reordering an attribute in a node makes this table
    // fail, even where import by name would still work.
    const Case cases[] = {
        {"light, presentation", light, false, withCommon(false, {"Color", "Radius", "CastShadows"})},
        {"light, engine", light, true,
         withCommon(true, {"AmbientColor", "DiffuseColor", "SpecularColor", "Attenuation", "Radius",
                           "OuterCone", "InnerCone", "Falloff", "CastShadows", "LightType"})},
        {"camera, presentation", camera, false,
         withCommon(false, {"Target", "UpVector", "FieldOfView_Degrees", "AspectRatio", "NearPlane",
                            "FarPlane", "Active"})},
        {"camera, engine", camera, true,
         withCommon(true, {"Target", "UpVector", "Fovy", "Aspect", "ZNear", "ZFar", "Binding"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attributeNames(c.node, fs, c.engineSet), c.expected) << c.name;
}

// ---- Camera

std::vector<u8> cameraPayload(f32 aspect, bool active)
{
    // The fields take 24 bytes for the box, 12 each for target and up vector, 16 for field of
    // view, aspect, near and far, and 1 for the active flag: 65 in total. An aspect of 0 stands
    // for a ratio that follows the render target.
    CVelkSerializer out;
    out.writeBox(core::aabbox3df(-10.f / 3, -10.f / 3, -10.f / 3, 10.f / 3, 10.f / 3, 10.f / 3));
    out.writeVector3({483.1f, 9.06f, -343.6f});
    out.writeVector3({0, 1, 0});
    out.writeFloat(1.2566371f);
    out.writeFloat(aspect);
    out.writeFloat(1);
    out.writeFloat(3000);
    out.writeBool(active);
    return out.getBytes();
}

TEST_F(Nodes, CameraPayloadReadsAndWritesBackTheSameBytes)
{
    // The stored 0 becomes 800 / 600 = 1.3333334 in the camera, but has to be written back as 0.
    // Writing the resolved number would turn an automatic camera into a fixed one on the next
    // read.
    const std::vector<u8> bytes = cameraPayload(0, true);
    ASSERT_EQ(bytes.size(), 65u);
    CVelkCameraSceneNode* camera = addCamera(root(), 1);
    readPayload(*camera, bytes);

    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1.3333334f);
    EXPECT_TRUE(camera->isAutomaticAspectRatio());
    EXPECT_TRUE(camera->getActive());
    EXPECT_TRUE(nearVector(camera->getTarget(), {483.1f, 9.06f, -343.6f}));
    EXPECT_FLOAT_EQ(camera->getFOV(), 1.2566371f);
    EXPECT_FLOAT_EQ(camera->getFarValue(), 3000);
    // The projection must be rebuilt with the resolved ratio, as the stored 0 would be a divisor
    // in the horizontal scale.
    core::matrix4 expected;
    expected.buildProjectionMatrixPerspectiveFovLH(1.2566371f, 1.3333334f, 1, 3000);
    EXPECT_TRUE(camera->getProjectionMatrix().equals(expected, 1e-6f));
    EXPECT_EQ(payloadOf(*camera), bytes);

    // Read into the same camera, so the automatic mode left on by the first payload has to be
    // switched off by a non-zero aspect.
    const std::vector<u8> fixed = cameraPayload(2.35f, false);
    readPayload(*camera, fixed);
    EXPECT_FALSE(camera->isAutomaticAspectRatio());
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.35f);
    EXPECT_EQ(payloadOf(*camera), fixed);
}

TEST_F(Nodes, AutomaticAspectRatioFollowsTheRenderTargetWithADefaultForEmptyTargets)
{
    struct Case
    {
        u32 width, height;
        f32 aspect;
    };
    // The first two ratios are plain divisions, 800 / 600 and 1024 / 512. A height of zero would
    // divide by zero, and a width of zero would give an aspect of 0 and an infinite projection
    // scale; in both cases the ratio is taken as 4:3.
    const Case cases[] = {
        {800, 600, 1.3333334f}, {1024, 512, 2.0f}, {0, 600, 1.3333334f}, {800, 0, 1.3333334f}};
    for (const Case& c : cases)
    {
        // The ratio comes from the size of the render target, so each case needs a device of its
        // own with that window size.
        SIrrlichtCreationParameters parameters;
        parameters.DriverType = video::EDT_NULL;
        parameters.LoggingLevel = ELL_NONE;
        parameters.WindowSize = core::dimension2d<u32>(c.width, c.height);
        IrrlichtDevice* other = createDeviceEx(parameters);
        ASSERT_NE(other, nullptr);
        CVelkCameraSceneNode* camera = new CVelkCameraSceneNode(nullptr, other->getSceneManager(), 1);
        // A ratio of 5 matches none of the cases, so the update has to replace it for the check to
        // hold.
        camera->setAspectRatio(5);
        camera->updateAutomaticAspectRatio();
        EXPECT_FLOAT_EQ(camera->getAspectRatio(), c.aspect) << c.width << " x " << c.height;
        EXPECT_TRUE(std::isfinite(camera->getProjectionMatrix()[0])) << c.width << " x " << c.height;
        // With no parent, this is the camera's sole owner in the test. It is released ahead of the
        // device whose scene manager it was given.
        camera->drop();
        other->drop();
    }
    // Without a scene manager there is no driver to ask for a size, and the same 4:3 default
    // applies. The object lives on the stack and must not be dropped.
    CVelkCameraSceneNode detached(nullptr, nullptr, 1);
    detached.setAspectRatio(0);
    detached.updateAutomaticAspectRatio();
    EXPECT_FLOAT_EQ(detached.getAspectRatio(), 1.3333334f);
}

TEST_F(Nodes, CameraAspectRatioAttributeNamesTheMatchingRatio)
{
    CVelkCameraSceneNode* camera = addCamera(root(), 1);
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    struct Case
    {
        f32 aspect;
        bool automatic;
        const char* name;
    };
    // The exported name depends on the ratio as well as on the mode. A fixed 1.6 is reported under
    // the automatic name, so that name alone does not show that the camera follows its target.
    const Case cases[] = {{1.7777778f, false, "16:9"},
                          {1.6f, false, "Auto (screen resolution)"},
                          {2.35f, false, "2.35:1"},
                          {1.3333334f, true, "Auto (screen resolution)"}};
    for (const Case& c : cases)
    {
        camera->setAspectRatio(c.aspect);
        camera->setAutomaticAspectRatio(c.automatic);
        attributes->clear();
        camera->serializeAttributes(attributes);
        EXPECT_STREQ(attributes->getAttributeAsEnumeration("AspectRatio"), c.name) << c.aspect;
    }

    // The container still holds the last exported set, so only the value under this name changes.
    // Choosing a named ratio must also end the automatic mode, which the last case above had
    // switched on.
    attributes->setAttribute("AspectRatio", "1:1");
    camera->deserializeAttributes(attributes);
    EXPECT_FALSE(camera->isAutomaticAspectRatio());
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1.0f);
    attributes->setAttribute("AspectRatio", "Auto (screen resolution)");
    camera->deserializeAttributes(attributes);
    EXPECT_TRUE(camera->isAutomaticAspectRatio());
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 800.0f / 600.0f);

    // The attribute is in degrees while the camera works in radians: 90 becomes 1.5707963. The
    // vertical scale of the projection is 1 / tan(45 degrees) = 1, which shows that the matrix was
    // rebuilt by the import.
    attributes->setAttribute("FieldOfView_Degrees", 90.0f);
    attributes->setAttribute("Active", true);
    camera->deserializeAttributes(attributes);
    EXPECT_NEAR(camera->getFOV(), 1.5707963f, 1e-6f);
    EXPECT_NEAR(camera->getProjectionMatrix()(1, 1), 1.0f, 1e-5f);
    EXPECT_TRUE(camera->getActive());
    attributes->drop();
}

TEST_F(Nodes, CameraEngineAttributesRoundTripAndAnAspectOfZeroFollowsTheTarget)
{
    CVelkCameraSceneNode* camera = addCamera(root(), 1);
    camera->setTarget({1, 2, 3});
    camera->setUpVector({0, 0, 1});
    camera->setFOV(0.5f);
    camera->setNearValue(2);
    camera->setFarValue(500);
    // Set after the target, so that the binding flag is part of the exported state along with the
    // values it governs.
    camera->bindTargetAndRotation(true);
    io::SAttributeReadWriteOptions options;
    options.Flags = 8;
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    camera->serializeAttributes(attributes, &options);

    CVelkCameraSceneNode* other = addCamera(root(), 2);
    other->deserializeAttributes(attributes, &options);
    // The engine set includes Id, so the second camera takes over the id of the first and both now
    // carry 1.
    EXPECT_EQ(other->getID(), 1);
    EXPECT_TRUE(nearVector(other->getTarget(), {1, 2, 3}));
    EXPECT_TRUE(nearVector(other->getUpVector(), {0, 0, 1}));
    EXPECT_FLOAT_EQ(other->getFOV(), 0.5f);
    EXPECT_FLOAT_EQ(other->getNearValue(), 2);
    EXPECT_FLOAT_EQ(other->getFarValue(), 500);
    EXPECT_TRUE(other->getTargetAndRotationBinding());

    // Turned off first, so that the imported aspect of 0 has to turn it on again. Zero means the
    // same here as in the payload.
    other->setAutomaticAspectRatio(false);
    attributes->setAttribute("Aspect", 0.0f);
    other->deserializeAttributes(attributes, &options);
    EXPECT_TRUE(other->isAutomaticAspectRatio());
    EXPECT_FLOAT_EQ(other->getAspectRatio(), 800.0f / 600.0f);
    attributes->drop();
}

TEST_F(Nodes, CameraViewMatrixAvoidsDegenerateInputs)
{
    struct Case
    {
        const char* name;
        core::vector3df target, up, usedTarget, usedUp;
    };
    // The camera stands at (5, 5, 5). A target on that point gives no direction, so one unit is
    // added to its x. In the last case the view runs along (0, 10, 0), parallel to the up vector,
    // and their cross product would be zero; up is normalised to (0, 1, 0) and tilted by 0.5 in x.
    const Case cases[] = {
        {"ordinary", {0, 0, 10}, {0, 1, 0}, {0, 0, 10}, {0, 1, 0}},
        {"target on the position", {5, 5, 5}, {0, 1, 0}, {6, 5, 5}, {0, 1, 0}},
        {"up along the view", {5, 15, 5}, {0, 2, 0}, {5, 15, 5}, {0.5f, 1, 0}},
    };
    for (const Case& c : cases)
    {
        CVelkCameraSceneNode* camera = addCamera(root(), 1);
        camera->setPosition({5, 5, 5});
        camera->updateAbsolutePosition();
        camera->setTarget(c.target);
        camera->setUpVector(c.up);
        // Registration is the step that recomputes the view matrix. It is called directly here,
        // and therefore needs the absolute position that was updated above.
        camera->OnRegisterSceneNode();
        core::matrix4 expected;
        expected.buildCameraLookAtMatrixLH({5, 5, 5}, c.usedTarget, c.usedUp);
        EXPECT_TRUE(camera->getViewMatrix().equals(expected, 1e-5f)) << c.name;
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(camera->getViewMatrix()[i])) << c.name;
        // Removed on each pass so that cameras with the same id do not pile up under the root.
        camera->remove();
    }
}

TEST_F(Nodes, BoundCameraKeepsTargetAndRotationTogether)
{
    CVelkCameraSceneNode* camera = addCamera(root(), 1);
    camera->setPosition({0, 0, 0});
    camera->updateAbsolutePosition();
    camera->setRotation({0, 90, 0});
    // The expected (0, 0, 100) is the target a new camera starts with; the rotation changed
    // nothing about it.
    EXPECT_TRUE(nearVector(camera->getTarget(), {0, 0, 100})) << "unbound cameras keep their target";

    camera->bindTargetAndRotation(true);
    camera->setRotation({0, 90, 0});
    // Turning the forward direction (0, 0, 1) by 90 degrees about y gives (1, 0, 0). The target is
    // placed one unit from the camera in that direction, so the earlier distance of 100 is not
    // kept.
    EXPECT_TRUE(nearVector(camera->getTarget(), {1, 0, 0}));
    // The opposite direction of the binding: looking from the origin towards negative z is a half
    // turn about y. The length of 5 has no effect on the angle.
    camera->setTarget({0, 0, -5});
    EXPECT_TRUE(nearVector(camera->getRotation(), {0, 180, 0}, 1e-3f));
}

TEST_F(Nodes, CameraOffersEventsToBehavioursOnlyWhileReceivingInput)
{
    CVelkCameraSceneNode* camera = addCamera(root(), 1);
    // Both behaviours claim to handle the event. If the camera did not stop at the first answer of
    // true, the second count would rise as well.
    CountingBehaviour* first = new CountingBehaviour(true);
    CountingBehaviour* second = new CountingBehaviour(true);
    camera->addAnimator(first);
    camera->addAnimator(second);
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;

    camera->setInputReceiverEnabled(false);
    EXPECT_FALSE(camera->OnEvent(event));
    EXPECT_EQ(first->offered, 0);

    camera->setInputReceiverEnabled(true);
    EXPECT_TRUE(camera->OnEvent(event));
    EXPECT_EQ(first->offered, 1);
    EXPECT_EQ(second->offered, 0) << "the first behaviour that handles the event ends the offer";
    // The test kept its own references besides the camera's, so the counters could be read
    // whatever the camera does with its behaviours.
    first->drop();
    second->drop();
}

// The null driver keeps no transformations; the software renderer's test shows the view drawn.
TEST_F(Nodes, CamerasRecomputeTheirViewEveryFrameAndCannotBeCloned)
{
    // The inactive camera keeps its default target and differs from the active one in position, so
    // the two expected matrices cannot be mistaken for each other.
    CVelkCameraSceneNode* idle = addCamera(root(), 1);
    idle->setPosition({0, 50, 0});
    CVelkCameraSceneNode* active = addCamera(root(), 2);
    active->setPosition({10, 0, 0});
    active->setTarget({10, 0, 50});
    smgr->setActiveCamera(active);
    // The positions above were set without updating absolute positions; the frame does that during
    // animation, before the views are computed.
    drawFrame();

    core::matrix4 expected;
    expected.buildCameraLookAtMatrixLH({10, 0, 0}, {10, 0, 50}, {0, 1, 0});
    EXPECT_TRUE(active->getViewMatrix().equals(expected));
    EXPECT_EQ(active->getViewFrustum()->cameraPosition, core::vector3df(10, 0, 0));
    expected.buildCameraLookAtMatrixLH({0, 50, 0}, {0, 0, 100}, {0, 1, 0});
    EXPECT_TRUE(idle->getViewMatrix().equals(expected)) << "inactive cameras are updated too";
    EXPECT_EQ(active->clone(), nullptr);
}

// ---- Light

std::vector<u8> lightPayload(s32 type, f32 radius, const core::vector3df& direction = {0, 0, 1})
{
    // The layout is a 24-byte box, a 4-byte type, two colours of 16 bytes for diffuse and
    // specular, 1 byte for shadows, 12 for the direction and 4 for the radius, 77 in total. The
    // type is a plain integer, so values outside the engine's light types can be written.
    CVelkSerializer out;
    out.writeBox(core::aabbox3df(-1, -2, -3, 1, 2, 3));
    out.writeInt(type);
    for (f32 v : {0.25f, 0.5f, 0.75f, 1.0f})
        out.writeFloat(v);
    for (f32 v : {1.0f, 0.0f, 0.5f, 1.0f})
        out.writeFloat(v);
    out.writeBool(false);
    out.writeVector3(direction);
    out.writeFloat(radius);
    return out.getBytes();
}

TEST_F(Nodes, LightPayloadRoundTripsAndResetsTheUnstoredFields)
{
    const std::vector<u8> bytes = lightPayload(video::ELT_SPOT, 50, {0, 1, 0});
    ASSERT_EQ(bytes.size(), 77u);
    CVelkLightSceneNode* light = addLight(root(), 1);
    // A white ambient colour is set because the payload has no field for it. It stays behind when
    // the light is written as a record, and the node read from that record has opaque black
    // instead.
    light->getLightData().AmbientColor = video::SColorf(1, 1, 1, 1);
    readPayload(*light, bytes);
    EXPECT_EQ(light->getLightType(), video::ELT_SPOT);
    EXPECT_TRUE(nearColor(light->getLightData().DiffuseColor, video::SColorf(0.25f, 0.5f, 0.75f, 1)));
    EXPECT_TRUE(nearColor(light->getLightData().SpecularColor, video::SColorf(1, 0, 0.5f, 1)));
    EXPECT_FALSE(light->getCastShadow());
    EXPECT_TRUE(nearVector(light->getLightData().Direction, {0, 1, 0}));
    EXPECT_FLOAT_EQ(light->getRadius(), 50);
    // Attenuation is not stored either. It follows from the radius as 1 / 50 = 0.02 in the linear
    // term, with the other two terms zero.
    EXPECT_TRUE(nearVector(light->getLightData().Attenuation, {0, 0.02f, 0}));
    EXPECT_EQ(light->getBoundingBox(), core::aabbox3df(-1, -2, -3, 1, 2, 3));
    EXPECT_EQ(payloadOf(*light), bytes);

    readRecords(recordOf(light), root());
    const CVelkLightSceneNode* back = static_cast<CVelkLightSceneNode*>(*root()->getChildren().getLast());
    // The new light is added after the old one and so is the last child. This check keeps the
    // comparisons below from looking at the original by mistake.
    ASSERT_NE(back, light);
    EXPECT_TRUE(nearColor(back->getLightData().AmbientColor, video::SColorf(0, 0, 0, 1)));
    EXPECT_TRUE(nearColor(back->getLightData().SpecularColor, video::SColorf(1, 0, 0.5f, 1)));
    EXPECT_EQ(back->getMaterialCount(), 0u);
}

TEST_F(Nodes, LightFollowsItsNodeByType)
{
    CVelkLightSceneNode* directional = addLight(root(), 1);
    readPayload(*directional, lightPayload(video::ELT_DIRECTIONAL, 100));
    // The payload carries a box from (-1, -2, -3) to (1, 2, 3), which registration replaces with
    // an empty one. A directional light has no place or extent, so culling it by a box would
    // switch it off for views it should reach.
    directional->OnRegisterSceneNode();
    EXPECT_EQ(directional->getBoundingBox(), core::aabbox3df(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(directional->getAutomaticCulling(), scene::EAC_OFF);

    CVelkLightSceneNode* spot = addLight(root(), 2);
    readPayload(*spot, lightPayload(video::ELT_SPOT, 100));
    spot->setPosition({4, 5, 6});
    spot->setRotation({0, 90, 0});
    // The light's position is taken from the node's absolute transformation, so this has to come
    // before registration. The stored direction (0, 0, 1) gives way to the node's forward axis,
    // which a quarter turn about y brings to (1, 0, 0).
    spot->updateAbsolutePosition();
    spot->OnRegisterSceneNode();
    EXPECT_TRUE(nearVector(spot->getLightData().Direction, {1, 0, 0}));
    EXPECT_TRUE(nearVector(spot->getLightData().Position, {4, 5, 6}));
    EXPECT_EQ(spot->getAutomaticCulling(), scene::EAC_BOX);
}

TEST_F(Nodes, LightAttributeImports)
{
    CVelkLightSceneNode* light = addLight(root(), 1);
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    light->serializeAttributes(attributes);
    // The presentation set has a single colour, and importing it sets diffuse and specular alike.
    // Its radius also updates the attenuation: 1 / 20 = 0.05.
    attributes->setAttribute("Color", video::SColorf(1, 0, 0, 1));
    attributes->setAttribute("Radius", 20.0f);
    light->deserializeAttributes(attributes);
    EXPECT_TRUE(nearColor(light->getLightData().DiffuseColor, video::SColorf(1, 0, 0, 1)));
    EXPECT_TRUE(nearColor(light->getLightData().SpecularColor, video::SColorf(1, 0, 0, 1)));
    EXPECT_TRUE(nearVector(light->getLightData().Attenuation, {0, 0.05f, 0}));

    CVelkLightSceneNode* red = new CVelkLightSceneNode(root(), smgr, 2, {}, video::SColorf(1, 0, 0, 1), 100);
    red->drop();
    // The constructor lightens the specular colour: the zero channels of pure red come out as 0.3.
    // An import of Color does no such thing, as the equal colours above show.
    EXPECT_TRUE(nearColor(red->getLightData().SpecularColor, video::SColorf(1, 0.3f, 0.3f, 1)));

    io::SAttributeReadWriteOptions options;
    options.Flags = 8;
    red->getLightData().OuterCone = 30;
    // The container is emptied and filled by hand, so that OuterCone and Attenuation are absent
    // and must keep the values the light already has.
    attributes->clear();
    attributes->addColorf("AmbientColor", video::SColorf(0, 0, 1, 1));
    attributes->addColorf("DiffuseColor", video::SColorf(0, 1, 0, 1));
    attributes->addColorf("SpecularColor", video::SColorf(0, 1, 1, 1));
    attributes->addFloat("Radius", 10);
    attributes->addFloat("InnerCone", 5);
    attributes->addBool("CastShadows", false);
    const char* const lightTypes[] = {"Point", "Spot", "Directional", nullptr};
    attributes->addEnum("LightType", "Spot", lightTypes);
    attributes->addString("Name", "imported");
    red->deserializeAttributes(attributes, &options);
    EXPECT_FLOAT_EQ(red->getLightData().OuterCone, 30) << "absent attributes keep their value";
    EXPECT_FLOAT_EQ(red->getLightData().InnerCone, 5);
    EXPECT_FLOAT_EQ(red->getRadius(), 10);
    // Importing a radius through the engine set leaves the attenuation alone, as that set has its
    // own attribute for it. The value is still 1 / 100 from construction, not 1 / 10.
    EXPECT_TRUE(nearVector(red->getLightData().Attenuation, {0, 0.01f, 0})) << "kept from construction";
    EXPECT_EQ(red->getLightType(), video::ELT_SPOT);
    EXPECT_FALSE(red->getCastShadow());
    EXPECT_STREQ(red->getName(), "imported");
    attributes->drop();
}

TEST_F(Nodes, LightsReachTheDriverOnlyWithAKnownType)
{
    CVelkLightSceneNode* known = addLight(root(), 1);
    known->setPosition({7, 8, 9});
    CVelkLightSceneNode* unknown = addLight(root(), 2);
    // Type 9 is not one the engine knows. The node has to remember the number as read, because
    // converting it to a known type would change the document when it is saved.
    readPayload(*unknown, lightPayload(9, 100));
    EXPECT_EQ(unknown->getStoredType(), 9);
    EXPECT_EQ(payloadOf(*unknown), lightPayload(9, 100)) << "the stored type is written back as read";

    // No frame is drawn, so the position has to be updated by hand, and the driver's list is
    // emptied to let the count below refer to these two lights alone.
    known->updateAbsolutePosition();
    driver->deleteAllDynamicLights();
    for (CVelkLightSceneNode* light : {known, unknown})
    {
        // The recalculation comes first because it settles the light data that render hands to the
        // driver. For the unknown type nothing is handed over, which leaves one light in the list.
        light->recalculateLight();
        light->render();
    }
    ASSERT_EQ(driver->getDynamicLightCount(), 1u);
    EXPECT_TRUE(nearVector(driver->getDynamicLight(0).Position, {7, 8, 9}));
}

// ---- Static mesh and sky box

// Marks a material type as transparent on the null driver, which has no renderers of its own.
class TransparentRenderer : public video::IMaterialRenderer
{
public:
    bool isTransparent() const override { return true; }
};

// A mesh of buffers with the given triangle counts; buffer i has material type `types[i]`.
scene::SMesh* makeMesh(const std::vector<u32>& triangles, const std::vector<s32>& types = {})
{
    // The caller owns the returned mesh and must drop it once it has been handed on.
    scene::SMesh* mesh = new scene::SMesh();
    for (size_t b = 0; b < triangles.size(); ++b)
    {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        // Triangle t spans x from t to t + 1 and has three vertices of its own, so its indices are
        // 3t, 3t + 1 and 3t + 2. With 16-bit indices a buffer can hold at most 21845 triangles.
        for (u32 t = 0; t < triangles[b]; ++t)
        {
            const f32 x = static_cast<f32>(t);
            buffer->Vertices.push_back(video::S3DVertex(x, 0, 0, 0, 0, -1, video::SColor(0xFFFFFFFF), 0, 0));
            buffer->Vertices.push_back(video::S3DVertex(x, 1, 0, 0, 0, -1, video::SColor(0xFFFFFFFF), 0, 1));
            buffer->Vertices.push_back(
                video::S3DVertex(x + 1, 0, 0, 0, 0, -1, video::SColor(0xFFFFFFFF), 1, 0));
            for (u16 k = 0; k < 3; ++k)
                buffer->Indices.push_back(static_cast<u16>(t * 3 + k));
        }
        buffer->Material.MaterialType = static_cast<video::E_MATERIAL_TYPE>(b < types.size() ? types[b] : 0);
        // The buffer's index doubles as a marker in its material, so a test can tell which buffer
        // a material came from. The material chunk test relies on this when it expects 2 for the
        // third one.
        buffer->Material.Shininess = static_cast<f32>(b);
        // The buffer boxes must be ready before the mesh's own box is computed below, since that
        // one is built from them.
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    return mesh;
}

// The ids of the sub-chunks of the node record at the start of `bytes`, in file order.
std::vector<u16> subChunkIds(IrrlichtDevice* device, const std::vector<u8>& bytes)
{
    io::IReadFile* file = memoryFile(bytes);
    CVelkDeserializer in(file, device, nullptr);
    file->drop();
    std::vector<u16> ids;
    in.readChunkHeader();
    // Taken before the sub-chunk headers are read, because the loop needs the end of the outer
    // record and not that of the chunk it is currently in.
    const long end = in.getChunkEnd();
    in.readUInt();
    in.readInt();
    in.readString();
    for (int i = 0; i < 3; ++i)
        in.readVector3();
    in.readBool();
    in.readInt();
    // A header is 6 bytes, a 2-byte id and a 4-byte size, so with fewer bytes left in the record
    // there is no further chunk. Skipping passes over a child's whole record, which leaves
    // grandchildren out of the list.
    while (in.getPosition() + 6 <= end)
    {
        ids.push_back(in.readChunkHeader());
        in.skipChunk();
    }
    return ids;
}

class MeshNodes : public Nodes
{
protected:
    // A mesh node as the record reader creates it; the parent holds the only reference.
    CVelkMeshSceneNode* addMeshNode(scene::ISceneNode* parent, s32 id, scene::SMesh* owned = nullptr)
    {
        // Ownership of the node works as in addLight. A mesh passed in is taken over: the node
        // keeps its own reference and the caller's is dropped here, so makeMesh can be called
        // right in the argument list.
        CVelkMeshSceneNode* node = new CVelkMeshSceneNode(nullptr, parent, smgr, id);
        node->drop();
        if (owned)
        {
            node->setOwnedMesh(owned);
            owned->drop();
        }
        return node;
    }

    s32 transparentType()
    {
        // Registering the renderer gives a new material type number, which mesh buffers can then
        // use. The driver keeps the renderer, so the local reference is released.
        TransparentRenderer* renderer = new TransparentRenderer();
        const s32 type = driver->addMaterialRenderer(renderer, "transparent for tests");
        renderer->drop();
        return type;
    }

    u32 primitivesOfOneFrame()
    {
        drawFrame();
        // Refers to the frame just ended, so it does not add up over several calls.
        return driver->getPrimitiveCountDrawn(0);
    }
};

TEST_F(MeshNodes, PayloadReadsFlagsAndTheDocumentMeshAndWritesThemBack)
{
    scene::SMesh* stored = makeMesh({2, 1});
    CVelkSerializer out;
    // The box is empty although the mesh is not, and has to come back unchanged in the byte
    // comparison. Of the four flags after it, the first is for read-only materials.
    out.writeBox(core::aabbox3df(0, 0, 0, 0, 0, 0));
    for (bool flag : {false, true, true, true})
        out.writeBool(flag);
    out.beginChunk(VCID_MESH_SOURCE);
    out.writeString("models/house.obj");
    out.endChunk();
    out.beginChunk(VCID_MESH_DATA);
    describeStaticMesh(out, stored);
    out.endChunk();
    // An id the node does not know must be skipped without disturbing what was read before. The
    // chunk takes 2 + 4 + 4 = 10 bytes and stands last, so cutting ten bytes off the end gives the
    // expected output.
    out.beginChunk(999);
    out.writeInt(1);
    out.endChunk();
    stored->drop();
    const std::vector<u8> bytes = out.getBytes();

    CVelkMeshSceneNode* node = addMeshNode(root(), 1);
    // Both flags start out opposite to the payload, so that reading must change them.
    node->setCollision(false);
    node->setOccludesLight(false);
    readPayload(*node, bytes);
    EXPECT_FALSE(node->isReadOnlyMaterials());
    EXPECT_TRUE(node->getReservedFlag());
    EXPECT_TRUE(node->getCollision());
    EXPECT_TRUE(node->getOccludesLight());
    EXPECT_EQ(node->getMeshSourceName(), "models/house.obj");
    ASSERT_NE(node->getDocumentMesh(), nullptr);
    EXPECT_EQ(node->getMesh(), node->getDocumentMesh());
    EXPECT_EQ(node->getMaterialCount(), 2u);
    // The same mesh serves as the document mesh and as the mesh shown, with a reference held for
    // each. A third would mean that the reader had kept the one from its creation.
    EXPECT_EQ(node->getDocumentMesh()->getReferenceCount(), 2) << "one reference per role, none left over";

    // Unknown sub-chunks are not written back.
    std::vector<u8> expected(bytes.begin(), bytes.end() - 10);
    EXPECT_EQ(payloadOf(*node), expected);
}

TEST_F(MeshNodes, PayloadWithoutMeshKeepsTheStoredBoxAndDrawsNothing)
{
    CVelkSerializer out;
    out.writeBox(core::aabbox3df(-5, -6, -7, 5, 6, 7));
    for (bool flag : {true, false, false, false})
        out.writeBool(flag);
    CVelkMeshSceneNode* node = addMeshNode(root(), 1);
    readPayload(*node, out.getBytes());
    // With no mesh there is nothing to compute a box from, so the stored one stays in force and is
    // written back. Drawing such a node must simply do nothing.
    EXPECT_EQ(node->getMesh(), nullptr);
    EXPECT_EQ(node->getBoundingBox(), core::aabbox3df(-5, -6, -7, 5, 6, 7));
    EXPECT_TRUE(node->isReadOnlyMaterials());
    EXPECT_FALSE(node->getReservedFlag());
    EXPECT_EQ(primitivesOfOneFrame(), 0u);
    EXPECT_EQ(payloadOf(*node), out.getBytes());
}

TEST_F(MeshNodes, MaterialsComeFromTheDocumentMeshTheMeshOrTheNodesCopies)
{
    CVelkMeshSceneNode* owned = addMeshNode(root(), 1, makeMesh({1, 1, 1}));
    ASSERT_EQ(owned->getMaterialCount(), 3u);
    video::ITexture* texture = driver->addTexture({2, 2}, "grain.png");
    // With a document mesh, getMaterial refers to the buffer's own material, so the change is
    // visible in the mesh itself and will be saved with it.
    owned->getMaterial(1).setTexture(0, texture);
    EXPECT_EQ(owned->getDocumentMesh()->getMeshBuffer(1)->getMaterial().getTexture(0), texture);
    scene::SMesh* shown = makeMesh({1});
    // Showing another mesh leaves the document mesh in place, and the null passed next is ignored.
    // The shown mesh has one buffer while the document mesh has three, so the count of 3 tells
    // which of them supplies the materials.
    owned->setMesh(shown);
    owned->setMesh(nullptr);
    EXPECT_EQ(owned->getMesh(), shown);
    EXPECT_EQ(owned->getMaterialCount(), 3u) << "the document mesh still decides the materials";
    EXPECT_EQ(owned->getMaterial(1).getTexture(0), texture);

    CVelkMeshSceneNode* readOnly = addMeshNode(root(), 2);
    readOnly->setMesh(shown);
    readOnly->setReadOnlyMaterials(true);
    // With read-only materials a write through the returned reference does not last: the next call
    // yields the mesh's material again, and the shared mesh is unchanged.
    readOnly->getMaterial(0).Wireframe = true;
    EXPECT_FALSE(readOnly->getMaterial(0).Wireframe);
    EXPECT_FALSE(shown->getMeshBuffer(0)->getMaterial().Wireframe);

    scene::SMesh* two = makeMesh({1, 1});
    CVelkMeshSceneNode* copies = addMeshNode(root(), 3);
    copies->setMesh(two);
    // A shared mesh whose materials are not read-only gives the node copies of its own. Changes
    // last in the node but do not reach other users of the mesh.
    copies->getMaterial(0).Wireframe = true;
    EXPECT_TRUE(copies->getMaterial(0).Wireframe);
    EXPECT_FALSE(two->getMeshBuffer(0)->getMaterial().Wireframe);
    // Index 5 is past the two materials. The call still returns a usable reference, one apart from
    // the real materials, so writing to it changes neither of them nor the count.
    video::SMaterial& missing = copies->getMaterial(5);
    EXPECT_NE(&missing, &copies->getMaterial(0));
    EXPECT_NE(&missing, &copies->getMaterial(1));
    missing.Wireframe = true;
    EXPECT_FALSE(copies->getMaterial(1).Wireframe);
    EXPECT_EQ(copies->getMaterialCount(), 2u);
    shown->drop();
    two->drop();
}

TEST_F(MeshNodes, SolidAndTransparentBuffersAreEachDrawnInTheirOwnPass)
{
    const s32 transparent = transparentType();
    struct Case
    {
        const char* name;
        std::vector<s32> types;
        s32 passes;
    };
    const Case cases[] = {
        {"solid and transparent", {0, transparent}, 2},
        {"solid only", {0, 0}, 1},
        {"transparent only", {transparent, transparent}, 1},
    };
    for (const Case& c : cases)
    {
        // A document mesh and a shared one take their materials from different places, so the
        // choice of pass is checked for both.
        for (bool ownCopies : {false, true})
        {
            CVelkMeshSceneNode* node = addMeshNode(root(), 1);
            scene::SMesh* mesh = makeMesh({2, 1}, c.types);
            if (ownCopies)
                node->setMesh(mesh);
            else
                node->setOwnedMesh(mesh);
            // Either setter keeps its own reference, so this drop is right for both branches.
            mesh->drop();
            node->setAutomaticCulling(scene::EAC_OFF);
            // The buffers hold 2 + 1 = 3 triangles. With both kinds present the node is drawn
            // twice per frame, and a total of 6 would mean that each pass had drawn both buffers.
            EXPECT_EQ(primitivesOfOneFrame(), 3u) << c.name << (ownCopies ? ", own copies" : "");
            EXPECT_EQ(node->getPassCount(), c.passes) << c.name << (ownCopies ? ", own copies" : "");
            node->setVisible(false);
            EXPECT_EQ(primitivesOfOneFrame(), 0u) << c.name;
            node->remove();
        }
    }
}

TEST_F(MeshNodes, NodeRecordRoundTripKeepsMeshFlagsMetaDataAndChildren)
{
    CVelkMeshSceneNode* node = addMeshNode(root(), 4, makeMesh({3, 1}));
    node->setName("house");
    node->setPosition({1, 2, 3});
    node->setRotation({0, 45, 0});
    node->setScale({2, 3, 4});
    node->setCollision(false);
    node->setMeshSourceName("house.obj");
    node->getMaterial(1).Wireframe = true;
    CVelkMetaDataEntryRoomMesh* entry = new CVelkMetaDataEntryRoomMesh();
    entry->setFactor(9);
    node->addEntry(entry);
    entry->drop();
    addLight(node, 5);

    const std::vector<u8> bytes = recordOf(node);
    // The payload has to come first, since reading creates the node there and both metadata and
    // children need it to exist.
    EXPECT_EQ(subChunkIds(device, bytes),
              (std::vector<u16>{VCID_NODE_PAYLOAD, VCID_METADATA, VCID_NODE_RECORD}))
        << "a document mesh carries its own materials";
    // The original has id 4 as well and would be found in place of the node being read.
    node->remove();
    readRecords(bytes, root());

    CVelkMeshSceneNode* back = dynamic_cast<CVelkMeshSceneNode*>(smgr->getSceneNodeFromId(4));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->getName(), "house");
    EXPECT_TRUE(nearVector(back->getPosition(), {1, 2, 3}));
    EXPECT_TRUE(nearVector(back->getRotation(), {0, 45, 0}));
    EXPECT_TRUE(nearVector(back->getScale(), {2, 3, 4}));
    EXPECT_FALSE(back->getCollision());
    EXPECT_EQ(back->getMeshSourceName(), "house.obj");
    ASSERT_EQ(back->getMaterialCount(), 2u);
    // Three triangles with three indices each make 9, which also confirms that the buffers kept
    // their order.
    EXPECT_EQ(back->getDocumentMesh()->getMeshBuffer(0)->getIndexCount(), 9u);
    EXPECT_TRUE(back->getMaterial(1).Wireframe);
    ASSERT_EQ(back->getEntryCount(), 1u);
    EXPECT_FLOAT_EQ(static_cast<CVelkMetaDataEntryRoomMesh*>(back->getEntry(0))->getFactor(), 9);
    ASSERT_EQ(back->getChildren().size(), 1u);
    EXPECT_EQ((*back->getChildren().begin())->getType(), VNT_LIGHT);
    // Comparing the whole record covers fields that have no check of their own above, including
    // those of the child light.
    EXPECT_EQ(recordOf(back), bytes);

    CVelkSerializer withoutMetaData;
    // Leaves out the metadata chunk and nothing else; the payload and the child's record are still
    // written.
    withoutMetaData.setIncludeMetaData(false);
    writeNode(withoutMetaData, back, smgr);
    EXPECT_EQ(subChunkIds(device, withoutMetaData.getBytes()),
              (std::vector<u16>{VCID_NODE_PAYLOAD, VCID_NODE_RECORD}));
}

TEST_F(MeshNodes, MaterialChunksAreWrittenOnlyForReadOnlyFileMeshesOrMeshlessNodes)
{
    scene::SMesh* file = makeMesh({1, 1});
    struct Case
    {
        const char* name;
        bool owned, fileMesh, readOnly;
        size_t materialChunks;
    };
    // Material chunks are needed where the materials have no other home in the document. The
    // read-only file mesh has two buffers and so gets two chunks, while the document mesh saves
    // its three materials within its own data.
    const Case cases[] = {
        {"document mesh", true, false, false, 0},
        {"document mesh, read-only", true, false, true, 0},
        {"file mesh with own copies", false, true, false, 0},
        {"file mesh, read-only", false, true, true, 2},
        {"no mesh", false, false, false, 0},
    };
    for (const Case& c : cases)
    {
        CVelkMeshSceneNode* node = addMeshNode(root(), 1, c.owned ? makeMesh({1, 1, 1}) : nullptr);
        if (c.fileMesh)
            node->setMesh(file);
        node->setReadOnlyMaterials(c.readOnly);
        const std::vector<u16> ids = subChunkIds(device, recordOf(node));
        EXPECT_EQ(static_cast<size_t>(std::count(ids.begin(), ids.end(), VCID_MATERIAL)), c.materialChunks)
            << c.name;
        node->remove();
    }
    file->drop();
}

TEST_F(MeshNodes, MaterialChunksReplaceTheFirstMaterialsAndMetaDataIsReadOnce)
{
    CVelkMeshSceneNode* source = addMeshNode(root(), 1, makeMesh({1, 1, 1}));
    const std::vector<u8> payload = payloadOf(*source);
    source->remove();
    // The entry lives on the stack and is not dropped by the test. The container adds a reference
    // when it takes the entry and gives it back on removal.
    CVelkMetaDataEntryRoomMesh entry;
    CVelkMetaDataContainer entries;
    entries.addEntry(&entry);
    CVelkSerializer metaData;
    entries.writeEntries(metaData);
    entries.removeEntry(&entry);

    const std::vector<u8> light = lightPayload(video::ELT_POINT, 10);

    CVelkSerializer out;
    // Both node types get the same extra chunks after their payload. The mesh node has to use
    // them, and the light has to pass over them without losing its place.
    for (u32 type : {static_cast<u32>(VNT_MESH), static_cast<u32>(VNT_LIGHT)})
    {
        const std::vector<u8>& content = type == VNT_MESH ? payload : light;
        beginRecord(out, type, type == VNT_MESH ? 1 : 2);
        out.beginChunk(VCID_NODE_PAYLOAD);
        out.writeBytes(content.data(), content.size());
        out.endChunk();
        // Two chunks for three materials: they are assigned by position, starting from the first,
        // and have shininess 50 and 51 to show which went where.
        for (s32 i = 0; i < 2; ++i)
        {
            video::SMaterial material;
            material.Shininess = 50.0f + static_cast<f32>(i);
            out.beginChunk(VCID_MATERIAL);
            describeMaterial(out, material);
            out.endChunk();
        }
        // writeEntries produces a complete chunk with its header, so appending the bytes twice
        // gives the record two metadata chunks.
        out.writeBytes(metaData.getBytes().data(), metaData.getBytes().size());
        out.writeBytes(metaData.getBytes().data(), metaData.getBytes().size());
        out.endChunk();
    }
    readRecords(out.getBytes(), root());

    CVelkMeshSceneNode* node = dynamic_cast<CVelkMeshSceneNode*>(smgr->getSceneNodeFromId(1));
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->getMaterial(0).Shininess, 50);
    EXPECT_FLOAT_EQ(node->getMaterial(1).Shininess, 51);
    EXPECT_FLOAT_EQ(node->getMaterial(2).Shininess, 2) << "the third material keeps the mesh's";
    EXPECT_EQ(node->getEntryCount(), 1u) << "a second metadata chunk is skipped";
    EXPECT_FLOAT_EQ(static_cast<CVelkLightSceneNode*>(smgr->getSceneNodeFromId(2))->getRadius(), 10)
        << "a light's record passes over material and metadata chunks";
}

TEST_F(MeshNodes, CloneHasItsOwnMeshCopyButSharesTheMetaData)
{
    scene::ISceneNode* holder = smgr->addEmptySceneNode(root());
    CVelkMeshSceneNode* node = addMeshNode(holder, 3, makeMesh({1, 2}));
    node->setReadOnlyMaterials(true);
    node->setCollision(false);
    node->setOccludesLight(false);
    CVelkMetaDataEntryRoomMesh* entry = new CVelkMetaDataEntryRoomMesh();
    node->addEntry(entry);
    entry->drop();
    addMeshNode(node, 4);
    addLight(node, 5);
    // Follows the original under the holder, so the copy is last only if cloning appends it at the
    // end.
    smgr->addEmptySceneNode(holder);

    CVelkMeshSceneNode* copy = dynamic_cast<CVelkMeshSceneNode*>(node->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*holder->getChildren().getLast(), copy);
    EXPECT_EQ(copy->getChildren().size(), 2u);
    ASSERT_NE(copy->getDocumentMesh(), nullptr);
    EXPECT_NE(copy->getDocumentMesh(), node->getDocumentMesh());
    EXPECT_EQ(copy->getMesh(), copy->getDocumentMesh());
    // The change is made on the copy and looked for on the original, which would show it if the
    // two shared their mesh buffers.
    copy->getMaterial(1).Wireframe = true;
    EXPECT_FALSE(node->getMaterial(1).Wireframe);
    EXPECT_EQ(copy->getEntry(0), entry);
    EXPECT_TRUE(copy->isReadOnlyMaterials());
    EXPECT_FALSE(copy->getCollision());
    EXPECT_FALSE(copy->getOccludesLight());

    CVelkSkyBoxSceneNode* sky = new CVelkSkyBoxSceneNode(holder, smgr, 6);
    sky->drop();
    sky->addEntry(new CVelkMetaDataEntryRoomMesh());
    // The container took its own reference when the entry was added. This releases the one from
    // creation, reached through the container because no pointer was kept.
    sky->getEntry(0)->drop();
    sky->getMaterial(0).setTexture(0, driver->addTexture({2, 2}, "front.png"));
    CVelkSkyBoxSceneNode* skyCopy = dynamic_cast<CVelkSkyBoxSceneNode*>(sky->clone());
    ASSERT_NE(skyCopy, nullptr);
    EXPECT_NE(skyCopy->getDocumentMesh(), sky->getDocumentMesh());
    // The mesh is duplicated but the texture is not: the copied material points to the same
    // texture object.
    EXPECT_EQ(skyCopy->getMaterial(0).getTexture(0), sky->getMaterial(0).getTexture(0));
    EXPECT_EQ(skyCopy->getEntryCount(), 0u) << "a sky box's clone has no metadata";
}

TEST_F(MeshNodes, MeshAttributesAndTheirImport)
{
    io::IFileSystem* fs = device->getFileSystem();
    scene::SMesh* mesh = makeMesh({1});
    scene::SAnimatedMesh* cached = new scene::SAnimatedMesh(mesh);
    // The cache holds an animated wrapper under the file name, while the node shows the plain mesh
    // inside it. The engine set's Mesh attribute is the name found by looking that inner mesh up,
    // so without this entry there would be no name to export.
    smgr->getMeshCache()->addMesh("props/crate.obj", cached);
    cached->drop();
    CVelkMeshSceneNode* node = addMeshNode(root(), 1);
    node->setMesh(mesh);
    mesh->drop();
    const CVelkSkyBoxSceneNode* sky = new CVelkSkyBoxSceneNode(root(), smgr, 2);
    sky->drop();

    EXPECT_EQ(attributeNames(node, fs, false), withCommon(false, {"Collision", "OccludesLight"}));
    EXPECT_EQ(attributeNames(node, fs, true), withCommon(true, {"Mesh", "ReadOnlyMaterials"}));
    // A sky box answers with the shared presentation names even when the engine set is asked for,
    // and adds none of the mesh attributes.
    EXPECT_EQ(attributeNames(sky, fs, true), withCommon(false, {}));

    io::SAttributeReadWriteOptions engine;
    engine.Flags = 8;
    io::IAttributes* attributes = fs->createEmptyAttributes();
    node->serializeAttributes(attributes, &engine);
    EXPECT_STREQ(attributes->getAttributeAsString("Mesh").c_str(), "props/crate.obj");

    attributes->clear();
    node->serializeAttributes(attributes);
    attributes->setAttribute("Collision", false);
    attributes->setAttribute("OccludesLight", false);
    // The container holds the two flags, but the options ask for the engine set, which does not
    // include them, so they must be left alone. The same container without options then applies
    // both.
    node->deserializeAttributes(attributes, &engine);
    EXPECT_TRUE(node->getCollision()) << "the engine set does not carry the flags";
    node->deserializeAttributes(attributes);
    EXPECT_FALSE(node->getCollision());
    EXPECT_FALSE(node->getOccludesLight());
    attributes->drop();
}

TEST_F(MeshNodes, SkyBoxBuildsItsCubeAndDrawsAroundTheActiveCamera)
{
    CVelkSkyBoxSceneNode* sky = new CVelkSkyBoxSceneNode(root(), smgr, 1);
    sky->drop();
    EXPECT_EQ(sky->getAutomaticCulling(), scene::EAC_OFF);
    EXPECT_EQ(sky->getBoundingBox(), core::aabbox3df(0, 0, 0, 0, 0, 0));
    scene::SMesh* cube = sky->getDocumentMesh();
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(cube->getMeshBufferCount(), 6u);
    // Faces are checked in buffer order. The normals point inwards: face 0 lies at z = -1 and its
    // normal is (0, 0, 1), which is why the centre of a face is compared with the negated normal.
    const core::vector3df normals[6] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    for (u32 face = 0; face < 6; ++face)
    {
        const scene::IMeshBuffer* buffer = cube->getMeshBuffer(face);
        ASSERT_EQ(buffer->getVertexCount(), 4u);
        ASSERT_EQ(buffer->getIndexCount(), 6u);
        const video::S3DVertex* vertices = static_cast<const video::S3DVertex*>(buffer->getVertices());
        core::vector3df centre;
        for (u32 v = 0; v < 4; ++v)
        {
            EXPECT_EQ(vertices[v].Normal, normals[face]) << face;
            EXPECT_EQ(vertices[v].Color, video::SColor(0xFFFFFFFF)) << face;
            centre += vertices[v].Pos;
        }
        EXPECT_TRUE(nearVector(centre / 4, -normals[face])) << "face " << face << " lies opposite its normal";
        const video::SMaterial& material = buffer->getMaterial();
        EXPECT_FALSE(material.Lighting);
        // The sky neither tests nor writes depth, so whatever is drawn after it covers it at any
        // distance. Clamping keeps a texture from wrapping round at its border and showing a seam
        // along the cube's edges.
        EXPECT_EQ(material.ZBuffer, video::ECFN_NEVER);
        EXPECT_FALSE(material.ZWriteEnable);
        EXPECT_EQ(material.TextureLayer[0].TextureWrapU, video::ETC_CLAMP_TO_EDGE);
    }
    const video::S3DVertex* front =
        static_cast<const video::S3DVertex*>(cube->getMeshBuffer(0)->getVertices());
    EXPECT_EQ(front[0].Pos, core::vector3df(-1, -1, -1));
    EXPECT_EQ(front[0].TCoords, core::vector2df(1, 1));
    EXPECT_EQ(front[2].TCoords, core::vector2df(0, 0));

    // A stored mesh replaces the cube and has its faces clamped.
    scene::SMesh* stored = makeMesh({2, 2, 2, 2, 2, 2});
    // Six buffers of two triangles match the cube's layout, and they arrive with default wrapping.
    // The clamp found on the fourth one was therefore applied when the mesh was set.
    sky->setOwnedMesh(stored);
    stored->drop();
    EXPECT_EQ(sky->getMaterial(3).TextureLayer[0].TextureWrapV, video::ETC_CLAMP_TO_EDGE);

    EXPECT_EQ(primitivesOfOneFrame(), 0u) << "no camera, no sky";
    CVelkCameraSceneNode* camera = addCamera(root(), 2);
    smgr->setActiveCamera(camera);
    // All six faces are drawn, 6 x 2 = 12 triangles. The camera has to be made active first,
    // because the sky is placed around it.
    EXPECT_EQ(primitivesOfOneFrame(), 12u);
}

TEST(SkyBox, OrthogonalCamerasSeeTheFaceTheyLookAt)
{
    struct Case
    {
        core::vector3df look;
        u32 face;
    };
    // The largest component by magnitude picks the axis and its sign picks the face; the vector
    // need not have unit length. On a tie x goes before y and y before z, so (1, 1, 1) gives face
    // 0 and (0, -1, 1) gives face 5.
    const Case cases[] = {
        {{0, 0, -3}, 3}, {{0, 0, 2}, 1},  {{5, 0, 0}, 0}, {{-5, 1, 1}, 2},
        {{0, 4, 0}, 4},  {{1, -4, 0}, 5}, {{1, 1, 1}, 0}, {{0, -1, 1}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVelkSkyBoxSceneNode::faceSeenAlong(c.look), c.face)
            << c.look.X << "," << c.look.Y << "," << c.look.Z;
}

// ---- Metadata

TEST(MetaData, ContainerKeepsOneReferencePerEntry)
{
    CVelkMetaDataContainer container;
    CVelkMetaDataEntryRoomMesh* a = new CVelkMetaDataEntryRoomMesh();
    CVelkMetaDataEntryRoomMesh* b = new CVelkMetaDataEntryRoomMesh();
    container.addEntry(a);
    // A null entry is ignored and takes up no index, so b ends up at 1.
    container.addEntry(nullptr);
    container.addEntry(b);
    EXPECT_EQ(container.getEntryCount(), 2u);
    EXPECT_EQ(container.getEntry(1), b);
    EXPECT_EQ(container.getEntry(-1), nullptr);
    EXPECT_EQ(container.getEntry(2), nullptr);
    EXPECT_EQ(a->getReferenceCount(), 2);

    CVelkMetaDataContainer other;
    other.copyEntriesFrom(&container);
    EXPECT_EQ(other.getEntry(0), a) << "entries are shared, not copied";
    // Copying from null and copying from itself both leave the container as it was. A self-copy
    // that cleared the list first would lose the entries, and one that simply appended would end
    // with four.
    other.copyEntriesFrom(nullptr);
    other.copyEntriesFrom(&other);
    EXPECT_EQ(other.getEntryCount(), 2u);

    container.removeEntry(a);
    // The second removal finds nothing and must not release another reference. Entry a had three,
    // from the test, this container and the other one, and is left with two.
    container.removeEntry(a);
    EXPECT_EQ(container.getEntryCount(), 1u);
    EXPECT_EQ(container.getEntry(0), b);
    EXPECT_EQ(a->getReferenceCount(), 2);

    IVelkMetaDataEntry* created = container.createEntry(0);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getEntryType(), 0);
    // createEntry hands a new entry to the caller without adding it to the container, so the
    // caller drops it.
    created->drop();
    EXPECT_EQ(container.createEntry(7), nullptr);
    a->drop();
    b->drop();
}

class MetaDataRecords : public Nodes
{
protected:
    std::vector<u8> entryRecordOf(IVelkMetaDataEntry& entry)
    {
        // Gives the entry's own fields alone. In a document they sit in an entry chunk after an
        // integer for the type, which the caller has to write.
        CVelkSerializer out;
        entry.describe(out);
        return out.getBytes();
    }
};

TEST_F(MetaDataRecords, RoomMeshEntryRoundTripsGridTexturesAndSettings)
{
    // An entry's record stores textures by name. Reading returns the very same objects because the
    // driver already knows these names, so both have to be registered before the read.
    video::ITexture* stone = driver->addTexture({4, 4}, "stone.png");
    video::ITexture* wood = driver->addTexture({4, 4}, "wood.png");
    CVelkMetaDataEntryRoomMesh* entry = new CVelkMetaDataEntryRoomMesh();
    // The size is set before the cells so that they have a place to go. Cell (2, 1) is the last
    // one of a 3 by 2 grid and would fall outside if width and height were swapped.
    entry->setGridSize(3, 2);
    entry->setCell(2, 1, 7);
    entry->setCell(0, 0, 1);
    entry->setTextureSlot(1, stone);
    // Slot 20 is the last of the 21 that a record holds, so this covers the end of the range.
    entry->setTextureSlot(20, wood);
    entry->setStyle(2);
    entry->setTexture(wood);
    entry->setFactor(0.5f);
    entry->setVector({1, 2, 3});

    CVelkMetaDataContainer source;
    source.addEntry(entry);
    entry->drop();
    CVelkSerializer out;
    source.writeEntries(out);

    CVelkMetaDataContainer target;
    CVelkDeserializer* in = readerOf(out.getBytes());
    // The container expects its chunk header to have been read already and continues with the
    // entries inside.
    ASSERT_EQ(in->readChunkHeader(), VCID_METADATA);
    target.readEntries(*in);
    in->drop();
    ASSERT_EQ(target.getEntryCount(), 1u);
    const CVelkMetaDataEntryRoomMesh* back = dynamic_cast<CVelkMetaDataEntryRoomMesh*>(target.getEntry(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getGridWidth(), 3);
    EXPECT_EQ(back->getGridHeight(), 2);
    EXPECT_EQ(back->getCell(2, 1), 7);
    EXPECT_EQ(back->getCell(0, 0), 1);
    EXPECT_EQ(back->getCell(1, 1), 0);
    EXPECT_EQ(back->getTextureSlot(1), stone);
    EXPECT_EQ(back->getTextureSlot(20), wood);
    EXPECT_EQ(back->getTextureSlot(2), nullptr);
    EXPECT_EQ(back->getStyle(), 2);
    EXPECT_EQ(back->getTexture(), wood);
    EXPECT_FLOAT_EQ(back->getFactor(), 0.5f);
    EXPECT_TRUE(nearVector(back->getVector(), {1, 2, 3}));

    IVelkMetaDataEntry* copy = back->createCopy();
    // The copy is compared through its record, which covers each stored field at once. It carries
    // a reference of its own for the caller to drop.
    EXPECT_EQ(entryRecordOf(*copy), entryRecordOf(*target.getEntry(0)));
    copy->drop();
}

TEST_F(MetaDataRecords, RoomMeshEntryWithoutGridStoresNoCells)
{
    CVelkMetaDataEntryRoomMesh entry;
    const std::vector<u8> bytes = entryRecordOf(entry);
    // version, width, height, 21 empty texture names, style, texture, factor, vector
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 21 * 4 + 4 + 4 + 4 + 12);
    // Bytes 4 to 11 are the width and height, both zero, and the texture names follow directly
    // without any cells between them. The whole record comes to 120 bytes.
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 4, bytes.begin() + 12), std::vector<u8>(8, 0));
}

TEST_F(MetaDataRecords, DamagedRoomMeshRecordsKeepTheEntrysState)
{
    // The number of cells is given apart from width and height, so a record can promise a grid
    // that it does not contain. The cells are 9 and the entry starts with 5, which shows whether
    // they were taken.
    auto record = [](s32 width, s32 height, size_t cells, s32 style)
    {
        CVelkSerializer out;
        out.writeInt(0);
        out.writeInt(width);
        out.writeInt(height);
        for (size_t i = 0; i < cells; ++i)
            out.writeByte(9);
        for (int i = 0; i < 21; ++i)
            out.writeString("");
        out.writeInt(style);
        out.writeString("");
        out.writeFloat(4.0f);
        out.writeVector3({0, 0, 0});
        return out.getBytes();
    };
    struct Case
    {
        const char* name;
        std::vector<u8> bytes;
        s32 width;
        u8 cell;
        s32 style;
        f32 factor;
    };
    // A negative width leaves the 2 by 2 grid alone, and reading goes on to the style and the
    // factor. An unknown style is dropped, but the cells and the factor are taken. The last grid
    // would need 10,000,000,000 cells, more than 32 bits can count and far more than the record
    // holds, so reading stops there: the style stays 1 and the factor keeps its initial 1.5.
    const Case cases[] = {
        {"negative width reads no cells", record(-3, 2, 0, 1), 2, 5, 1, 4.0f},
        {"unknown style", record(2, 2, 4, 5), 2, 9, 1, 4.0f},
        {"grid larger than its record", record(100000, 100000, 4, 0), 2, 5, 1, 1.5f},
    };
    for (const Case& c : cases)
    {
        // A new entry for each case, so that state accepted from one record cannot hide what the
        // next one does.
        CVelkMetaDataEntryRoomMesh entry;
        entry.setGridSize(2, 2);
        entry.setCell(1, 1, 5);
        entry.setStyle(1);
        CVelkDeserializer* in = readerOf(c.bytes);
        entry.deserialize(*in);
        in->drop();
        EXPECT_EQ(entry.getGridWidth(), c.width) << c.name;
        EXPECT_EQ(entry.getCell(1, 1), c.cell) << c.name;
        EXPECT_EQ(entry.getStyle(), c.style) << c.name;
        EXPECT_FLOAT_EQ(entry.getFactor(), c.factor) << c.name;
    }
}

TEST_F(MetaDataRecords, UnknownEntryTypesAreSkipped)
{
    CVelkMetaDataEntryRoomMesh known;
    known.setFactor(3);
    const std::vector<u8> knownRecord = entryRecordOf(known);
    CVelkSerializer out;
    out.beginChunk(VCID_METADATA);
    out.beginChunk(VCID_METADATA_ENTRY);
    // Apart from its type the entry is valid, so the type alone causes it to be skipped. The
    // second entry has the same content under type 0, and it is read correctly only if the skip
    // ended exactly at the first chunk's end.
    out.writeInt(7);
    out.writeBytes(knownRecord.data(), knownRecord.size());
    out.endChunk();
    out.beginChunk(VCID_METADATA_ENTRY);
    out.writeInt(0);
    out.writeBytes(knownRecord.data(), knownRecord.size());
    out.endChunk();
    out.endChunk();

    CVelkMetaDataContainer container;
    CVelkDeserializer* in = readerOf(out.getBytes());
    in->readChunkHeader();
    container.readEntries(*in);
    in->drop();
    ASSERT_EQ(container.getEntryCount(), 1u);
    EXPECT_FLOAT_EQ(static_cast<CVelkMetaDataEntryRoomMesh*>(container.getEntry(0))->getFactor(), 3);
}

} // namespace
