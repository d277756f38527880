/*
 * Checks that materials, static meshes and skinned meshes survive the document's binary form, and
 * that damaged or oversized input is reduced to the part that can be used. Data mostly follows one
 * path: a CVelkSerializer builds bytes, a memory file carries them, a CVelkDeserializer turns them
 * back into engine objects, and the result is compared field by field or by serializing it again.
 * The fixtures supply a null-driver device and helpers that wrap and unwrap chunks, and the
 * parameterised tests send hand-written sub-chunks through those same helpers. Engine objects are
 * reference counted, so the tests drop what they create by hand. Named ranges sit in a registry
 * beside the mesh that holds a reference of its own, which is why forgetSkinnedMesh comes before
 * the last drop where a mesh must really go.
 */
#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>

using namespace velk;
using namespace irr;
using testsupport::memoryFile;

namespace
{

// Derives a whole vertex from one number, so that a lost, shifted or swapped vertex shows up in a
// comparison. Seed 3 gives position (3, 4, 5), normal (0, 1, 0), colour 0xFF000003 and texture
// coordinates (0.3, 0.15). Seeds up to 70000 are used here; they are exact in an f32 and fit the
// colour's lower 24 bits, so alpha stays 0xFF.
video::S3DVertex vertex(f32 seed)
{
    return video::S3DVertex(seed, seed + 1, seed + 2, 0, 1, 0,
                            video::SColor(0xFF000000 + static_cast<u32>(seed)), seed / 10, seed / 20);
}

// Copies the indices into a vector so that one EXPECT_EQ compares both count and values and prints
// them on failure. The buffer is read as 16-bit indices, so it must not be one that stores 32-bit
// ones.
std::vector<u16> indicesOf(const scene::IMeshBuffer* buffer)
{
    return std::vector<u16>(buffer->getIndices(), buffer->getIndices() + buffer->getIndexCount());
}

// GoogleTest builds a new fixture object for each test, so textures, cached meshes and scene nodes
// belonging to the device do not leak from one test into the next.
class MeshRecords : public ::testing::Test
{
protected:
    // The scene manager is fetched from the device, which works because `device` is declared
    // before `smgr` and members are initialised in declaration order. Swapping the two
    // declarations would read an unset pointer.
    MeshRecords() : device(testsupport::createNullDevice()), smgr(device->getSceneManager()) {}
    // Releases the device and the scene manager with it, so meshes and nodes must be finished with
    // by the end of the test body.
    ~MeshRecords() override { device->drop(); }

    // A reader over `bytes`, standing at their start.
    CVelkDeserializer* reader(const std::vector<u8>& bytes)
    {
        io::IReadFile* file = memoryFile(bytes);
        // The caller owns the returned reader and has to drop it. The third argument is left null
        // throughout these tests.
        CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
        // Gives up the local reference; the reader goes on using the file after this, so its
        // lifetime now follows the reader's.
        file->drop();
        return in;
    }

    // The bytes of a mesh data chunk whose content `body` writes.
    static std::vector<u8> meshDataChunk(const std::function<void(CVelkSerializer&)>& body)
    {
        // A chunk starts with a 2-byte id and a 4-byte length, and the length is known once the
        // body has been written. The bytes are therefore taken after endChunk.
        CVelkSerializer out;
        out.beginChunk(VCID_MESH_DATA);
        body(out);
        out.endChunk();
        return out.getBytes();
    }

    // The counterpart of meshDataChunk: takes the header off, reads the body and hands the mesh to
    // the caller, who must drop it. The result stays null if the body yields no mesh.
    scene::SMesh* readMeshChunk(const std::vector<u8>& bytes)
    {
        CVelkDeserializer* in = reader(bytes);
        scene::SMesh* mesh = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot stand in a function that returns a mesh.
        EXPECT_EQ(in->readChunkHeader(), VCID_MESH_DATA);
        // Reading inside the callback ties readMesh to the chunk whose header was just read, so
        // the chunk's length bounds what it may consume.
        in->readChunkBody([&] { mesh = in->readMesh(); });
        in->drop();
        return mesh;
    }

    // Writes the mesh and reads it back as a new object. The argument stays owned by the caller,
    // who afterwards has two meshes to drop.
    scene::SMesh* roundTrip(scene::SMesh* mesh)
    {
        return readMeshChunk(meshDataChunk([&](CVelkSerializer& out) { out.ioStaticMesh("mesh", mesh); }));
    }

    // A skinned mesh record has no chunk header of its own, so its size is passed in. `dataSize`
    // may be smaller than the record, which is how a record that ends early is imitated. The
    // caller drops the returned mesh.
    scene::ISkinnedMesh* readSkinned(const std::vector<u8>& record, u32 dataSize)
    {
        CVelkDeserializer* in = reader(record);
        scene::ISkinnedMesh* mesh = in->readSkinnedMesh(dataSize);
        in->drop();
        return mesh;
    }

    // Plays the mesh through a node on the null driver: skinning must stay inside the mesh's arrays.
    void playEveryFrame(scene::ISkinnedMesh* mesh)
    {
        scene::IAnimatedMeshSceneNode* node = smgr->addAnimatedMeshSceneNode(mesh);
        // A failed assertion leaves this helper but not the test that called it, so the caller
        // carries on after the failure is recorded.
        ASSERT_NE(node, nullptr);
        // In control mode the node has scene nodes for the joints, so animateJoints exercises the
        // joint hierarchy as well as the mesh.
        node->setJointMode(scene::EJUOR_CONTROL);
        // The bound is inclusive, so a mesh without any keys, whose frame count may be 0, is still
        // posed and skinned once.
        for (u32 frame = 0; frame <= mesh->getFrameCount(); ++frame)
        {
            node->setCurrentFrame(static_cast<f32>(frame));
            node->animateJoints();
            // Posing and skinning are also called directly, so they run for every frame whether or
            // not drawAll decides to draw the node.
            mesh->animateMesh(static_cast<f32>(frame), 1.0f);
            mesh->skinMesh();
            smgr->drawAll();
        }
        // Takes the node and its joint nodes out of the scene. The mesh remains the caller's to
        // drop.
        node->remove();
    }

