// Materials, static meshes with their buffers of every vertex format, and animated meshes with
// joints and named ranges, byte by byte: each case reads its bytes and checks every value, then
// writes what it read and compares the bytes.

#include "GoldenBytes.h"

#include "velklib/document/MaterialRecord.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <gtest/gtest.h>

using namespace velk;
using namespace irr;
using golden::DEFAULT_MATERIAL;
using golden::Fields;
using golden::sameBytes;

namespace
{

// Checks that material, static mesh and skinned mesh records pass through the reader and the
// writer without a byte changing. The expected bytes are lists of labelled fields; the expected
// values stand apart from them, in plain structs or in the checks themselves. A test hands a list
// to a reader, checks that it stops exactly at the end, compares the object with the values, then
// writes that same object and compares the output with the list. The static mesh embeds the first
// two material cases in its second and third buffers, so a change to those cases reaches both
// tests.
struct SLayerValues
{
    const char* texture; // null: none
    // Stored as one byte apiece in this order, between the texture name and the wrap.
    bool bilinear, trilinear, anisotropic;
    // One value serves both texture axes. It is signed and 16 bits wide so that a case can hold
    // numbers outside the engine's modes: -1 is stored as ff ff and 200 as c8 00.
    s16 wrap;
};

// The expected state of one material. The cases fill it by position, and its members follow the
// order of the stored fields. Swapping two members of the same type, such as two of the colours,
// would still compile but would attach the values to the wrong checks.
struct SMaterialValues
{
    // The number as the record stores it, in four bytes. checkMaterial converts the engine's type
    // with storedMaterialType before comparing the two.
    s32 type;
    // Colours are written as 0xAARRGGBB and stored with the low byte first, so 0x11223344 becomes
    // 44 33 22 11: blue, green, red, alpha.
    u32 ambient, diffuse, emissive, specular;
    // The cases use numbers that a float holds exactly, so they can be compared with EXPECT_EQ.
    // For example 2.5f is 0x40200000 and is stored as 00 00 20 40.
    f32 shininess, param, param2;
    bool wireframe, gouraud, lighting, zWrite;
    // A comparison number and not a flag, although it is stored in one byte like the flags around
    // it. The cases use 2, 0 and 1.
    u8 zBuffer;
    bool backface, frontface, fog, normalize;
    // The layers follow one another without a count. A layer takes 9 bytes without a texture (4
    // for the empty name, 3 flags, 2 for the wrap) and 14 with 'a.bmp'.
    SLayerValues layers[4];
};

// Ties the values of a material to its stored bytes. The two halves are written independently, so
// an error shared by the reader and the writer still shows up against the values.
struct SMaterialCase
{
    // Goes into the failure messages, since all the cases run through the same lines of the test.
    const char* name;
    SMaterialValues values;
    // One entry for each stored field, in stored order. Hex pairs are bytes, and quoted text
    // stands for its characters after a four-byte length.
    Fields bytes;
};

// Across the three cases each flag of the material takes both values, and the first two cases use
// the wraps 0 to 7 once each, which covers the engine's modes. The third holds wraps outside that
// range. STATIC_MESH and its test refer to the first two by index, so new cases belong at the end,
// and this array has to stay above STATIC_MESH, which copies from it during initialization.
const SMaterialCase MATERIAL_CASES[] = {
    {"every field its own value",
     {13,
      0x11223344,
      0x55667788,
      0x99AABBCC,
      0xDDEEFF01,
      2.5f,
      0.25f,
      3.0f,
      true,
      false,
      true,
      false,
      2,
      false,
      true,
      false,
      true,
      {{"a.bmp", true, false, true, 2},
       {nullptr, false, true, false, 1},
       {"b.bmp", true, true, false, 3},
       {"c.bmp", false, false, true, 7}}},
     {
         {"material type", "0d 00 00 00"},
         {"ambient colour", "44 33 22 11"},
         {"diffuse colour", "88 77 66 55"},
         {"emissive colour", "cc bb aa 99"},
         {"specular colour", "01 ff ee dd"},
         {"shininess", "00 00 20 40"},
         {"type parameter", "00 00 80 3e"},
         {"type parameter 2", "00 00 40 40"},
         {"wireframe", "01"},
         {"Gouraud shading", "00"},
         {"lighting", "01"},
         {"depth write", "00"},
         {"depth test (pass when equal)", "02"},
         {"back-face culling", "00"},
         {"front-face culling", "01"},
         {"fog", "00"},
         {"normalize normals", "01"},
         {"layer 0 texture", "05 00 00 00 'a.bmp'"},
         {"layer 0 bilinear", "01"},
         {"layer 0 trilinear", "00"},
         {"layer 0 anisotropic", "01"},
         {"layer 0 wrap", "02 00"},
         {"layer 1 texture (none)", "00 00 00 00"},
         {"layer 1 bilinear", "00"},
         {"layer 1 trilinear", "01"},
         {"layer 1 anisotropic", "00"},
         {"layer 1 wrap", "01 00"},
         {"layer 2 texture", "05 00 00 00 'b.bmp'"},
         {"layer 2 bilinear", "01"},
         {"layer 2 trilinear", "01"},
         {"layer 2 anisotropic", "00"},
         {"layer 2 wrap", "03 00"},
         {"layer 3 texture", "05 00 00 00 'c.bmp'"},
         {"layer 3 bilinear", "00"},
         {"layer 3 trilinear", "00"},
         {"layer 3 anisotropic", "01"},
         {"layer 3 wrap", "07 00"},
     }},
    {"the flags the other way round",
     {0,
      0xFFFFFFFF,
      0xFF000000,
      0x00000001,
      0x00FF0000,
      0.0f,
      1.0f,
      0.5f,
      true,
      true,
      false,
      false,
      0,
      true,
      true,
      false,
      false,
      {{nullptr, false, false, false, 0},
       {"c.bmp", true, false, false, 4},
       {nullptr, false, false, true, 5},
       {nullptr, true, true, true, 6}}},
     {
         {"material type", "00 00 00 00"},
         {"ambient colour", "ff ff ff ff"},
         {"diffuse colour", "00 00 00 ff"},
         {"emissive colour", "01 00 00 00"},
         {"specular colour", "00 00 ff 00"},
         {"shininess", "00 00 00 00"},
         {"type parameter", "00 00 80 3f"},
         {"type parameter 2", "00 00 00 3f"},
         {"wireframe", "01"},
         {"Gouraud shading", "01"},
         {"lighting", "00"},
         {"depth write", "00"},
         {"depth test (off)", "00"},
         {"back-face culling", "01"},
         {"front-face culling", "01"},
         {"fog", "00"},
         {"normalize normals", "00"},
         {"layer 0 texture (none)", "00 00 00 00"},
         {"layer 0 bilinear", "00"},
         {"layer 0 trilinear", "00"},
         {"layer 0 anisotropic", "00"},
         {"layer 0 wrap", "00 00"},
         {"layer 1 texture", "05 00 00 00 'c.bmp'"},
         {"layer 1 bilinear", "01"},
         {"layer 1 trilinear", "00"},
         {"layer 1 anisotropic", "00"},
         {"layer 1 wrap", "04 00"},
         {"layer 2 texture (none)", "00 00 00 00"},
         {"layer 2 bilinear", "00"},
         {"layer 2 trilinear", "00"},
         {"layer 2 anisotropic", "01"},
         {"layer 2 wrap", "05 00"},
         {"layer 3 texture (none)", "00 00 00 00"},
         {"layer 3 bilinear", "01"},
         {"layer 3 trilinear", "01"},
         {"layer 3 anisotropic", "01"},
         {"layer 3 wrap", "06 00"},
     }},
    {"texture wraps the engine has no mode for",
     {1,
      0x01020304,
      0x05060708,
      0x090A0B0C,
      0x0D0E0F10,
      1.5f,
      2.0f,
      4.0f,
      false,
      true,
      false,
      true,
      1,
      false,
      false,
      true,
      false,
      {{nullptr, true, false, false, -1},
       {nullptr, false, true, false, 200},
       {nullptr, false, false, true, -32768},
       {nullptr, true, true, false, 8}}},
     {
         {"material type", "01 00 00 00"},
         {"ambient colour", "04 03 02 01"},
         {"diffuse colour", "08 07 06 05"},
         {"emissive colour", "0c 0b 0a 09"},
         {"specular colour", "10 0f 0e 0d"},
         {"shininess", "00 00 c0 3f"},
         {"type parameter", "00 00 00 40"},
         {"type parameter 2", "00 00 80 40"},
         {"wireframe", "00"},
         {"Gouraud shading", "01"},
         {"lighting", "00"},
         {"depth write", "01"},
         {"depth test (pass when less or equal)", "01"},
         {"back-face culling", "00"},
         {"front-face culling", "00"},
         {"fog", "01"},
         {"normalize normals", "00"},
         {"layer 0 texture (none)", "00 00 00 00"},
         {"layer 0 bilinear", "01"},
         {"layer 0 trilinear", "00"},
         {"layer 0 anisotropic", "00"},
         {"layer 0 wrap (-1, sign-extended)", "ff ff"},
         {"layer 1 texture (none)", "00 00 00 00"},
         {"layer 1 bilinear", "00"},
         {"layer 1 trilinear", "01"},
         {"layer 1 anisotropic", "00"},
         {"layer 1 wrap (200)", "c8 00"},
         {"layer 2 texture (none)", "00 00 00 00"},
         {"layer 2 bilinear", "00"},
         {"layer 2 trilinear", "00"},
         {"layer 2 anisotropic", "01"},
         {"layer 2 wrap (-32768)", "00 80"},
         {"layer 3 texture (none)", "00 00 00 00"},
         {"layer 3 bilinear", "01"},
         {"layer 3 trilinear", "01"},
         {"layer 3 anisotropic", "00"},
         {"layer 3 wrap (8)", "08 00"},
     }},
};

// Adds the material comparison to the shared fixture, because both the material records and the
// buffers of the static mesh need it.
class GoldenMeshes : public golden::GoldenRecords
{
protected:
    // Compares a material that was read with its expected values, field by field. It uses EXPECT
    // throughout, so one wrong field does not hide the others, and a run of wrong fields points to
    // the place where the reader lost its position.
    void checkMaterial(const video::SMaterial& m, const SMaterialValues& v, const char* name)
    {
        // Adds the name to failures raised below, which would otherwise show the same line for
        // whichever material was being checked.
        SCOPED_TRACE(name);
        EXPECT_EQ(storedMaterialType(m.MaterialType), v.type);
        EXPECT_EQ(m.AmbientColor.color, v.ambient);
        EXPECT_EQ(m.DiffuseColor.color, v.diffuse);
        EXPECT_EQ(m.EmissiveColor.color, v.emissive);
        EXPECT_EQ(m.SpecularColor.color, v.specular);
        EXPECT_EQ(m.Shininess, v.shininess);
        EXPECT_EQ(m.MaterialTypeParam, v.param);
        EXPECT_EQ(m.MaterialTypeParam2, v.param2);
        EXPECT_EQ(m.Wireframe, v.wireframe);
        EXPECT_EQ(m.GouraudShading, v.gouraud);
        EXPECT_EQ(m.Lighting, v.lighting);
        EXPECT_EQ(m.ZWriteEnable, v.zWrite);
        EXPECT_EQ(m.ZBuffer, v.zBuffer);
        EXPECT_EQ(m.BackfaceCulling, v.backface);
        EXPECT_EQ(m.FrontfaceCulling, v.frontface);
        EXPECT_EQ(m.FogEnable, v.fog);
        EXPECT_EQ(m.NormalizeNormals, v.normalize);
        // Neither the thickness nor the point cloud flag has a field in the record. Both must
        // still hold the engine's defaults after reading, otherwise the reader has changed
        // something it has no data for.
        EXPECT_EQ(m.Thickness, 1.0f);
        EXPECT_FALSE(m.PointCloud);
        for (u32 i = 0; i < 4; ++i)
        {
            // Adds the layer number to the trace, next to the material's name.
            SCOPED_TRACE(i);
            const video::SMaterialLayer& l = m.TextureLayer[i];
            // Compares pointers: the layer must hold the very texture object that the fixture
            // returns for the name, and null where the record has an empty name.
            EXPECT_EQ(l.Texture, v.layers[i].texture ? texture(v.layers[i].texture) : nullptr);
            EXPECT_EQ(l.BilinearFilter, v.layers[i].bilinear);
            EXPECT_EQ(l.TrilinearFilter, v.layers[i].trilinear);
            // The engine keeps a level of anisotropy while the record keeps a flag, so a level
            // other than zero counts as on.
            EXPECT_EQ(l.AnisotropicFilter != 0, v.layers[i].anisotropic);
            // A value the engine has no mode for is drawn as repeat; it comes back when written.
            if (v.layers[i].wrap >= 0 && v.layers[i].wrap <= video::ETC_MIRROR_CLAMP_TO_BORDER)
            {
                // The single stored wrap has to reach both axes.
                EXPECT_EQ(l.TextureWrapU, v.layers[i].wrap);
                EXPECT_EQ(l.TextureWrapV, v.layers[i].wrap);
            }
            else
            {
                // For -1, 200, -32768 and 8 this shows that the layer holds something above the
                // last mode, 7, and not a valid mode. The exact number is proved later, when
                // writing has to give back bytes such as ff ff or c8 00.
                EXPECT_GT(l.TextureWrapU, video::ETC_MIRROR_CLAMP_TO_BORDER);
            }
        }
    }
};

// Runs each case through a fresh reader and a fresh writer, so a position left wrong by one case
// cannot disturb the next.
TEST_F(GoldenMeshes, MaterialRecords)
{
    for (const SMaterialCase& c : MATERIAL_CASES)
    {
        CVelkDeserializer* in = reader(c.bytes);
        // The material is returned by value and therefore outlives the reader, which is dropped
        // before the values are checked.
        const video::SMaterial read = in->readMaterial();
        // Stopping short would mean an unread field, even if the fields read so far had the right
        // values.
        EXPECT_EQ(in->getPosition(), in->getSize()) << c.name;
        in->drop();
        checkMaterial(read, c.values, c.name);

        CVelkSerializer out;
        // Writing works on a copy, so the material that was checked stays as it was read.
        video::SMaterial written = read;
        describeMaterial(out, written);
        EXPECT_TRUE(sameBytes(c.bytes, out.getBytes())) << c.name;
    }
}

// A static mesh of three buffers, one of each vertex format, each with its own material, indices
// and box.
const Fields STATIC_MESH =
    Fields{
        {"mesh box", "00 00 20 c1 00 00 a0 c1 00 00 f0 c1 00 00 20 42 00 00 48 42 00 00 70 42"},
        {"mesh buffer chunk", "0f 00 <"},
        {"buffer box", "00 00 80 bf 00 00 00 c0 00 00 40 c0 00 00 80 40 00 00 a0 40 00 00 c0 40"},
        {"material chunk", "0b 00 <"},
    } +
    DEFAULT_MATERIAL +
    Fields{
        {"end of material chunk", ">"},
        {"index chunk", "10 00 <"},
        {"indices", "00 00 02 00 01 00"},
        {"end of index chunk", ">"},
        {"standard vertex chunk", "11 00 <"},
        {"vertex 0: position, normal, colour, texture coordinates",
         "00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 80 3f  30 20 10 ff  00 00 00 00 "
         "00 00 "
         "80 3f"},
        {"vertex 1", "00 00 80 3f 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00  60 50 40 ff  "
                     "00 00 80 3f 00 00 "
                     "80 3f"},
        {"vertex 2", "00 00 00 00 00 00 00 40 00 00 00 00  00 00 80 3f 00 00 00 00 00 00 00 00  90 80 70 ff  "
                     "00 00 00 3f 00 00 "
                     "00 00"},
        {"end of standard vertex chunk", ">"},
        {"end of mesh buffer chunk", ">"},

        {"mesh buffer chunk", "0f 00 <"},
        {"buffer box", "00 00 00 00 00 00 00 00 00 00 80 3f 00 00 80 40 00 00 80 40 00 00 80 3f"},
        {"material chunk", "0b 00 <"},
    } +
    MATERIAL_CASES[0].bytes +
    Fields{
        {"end of material chunk", ">"},
        {"index chunk", "10 00 <"},
        {"indices", "01 00 00 00 02 00"},
        {"end of index chunk", ">"},
        {"two-coordinate vertex chunk", "12 00 <"},
        {"vertex 0: position, normal, colour, texture coordinates, second coordinates",
         "00 00 00 00 00 00 00 00 00 00 80 3f  00 00 00 00 00 00 00 00 00 00 80 bf  33 22 11 80  00 00 00 00 "
         "00 00 "
         "00 00  00 00 80 3e 00 00 00 3f"},
        {"vertex 1", "00 00 80 40 00 00 00 00 00 00 80 3f  00 00 00 00 00 00 80 bf 00 00 00 00  66 55 44 80  "
                     "00 00 80 3f 00 00 "
                     "00 00  00 00 40 3f 00 00 00 3f"},
        {"vertex 2", "00 00 00 00 00 00 80 40 00 00 80 3f  00 00 80 bf 00 00 00 00 00 00 00 00  99 88 77 80  "
                     "00 00 00 00 00 00 "
                     "80 3f  00 00 80 3e 00 00 80 3f"},
        {"end of two-coordinate vertex chunk", ">"},
        {"end of mesh buffer chunk", ">"},

        {"mesh buffer chunk", "0f 00 <"},
        {"buffer box", "00 00 00 00 00 00 00 00 00 00 00 40 00 00 40 40 00 00 40 40 00 00 00 40"},
        {"material chunk", "0b 00 <"},
    } +
    MATERIAL_CASES[1].bytes +
    Fields{
        {"end of material chunk", ">"},
        {"index chunk", "10 00 <"},
        {"indices", "02 00 01 00 00 00"},
        {"end of index chunk", ">"},
        {"tangent vertex chunk", "13 00 <"},
        {"vertex 0: position, normal, colour, texture coordinates, tangent, binormal",
         "00 00 00 00 00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 00 00 00 80 3f  01 00 00 ff  00 00 00 00 "
         "00 00 "
         "00 00  00 00 80 3f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3f 00 00 00 00"},
        {"vertex 1", "00 00 40 40 00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 00 00 00 80 3f  02 00 00 ff  "
                     "00 00 80 3f 00 00 "
                     "00 00  00 00 00 00 00 00 80 3f 00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 00"},
        {"vertex 2", "00 00 00 00 00 00 40 40 00 00 00 40  00 00 00 00 00 00 00 00 00 00 80 3f  03 00 00 ff  "
                     "00 00 00 00 00 00 "
                     "80 3f  00 00 00 00 00 00 00 00 00 00 80 3f 00 00 80 3f 00 00 00 00 00 00 00 00"},
        {"end of tangent vertex chunk", ">"},
        {"end of mesh buffer chunk", ">"},
    };

// Reads three buffers whose vertices differ in size: 36 bytes for the standard format, 44 with a
// second pair of coordinates and 60 with tangent and binormal. A reader that used the wrong size
// would go wrong within the first vertices.
TEST_F(GoldenMeshes, StaticMeshWithABufferOfEachVertexFormat)
{
    // The list starts directly with the mesh's box, with no enclosing chunk header to read first.
    CVelkDeserializer* in = reader(STATIC_MESH);
    scene::SMesh* mesh = in->readMesh();
    // Three buffers have to be consumed with their nested chunks for the position to reach the
    // end. No buffer count is stored in front of them.
    EXPECT_EQ(in->getPosition(), in->getSize());
    in->drop();
    // The pointer and the counts are checked with ASSERT, here and below, because the lines after
    // them dereference or index what was checked.
    ASSERT_NE(mesh, nullptr);
    // This box is far larger than the three buffers, whose boxes lie between -3 and 6, so it can
    // come only from the stored field and not from a calculation over the buffers.
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3df(-10, -20, -30, 40, 50, 60));
    ASSERT_EQ(mesh->getMeshBufferCount(), 3u);

