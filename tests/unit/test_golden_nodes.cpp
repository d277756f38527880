// Every node payload and the node record that carries it, byte by byte: each case reads its bytes
// into a node made as the record reader makes it and checks every value, then writes the node and
// compares the bytes.

#include "GoldenBytes.h"

#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelk3DSoundSceneNode.h"
#include "velklib/nodes/CVelkAnimatedMeshSceneNode.h"
#include "velklib/nodes/CVelkBillboardSceneNode.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/CVelkLightSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/CVelkMetaDataEntryRoomMesh.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/nodes/CVelkSkyBoxSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"

#include <gtest/gtest.h>

#include <string>

using namespace velk;
using namespace irr;
using golden::DEFAULT_MATERIAL;
using golden::Fields;
using golden::sameBytes;

namespace
{

// Checks the stored form of scene nodes in both directions. Most tests work on a payload alone:
// readPayload makes a node for a type code, lets it deserialize a list of labelled fields and
// leaves it under the root, and after the value checks written serializes the node for the byte
// comparison. Two tests work on whole node records, where readNodeRecord builds nodes with what
// belongs to them, such as behaviours, metadata and children, and writeNode gives back the
// complete chunk. Lists and expected values are kept apart, so a change to one needs a change to
// the other.
const Fields MESH_NODE_WITH_MESH = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"read-only materials", "01"},
    {"reserved flag", "00"},
    {"collision", "01"},
    {"occludes light", "00"},
    {"mesh source chunk", "1b 00 <"},
    {"mesh source name", "07 00 00 00 'm/a.obj'"},
    {"end of mesh source chunk", ">"},
    {"mesh data chunk", "0e 00 <"},
};

// With neither a source name nor a mesh, the payload ends after the four flags. Both chunks are
// left out altogether instead of being stored empty.
const Fields MESH_NODE_WITHOUT_MESH = {
    {"box", "00 00 e0 c0 00 00 00 c1 00 00 10 c1 00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"read-only materials", "00"},
    {"reserved flag", "00"},
    {"collision", "01"},
    {"occludes light", "01"},
};

// The mesh is referred to by name and not stored, so the test has to put a mesh called m.b3d into
// the cache before reading this.
const Fields ANIMATED_MESH_NODE = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"read-only materials", "01"},
    {"reserved", "00 00 00 00"},
    {"start frame", "03 00 00 00"},
    {"end frame", "11 00 00 00"},
    {"speed (frames per millisecond)", "00 00 00 3f"},
    {"joint mode (control)", "02"},
    {"looping", "00"},
    {"reserved", "00 00 00 00"},
    {"mesh", "05 00 00 00 'm.b3d'"},
};

// The aspect ratio is a number of its own here, 2.0, which the camera must keep whatever the size
// of the render target.
const Fields CAMERA_FIXED_ASPECT = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"target", "00 00 e0 40 00 00 00 41 00 00 10 41"},
    {"up vector", "00 00 00 00 00 00 00 00 00 00 80 3f"},
    {"field of view", "00 00 c0 3f"},
    {"aspect ratio", "00 00 00 40"},
    {"near value", "00 00 00 3f"},
    {"far value", "00 00 c8 42"},
    {"active", "01"},
};

// Differs from the other camera in every field, including the active flag, so a value left at a
// default or carried over would be noticed.
const Fields CAMERA_AUTOMATIC_ASPECT = {
    {"box", "00 00 40 c0 00 00 40 c0 00 00 40 c0 00 00 40 40 00 00 40 40 00 00 40 40"},
    {"target", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"up vector", "00 00 00 00 00 00 80 3f 00 00 00 00"},
    {"field of view", "00 00 a0 3f"},
    {"aspect ratio (automatic)", "00 00 00 00"},
    {"near value", "00 00 00 40"},
    {"far value", "00 80 3b 45"},
    {"active", "00"},
};

// The colours are stored as four floats, red to alpha, not as packed bytes. The specular colour is
// the diffuse one in reverse order, which exposes a mix-up of the two or of their channels.
const Fields LIGHT = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"type (spot)", "01 00 00 00"},
    {"diffuse colour", "00 00 80 3e 00 00 00 3f 00 00 40 3f 00 00 80 3f"},
    {"specular colour", "00 00 80 3f 00 00 40 3f 00 00 00 3f 00 00 80 3e"},
    {"cast shadows", "00"},
    {"direction", "00 00 00 00 00 00 00 00 00 00 80 bf"},
    {"radius", "00 00 48 42"},
};

// The flags share one byte: bit 0 is for occluding light and bit 1 for standing vertical. This
// list sets the first alone and the next one sets the second alone.
const Fields BILLBOARD_OCCLUDES = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"width", "00 00 40 40"},
    {"height", "00 00 a0 40"},
    {"flags (occludes light)", "01"},
};

const Fields BILLBOARD_VERTICAL = {
    {"box", "00 00 00 c0 00 00 00 c0 00 00 00 00 00 00 00 40 00 00 00 40 00 00 00 00"},
    {"width", "00 00 c0 40"},
    {"height", "00 00 00 40"},
    {"flags (vertical)", "02"},
};

// The points come after a count, 12 bytes apiece. The closed flag belongs to the path and adds no
// repeated point at the end.
const Fields PATH = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"tightness", "00 00 40 3f"},
    {"closed", "01"},
    {"reserved", "00 00 00 00"},
    {"point count", "02 00 00 00"},
    {"point 0", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"point 1", "00 00 20 41 00 00 30 41 00 00 40 41"},
};

const Fields DUMMY = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"matrix (translation in elements 12 to 14)",
     "00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 40 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 80 40 00 00 00 00 00 00 a0 40 00 00 c0 40 00 00 e0 40 00 00 80 3f"},
};