    // Owned by the fixture and dropped in its destructor.
    IrrlichtDevice* device;
    // Borrowed from the device; it is valid as long as the device is and is not dropped
    // separately.
    scene::ISceneManager* smgr;
};

// ---------------------------------------------------------------------------------------------
// Materials

TEST_F(MeshRecords, MaterialKeepsEveryStoredFieldAndItsTextureLayers)
{
    video::IVideoDriver* driver = device->getVideoDriver();
    // The record stores a texture by name. Registering this one with the driver under that name is
    // what lets the reader find the same texture object again, so the pointers can be compared
    // below. The driver owns it, so the test does not drop it.
    video::ITexture* lightmap = driver->addTexture(core::dimension2du(4, 4), "#internal_lightmap_0");
    // The values set below differ from what the SMaterial constructor gives, so a field that is
    // left out on writing or reading comes back as its default and fails the comparison. The four
    // colours use sixteen different components, so swapped colours or channels show up too.
    video::SMaterial m;
    m.MaterialType = video::EMT_LIGHTMAP;
    m.AmbientColor = video::SColor(1, 2, 3, 4);
    m.DiffuseColor = video::SColor(5, 6, 7, 8);
    m.EmissiveColor = video::SColor(9, 10, 11, 12);
    m.SpecularColor = video::SColor(13, 14, 15, 16);
    m.Shininess = 20.5f;
    m.MaterialTypeParam = 0.25f;
    m.MaterialTypeParam2 = 0.75f;
    m.Wireframe = true;
    m.GouraudShading = false;
    m.Lighting = false;
    m.ZWriteEnable = false;
    m.ZBuffer = video::ECFN_EQUAL; // 2: not a bool
    m.BackfaceCulling = false;
    m.FrontfaceCulling = true;
    m.FogEnable = true;
    m.NormalizeNormals = true;
    // Each layer from 1 to 3 changes something different, so settings that end up in the wrong
    // layer are noticed. Layer 0 keeps its defaults and checks the case without a texture.
    m.TextureLayer[1].Texture = lightmap;
    m.TextureLayer[1].BilinearFilter = false;
    m.TextureLayer[1].TrilinearFilter = true;
    m.TextureLayer[2].AnisotropicFilter = 0xFF;
    // U and V get the same mode because the record has a single wrap value per layer; two
    // different modes could not both come back.
    m.TextureLayer[3].TextureWrapU = m.TextureLayer[3].TextureWrapV = video::ETC_MIRROR_CLAMP_TO_BORDER;
    // Not stored: these come back as the engine's defaults.
    m.Thickness = 4.0f;
    m.PointCloud = true;

    CVelkSerializer out;
    out.beginChunk(VCID_MATERIAL);
    describeMaterial(out, m);
    out.endChunk();
    CVelkDeserializer* in = reader(out.getBytes());
    ASSERT_EQ(in->readChunkHeader(), VCID_MATERIAL);
    // Starts as a default material and is replaced inside the callback. If the body were not read,
    // the comparison below would fail on nearly every field.
    video::SMaterial read;
    in->readChunkBody([&] { read = in->readMaterial(); });
    in->drop();

    // What should come back is the written material with the two unstored fields at their
    // defaults, 1.0 for the thickness and false for the point cloud.
    video::SMaterial expected = m;
    expected.Thickness = 1.0f;
    expected.PointCloud = false;
    EXPECT_EQ(read, expected);
    // Treating the depth function as a flag would turn 2 into 1, which is a valid but different
    // function.
    EXPECT_EQ(read.ZBuffer, video::ECFN_EQUAL);
    EXPECT_EQ(read.TextureLayer[0].Texture, nullptr);
    EXPECT_EQ(read.TextureLayer[1].Texture, lightmap);
    EXPECT_EQ(static_cast<int>(read.TextureLayer[3].TextureWrapU), video::ETC_MIRROR_CLAMP_TO_BORDER);
}

// A document may store any number as a material type; the engine's enumeration holds only 0 to
// 2^31 - 1. Whatever was stored is written again, and the engine never sees a number outside its
// enumeration (UBSan checks the loads of the enumeration).
TEST_F(MeshRecords, MaterialTypesOutsideTheEngineEnumerationAreWrittenBackAsStored)
{
    // The list covers a type with a renderer (5), an unassigned number within the enumeration
    // (1000), negative numbers down to the smallest, and two numbers at the top of the positive
    // range.
    for (s32 stored : {5, 1000, -1, -7, std::numeric_limits<s32>::min(), 0x7FFF0003, 0x7FFFFFFF})
    {
        CVelkSerializer out;
        out.beginChunk(VCID_MATERIAL);
        video::SMaterial blank;
        // The number is patched into the finished bytes instead of being set on the material.
        // Assigning it here would put a value outside the enumeration into an SMaterial before the
        // reader is even involved.
        describeMaterial(out, blank);
        out.endChunk();
        std::vector<u8> bytes = out.getBytes();
        // The type is the record's first field, after the chunk header.
        std::memcpy(bytes.data() + VELK_CHUNK_HEADER_SIZE, &stored, sizeof stored);

        CVelkDeserializer* in = reader(bytes);
        ASSERT_EQ(in->readChunkHeader(), VCID_MATERIAL);
        video::SMaterial read;
        in->readChunkBody([&] { read = in->readMaterial(); });
        in->drop();
        // Copies the bits of the field rather than loading it as an enumeration, so the check
        // itself cannot trip the sanitizer if the value is out of range.
        s32 engineType = 0;
        std::memcpy(&engineType, &read.MaterialType, sizeof engineType);
        EXPECT_GE(engineType, 0) << stored;
        // Ordinary numbers must reach the engine unchanged. From 0x7FFF0000 upwards, and for
        // negative numbers, the engine may see another value, as long as it is not negative and
        // has no renderer.
        if (stored >= 0 && stored < 0x7FFF0000)
        {
            EXPECT_EQ(engineType, stored);
        }
        // The drivers find no renderer for a stand-in and pass it over.
        EXPECT_EQ(device->getVideoDriver()->getMaterialRenderer(static_cast<u32>(engineType)),
                  stored == 5 ? device->getVideoDriver()->getMaterialRenderer(5) : nullptr)
            << stored;

        CVelkSerializer again;
        again.beginChunk(VCID_MATERIAL);
        describeMaterial(again, read);
        again.endChunk();
        // The bytes must match the patched record exactly. For -1, where the engine sees a
        // non-negative type, the material read must therefore still lead back to FF FF FF FF in
        // the first four bytes.
        EXPECT_EQ(again.getBytes(), bytes) << stored;
    }
}

// Every stored wrap value comes back as itself, the engine's modes and the numbers it has no mode for
// (drawn as repeat) alike.
TEST_F(MeshRecords, TextureWrapValuesReadBackAsStored)
{
    // 0 to 7 are engine modes, with 7 the last. The others lie just outside (-1 and 8), within one
    // byte (200) and at the two ends of the 16-bit range, so narrowing the value anywhere on the
    // way would be caught.
    for (s16 stored : {0, 1, 3, 7, -1, 8, 200, -32768, 32767})
    {
        CVelkSerializer out;
        video::SMaterial defaults;
        describeMaterial(out, defaults);
        // No layer has a texture, so each name is just a length of zero and a layer takes 4 + 3 +
        // 2 = 9 bytes. The four layers fill the last 36 bytes, and the first wrap value starts 7
        // bytes into them, 29 bytes from the end. A texture name would move it.
        std::vector<u8> bytes = out.getBytes();
        // The first layer's wrap: after its texture name (4-byte length) and three filter flags.
        const size_t offset = bytes.size() - 4 * (4 + 3 + 2) + 4 + 3;
        bytes[offset] = static_cast<u8>(stored);
        // Low byte first. 200 becomes C8 00 and -32768 becomes 00 80. Going through u16 keeps the
        // shift free of sign bits.
        bytes[offset + 1] = static_cast<u8>(static_cast<u16>(stored) >> 8);
        CVelkDeserializer* in = reader(bytes);
        video::SMaterial read = in->readMaterial();
        in->drop();
        // For numbers that are no engine mode, the mode seen by the engine is not checked here;
        // what counts is that the stored number is written again below.
        if (stored >= 0 && stored <= video::ETC_MIRROR_CLAMP_TO_BORDER)
        {
            EXPECT_EQ(read.TextureLayer[0].TextureWrapU, stored);
            EXPECT_EQ(read.TextureLayer[0].TextureWrapV, stored);
        }
        CVelkSerializer again;
        describeMaterial(again, read);
        EXPECT_EQ(again.getBytes(), bytes) << stored;
    }
}

// ---------------------------------------------------------------------------------------------
// Static meshes

TEST_F(MeshRecords, StaticMeshKeepsBuffersFormatsMaterialsAndTheStoredBoxes)
{
    // Builds one buffer in each of the three vertex formats, since each goes into its own kind of
    // vertex chunk and has its own vertex size.
    scene::SMesh* mesh = new scene::SMesh();
    // Larger than the buffers: the stored box is kept, not recomputed.
    mesh->BoundingBox = core::aabbox3df(-100, -100, -100, 100, 100, 100);

    scene::SMeshBuffer* standard = new scene::SMeshBuffer();
    for (int i = 0; i < 4; ++i)
        standard->Vertices.push_back(vertex(static_cast<f32>(i)));
    for (u16 i : {0, 1, 2, 2, 1, 3})
        standard->Indices.push_back(i);
    standard->BoundingBox = core::aabbox3df(0, 1, 2, 3, 4, 5);
    standard->Material.DiffuseColor = video::SColor(0xFF112233);

    scene::SMeshBufferLightMap* twoCoords = new scene::SMeshBufferLightMap();
    // The four coordinate values of each vertex all differ, so exchanging the two coordinate sets
    // would be seen.
    twoCoords->Vertices.push_back(
        video::S3DVertex2TCoords(1, 2, 3, video::SColor(0xFF445566), 0.1f, 0.2f, 0.3f, 0.4f));
    twoCoords->Vertices.push_back(
        video::S3DVertex2TCoords(4, 5, 6, video::SColor(0xFF778899), 0.5f, 0.6f, 0.7f, 0.8f));
    twoCoords->Vertices.push_back(
        video::S3DVertex2TCoords(7, 8, 9, video::SColor(0xFFAABBCC), 0.9f, 1.0f, 1.1f, 1.2f));
    // Descending on purpose: indices that were regenerated or sorted would not come out as 2, 1,
    // 0.
    for (u16 i : {2, 1, 0})
        twoCoords->Indices.push_back(i);
    twoCoords->Material.MaterialType = video::EMT_LIGHTMAP;

    scene::SMeshBufferTangents* tangents = new scene::SMeshBufferTangents();
    // The one-argument vector constructor fills all three components, so vertex 2 stands at (2, 2,
    // 2). Normal, tangent and binormal point along different axes, which shows up any exchange
    // between them.
    for (int i = 0; i < 3; ++i)
        tangents->Vertices.push_back(video::S3DVertexTangents(
            core::vector3df(static_cast<f32>(i)), core::vector3df(0, 0, 1), video::SColor(0xFF010203),
            core::vector2df(0.5f, 0.25f), core::vector3df(1, 0, 0), core::vector3df(0, 1, 0)));
    for (u16 i : {0, 1, 2})
        tangents->Indices.push_back(i);

    // The list needs its element type spelled out because the three pointers have different types
    // and none could be deduced. After addMeshBuffer the mesh holds a reference, so dropping the
    // local one leaves the mesh as the owner.
    for (scene::IMeshBuffer* buffer :
         std::initializer_list<scene::IMeshBuffer*>{standard, twoCoords, tangents})
    {
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }

    scene::SMesh* read = roundTrip(mesh);
    ASSERT_NE(read, nullptr);
    // The box read must be the stored one, from -100 to 100. Recomputing it from the buffers would
    // give a far smaller one.
    EXPECT_EQ(read->getBoundingBox(), mesh->getBoundingBox());
    ASSERT_EQ(read->getMeshBufferCount(), 3u);
    for (u32 i = 0; i < 3; ++i)
    {
        const scene::IMeshBuffer* a = mesh->getMeshBuffer(i);
        const scene::IMeshBuffer* b = read->getMeshBuffer(i);
        EXPECT_EQ(b->getVertexType(), a->getVertexType()) << i;
        // Fatal, because the memcmp below reads the second array with the first one's length.
        ASSERT_EQ(b->getVertexCount(), a->getVertexCount()) << i;
        // Comparing raw bytes covers every vertex attribute at once. The stride depends on the
        // format: 36 bytes for standard, 44 for two coordinates and 60 for tangents.
        EXPECT_EQ(std::memcmp(b->getVertices(), a->getVertices(),
                              a->getVertexCount() * video::getVertexPitchFromType(a->getVertexType())),
                  0)
            << i;
        EXPECT_EQ(indicesOf(b), indicesOf(a)) << i;
        EXPECT_EQ(b->getMaterial(), a->getMaterial()) << i;
        EXPECT_EQ(b->getBoundingBox(), a->getBoundingBox()) << i;
    }
    read->drop();
    mesh->drop();
}

// With no buffer there is nothing a box could be computed from, so (1, 2, 3) to (4, 5, 6) can come
// only from the record.
TEST_F(MeshRecords, StaticMeshWithoutBuffersKeepsItsBox)
{
    scene::SMesh* mesh = new scene::SMesh();
    mesh->BoundingBox = core::aabbox3df(1, 2, 3, 4, 5, 6);
    scene::SMesh* read = roundTrip(mesh);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getMeshBufferCount(), 0u);
    EXPECT_EQ(read->getBoundingBox(), mesh->getBoundingBox());
    read->drop();
    mesh->drop();
}