    const scene::IMeshBuffer* standard = mesh->getMeshBuffer(0);
    EXPECT_EQ(standard->getVertexType(), video::EVT_STANDARD);
    // The vertices span just (0, 0, 0) to (1, 2, 0), so this larger box shows that a static buffer
    // keeps its stored box instead of being fitted to its contents.
    EXPECT_EQ(standard->getBoundingBox(), core::aabbox3df(-1, -2, -3, 4, 5, 6));
    ASSERT_EQ(standard->getVertexCount(), 3u);
    // getVertices returns untyped memory, so the cast is right only for the vertex type checked
    // above. With another type, the elements after the first would be read at wrong offsets.
    const video::S3DVertex* s = static_cast<const video::S3DVertex*>(standard->getVertices());
    EXPECT_EQ(s[0], video::S3DVertex(0, 0, 0, 0, 0, 1, video::SColor(0xFF102030), 0, 1));
    // The stored bytes are 30 20 10 ff. Giving red, green and blue different values reveals a
    // swapped channel.
    EXPECT_EQ(s[0].Color.color, 0xFF102030u);
    EXPECT_EQ(s[0].TCoords, core::vector2df(0, 1));
    EXPECT_EQ(s[1].Pos, core::vector3df(1, 0, 0));
    EXPECT_EQ(s[1].Normal, core::vector3df(0, 1, 0));
    EXPECT_EQ(s[1].Color.color, 0xFF405060u);
    EXPECT_EQ(s[1].TCoords, core::vector2df(1, 1));
    EXPECT_EQ(s[2].Pos, core::vector3df(0, 2, 0));
    EXPECT_EQ(s[2].Normal, core::vector3df(1, 0, 0));
    EXPECT_EQ(s[2].Color.color, 0xFF708090u);
    EXPECT_EQ(s[2].TCoords, core::vector2df(0.5f, 0));
    ASSERT_EQ(standard->getIndexCount(), 3u);
    // Indices are 16 bits wide, so 00 00 02 00 01 00 gives 0, 2, 1. The three buffers use
    // different orders, which would expose indices read into the wrong buffer.
    EXPECT_EQ(standard->getIndices()[0], 0);
    EXPECT_EQ(standard->getIndices()[1], 2);
    EXPECT_EQ(standard->getIndices()[2], 1);
    // The default material bytes must give exactly what the engine's own constructor gives.
    EXPECT_EQ(standard->getMaterial(), video::SMaterial());