// All three actions are present, stored as script, scene, website. Their chunks lie inside the
// hotspot info chunk, behind its plain fields, and the order matters because the writer is
// compared byte by byte.
const Fields HOTSPOT_ALL = {
    {"box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"width", "30 00 00 00"},
    {"height", "18 00 00 00"},
    {"hotspot info chunk", "03 00 <"},
    {"caption", "04 00 00 00 'Door'"},
    {"image", "05 00 00 00 'a.bmp'"},
    {"position pair", "00 00 80 3e 00 00 40 3f"},
    {"number", "07 00 00 00"},
    {"text", "04 00 00 00 'note'"},
    {"flag", "01"},
    {"execute script chunk", "06 00 <"},
    {"script text", "05 00 00 00 'run()'"},
    {"end of execute script chunk", ">"},
    {"go to scene chunk", "04 00 <"},
    {"scene name", "04 00 00 00 'Hall'"},
    {"end of go to scene chunk", ">"},
    {"open website chunk", "05 00 <"},
    {"URL", "08 00 00 00 'http://x'"},
    {"target", "04 00 00 00 '_top'"},
    {"end of open website chunk", ">"},
    {"end of hotspot info chunk", ">"},
};

// An action that is not set has no chunk at all. An empty caption, image or text, by contrast,
// still takes four bytes for a length of zero.
const Fields HOTSPOT_WEBSITE = {
    {"box", "00 00 80 bf 00 00 80 bf 00 00 80 bf 00 00 80 3f 00 00 80 3f 00 00 80 3f"},
    {"width", "20 00 00 00"},
    {"height", "10 00 00 00"},
    {"hotspot info chunk", "03 00 <"},
    {"caption", "00 00 00 00"},
    {"image (none)", "00 00 00 00"},
    {"position pair", "00 00 00 40 00 00 40 40"},
    {"number", "ff ff ff ff"},
    {"text", "00 00 00 00"},
    {"flag", "00"},
    {"open website chunk", "05 00 <"},
    {"URL", "08 00 00 00 'http://y'"},
    {"target", "06 00 00 00 '_blank'"},
    {"end of open website chunk", ">"},
    {"end of hotspot info chunk", ">"},
};

// Unlike the other payloads here, this one has no box in front. The mode byte decides how the next
// 16 bytes are read: here as four integers, for example 2c 01 00 00 for a width of 300.
const Fields OVERLAY_PIXELS = {
    {"reserved", "00 00 00 00"},
    {"pixel mode", "01"},
    {"x (pixels)", "0a 00 00 00"},
    {"y (pixels)", "14 00 00 00"},
    {"width (pixels)", "2c 01 00 00"},
    {"height (pixels)", "28 00 00 00"},
    {"draw background", "00"},
    {"background colour", "30 20 10 40"},
    {"image", "05 00 00 00 'a.bmp'"},
    {"hover image", "05 00 00 00 'b.bmp'"},
    {"keep aspect ratio", "01"},
    {"draw text", "00"},
    {"alignment (top left)", "00"},
    {"text", "05 00 00 00 'Score'"},
    {"font description", "26 00 00 00 '#fnt_12;Default;Arial;Italic;Bold;True'"},
    {"text colour", "00 ff 00 ff"},
    {"hover animate", "01"},
    {"hover sets text colour", "00"},
    {"hover text colour", "00 00 ff ff"},
    {"hover sets background", "01"},
    {"hover background colour", "ff 00 00 80"},
    {"hover shows image", "00"},
};

// With the mode byte at 0 the same 16 bytes are four floats, for example 00 00 80 3e for 0.25.
// Most of the flags are the opposite of those in the pixel list, so a constant result could not
// pass both.
const Fields OVERLAY_FRACTIONS = {
    {"reserved", "00 00 00 00"},
    {"pixel mode", "00"},
    {"x (fraction)", "00 00 80 3e"},
    {"y (fraction)", "00 00 40 3f"},
    {"width (fraction)", "00 00 00 3f"},
    {"height (fraction)", "00 00 00 3e"},
    {"draw background", "01"},
    {"background colour", "80 80 80 80"},
    {"image (none)", "00 00 00 00"},
    {"hover image", "05 00 00 00 'c.bmp'"},
    {"keep aspect ratio", "00"},
    {"draw text", "01"},
    {"alignment (centre)", "01"},
    {"text", "02 00 00 00 'Go'"},
    {"font description", "29 00 00 00 '#fnt_10;Default;Arial;Normal;Normal;False'"},
    {"text colour", "ff ff ff ff"},
    {"hover animate", "00"},
    {"hover sets text colour", "01"},
    {"hover text colour", "80 80 80 ff"},
    {"hover sets background", "00"},
    {"hover background colour", "c8 c8 c8 80"},
    {"hover shows image", "01"},
};

// The maximum pause is stored before the minimum, the reverse of the two distances. Exchanging
// either pair would give values of the right type in the wrong places.
const Fields SOUND_NODE = {
    {"box", "00 00 20 c0 00 00 20 c0 00 00 20 c0 00 00 20 40 00 00 20 40 00 00 20 40"},
    {"sound file name", "0a 00 00 00 's/wind.ogg'"},
    {"minimum distance", "00 00 20 42"},
    {"maximum distance", "00 00 c8 43"},
    {"play mode (random)", "01 00 00 00"},
    {"stored flag", "01"},
    {"maximum pause", "28 23 00 00"},
    {"minimum pause", "d0 07 00 00"},
    {"volume", "00 00 40 3f"},
    {"play as 2D", "00"},
    {"reserved", "00 00 00 00"},
};

// A mesh record of one buffer: a triangle of standard vertices with the default material.
const Fields SMALL_MESH =
    Fields{
        {"mesh box", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3f 00 00 00 40 00 00 00 00"},
        {"mesh buffer chunk", "0f 00 <"},
        {"buffer box", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3f 00 00 00 40 00 00 00 00"},
        {"material chunk", "0b 00 <"},
    } +
    DEFAULT_MATERIAL +
    Fields{
        {"end of material chunk", ">"},
        {"index chunk", "10 00 <"},
        {"indices", "00 00 02 00 01 00"},
        {"end of index chunk", ">"},
        {"standard vertex chunk", "11 00 <"},
        {"vertex 0", "00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 80 3f  30 20 10 ff  "
                     "00 00 00 00 00 00 "
                     "80 3f"},
        {"vertex 1", "00 00 80 3f 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00  60 50 40 ff  "
                     "00 00 80 3f 00 00 "
                     "80 3f"},
        {"vertex 2", "00 00 00 00 00 00 00 40 00 00 00 00  00 00 80 3f 00 00 00 00 00 00 00 00  90 80 70 ff  "
                     "00 00 00 3f 00 00 "
                     "00 00"},
        {"end of standard vertex chunk", ">"},
        {"end of mesh buffer chunk", ">"},
    };

// Supplies the two halves of a payload test. Nodes read by a test stay in its scene, so a test can
// read several and use the returned pointers until it ends.
class GoldenNodes : public golden::GoldenRecords
{
protected:
    // A node of `type` made as the record reader makes it, its payload read from `payload`; the root
    // holds it.
    template <class T> T* readPayload(u32 type, const Fields& payload)
    {
        // Type and id stand in for the record's opening fields, which a payload list does not
        // contain. The other fields keep their defaults.
        SNodeRecordFields fields;
        fields.type = type;
        fields.id = 5;
        scene::ISceneNode* node = createProductNode(fields, smgr->getRootSceneNode(), smgr);
        EXPECT_NE(node, nullptr);
        // ASSERT returns without a value and cannot be used in a function that returns a pointer.
        // The failure is therefore recorded with EXPECT and the null is passed on to the caller's
        // own ASSERT.
        if (!node)
            return nullptr;
        CVelkDeserializer* in = reader(payload);
        // A scene node pointer does not offer serialization, so the interface is reached with a
        // cast across the object's base classes.
        dynamic_cast<IVelkSerializationSupport*>(node)->deserialize(*in);
        EXPECT_EQ(in->getPosition(), in->getSize()) << "the payload is read to its end";
        in->drop();
        // Gives up the reference held since the node was created. The parent's reference keeps it
        // alive, so the pointer returned below stays valid.
        node->drop();
        // Gives null when the type code produced a node of another class, so the ASSERT_NE in each
        // caller also checks that the type leads to the expected class.
        return dynamic_cast<T*>(node);
    }

    // Returns the payload alone, without a chunk header around it, so that it can be compared
    // directly with the list given to readPayload.
    static std::vector<u8> written(scene::ISceneNode* node)
    {
        CVelkSerializer out;
        dynamic_cast<IVelkSerializationSupport*>(node)->serialize(out);
        return out.getBytes();
    }
};

// Reads and writes a complete record: common fields, payload, material, a behaviour and a nested
// child of another type. It shows that each part reaches the right node and that they are written
// in the same order.
TEST_F(GoldenNodes, NodeRecordWithPayloadMaterialBehaviourAndChild)
{
    // The material is the default one with its first field replaced: the type becomes 5, so a
    // reader that skipped the material chunk would be caught. The child is a full record of its
    // own, placed inside its parent's record before that ends.
    const Fields record =
        Fields{
            {"type code", "'vbll'"},
            {"id", "2a 00 00 00"},
            {"name", "04 00 00 00 'Tree'"},
            {"position", "00 00 80 3f 00 00 00 40 00 00 40 40"},
            {"rotation", "00 00 20 41 00 00 a0 41 00 00 f0 41"},
            {"scale", "00 00 00 40 00 00 40 40 00 00 80 40"},
            {"visible", "00"},
            {"automatic culling (frustum box)", "02 00 00 00"},
            {"node payload chunk", "0a 00 <"},
        } +
        BILLBOARD_OCCLUDES +
        Fields{
            {"end of node payload chunk", ">"},
            {"material chunk", "0b 00 <"},
            {"material type", "05 00 00 00"},
        } +
        Fields(DEFAULT_MATERIAL.begin() + 1, DEFAULT_MATERIAL.end()) +
        Fields{
            {"end of material chunk", ">"},
            {"behaviour chunk", "19 00 <"},
            {"behaviour type id (rotation)", "64 00 00 00"},
            {"rotation per 10 ms", "00 00 00 3f 00 00 c0 3f 00 00 20 40"},
            {"end of behaviour chunk", ">"},
            {"child node record chunk", "09 00 <"},
            {"type code", "'vdyt'"},
            {"id", "2b 00 00 00"},
            {"name", "05 00 00 00 'Pivot'"},
            {"position (not applied to this type)", "00 00 00 00 00 00 00 00 00 00 00 00"},
            {"rotation", "00 00 00 00 00 00 34 42 00 00 00 00"},
            {"scale", "00 00 a0 40 00 00 a0 40 00 00 a0 40"},
            {"visible", "01"},
            {"automatic culling (box)", "01 00 00 00"},
            {"node payload chunk", "0a 00 <"},
        } +
        DUMMY +
        Fields{
            {"end of node payload chunk", ">"},
            {"end of child node record", ">"},
        };
    // The header and the end are added here, so the same list serves for reading, where the test
    // consumes the header, and for writing, where writeNode produces it.
    const Fields chunk =
        Fields{{"node record chunk", "09 00 <"}} + record + Fields{{"end of node record", ">"}};

    CVelkDeserializer* in = reader(chunk);
    // The header has to be consumed first because readNodeRecord starts at the type code. A wrong
    // id ends the test before the content is misread.
    ASSERT_EQ(in->readChunkHeader(), VCID_NODE_RECORD);
    readNodeRecord(*in, smgr->getRootSceneNode(), smgr, 1);
    EXPECT_EQ(in->getPosition(), in->getSize());
    in->drop();

    ASSERT_EQ(smgr->getRootSceneNode()->getChildren().size(), 1u);
    // The node is looked up under the root, since the test gets its result from the scene and not
    // from a return value. The size check above makes it valid to dereference begin().
    CVelkBillboardSceneNode* tree =
        dynamic_cast<CVelkBillboardSceneNode*>(*smgr->getRootSceneNode()->getChildren().begin());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getID(), 42);
    EXPECT_STREQ(tree->getName(), "Tree");
    EXPECT_EQ(tree->getPosition(), core::vector3df(1, 2, 3));
    EXPECT_EQ(tree->getRotation(), core::vector3df(10, 20, 30));
    EXPECT_EQ(tree->getScale(), core::vector3df(2, 3, 4));
    EXPECT_FALSE(tree->isVisible());
    EXPECT_EQ(tree->getAutomaticCulling(), scene::EAC_FRUSTUM_BOX);
    EXPECT_TRUE(tree->getOccludesLight());
    // 5 comes from the record's material chunk, not from the billboard's payload, which has no
    // material fields.
    EXPECT_EQ(static_cast<s32>(tree->getMaterial(0).MaterialType), 5);
    ASSERT_EQ(tree->getAnimators().size(), 1u);
    CVelkAnimatorRotation* spin = dynamic_cast<CVelkAnimatorRotation*>(*tree->getAnimators().begin());
    ASSERT_NE(spin, nullptr);
    // The stored values are turns per 10 ms and must come back unscaled: 00 00 00 3f is 0.5.
    EXPECT_EQ(spin->getRotation(), core::vector3df(0.5f, 1.5f, 2.5f));
    ASSERT_EQ(tree->getChildren().size(), 1u);
    scene::ISceneNode* pivot = *tree->getChildren().begin();
    // The child's type code is 'vdyt', and this check shows that it was built from its own code
    // and not from its parent's.
    EXPECT_EQ(pivot->getType(), VNT_DUMMY_TRANSFORMATION);
    EXPECT_EQ(pivot->getID(), 43);
    EXPECT_STREQ(pivot->getName(), "Pivot");
    EXPECT_EQ(pivot->getRotation(), core::vector3df(0, 45, 0));
    EXPECT_EQ(pivot->getScale(), core::vector3df(5, 5, 5));
    EXPECT_TRUE(pivot->isVisible());
    EXPECT_EQ(pivot->getAutomaticCulling(), scene::EAC_BOX);
    // The record stores a zero position for this child, while its payload holds a matrix that
    // moves by (5, 6, 7). The matrix has to win.
    EXPECT_EQ(pivot->getRelativeTransformation().getTranslation(), core::vector3df(5, 6, 7));

    CVelkSerializer out;
    // Writing the parent also writes its behaviour and its child, and the header with them, so the
    // result is compared with the wrapped list.
    writeNode(out, tree, smgr);
    EXPECT_TRUE(sameBytes(chunk, out.getBytes()));
}

// Static mesh and sky box payloads (one layout): the box, four flags, then the mesh source and mesh
// data chunks when there is something to store.
TEST_F(GoldenNodes, StaticMeshPayloads)
{
    // The node's list ends inside the mesh data chunk, so the mesh record and the closing mark
    // have to be added for the brackets to balance.
    const Fields withMesh = MESH_NODE_WITH_MESH + SMALL_MESH + Fields{{"end of mesh data chunk", ">"}};
    CVelkMeshSceneNode* mesh = readPayload<CVelkMeshSceneNode>(VNT_MESH, withMesh);
    ASSERT_NE(mesh, nullptr);
    // With a mesh the node reports the mesh's box; the stored one comes back when it is written.
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3df(0, 0, 0, 1, 2, 0));
    EXPECT_TRUE(mesh->isReadOnlyMaterials());
    EXPECT_FALSE(mesh->getReservedFlag());
    EXPECT_TRUE(mesh->getCollision());
    EXPECT_FALSE(mesh->getOccludesLight());
    EXPECT_EQ(mesh->getMeshSourceName(), "m/a.obj");
    ASSERT_NE(mesh->getDocumentMesh(), nullptr);
    // The node draws the mesh object that it got from the payload, not a copy of it.
    EXPECT_EQ(mesh->getMesh(), mesh->getDocumentMesh());
    EXPECT_EQ(mesh->getDocumentMesh()->getMeshBufferCount(), 1u);
    EXPECT_EQ(mesh->getDocumentMesh()->getMeshBuffer(0)->getVertexCount(), 3u);
    EXPECT_TRUE(sameBytes(withMesh, written(mesh)));

    CVelkMeshSceneNode* bare = readPayload<CVelkMeshSceneNode>(VNT_MESH, MESH_NODE_WITHOUT_MESH);
    ASSERT_NE(bare, nullptr);
    // Without a mesh there is nothing to override the stored box, so the node reports it as it
    // stands. Compare the case above, where the mesh's box is reported.
    EXPECT_EQ(bare->getBoundingBox(), core::aabbox3df(-7, -8, -9, 1, 2, 3));
    EXPECT_FALSE(bare->isReadOnlyMaterials());
    EXPECT_FALSE(bare->getReservedFlag());
    EXPECT_TRUE(bare->getCollision());
    EXPECT_TRUE(bare->getOccludesLight());
    EXPECT_EQ(bare->getMesh(), nullptr);
    // The missing source chunk must leave an empty name, or writing would add a chunk that was not
    // in the input.
    EXPECT_EQ(bare->getMeshSourceName(), "");
    EXPECT_TRUE(sameBytes(MESH_NODE_WITHOUT_MESH, written(bare)));

    // The sky box reads the same layout; its stored mesh replaces the cube it was made with, and its
    // faces clamp their first texture layer to the edge (wrap 2).
    Fields sky = withMesh;
    // Index 1 is the second field of the mesh node's list. Inserting a field in front of it there
    // would make this line overwrite the wrong one.
    sky[1] = {"read-only materials", "00"};
    // Finds the field by its label in the default material and replaces its bytes. They are an
    // empty texture name, the three filter flags 1, 0, 0 and the wrap 2, that is 9 bytes. If the
    // label changed, the loop would replace nothing.
    for (golden::SField& field : sky)
    {
        if (std::string(field.name) == "layer 0")
            field.bytes = "00 00 00 00  01 00 00  02 00";
    }
    CVelkSkyBoxSceneNode* box = readPayload<CVelkSkyBoxSceneNode>(VNT_SKY_BOX, sky);
    ASSERT_NE(box, nullptr);
    // Although it has a stored mesh, the sky box reports the stored box. The mesh node above,
    // given the same bytes, reports (0, 0, 0) to (1, 2, 0).
    EXPECT_EQ(box->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    EXPECT_FALSE(box->isReadOnlyMaterials());
    EXPECT_EQ(box->getMeshSourceName(), "m/a.obj");
    ASSERT_NE(box->getDocumentMesh(), nullptr);
    EXPECT_EQ(box->getDocumentMesh()->getMeshBufferCount(), 1u);
    EXPECT_TRUE(sameBytes(sky, written(box)));
}

TEST_F(GoldenNodes, AnimatedMeshPayload)
{
    // A skinned mesh of 21 frames in the mesh cache, for the payload to name.
    scene::ISkinnedMesh* skinned = smgr->createSkinnedMesh();
    // Passing null makes this a root joint. One joint is enough, because the mesh is needed here
    // for its frames and box and not for its geometry.
    scene::ISkinnedMesh::SJoint* joint = skinned->addJoint(nullptr);
    for (f32 frame : {0.0f, 20.0f})
    {
        scene::ISkinnedMesh::SPositionKey* key = skinned->addPositionKey(joint);
        // The keys at 0 and 20 give the mesh its length. The payload's range of 3 to 17 lies
        // inside it, so the engine has no reason to clamp either end.
        key->frame = frame;
        key->position = core::vector3df(frame, 0, 0);
    }
    // Comes after the last key has been added, because the engine works out the mesh's length
    // here. It also sets the mesh's box, which is why the test assigns its own box afterwards.
    skinned->finalize();
    // Setting a mesh gives the node the mesh's box.
    skinned->setBoundingBox(core::aabbox3df(-1, -2, -3, 4, 5, 6));
    // The name must match the payload's last field, as that is how the node finds its mesh.
    smgr->getMeshCache()->addMesh("m.b3d", skinned);
    // The cache holds its own reference, so the pointer can still be compared with the node's mesh
    // further down.
    skinned->drop();

    CVelkAnimatedMeshSceneNode* node =
        readPayload<CVelkAnimatedMeshSceneNode>(VNT_ANIMATED_MESH, ANIMATED_MESH_NODE);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    EXPECT_TRUE(node->isReadOnlyMaterials());
    EXPECT_EQ(node->getStartFrame(), 3);
    EXPECT_EQ(node->getEndFrame(), 17);
    // The number is in frames per millisecond, as stored. A conversion to frames per second on one
    // side alone would give 500 here.
    EXPECT_EQ(node->getAnimationSpeed(), 0.5f);
    EXPECT_EQ(node->getJointMode(), scene::EJUOR_CONTROL);
    EXPECT_FALSE(node->getLoopMode());
    // Being the same object shows that the node took the mesh from the cache.
    EXPECT_EQ(node->getMesh(), skinned);
    EXPECT_TRUE(sameBytes(ANIMATED_MESH_NODE, written(node)));
}

// Covers the two meanings of the stored aspect ratio: a number that is kept, and zero for
// following the render target.
TEST_F(GoldenNodes, CameraPayloads)
{
    CVelkCameraSceneNode* fixed = readPayload<CVelkCameraSceneNode>(VNT_CAMERA, CAMERA_FIXED_ASPECT);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    EXPECT_EQ(fixed->getTarget(), core::vector3df(7, 8, 9));
    EXPECT_EQ(fixed->getUpVector(), core::vector3df(0, 0, 1));
    EXPECT_EQ(fixed->getFOV(), 1.5f);
    EXPECT_EQ(fixed->getAspectRatio(), 2.0f);
    // A ratio of 2 differs from that of the 800 by 600 target, so the flag and the value together
    // show that the stored number won.
    EXPECT_FALSE(fixed->isAutomaticAspectRatio());
    EXPECT_EQ(fixed->getNearValue(), 0.5f);
    EXPECT_EQ(fixed->getFarValue(), 100.0f);
    EXPECT_TRUE(fixed->getActive());
    EXPECT_TRUE(sameBytes(CAMERA_FIXED_ASPECT, written(fixed)));

    // Aspect ratio 0 follows the render target (800 by 600) and is written as 0 again.
    CVelkCameraSceneNode* automatic = readPayload<CVelkCameraSceneNode>(VNT_CAMERA, CAMERA_AUTOMATIC_ASPECT);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->getBoundingBox(), core::aabbox3df(-3, -3, -3, 3, 3, 3));
    EXPECT_EQ(automatic->getTarget(), core::vector3df(1, 2, 3));
    EXPECT_EQ(automatic->getUpVector(), core::vector3df(0, 1, 0));
    EXPECT_EQ(automatic->getFOV(), 1.25f);
    EXPECT_TRUE(automatic->isAutomaticAspectRatio());
    // The quotient is rounded, so it is compared with a tolerance, unlike the stored numbers
    // around it.
    EXPECT_FLOAT_EQ(automatic->getAspectRatio(), 800.0f / 600.0f);
    EXPECT_EQ(automatic->getNearValue(), 2.0f);
    EXPECT_EQ(automatic->getFarValue(), 3000.0f);
    EXPECT_FALSE(automatic->getActive());
    EXPECT_TRUE(sameBytes(CAMERA_AUTOMATIC_ASPECT, written(automatic)));
}

// Checks both what the payload stores and what the engine derives from it.
TEST_F(GoldenNodes, LightPayload)
{
    CVelkLightSceneNode* light = readPayload<CVelkLightSceneNode>(VNT_LIGHT, LIGHT);
    ASSERT_NE(light, nullptr);
    const video::SLight& data = light->getLightData();
    EXPECT_EQ(light->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    EXPECT_EQ(light->getLightType(), video::ELT_SPOT);
    EXPECT_TRUE(golden::sameColor(data.DiffuseColor, video::SColorf(0.25f, 0.5f, 0.75f, 1.0f)));
    EXPECT_TRUE(golden::sameColor(data.SpecularColor, video::SColorf(1.0f, 0.75f, 0.5f, 0.25f)));
    EXPECT_FALSE(light->getCastShadow());
    EXPECT_EQ(data.Direction, core::vector3df(0, 0, -1));
    EXPECT_EQ(light->getRadius(), 50.0f);
    // The payload has no attenuation field. It follows from the radius, 1 / 50 = 0.02 as the
    // linear part, so it is right only if the radius was set through the engine and not just
    // stored.
    EXPECT_EQ(data.Attenuation, core::vector3df(0, 1.0f / 50, 0));
    EXPECT_TRUE(sameBytes(LIGHT, written(light)));
}

TEST_F(GoldenNodes, BillboardPayloads)
{
    // One row of the table below: a payload and the values expected from it. Holding a pointer to
    // the list avoids a copy.
    struct SCase
    {
        const Fields* bytes;
        core::aabbox3df box;
        f32 width, height;
        bool occludes, vertical;
    };
    // Exactly one flag is set in each row, so a reader that exchanged the two bits would fail
    // both.
    const SCase cases[] = {
        {&BILLBOARD_OCCLUDES, {-1, -2, -3, 4, 5, 6}, 3, 5, true, false},
        {&BILLBOARD_VERTICAL, {-2, -2, 0, 2, 2, 0}, 6, 2, false, true},
    };
    for (const SCase& c : cases)
    {
        CVelkBillboardSceneNode* node = readPayload<CVelkBillboardSceneNode>(VNT_BILLBOARD, *c.bytes);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getBoundingBox(), c.box);
        // Width and height are stored beside the box and do not determine it: 3 by 5 goes with a
        // box that is 5 by 7 by 9.
        EXPECT_EQ(node->getSize(), core::dimension2df(c.width, c.height));
        EXPECT_EQ(node->getOccludesLight(), c.occludes);
        EXPECT_EQ(node->isVertical(), c.vertical);
        EXPECT_TRUE(sameBytes(*c.bytes, written(node)));
    }
}

// Two small payloads in one test. Both nodes stay under the root, and neither depends on the
// other.
TEST_F(GoldenNodes, PathAndDummyTransformationPayloads)
{
    CVelkPathSceneNode* path = readPayload<CVelkPathSceneNode>(VNT_PATH, PATH);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    EXPECT_EQ(path->getTightness(), 0.75f);
    EXPECT_TRUE(path->isClosedCircle());
    // The number of points has to be certain before two of them are indexed below.
    ASSERT_EQ(path->getPointCount(), 2u);
    EXPECT_EQ(path->getControlPoints()[0], core::vector3df(1, 2, 3));
    EXPECT_EQ(path->getControlPoints()[1], core::vector3df(10, 11, 12));
    EXPECT_TRUE(sameBytes(PATH, written(path)));

    CVelkDummyTransformationSceneNode* dummy =
        readPayload<CVelkDummyTransformationSceneNode>(VNT_DUMMY_TRANSFORMATION, DUMMY);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    const core::matrix4 m = dummy->getRelativeTransformation();
    EXPECT_EQ(m.getTranslation(), core::vector3df(5, 6, 7));
    // The matrix has no rotation, so the scale is simply its diagonal: 2, 3, 4.
    EXPECT_EQ(m.getScale(), core::vector3df(2, 3, 4));
    // Elements 0, 5 and 10 are the diagonal of the 4 by 4 matrix. Three different values show that
    // the sixteen floats were read in order.
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(m[5], 3.0f);
    EXPECT_EQ(m[10], 4.0f);
    EXPECT_TRUE(sameBytes(DUMMY, written(dummy)));
}

// The first payload has all three actions, the second has one, so the flags are seen both set and
// clear.
TEST_F(GoldenNodes, HotspotPayloads)
{
    CVelkHotspotNode* all = readPayload<CVelkHotspotNode>(VNT_HOTSPOT, HOTSPOT_ALL);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    EXPECT_EQ(all->getWidth(), 48);
    EXPECT_EQ(all->getHeight(), 24);
    EXPECT_EQ(all->getCaption(), "Door");
    EXPECT_EQ(all->getImage(), texture("a.bmp"));
    EXPECT_EQ(all->getPositionPair(), core::vector2df(0.25f, 0.75f));
    EXPECT_EQ(all->getNumber(), 7);
    EXPECT_EQ(all->getStoredText(), "note");
    EXPECT_TRUE(all->getStoredFlag());
    // No field stores this flag. It is true because the script chunk is present, and the same
    // holds for the scene and website flags below.
    EXPECT_TRUE(all->getExecutesScript());
    EXPECT_EQ(all->getScript(), "run()");
    EXPECT_TRUE(all->getGoesToScene());
    EXPECT_EQ(all->getSceneName(), "Hall");
    EXPECT_TRUE(all->getOpensWebsite());
    EXPECT_EQ(all->getWebsite(), "http://x");
    EXPECT_EQ(all->getTarget(), "_top");
    EXPECT_TRUE(sameBytes(HOTSPOT_ALL, written(all)));

    CVelkHotspotNode* website = readPayload<CVelkHotspotNode>(VNT_HOTSPOT, HOTSPOT_WEBSITE);
    ASSERT_NE(website, nullptr);
    EXPECT_EQ(website->getWidth(), 32);
    EXPECT_EQ(website->getHeight(), 16);
    EXPECT_EQ(website->getImage(), nullptr);
    EXPECT_EQ(website->getPositionPair(), core::vector2df(2, 3));
    // The stored ff ff ff ff must come back as a signed number.
    EXPECT_EQ(website->getNumber(), -1);
    EXPECT_FALSE(website->getStoredFlag());
    // The script and scene chunks are absent, so both flags must be false while the website chunk
    // behind them is still found.
    EXPECT_FALSE(website->getExecutesScript());
    EXPECT_FALSE(website->getGoesToScene());
    EXPECT_TRUE(website->getOpensWebsite());
    EXPECT_EQ(website->getWebsite(), "http://y");
    EXPECT_EQ(website->getTarget(), "_blank");
    EXPECT_TRUE(sameBytes(HOTSPOT_WEBSITE, written(website)));
}

TEST_F(GoldenNodes, OverlayPayloads)
{
    CVelk2DOverlayNode* pixels = readPayload<CVelk2DOverlayNode>(VNT_2D_OVERLAY, OVERLAY_PIXELS);
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(pixels->pixelMode);
    // The four numbers are x, y, width and height, although the type is a rectangle made of two
    // corners. Its second corner holds the size 300 by 40, not the point (310, 60).
    EXPECT_EQ(pixels->pixelRect, core::recti(10, 20, 300, 40));
    EXPECT_FALSE(pixels->drawBackground);
    EXPECT_EQ(pixels->backgroundColor.color, 0x40102030u);
    EXPECT_EQ(pixels->getImage(), texture("a.bmp"));
    EXPECT_EQ(pixels->getHoverImage(), texture("b.bmp"));
    EXPECT_TRUE(pixels->keepAspectRatio);
    // The text is checked below although it is not drawn. What the flags switch off is still kept,
    // or it would be missing when the node is written.
    EXPECT_FALSE(pixels->drawText);
    EXPECT_EQ(pixels->alignment, 0);
    EXPECT_EQ(pixels->getText(), "Score");
    EXPECT_EQ(pixels->fontDescription, "#fnt_12;Default;Arial;Italic;Bold;True");
    EXPECT_EQ(pixels->textColor.color, 0xFF00FF00u);
    EXPECT_TRUE(pixels->hoverAnimate);
    EXPECT_FALSE(pixels->hoverSetsTextColor);
    EXPECT_EQ(pixels->hoverTextColor.color, 0xFFFF0000u);
    EXPECT_TRUE(pixels->hoverSetsBackground);
    EXPECT_EQ(pixels->hoverBackgroundColor.color, 0x800000FFu);
    EXPECT_FALSE(pixels->hoverShowsImage);
    EXPECT_TRUE(sameBytes(OVERLAY_PIXELS, written(pixels)));

    CVelk2DOverlayNode* fractions = readPayload<CVelk2DOverlayNode>(VNT_2D_OVERLAY, OVERLAY_FRACTIONS);
    ASSERT_NE(fractions, nullptr);
    EXPECT_FALSE(fractions->pixelMode);
    // The fractions use the same order as the pixels: x, y, width, height. They are exact in
    // binary and can be compared without a tolerance.
    EXPECT_EQ(fractions->fractionRect[0], 0.25f);
    EXPECT_EQ(fractions->fractionRect[1], 0.75f);
    EXPECT_EQ(fractions->fractionRect[2], 0.5f);
    EXPECT_EQ(fractions->fractionRect[3], 0.125f);
    EXPECT_TRUE(fractions->drawBackground);
    EXPECT_EQ(fractions->getImage(), nullptr);
    EXPECT_EQ(fractions->getHoverImage(), texture("c.bmp"));
    EXPECT_FALSE(fractions->keepAspectRatio);
    EXPECT_TRUE(fractions->drawText);
    EXPECT_EQ(fractions->alignment, 1);
    EXPECT_EQ(fractions->getText(), "Go");
    EXPECT_FALSE(fractions->hoverAnimate);
    EXPECT_TRUE(fractions->hoverSetsTextColor);
    EXPECT_FALSE(fractions->hoverSetsBackground);
    EXPECT_TRUE(fractions->hoverShowsImage);
    EXPECT_TRUE(sameBytes(OVERLAY_FRACTIONS, written(fractions)));
}

// Reads the sound's settings as plain members and checks the stored file name as text.
TEST_F(GoldenNodes, SoundNodePayload)
{
    CVelk3DSoundSceneNode* sound = readPayload<CVelk3DSoundSceneNode>(VNT_3D_SOUND, SOUND_NODE);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->getBoundingBox(), core::aabbox3df(-2.5f, -2.5f, -2.5f, 2.5f, 2.5f, 2.5f));
    EXPECT_EQ(sound->fileName, "s/wind.ogg");
    EXPECT_EQ(sound->minDistance, 40.0f);
    EXPECT_EQ(sound->maxDistance, 400.0f);
    EXPECT_EQ(sound->playMode, CVelk3DSoundSceneNode::EPM_RANDOM);
    EXPECT_TRUE(sound->storedFlag);
    // The pauses are 32-bit integers: 28 23 00 00 is 0x2328, or 9000, and d0 07 00 00 is 0x07D0,
    // or 2000.
    EXPECT_EQ(sound->maxPause, 9000);
    EXPECT_EQ(sound->minPause, 2000);
    EXPECT_EQ(sound->volume, 0.75f);
    EXPECT_FALSE(sound->playAs2D);
    EXPECT_TRUE(sameBytes(SOUND_NODE, written(sound)));
}