// Meshes imported from other formats may hold 32-bit indices over more vertices than 16-bit
// indices reach: they are written as several buffers that together draw the same triangles.
TEST_F(MeshRecords, BuffersBeyondSixteenBitIndicesAreSplitWithoutLosingTriangles)
{
    scene::CDynamicMeshBuffer* big = new scene::CDynamicMeshBuffer(video::EVT_STANDARD, video::EIT_32BIT);
    // More than the 65536 vertices a 16-bit index can name, so a single buffer cannot hold them.
    const u32 vertexCount = 70000;
    // Each vertex has its own position, so the position of a drawn corner tells which source
    // vertex it came from, even after the split has renumbered it.
    for (u32 i = 0; i < vertexCount; ++i)
        big->getVertexBuffer().push_back(vertex(static_cast<f32>(i)));
    std::vector<u32> triangles;
    // Neighbouring triangles share a corner: (0, 1, 2), (2, 3, 4) and so on up to (69996, 69997,
    // 69998). Wherever the writer splits, a shared vertex may be needed on both sides.
    for (u32 i = 0; i + 2 < vertexCount; i += 2)
        triangles.insert(triangles.end(), {i, i + 1, i + 2});
    // Triangles reaching across the whole array, and one naming a vertex that does not exist.
    triangles.insert(triangles.end(), {0, vertexCount - 1, vertexCount / 2, vertexCount - 2, 1, 65536});
    // The vertices are numbered 0 to 69999, so 70000 is the first number past the end. This
    // triangle comes last, which makes it easy to leave out of the expected list.
    triangles.insert(triangles.end(), {0, 1, vertexCount});
    for (u32 index : triangles)
        big->getIndexBuffer().push_back(index);
    // A colour that differs from the default shows that each part gets the material, not just the
    // first.
    big->getMaterial().DiffuseColor = video::SColor(0xFF223344);
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(big);
    big->drop();

    scene::SMesh* read = roundTrip(mesh);
    ASSERT_NE(read, nullptr);
    ASSERT_GE(read->getMeshBufferCount(), 2u);
    // Collects the corner positions of all parts in order. Vertex numbers are local to a part, so
    // positions are the one thing that can be compared with the source.
    std::vector<core::vector3df> drawn;
    for (u32 b = 0; b < read->getMeshBufferCount(); ++b)
    {
        const scene::IMeshBuffer* part = read->getMeshBuffer(b);
        // Exactly 65536 is allowed, as the highest index is then 65535.
        EXPECT_LE(part->getVertexCount(), 65536u);
        EXPECT_EQ(part->getMaterial().DiffuseColor, video::SColor(0xFF223344));
        for (u32 i = 0; i < part->getIndexCount(); ++i)
        {
            const u16 index = part->getIndices()[i];
            // Fatal, since getPosition would otherwise be asked for a vertex that the part does
            // not have.
            ASSERT_LT(index, part->getVertexCount());
            drawn.push_back(part->getPosition(index));
            // The parts have boxes of their own, and each must enclose the vertices its triangles
            // use.
            EXPECT_TRUE(part->getBoundingBox().isPointInside(part->getPosition(index)));
        }
    }
    std::vector<core::vector3df> expected;
    // Stops three short of the end, which leaves out the triangle naming vertex 70000.
    for (size_t i = 0; i + 3 < triangles.size(); ++i)
        expected.push_back(vertex(static_cast<f32>(triangles[i])).Pos);
    // Order counts as well as content: the parts, read one after another, must give the triangles
    // in their source order.
    EXPECT_EQ(drawn, expected);
    read->drop();
    mesh->drop();
}

// One damaged or unusual mesh buffer record, written chunk by chunk.
struct SBufferCase
{
    // Also becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits and underscores.
    const char* name;
    // Writes what follows the box inside the mesh buffer chunk; the test itself supplies the chunk
    // and the box.
    std::function<void(CVelkSerializer&)> write;
    // Whether a buffer should come out at all. If false, the type, count and indices below are not
    // looked at.
    bool yieldsBuffer;
    video::E_VERTEX_TYPE type;
    // The number of vertices that should be read, which may be less than the chunk claims.
    u32 vertexCount;
    // The indices left once unusable triangles have been removed.
    std::vector<u16> indices;
};

// Writes the vertices straight from memory, 36 bytes each, since the chunk has the same layout as
// the engine's vertex. A count of 0 gives a chunk with a header and no content, which one of the
// cases needs.
void writeStandardVertices(CVelkSerializer& out, u32 count)
{
    out.beginChunk(VCID_VERTICES_STANDARD);
    for (u32 i = 0; i < count; ++i)
    {
        video::S3DVertex v = vertex(static_cast<f32>(i));
        out.writeBytes(&v, sizeof v);
    }
    out.endChunk();
}