    const scene::IMeshBuffer* two = mesh->getMeshBuffer(1);
    EXPECT_EQ(two->getVertexType(), video::EVT_2TCOORDS);
    EXPECT_EQ(two->getBoundingBox(), core::aabbox3df(0, 0, 1, 4, 4, 1));
    ASSERT_EQ(two->getVertexCount(), 3u);
    const video::S3DVertex2TCoords* t = static_cast<const video::S3DVertex2TCoords*>(two->getVertices());
    EXPECT_EQ(t[0].Pos, core::vector3df(0, 0, 1));
    EXPECT_EQ(t[0].Normal, core::vector3df(0, 0, -1));
    EXPECT_EQ(t[0].Color.color, 0x80112233u);
    EXPECT_EQ(t[0].TCoords, core::vector2df(0, 0));
    // The second pair follows the first in the stored vertex: 00 00 80 3e is 0.25 and 00 00 00 3f
    // is 0.5.
    EXPECT_EQ(t[0].TCoords2, core::vector2df(0.25f, 0.5f));
    EXPECT_EQ(t[1].Pos, core::vector3df(4, 0, 1));
    EXPECT_EQ(t[1].TCoords2, core::vector2df(0.75f, 0.5f));
    EXPECT_EQ(t[2].Color.color, 0x80778899u);
    EXPECT_EQ(t[2].TCoords2, core::vector2df(0.25f, 1));
    ASSERT_EQ(two->getIndexCount(), 3u);
    EXPECT_EQ(two->getIndices()[0], 1);
    EXPECT_EQ(two->getIndices()[1], 0);
    EXPECT_EQ(two->getIndices()[2], 2);
    // The bytes of this buffer's material chunk are those of the first material case, so the same
    // values apply. This also shows that the buffers do not share one material.
    checkMaterial(two->getMaterial(), MATERIAL_CASES[0].values, "buffer 1");

