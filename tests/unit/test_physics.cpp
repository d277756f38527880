/*
 * Drives the physics simulation over an Irrlicht null device whose clock moves only when a test
 * moves it. The fixture owns both the device and the simulation. A test may load a two-triangle
 * floor, creates bodies, then calls run, which sets the engine time and steps. Results are read
 * back from the bodies, the step counter or the underlying ODE handles. The time has to be set
 * before each step, because the number of steps taken comes from how far the clock has moved.
 */
#include "velklib/physics/CODEBody.h"
#include "velklib/physics/CODEPhysicsSimulation.h"
#include "velklib/services/CStrovServices.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace irr;
using velk::CODEBody;
using velk::CODEPhysicsSimulation;

namespace
{

// A square floor at height 0, 200 units wide, its front facing up.
scene::SMesh* floorMesh()
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    const video::SColor white(255, 255, 255, 255);
    buffer->Vertices.push_back(video::S3DVertex(-100, 0, -100, 0, 1, 0, white, 0, 0));
    buffer->Vertices.push_back(video::S3DVertex(-100, 0, 100, 0, 1, 0, white, 0, 1));
    buffer->Vertices.push_back(video::S3DVertex(100, 0, 100, 0, 1, 0, white, 1, 1));
    buffer->Vertices.push_back(video::S3DVertex(100, 0, -100, 0, 1, 0, white, 1, 0));
    // The winding decides which way the triangles face. For 0, 1, 2 the edges (0,0,200) and
    // (200,0,200) have the cross product (0,40000,0), so the face points up, like the vertex
    // normals.
    for (u16 index : {0, 1, 2, 0, 2, 3})
        buffer->Indices.push_back(index);
    buffer->recalculateBoundingBox();
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    // The mesh took its own reference in addMeshBuffer, so dropping this one leaves the mesh as
    // the owner. The buffer's box is computed before the mesh's, which is merged from the buffer
    // boxes.
    buffer->drop();
    mesh->recalculateBoundingBox();
    return mesh;
}

class Physics : public ::testing::Test
{
protected:
    Physics() : device(testsupport::createNullDevice())
    {
        // A stopped timer returns exactly what setTime last gave it, so step counts do not depend
        // on how fast the test runs.
        device->getTimer()->stop();
        device->getTimer()->setTime(0);
        simulation = new CODEPhysicsSimulation(device);
    }
    ~Physics() override
    {
        // The simulation was built over the device, so it is released first.
        simulation->drop();
        device->drop();
    }

    void useFloor()
    {
        scene::SMesh* mesh = floorMesh();
        scene::ITriangleSelector* selector = device->getSceneManager()->createTriangleSelector(mesh, nullptr);
        simulation->setWorld(selector);
        // Gives up the creation references of the selector and of the mesh, whose caller owns the
        // one floorMesh returns.
        selector->drop();
        mesh->drop();
    }

    // Steps at `step` milliseconds of engine time, `count` times.
    void run(u32 count, u32 step = 20)
    {
        for (u32 i = 0; i < count; ++i)
        {
            // Time accumulates across calls, so a second run continues where the first ended. With
            // a step of 0 the clock stays at whatever the test put in now.
            now += step;
            device->getTimer()->setTime(now);
            simulation->step();
        }
    }

    IrrlichtDevice* device;
    CODEPhysicsSimulation* simulation;
    u32 now = 0;
};

TEST_F(Physics, ABoxAndABallDroppedOntoTheLevelComeToRestOnIt)
{
    useFloor();
    ASSERT_EQ(simulation->getLevelTriangleCount(), 2u);
    velk::IBody* box = simulation->createBody(velk::EBT_BOX, {0, 50, 0}, {0, 30, 0}, {10, 10, 10}, 1);
    velk::IBody* ball = simulation->createBody(velk::EBT_SPHERE, {40, 80, 20}, {0, 0, 0}, {8, 8, 8}, 1);
    ASSERT_EQ(simulation->getBodyCount(), 2u);
    // 300 calls of 20 ms are six seconds of engine time, enough for both bodies to fall and
    // settle.
    run(300);
    // The sizes are full extents: a box 10 high rests with its centre at 5, and a ball 8 across at
    // 4.
    EXPECT_NEAR(box->getPosition().Y, 5, 0.5);
    EXPECT_NEAR(box->getPosition().X, 0, 0.5);
    EXPECT_NEAR(ball->getPosition().Y, 4, 0.5);
    const dReal* v = dBodyGetLinearVel(static_cast<CODEBody*>(box)->getODEBody());
    EXPECT_LT(std::fabs(v[1]), 0.1);
    // The box keeps its turn about the upright axis: it landed flat.
    EXPECT_NEAR(box->getRotation().Y, 30, 1);
}

