// What a script's frame handler costs: a scene of 200 nodes drawn on the null driver, once with a
// frame handler that makes 100 zqb calls (node lookups, property reads and writes, child walks) and
// once without a script, frame for frame in turns. Prints the CPU time per frame of each, their ratio
// and the cost of the 100 calls.
//
// usage: script_bench [FRAMES]

#include "BenchSupport.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace irr;

namespace
{
constexpr int NODES = 200;
constexpr int ROUNDS = 7;

// 25 rounds of four calls: 100 zqb calls a frame.
const char* const FRAME_SCRIPT = R"(
names <- [];
for (local i = 0; i < 25; i++)
    names.push("node" + (i * 7));
root <- zqbGetRootSceneNode();
function frame()
{
    foreach (name in names)
    {
        local node = zqbGetSceneNodeFromName(name);
        local p = zqbGetSceneNodeProperty(node, "Position");
        zqbSetSceneNodeProperty(node, "Position", p.x, p.y + 0.001, p.z);
        zqbGetSceneNodeChildCount(root);
    }
}
)";
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    IrrlichtDevice* device = bench::createNullDevice();
    if (!device)
        return 1;
    scene::ISceneManager* smgr = device->getSceneManager();
    smgr->addCameraSceneNode(nullptr, core::vector3df(0, 50, -100), core::vector3df(0, 0, 0));
    for (int i = 0; i < NODES; ++i)
    {
        scene::ISceneNode* node = smgr->addCubeSceneNode(
            1.f, nullptr, i, core::vector3df(static_cast<f32>(i % 20), 0, static_cast<f32>(i / 20)));
        char name[16];
        std::snprintf(name, sizeof name, "node%d", i);
        node->setName(name);
    }
    velk::CSquirrelScriptEngine* engine = new velk::CSquirrelScriptEngine(device, nullptr, true, true);
    engine->setSceneManager(smgr);
    if (!engine->executeScript(FRAME_SCRIPT))
    {
        std::fprintf(stderr, "script_bench: the frame script does not run\n");
        return 1;
    }
    video::IVideoDriver* driver = device->getVideoDriver();
    auto frame = [&](bool script)
    {
        driver->beginScene(true, true, video::SColor(0xFF000000));
        smgr->drawAll();
        if (script && !engine->callFunction("frame"))
            std::abort();
        driver->endScene();
    };

    std::vector<double> plain, scripted;
    for (int round = 0; round < ROUNDS; ++round)
    {
        // Taking turns at going first keeps warm caches from favouring one side.
        for (int side = 0; side < 2; ++side)
        {
            const bool script = (side + round) % 2 == 0;
            const double start = bench::cpuNow();
            for (int f = 0; f < frames; ++f)
                frame(script);
            (script ? scripted : plain).push_back((bench::cpuNow() - start) / frames);
        }
    }
    const double withoutScript = bench::median(plain) * 1000.0;
    const double withScript = bench::median(scripted) * 1000.0;
    std::printf("frame without script: %.4f ms\n", withoutScript);
    std::printf("frame with a handler making 100 zqb calls: %.4f ms\n", withScript);
    std::printf("ratio: %.2f\n", withScript / withoutScript);
    std::printf("100 zqb calls: %.4f ms (target under 0.1 ms)\n", withScript - withoutScript);
    engine->drop();
    device->drop();
    return 0;
}