    const scene::IMeshBuffer* tangents = mesh->getMeshBuffer(2);
    EXPECT_EQ(tangents->getVertexType(), video::EVT_TANGENTS);
    EXPECT_EQ(tangents->getBoundingBox(), core::aabbox3df(0, 0, 2, 3, 3, 2));
    ASSERT_EQ(tangents->getVertexCount(), 3u);
    const video::S3DVertexTangents* g = static_cast<const video::S3DVertexTangents*>(tangents->getVertices());
    EXPECT_EQ(g[0].Pos, core::vector3df(0, 0, 2));
    EXPECT_EQ(g[0].Color.color, 0xFF000001u);
    // Tangent and binormal are stored last, in that order. In each vertex they point along
    // different axes, so exchanging them would fail.
    EXPECT_EQ(g[0].Tangent, core::vector3df(1, 0, 0));
    EXPECT_EQ(g[0].Binormal, core::vector3df(0, 1, 0));
    EXPECT_EQ(g[1].Pos, core::vector3df(3, 0, 2));
    EXPECT_EQ(g[1].Tangent, core::vector3df(0, 1, 0));
    EXPECT_EQ(g[1].Binormal, core::vector3df(1, 0, 0));
    EXPECT_EQ(g[2].Tangent, core::vector3df(0, 0, 1));
    EXPECT_EQ(g[2].Binormal, core::vector3df(1, 0, 0));
    ASSERT_EQ(tangents->getIndexCount(), 3u);
    EXPECT_EQ(tangents->getIndices()[0], 2);
    EXPECT_EQ(tangents->getIndices()[1], 1);
    EXPECT_EQ(tangents->getIndices()[2], 0);
    checkMaterial(tangents->getMaterial(), MATERIAL_CASES[1].values, "buffer 2");

