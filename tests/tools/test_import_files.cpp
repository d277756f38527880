// The files an import reads besides the mesh file (material libraries, textures, external buffers and
// images), as the importer's child process reports them: what a live reload must watch.

#include "tools/common/MeshImport.h"

#include <gtest/gtest.h>

#include <irrlicht.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const char* const QUAD_OBJ = "mtllib lib.mtl\n"
                             "usemtl plain\n"
                             "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                             "f 1/1 2/2 3/3 4/4\n";

// A quad whose vertices lie in `bin` and whose material shows `image`.
std::string quadGltf(const std::string& bin, const std::string& image)
{
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
      "nodes": [{"name": "quad", "mesh": 0}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
      "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
      "textures": [{"source": 0}], "images": [{"uri": ")" +
           image + R"("}],
      "buffers": [{"uri": ")" +
           bin + R"(", "byteLength": 92}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 32},
                      {"buffer": 0, "byteOffset": 80, "byteLength": 12}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-1, -1, 0], "max": [1, 1, 0]},
        {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
        {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}]})";
}

std::string quadBuffer()
{
    const float values[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
    std::string bytes(reinterpret_cast<const char*>(values), sizeof values);
    bytes.append(reinterpret_cast<const char*>(indices), sizeof indices);
    return bytes;
}

class ImportFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder =
            fs::temp_directory_path() / ("import-files-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder / "images");
        write("quad.obj", QUAD_OBJ);
        write("lib.mtl", "newmtl plain\nKd 1 1 1\nmap_Kd images/tex.png\n");
        write("quad.gltf", quadGltf("quad.bin", "images/tex.png"));
        write("quad.bin", quadBuffer());
        write("nobin.gltf", quadGltf("missing.bin", "images/tex.png"));
        write("notex.obj", "mtllib notex.mtl\nusemtl plain\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        write("notex.mtl", "newmtl plain\nmap_Kd gone.png\n");
        // A real image, so that every importer takes it.
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
        ASSERT_NE(device, nullptr);
        irr::video::IImage* image =
            device->getVideoDriver()->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(2, 2));
        image->fill(irr::video::SColor(255, 0, 128, 255));
        ASSERT_TRUE(device->getVideoDriver()->writeImageToFile(image, path("images/tex.png").c_str()));
        image->drop();
        device->drop();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return (m_folder / name).lexically_normal().string(); }

    fs::path m_folder;
};

TEST_F(ImportFilesTest, EveryFileTheImporterAskedForIsReported)
{
    struct SCase
    {
        const char* mesh;
        vlkdtools::EMeshKind kind;
        vlkdtools::EImporter importer;
        std::vector<std::string> expected;
        bool fails;
    };
    const std::vector<SCase> cases = {
        // The engine's loader reads the material library and the texture it names.
        {"quad.obj",
         vlkdtools::EMeshKind::Static,
         vlkdtools::EImporter::Engine,
         {"quad.obj", "lib.mtl", "images/tex.png"},
         false},
        // Assimp's reads the library through its file access, and the importer reads the image.
        {"quad.obj",
         vlkdtools::EMeshKind::Static,
         vlkdtools::EImporter::Assimp,
         {"quad.obj", "lib.mtl", "images/tex.png"},
         false},
        // glTF's external buffer and image, for a mesh and for a scene.
        {"quad.gltf",
         vlkdtools::EMeshKind::Static,
         vlkdtools::EImporter::Automatic,
         {"quad.gltf", "quad.bin", "images/tex.png"},
         false},
        {"quad.gltf",
         vlkdtools::EMeshKind::Scene,
         vlkdtools::EImporter::Assimp,
         {"quad.gltf", "quad.bin", "images/tex.png"},
         false},
        // A texture that is not there is still named: it is shown once it turns up.
        {"notex.obj",
         vlkdtools::EMeshKind::Static,
         vlkdtools::EImporter::Engine,
         {"notex.mtl", "gone.png"},
         false},
        // An import that fails for want of its buffer names the buffer it looked for.
        {"nobin.gltf", vlkdtools::EMeshKind::Static, vlkdtools::EImporter::Assimp, {"missing.bin"}, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.mesh) + " as kind " + std::to_string(static_cast<int>(test.kind)) +
                     " with importer " + std::to_string(static_cast<int>(test.importer)));
        const vlkdtools::SMeshImport imported =
            vlkdtools::importMesh(path(test.mesh), test.kind, 60000, test.importer, m_folder.string());
        EXPECT_EQ(!imported.error.empty(), test.fails) << imported.error;
        std::string all;
        for (const std::string& file : imported.files)
            all += file + "\n";
        for (const std::string& name : test.expected)
            EXPECT_NE(std::find(imported.files.begin(), imported.files.end(), path(name)),
                      imported.files.end())
                << name << " is not among the files:\n"
                << all;
        // Each once, each absolute.
        for (const std::string& file : imported.files)
        {
            EXPECT_TRUE(fs::path(file).is_absolute()) << file;
            EXPECT_EQ(std::count(imported.files.begin(), imported.files.end(), file), 1) << file;
        }
    }
}

} // namespace
