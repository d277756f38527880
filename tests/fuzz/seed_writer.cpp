// Writes the seed corpora of the record fuzz targets from documents: seed_writer OUT DOC.vlkd...
// For each document, OUT/node_record gets each scene graph chunk, OUT/mesh_record each static mesh,
// OUT/skinned_mesh_record each animated mesh, OUT/material_record each distinct material,
// OUT/behaviour_record each behaviour (type, then payload) and OUT/action_record each action list of
// a behaviour. Not run by the tests: the corpora are kept in the tree.
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/nodes/BehaviourRecords.h"
#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeRecords.h"

#include <irrlicht.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace irr;

namespace
{
std::string g_out;
std::string g_name;
int g_count = 0;
// Contents already saved, across all documents and kinds, so that equal records give one seed.
std::set<std::vector<u8>> g_written;

void save(const char* kind, const std::vector<u8>& bytes)
{
    // The insert fails for bytes seen before, so it both tests for and records a duplicate.
    if (bytes.empty() || !g_written.insert(bytes).second)
        return;
    const std::string folder = g_out + "/" + kind;
    // The result is ignored because the folder usually exists from an earlier record.
    mkdir(folder.c_str(), 0755);
    std::ofstream out(folder + "/" + g_name + "-" + std::to_string(++g_count), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Action list chunks inside a behaviour payload: an action list chunk whose content starts with an
// action chunk and that ends inside the payload.
void saveActionLists(const std::vector<u8>& payload)
{
    // Tries every byte offset, as the layout around the lists is not known here. The 12 leaves
    // room for two chunk headers of 6 bytes each.
    for (size_t i = 0; i + 12 <= payload.size(); ++i)
    {
        // A header is a 2-byte id and a 4-byte length, low byte first; the length excludes the
        // header. Bytes 1D 00 0A 00 00 00 mean id 29 with 10 bytes of content, so the chunk ends
        // at i + 16.
        const u32 id = payload[i] | (payload[i + 1] << 8);
        const u32 length = payload[i + 2] | (payload[i + 3] << 8) | (payload[i + 4] << 16) |
                           (static_cast<u32>(payload[i + 5]) << 24);
        const u32 first = payload[i + 6] | (payload[i + 7] << 8);
        if (id == 29 && first == 30 && i + 6 + length <= payload.size())
            save("action_record", std::vector<u8>(payload.begin() + static_cast<long>(i),
                                                  payload.begin() + static_cast<long>(i + 6 + length)));
    }
}

// Saves what one node holds, then calls itself for the children, so starting at the root covers
// the whole scene.
void visit(scene::ISceneNode* node)
{
    if (node->getType() == scene::ESNT_MESH)
    {
        if (scene::IMesh* mesh = static_cast<scene::IMeshSceneNode*>(node)->getMesh())
            save("mesh_record", velk::writeStaticMeshRecord(mesh));
    }
    if (node->getType() == scene::ESNT_ANIMATED_MESH)
    {
        scene::IAnimatedMesh* mesh = static_cast<scene::IAnimatedMeshSceneNode*>(node)->getMesh();
        // The cast below is valid for skinned meshes only; other animated meshes are skipped.
        if (mesh && mesh->getMeshType() == scene::EAMT_SKINNED)
            save("skinned_mesh_record",
                 velk::writeSkinnedMeshRecord(static_cast<scene::ISkinnedMesh*>(mesh)));
    }
    for (u32 i = 0; i < node->getMaterialCount(); ++i)
    {
        velk::CVelkSerializer out;
        // The material reader checks for this chunk header before it reads the body, so the seed
        // must include it.
        out.beginChunk(velk::VCID_MATERIAL);
        velk::describeMaterial(out, node->getMaterial(i));
        out.endChunk();
        save("material_record", out.getBytes());
    }
    for (scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        // Null for an animator without a record, which then gives no seed.
        velk::IVelkSerializationSupport* record = velk::behaviourRecords().recordOf(animator);
        if (!record)
            continue;
        velk::CVelkSerializer out;
        s32 type = velk::behaviourTypeOf(animator);
        // The type comes first and without a chunk header, because the behaviour reader takes it
        // as a plain int to choose what to create.
        out.io("type", type);
        record->serialize(out);
        save("behaviour_record", out.getBytes());
        saveActionLists(out.getBytes());
    }
    for (scene::ISceneNode* child : node->getChildren())
        visit(child);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: seed_writer OUT DOC.vlkd...\n");
        return 2;
    }
    g_out = argv[1];
    mkdir(g_out.c_str(), 0755);
    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_NULL;
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);
    for (int i = 2; i < argc; ++i)
    {
        g_name = argv[i];
        // Reduces "docs/intro.vlkd" to "intro". Without a slash, npos + 1 wraps to 0 and the whole
        // name is kept.
        g_name = g_name.substr(g_name.find_last_of('/') + 1);
        g_name = g_name.substr(0, g_name.find('.'));
        // Numbering starts again for each document, so its files are named intro-1, intro-2 and so
        // on, across all kinds.
        g_count = 0;
        io::IReadFile* file = device->getFileSystem()->createAndOpenFile(argv[i]);
        if (!file)
        {
            std::fprintf(stderr, "seed_writer: cannot read %s\n", argv[i]);
            return 1;
        }
        velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
        document->load(file);
        file->drop();
        for (u32 s = 0; s < document->getSceneCount(); ++s)
        {
            scene::ISceneManager* smgr = document->getScene(static_cast<s32>(s))->getSceneManager();
            if (!smgr)
                continue;
            velk::CVelkSerializer out;
            out.beginChunk(velk::VCID_SCENE_GRAPH);
            velk::describeSceneGraph(out, smgr);
            out.endChunk();
            save("node_record", out.getBytes());
            visit(smgr->getRootSceneNode());
        }
        // Dropped before the device, which it was created with and which serves all documents.
        document->drop();
    }
    device->drop();
    return 0;
}