// Writes 2 bytes per index and checks nothing, so a case can name missing vertices or leave a
// triangle unfinished.
void writeIndices(CVelkSerializer& out, std::initializer_list<u16> indices)
{
    out.beginChunk(VCID_INDICES);
    for (u16 index : indices)
        out.writeBytes(&index, 2);
    out.endChunk();
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type. Without it, a failure message would show the parameter as raw bytes.
void PrintTo(const SBufferCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferRecordCases : public MeshRecords, public ::testing::WithParamInterface<SBufferCase>
{
};

// Wraps the sub-chunks of a case in an otherwise ordinary mesh. The mesh survives whatever the
// buffer looks like; the damage decides just whether it has a buffer and what is in it.
TEST_P(BufferRecordCases, ReadsTheSoundPartOfTheRecord)
{
    const SBufferCase& c = GetParam();
    const std::vector<u8> bytes = meshDataChunk(
        [&](CVelkSerializer& out)
        {
            out.writeBox(core::aabbox3df(-1, -1, -1, 1, 1, 1));
            out.beginChunk(VCID_MESH_BUFFER);
            // Differs from the mesh's own box, so the check at the end can tell the two apart.
            out.writeBox(core::aabbox3df(0, 0, 0, 1, 1, 1));
            c.write(out);
            out.endChunk();
        });
    scene::SMesh* mesh = readMeshChunk(bytes);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getMeshBufferCount(), c.yieldsBuffer ? 1u : 0u);
    if (c.yieldsBuffer)
    {
        const scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
        EXPECT_EQ(buffer->getVertexType(), c.type);
        EXPECT_EQ(buffer->getVertexCount(), c.vertexCount);
        EXPECT_EQ(indicesOf(buffer), c.indices);
        // The stored box is kept even when triangles or vertices were left out.
        EXPECT_EQ(buffer->getBoundingBox(), core::aabbox3df(0, 0, 0, 1, 1, 1));
    }
    mesh->drop();
}

INSTANTIATE_TEST_SUITE_P(
    MeshBuffer, BufferRecordCases,
    ::testing::Values(SBufferCase{"EightyByteStandardChunkHoldsTwoVertices",
                                  [](CVelkSerializer& out)
                                  {
                                      out.beginChunk(VCID_VERTICES_STANDARD);
                                      // 80 bytes are two vertices of 36 bytes and 8 bytes left
                                      // over. The incomplete third vertex is dropped, and the
                                      // buffer is kept although it has no indices.
                                      const std::vector<u8> bytes(80, 0);
                                      out.writeBytes(bytes.data(), bytes.size());
                                      out.endChunk();
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  2,
                                  {}},
                      SBufferCase{"OddIndexPayloadEndsBeforeItsLastByte",
                                  [](CVelkSerializer& out)
                                  {
                                      writeStandardVertices(out, 3);
                                      out.beginChunk(VCID_INDICES);
                                      // Three indices, 0, 1 and 2, with the low byte first,
                                      // followed by a single byte that makes no whole index.
                                      const u8 bytes[] = {0, 0, 1, 0, 2, 0, 7};
                                      out.writeBytes(bytes, sizeof bytes);
                                      out.endChunk();
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  3,
                                  {0, 1, 2}},
                      SBufferCase{"TrianglesNamingMissingVerticesAreLeftOut",
                                  [](CVelkSerializer& out)
                                  {
                                      // The indices come before the vertices, so they cannot be
                                      // judged until the vertex count is known. With three
                                      // vertices, (0, 1, 2) and (2, 1, 0) stay, while (0, 1, 3)
                                      // and (65535, 0, 1) go. A triangle goes as a whole, so the
                                      // ones after it keep their grouping in threes.
                                      writeIndices(out, {0, 1, 2, 0, 1, 3, 2, 1, 0, 65535, 0, 1});
                                      writeStandardVertices(out, 3);
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  3,
                                  {0, 1, 2, 2, 1, 0}},
                      SBufferCase{"AnUnfinishedLastTriangleIsLeftOut",
                                  [](CVelkSerializer& out)
                                  {
                                      writeStandardVertices(out, 3);
                                      // Four indices make one triangle and a start of another; the
                                      // fourth is valid by itself but is still dropped.
                                      writeIndices(out, {0, 1, 2, 1});
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  3,
                                  {0, 1, 2}},
                      SBufferCase{"LaterIndexChunksAreSkipped",
                                  [](CVelkSerializer& out)
                                  {
                                      writeStandardVertices(out, 3);
                                      writeIndices(out, {0, 1, 2});
                                      // In the reverse order, so both replacing the first list and
                                      // appending to it would change the result.
                                      writeIndices(out, {2, 1, 0});
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  3,
                                  {0, 1, 2}},
                      SBufferCase{"StandardVerticesWinOverOtherFormats",
                                  [](CVelkSerializer& out)
                                  {
                                      out.beginChunk(VCID_VERTICES_TANGENTS);
                                      // Five tangent vertices against four standard ones: the
                                      // count alone shows which chunk was used. They come first in
                                      // the file, so the choice rests on the format and not on the
                                      // position.
                                      const std::vector<u8> bytes(60 * 5, 0);
                                      out.writeBytes(bytes.data(), bytes.size());
                                      out.endChunk();
                                      writeStandardVertices(out, 4);
                                      writeIndices(out, {0, 1, 3});
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  4,
                                  {0, 1, 3}},
                      SBufferCase{"TwoCoordinateVerticesWinOverTangents",
                                  [](CVelkSerializer& out)
                                  {
                                      out.beginChunk(VCID_VERTICES_TANGENTS);
                                      // Again five vertices in the format that should lose, placed
                                      // first, against three in the one that should win.
                                      const std::vector<u8> tangents(60 * 5, 0);
                                      out.writeBytes(tangents.data(), tangents.size());
                                      out.endChunk();
                                      out.beginChunk(VCID_VERTICES_2TCOORDS);
                                      const std::vector<u8> twoCoords(44 * 3, 0);
                                      out.writeBytes(twoCoords.data(), twoCoords.size());
                                      out.endChunk();
                                  },
                                  true,
                                  video::EVT_2TCOORDS,
                                  3,
                                  {}},
                      SBufferCase{"UnknownSubChunksAreSkipped",
                                  [](CVelkSerializer& out)
                                  {
                                      // The reader can step over an id it does not know because
                                      // the header gives the length, here the 4 bytes of the
                                      // integer.
                                      out.beginChunk(999);
                                      out.writeInt(42);
                                      out.endChunk();
                                      writeStandardVertices(out, 3);
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  3,
                                  {}},
                      SBufferCase{"ZeroVerticesYieldNoBuffer",
                                  [](CVelkSerializer& out)
                                  {
                                      // A vertex chunk that is present but empty counts the same
                                      // as a missing one, even with an index list beside it.
                                      writeStandardVertices(out, 0);
                                      writeIndices(out, {0, 1, 2});
                                  },
                                  false,
                                  video::EVT_STANDARD,
                                  0,
                                  {}},
                      SBufferCase{"NoVertexChunkYieldsNoBuffer",
                                  [](CVelkSerializer& out) {
                                      writeIndices(out, {0, 1, 2});
                                  },
                                  false,
                                  video::EVT_STANDARD,
                                  0,
                                  {}},
                      SBufferCase{"AVertexChunkLongerThanItsBufferEndsWithTheBuffer",
                                  [](CVelkSerializer& out)
                                  {
                                      // Vertex 2 is promised but does not arrive, so this triangle
                                      // is dropped and the expected index list is empty.
                                      writeIndices(out, {0, 1, 2});
                                      // Claims ten vertices; the buffer chunk ends after two.
                                      out.writeShort(VCID_VERTICES_STANDARD);
                                      // 360 bytes are ten vertices of 36. The header is written by
                                      // hand, as endChunk would fill in the 72 bytes that really
                                      // follow.
                                      out.writeUInt(360);
                                      video::S3DVertex v[2] = {vertex(1), vertex(2)};
                                      out.writeBytes(v, sizeof v);
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  2,
                                  {}},
                      SBufferCase{"TrianglesAtPositionsThatAreNoNumbersAreLeftOut",
                                  [](CVelkSerializer& out)
                                  {
                                      out.beginChunk(VCID_VERTICES_STANDARD);
                                      for (int i = 0; i < 5; ++i)
                                      {
                                          video::S3DVertex v = vertex(static_cast<f32>(i));
                                          // Vertex 1 gets a NaN and vertex 3 an infinity, each in
                                          // a different component, so testing one component or one
                                          // kind of value would not be enough.
                                          if (i == 1)
                                              v.Pos.Y = std::numeric_limits<f32>::quiet_NaN();
                                          if (i == 3)
                                              v.Pos.Z = -std::numeric_limits<f32>::infinity();
                                          // Only positions matter to the renderer.
                                          v.TCoords.X = std::numeric_limits<f32>::quiet_NaN();
                                          out.writeBytes(&v, sizeof v);
                                      }
                                      out.endChunk();
                                      // (0, 1, 2) touches vertex 1 and (2, 3, 4) touches vertex 3,
                                      // so both go, while (0, 2, 4) and (4, 2, 0) stay. The
                                      // vertices themselves remain, which is why the count is
                                      // still 5 and no index needs renumbering.
                                      writeIndices(out, {0, 2, 4, 0, 1, 2, 2, 3, 4, 4, 2, 0});
                                  },
                                  true,
                                  video::EVT_STANDARD,
                                  5,
                                  {0, 2, 4, 4, 2, 0}}),
    [](const ::testing::TestParamInfo<SBufferCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Big arrays

// A file that claims `claimed` bytes but holds only `bytes`: reads past them come back short, as from
// a window reaching past the end of the file under it.
class CClaimingFile : public io::IReadFile
{
public:
    CClaimingFile(std::vector<u8> bytes, long claimed) : m_bytes(std::move(bytes)), m_claimed(claimed) {}

    // Delivers what is really there and returns that number. With 100 bytes held, asking for 20 at
    // position 90 gives 10, and at position 150 gives 0, as the negative remainder is raised to
    // zero.
    s32 read(void* buffer, u32 sizeToRead) override
    {
        const long held = static_cast<long>(m_bytes.size());
        const long count = std::clamp<long>(held - m_pos, 0, sizeToRead);
        if (count > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, static_cast<size_t>(count));
        // Moves by the bytes delivered, not by those requested, so a short read leaves the
        // position at the end of the held bytes.
        m_pos += count;
        return static_cast<s32>(count);
    }
    // Accepts any target up to the claimed size, even past the held bytes, so a successful seek
    // proves nothing about the content there. A refused seek leaves the position where it was.
    bool seek(long finalPos, bool relativeMovement) override
    {
        const long target = relativeMovement ? m_pos + finalPos : finalPos;
        if (target < 0 || target > m_claimed)
            return false;
        m_pos = target;
        return true;
    }
    // Reports the claim; that the content ends earlier shows only when reading.
    long getSize() const override { return m_claimed; }
    long getPos() const override { return m_pos; }
    const io::path& getFileName() const override { return m_name; }

private:
    // What can really be read; it may be shorter than m_claimed.
    std::vector<u8> m_bytes;
    long m_claimed;
    // Runs from 0 to m_claimed and may therefore lie beyond the end of m_bytes.
    long m_pos = 0;
    io::path m_name = "claiming.vlkd";
};

// However much a file claims, the reader allocates for the bytes really in it: every array is
// allocated once, at the size that then arrives.
TEST_F(MeshRecords, ArraysAreAllocatedForTheBytesTheFileReallyHolds)
{
    constexpr u32 VERTICES = 1000;
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    for (u32 i = 0; i < VERTICES; ++i)
        buffer->Vertices.push_back(vertex(static_cast<f32>(i)));
    // 999 indices, 0 to 998, which is 333 whole triangles. None is left unfinished, so any index
    // missing later is due to a missing vertex.
    for (u16 i = 0; i < VERTICES - 1; ++i)
        buffer->Indices.push_back(i);
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    const std::vector<u8> bytes =
        meshDataChunk([&](CVelkSerializer& out) { out.ioStaticMesh("mesh", mesh); });
    // The serialized bytes stand on their own, so the mesh is no longer needed.
    mesh->drop();

    // The vertex chunk comes last: cutting the file's end cuts vertices.
    const size_t cut = bytes.size() - 100 * sizeof(video::S3DVertex);
    // The cases cross two amounts of held data with claims that are right, one byte too high or
    // vastly too high. What is read should depend on the held bytes alone.
    const struct
    {
        const char* name;
        size_t held;
        long claimed;
        u32 vertices;
    } cases[] = {
        {"honest file", bytes.size(), static_cast<long>(bytes.size()), VERTICES},
        {"one byte more claimed", bytes.size(), static_cast<long>(bytes.size()) + 1, VERTICES},
        {"a gigabyte claimed", bytes.size(), 1L << 30, VERTICES},
        {"cut file, its size claimed", cut, static_cast<long>(bytes.size()), VERTICES - 100},
        {"cut file, a gigabyte claimed", cut, 1L << 30, VERTICES - 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<u8> held(bytes.begin(), bytes.begin() + static_cast<long>(c.held));
        io::IReadFile* file = new CClaimingFile(held, c.claimed);
        CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
        file->drop();
        // Asked before any chunk is open, when the limit is the file itself. The answer must be
        // the bytes held, not the size claimed.
        EXPECT_EQ(in->bytesLeftInChunk(), c.held);
        scene::SMesh* read = nullptr;
        ASSERT_EQ(in->readChunkHeader(), VCID_MESH_DATA);
        in->readChunkBody([&] { read = in->readMesh(); });
        in->drop();
        ASSERT_EQ(read->getMeshBufferCount(), 1u);
        // The cast relies on the buffer being in the standard format, which is how it was written.
        // It is needed to reach the array itself, as the interface does not show its capacity.
        const scene::SMeshBuffer* got = static_cast<const scene::SMeshBuffer*>(read->getMeshBuffer(0));
        ASSERT_EQ(got->Vertices.size(), c.vertices);
        // Growing the array step by step, or reserving for the claimed count, would leave a
        // capacity that differs from the element count.
        EXPECT_EQ(got->Vertices.allocated_size(), c.vertices);
        // The last vertex shows that the array was filled to its end. With the last 100 vertices
        // cut, 900 remain, so the first 300 triangles survive, and their 900 indices equal the
        // vertex count.
        EXPECT_EQ(got->Vertices[c.vertices - 1], vertex(static_cast<f32>(c.vertices - 1)));
        // Triangles naming the vertices that never arrived are left out.
        EXPECT_EQ(got->Indices.size(), c.vertices == VERTICES ? VERTICES - 1 : c.vertices);
        read->drop();
    }
}

// Positions and indices are checked block by block as they arrive: a position that is no number or
// an index past the vertices in a later block leaves out the triangles it touches, as one in the
// first block does, in every vertex format.
TEST_F(MeshRecords, ProblemsInLaterBlocksOfABigBufferLeaveOutTheirTriangles)
{
    // The pointer is null and never read; it just carries the vertex type into the lambda. One run
    // damages either a position or an index, so each kind is tested alone.
    auto check = [&](auto* format, video::E_VERTEX_TYPE type, bool badPosition)
    {
        using V = std::remove_pointer_t<decltype(format)>;
        SCOPED_TRACE(testing::Message() << "format " << type << ", " << (badPosition ? "position" : "index"));
        // Three blocks of vertices and three of indices; the damage sits in the middle block.
        const u32 vertexCount = 3 * CHUNK_ARRAY_BLOCK / sizeof(V);
        // Three blocks of 2-byte indices, three to a triangle. Dividing by 3 may round down, so
        // the last block need not be completely full.
        const u32 triangleCount = 3 * CHUNK_ARRAY_BLOCK / sizeof(u16) / 3;
        // Without a bad position this is vertexCount, a number no valid corner can have, so the
        // comparison below then changes nothing.
        const u32 noNumber = badPosition ? vertexCount / 2 : vertexCount;
        // In the same way, triangleCount is a value the loop over the triangles does not reach,
        // which switches the bad index off.
        const u32 pastTheEnd = badPosition ? triangleCount : triangleCount / 2;
        scene::CMeshBuffer<V>* buffer = new scene::CMeshBuffer<V>();
        for (u32 i = 0; i < vertexCount; ++i)
            buffer->Vertices.push_back(V(static_cast<f32>(i), 0, 1, 0, 1, 0, video::SColor(~0u), 0, 0));
        if (badPosition)
            buffer->Vertices[noNumber].Pos.Y = std::numeric_limits<f32>::quiet_NaN();
        std::vector<u16> expected;
        for (u32 t = 0; t < triangleCount; ++t)
        {
            // There are more triangles than starting vertices, so the start wraps around. Taking
            // the remainder by vertexCount - 2 keeps first + 2 at vertexCount - 1 or below. Vertex
            // number n is used by the triangles starting at n - 2, n - 1 and n, so one bad
            // position costs several triangles on each pass.
            const u32 first = t % (vertexCount - 2);
            // The bad index is vertexCount itself, the smallest number that names no vertex.
            const u32 corners[3] = {first, first + 1, t == pastTheEnd ? vertexCount : first + 2};
            bool drawable = true;
            for (u32 corner : corners)
            {
                buffer->Indices.push_back(static_cast<u16>(corner));
                // States the reader's rule independently: a triangle is kept if its three corners
                // exist and none has the bad position.
                drawable = drawable && corner < vertexCount && corner != noNumber;
            }
            if (drawable)
                expected.insert(expected.end(), corners, corners + 3);
        }
        // Makes sure the damage really hits at least one triangle; otherwise the comparison
        // further down would pass without testing anything.
        ASSERT_LT(expected.size(), buffer->Indices.size());
        scene::SMesh* mesh = new scene::SMesh();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
        scene::SMesh* read = roundTrip(mesh);
        mesh->drop();
        ASSERT_EQ(read->getMeshBufferCount(), 1u);
        const scene::IMeshBuffer* got = read->getMeshBuffer(0);
        EXPECT_EQ(got->getVertexType(), type);
        // A bad position removes triangles, not vertices.
        EXPECT_EQ(got->getVertexCount(), vertexCount);
        EXPECT_EQ(indicesOf(got), expected);
        read->drop();
    };
    for (bool badPosition : {true, false})
    {
        check(static_cast<video::S3DVertex*>(nullptr), video::EVT_STANDARD, badPosition);
        check(static_cast<video::S3DVertex2TCoords*>(nullptr), video::EVT_2TCOORDS, badPosition);
        check(static_cast<video::S3DVertexTangents*>(nullptr), video::EVT_TANGENTS, badPosition);
    }
}

// ---------------------------------------------------------------------------------------------
// Skinned meshes

scene::ISkinnedMesh::SJoint* parentOf(scene::ISkinnedMesh* mesh, const scene::ISkinnedMesh::SJoint* joint)
{
    // Joints know their children but not their parent, so the search goes through the child lists
    // of all joints and compares pointers. Null means that no joint lists this one, which makes it
    // a root.
    const core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
    for (u32 j = 0; j < joints.size(); ++j)
    {
        for (u32 c = 0; c < joints[j]->Children.size(); ++c)
        {
            if (joints[j]->Children[c] == joint)
                return joints[j];
        }
    }
    return nullptr;
}

// Bytes of an animated mesh record written by hand: the reserved field and speed, then chunks.
std::vector<u8> record(const std::function<void(CVelkSerializer&)>& chunks)
{
    CVelkSerializer out;
    // The two fields take 4 bytes each, so the chunks begin at byte 8. The speed of 0.5 is what
    // the parameterised test expects back.
    out.writeInt(0);
    out.writeFloat(0.5f);
    chunks(out);
    return out.getBytes();
}

// Gives the buffer a single triangle (0, 1, 2), so at least three vertices are needed for it to be
// kept.
void writeBuffer(CVelkSerializer& out, u32 vertices)
{
    out.beginChunk(VCID_MESH_BUFFER);
    out.writeBox(core::aabbox3df(0, 0, 0, 1, 1, 1));
    writeStandardVertices(out, vertices);
    writeIndices(out, {0, 1, 2});
    out.endChunk();
}

// The parts of a joint that the cases vary. Left at its defaults, it describes a joint without
// attached buffers, position keys or weights.
struct SJointLists
{
    std::vector<s32> attached;
    // Written as it stands and not derived from positionKeys, so a case can claim more keys than
    // exist, or a negative number. To have keys counted, it must be set by hand.
    s32 positionKeyCount = 0;
    // Frame and position of each key.
    std::vector<std::pair<f32, core::vector3df>> positionKeys;
    // Buffer number, vertex number and strength, in the order in which they are written.
    std::vector<std::tuple<u16, u32, f32>> weights;
    core::matrix4 localMatrix;
};

// Writes a joint field by field. Nothing in the record labels the fields, so their order is the
// format. `parent` is the number of a joint counted in record order, with -1 for a root, and is
// written without a check.
void writeJoint(CVelkSerializer& out, const char* name, s32 parent, const SJointLists& lists)
{
    out.beginChunk(VCID_JOINT);
    out.writeString(name);
    out.writeMatrix(lists.localMatrix);
    out.writeMatrix(core::matrix4());
    out.writeInt(parent);
    out.writeInt(static_cast<s32>(lists.attached.size()));
    for (s32 a : lists.attached)
        out.writeInt(a);
    out.writeInt(lists.positionKeyCount);
    for (const auto& key : lists.positionKeys)
    {
        out.writeFloat(key.first);
        out.writeVector3(key.second);
    }
    // An empty list, followed by a rotation list with a single key at frame 0. With the weight
    // count these fields take 4 + 4 + 4 + 16 + 4 = 32 bytes after the position keys, on which one
    // of the cases below relies.
    out.writeInt(0);
    out.writeInt(1);
    out.writeFloat(0);
    // The identity rotation. The engine's constructor takes w last while the file has it first, so
    // the numbers written are 1, 0, 0, 0.
    out.writeQuaternionWFirst(core::quaternion(0, 0, 0, 1));
    out.writeInt(static_cast<s32>(lists.weights.size()));
    for (const auto& w : lists.weights)
    {
        // The cast keeps the bits, so buffer number 65535 is written as FF FF.
        out.writeShort(static_cast<s16>(std::get<0>(w)));
        out.writeUInt(std::get<1>(w));
        out.writeFloat(std::get<2>(w));
    }
    out.endChunk();
}

class SkinnedMesh : public MeshRecords
{
protected:
    // Two buffers, a chain of three joints with keys, weights and an attached buffer, two named
    // ranges and an animation speed.
    scene::ISkinnedMesh* sample()
    {
        scene::ISkinnedMesh* mesh = smgr->createSkinnedMesh();
        // Buffers, joints and keys created through the mesh belong to it; none of them is dropped
        // separately. Only the mesh itself is the caller's.
        scene::SSkinMeshBuffer* body = mesh->addMeshBuffer();
        for (int i = 0; i < 4; ++i)
            body->Vertices_Standard.push_back(vertex(static_cast<f32>(i)));
        for (u16 i : {0, 1, 2, 1, 2, 3})
            body->Indices.push_back(i);
        body->Material.DiffuseColor = video::SColor(0xFF00FF00);
        scene::SSkinMeshBuffer* hat = mesh->addMeshBuffer();
        // The format has to be set along with the data, as the buffer has one array for each
        // format and uses the one this field names.
        hat->VertexType = video::EVT_TANGENTS;
        for (int i = 0; i < 3; ++i)
            hat->Vertices_Tangents.push_back(video::S3DVertexTangents(static_cast<f32>(i), 5, 6));
        for (u16 i : {0, 1, 2})
            hat->Indices.push_back(i);

        // Null makes the first joint a root. Each pass ends by making its joint the next parent,
        // which gives the chain bone0, bone1, bone2.
        scene::ISkinnedMesh::SJoint* parent = nullptr;
        for (int j = 0; j < 3; ++j)
        {
            scene::ISkinnedMesh::SJoint* joint = mesh->addJoint(parent);
            joint->Name = core::stringc("bone") + core::stringc(j);
            joint->LocalMatrix.setTranslation(core::vector3df(0, static_cast<f32>(j), 0));
            // The opposite of the local translation, and different for each joint, so matrices
            // that were swapped or left at identity would be noticed.
            joint->GlobalInversedMatrix.setTranslation(core::vector3df(0, -static_cast<f32>(j), 0));
            // Keys at frames 0, 10 and 20. Their values depend on the key number, and the
            // positions on the joint as well.
            for (int k = 0; k < 3; ++k)
            {
                scene::ISkinnedMesh::SPositionKey* p = mesh->addPositionKey(joint);
                p->frame = static_cast<f32>(k * 10);
                p->position = core::vector3df(static_cast<f32>(k), static_cast<f32>(j), 1);
                scene::ISkinnedMesh::SScaleKey* s = mesh->addScaleKey(joint);
                s->frame = static_cast<f32>(k * 10);
                s->scale = core::vector3df(1.0f + k, 1, 1);
                scene::ISkinnedMesh::SRotationKey* r = mesh->addRotationKey(joint);
                r->frame = static_cast<f32>(k * 10);
                r->rotation = core::quaternion(core::vector3df(0, 0.1f * (k + 1), 0));
            }
            // Joint 0 moves vertex 0 of the first buffer, joint 1 vertex 1 and joint 2 vertex 2,
            // each at half strength. Vertex 3 has no weight.
            scene::ISkinnedMesh::SWeight* w = mesh->addWeight(joint);
            w->buffer_id = 0;
            w->vertex_id = static_cast<u32>(j);
            w->strength = 0.5f;
            parent = joint;
        }
        // Attaches buffer number 1, the tangent one, to the last joint of the chain.
        mesh->getAllJoints()[2]->AttachedMeshes.push_back(1);
        // addNamedRange returns the stored range, so its speed can be set directly. The second
        // range keeps a speed of 0, which lets the tests check that case too.
        addNamedRange(mesh, "Walk", 0, 10)->speed = 0.03f;
        addNamedRange(mesh, "run", 10, 20);
        setMeshAnimationSpeed(mesh, 0.025f);
        // Must follow the filling in of keys and weights, as the engine prepares the mesh for
        // animation from what it finds at this point.
        mesh->finalize();
        return mesh;
    }
};

// Follows the whole way through a document: a record is embedded, the document is loaded, and the
// mesh is then found in the scene manager's cache under its embedded name.
TEST_F(SkinnedMesh, EmbeddedAnimatedMeshIsRegisteredInTheMeshCacheWithItsRangesAndJoints)
{
    scene::ISkinnedMesh* mesh = sample();
    const std::vector<u8> data = writeSkinnedMeshRecord(mesh);

    CVelkDocument doc(device, nullptr);
    CVelkSerializer out;
    // Serializing an empty document supplies the beginning that a loadable file needs; the
    // embedded files chunk is then added after it.
    doc.serialize(out);
    out.beginChunk(VCID_EMBEDDED_FILES);
    out.writeEmbeddedFile(VEK_ANIMATED_MESH, "hero.b3d", data.data(), data.size());
    out.endChunk();
    io::IReadFile* file = memoryFile(out.getBytes());
    CVelkDocument loaded(device, nullptr);
    ASSERT_EQ(loaded.load(file), VLR_OK);
    file->drop();

    // The cache owns this mesh, so the pointer is used here without being dropped.
    scene::IAnimatedMesh* cached = smgr->getMeshCache()->getMeshByName("hero.b3d");
    ASSERT_NE(cached, nullptr);
    // Has to hold before the downcast below, as the cache returns the general mesh type.
    ASSERT_EQ(cached->getMeshType(), scene::EAMT_SKINNED);
    scene::ISkinnedMesh* read = static_cast<scene::ISkinnedMesh*>(cached);

    EXPECT_FLOAT_EQ(getMeshAnimationSpeed(read), 0.025f);
    ASSERT_EQ(getNamedRangeCount(read), 2u);
    // The last argument asks for a search that ignores case, which lets "WALK" find "Walk"; the
    // exact search further down does not.
    const SNamedAnimationRange* walk = findNamedRange(read, "WALK", true);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk, getNamedRange(read, 0));
    EXPECT_EQ(walk->name, "Walk");
    EXPECT_FLOAT_EQ(walk->speed, 0.03f);
    EXPECT_EQ(findNamedRange(read, "WALK", false), nullptr);
    const SNamedAnimationRange* run = getNamedRange(read, 1);
    EXPECT_EQ(run->name, "run");
    EXPECT_FLOAT_EQ(run->begin, 10);
    EXPECT_FLOAT_EQ(run->end, 20);
    EXPECT_FLOAT_EQ(run->speed, 0);

    ASSERT_EQ(read->getMeshBuffers().size(), 2u);
    for (u32 b = 0; b < 2; ++b)
    {
        const scene::SSkinMeshBuffer* a = mesh->getMeshBuffers()[b];
        const scene::SSkinMeshBuffer* c = read->getMeshBuffers()[b];
        EXPECT_EQ(c->VertexType, a->VertexType);
        EXPECT_EQ(c->getVertexCount(), a->getVertexCount());
        EXPECT_EQ(indicesOf(c), indicesOf(a));
        EXPECT_EQ(c->Material, a->Material);
    }
    ASSERT_EQ(read->getJointCount(), 3u);
    for (u32 j = 0; j < 3; ++j)
    {
        const scene::ISkinnedMesh::SJoint* a = mesh->getAllJoints()[j];
        scene::ISkinnedMesh::SJoint* c = read->getAllJoints()[j];
        EXPECT_EQ(c->Name, a->Name);
        EXPECT_EQ(c->LocalMatrix, a->LocalMatrix);
        EXPECT_EQ(c->GlobalInversedMatrix, a->GlobalInversedMatrix);
        // The first joint is a root and each later one hangs under the joint just before it.
        EXPECT_EQ(parentOf(read, c), j == 0 ? nullptr : read->getAllJoints()[j - 1]);
        // The three counts are fatal checks because the loop below uses the number of position
        // keys to index all three lists.
        ASSERT_EQ(c->PositionKeys.size(), a->PositionKeys.size());
        ASSERT_EQ(c->RotationKeys.size(), a->RotationKeys.size());
        ASSERT_EQ(c->ScaleKeys.size(), a->ScaleKeys.size());
        for (u32 k = 0; k < a->PositionKeys.size(); ++k)
        {
            EXPECT_EQ(c->PositionKeys[k].frame, a->PositionKeys[k].frame);
            EXPECT_EQ(c->PositionKeys[k].position, a->PositionKeys[k].position);
            EXPECT_EQ(c->ScaleKeys[k].scale, a->ScaleKeys[k].scale);
            EXPECT_EQ(c->RotationKeys[k].rotation, a->RotationKeys[k].rotation);
        }
        ASSERT_EQ(c->Weights.size(), 1u);
        EXPECT_EQ(c->Weights[0].buffer_id, 0);
        EXPECT_EQ(c->Weights[0].vertex_id, j);
        EXPECT_FLOAT_EQ(c->Weights[0].strength, a->Weights[0].strength);
    }
    EXPECT_EQ(read->getAllJoints()[2]->AttachedMeshes.size(), 1u);
    EXPECT_EQ(read->getFrameCount(), mesh->getFrameCount());
    // Comes after the comparisons, since posing and skinning change the mesh.
    playEveryFrame(read);

    // A later document embedding the same name leaves the registered mesh in place.
    CVelkSerializer again;
    doc.serialize(again);
    again.beginChunk(VCID_EMBEDDED_FILES);
    // A null mesh still yields a record that can be embedded. It differs from the sample, so if it
    // took over the name, the lookup below would show it.
    const std::vector<u8> other = writeSkinnedMeshRecord(nullptr);
    again.writeEmbeddedFile(VEK_ANIMATED_MESH, "hero.b3d", other.data(), other.size());
    again.endChunk();
    file = memoryFile(again.getBytes());
    CVelkDocument second(device, nullptr);
    ASSERT_EQ(second.load(file), VLR_OK);
    file->drop();
    // The same pointer, not merely an equal mesh, must still be registered.
    EXPECT_EQ(smgr->getMeshCache()->getMeshByName("hero.b3d"), cached);
    mesh->drop();
}

// Importers hand over meshes of any engine kind; a skinned mesh written as a static mesh record keeps
// its buffers as they stand.
TEST_F(SkinnedMesh, AnyEngineMeshCanBeWrittenAsAStaticMeshRecord)
{
    scene::ISkinnedMesh* mesh = sample();
    // writeStaticMeshRecord returns the content without a header, so one is put in front: 2 bytes
    // of id, low byte first, and 4 bytes of length, which are filled in once the record's size is
    // known.
    std::vector<u8> bytes = {static_cast<u8>(VCID_MESH_DATA), 0, 0, 0, 0, 0};
    const std::vector<u8> record = writeStaticMeshRecord(mesh);
    const u32 length = static_cast<u32>(record.size());
    std::memcpy(bytes.data() + 2, &length, 4);
    bytes.insert(bytes.end(), record.begin(), record.end());

    scene::SMesh* read = readMeshChunk(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getBoundingBox(), mesh->getBoundingBox());
    ASSERT_EQ(read->getMeshBufferCount(), 2u);
    for (u32 b = 0; b < 2; ++b)
    {
        const scene::IMeshBuffer* a = mesh->getMeshBuffer(b);
        const scene::IMeshBuffer* c = read->getMeshBuffer(b);
        EXPECT_EQ(c->getVertexType(), a->getVertexType());
        // Fatal, because the byte comparison that follows reads both arrays with the first one's
        // length.
        ASSERT_EQ(c->getVertexCount(), a->getVertexCount());
        EXPECT_EQ(std::memcmp(c->getVertices(), a->getVertices(),
                              a->getVertexCount() * video::getVertexPitchFromType(a->getVertexType())),
                  0);
        EXPECT_EQ(indicesOf(c), indicesOf(a));
    }
    read->drop();
    mesh->drop();
}

// A writer meeting a skeleton whose engine order lists a child before its parent still writes
// every parent first, so the hierarchy survives.
// The engine walks joints recursively (skinning, the bone nodes' teardown) and finishes a mesh in time
// quadratic in its joints: a record of joints nested as deep as its bytes allow, or of very many, keeps
// only those within the limits, and loads, plays and goes without trouble.
TEST_F(SkinnedMesh, JointsPastTheDepthAndCountLimitsAreLeftOut)
{
    struct SCase
    {
        const char* name;
        // How many joints are written; the number that should remain is in `kept`.
        u32 records;
        // True puts each joint under the one before it, which strains the depth limit. False makes
        // them all roots, which strains the count limit.
        bool chain;
        u32 kept;
    };
    // The last case sits exactly on the depth limit and must lose nothing, so the limit is known
    // to be inclusive.
    for (const SCase& c :
         {SCase{"a chain of 60000", 60000, true, VELK_MAX_JOINT_DEPTH},
          SCase{"60000 roots", 60000, false, VELK_MAX_JOINTS},
          SCase{"a chain as deep as allowed", VELK_MAX_JOINT_DEPTH, true, VELK_MAX_JOINT_DEPTH}})
    {
        const std::vector<u8> bytes = record(
            [&](CVelkSerializer& out)
            {
                writeBuffer(out, 3);
                for (u32 j = 0; j < c.records; ++j)
                {
                    SJointLists lists;
                    // Every joint moves the first vertex a little.
                    lists.weights.push_back({0, 0, 0.001f});
                    // In a chain, joint 0 gets parent -1 and joint 7 gets parent 6.
                    writeJoint(out, "j", c.chain ? static_cast<s32>(j) - 1 : -1, lists);
                }
            });
        const auto start = std::chrono::steady_clock::now();
        scene::ISkinnedMesh* mesh = readSkinned(bytes, static_cast<u32>(bytes.size()));
        // The time is printed for information and no limit is placed on it. This runs before the
        // null check, so the joint count is asked for conditionally.
        std::printf("%s: %u joints kept, read and finished in %.3f s\n", c.name,
                    mesh ? mesh->getJointCount() : 0,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ASSERT_NE(mesh, nullptr) << c.name;
        ASSERT_EQ(mesh->getJointCount(), c.kept) << c.name;
        if (c.chain)
        {
            // The kept joints are the top of the chain, each under the one before.
            const core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
            // The two ends of what was kept are checked: the first joint has no parent, and the
            // last one still hangs under its predecessor.
            EXPECT_EQ(parentOf(mesh, joints[0]), nullptr);
            EXPECT_EQ(parentOf(mesh, joints[c.kept - 1]), joints[c.kept - 2]);
        }
        // Joints as bone nodes, skinned, then torn down with the node.
        scene::IAnimatedMeshSceneNode* node = smgr->addAnimatedMeshSceneNode(mesh);
        node->setJointMode(scene::EJUOR_CONTROL);
        node->animateJoints();
        mesh->skinMesh();
        smgr->drawAll();
        // The node goes first, which tears down the bone nodes while the mesh they were built from
        // still exists.
        node->remove();
        mesh->drop();
    }
}

// A joint's parent is stored as a number, and a record is expected to introduce a joint before
// others refer to it. The mesh here lists them the other way round.
TEST_F(SkinnedMesh, JointsAreWrittenParentsFirst)
{
    scene::ISkinnedMesh* mesh = smgr->createSkinnedMesh();
    scene::ISkinnedMesh::SJoint* hand = mesh->addJoint();
    hand->Name = "hand";
    scene::ISkinnedMesh::SJoint* arm = mesh->addJoint();
    arm->Name = "arm";
    // Links the joints by hand. Passing the parent to addJoint would have required the arm to
    // exist first, and the order would then be the usual one.
    arm->Children.push_back(hand);
    mesh->finalize();

    const std::vector<u8> data = writeSkinnedMeshRecord(mesh);
    scene::ISkinnedMesh* read = readSkinned(data, static_cast<u32>(data.size()));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getJointCount(), 2u);
    // The two have changed places: the hand was joint 0 in the source and is joint 1 after
    // reading.
    EXPECT_EQ(read->getAllJoints()[0]->Name, "arm");
    EXPECT_EQ(read->getAllJoints()[1]->Name, "hand");
    EXPECT_EQ(parentOf(read, read->getAllJoints()[1]), read->getAllJoints()[0]);
    read->drop();
    mesh->drop();
}

struct SSkinnedCase
{
    // Ends up in the test's name, so the same rules for uniqueness and characters apply as for the
    // buffer cases.
    const char* name;
    // Writes what follows the 8-byte head that record() supplies.
    std::function<void(CVelkSerializer&)> chunks;
    // Bytes cut from the end of the record's data as the embedded size claims it.
    u32 cut;
    // Expected number of buffers, including those that have no vertices.
    u32 buffers;
    u32 joints;
    // Further checks on the mesh. It may be left empty, in which case it is not called.
    std::function<void(scene::ISkinnedMesh*)> check;
};

void PrintTo(const SSkinnedCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinnedRecordCases : public SkinnedMesh, public ::testing::WithParamInterface<SSkinnedCase>
{
};

TEST_P(SkinnedRecordCases, ReadsWhatIsSoundAndPlays)
{
    const SSkinnedCase& c = GetParam();
    const std::vector<u8> bytes = record(c.chunks);
    // The file still holds all its bytes; only the size passed in is reduced. The reader must
    // therefore stop at the stated size and cannot count on the file ending there.
    scene::ISkinnedMesh* mesh = readSkinned(bytes, static_cast<u32>(bytes.size()) - c.cut);
    ASSERT_NE(mesh, nullptr);
    EXPECT_FLOAT_EQ(getMeshAnimationSpeed(mesh), 0.5f);
    EXPECT_EQ(mesh->getMeshBuffers().size(), c.buffers);
    ASSERT_EQ(mesh->getJointCount(), c.joints);
    if (c.check)
        c.check(mesh);
    // Whatever was kept must also be consistent enough to animate: a weight naming a missing
    // vertex, for example, would make skinning reach outside the arrays.
    playEveryFrame(mesh);
    mesh->drop();
}

using Joint = scene::ISkinnedMesh::SJoint;

INSTANTIATE_TEST_SUITE_P(
    AnimatedMesh, SkinnedRecordCases,
    ::testing::Values(
        SSkinnedCase{"ParentFiveOfThreeJointsMakesARootJoint",
                     [](CVelkSerializer& out)
                     {
                         writeBuffer(out, 3);
                         writeJoint(out, "root", -1, {});
                         writeJoint(out, "a", 0, {});
                         writeJoint(out, "b", 1, {});
                         // The joints are numbered 0 to 4, so parent 5 does not exist. The next
                         // one is joint 4 and names itself. Both are kept, but as roots, while the
                         // correct links before them stay intact.
                         writeJoint(out, "loose", 5, {});
                         writeJoint(out, "self", 4, {});
                     },
                     0, 1, 5,
                     [](scene::ISkinnedMesh* mesh)
                     {
                         const auto& joints = mesh->getAllJoints();
                         EXPECT_EQ(parentOf(mesh, joints[2]), joints[1]);
                         EXPECT_EQ(parentOf(mesh, joints[3]), nullptr);
                         EXPECT_EQ(parentOf(mesh, joints[4]), nullptr);
                     }},
        SSkinnedCase{
            "AttachedBuffersAndWeightsOutsideTheMeshAreLeftOut",
            [](CVelkSerializer& out)
            {
                writeBuffer(out, 3);
                SJointLists lists;
                // Buffers 0 and 1 exist by the end of the record; -1 and 7 do not.
                lists.attached = {0, 1, -1, 7};
                // The first buffer has three vertices, so vertex 3 in it is one too far, and
                // buffer 65535 does not exist. The weight on buffer 1 must be kept although that
                // buffer comes after the joint, so weights can be judged only once the whole
                // record has been read.
                lists.weights = {{0, 2, 0.5f}, {0, 3, 1.0f}, {1, 0, 1.0f}, {65535, 0, 1.0f}, {0, 0, 0.25f}};
                writeJoint(out, "root", -1, lists);
                writeBuffer(out, 4);
            },
            0, 2, 1,
            [](scene::ISkinnedMesh* mesh)
            {
                const Joint* joint = mesh->getAllJoints()[0];
                ASSERT_EQ(joint->AttachedMeshes.size(), 2u);
                EXPECT_EQ(joint->AttachedMeshes[1], 1u);
                ASSERT_EQ(joint->Weights.size(), 3u);
                EXPECT_EQ(joint->Weights[0].vertex_id, 2u);
                EXPECT_EQ(joint->Weights[1].buffer_id, 1);
                EXPECT_EQ(joint->Weights[2].vertex_id, 0u);
            }},
        SSkinnedCase{"KeyCountsBeyondTheChunkReadOnlyTheKeysThatAreThere",
                     [](CVelkSerializer& out)
                     {
                         SJointLists lists;
                         // A billion keys are claimed and two are present. The number of keys must
                         // follow from the room in the chunk, not from this count.
                         lists.positionKeyCount = 1000000000;
                         lists.positionKeys = {{0, {1, 2, 3}}, {5, {4, 5, 6}}};
                         writeJoint(out, "root", -1, lists);
                         // A negative count must give no keys, rather than be taken for a huge
                         // unsigned number.
                         lists.positionKeyCount = -3;
                         writeJoint(out, "negative", -1, lists);
                     },
                     0, 0, 2,
                     [](scene::ISkinnedMesh* mesh)
                     {
                         // The rest of the first joint's chunk (two keys and 32 further bytes) has
                         // room for four keys at most.
                         const Joint* joint = mesh->getAllJoints()[0];
                         // A position key takes 16 bytes. Two keys and the 32 bytes of later
                         // fields make 64, so four at the very most. The test leaves open whether
                         // those later bytes are read as keys, and demands just the two real ones.
                         ASSERT_GE(joint->PositionKeys.size(), 2u);
                         EXPECT_LE(joint->PositionKeys.size(), 4u);
                         EXPECT_EQ(joint->PositionKeys[1].position, core::vector3df(4, 5, 6));
                         EXPECT_TRUE(mesh->getAllJoints()[1]->PositionKeys.empty());
                     }},
        SSkinnedCase{"SkinnedBufferTrianglesNamingMissingVerticesAreLeftOut",
                     [](CVelkSerializer& out)
                     {
                         out.beginChunk(VCID_MESH_BUFFER);
                         out.writeBox(core::aabbox3df());
                         // Here too the indices come first. With three vertices, (0, 1, 9) is left
                         // out and the other triangle stays.
                         writeIndices(out, {0, 1, 2, 0, 1, 9});
                         writeStandardVertices(out, 3);
                         out.endChunk();
                         // Indices alone still make a buffer, so that later buffer numbers stay put.
                         out.beginChunk(VCID_MESH_BUFFER);
                         out.writeBox(core::aabbox3df());
                         writeIndices(out, {0, 1, 2});
                         out.endChunk();
                         // A material alone makes none.
                         out.beginChunk(VCID_MESH_BUFFER);
                         out.writeBox(core::aabbox3df());
                         out.beginChunk(VCID_MATERIAL);
                         video::SMaterial material;
                         describeMaterial(out, material);
                         out.endChunk();
                         out.endChunk();
                     },
                     0, 2, 0,
                     [](scene::ISkinnedMesh* mesh)
                     {
                         // The second buffer exists but is empty: its triangle names vertices it
                         // does not have. It is kept because joints refer to buffers by number.
                         EXPECT_EQ(indicesOf(mesh->getMeshBuffers()[0]), (std::vector<u16>{0, 1, 2}));
                         EXPECT_TRUE(indicesOf(mesh->getMeshBuffers()[1]).empty());
                     }},
        SSkinnedCase{"TheLastVertexChunkSetsTheSkinnedBufferFormat",
                     [](CVelkSerializer& out)
                     {
                         out.beginChunk(VCID_MESH_BUFFER);
                         out.writeBox(core::aabbox3df());
                         // The opposite of static meshes, where the standard format wins wherever
                         // it stands. Here the later chunk decides, which leaves two vertices
                         // instead of three, and the triangle naming vertex 2 goes.
                         writeStandardVertices(out, 3);
                         out.beginChunk(VCID_VERTICES_2TCOORDS);
                         const std::vector<u8> twoCoords(44 * 2, 0);
                         out.writeBytes(twoCoords.data(), twoCoords.size());
                         out.endChunk();
                         writeIndices(out, {0, 1, 2});
                         out.endChunk();
                     },
                     0, 1, 0,
                     [](scene::ISkinnedMesh* mesh)
                     {
                         EXPECT_EQ(mesh->getMeshBuffers()[0]->VertexType, video::EVT_2TCOORDS);
                         EXPECT_EQ(mesh->getMeshBuffers()[0]->getVertexCount(), 2u);
                         EXPECT_TRUE(indicesOf(mesh->getMeshBuffers()[0]).empty());
                     }},
        SSkinnedCase{"ARecordEndingEarlyKeepsWhatWasRead",
                     [](CVelkSerializer& out)
                     {
                         writeBuffer(out, 3);
                         SJointLists lists;
                         lists.weights = {{0, 1, 1.0f}};
                         writeJoint(out, "root", -1, lists);
                         // The cut of 40 bytes removes the whole named range that follows, which
                         // is shorter than that, and reaches into the weights of this joint. The
                         // joint itself has been read by then and is kept.
                         writeJoint(out, "cut", 0, lists);
                         out.beginChunk(VCID_NAMED_ANIMATION);
                         out.writeString("late");
                         out.writeFloat(0);
                         out.writeFloat(1);
                         out.writeFloat(0);
                         out.endChunk();
                     },
                     40, 1, 2,
                     [](scene::ISkinnedMesh* mesh)
                     {
                         EXPECT_EQ(mesh->getAllJoints()[0]->Weights.size(), 1u);
                         // The range was cut off completely, so none may be registered for the
                         // mesh.
                         EXPECT_EQ(getNamedRangeCount(mesh), 0u);
                     }},
        SSkinnedCase{
            "NumbersThatAreNoNumbersAreLeftOutOfTheSkeleton",
            [](CVelkSerializer& out)
            {
                writeBuffer(out, 3);
                const f32 nan = std::numeric_limits<f32>::quiet_NaN();
                const f32 inf = std::numeric_limits<f32>::infinity();
                SJointLists lists;
                // A single bad entry in a matrix that is otherwise the identity. The joint should
                // come back with the plain identity.
                lists.localMatrix[13] = nan;
                lists.positionKeyCount = 4;
                // The second key has a bad frame and the third a bad position. Each is dropped
                // alone, so the keys at frames 0 and 6 remain.
                lists.positionKeys = {{0, {1, 2, 3}}, {nan, {0, 0, 0}}, {5, {inf, 0, 0}}, {6, {4, 5, 6}}};
                // A strength that is no number drops its weight; the weight on vertex 1 then moves
                // to the front of the list.
                lists.weights = {{0, 0, nan}, {0, 1, 1.0f}};
                writeJoint(out, "root", -1, lists);
            },
            0, 1, 1,
            [](scene::ISkinnedMesh* mesh)
            {
                const Joint* joint = mesh->getAllJoints()[0];
                EXPECT_TRUE(joint->LocalMatrix.isIdentity());
                ASSERT_EQ(joint->PositionKeys.size(), 2u);
                EXPECT_EQ(joint->PositionKeys[1].position, core::vector3df(4, 5, 6));
                ASSERT_EQ(joint->Weights.size(), 1u);
                EXPECT_EQ(joint->Weights[0].vertex_id, 1u);
            }},
        SSkinnedCase{"UnknownChunksAreSkipped",
                     [](CVelkSerializer& out)
                     {
                         out.beginChunk(77);
                         out.writeInt(1);
                         out.endChunk();
                         writeBuffer(out, 3);
                         out.beginChunk(VCID_NAMED_ANIMATION);
                         // Stored in lower case and looked up below as "Idle" ignoring case, so
                         // the spelling of the record does not have to match.
                         out.writeString("idle");
                         out.writeFloat(2);
                         out.writeFloat(8);
                         out.writeFloat(0.5f);
                         out.endChunk();
                     },
                     0, 1, 0,
                     [](scene::ISkinnedMesh* mesh)
                     {
                         ASSERT_EQ(getNamedRangeCount(mesh), 1u);
                         EXPECT_FLOAT_EQ(findNamedRange(mesh, "Idle", true)->speed, 0.5f);
                     }}),
    [](const ::testing::TestParamInfo<SSkinnedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Named ranges kept beside the mesh

TEST_F(SkinnedMesh, AnimationOfARecordIsReplacedWithoutTouchingItsGeometry)
{
    scene::ISkinnedMesh* mesh = sample();
    const std::vector<u8> record = writeSkinnedMeshRecord(mesh);
    // The registry of ranges holds a reference to the mesh, so dropping alone would not release
    // it. From here on the test works with the bytes.
    forgetSkinnedMesh(mesh);
    mesh->drop();

    // Reads just the speed and the ranges from a record. This reader has no device, as no mesh is
    // built. The speed comes back through the reference and the ranges as the result.
    auto animationOf = [](const std::vector<u8>& bytes, f32& speed)
    {
        std::vector<SNamedAnimationRange> ranges;
        io::IReadFile* file = memoryFile(bytes, "record");
        CVelkDeserializer* in = new CVelkDeserializer(file, nullptr);
        file->drop();
        readSkinnedMeshAnimation(*in, speed, ranges);
        in->drop();
        return ranges;
    };
    f32 speed = 0;
    std::vector<SNamedAnimationRange> ranges = animationOf(record, speed);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].name, "Walk");
    EXPECT_EQ(ranges[0].speed, 0.03f);
    EXPECT_EQ(speed, 0.025f);

    // Nothing asked: the same bytes. A new speed only: four bytes differ.
    EXPECT_EQ(withSkinnedMeshAnimation(record, nullptr, nullptr), record);
    const f32 faster = 0.5f;
    const std::vector<u8> sped = withSkinnedMeshAnimation(record, &faster, nullptr);
    ASSERT_EQ(sped.size(), record.size());
    // The first difference is at byte 4, right after the reserved field, where the speed begins.
    // Together with the next check this pins the change to bytes 4 to 7. It works because 0.025
    // and 0.5 already differ in their lowest byte.
    EXPECT_EQ(std::mismatch(record.begin(), record.end(), sped.begin()).first - record.begin(), 4);
    EXPECT_TRUE(std::equal(record.begin() + 8, record.end(), sped.begin() + 8));
    animationOf(sped, speed);
    EXPECT_EQ(speed, 0.5f);

    // New ranges: the buffers and joints before them stay byte for byte, and the mesh reads with
    // its joints and the new ranges.
    const std::vector<SNamedAnimationRange> replaced = {
        {"idle", 1, 2, 0}, {"jump", 3, 9.5f, 0.1f}, {"x", 0, 0, 0}};
    const std::vector<u8> changed = withSkinnedMeshAnimation(record, nullptr, &replaced);
    // The number of leading bytes that both records have in common, which shows how far the change
    // left the record alone.
    const size_t kept = static_cast<size_t>(
        std::mismatch(record.begin(), record.end(), changed.begin()).first - record.begin());
    ranges = animationOf(changed, speed);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1].name, "jump");
    EXPECT_EQ(ranges[1].end, 9.5f);
    EXPECT_EQ(ranges[1].speed, 0.1f);
    EXPECT_EQ(speed, 0.025f);
    // Only the old ranges' chunks (two of them, at the record's end) were replaced.
    EXPECT_GT(kept, record.size() / 2);
    // Writing back the ranges that were just read must change nothing.
    EXPECT_EQ(withSkinnedMeshAnimation(changed, nullptr, &ranges), changed);
    io::IReadFile* file = memoryFile(changed, "record");
    CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
    file->drop();
    scene::ISkinnedMesh* read = in->readSkinnedMesh(static_cast<u32>(changed.size()));
    in->drop();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getAllJoints().size(), 3u);
    EXPECT_EQ(read->getMeshBufferCount(), 2u);
    EXPECT_EQ(getNamedRangeCount(read), 3u);
    // Reading registered the ranges and thereby a reference to the mesh, so both that one and the
    // test's own have to be released.
    forgetSkinnedMesh(read);
    read->drop();

    // A record too short for a speed, or with a cut tail, is kept as it is.
    const std::vector<u8> tiny(record.begin(), record.begin() + 6);
    // The speed would take bytes 4 to 7, but the record ends after 6. Nothing is changed, although
    // both a speed and ranges were passed in.
    EXPECT_EQ(withSkinnedMeshAnimation(tiny, &faster, &replaced), tiny);
    const std::vector<u8> cut(record.begin(), record.end() - 3);
    const std::vector<u8> patchedCut = withSkinnedMeshAnimation(cut, &faster, nullptr);
    // Starts at byte 8, so the speed itself is not compared; the rest must be kept as it stood,
    // cut tail included.
    EXPECT_TRUE(std::equal(cut.begin() + 8, cut.end(), patchedCut.begin() + 8));
}

TEST_F(SkinnedMesh, NamedRangesAppendFindRemoveAndHoldTheirMesh)
{
    scene::ISkinnedMesh* mesh = smgr->createSkinnedMesh();
    // A mesh without an entry in the registry can be asked too and answers with no ranges and a
    // speed of 0.
    EXPECT_EQ(getNamedRangeCount(mesh), 0u);
    EXPECT_EQ(getMeshAnimationSpeed(mesh), 0.0f);
    SNamedAnimationRange* stand = addNamedRange(mesh, "Stand", 0, 79);
    // One reference from creating the mesh and one taken by the registry. The check at the end of
    // the test shows that the further ranges did not leave more behind.
    EXPECT_EQ(mesh->getReferenceCount(), 2);
    addNamedRange(mesh, "walk", 168, 187);
    // Differs from the first range just in case. It is added as a range of its own, which gives
    // the searches below two candidates.
    addNamedRange(mesh, "stand", 1, 2);
    // Ranges handed out stay put while more are added.
    EXPECT_EQ(stand, getNamedRange(mesh, 0));
    EXPECT_EQ(stand->speed, 0.0f);
    // An exact search passes over "Stand" at number 0 and finds number 2, while the search
    // ignoring case stops at the first match.
    EXPECT_EQ(findNamedRange(mesh, "stand", false), getNamedRange(mesh, 2));
    EXPECT_EQ(findNamedRange(mesh, "STAND", true), stand);
    // Names must match in full: neither a shorter name nor a longer one with the same beginning
    // will do.
    EXPECT_EQ(findNamedRange(mesh, "stan", true), nullptr);
    EXPECT_EQ(findNamedRange(mesh, "standing", true), nullptr);
    EXPECT_EQ(getNamedRange(mesh, 3), nullptr);

    // A number past the end is ignored.
    removeNamedRange(mesh, 7);
    EXPECT_EQ(getNamedRangeCount(mesh), 3u);
    // The ranges behind the removed one move up, so "walk" goes from number 1 to number 0. Numbers
    // and pointers obtained earlier should not be used after a removal.
    removeNamedRange(mesh, 0);
    ASSERT_EQ(getNamedRangeCount(mesh), 2u);
    EXPECT_EQ(getNamedRange(mesh, 0)->name, "walk");

    setMeshAnimationSpeed(mesh, 0.05f);
    EXPECT_FLOAT_EQ(getMeshAnimationSpeed(mesh), 0.05f);

    forgetSkinnedMesh(mesh);
    EXPECT_EQ(mesh->getReferenceCount(), 1);
    // Forgetting removes the ranges along with the reference, while the mesh itself lives on until
    // the drop below.
    EXPECT_EQ(getNamedRangeCount(mesh), 0u);
    // A null mesh gets no range and no entry, and the caller receives null.
    EXPECT_EQ(addNamedRange(nullptr, "x", 0, 1), nullptr);
    mesh->drop();
}

TEST_F(SkinnedMesh, AMeshOnlyTheRangesStillHoldIsLetGoWhenTheNextMeshGetsRanges)
{
    scene::ISkinnedMesh* first = smgr->createSkinnedMesh();
    addNamedRange(first, "idle", 0, 1);
    smgr->getMeshCache()->addMesh("first", first);
    first->drop();
    // Creating the mesh, adding a range and caching it made three references; the drop above gave
    // back the first. The registry and the cache hold the other two.
    EXPECT_EQ(first->getReferenceCount(), 2);
    smgr->getMeshCache()->removeMesh(first);
    // What remains is the registry's own reference, so nothing else can reach the mesh any more.
    EXPECT_EQ(first->getReferenceCount(), 1);

    scene::ISkinnedMesh* second = smgr->createSkinnedMesh();
    // Registering ranges for another mesh is the moment when entries held by nobody else are
    // released. `first` must not be used after this line.
    addNamedRange(second, "idle", 0, 1);
    // `first` is gone now (ASan would see a use of it); the registry keeps only `second`.
    EXPECT_EQ(getNamedRangeCount(second), 1u);
    // The second mesh is kept, because the test still holds a reference beside the registry's.
    EXPECT_EQ(second->getReferenceCount(), 2);
    forgetSkinnedMesh(second);
    second->drop();
}

} // namespace
