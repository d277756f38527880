// How loading grows with the shape of a document, in CPU time against a baseline measured in the same
// run: a scene root with 10,000 children against one with 40,000 (a load linear in the nodes keeps
// the ratio near 4), and 10,000 scenes whose names each claim 100 MB against the same scenes with
// empty names (a claim that costs only the bytes there keeps it near 1). The tests count the work of
// the same loads; this shows what it takes.
//
// usage: record_scaling_bench

#include "BenchSupport.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace irr;

namespace
{

std::vector<u8> wideDocument(IrrlichtDevice* device, u32 children)
{
    velk::CVelkDocument doc(device, nullptr);
    velk::CVelkScene* scene = doc.createScene(velk::VST_3D);
    scene::ISceneManager* smgr = scene->getSceneManager();
    for (u32 i = 0; i < children; ++i)
        (new velk::CVelkDummyTransformationSceneNode(smgr->getRootSceneNode(), smgr, static_cast<s32>(i)))
            ->drop();
    doc.addScene(scene);
    scene->drop();
    velk::CVelkSerializer out;
    doc.serialize(out);
    return out.getBytes();
}

std::vector<u8> namedScenes(u32 scenes, u32 nameLength)
{
    velk::CVelkSerializer out;
    out.writeHeader();
    out.beginChunk(velk::VCID_DOCUMENT);
    for (u32 i = 0; i < scenes; ++i)
    {
        out.beginChunk(velk::VCID_SCENE);
        out.writeInt(velk::VST_3D);
        out.beginChunk(velk::VCID_SCENE_NAME);
        out.writeUInt(nameLength);
        out.endChunk();
        out.endChunk();
    }
    out.endChunk();
    return out.getBytes();
}

// CPU seconds of loading the document, the best of five.
double loadSeconds(IrrlichtDevice* device, const std::vector<u8>& bytes)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run)
    {
        io::IReadFile* file = device->getFileSystem()->createMemoryReadFile(
            const_cast<u8*>(bytes.data()), static_cast<s32>(bytes.size()), "bench.vlkd", false);
        velk::CVelkDocument* doc = new velk::CVelkDocument(device, nullptr);
        const double start = bench::cpuNow();
        doc->load(file);
        best = std::min(best, bench::cpuNow() - start);
        file->drop();
        doc->drop();
    }
    return best;
}

} // namespace

int main()
{
    IrrlichtDevice* device = bench::createNullDevice();
    if (!device)
    {
        std::fprintf(stderr, "record_scaling_bench: no null device\n");
        return 1;
    }
    const double one = loadSeconds(device, wideDocument(device, 10000));
    const double four = loadSeconds(device, wideDocument(device, 40000));
    std::printf("wide tree: %.4f s for 10000 children, %.4f s for 40000, ratio %.2f\n", one, four,
                four / one);
    const double plain = loadSeconds(device, namedScenes(10000, 0));
    const double claimed = loadSeconds(device, namedScenes(10000, velk::VELK_MAX_STRING_LENGTH));
    std::printf("scene names: %.4f s empty, %.4f s claiming 100 MB, ratio %.2f\n", plain, claimed,
                claimed / plain);
    device->drop();
    return 0;
}
