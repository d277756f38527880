// What 50 game characters cost per frame on the cellar level: one scene with the cellar and 50
// characters that patrol and search for enemies (tags that none of them carries, so the searches run
// and find nothing), against the same scene with the same 50 nodes and no behaviour, drawn in turns on
// the null driver. Prints the CPU time per frame of each and their ratio.
//
// usage: game_character_bench [CELLAR.irrmesh] [FRAMES]

#include "BenchSupport.h"
#include "velklib/behaviours/CVelkAnimatorGameAI.h"
#include "velklib/engine/SceneManagerData.h"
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
constexpr int CHARACTERS = 50;
constexpr int ROUNDS = 5;

scene::ISceneManager* cellarScene(scene::ISceneManager* base, scene::IAnimatedMesh* cellar, bool characters)
{
    scene::ISceneManager* smgr = base->createNewSceneManager(false);
    smgr->addCameraSceneNode(nullptr, core::vector3df(60, 0, 5), core::vector3df(-20, -30, 75));
    scene::IMeshSceneNode* level = smgr->addMeshSceneNode(cellar->getMesh(0));
    scene::ITriangleSelector* world = smgr->createOctreeTriangleSelector(cellar->getMesh(0), level, 32);
    for (int i = 0; i < CHARACTERS; ++i)
    {
        const core::vector3df at(-150.0f + static_cast<f32>(i % 10) * 28, -35,
                                 -40 + static_cast<f32>(i / 10) * 38);
        scene::ISceneNode* node = smgr->addCubeSceneNode(8, nullptr, -1, at);
        if (!characters)
            continue;
        auto* ai = new velk::CVelkAnimatorGameAI(smgr);
        ai->setMode(velk::CVelkAnimatorGameAI::EM_RANDOMLY_PATROL);
        ai->setAttackTags("nobody");
        ai->setPatrolRadius(60);
        ai->setWorld(world);
        node->addAnimator(ai);
        ai->drop();
    }
    world->drop();
    return smgr;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cellarFile = argc > 1 ? argv[1] : bench::cellarFile();
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

    IrrlichtDevice* device = bench::createNullDevice();
    if (!device)
        return 1;
    strov::CStrovServices* services = new strov::CStrovServices(device, nullptr);
    scene::IAnimatedMesh* cellar = bench::loadMesh(device, cellarFile, "game_character_bench");
    if (!cellar)
    {
        services->drop();
        device->drop();
        return 1;
    }
    scene::ISceneManager* withCharacters = cellarScene(device->getSceneManager(), cellar, true);
    scene::ISceneManager* without = cellarScene(device->getSceneManager(), cellar, false);

    std::vector<double> characterFrames;
    std::vector<double> plainFrames;
    u32 start = 1000;
    for (int round = 0; round < ROUNDS; ++round)
    {
        // Each goes first in turn, so that neither always meets a warm or a cold cache.
        if (round % 2)
        {
            plainFrames.push_back(bench::timeFrames(device, without, frames, start));
            characterFrames.push_back(bench::timeFrames(device, withCharacters, frames, start));
        }
        else
        {
            characterFrames.push_back(bench::timeFrames(device, withCharacters, frames, start));
            plainFrames.push_back(bench::timeFrames(device, without, frames, start));
        }
        start += static_cast<u32>(frames) * 16;
    }
    const double withCost = bench::median(characterFrames);
    const double plainCost = bench::median(plainFrames);
    std::printf("%d characters on the cellar, %d frames per run, median of %d runs\n", CHARACTERS, frames,
                ROUNDS);
    std::printf("with the game character behaviour: %.4f ms per frame\n", withCost * 1000);
    std::printf("same scene without it: %.4f ms per frame\n", plainCost * 1000);
    std::printf("ratio: %.2f\n", withCost / plainCost);
    for (scene::ISceneManager* smgr : {withCharacters, without})
    {
        velk::removeSceneManagerData(smgr);
        smgr->drop();
    }
    services->drop();
    device->drop();
    return 0;
}
