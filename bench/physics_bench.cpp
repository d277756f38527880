// What a step of the physics world costs with 200 bodies on the cellar level, against the same 200
// bodies on a level of two triangles (a floor as wide as the cellar), measured in turns in the same
// run. Both runs drop the same bodies from the same points and step them the same number of times.
// Prints the CPU time per step of each and their ratio.
//
// usage: physics_bench [CELLAR.irrmesh] [STEPS]

#include "BenchSupport.h"
#include "velklib/physics/CODEPhysicsSimulation.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace irr;

namespace
{
constexpr u32 BODIES = 200;
constexpr int ROUNDS = 5;

scene::SMesh* floorMesh(const core::aabbox3df& box)
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    const f32 y = box.MinEdge.Y;
    const video::SColor white(255, 255, 255, 255);
    buffer->Vertices.push_back(video::S3DVertex(box.MinEdge.X, y, box.MinEdge.Z, 0, 1, 0, white, 0, 0));
    buffer->Vertices.push_back(video::S3DVertex(box.MinEdge.X, y, box.MaxEdge.Z, 0, 1, 0, white, 0, 1));
    buffer->Vertices.push_back(video::S3DVertex(box.MaxEdge.X, y, box.MaxEdge.Z, 0, 1, 0, white, 1, 1));
    buffer->Vertices.push_back(video::S3DVertex(box.MaxEdge.X, y, box.MinEdge.Z, 0, 1, 0, white, 1, 0));
    for (u16 index : {0, 1, 2, 0, 2, 3})
        buffer->Indices.push_back(index);
    buffer->recalculateBoundingBox();
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    return mesh;
}

// Points above the cellar's floor, found by rays down from the middle height of the level.
std::vector<core::vector3df> dropPoints(scene::ISceneManager* smgr, scene::ITriangleSelector* level,
                                        const core::aabbox3df& box)
{
    std::vector<core::vector3df> points;
    const core::vector3df extent = box.getExtent();
    const f32 height = box.getCenter().Y;
    for (u32 i = 0; i < 40 && points.size() < BODIES; ++i)
    {
        for (u32 j = 0; j < 40 && points.size() < BODIES; ++j)
        {
            const f32 x = box.MinEdge.X + extent.X * (static_cast<f32>(i) + 0.5f) / 40;
            const f32 z = box.MinEdge.Z + extent.Z * (static_cast<f32>(j) + 0.5f) / 40;
            core::vector3df hit;
            core::triangle3df triangle;
            scene::ISceneNode* node = nullptr;
            if (smgr->getSceneCollisionManager()->getCollisionPoint(
                    core::line3df(x, height, z, x, box.MinEdge.Y - 1, z), level, hit, triangle, node))
                points.push_back(hit + core::vector3df(0, 8, 0));
        }
    }
    return points;
}

// CPU seconds per step over `steps` steps of bodies dropped at `points` onto `level`.
double timeSteps(IrrlichtDevice* device, scene::ITriangleSelector* level,
                 const std::vector<core::vector3df>& points, int steps)
{
    velk::CODEPhysicsSimulation simulation(device);
    simulation.setWorld(level);
    for (size_t i = 0; i < points.size(); ++i)
        simulation.createBody(i % 2 ? velk::EBT_SPHERE : velk::EBT_BOX, points[i],
                              core::vector3df(static_cast<f32>(i * 37 % 90), 0, 0), core::vector3df(4), 1);
    u32 now = 0;
    device->getTimer()->setTime(now);
    const double began = bench::cpuNow();
    for (int s = 0; s < steps; ++s)
    {
        now += 17;
        device->getTimer()->setTime(now);
        simulation.step();
    }
    const double spent = bench::cpuNow() - began;
    return spent / std::max<u32>(1, simulation.getStepCount());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cellar = argc > 1 ? argv[1] : bench::cellarFile();
    const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;

    IrrlichtDevice* device = bench::createNullDevice();
    if (!device)
        return 1;
    scene::ISceneManager* smgr = device->getSceneManager();
    scene::IAnimatedMesh* mesh = bench::loadMesh(device, cellar, "physics_bench");
    if (!mesh)
    {
        device->drop();
        return 1;
    }
    scene::ITriangleSelector* cellarLevel = smgr->createOctreeTriangleSelector(mesh->getMesh(0), nullptr, 32);
    const core::aabbox3df box = mesh->getBoundingBox();
    scene::SMesh* plain = floorMesh(box);
    scene::ITriangleSelector* floorLevel = smgr->createTriangleSelector(plain, nullptr);
    plain->drop();
    const std::vector<core::vector3df> points = dropPoints(smgr, cellarLevel, box);
    // The same points over the plain floor, at the same height above it.
    std::vector<core::vector3df> floorPoints;
    for (const core::vector3df& p : points)
        floorPoints.push_back(core::vector3df(p.X, box.MinEdge.Y + 8, p.Z));

    std::vector<double> onCellar;
    std::vector<double> onFloor;
    for (int round = 0; round < ROUNDS; ++round)
    {
        // Each goes first in turn, so that neither always meets a warm or a cold cache.
        if (round % 2)
        {
            onFloor.push_back(timeSteps(device, floorLevel, floorPoints, steps));
            onCellar.push_back(timeSteps(device, cellarLevel, points, steps));
        }
        else
        {
            onCellar.push_back(timeSteps(device, cellarLevel, points, steps));
            onFloor.push_back(timeSteps(device, floorLevel, floorPoints, steps));
        }
    }
    const double cellarStep = bench::median(onCellar);
    const double floorStep = bench::median(onFloor);
    std::printf("bodies: %zu, level: %d triangles, %d steps per run, median of %d runs\n", points.size(),
                cellarLevel->getTriangleCount(), steps, ROUNDS);
    std::printf("cellar level: %.3f ms per step\n", cellarStep * 1000);
    std::printf("two-triangle floor: %.3f ms per step\n", floorStep * 1000);
    std::printf("ratio cellar / floor: %.2f\n", cellarStep / floorStep);
    cellarLevel->drop();
    floorLevel->drop();
    device->drop();
    return 0;
}
