// What the product's rotation and fly-circle behaviours cost against the engine's own animators:
// two scenes of 1000 nodes, each node turning and flying a circle, one with the product's behaviours
// and one with the engine's rotation and fly-circle animators, drawn in turns on the null driver.
// Prints the CPU time per frame of each and their ratio.
//
// usage: behaviour_bench [FRAMES]

#include "BenchSupport.h"
#include "velklib/behaviours/CVelkAnimatorFlyCircle.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"
#include "velklib/services/CStrovServices.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace irr;

namespace
{
constexpr int NODES = 1000;
constexpr int ROUNDS = 7;

// Node i: its circle's centre on a grid, its radius, angular speed, axis and turning rate.
core::vector3df centerOf(int i)
{
    return core::vector3df(static_cast<f32>(i % 32) * 10.0f, 0, static_cast<f32>(i / 32) * 10.0f);
}
f32 radiusOf(int i)
{
    return 2.0f + static_cast<f32>(i % 5);
}
f32 speedOf(int i)
{
    return 0.0005f + 0.0001f * static_cast<f32>(i % 7);
}
core::vector3df axisOf(int i)
{
    return i % 3 == 0 ? core::vector3df(0, 1, 0) : core::vector3df(0.3f, 1, static_cast<f32>(i % 4) * 0.2f);
}
core::vector3df turnOf(int i)
{
    return core::vector3df(0, 0.1f + 0.05f * static_cast<f32>(i % 9), 0.02f);
}

scene::ISceneManager* sceneWithCamera(scene::ISceneManager* base)
{
    scene::ISceneManager* smgr = base->createNewSceneManager(false);
    smgr->addCameraSceneNode(nullptr, core::vector3df(150, 200, -100), core::vector3df(150, 0, 150));
    return smgr;
}

void attach(scene::ISceneNode* node, scene::ISceneNodeAnimator* animator)
{
    node->addAnimator(animator);
    animator->drop();
}

// The largest distance between a node of one scene and the same node of the other: both scenes must
// move their nodes alike for the times to compare.
f32 largestDifference(scene::ISceneManager* a, scene::ISceneManager* b)
{
    f32 largest = 0;
    for (int i = 0; i < NODES; ++i)
    {
        const scene::ISceneNode* x = a->getSceneNodeFromId(i);
        const scene::ISceneNode* y = b->getSceneNodeFromId(i);
        largest = std::max(largest, x->getPosition().getDistanceFrom(y->getPosition()));
    }
    return largest;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    IrrlichtDevice* device = bench::createNullDevice(1000);
    if (!device)
        return 1;
    strov::CStrovServices* services = new strov::CStrovServices(device, nullptr);

    scene::ISceneManager* ours = sceneWithCamera(device->getSceneManager());
    scene::ISceneManager* engines = sceneWithCamera(device->getSceneManager());
    for (int i = 0; i < NODES; ++i)
    {
        scene::ISceneNode* node = ours->addEmptySceneNode(nullptr, i);
        attach(node, new velk::CVelkAnimatorRotation(1000, turnOf(i)));
        attach(node, new velk::CVelkAnimatorFlyCircle(1000, centerOf(i), radiusOf(i), speedOf(i), axisOf(i)));

        scene::ISceneNode* engine = engines->addEmptySceneNode(nullptr, i);
        attach(engine, engines->createRotationAnimator(turnOf(i)));
        attach(engine, engines->createFlyCircleAnimator(centerOf(i), radiusOf(i), speedOf(i), axisOf(i)));
    }

    // Warm both up once, then take turns so that both see the same machine load.
    bench::timeFrames(device, ours, 20, 1000);
    bench::timeFrames(device, engines, 20, 1000);
    std::vector<double> oursTimes;
    std::vector<double> enginesTimes;
    for (int round = 0; round < ROUNDS; ++round)
    {
        const u32 start = 5000 + static_cast<u32>(round) * 100000;
        // Each goes first in every other round, so that neither always meets a warm or cold cache.
        if (round % 2 == 0)
            oursTimes.push_back(bench::timeFrames(device, ours, frames, start));
        enginesTimes.push_back(bench::timeFrames(device, engines, frames, start));
        if (round % 2 == 1)
            oursTimes.push_back(bench::timeFrames(device, ours, frames, start));
    }
    const double oursPerFrame = bench::median(oursTimes);
    const double enginesPerFrame = bench::median(enginesTimes);

    std::printf("%d nodes with a rotation and a fly-circle each, %d frames a round, median of %d rounds "
                "(CPU time)\n",
                NODES, frames, ROUNDS);
    std::printf("product behaviours: %8.3f ms a frame\n", oursPerFrame * 1000.0);
    std::printf("engine animators:   %8.3f ms a frame\n", enginesPerFrame * 1000.0);
    std::printf("largest distance between the same node in both scenes: %g\n",
                largestDifference(ours, engines));
    std::printf("ratio:              %8.3f (product / engine)\n", oursPerFrame / enginesPerFrame);

    ours->drop();
    engines->drop();
    services->drop();
    device->drop();
    return 0;
}