TEST_F(Physics, RaysMeetTheLevelWhereItsTrianglesAre)
{
    core::vector3df point;
    // No level has been set yet, so even a ray through the origin meets nothing.
    EXPECT_FALSE(simulation->getCollisionPointWithWorld({0, 10, 0}, {0, -10, 0}, point));
    useFloor();
    ASSERT_TRUE(simulation->getCollisionPointWithWorld({20, 10, 30}, {20, -10, 30}, point));
    EXPECT_NEAR(point.X, 20, 0.001);
    EXPECT_NEAR(point.Y, 0, 0.001);
    EXPECT_NEAR(point.Z, 30, 0.001);
    // Beside the floor, too short, or of no length: no meeting.
    EXPECT_FALSE(simulation->getCollisionPointWithWorld({150, 10, 0}, {150, -10, 0}, point));
    EXPECT_FALSE(simulation->getCollisionPointWithWorld({0, 10, 0}, {0, 5, 0}, point));
    EXPECT_FALSE(simulation->getCollisionPointWithWorld({0, 10, 0}, {0, 10, 0}, point));
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    EXPECT_FALSE(simulation->getCollisionPointWithWorld({0, nan, 0}, {0, -10, 0}, point));
}

TEST_F(Physics, StepsFollowTheEngineTimeAndNeverCatchUpALongPause)
{
    simulation->createBody(velk::EBT_SPHERE, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1);
    // Before the first step, however long the engine has run: one step.
    now = 5 * 3600 * 1000;
    run(1, 0);
    EXPECT_EQ(simulation->getStepCount(), 1u);
    u32 lastStep = now;
    struct SCase
    {
        u32 sinceLastStep;
        u32 steps;
    };
    // At 60 steps per second a step is 16.7 ms; five at most per call, and the time base moves to
    // now whatever was taken.
    for (const SCase& c : {SCase{10, 0}, SCase{16, 0}, SCase{40, 2}, SCase{50, 3}, SCase{17, 1},
                           SCase{200, 5}, SCase{10 * 3600 * 1000, 5}})
    {
        const u32 before = simulation->getStepCount();
        // The base stays put when no step is taken. After the 10 and 16 ms cases, 40 ms still
        // counts from the same base and gives two steps; from the 16 ms mark only 24 ms would
        // remain, which is one step.
        now = lastStep + c.sinceLastStep;
        run(1, 0);
        EXPECT_EQ(simulation->getStepCount() - before, c.steps) << c.sinceLastStep << " ms";
        if (c.steps)
            lastStep = now;
    }
    // A clock that goes back counts as a long pause.
    now = lastStep - 1000;
    // Taken as u32, the gap of -1000 ms wraps to 4294966296, so the expected result is the cap of
    // five.
    const u32 before = simulation->getStepCount();
    run(1, 0);
    EXPECT_EQ(simulation->getStepCount() - before, 5u);
}

TEST_F(Physics, NothingStepsWithoutBodies)
{
    run(10);
    EXPECT_EQ(simulation->getStepCount(), 0u);
}

TEST_F(Physics, ACharacterCapsuleStaysUprightAndSlowsDownByItself)
{
    velk::IBody* body = simulation->createBody(velk::EBT_CHARACTER, {0, 100, 0}, {0, 0, 0}, {4, 4, 10}, 1);
    dBodyID b = static_cast<CODEBody*>(body)->getODEBody();
    // The spin set on the next line must not tilt the capsule; the matrix comparison at the end
    // checks that.
    dBodySetLinearVel(b, 10, 0, 10);
    dBodySetAngularVel(b, 1, 2, 3);
    run(1);
    // ODE returns a pointer into the body, so v shows the new velocity after the second run
    // without being fetched again. Each step divides the horizontal speed by 1.1: 10, 9.091,
    // 8.264.
    const dReal* v = dBodyGetLinearVel(b);
    EXPECT_NEAR(v[0], 10 / 1.1, 0.001);
    EXPECT_NEAR(v[2], 10 / 1.1, 0.001);
    run(1);
    EXPECT_NEAR(v[0], 10 / 1.1 / 1.1, 0.001);
    // Turned -90 degrees about x, whichever way the angles are written.
    core::matrix4 upright;
    upright.setRotationDegrees({-90, 0, 0});
    core::matrix4 turned;
    turned.setRotationDegrees(body->getRotation());
    EXPECT_TRUE(turned.equals(upright, 0.001f)) << body->getRotation().X;
}

