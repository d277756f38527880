/*
 * Reads a model file through Assimp and turns it into a static mesh record, a skinned mesh record
 * with named animation ranges, or a JSON list of scene nodes with mesh records beside it. The
 * entry point at the end loads the scene, converts materials and images first, then hands the
 * shared converter to the branch for the requested kind. Triangle splitting, vertex filling and
 * material lookup serve all three. Errors, warnings, files looked for and images gather in one
 * SMeshImport that the helpers hold by reference. Assimp's importer owns the scene, so conversion
 * has to end before it is destroyed.
 */
#include "tools/common/AssimpImport.h"

#include "tools/common/JsonValues.h"

#include "platform/FileReadFile.h"
#include "tools/common/ToolSupport.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/GltfMaterial.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace vlkdtools
{
namespace
{

using namespace irr;

// Frames per second of the timeline that imported animations are laid out on.
constexpr f32 FRAMES_PER_SECOND = 30;
// 16-bit indices reach this many vertices.
constexpr u32 MAX_BUFFER_VERTICES = 65536;
// The engine blends at most this many joints into a vertex.
constexpr size_t MAX_WEIGHTS = 4;

// A translation sits in the last column of Assimp's matrix and lands in r[12], r[13] and r[14],
// where the engine keeps it. No axis is flipped here, because the import steps have already made
// the scene left-handed.
core::matrix4 toEngine(const aiMatrix4x4& m)
{
    // Assimp's matrices act on column vectors, the engine's on row vectors: the same numbers, transposed.
    core::matrix4 r(core::matrix4::EM4CONST_NOTHING);
    const ai_real* rows[4] = {m[0], m[1], m[2], m[3]};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            r[column * 4 + row] = static_cast<f32>(rows[row][column]);
    return r;
}

// The engine's joints turn by the conjugate of Assimp's quaternion.
core::quaternion toEngine(const aiQuaternion& q)
{
    // Negating w alone gives the conjugate with all four signs turned, and a quaternion and its
    // negative are the same rotation.
    core::quaternion r(q.x, q.y, q.z, -q.w);
    r.normalize();
    return r;
}

u32 toByte(float value)
{
    // Written as a negated comparison so that NaN gives 0 too instead of reaching the cast.
    if (!(value > 0))
        return 0;
    // Adding 0.5 rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128. Values of 1 and above
    // saturate.
    return value >= 1 ? 255 : static_cast<u32>(value * 255 + 0.5f);
}

video::SColor toColour(float r, float g, float b, float a)
{
    // SColor takes alpha first.
    return video::SColor(toByte(a), toByte(r), toByte(g), toByte(b));
}

// The name a file is stored under: relative to the document's folder when it lies below it.
std::string storedName(const std::string& path, const std::string& documentFolder)
{
    // The slash belongs to the prefix, so the folder "/a/b" does not claim "/a/bc/x.png", while
    // "/a/b/x.png" becomes "x.png". A path outside the folder, or an empty folder, leaves the path
    // whole.
    const std::string folder = documentFolder + "/";
    if (!documentFolder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    return path;
}

// Assimp's own file access, noting every file its importers open (the file itself, material libraries,
// external buffers) or look for to open.
class CRecordingIOSystem : public Assimp::DefaultIOSystem
{
public:
    explicit CRecordingIOSystem(SMeshImport& result) : m_result(result) {}

    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        // Noted before the open, so that a file which turns out to be missing is recorded as well.
        if (file)
            noteImportFile(m_result, file);
        return Assimp::DefaultIOSystem::Open(file, mode);
    }

private:
    // The importer deletes this object, so the result has to outlive the importer.
    SMeshImport& m_result;
};

std::string nodeName(const aiNode* node)
{
    return node->mName.C_Str();
}

// The images that materials name, read once each and handed to the engine under their stored names.
class CImages
{
public:
    CImages(video::IVideoDriver* driver, const aiScene* scene, const std::string& path,
            const std::string& documentFolder, SMeshImport& result)
        : m_driver(driver), m_scene(scene), m_path(path), m_documentFolder(documentFolder), m_result(result)
    {
    }

    video::ITexture* get(const aiString& reference)
    {
        // The key is the reference as the material spells it, not the resolved path.
        const std::string key = reference.C_Str();
        const auto known = m_known.find(key);
        if (known != m_known.end())
            return known->second;
        video::ITexture* texture = load(key);
        // A null is stored too: an image that cannot be read is tried once and warned about once,
        // however many materials name it.
        m_known[key] = texture;
        return texture;
    }

private:
    // Gets the bytes from the scene itself or from a file on disk, then gives them to the driver
    // under the stored name. Returns null with a warning when any of this fails, and the material
    // then goes on without an image.
    video::ITexture* load(const std::string& reference)
    {
        std::string name;
        std::vector<u8> bytes;
        if (const aiTexture* embedded = m_scene->GetEmbeddedTexture(reference.c_str()))
        {
            // The lookup gives only a pointer, so the image's number is found by comparing
            // pointers. That number goes into the warning and the stored name.
            u32 index = 0;
            while (index < m_scene->mNumTextures && m_scene->mTextures[index] != embedded)
                ++index;
            // A height of 0 marks an image kept as a whole encoded file, and its width is then the
            // size in bytes, as used for `bytes` below. With another height the data is an array
            // of texels.
            if (embedded->mHeight != 0)
            {
                m_result.warnings.push_back("embedded image " + std::to_string(index) +
                                            " is stored as raw texels, which are not read: its material "
                                            "goes without it");
                return nullptr;
            }
            std::string extension;
            for (const char* c = embedded->achFormatHint;
                 *c && c < embedded->achFormatHint + HINTMAXTEXTURELEN; ++c)
            {
                // Only letters and digits pass, so the hint cannot bring a slash or a dot into the
                // stored name. A hint of "PNG" on the first image of "model.glb" gives
                // "model.glb.image0.png".
                if (std::isalnum(static_cast<unsigned char>(*c)))
                    extension += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            }
            // Named after the file and the image's place in it, so a rebuild names it the same.
            name = storedName(m_path, m_documentFolder) + ".image" + std::to_string(index) +
                   (extension.empty() ? "" : "." + extension);
            const u8* data = reinterpret_cast<const u8*>(embedded->pcData);
            bytes.assign(data, data + embedded->mWidth);
        }
        else
        {
            std::string file = reference;
            // References may use backslashes between folders. They are turned before the path is
            // resolved and split, both of which go by slashes.
            std::replace(file.begin(), file.end(), '\\', '/');
            const size_t slash = m_path.find_last_of('/');
            // A path without a slash gives ".", and a file directly below the root keeps "/"
            // instead of an empty folder.
            const std::string folder =
                slash == std::string::npos ? "." : m_path.substr(0, slash == 0 ? 1 : slash);
            // Normalising folds "tex/../a.png" into "a.png", so that the prefix test in storedName
            // sees a plain path.
            file = std::filesystem::path(resolveAgainst(folder, file)).lexically_normal().string();
            std::string error;
            noteImportFile(m_result, file);
            std::optional<std::vector<u8>> read = readWholeFile(file, error);
            // Files made elsewhere often name their images by the maker's own paths; the image is then
            // looked for beside the model.
            const std::string beside = folder + "/" + std::filesystem::path(file).filename().string();
            if (!read && beside != file)
            {
                // The second attempt reports into a string of its own, so the warning keeps the
                // reason why the path named by the material failed.
                std::string ignored;
                noteImportFile(m_result, beside);
                read = readWholeFile(beside, ignored);
                if (read)
                    file = beside;
            }
            if (!read)
            {
                m_result.warnings.push_back("cannot read image " + file + " (" + error +
                                            "): its material goes without it");
                return nullptr;
            }
            name = storedName(file, m_documentFolder);
            bytes = std::move(*read);
        }
        io::IReadFile* file = platform::createMemoryReadFile(bytes, name);
        // The driver may already hold an image under this name from earlier; it is then used as it
        // is and the bytes are not decoded again. The memory file is dropped in both cases.
        video::ITexture* texture = m_driver->findTexture(name.c_str());
        std::string reason;
        if (!texture)
            texture = velk::addTextureFromFile(m_driver, file, name.c_str(), reason);
        file->drop();
        if (!texture)
        {
            m_result.warnings.push_back("cannot read image " + name + " (" + reason +
                                        "): its material goes without it");
            return nullptr;
        }
        // Reached only once the driver has a texture for the name, so images that failed are not
        // stored. The bytes are moved away only after the file reading them was dropped.
        m_result.images.push_back({name, std::move(bytes)});
        return texture;
    }

    video::IVideoDriver* m_driver;
    const aiScene* m_scene;
    std::string m_path;
    std::string m_documentFolder;
    SMeshImport& m_result;
    std::map<std::string, video::ITexture*> m_known;
};

// An engine material and the colour its vertices carry: the engine lights vertex colours, so the base
// colour goes into them.
struct SMaterial
{
    video::SMaterial material;
    // White leaves vertex colours as they are when multiplied in, which is what the fallback
    // material relies on. It stays in floats so that rounding to bytes happens once, after the
    // multiplication.
    video::SColorf tint = video::SColorf(1, 1, 1, 1);
};

u8 toWrap(aiTextureMapMode mode)
{
    switch (mode)
    {
    case aiTextureMapMode_Clamp:
        return video::ETC_CLAMP_TO_EDGE;
    case aiTextureMapMode_Mirror:
        return video::ETC_MIRROR;
    // Decal mode has no case of its own and repeats like plain wrapping.
    default:
        return video::ETC_REPEAT;
    }
}

// Gathers colour, culling, lighting, image and transparency from the keys the source material has;
// a key that is absent leaves the engine's default in place. The image is needed before the
// transparency step, which depends on whether one was loaded.
SMaterial convertMaterial(const aiMaterial* source, CImages& images)
{
    SMaterial result;
    video::SMaterial& material = result.material;
    aiColor4D base(1, 1, 1, 1);
    // Diffuse colour and opacity are looked at only when there is no base colour, whose alpha
    // already says how opaque the material is.
    if (source->Get(AI_MATKEY_BASE_COLOR, base) != AI_SUCCESS)
    {
        aiColor4D diffuse;
        if (source->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
            base = diffuse;
        // Opacity replaces the alpha that came with the diffuse colour and is not multiplied by
        // it: alpha 0.5 with opacity 0.8 gives 0.8.
        float opacity = 1;
        if (source->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS)
            base.a = opacity;
    }
    result.tint = video::SColorf(base.r, base.g, base.b, base.a);
    material.DiffuseColor = toColour(base.r, base.g, base.b, base.a);
    material.AmbientColor = material.DiffuseColor;
    aiColor4D emissive;
    if (source->Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS)
        material.EmissiveColor = toColour(emissive.r, emissive.g, emissive.b, 1);
    int twoSided = 0;
    if (source->Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided)
        material.BackfaceCulling = false;
    int shading = 0;
    // Without lighting the engine shows vertex colours directly, so the tint in the vertices still
    // gives such a material its base colour.
    if (source->Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS && shading == aiShadingMode_Unlit)
        material.Lighting = false;

    video::ITexture* texture = nullptr;
    for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE})
    {
        aiString path;
        aiTextureMapMode modes[3] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
        if (source->GetTextureCount(type) == 0 ||
            source->GetTexture(type, 0, &path, nullptr, nullptr, nullptr, nullptr, modes) != AI_SUCCESS)
            continue;
        // The first type that names an image ends the search, even if that image cannot be read:
        // `texture` is then null and the diffuse image is not tried.
        texture = images.get(path);
        material.TextureLayer[0].Texture = texture;
        material.TextureLayer[0].TextureWrapU = toWrap(modes[0]);
        material.TextureLayer[0].TextureWrapV = toWrap(modes[0]);
        break;
    }

    aiString alphaMode;
    // Without a glTF alpha mode, the base colour's alpha decides. A mode given by the file wins:
    // "OPAQUE" with an alpha of 0.5 matches neither branch below and stays solid.
    std::string mode = base.a < 1 ? "BLEND" : "OPAQUE";
    if (source->Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS)
        mode = alphaMode.C_Str();
    // Blending takes its alpha from the image when one was loaded and from the vertices otherwise,
    // so a material whose image could not be read still blends by the alpha of its base colour.
    if (mode == "MASK")
    {
        // The lookup leaves the variable alone when the key is absent, so glTF's default of 0.5
        // holds.
        float cutoff = 0.5f;
        source->Get(AI_MATKEY_GLTF_ALPHACUTOFF, cutoff);
        material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
        material.MaterialTypeParam = cutoff;
    }
    else if (mode == "BLEND")
        material.MaterialType =
            texture ? video::EMT_TRANSPARENT_ALPHA_CHANNEL : video::EMT_TRANSPARENT_VERTEX_ALPHA;
    return result;
}

// The triangles of a mesh in pieces of at most MAX_BUFFER_VERTICES vertices: `source` maps each
// piece's vertices to the mesh's.
struct SPiece
{
    std::vector<u32> source;
    // Three per triangle; each is a position in `source`, not a vertex number of the mesh.
    std::vector<u16> indices;
};

// Walks the faces once and opens a new piece when the next triangle would not fit. A vertex used
// on both sides of such a break is copied into both pieces. Faces without exactly three corners,
// or with a corner beyond the vertex array, are left out, and a mesh with no usable triangle gives
// no pieces. Vertices that no kept triangle uses are not copied.
std::vector<SPiece> splitTriangles(const aiMesh* mesh, bool mirrored)
{
    std::vector<SPiece> pieces(1);
    std::vector<u32> slot(mesh->mNumVertices, 0);
    // slot[v] counts only while owner[v] is the piece being filled, so neither array has to be
    // cleared when a piece is opened. The largest u32 marks a vertex that no piece has taken yet.
    std::vector<u32> owner(mesh->mNumVertices, std::numeric_limits<u32>::max());
    for (u32 f = 0; f < mesh->mNumFaces; ++f)
    {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        bool valid = true;
        u32 fresh = 0;
        const u32 current = static_cast<u32>(pieces.size() - 1);
        for (u32 k = 0; k < 3; ++k)
        {
            valid = valid && face.mIndices[k] < mesh->mNumVertices;
            // Testing `valid` first keeps an index out of range from reaching `owner`. A vertex
            // repeated within one triangle is counted twice, which can at most open a new piece
            // earlier than necessary.
            fresh += valid && owner[face.mIndices[k]] != current ? 1 : 0;
        }
        if (!valid)
            continue;
        // With 65534 vertices in the piece, a triangle bringing 2 new ones makes 65536 and still
        // fits, its last index being 65535. One bringing 3 makes 65537 and goes to a new piece.
        if (pieces.back().source.size() + fresh > MAX_BUFFER_VERTICES)
            pieces.emplace_back();
        // The reference and the index are taken after the possible emplace_back, which may move
        // the pieces in memory and leaves `current` naming the one before.
        SPiece& piece = pieces.back();
        const u32 index = static_cast<u32>(pieces.size() - 1);
        // A mirroring transform turns the winding of each triangle round. Swapping the last two
        // corners turns it back, so front faces stay clockwise and are not culled.
        const u32 order[2][3] = {{0, 1, 2}, {0, 2, 1}};
        for (u32 k : order[mirrored ? 1 : 0])
        {
            const u32 vertex = face.mIndices[k];
            if (owner[vertex] != index)
            {
                owner[vertex] = index;
                slot[vertex] = static_cast<u32>(piece.source.size());
                piece.source.push_back(vertex);
            }
            piece.indices.push_back(static_cast<u16>(slot[vertex]));
        }
    }
    // Only the first piece can be empty here, when no triangle was usable; a later one receives a
    // triangle as soon as it is opened.
    if (pieces.back().indices.empty())
        pieces.pop_back();
    return pieces;
}

// Fills the vertices of one piece, placed by `transform`.
template <class TVertex>
void fillVertices(const aiMesh* mesh, const SPiece& piece, const core::matrix4& transform,
                  const video::SColorf& tint, TVertex* out)
{
    // Normals go through the inverse transpose, which keeps them perpendicular to the surface
    // under uneven scale: where positions are scaled by (2, 1, 1), the x of a normal is halved.
    core::matrix4 normals(core::matrix4::EM4CONST_NOTHING);
    transform.getInverse(normals);
    normals = normals.getTransposed();
    for (size_t i = 0; i < piece.source.size(); ++i)
    {
        const u32 v = piece.source[i];
        TVertex& vertex = out[i];
        const aiVector3D& p = mesh->mVertices[v];
        vertex.Pos.set(p.x, p.y, p.z);
        transform.transformVect(vertex.Pos);
        if (mesh->HasNormals())
        {
            const aiVector3D& n = mesh->mNormals[v];
            vertex.Normal.set(n.x, n.y, n.z);
            normals.rotateVect(vertex.Normal);
            // The inverse scale changes the length, so the normal is brought back to 1 after the
            // rotation.
            vertex.Normal.normalize();
        }
        // The v coordinate is used as it comes, since the conversion to left-handed axes at import
        // has already flipped it.
        if (mesh->HasTextureCoords(0))
            vertex.TCoords.set(mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y);
        video::SColorf colour = tint;
        if (mesh->HasVertexColors(0))
        {
            const aiColor4D& c = mesh->mColors[0][v];
            // Multiplied as floats and rounded once: a vertex red of 0.5 with a tint of 0.8 gives
            // 0.4, stored as 102.
            colour = video::SColorf(c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a);
        }
        vertex.Color = toColour(colour.r, colour.g, colour.b, colour.a);
        // Has to be decided at compile time, because the standard vertex type has no TCoords2
        // member and the branch would not compile for it.
        if constexpr (std::is_same_v<TVertex, video::S3DVertex2TCoords>)
        {
            if (mesh->HasTextureCoords(1))
                vertex.TCoords2.set(mesh->mTextureCoords[1][v].x, mesh->mTextureCoords[1][v].y);
        }
    }
}

// Takes the sign of the determinant of the upper 3x3 part. A scale of (-1, 1, 1) gives -1 and
// mirrors; (-1, -1, 1) gives 1, which is a half turn. A transform that flattens gives 0 and does
// not count as a mirror.
bool isMirror(const core::matrix4& m)
{
    const core::vector3df x(m[0], m[1], m[2]), y(m[4], m[5], m[6]), z(m[8], m[9], m[10]);
    return x.crossProduct(y).dotProduct(z) < 0;
}

// What the scene's meshes become: materials converted once each.
class CConverter
{
public:
    CConverter(IrrlichtDevice* device, const aiScene* scene, const std::string& path,
               const std::string& documentFolder, SMeshImport& result)
        : m_device(device), m_scene(scene), m_result(result),
          m_images(device->getVideoDriver(), scene, path, documentFolder, result)
    {
        // The list keeps the scene's order without gaps, because material() looks entries up by
        // the scene's own index.
        for (u32 i = 0; i < scene->mNumMaterials; ++i)
            m_materials.push_back(convertMaterial(scene->mMaterials[i], m_images));
        for (u32 i = 0; i < scene->mNumMeshes; ++i)
        {
            if (scene->mMeshes[i]->mNumAnimMeshes > 0)
                result.warnings.push_back("the morph targets of mesh \"" +
                                          std::string(scene->mMeshes[i]->mName.C_Str()) + "\" are ignored");
        }
    }

    const SMaterial& material(const aiMesh* mesh) const
    {
        // Static, so that the returned reference stays valid after the call. A mesh whose index
        // names no material gets the engine's default material and a white tint.
        static const SMaterial fallback;
        return mesh->mMaterialIndex < m_materials.size() ? m_materials[mesh->mMaterialIndex] : fallback;
    }

    // Adds the buffers of `mesh`, placed by `transform`, to a static mesh.
    void addStatic(scene::SMesh* target, const aiMesh* mesh, const core::matrix4& transform) const
    {
        // A mesh may yield several buffers, one for each piece, which then share its material.
        const SMaterial& converted = material(mesh);
        const bool mirrored = isMirror(transform);
        for (const SPiece& piece : splitTriangles(mesh, mirrored))
        {
            scene::IMeshBuffer* buffer = nullptr;
            // A second set of texture coordinates needs the vertex type with room for it; apart
            // from that the two branches do the same work.
            if (mesh->HasTextureCoords(1))
            {
                auto* b = new scene::SMeshBufferLightMap();
                b->Vertices.set_used(static_cast<u32>(piece.source.size()));
                fillVertices(mesh, piece, transform, converted.tint, b->Vertices.pointer());
                b->Indices.set_used(static_cast<u32>(piece.indices.size()));
                std::copy(piece.indices.begin(), piece.indices.end(), b->Indices.pointer());
                buffer = b;
            }
            else
            {
                auto* b = new scene::SMeshBuffer();
                b->Vertices.set_used(static_cast<u32>(piece.source.size()));
                fillVertices(mesh, piece, transform, converted.tint, b->Vertices.pointer());
                b->Indices.set_used(static_cast<u32>(piece.indices.size()));
                std::copy(piece.indices.begin(), piece.indices.end(), b->Indices.pointer());
                buffer = b;
            }
            buffer->getMaterial() = converted.material;
            buffer->recalculateBoundingBox();
            target->addMeshBuffer(buffer);
            // The target holds a reference of its own by now, so this drop leaves it as the only
            // owner.
            buffer->drop();
        }
    }

    std::vector<u8> staticRecord(const std::vector<std::pair<const aiMesh*, core::matrix4>>& meshes,
                                 bool normalizeNormals) const
    {
        // A temporary mesh that exists just to be written into the record; dropping it frees the
        // buffers with it.
        scene::SMesh* mesh = new scene::SMesh();
        for (const auto& placed : meshes)
            addStatic(mesh, placed.first, placed.second);
        // Only ever switches the flag on. Callers ask for it when a node will scale the mesh at
        // run time, which would otherwise change the length of the normals and so the lighting.
        for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
            mesh->getMeshBuffer(i)->getMaterial().NormalizeNormals |= normalizeNormals;
        // Joins the boxes of the buffers, which addStatic has computed already.
        mesh->recalculateBoundingBox();
        std::vector<u8> record = velk::writeStaticMeshRecord(mesh);
        mesh->drop();
        return record;
    }

    IrrlichtDevice* m_device;
    const aiScene* m_scene;
    SMeshImport& m_result;
    CImages m_images;
    std::vector<SMaterial> m_materials;
};

// Walks the tree depth first and lists one entry for each use of a mesh, so a mesh named by two
// nodes appears twice, with two transforms.
void collectPlaced(const aiScene* scene, const aiNode* node, const core::matrix4& parent,
                   std::vector<std::pair<const aiMesh*, core::matrix4>>& out, u32 depth)
{
    // Bounds the recursion, and with it the stack: the root has depth 0, and nodes deeper than
    // 1000 are not visited.
    if (depth > 1000)
        return;
    // The engine's product applies its right side first, so a vertex goes through the node's own
    // transform and then through its parents'.
    const core::matrix4 global = parent * toEngine(node->mTransformation);
    for (u32 i = 0; i < node->mNumMeshes; ++i)
    {
        // An index that names no mesh of the scene is passed over.
        if (node->mMeshes[i] < scene->mNumMeshes)
            out.push_back({scene->mMeshes[node->mMeshes[i]], global});
    }
    for (u32 i = 0; i < node->mNumChildren; ++i)
        collectPlaced(scene, node->mChildren[i], global, out, depth + 1);
}

// ---- skinned meshes ----

class CSkinBuilder
{
public:
    CSkinBuilder(const CConverter& converter, scene::ISkinnedMesh* mesh)
        : m_converter(converter), m_scene(converter.m_scene), m_mesh(mesh)
    {
    }

    // The joints have to come first: addMeshes finds them by node and by bone name and needs their
    // global transforms, and addAnimations finds them by channel name.
    void build(SMeshImport& result)
    {
        addJoint(m_scene->mRootNode, nullptr, core::matrix4(), 0);
        addMeshes(m_scene->mRootNode, 0);
        // One warning with the total over all meshes. Its text spells out the 4 of MAX_WEIGHTS.
        if (m_reducedVertices > 0)
            result.warnings.push_back(std::to_string(m_reducedVertices) +
                                      " vertices are moved by more than 4 joints: the 4 strongest are kept");
        addAnimations(result);
    }

private:
    void addJoint(const aiNode* node, scene::ISkinnedMesh::SJoint* parent, const core::matrix4& parentGlobal,
                  u32 depth)
    {
        if (depth > 1000)
            return;
        // Every visited node becomes a joint, whether or not a bone names it: a mesh without bones
        // hangs on its node's joint, and the nodes between bones keep their transforms in the
        // chain.
        scene::ISkinnedMesh::SJoint* joint = m_mesh->addJoint(parent);
        joint->Name = node->mName.C_Str();
        joint->LocalMatrix = toEngine(node->mTransformation);
        m_joints[node] = joint;
        m_global[node] = parentGlobal * joint->LocalMatrix;
        // Nodes of the same name are all kept, but a lookup by a bone's or channel's name reaches
        // just one of their joints.
        m_byName.insert({nodeName(node), joint});
        m_rest[joint] = node;
        // m_global[node] is handed down by reference while the calls add entries to the same map;
        // std::map leaves references to existing elements valid.
        for (u32 i = 0; i < node->mNumChildren; ++i)
            addJoint(node->mChildren[i], joint, m_global[node], depth + 1);
    }

    void addMeshes(const aiNode* node, u32 depth)
    {
        if (depth > 1000)
            return;
        for (u32 i = 0; i < node->mNumMeshes; ++i)
        {
            if (node->mMeshes[i] < m_scene->mNumMeshes)
                addMesh(node, m_scene->mMeshes[node->mMeshes[i]]);
        }
        for (u32 i = 0; i < node->mNumChildren; ++i)
            addMeshes(node->mChildren[i], depth + 1);
    }

    void addMesh(const aiNode* node, const aiMesh* mesh)
    {
        // Skinned vertices stand where the joints' bind matrices expect them; the others follow their node.
        const core::matrix4 transform = mesh->HasBones() ? core::matrix4() : m_global[node];
        // Lists the joints that move each vertex, by the mesh's own vertex numbers. A vertex
        // copied into two pieces finds its influences here both times.
        std::vector<std::vector<std::pair<scene::ISkinnedMesh::SJoint*, f32>>> weights(mesh->mNumVertices);
        if (mesh->HasBones())
        {
            for (u32 b = 0; b < mesh->mNumBones; ++b)
            {
                const aiBone* bone = mesh->mBones[b];
                const auto joint = m_byName.find(bone->mName.C_Str());
                // A bone that matches no node moves nothing; reduce then scales the other
                // influences of its vertices up to 1.
                if (joint == m_byName.end())
                    continue;
                // The offset matrix leads from the mesh's space to the bone's at bind time, which
                // is the inverse the engine multiplies with the joint's animated transform.
                joint->second->GlobalInversedMatrix = toEngine(bone->mOffsetMatrix);
                for (u32 w = 0; w < bone->mNumWeights; ++w)
                {
                    const aiVertexWeight& weight = bone->mWeights[w];
                    // Influences of zero are dropped early, as are vertex numbers beyond
                    // `weights`.
                    if (weight.mVertexId < mesh->mNumVertices && weight.mWeight > 0)
                        weights[weight.mVertexId].push_back({joint->second, weight.mWeight});
                }
            }
            for (auto& list : weights)
                reduce(list);
        }
        else
        {
            // A mesh without bones is tied to its node's joint with full weight, so it moves
            // rigidly when that node is animated.
            scene::ISkinnedMesh::SJoint* joint = m_joints[node];
            // Identity is taken to mean not yet set; a matrix that a bone supplied earlier is
            // kept. The vertices already stand in their global place, so the inverse of the rest
            // transform cancels out at rest and only movement shows.
            if (joint->GlobalInversedMatrix.isIdentity())
                m_global[node].getInverse(joint->GlobalInversedMatrix);
            for (auto& list : weights)
                list.push_back({joint, 1.0f});
        }

        const SMaterial& converted = m_converter.material(mesh);
        for (const SPiece& piece : splitTriangles(mesh, isMirror(transform)))
        {
            scene::SSkinMeshBuffer* buffer = m_mesh->addMeshBuffer();
            // Read after the buffer was added, so it is the new buffer's position, by which the
            // weights name it.
            const u16 bufferIndex = static_cast<u16>(m_mesh->getMeshBuffers().size() - 1);
            // Skinned buffers are filled with standard vertices only, so a second set of texture
            // coordinates is not carried over.
            buffer->Vertices_Standard.set_used(static_cast<u32>(piece.source.size()));
            fillVertices(mesh, piece, transform, converted.tint, buffer->Vertices_Standard.pointer());
            buffer->Indices.set_used(static_cast<u32>(piece.indices.size()));
            std::copy(piece.indices.begin(), piece.indices.end(), buffer->Indices.pointer());
            buffer->Material = converted.material;
            buffer->recalculateBoundingBox();
            // Weights count vertices within the buffer, while `weights` goes by the mesh's
            // numbers; piece.source leads from one to the other.
            for (u32 i = 0; i < piece.source.size(); ++i)
            {
                for (const auto& influence : weights[piece.source[i]])
                {
                    scene::ISkinnedMesh::SWeight* weight = m_mesh->addWeight(influence.first);
                    weight->buffer_id = bufferIndex;
                    weight->vertex_id = i;
                    weight->strength = influence.second;
                }
            }
        }
    }

    // Keeps the 4 strongest influences, scaled to add up to 1.
    void reduce(std::vector<std::pair<scene::ISkinnedMesh::SJoint*, f32>>& list)
    {
        if (list.size() > MAX_WEIGHTS)
        {
            // A stable sort keeps influences of equal strength in the file's order, so a rebuild
            // picks the same four.
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            list.resize(MAX_WEIGHTS);
            ++m_reducedVertices;
        }
        f32 sum = 0;
        for (const auto& influence : list)
            sum += influence.second;
        // Strengths of 0.4, 0.3, 0.1, 0.1 and 0.1 lose the last one and are divided by 0.9, giving
        // about 0.44, 0.33, 0.11 and 0.11. A vertex that no joint moves has an empty list and a
        // sum of 0, and skips the division.
        if (sum > 0)
            for (auto& influence : list)
                influence.second /= sum;
    }

    // Turns ticks into frames from the start of the animation's range: 50 ticks at 25 a second are
    // 2 seconds or 60 frames, so with `begin` at 61 the result is 121.
    static f32 frameOf(double time, double ticksPerSecond, f32 begin)
    {
        return begin + static_cast<f32>(time / ticksPerSecond * FRAMES_PER_SECOND);
    }

    // Lays all animations one after another on a single timeline, since a joint has one list of
    // keys for each of position, rotation and scale. Each animation becomes a named range of
    // frames.
    void addAnimations(SMeshImport& result)
    {
        // Which parts of which joints any animation moves: an animation that leaves them alone holds
        // them at rest over its range.
        struct SChannels
        {
            bool position = false, rotation = false, scale = false;
        };
        std::map<scene::ISkinnedMesh::SJoint*, SChannels> moved;
        // A pass of its own, because an early animation has to hold still the parts that only a
        // later one moves.
        for (u32 a = 0; a < m_scene->mNumAnimations; ++a)
        {
            const aiAnimation* animation = m_scene->mAnimations[a];
            if (animation->mNumMorphMeshChannels > 0 || animation->mNumMeshChannels > 0)
                result.warnings.push_back("the morph and mesh channels of animation " + std::to_string(a) +
                                          " are ignored");
            for (u32 c = 0; c < animation->mNumChannels; ++c)
            {
                const aiNodeAnim* channel = animation->mChannels[c];
                const auto joint = m_byName.find(channel->mNodeName.C_Str());
                if (joint == m_byName.end())
                    continue;
                SChannels& parts = moved[joint->second];
                parts.position |= channel->mNumPositionKeys > 0;
                parts.rotation |= channel->mNumRotationKeys > 0;
                parts.scale |= channel->mNumScalingKeys > 0;
            }
        }

        f32 begin = 0;
        for (u32 a = 0; a < m_scene->mNumAnimations; ++a)
        {
            const aiAnimation* animation = m_scene->mAnimations[a];
            // A file that gives no rate has 0 here; 25 stands in, which also keeps frameOf from
            // dividing by zero.
            const double ticks = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
            // A negative duration counts as 0, so the range never ends before it begins.
            const f32 end = frameOf(std::max(0.0, animation->mDuration), ticks, begin);
            std::map<scene::ISkinnedMesh::SJoint*, SChannels> given;
            for (u32 c = 0; c < animation->mNumChannels; ++c)
            {
                const aiNodeAnim* channel = animation->mChannels[c];
                const auto found = m_byName.find(channel->mNodeName.C_Str());
                if (found == m_byName.end())
                    continue;
                scene::ISkinnedMesh::SJoint* joint = found->second;
                SChannels& parts = given[joint];
                // The first channel for a joint's position wins. The keys of a second one would
                // start again from `begin` and break the rising order of frames; rotation and
                // scale below follow the same rule.
                if (channel->mNumPositionKeys > 0 && !parts.position)
                {
                    parts.position = true;
                    addKeys(channel->mPositionKeys, channel->mNumPositionKeys, ticks, begin, end,
                            [&](f32 frame, const aiVector3D& v)
                            {
                                auto* key = m_mesh->addPositionKey(joint);
                                key->frame = frame;
                                key->position.set(v.x, v.y, v.z);
                            });
                }
                if (channel->mNumRotationKeys > 0 && !parts.rotation)
                {
                    parts.rotation = true;
                    addKeys(channel->mRotationKeys, channel->mNumRotationKeys, ticks, begin, end,
                            [&](f32 frame, const aiQuaternion& q)
                            {
                                auto* key = m_mesh->addRotationKey(joint);
                                key->frame = frame;
                                key->rotation = toEngine(q);
                            });
                }
                if (channel->mNumScalingKeys > 0 && !parts.scale)
                {
                    parts.scale = true;
                    addKeys(channel->mScalingKeys, channel->mNumScalingKeys, ticks, begin, end,
                            [&](f32 frame, const aiVector3D& v)
                            {
                                auto* key = m_mesh->addScaleKey(joint);
                                key->frame = frame;
                                key->scale.set(v.x, v.y, v.z);
                            });
                }
            }
            // Indexing `given` creates an empty entry for a joint this animation does not name, so
            // all its parts that move elsewhere are held.
            for (const auto& joint : moved)
                holdAtRest(joint.first, joint.second, given[joint.first], begin, end);
            std::string name = animation->mName.C_Str();
            if (name.empty())
                name = "animation" + std::to_string(a);
            velk::addNamedRange(m_mesh, name.c_str(), begin, end);
            // Starts the next range at a whole frame with a gap of at least one: an end of 60.5
            // gives 62. The blend from one animation's last pose to the next one's first falls
            // into the gap, outside both ranges.
            begin = std::ceil(end) + 1;
        }
    }

    // The keys of one channel, with the first and last held out to the range's ends.
    template <class TKey, class TAdd>
    static void addKeys(const TKey* keys, u32 count, double ticks, f32 begin, f32 end, TAdd add)
    {
        // keys[0] is read unchecked, so callers make sure that there is a key. At 25 ticks a
        // second a first key at tick 5 falls 6 frames into the range; its value is also set at
        // `begin`, or the engine would blend towards it from the animation before.
        const f32 first = frameOf(keys[0].mTime, ticks, begin);
        if (first > begin)
            add(begin, keys[0].mValue);
        f32 last = begin;
        for (u32 k = 0; k < count; ++k)
        {
            // Keys out of order would play backwards: they are left out.
            const f32 frame = std::max(frameOf(keys[k].mTime, ticks, begin), last);
            // Frames 61, 70, 65, 80 show the rule: 65 is raised to 70 by the max above, is then
            // not later than `last`, and is skipped, while 80 is kept. The first key is exempt,
            // because it may fall exactly on `begin`, where `last` starts.
            if (k > 0 && frame <= last)
                continue;
            add(frame, keys[k].mValue);
            last = frame;
        }
        if (last < end)
            add(end, keys[count - 1].mValue);
    }

    // Writes the node's rest value at both ends of the range for each part that other animations
    // move and this one does not. Without these keys the engine would blend between the
    // neighbouring animations' keys across the range. The channel type is a template parameter
    // because SChannels is local to addAnimations.
    template <class TChannels>
    void holdAtRest(scene::ISkinnedMesh::SJoint* joint, const TChannels& moved, const TChannels& given,
                    f32 begin, f32 end)
    {
        aiVector3D scaling, position;
        aiQuaternion rotation;
        m_rest[joint]->mTransformation.Decompose(scaling, rotation, position);
        for (const f32 frame : {begin, end})
        {
            if (moved.position && !given.position)
            {
                auto* key = m_mesh->addPositionKey(joint);
                key->frame = frame;
                key->position.set(position.x, position.y, position.z);
            }
            if (moved.rotation && !given.rotation)
            {
                auto* key = m_mesh->addRotationKey(joint);
                key->frame = frame;
                key->rotation = toEngine(rotation);
            }
            if (moved.scale && !given.scale)
            {
                auto* key = m_mesh->addScaleKey(joint);
                key->frame = frame;
                key->scale.set(scaling.x, scaling.y, scaling.z);
            }
        }
    }

    const CConverter& m_converter;
    const aiScene* m_scene;
    scene::ISkinnedMesh* m_mesh;
    std::map<const aiNode*, scene::ISkinnedMesh::SJoint*> m_joints;
    // The nodes' transforms at rest, with all parents applied.
    std::map<const aiNode*, core::matrix4> m_global;
    std::multimap<std::string, scene::ISkinnedMesh::SJoint*> m_byName;
    // Leads back from a joint to its node, whose transform supplies the rest pose.
    std::map<scene::ISkinnedMesh::SJoint*, const aiNode*> m_rest;
    u32 m_reducedVertices = 0;
};

// ---- scenes ----

Json numbers(const core::vector3df& v)
{
    return Json::array({floatToJson(v.X), floatToJson(v.Y), floatToJson(v.Z)});
}

Json floatColour(const aiColor3D& c)
{
    // Light colours may exceed 1 (glTF's intensities); the engine saturates them.
    return Json{
        {"red", floatToJson(c.r)}, {"green", floatToJson(c.g)}, {"blue", floatToJson(c.b)}, {"alpha", 1}};
}

class CSceneBuilder
{
public:
    CSceneBuilder(const CConverter& converter, const std::string& path, SMeshImport& result)
        : m_converter(converter), m_scene(converter.m_scene), m_result(result),
          // glTF's cameras and lights stand at their node's origin; Assimp copies the node's place
          // into them as well.
          m_nodePlaced(hasExtension(path, ".gltf") || hasExtension(path, ".glb"))
    {
        // Assimp ties cameras and lights to nodes by name alone, so they are indexed by name for
        // describe to find on its way through the tree.
        for (u32 i = 0; i < m_scene->mNumCameras; ++i)
            m_cameras.insert({m_scene->mCameras[i]->mName.C_Str(), m_scene->mCameras[i]});
        for (u32 i = 0; i < m_scene->mNumLights; ++i)
            m_lights.insert({m_scene->mLights[i]->mName.C_Str(), m_scene->mLights[i]});
    }

    // Gives an array in both cases: the children of a root that adds nothing, or the root as the
    // only entry. Leaving out the root is harmless to the others' places, since its transform is
    // the identity.
    Json build()
    {
        Json nodes = Json::array();
        const aiNode* root = m_scene->mRootNode;
        // A root that only gathers the scene's nodes adds nothing of its own.
        if (root->mTransformation.IsIdentity() && root->mNumMeshes == 0 && !m_cameras.count(nodeName(root)) &&
            !m_lights.count(nodeName(root)))
        {
            for (u32 i = 0; i < root->mNumChildren; ++i)
                nodes.push_back(describe(root->mChildren[i], core::matrix4(), 0));
        }
        else
            nodes.push_back(describe(root, core::matrix4(), 0));
        return nodes;
    }

private:
    // Places `node` by `local`: position, rotation and scale when they say it exactly, else through a
    // transformation node.
    static Json placed(Json node, const core::matrix4& local)
    {
        const core::vector3df position = local.getTranslation();
        const core::vector3df rotation = local.getRotationDegrees();
        const core::vector3df scale = local.getScale();
        // Puts the three parts together again and compares. A sheared matrix also yields a
        // position, rotation and scale, but they do not multiply back to it.
        core::matrix4 rebuilt;
        rebuilt.setRotationDegrees(rotation);
        rebuilt.setTranslation(position);
        core::matrix4 scaling;
        scaling.setScale(scale);
        rebuilt *= scaling;
        // A mirroring transform goes into a transformation node whatever its parts would give.
        bool exact = !isMirror(local);
        // The tolerance is relative for large entries and absolute for small ones: an entry of 250
        // may be off by 0.025, one of 0.5 by 0.0001.
        for (int i = 0; i < 16 && exact; ++i)
            exact = std::fabs(rebuilt[i] - local[i]) <= 1e-4f * std::max(1.0f, std::fabs(local[i]));
        if (exact)
        {
            // Parts that change nothing are left out of the description.
            if (!position.equals(core::vector3df(0, 0, 0)))
                node["position"] = numbers(position);
            if (!rotation.equals(core::vector3df(0, 0, 0)))
                node["rotation"] = numbers(rotation);
            if (!scale.equals(core::vector3df(1, 1, 1)))
                node["scale"] = numbers(scale);
            return node;
        }
        // The outer node carries the full matrix and has the given node as its only child.
        // describe depends on this shape to find the inner node again.
        Json wrapper = {{"type", "vdyt"}, {"name", node.value("name", "")}, {"children", Json::array()}};
        wrapper["payload"]["matrix"] = Json::array();
        for (int i = 0; i < 16; ++i)
            wrapper["payload"]["matrix"].push_back(floatToJson(local[i]));
        wrapper["children"].push_back(std::move(node));
        return wrapper;
    }

    // Makes a mesh node, a lone camera or light, or a bare transformation node, tried in that
    // order, and hangs the children below it. Nodes are placed relative to their parent; the
    // global transform is passed along only because a camera's target is given in world
    // coordinates.
    Json describe(const aiNode* node, const core::matrix4& parentGlobal, u32 depth)
    {
        const std::string name = nodeName(node);
        const core::matrix4 local = toEngine(node->mTransformation);
        const core::matrix4 global = parentGlobal * local;
        Json children = Json::array();
        if (depth < 1000)
        {
            for (u32 i = 0; i < node->mNumChildren; ++i)
                children.push_back(describe(node->mChildren[i], global, depth + 1));
        }
        else if (node->mNumChildren > 0)
            m_result.warnings.push_back("nodes below \"" + name + "\" are nested too deep and left out");

        // A camera or light that shares its node with a mesh goes below it.
        std::vector<Json> extras;
        if (const auto camera = m_cameras.find(name); camera != m_cameras.end())
            extras.push_back(describeCamera(name, camera->second, global));
        if (const auto light = m_lights.find(name); light != m_lights.end())
            extras.push_back(describeLight(name, light->second));

        Json result;
        if (node->mNumMeshes > 0)
        {
            std::vector<std::pair<const aiMesh*, core::matrix4>> meshes;
            for (u32 i = 0; i < node->mNumMeshes; ++i)
            {
                // The identity, because the JSON node carries the transform; placing the vertices
                // as well would apply it twice.
                if (node->mMeshes[i] < m_scene->mNumMeshes)
                    meshes.push_back({m_scene->mMeshes[node->mMeshes[i]], core::matrix4()});
            }
            const core::vector3df scale = local.getScale();
            // The number is the record's place in sceneMeshes, so the name has to be made before
            // the record is added. The children were described earlier, so their meshes have the
            // lower numbers.
            const std::string file = "#mesh" + std::to_string(m_result.sceneMeshes.size());
            m_result.sceneMeshes.push_back(
                m_converter.staticRecord(meshes, !scale.equals(core::vector3df(1, 1, 1))));
            result = {{"type", "vmsh"}, {"name", textToJson(name)}};
            result["payload"]["mesh"]["mesh"]["file"] = file;
            result = placed(std::move(result), local);
        }
        else if (extras.size() == 1)
        {
            // The camera or light is the node itself.
            Json& only = extras.front();
            core::matrix4 own = local;
            // "turn" is a private note from describeLight and has to be erased before the node
            // goes into the result.
            if (only.contains("turn"))
            {
                core::matrix4 turn;
                turn.setRotationDegrees(core::vector3df(
                    only["turn"][0].get<f32>(), only["turn"][1].get<f32>(), only["turn"][2].get<f32>()));
                // The light's own turn applies first, then the node's transform.
                own = local * turn;
                only.erase("turn");
            }
            result = placed(std::move(only), own);
            extras.clear();
        }
        else
        {
            // Also taken by a node that has both a camera and a light: neither can be the node
            // itself, so both go below it.
            result = {{"type", "vdyt"}, {"name", textToJson(name)}};
            result["payload"]["matrix"] = Json::array();
            for (int i = 0; i < 16; ++i)
                result["payload"]["matrix"].push_back(floatToJson(local[i]));
        }
        // A bare transformation node has no children at this point, so only a wrapper made by
        // placed passes the test below.
        Json* parent = &result;
        // A node wrapped for its transformation keeps its children on the node itself.
        if (result["type"] == "vdyt" && result.contains("children") && !result["children"].empty())
            parent = &result["children"][0];
        for (Json& extra : extras)
        {
            if (extra.contains("turn"))
            {
                core::matrix4 turn;
                turn.setRotationDegrees(core::vector3df(
                    extra["turn"][0].get<f32>(), extra["turn"][1].get<f32>(), extra["turn"][2].get<f32>()));
                extra.erase("turn");
                extra = placed(std::move(extra), turn);
            }
            // Added at the front, so these come before the node's own children, and a light before
            // a camera when there are both.
            children.insert(children.begin(), std::move(extra));
        }
        if (!children.empty())
            (*parent)["children"] = std::move(children);
        return result;
    }

    // Cameras and lights of Assimp's files keep the right-handed axes: z turns round here.
    static core::vector3df leftHanded(const aiVector3D& v) { return core::vector3df(v.x, v.y, -v.z); }

    Json describeCamera(const std::string& name, const aiCamera* camera, const core::matrix4& global)
    {
        Json node = {{"type", "vcam"}, {"name", textToJson(name)}};
        core::vector3df eye = m_nodePlaced ? core::vector3df(0, 0, 0) : leftHanded(camera->mPosition);
        core::vector3df look = leftHanded(camera->mLookAt);
        core::vector3df up = leftHanded(camera->mUp);
        // The target lies one look vector away from the eye. It is transformed as a point and the
        // up vector only as a direction, so the node's position does not bend it. For a node moved
        // to (5, 0, 0), an eye at the origin looking along (0, 0, 1) gives the target (5, 0, 1).
        core::vector3df target = eye + look;
        global.transformVect(target);
        global.rotateVect(up);
        if (!eye.equals(core::vector3df(0, 0, 0)))
            node["position"] = numbers(eye);
        Json& payload = node["payload"];
        // The camera's target is a point of the world: the importing node is taken to stand at the origin.
        payload["target"] = numbers(target);
        payload["upVector"] = numbers(up.normalize());
        // An aspect of 0 means that none is known: the 1 serves only the division below, and no
        // aspect ratio is written.
        const f32 aspect = camera->mAspect > 0 ? camera->mAspect : 1;
        if (camera->mHorizontalFOV > 0)
            payload["fieldOfView"] = floatToJson(camera->mHorizontalFOV / aspect);
        else
            m_result.warnings.push_back("camera \"" + name +
                                        "\" is orthographic: it is shown in perspective");
        if (camera->mAspect > 0)
            payload["aspectRatio"] = floatToJson(camera->mAspect);
        payload["nearValue"] = floatToJson(camera->mClipPlaneNear);
        payload["farValue"] = floatToJson(camera->mClipPlaneFar);
        return node;
    }

    Json describeLight(const std::string& name, const aiLight* light)
    {
        Json node = {{"type", "vlgh"}, {"name", textToJson(name)}};
        Json& payload = node["payload"];
        switch (light->mType)
        {
        case aiLightSource_SPOT:
            payload["type"] = 1;
            break;
        case aiLightSource_DIRECTIONAL:
            payload["type"] = 2;
            break;
        case aiLightSource_POINT:
            // No type is written for a point light, nor for the kinds that become one, so the
            // reader's default has to be a point light.
            break;
        default:
            m_result.warnings.push_back("light \"" + name +
                                        "\" is of a kind the engine lacks: it becomes a point light");
        }
        payload["diffuseColor"] = floatColour(light->mColorDiffuse);
        payload["specularColor"] = floatColour(light->mColorSpecular);
        // The engine's lights shine along their node's z axis.
        const core::vector3df direction = leftHanded(light->mDirection);
        if (light->mType == aiLightSource_SPOT || light->mType == aiLightSource_DIRECTIONAL)
        {
            // Gives the angles that turn the z axis into the direction: (1, 0, 0) becomes (0, 90,
            // 0). They are kept apart from "rotation" because describe still has to combine them
            // with the node's transform.
            const core::vector3df turn = direction.getHorizontalAngle();
            node["turn"] = Json::array({turn.X, turn.Y, turn.Z});
        }
        const core::vector3df position =
            m_nodePlaced ? core::vector3df(0, 0, 0) : leftHanded(light->mPosition);
        if (!position.equals(core::vector3df(0, 0, 0)))
            node["position"] = numbers(position);
        return node;
    }

    const CConverter& m_converter;
    const aiScene* m_scene;
    SMeshImport& m_result;
    std::multimap<std::string, const aiCamera*> m_cameras;
    std::multimap<std::string, const aiLight*> m_lights;
    bool m_nodePlaced;
};

} // namespace

