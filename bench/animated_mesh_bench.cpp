// What the product's animated mesh node costs against the engine's own: two scenes of 100 skinned
// characters each (the same mesh, different ranges and speeds), one of product nodes and one of the
// engine's nodes, drawn in turns on the null driver. Prints the CPU time per frame of each and their
// ratio.
//
// usage: animated_mesh_bench [CHARACTER.b3d] [FRAMES]

#include "BenchSupport.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/nodes/CVelkAnimatedMeshSceneNode.h"
#include "velklib/services/CStrovServices.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace irr;

namespace
{
constexpr int CHARACTERS = 100;
constexpr int ROUNDS = 5;

struct SRange
{
    const char* name;
    s32 begin;
    s32 end;
};

// The ranges the character's game plays.
const SRange RANGES[] = {{"stand", 0, 79},   {"sit", 81, 160},   {"lay", 162, 166},
                         {"walk", 168, 187}, {"mine", 189, 198}, {"walk_mine", 200, 219}};

// Character i: its place in a 10 x 10 grid, its range and its speed in frames per millisecond.
core::vector3df placeOf(int i)
{
    return core::vector3df(static_cast<f32>(i % 10) * 12.0f - 54.0f, 0, static_cast<f32>(i / 10) * 12.0f);
}

f32 speedOf(int i)
{
    return 0.015f + 0.0025f * static_cast<f32>(i % 11);
}

scene::ISceneManager* sceneWithCamera(scene::ISceneManager* base)
{
    scene::ISceneManager* smgr = base->createNewSceneManager(false);
    smgr->addCameraSceneNode(nullptr, core::vector3df(0, 60, -60), core::vector3df(0, 0, 50));
    return smgr;
}

// Triangles drawn in one frame: both scenes must draw all their characters for the times to compare.
u32 trianglesDrawn(IrrlichtDevice* device, scene::ISceneManager* smgr)
{
    video::IVideoDriver* driver = device->getVideoDriver();
    driver->beginScene();
    smgr->drawAll();
    driver->endScene();
    return driver->getPrimitiveCountDrawn();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path =
        argc > 1
            ? argv[1]
            : bench::assetFile("games/minetest/games/minetest_game/mods/player_api/models/character.b3d");
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;

    IrrlichtDevice* device = bench::createNullDevice(1000);
    if (!device)
        return 1;
    strov::CStrovServices* services = new strov::CStrovServices(device, nullptr);

    scene::IAnimatedMesh* mesh = device->getSceneManager()->getMesh(path.c_str());
    if (!mesh || mesh->getMeshType() != scene::EAMT_SKINNED)
    {
        std::fprintf(stderr, "animated_mesh_bench: %s is not a skinned mesh the engine loads\n",
                     path.c_str());
        services->drop();
        device->drop();
        return 1;
    }
    scene::ISkinnedMesh* skinned = static_cast<scene::ISkinnedMesh*>(mesh);
    for (const SRange& range : RANGES)
        velk::addNamedRange(skinned, range.name, static_cast<f32>(range.begin), static_cast<f32>(range.end));

    scene::ISceneManager* ours = sceneWithCamera(device->getSceneManager());
    scene::ISceneManager* engines = sceneWithCamera(device->getSceneManager());
    for (int i = 0; i < CHARACTERS; ++i)
    {
        const SRange& range = RANGES[i % 6];
        velk::CVelkAnimatedMeshSceneNode* node =
            new velk::CVelkAnimatedMeshSceneNode(mesh, ours->getRootSceneNode(), ours, i, placeOf(i));
        node->setAnimationSpeed(speedOf(i));
        node->setFrameLoop(range.begin, range.end);
        node->drop();

        scene::IAnimatedMeshSceneNode* engine =
            engines->addAnimatedMeshSceneNode(mesh, nullptr, i, placeOf(i));
        // The engine's node counts frames per second.
        engine->setAnimationSpeed(speedOf(i) * 1000.0f);
        engine->setFrameLoop(range.begin, range.end);
    }

    // Warm both up once, then take turns so that both see the same machine load.
    bench::timeFrames(device, ours, 20, 1000);
    bench::timeFrames(device, engines, 20, 1000);
    std::vector<double> oursTimes;
    std::vector<double> enginesTimes;
    for (int round = 0; round < ROUNDS; ++round)
    {
        const u32 start = 5000 + static_cast<u32>(round) * 100000;
        oursTimes.push_back(bench::timeFrames(device, ours, frames, start));
        enginesTimes.push_back(bench::timeFrames(device, engines, frames, start));
    }
    const u32 oursTriangles = trianglesDrawn(device, ours);
    const u32 enginesTriangles = trianglesDrawn(device, engines);
    const double oursPerFrame = bench::median(oursTimes);
    const double enginesPerFrame = bench::median(enginesTimes);

    std::printf("%d characters, %d frames a round, median of %d rounds (CPU time)\n", CHARACTERS, frames,
                ROUNDS);
    std::printf("product node: %8.3f ms a frame\n", oursPerFrame * 1000.0);
    std::printf("engine node:  %8.3f ms a frame\n", enginesPerFrame * 1000.0);
    std::printf("triangles drawn a frame: %u and %u\n", oursTriangles, enginesTriangles);
    std::printf("ratio:        %8.3f (product / engine)\n", oursPerFrame / enginesPerFrame);

    ours->drop();
    engines->drop();
    velk::forgetSkinnedMesh(skinned);
    services->drop();
    device->drop();
    return 0;
}