// A static mesh node's record with its metadata chunk: one room mesh entry with a grid, texture slots
// (slot 0 always empty), style, texture, factor and vector.
TEST_F(GoldenNodes, MetadataChunkWithARoomMeshEntry)
{
    // The mesh node here has no mesh and no material chunk, so the metadata chunk follows the
    // payload directly. Inside it the entry has a chunk of its own. The slots have no count in
    // front: their number is fixed, and empty ones are stored as names of length zero.
    const Fields record = {
        {"node record chunk", "09 00 <"},
        {"type code", "'vmsh'"},
        {"id", "09 00 00 00"},
        {"name", "04 00 00 00 'Room'"},
        {"position", "00 00 80 3f 00 00 00 00 00 00 00 00"},
        {"rotation", "00 00 00 00 00 00 00 00 00 00 00 00"},
        {"scale", "00 00 80 3f 00 00 80 3f 00 00 80 3f"},
        {"visible", "01"},
        {"automatic culling (box)", "01 00 00 00"},
        {"node payload chunk", "0a 00 <"},
        {"box", "00 00 e0 c0 00 00 00 c1 00 00 10 c1 00 00 80 3f 00 00 00 40 00 00 40 40"},
        {"read-only materials", "00"},
        {"reserved flag", "01"},
        {"collision", "00"},
        {"occludes light", "01"},
        {"end of node payload chunk", ">"},
        {"metadata chunk", "1f 00 <"},
        {"metadata entry chunk", "20 00 <"},
        {"entry type (room mesh)", "00 00 00 00"},
        {"version", "00 00 00 00"},
        {"grid width", "03 00 00 00"},
        {"grid height", "02 00 00 00"},
        {"grid cells, row after row", "01 02 03 04 05 06"},
        {"texture slot 0 (always empty)", "00 00 00 00"},
        {"texture slot 1", "05 00 00 00 'a.bmp'"},
        {"texture slot 2", "00 00 00 00"},
        {"texture slot 3", "00 00 00 00"},
        {"texture slot 4", "00 00 00 00"},
        {"texture slot 5", "05 00 00 00 'b.bmp'"},
        {"texture slot 6", "00 00 00 00"},
        {"texture slot 7", "00 00 00 00"},
        {"texture slot 8", "00 00 00 00"},
        {"texture slot 9", "00 00 00 00"},
        {"texture slot 10", "00 00 00 00"},
        {"texture slot 11", "00 00 00 00"},
        {"texture slot 12", "00 00 00 00"},
        {"texture slot 13", "00 00 00 00"},
        {"texture slot 14", "00 00 00 00"},
        {"texture slot 15", "00 00 00 00"},
        {"texture slot 16", "00 00 00 00"},
        {"texture slot 17", "00 00 00 00"},
        {"texture slot 18", "00 00 00 00"},
        {"texture slot 19", "00 00 00 00"},
        {"texture slot 20", "05 00 00 00 'c.bmp'"},
        {"style", "02 00 00 00"},
        {"texture", "05 00 00 00 'b.bmp'"},
        {"factor", "00 00 20 40"},
        {"vector", "00 00 80 3f 00 00 00 40 00 00 40 40"},
        {"end of metadata entry chunk", ">"},
        {"end of metadata chunk", ">"},
        {"end of node record", ">"},
    };
    CVelkDeserializer* in = reader(record);
    ASSERT_EQ(in->readChunkHeader(), VCID_NODE_RECORD);
    readNodeRecord(*in, smgr->getRootSceneNode(), smgr, 1);
    EXPECT_EQ(in->getPosition(), in->getSize());
    in->drop();

    ASSERT_EQ(smgr->getRootSceneNode()->getChildren().size(), 1u);
    CVelkMeshSceneNode* room =
        dynamic_cast<CVelkMeshSceneNode*>(*smgr->getRootSceneNode()->getChildren().begin());
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->getID(), 9);
    EXPECT_TRUE(room->getReservedFlag());
    EXPECT_FALSE(room->getCollision());
    ASSERT_EQ(room->getEntryCount(), 1u);
    // The cast gives null if the stored entry type, 0, produced another kind of entry.
    const auto* entry = dynamic_cast<const CVelkMetaDataEntryRoomMesh*>(room->getEntry(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getGridWidth(), 3);
    EXPECT_EQ(entry->getGridHeight(), 2);
    // Cells are stored a byte each, row after row, so cell (x, y) of this grid is byte y * 3 + x.
    // Cell (0, 1) is byte 3, which holds 4. A grid that is wider than it is high shows when the
    // two directions are exchanged.
    EXPECT_EQ(entry->getCell(0, 0), 1);
    EXPECT_EQ(entry->getCell(2, 0), 3);
    EXPECT_EQ(entry->getCell(0, 1), 4);
    EXPECT_EQ(entry->getCell(2, 1), 6);
    for (u32 slot = 0; slot < CVelkMetaDataEntryRoomMesh::TEXTURE_SLOT_COUNT; ++slot)
    {
        // Three slots are filled: a low one, one in the middle and the last one in the record. The
        // loop also checks that the slots between them stay empty.
        const char* name = slot == 1 ? "a.bmp" : slot == 5 ? "b.bmp" : slot == 20 ? "c.bmp" : nullptr;
        EXPECT_EQ(entry->getTextureSlot(slot), name ? texture(name) : nullptr) << slot;
    }
    EXPECT_EQ(entry->getStyle(), 2);
    // The separate texture field names the same file as slot 5, and both lead to the same texture
    // object.
    EXPECT_EQ(entry->getTexture(), texture("b.bmp"));
    EXPECT_EQ(entry->getFactor(), 2.5f);
    EXPECT_EQ(entry->getVector(), core::vector3df(1, 2, 3));

    CVelkSerializer out;
    // The record starts with its own chunk header, so it can be compared with the output of
    // writeNode as it is.
    writeNode(out, room, smgr);
    EXPECT_TRUE(sameBytes(record, out.getBytes()));
}

} // namespace