// Fills `result` for the requested kind. A failure is reported through result.error alone; files
// noted and warnings gathered up to then stay in the result.
void importWithAssimp(IrrlichtDevice* device, const std::string& path, EMeshKind kind,
                      const std::string& documentFolder, SMeshImport& result)
{
    Assimp::Importer importer;
    // The importer owns its file access from here on.
    importer.SetIOHandler(new CRecordingIOSystem(result));
    // Points and lines have no place in a mesh of triangles.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // The engine's axes are left-handed, its front faces clockwise, its images start at the top.
    const unsigned steps = aiProcess_ConvertToLeftHanded | aiProcess_Triangulate | aiProcess_SortByPType |
                           aiProcess_JoinIdenticalVertices | aiProcess_GenNormals |
                           aiProcess_ValidateDataStructure;
    // The file access and the property have to be set before this call, which reads and
    // post-processes in one go. The scene it returns belongs to the importer.
    const aiScene* scene = importer.ReadFile(path, steps);
    if (!scene || !scene->mRootNode)
    {
        const char* message = importer.GetErrorString();
        result.error = std::string("Assimp cannot read this file") +
                       (message && *message ? ": " + std::string(message) : "");
        return;
    }
    // Assimp sets this flag on files without meshes. A scene may still consist of cameras, lights
    // and empty nodes, so only the mesh kinds stop here.
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) && kind != EMeshKind::Scene)
    {
        result.error = "Assimp read no mesh from this file";
        return;
    }
    // The constructor already reads all images and converts all materials, so their warnings
    // appear even if no mesh is found afterwards.
    CConverter converter(device, scene, path, documentFolder, result);
    if (kind == EMeshKind::Static)
    {
        std::vector<std::pair<const aiMesh*, core::matrix4>> meshes;
        collectPlaced(scene, scene->mRootNode, core::matrix4(), meshes, 0);
        if (meshes.empty())
        {
            result.error = "the file holds no mesh";
            return;
        }
        // The transforms are worked into the vertices and the normals brought back to length 1, so
        // the material need not normalise them.
        result.record = converter.staticRecord(meshes, false);
    }
    else if (kind == EMeshKind::Skinned)
    {
        scene::ISkinnedMesh* mesh = device->getSceneManager()->createSkinnedMesh();
        CSkinBuilder(converter, mesh).build(result);
        if (mesh->getMeshBuffers().empty())
            result.error = "the file holds no mesh";
        else
        {
            // The speed is in frames per millisecond: 30 / 1000 = 0.03, which matches the timeline
            // that addAnimations laid out.
            velk::setMeshAnimationSpeed(mesh, FRAMES_PER_SECOND / 1000);
            result.record = velk::writeSkinnedMeshRecord(mesh);
        }
        // Runs whether or not a record was written, and before the drop, which may free the mesh.
        velk::forgetSkinnedMesh(mesh);
        mesh->drop();
    }
    else
        result.sceneNodes = CSceneBuilder(converter, path, result)
                                .build()
                                .dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vlkdtools