TEST_F(Physics, BadBodiesAndEmptyLevelsAreHarmless)
{
    // A selector without triangles builds no level.
    scene::IMetaTriangleSelector* empty = device->getSceneManager()->createMetaTriangleSelector();
    simulation->setWorld(empty);
    empty->drop();
    EXPECT_EQ(simulation->getLevelTriangleCount(), 0u);
    core::vector3df point;
    EXPECT_FALSE(simulation->getCollisionPointWithWorld({0, 10, 0}, {0, -10, 0}, point));

    useFloor();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    struct SCase
    {
        s32 type;
        core::vector3df position, size;
        f32 density;
    };
    // Bodies get indices in creation order. Entries 6 and 7 carry the unknown types 77 and -1 and
    // must become boxes. The others have zero, negative or non-finite sizes, densities and
    // positions, yet each must still yield a body.
    for (const SCase& c : {SCase{0, {0, 10, 0}, {0, 0, 0}, 1}, SCase{1, {0, 10, 0}, {-5, -5, -5}, 1},
                           SCase{2, {0, 10, 0}, {nan, 2, inf}, 1}, SCase{3, {0, 10, 0}, {2, 2, 2}, 0},
                           SCase{4, {0, 10, 0}, {2, 2, 2}, -3}, SCase{1, {nan, 0, 0}, {2, 2, 2}, nan},
                           SCase{77, {0, 10, 0}, {2, 2, 2}, 1}, SCase{-1, {0, 10, 0}, {2, 2, 2}, 1}})
        ASSERT_NE(simulation->createBody(c.type, c.position, {0, 0, 0}, c.size, c.density), nullptr);
    EXPECT_EQ(simulation->getBody(6)->getBodyType(), velk::EBT_BOX);
    EXPECT_EQ(simulation->getBody(7)->getBodyType(), velk::EBT_BOX);
    // Eight bodies exist, so -1 and 8 lie just outside the valid indices 0 to 7.
    EXPECT_EQ(simulation->getBody(-1), nullptr);
    EXPECT_EQ(simulation->getBody(8), nullptr);
    simulation->getBody(0)->applyForce({nan, 0, 0}, 0, 0, 0, 1);
    simulation->getBody(1)->applyForce({0, 0, 0}, 0, 0, 0, 1);
    run(100);
    // One NaN could spread through the solver to other bodies, so every position is checked, not
    // just those of the bodies given bad values.
    for (u32 i = 0; i < simulation->getBodyCount(); ++i)
    {
        const core::vector3df p = simulation->getBody(static_cast<s32>(i))->getPosition();
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z)) << i;
    }
    // A rate of zero is raised to one step per second. The 2000 ms calls that follow then span two
    // steps each.
    simulation->setStepsPerSecond(0);
    EXPECT_EQ(simulation->getStepsPerSecond(), 1);
    run(3, 2000);
}

TEST_F(Physics, TheServicesObjectMakesWorldsOverItsDevice)
{
    irr::strov::CStrovServices* services = new irr::strov::CStrovServices(device, nullptr);
    velk::IPhysicsSimulation* made = services->createPhysicsSimulation(false);
    ASSERT_NE(made, nullptr);
    made->createBody(velk::EBT_BOX, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1);
    device->getTimer()->setTime(100);
    made->step();
    // At 60 steps per second 100 ms would be six steps, capped at five, but a first call takes
    // just one.
    EXPECT_EQ(static_cast<CODEPhysicsSimulation*>(made)->getStepCount(), 1u);
    made->drop();
    services->drop();
}

} // namespace
