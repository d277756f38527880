// What a click costs on the demo's cellar: the front-facing collision query that every hit test of
// the product runs (against the clicked node and against the scene's collision world), measured
// against the engine's own collision point query over the same world and the same rays, in the same
// run. The world is built as the player builds it (an octree selector for a mesh of more than 64
// triangles); the rays go from the demo's entrance camera through a grid of pixels of a 320 x 240
// picture. Prints both times per query and their ratio.
//
//     collision_query_bench [CELLAR.irrmesh]   (default: the asset cache's copy)

#include "BenchSupport.h"
#include "velklib/engine/FrontFacingCollision.h"

#include <irrlicht.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace irr;

namespace
{
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char** argv)
{
    const std::string cellar = argc > 1 ? argv[1] : bench::cellarFile();
    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_NULL;
    parameters.WindowSize = core::dimension2du(320, 240);
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);
    scene::ISceneManager* smgr = device->getSceneManager();
    scene::IAnimatedMesh* mesh = bench::loadMesh(device, cellar, "collision_query_bench");
    if (!mesh)
    {
        device->drop();
        return 1;
    }
    scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh->getMesh(0));
    node->updateAbsolutePosition();
    scene::IMetaTriangleSelector* world = smgr->createMetaTriangleSelector();
    scene::ITriangleSelector* selector = smgr->createOctreeTriangleSelector(mesh->getMesh(0), node, 32);
    world->addTriangleSelector(selector);
    selector->drop();

    scene::ICameraSceneNode* camera =
        smgr->addCameraSceneNode(nullptr, core::vector3df(60, 0, 5), core::vector3df(-12, -31.8f, 92));
    camera->setFarValue(3000);
    camera->render();
    std::vector<core::line3df> rays;
    for (s32 y = 0; y < 240; y += 12)
        for (s32 x = 0; x < 320; x += 16)
            rays.push_back(smgr->getSceneCollisionManager()->getRayFromScreenCoordinates({x, y}, camera));

    const int rounds = 20;
    u32 hitsOurs = 0, hitsEngine = 0;
    double ours = 0, engine = 0;
    // The two take turns, so that whatever else the machine does falls on both alike.
    for (int round = 0; round < rounds; ++round)
    {
        double start = now();
        for (const core::line3df& ray : rays)
        {
            core::vector3df point;
            core::triangle3df triangle;
            hitsOurs += velk::getFrontFacingCollisionPoint(world, ray, point, triangle) ? 1 : 0;
        }
        ours += now() - start;
        start = now();
        for (const core::line3df& ray : rays)
        {
            core::vector3df point;
            core::triangle3df triangle;
            scene::ISceneNode* hit = nullptr;
            hitsEngine +=
                smgr->getSceneCollisionManager()->getCollisionPoint(ray, world, point, triangle, hit) ? 1 : 0;
        }
        engine += now() - start;
    }
    const double queries = static_cast<double>(rounds) * rays.size();
    std::printf("triangles in the world: %d, rays: %zu\n", world->getTriangleCount(), rays.size());
    std::printf("front-facing query: %.1f us per query (%u hits)\n", ours / queries * 1e6, hitsOurs / rounds);
    std::printf("engine's query:     %.1f us per query (%u hits)\n", engine / queries * 1e6,
                hitsEngine / rounds);
    std::printf("ratio: %.2f\n", ours / engine);
    world->drop();
    device->drop();
    return 0;
}