    // The label given to ioStaticMesh leaves no trace in the bytes: the expected list begins with
    // the box.
    CVelkSerializer out;
    out.ioStaticMesh("mesh", mesh);
    EXPECT_TRUE(sameBytes(STATIC_MESH, out.getBytes()));
    // The test owns the mesh it was given by readMesh and releases it once the bytes have been
    // compared.
    mesh->drop();
}

// An animated mesh: the reserved field, the speed, one buffer, a root joint and its child with every
// list filled, and a named range. The keys sit at frame 0 and the weights of each vertex add up to 1:
// the engine finishes a skinned mesh by padding key lists to its first and last frame and by scaling
// weights to a sum of 1, and a writer stores what it then holds.
const Fields ANIMATED_MESH =
    Fields{
        {"reserved", "00 00 00 00"},
        {"animation speed (frames per millisecond)", "6f 12 03 3b"},
        {"mesh buffer chunk", "0f 00 <"},
        // The engine finishes a skinned mesh by fitting each buffer's box to its vertices.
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

        {"joint chunk", "21 00 <"},
        {"name", "04 00 00 00 'hips'"},
        {"local matrix",
         "00 00 80 3f 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 00  "
         "00 00 "
         "00 00 00 00 00 00 00 00 80 3f 00 00 00 00  00 00 a0 40 00 00 c0 40 00 00 e0 40 00 00 80 3f"},
        {"global inverse matrix",
         "00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 00  "
         "00 00 "
         "00 00 00 00 00 00 00 00 00 40 00 00 00 00  00 00 a0 c0 00 00 c0 c0 00 00 e0 c0 00 00 80 3f"},
        {"parent joint (root)", "ff ff ff ff"},
        {"attached buffer count", "01 00 00 00"},
        {"attached buffer", "00 00 00 00"},
        {"position key count", "01 00 00 00"},
        {"position key: frame, position", "00 00 00 00  00 00 80 3f 00 00 00 40 00 00 40 40"},
        {"scale key count", "01 00 00 00"},
        {"scale key: frame, scale", "00 00 00 00  00 00 80 40 00 00 a0 40 00 00 c0 40"},
        {"rotation key count", "01 00 00 00"},
        {"rotation key: frame, w, x, y, z", "00 00 00 00  00 00 00 3f 00 00 00 bf 00 00 00 3f 00 00 00 bf"},
        {"weight count", "01 00 00 00"},
        {"weight: buffer, vertex, strength", "00 00  02 00 00 00  00 00 40 3f"},
        {"end of joint chunk", ">"},

        {"joint chunk", "21 00 <"},
        {"name", "05 00 00 00 'spine'"},
        {"local matrix",
         "00 00 80 3f 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 00  "
         "00 00 "
         "00 00 00 00 00 00 00 00 80 3f 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00 00 00 80 3f"},
        {"global inverse matrix",
         "00 00 80 3f 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 00  "
         "00 00 "
         "00 00 00 00 00 00 00 00 80 3f 00 00 00 00  00 00 a0 c0 00 00 e0 c0 00 00 e0 c0 00 00 80 3f"},
        {"parent joint", "00 00 00 00"},
        {"attached buffer count", "00 00 00 00"},
        {"position key count", "00 00 00 00"},
        {"scale key count", "00 00 00 00"},
        {"rotation key count", "00 00 00 00"},
        {"weight count", "01 00 00 00"},
        {"weight: buffer, vertex, strength", "00 00  02 00 00 00  00 00 80 3e"},
        {"end of joint chunk", ">"},

        {"named animation chunk", "22 00 <"},
        {"name", "04 00 00 00 'walk'"},
        {"begin frame", "00 00 00 40"},
        {"end frame", "00 00 c0 41"},
        {"speed (frames per millisecond)", "00 00 00 3e"},
        {"end of named animation chunk", ">"},
    };

