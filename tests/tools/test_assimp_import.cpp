// Skinned meshes imported through Assimp: joints and weights that move the vertices, and every
// animation of the file as a named range of one timeline.

#include "platform/FileReadFile.h"
#include "tools/common/JsonValues.h"
#include "tools/common/MeshImport.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

using vlkdtools::Json;

namespace
{

// Packs three raw bytes into four characters, taking each float's bytes in the order the host
// stores them. glTF buffers are little-endian, so the text is right for the importer on a
// little-endian host.
std::string base64(const std::vector<float>& values)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        // Bytes past the end count as zero, so a short last group can be encoded like the others.
        // The 27 floats of writeTwoAnimations give 108 bytes, which is 36 full groups and 144
        // characters without padding.
        const unsigned a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                       c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const unsigned value = a << 16 | b << 8 | c;
        // Six bits at a time, highest first: bytes 00 00 80 give the value 128, whose four parts
        // are 0, 0, 2 and 0, written "AACA".
        out += alphabet[value >> 18 & 63];
        out += alphabet[value >> 12 & 63];
        // A character that would carry only missing bytes becomes '=': two of them when one byte
        // is left, one when two are left.
        out += i + 1 < bytes.size() ? alphabet[value >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
    }
    return out;
}

// Two triangles on nodes "a" and "b" (b at x = 5); animation "spin" turns a by 90 degrees about z in
// 1 s, animation "slide" lifts b by 3 in 2 s.
std::string writeTwoAnimations(const std::string& folder)
{
    // The order and sizes here fix the byte offsets of the buffer views below: 0, 36, 44, 76 and
    // 84. A value added in one block shifts every later block. Rotations are x, y, z, w, so the
    // second has sin 45° and cos 45°, the half angle of a 90 degree turn.
    const std::vector<float> values = {
        0, 0, 0, 1, 0, 0, 0,           1,           0, // positions, 36 bytes
        0, 1,                                          // spin times, 8
        0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f,    // spin rotations, 32
        0, 2,                                          // slide times, 8
        5, 0, 0, 5, 3, 0,                              // slide translations, 24
    };
    // Both nodes show the same mesh, so a vertex index means the same corner in each, and what
    // differs between them comes from the node transforms alone.
    Json gltf = Json::parse(R"({
      "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
      "nodes": [{"name": "a", "mesh": 0}, {"name": "b", "mesh": 0, "translation": [5, 0, 0]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                      {"buffer": 0, "byteOffset": 44, "byteLength": 32}, {"buffer": 0, "byteOffset": 76, "byteLength": 8},
                      {"buffer": 0, "byteOffset": 84, "byteLength": 24}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
        {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
        {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC4"},
        {"bufferView": 3, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [2]},
        {"bufferView": 4, "componentType": 5126, "count": 2, "type": "VEC3"}],
      "animations": [
        {"name": "spin", "samplers": [{"input": 1, "output": 2}], "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}]},
        {"name": "slide", "samplers": [{"input": 3, "output": 4}], "channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}]}]
    })");
    // Embedding the buffer keeps the test to a single file. Its length is counted from the array,
    // 27 * 4 = 108, and must reach the end of the last view, 84 + 24.
    gltf["buffers"] = Json::array({{{"byteLength", values.size() * 4},
                                    {"uri", "data:application/octet-stream;base64," + base64(values)}}});
    const std::string path = folder + "/two-animations.gltf";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the importer opens the path.
    std::ofstream(path) << gltf.dump();
    return path;
}

// Gives each test a null-driver device and a folder of its own. importSkinned fills m_mesh, at()
// reads poses from it, and TearDown releases it, so at() needs a successful import first and a
// test should import one skinned mesh at most.
class AssimpImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        m_device = irr::createDeviceEx(parameters);
        // The process id and the test name together keep tests that run side by side out of each
        // other's files.
        m_folder = std::filesystem::temp_directory_path() /
                   ("assimp-import-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        // A test that was skipped or imported only a scene has no mesh here. Otherwise the mesh is
        // forgotten while its pointer is still valid, then dropped, and the device goes after it.
        if (m_mesh)
        {
            velk::forgetSkinnedMesh(m_mesh);
            m_mesh->drop();
        }
        m_device->drop();
        std::filesystem::remove_all(m_folder);
    }

    // Imports `path` as a skinned mesh and reads its record back as the player does.
    irr::scene::ISkinnedMesh* importSkinned(const std::string& path)
    {
        const vlkdtools::SMeshImport imported = vlkdtools::importMesh(path, vlkdtools::EMeshKind::Skinned,
                                                                      60000, vlkdtools::EImporter::Automatic);
        // This records a failure without stopping, and an empty record then gives null. Callers
        // therefore check the result with ASSERT_NE before they pose the mesh.
        EXPECT_EQ(imported.error, "");
        if (imported.record.empty())
            return nullptr;
        irr::io::IReadFile* data = platform::createMemoryReadFile(imported.record, "record");
        velk::CVelkDeserializer* reader = new velk::CVelkDeserializer(data, m_device, nullptr);
        // Gives up only this function's reference; the reader still reads from the file on the
        // next line. `imported` lives until the return, so the record's bytes outlast the reading.
        data->drop();
        m_mesh = reader->readSkinnedMesh(static_cast<irr::u32>(imported.record.size()));
        reader->drop();
        return m_mesh;
    }

    // The position of vertex `vertex` of buffer `buffer` at `frame`.
    irr::core::vector3df at(irr::f32 frame, irr::u32 buffer, irr::u32 vertex)
    {
        // The frame is cut to a whole number, so 30.9 would show frame 30. The position is
        // returned by value, which lets a test keep it and compare it with a later pose.
        irr::scene::IMesh* posed = m_mesh->getMesh(static_cast<irr::s32>(frame));
        return posed->getMeshBuffer(buffer)->getPosition(vertex);
    }

    irr::IrrlichtDevice* m_device = nullptr;
    irr::scene::ISkinnedMesh* m_mesh = nullptr;
    std::filesystem::path m_folder;
};

TEST_F(AssimpImportTest, AnimationsBecomeNamedRangesOfOneTimeline)
{
    ASSERT_NE(importSkinned(writeTwoAnimations(m_folder.string())), nullptr);
    ASSERT_EQ(velk::getNamedRangeCount(m_mesh), 2u);
    const velk::SNamedAnimationRange* spin = velk::getNamedRange(m_mesh, 0);
    const velk::SNamedAnimationRange* slide = velk::getNamedRange(m_mesh, 1);
    EXPECT_EQ(spin->name, "spin");
    // The ranges follow from 30 frames per second: spin's 1 s covers 0 to 30, slide begins one
    // frame later at 31, and its 2 s add 60 frames to reach 91. The speed is per millisecond, 30 /
    // 1000 = 0.03.
    EXPECT_FLOAT_EQ(spin->begin, 0);
    EXPECT_FLOAT_EQ(spin->end, 30);
    EXPECT_EQ(slide->name, "slide");
    EXPECT_FLOAT_EQ(slide->begin, 31);
    EXPECT_FLOAT_EQ(slide->end, 91);
    EXPECT_FLOAT_EQ(velk::getMeshAnimationSpeed(m_mesh), 0.03f);
    ASSERT_EQ(m_mesh->getMeshBufferCount(), 2u);

    // Vertex (1, 0, 0) of a turns with spin; b stands at x = 5 meanwhile.
    const irr::core::vector3df turning = at(30, 0, 1);
    // At spin's last frame the quarter turn is complete, so x is 0 and y has length 1. The
    // absolute value accepts a turn in either direction.
    EXPECT_NEAR(turning.X, 0, 1e-3);
    EXPECT_NEAR(std::fabs(turning.Y), 1, 1e-3);
    // Buffer 1 belongs to b, whose vertex (1, 0, 0) lies at 5 + 1 = 6.
    EXPECT_TRUE(at(30, 1, 1).equals(irr::core::vector3df(6, 0, 0), 1e-3f));
    // Halfway through slide, b is 1.5 up and a is back at rest, not where spin left it.
    EXPECT_TRUE(at(61, 1, 1).equals(irr::core::vector3df(6, 1.5f, 0), 1e-3f));
    // Frame 61 is 30 frames into slide's 60, hence b's rise of 3 * 30 / 60 = 1.5 above. Nothing in
    // slide moves a, so a pose leaking over from spin would show here.
    EXPECT_TRUE(at(61, 0, 1).equals(irr::core::vector3df(1, 0, 0), 1e-3f));
}

TEST_F(AssimpImportTest, SkinnedMeshBendsWithItsJoints)
{
    const char* assets = std::getenv("OSTRILO_ASSETS");
    const std::string path = std::string(assets ? assets : "/var/cache/ostrilo-assets") +
                             "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
    // The skip returns from the test body, so nothing below runs without the model; TearDown still
    // runs and finds no mesh.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "the assimp test models are not installed (scripts/setup fetches them)";
    ASSERT_NE(importSkinned(path), nullptr);
    EXPECT_GE(m_mesh->getJointCount(), 2u);
    ASSERT_EQ(velk::getNamedRangeCount(m_mesh), 1u);
    EXPECT_EQ(velk::getNamedRange(m_mesh, 0)->name, "animation0");
    // At 30 frames per second, 165 frames are 5.5 s.
    EXPECT_FLOAT_EQ(velk::getNamedRange(m_mesh, 0)->end, 165);
    // The strip's top swings away; its foot stays.
    irr::u32 foot = 0, top = 0;
    // Both searches start from vertex 0 and compare strictly, so among equal heights the first
    // found stays. Indices are kept rather than positions because the same two vertices are read
    // again at frame 60.
    for (irr::u32 i = 0; i < m_mesh->getMeshBuffer(0)->getVertexCount(); ++i)
    {
        foot = at(0, 0, i).Y < at(0, 0, foot).Y ? i : foot;
        top = at(0, 0, i).Y > at(0, 0, top).Y ? i : top;
    }
    const irr::core::vector3df footAtRest = at(0, 0, foot);
    const irr::core::vector3df topAtRest = at(0, 0, top);
    // The two limits work together: a mesh that ignores its joints fails the first, and one that
    // moves as a rigid whole fails the second.
    EXPECT_GT(at(60, 0, top).getDistanceFrom(topAtRest), 0.3f);
    EXPECT_LT(at(60, 0, foot).getDistanceFrom(footAtRest), 1e-3f);
}

} // namespace

namespace
{

// An OBJ whose object name is Latin-1, as editors of 8-bit code pages write it: the scene import keeps
// the name, converted to UTF-8, where it once refused the file (its JSON could not hold the name).
TEST_F(AssimpImportTest, Latin1NamesAreKeptAsUtf8)
{
    const std::string path = (m_folder / "cafe.obj").string();
    // Byte e9 is é in Latin-1 but is not valid UTF-8 on its own; converted, it becomes the two
    // bytes c3 a9 looked for below.
    std::ofstream(path, std::ios::binary) << "o caf\xe9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const vlkdtools::SMeshImport imported =
        vlkdtools::importMesh(path, vlkdtools::EMeshKind::Scene, 60000, vlkdtools::EImporter::Assimp);
    ASSERT_EQ(imported.error, "");
    const vlkdtools::Json nodes = vlkdtools::Json::parse(imported.sceneNodes);
    // A std::function, captured by reference, lets the lambda call itself. It searches depth
    // first, so the test does not depend on how deep the importer places the object.
    std::function<bool(const vlkdtools::Json&)> named = [&](const vlkdtools::Json& list)
    {
        for (const vlkdtools::Json& node : list)
        {
            // A node without a name yields the empty default and simply does not match.
            if (node.value("name", "") == "caf\xc3\xa9")
                return true;
            if (node.contains("children") && named(node["children"]))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(named(nodes)) << imported.sceneNodes;
}

} // namespace
