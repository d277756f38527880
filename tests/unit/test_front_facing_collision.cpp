#include "TestSupport.h"

#include "velklib/engine/FrontFacingCollision.h"

#include <gtest/gtest.h>

using namespace irr;
using namespace velk;

namespace
{

// A square wall of side 2 around (0, 0) in the plane z = 0 of its node, its front towards -z.
scene::SMesh* wallMesh()
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    const video::SColor white(255, 255, 255, 255);
    buffer->Vertices.push_back(video::S3DVertex(-1, -1, 0, 0, 0, -1, white, 0, 1));
    buffer->Vertices.push_back(video::S3DVertex(-1, 1, 0, 0, 0, -1, white, 0, 0));
    buffer->Vertices.push_back(video::S3DVertex(1, 1, 0, 0, 0, -1, white, 1, 0));
    buffer->Vertices.push_back(video::S3DVertex(1, -1, 0, 0, 0, -1, white, 1, 1));
    for (u16 index : {0, 1, 2, 0, 2, 3})
        buffer->Indices.push_back(index);
    buffer->recalculateBoundingBox();
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    return mesh;
}

class FrontFacingCollisionTest : public ::testing::Test
{
protected:
    FrontFacingCollisionTest() : device(testsupport::createNullDevice()), smgr(device->getSceneManager())
    {
        mesh = wallMesh();
        world = smgr->createMetaTriangleSelector();
    }
    ~FrontFacingCollisionTest() override
    {
        world->drop();
        mesh->drop();
        device->drop();
    }

    // A wall node at depth z, added to the world.
    scene::ISceneNode* addWall(f32 z)
    {
        scene::ISceneNode* node = smgr->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(0, 0, z));
        node->updateAbsolutePosition();
        scene::ITriangleSelector* selector = smgr->createTriangleSelector(mesh, node);
        world->addTriangleSelector(selector);
        selector->drop();
        return node;
    }

    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
    scene::SMesh* mesh;
    scene::IMetaTriangleSelector* world;
};

TEST_F(FrontFacingCollisionTest, AWallCountsFromItsFrontOnly)
{
    scene::ISceneNode* wall = addWall(10);
    core::vector3df point;
    core::triangle3df triangle;
    scene::ISceneNode* node = nullptr;

    // From the front: the point on the wall, its triangle and its node.
    ASSERT_TRUE(getFrontFacingCollisionPoint(world, core::line3df(0.5f, 0.2f, 0, 0.5f, 0.2f, 20), point,
                                             triangle, &node));
    EXPECT_TRUE(point.equals(core::vector3df(0.5f, 0.2f, 10), 1e-4f));
    EXPECT_EQ(node, wall);
    EXPECT_LT(triangle.getNormal().Z, 0.f);

    // From behind the same wall is not there, and the outputs stay as they were.
    const core::vector3df before(7, 7, 7);
    point = before;
    EXPECT_FALSE(
        getFrontFacingCollisionPoint(world, core::line3df(0.5f, 0.2f, 20, 0.5f, 0.2f, 0), point, triangle));
    EXPECT_EQ(point, before);

    // A segment that ends short of the wall, one that passes beside it, one that ends on it, and one
    // of length 0.
    EXPECT_FALSE(getFrontFacingCollisionPoint(world, core::line3df(0, 0, 0, 0, 0, 9.9f), point, triangle));
    EXPECT_FALSE(getFrontFacingCollisionPoint(world, core::line3df(3, 0, 0, 3, 0, 20), point, triangle));
    EXPECT_TRUE(getFrontFacingCollisionPoint(world, core::line3df(0, 0, 0, 0, 0, 10), point, triangle));
    EXPECT_FALSE(getFrontFacingCollisionPoint(world, core::line3df(0, 0, 10, 0, 0, 10), point, triangle));
    EXPECT_FALSE(getFrontFacingCollisionPoint(nullptr, core::line3df(0, 0, 0, 0, 0, 20), point, triangle));
}

TEST_F(FrontFacingCollisionTest, TheNearestFrontWinsAndBacksAreSeenThrough)
{
    scene::ISceneNode* near = addWall(5);
    scene::ISceneNode* far = addWall(15);
    // A third wall turned round at z = 2: seen from behind, so the segment passes through it.
    scene::ISceneNode* turned = addWall(2);
    turned->setRotation(core::vector3df(0, 180, 0));
    turned->updateAbsolutePosition();
    world->removeAllTriangleSelectors();
    for (scene::ISceneNode* node : {turned, far, near})
    {
        scene::ITriangleSelector* selector = smgr->createTriangleSelector(mesh, node);
        world->addTriangleSelector(selector);
        selector->drop();
    }

    core::vector3df point;
    core::triangle3df triangle;
    scene::ISceneNode* node = nullptr;
    ASSERT_TRUE(
        getFrontFacingCollisionPoint(world, core::line3df(0, 0, 0, 0, 0, 30), point, triangle, &node));
    EXPECT_EQ(node, near);
    EXPECT_NEAR(point.Z, 5.f, 1e-4f);

    // Back along the same line only the turned wall faces the start.
    ASSERT_TRUE(
        getFrontFacingCollisionPoint(world, core::line3df(0, 0, 30, 0, 0, -1), point, triangle, &node));
    EXPECT_EQ(node, turned);
    EXPECT_NEAR(point.Z, 2.f, 1e-4f);
}

} // namespace