// Reads a skinned mesh with two joints and one range, then checks the links between joints as well
// as the plain values, since the file stores a parent as an index and the engine stores children
// as pointers.
TEST_F(GoldenMeshes, AnimatedMeshWithJointsAndANamedRange)
{
    // The record has no enclosing chunk that would give its length, and its buffers, joints and
    // ranges come without counts, so the reader is told how many bytes belong to it.
    const u32 size = static_cast<u32>(golden::bytesOf(ANIMATED_MESH).size());
    CVelkDeserializer* in = reader(ANIMATED_MESH);
    scene::ISkinnedMesh* mesh = in->readSkinnedMesh(size);
    EXPECT_EQ(in->getPosition(), in->getSize());
    in->drop();
    ASSERT_NE(mesh, nullptr);

    // 0.002 has no exact binary form, hence the comparison with a tolerance. It is a speed per
    // millisecond, equal to 2 frames a second.
    EXPECT_FLOAT_EQ(getMeshAnimationSpeed(mesh), 0.002f);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    EXPECT_EQ(mesh->getMeshBuffer(0)->getVertexCount(), 3u);
    EXPECT_EQ(mesh->getMeshBuffer(0)->getIndexCount(), 3u);
    EXPECT_EQ(mesh->getMeshBuffer(0)->getBoundingBox(), core::aabbox3df(0, 0, 0, 1, 2, 0));

    // Joints come in the order of their chunks. The parent fields depend on that order: ff ff ff
    // ff marks the root, and 00 00 00 00 in the second joint means joint 0.
    const core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
    ASSERT_EQ(joints.size(), 2u);
    const scene::ISkinnedMesh::SJoint* hips = joints[0];
    EXPECT_EQ(hips->Name, "hips");
    EXPECT_EQ(hips->LocalMatrix.getTranslation(), core::vector3df(5, 6, 7));
    EXPECT_EQ(hips->GlobalInversedMatrix.getTranslation(), core::vector3df(-5, -6, -7));
    // The inverse of the local matrix, a plain translation, would have 1 here. The 2 therefore
    // shows that the stored matrix is kept and not worked out again.
    EXPECT_EQ(hips->GlobalInversedMatrix[0], 2.0f);
    ASSERT_EQ(hips->Children.size(), 1u);
    EXPECT_EQ(hips->Children[0], joints[1]);
    ASSERT_EQ(hips->AttachedMeshes.size(), 1u);
    EXPECT_EQ(hips->AttachedMeshes[0], 0u);
    ASSERT_EQ(hips->PositionKeys.size(), 1u);
    EXPECT_EQ(hips->PositionKeys[0].frame, 0.0f);
    EXPECT_EQ(hips->PositionKeys[0].position, core::vector3df(1, 2, 3));
    ASSERT_EQ(hips->ScaleKeys.size(), 1u);
    EXPECT_EQ(hips->ScaleKeys[0].frame, 0.0f);
    EXPECT_EQ(hips->ScaleKeys[0].scale, core::vector3df(4, 5, 6));
    ASSERT_EQ(hips->RotationKeys.size(), 1u);
    EXPECT_EQ(hips->RotationKeys[0].frame, 0.0f);
    // The record stores w first, so the four numbers 0.5, -0.5, 0.5, -0.5 have to be assigned as
    // W, X, Y, Z. The alternating signs reveal most shifts by one place.
    EXPECT_EQ(hips->RotationKeys[0].rotation.W, 0.5f);
    EXPECT_EQ(hips->RotationKeys[0].rotation.X, -0.5f);
    EXPECT_EQ(hips->RotationKeys[0].rotation.Y, 0.5f);
    EXPECT_EQ(hips->RotationKeys[0].rotation.Z, -0.5f);
    ASSERT_EQ(hips->Weights.size(), 1u);
    EXPECT_EQ(hips->Weights[0].buffer_id, 0);
    EXPECT_EQ(hips->Weights[0].vertex_id, 2u);
    // Both joints hold a weight for vertex 2, and 0.75 here plus 0.25 for the other joint makes 1,
    // so scaling leaves the two unchanged.
    EXPECT_EQ(hips->Weights[0].strength, 0.75f);

    const scene::ISkinnedMesh::SJoint* spine = joints[1];
    EXPECT_EQ(spine->Name, "spine");
    EXPECT_EQ(spine->LocalMatrix.getTranslation(), core::vector3df(0, 1, 0));
    // The child stands at (0, 1, 0) from a parent at (5, 6, 7), so its global position is (5, 7,
    // 7) and the inverse has the negative of that.
    EXPECT_EQ(spine->GlobalInversedMatrix.getTranslation(), core::vector3df(-5, -7, -7));
    EXPECT_TRUE(spine->Children.empty());
    EXPECT_TRUE(spine->AttachedMeshes.empty());
    // A key list without entries must stay empty when the engine finishes the mesh, or the zero
    // counts would not come back on writing.
    EXPECT_TRUE(spine->PositionKeys.empty());
    ASSERT_EQ(spine->Weights.size(), 1u);
    EXPECT_EQ(spine->Weights[0].vertex_id, 2u);
    EXPECT_EQ(spine->Weights[0].strength, 0.25f);

    ASSERT_EQ(getNamedRangeCount(mesh), 1u);
    // The range is stored as 'walk' and asked for as "WALK", so this also covers a search that
    // ignores case. The name returned keeps its stored spelling.
    const SNamedAnimationRange* walk = findNamedRange(mesh, "WALK", true);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->name, "walk");
    EXPECT_EQ(walk->begin, 2.0f);
    EXPECT_EQ(walk->end, 24.0f);
    EXPECT_EQ(walk->speed, 0.125f);

    // Writes the finished mesh, so whatever the engine changed after reading would appear here as
    // a difference in the bytes.
    EXPECT_TRUE(sameBytes(ANIMATED_MESH, writeSkinnedMeshRecord(mesh)));
    mesh->drop();
}

} // namespace
