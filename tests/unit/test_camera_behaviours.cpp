/*
 * Drives the two camera controllers and the collision response frame by frame on a null device,
 * then checks their stored records, attributes and clones. A fixture owns the scene manager, a
 * fake cursor and a stopped timer, so time passes only when a test steps it. Input reaches a
 * controller in two ways: as posted events, whose return value says whether they were consumed,
 * and as the cursor's relative position, which tests set directly. A behaviour's first frame only
 * places or binds its node, so most scenarios step once before they provoke a change. Expected
 * values follow from 16 ms frames and the default speeds.
 */
#include "TestSupport.h"

#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/behaviours/CVelkAnimatorCollisionResponse.h"
#include "velklib/behaviours/CVelkBehaviourFactory.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

constexpr f32 NaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 INF = std::numeric_limits<f32>::infinity();

::testing::AssertionResult near(const core::vector3df& actual, const core::vector3df& expected,
                                f32 tolerance = 1e-3f)
{
    // The tolerance applies to X, Y and Z separately, not to the distance between the points. A
    // NaN component compares false and so counts as a mismatch.
    if (actual.equals(expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") instead of (" << expected.X
           << ", " << expected.Y << ", " << expected.Z << ")";
}

bool finite(const core::vector3df& v)
{
    // For cases where the exact result does not matter, only that no NaN or infinity has leaked
    // into the vector.
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// The mouse: a pointer whose relative position the test sets, counting the warps the controllers make.
class TestCursor : public gui::ICursorControl
{
public:
    void setVisible(bool visible) override { m_visible = visible; }
    bool isVisible() const override { return m_visible; }
    void setPosition(const core::position2d<f32>& pos) override { setPosition(pos.X, pos.Y); }
    // The other overloads end up here, so a warp is counted once whichever one a controller calls.
    // Tests that play the user write to relative directly, which leaves the count alone.
    void setPosition(f32 x, f32 y) override
    {
        relative.set(x, y);
        ++warps;
    }
    void setPosition(const core::position2d<s32>& pos) override { setPosition(pos.X, pos.Y); }
    // Pixels are taken on a 640 by 480 grid, so (320, 240) gives (0.5, 0.5). This is a different
    // scale from the 800 by 600 used for press events, so don't mix pixel values from the two.
    void setPosition(s32 x, s32 y) override { setPosition(x / 640.0f, y / 480.0f); }
    const core::position2d<s32>& getPosition() override
    {
        // The caller gets a reference to m_pixel, which the next call overwrites. The casts cut
        // off fractions of a pixel.
        m_pixel.set(static_cast<s32>(relative.X * 640), static_cast<s32>(relative.Y * 480));
        return m_pixel;
    }
    core::position2d<f32> getRelativePosition() override { return relative; }
    void setReferenceRect(core::rect<s32>*) override {}

    core::position2df relative{0.5f, 0.5f};
    u32 warps = 0;

private:
    bool m_visible = true;
    core::position2di m_pixel;
};

SEvent keyEvent(EKEY_CODE key, bool down)
{
    SEvent event{};
    event.EventType = EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = key;
    event.KeyInput.PressedDown = down;
    return event;
}

SEvent mouseEvent(EMOUSE_INPUT_EVENT what)
{
    // No pointer position is filled in. For moves and releases the tests put the pointer in the
    // cursor first; a press needs coordinates in the event itself and is built by pressAt.
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = what;
    return event;
}

// A press of the left button where the event says, as a fraction of the null driver's 800 by 600
// window.
SEvent pressAt(f32 x, f32 y)
{
    SEvent event = mouseEvent(EMIE_LMOUSE_PRESSED_DOWN);
    // For example, pressAt(0.5, 0.5) gives pixel (400, 300). Fractions that don't fall on a whole
    // pixel are cut down, which shifts the press point by less than 1/800 of the width.
    event.MouseInput.X = static_cast<s32>(x * 800);
    event.MouseInput.Y = static_cast<s32>(y * 600);
    return event;
}

// A scene manager of its own on the null driver, with the engine time under the test's control and
// the services object that gives behaviours the time.
class CameraBehaviours : public ::testing::Test
{
protected:
    // The device must be declared before smgr, because members are initialised in order of
    // declaration and smgr is created from the device. The new manager starts empty, with a root
    // node of its own.
    CameraBehaviours()
        : device(testsupport::createNullDevice()),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
        services = new strov::CStrovServices(device, nullptr);
        // A running timer would add real time to the value set by the test, and the per-frame
        // distances below would no longer be exact.
        device->getTimer()->stop();
        device->getTimer()->setTime(now);
    }
    ~CameraBehaviours() override
    {
        // Nodes go first: removing them releases their behaviours while the cursor, the manager
        // and the services those were built with still exist. The device created the manager and
        // the services' timer, so it is released last.
        smgr->getRootSceneNode()->removeAll();
        // Only tests that add a floor or a wall have a world to release.
        if (world)
            world->drop();
        cursor->drop();
        smgr->drop();
        services->drop();
        device->drop();
    }

    // One frame of `ms` milliseconds: the engine time moves on and the node tree is animated.
    void step(u32 ms = 16)
    {
        // The timer and the argument of OnAnimate get the same value, so a behaviour sees one time
        // whichever of them it reads. The default of 16 ms is the 0.016 s behind most expected
        // numbers.
        now += ms;
        device->getTimer()->setTime(now);
        smgr->getRootSceneNode()->OnAnimate(now);
    }

    CVelkCameraSceneNode* addCamera(const core::vector3df& position, const core::vector3df& target,
                                    bool active = true)
    {
        CVelkCameraSceneNode* camera =
            new CVelkCameraSceneNode(smgr->getRootSceneNode(), smgr, 1, position, target);
        // The parent took its own reference in the constructor. After this drop the root is the
        // owner, and the returned pointer is good until the node is removed from the tree.
        camera->drop();
        if (active)
            smgr->setActiveCamera(camera);
        return camera;
    }

    template <class T> T* attach(scene::ISceneNode* node, T* behaviour)
    {
        // The node grabs the behaviour, and the drop then gives up the creator's reference. The
        // returned pointer therefore lives as long as the node keeps the behaviour. Behaviours are
        // animated in the order they are attached.
        node->addAnimator(behaviour);
        behaviour->drop();
        return behaviour;
    }

    // Returns true when the event was consumed. Tests use this both to send input and to check
    // which events a controller leaves to others.
    bool post(const SEvent& event) { return velk::postEventFromUser(smgr, event); }

    // Adds quads (four corners each, clockwise seen from the side they face) to the world.
    void addToWorld(const std::vector<std::vector<core::vector3df>>& quads)
    {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        for (const std::vector<core::vector3df>& quad : quads)
        {
            // Indices count from the first vertex of the current quad. The second quad starts at
            // vertex 4, so its triangles are 4, 5, 6 and 4, 6, 7. Both triangles keep the
            // clockwise order of the corners, which decides the side that faces outwards.
            const u16 first = static_cast<u16>(buffer->Vertices.size());
            for (const core::vector3df& corner : quad)
                buffer->Vertices.push_back(
                    video::S3DVertex(corner, core::vector3df(0, 1, 0), 0xFFFFFFFF, {}));
            for (u16 index : {0, 1, 2, 0, 2, 3})
                buffer->Indices.push_back(static_cast<u16>(first + index));
        }
        buffer->recalculateBoundingBox();
        scene::SMesh* mesh = new scene::SMesh();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
        mesh->recalculateBoundingBox();
        scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh);
        // The selector places its triangles by the node's absolute transformation, so that has to
        // be up to date first.
        node->updateAbsolutePosition();
        scene::ITriangleSelector* selector = smgr->createTriangleSelector(mesh, node);
        mesh->drop();
        // The meta selector is created on first use and collects the later calls, so a floor and a
        // wall added separately act as one world.
        if (!world)
            world = smgr->createMetaTriangleSelector();
        world->addTriangleSelector(selector);
        // The meta selector holds its own reference by now, as the node does for the mesh and the
        // mesh for its buffer.
        selector->drop();
    }

    // A floor at y = 0 from -200 to 200, facing up.
    void addFloor() { addToWorld({{{-200, 0, -200}, {-200, 0, 200}, {200, 0, 200}, {200, 0, -200}}}); }
    // A wall across z = 50, facing -z.
    void addWall() { addToWorld({{{-200, -10, 50}, {-200, 100, 50}, {200, 100, 50}, {200, -10, 50}}}); }

    CVelkAnimatorCollisionResponse* addResponse(scene::ISceneNode* node)
    {
        // Call addFloor or addWall beforehand: world is still null until one of them has run, and
        // the response would then get no world to collide with.
        CVelkAnimatorCollisionResponse* response = attach(node, new CVelkAnimatorCollisionResponse(smgr));
        response->setWorld(world);
        return response;
    }

    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
    strov::CStrovServices* services;
    TestCursor* cursor = new TestCursor();
    // Null until the first call to addToWorld.
    scene::IMetaTriangleSelector* world = nullptr;
    u32 now = 1000;
};

core::vector3df lookDirection(const scene::ICameraSceneNode* camera)
{
    // Only the direction is compared, so a test does not depend on how far ahead of the camera a
    // controller puts the target.
    return (camera->getTarget() - camera->getPosition()).normalize();
}

// ---- First-person controller

TEST_F(CameraBehaviours, FirstPersonPitchStopsAtTheLimit)
{
    // Turning is cursor offset times rotate speed: (0.6 - 0.5) x 300 = 30 degrees. At 0.9 the
    // offset asks for 120 degrees down and is cut to 88. The third camera starts 10 degrees above
    // the horizon and asks for 120 more upwards, which is cut at 360 - 88 = 272.
    struct Case
    {
        const char* name;
        core::vector3df target;
        f32 cursorY;
        f32 pitch;
    };
    // Positive pitch looks down; angles above the horizon count down from 360.
    const Case cases[] = {
        {"within the limit", {0, 0, 1}, 0.6f, 30},
        {"down past the limit", {0, 0, 1}, 0.9f, 88},
        {"up past the limit", {0, std::tan(10 * core::DEGTORAD), 1}, 0.1f, 272},
    };
    for (const Case& c : cases)
    {
        smgr->getRootSceneNode()->removeAll();
        CVelkCameraSceneNode* camera = addCamera({0, 0, 0}, c.target);
        attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
        step();
        // The first frame centres the cursor and must leave the view alone. The target is copied
        // because normalize changes the vector it is called on.
        EXPECT_TRUE(near(lookDirection(camera), core::vector3df(c.target).normalize())) << c.name;
        EXPECT_EQ(cursor->relative, core::position2df(0.5f, 0.5f)) << c.name;

        cursor->relative.set(0.5f, c.cursorY);
        // Taken after the first frame, so that the centring done there is not counted and the
        // difference shows the warp of the turning frame alone.
        const u32 warps = cursor->warps;
        step();
        EXPECT_NEAR((camera->getTarget() - camera->getPosition()).getHorizontalAngle().X, c.pitch, 0.05f)
            << c.name;
        EXPECT_EQ(cursor->warps, warps + 1) << c.name << ": the moved cursor goes back to the centre";
        EXPECT_EQ(cursor->relative, core::position2df(0.5f, 0.5f)) << c.name;
    }
}

// In this mode the view turns by how far the pointer has moved since the last frame, and the
// cursor is not put back to the centre. Without the button, the pointer's offset has no effect.
TEST_F(CameraBehaviours, FirstPersonLookingOnlyWhileTheButtonIsHeld)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, 0}, {0, 0, 1});
    CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
    fps->setLookOnlyWhenMouseDown(true);
    step();
    // If it counted, this offset would turn the camera by 0.3 x 300 = 90 degrees and tilt it by
    // 60. The move event is consumed all the same.
    cursor->relative.set(0.8f, 0.7f);
    EXPECT_TRUE(post(mouseEvent(EMIE_MOUSE_MOVED)));
    step();
    EXPECT_TRUE(near(lookDirection(camera), {0, 0, 1})) << "no button, no turn";

    cursor->relative.set(0.5f, 0.5f);
    EXPECT_TRUE(post(pressAt(0.5f, 0.5f))) << "the press starts a look";
    // The pointer is 0.1 to the right of the press point, so the yaw becomes 0.1 x 300 = 30
    // degrees.
    cursor->relative.set(0.6f, 0.5f);
    step();
    EXPECT_NEAR((camera->getTarget() - camera->getPosition()).getHorizontalAngle().Y, 30, 0.05f);
    step();
    EXPECT_NEAR((camera->getTarget() - camera->getPosition()).getHorizontalAngle().Y, 30, 0.05f)
        << "a pointer that stays put turns no further";
    EXPECT_EQ(cursor->warps, 0u) << "the cursor is never captured";

    post(mouseEvent(EMIE_LMOUSE_LEFT_UP));
    // After the release, a further 0.4 of pointer travel since the press must leave the yaw at 30
    // degrees.
    cursor->relative.set(0.9f, 0.5f);
    step();
    EXPECT_NEAR((camera->getTarget() - camera->getPosition()).getHorizontalAngle().Y, 30, 0.05f);
}

TEST_F(CameraBehaviours, FirstPersonKeysInTheMapAreConsumedAndMove)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, 0}, {0, 0, 1});
    // No cursor is given, so the controller has only the keys to work with and must manage without
    // a pointer.
    CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, nullptr));
    step();

    struct Case
    {
        EKEY_CODE key;
        bool consumed;
        core::vector3df moved; // in one 16 ms frame at 0.1 units per millisecond
    };
    // One frame moves 16 ms x 0.1 = 1.6 units. Left and right step sideways without turning. J is
    // in the default map, so it is consumed, but with no collision response on this camera there
    // is nothing for a jump to act on. Keys outside the map are left to others.
    const Case defaults[] = {
        {KEY_UP, true, {0, 0, 1.6f}},    {KEY_DOWN, true, {0, 0, -1.6f}}, {KEY_LEFT, true, {-1.6f, 0, 0}},
        {KEY_RIGHT, true, {1.6f, 0, 0}}, {KEY_KEY_J, true, {0, 0, 0}},    {KEY_KEY_A, false, {0, 0, 0}},
        {KEY_SPACE, false, {0, 0, 0}},
    };
    for (const Case& c : defaults)
    {
        // Moving carries the target along with the camera, so both go back to their start before
        // the next key is tried.
        camera->setPosition({0, 0, 0});
        camera->setTarget({0, 0, 1});
        camera->updateAbsolutePosition();
        EXPECT_EQ(post(keyEvent(c.key, true)), c.consumed) << c.key;
        step();
        // A key counts as held until its release arrives. Without this line it would still be
        // moving the camera in the next row.
        EXPECT_EQ(post(keyEvent(c.key, false)), c.consumed) << c.key;
        EXPECT_TRUE(near(camera->getPosition(), c.moved)) << c.key;
        EXPECT_TRUE(near(lookDirection(camera), {0, 0, 1})) << c.key;
    }

    // A new map replaces the old one; actions the controller does not know are left out.
    SKeyMap map[] = {{EKA_MOVE_FORWARD, KEY_KEY_W}, {EKA_CROUCH, KEY_KEY_C}};
    fps->setKeyMap(map, 2);
    // Two entries go in and one stays: the crouch action is dropped, and so its key C is not
    // consumed below.
    EXPECT_EQ(fps->getKeyMap().size(), 1u);
    EXPECT_TRUE(post(keyEvent(KEY_KEY_W, true)));
    EXPECT_FALSE(post(keyEvent(KEY_KEY_C, true)));
    EXPECT_FALSE(post(keyEvent(KEY_UP, true)));
}

// The camera looks 45 degrees down. When it flies, the step of 1.6 follows the view, giving 1.6 /
// sqrt(2) = 1.13 down and 1.13 forwards. When it walks, the height is left out of the direction
// but the step keeps its full length of 1.6, so looking down does not slow the walk.
TEST_F(CameraBehaviours, FirstPersonWalksLevelOrFliesWhereItLooks)
{
    struct Case
    {
        bool canFly;
        core::vector3df moved;
    };
    const f32 d = 1.6f / std::sqrt(2.0f);
    for (const Case& c : {Case{false, {0, 0, 1.6f}}, Case{true, {0, -d, d}}})
    {
        smgr->getRootSceneNode()->removeAll();
        CVelkCameraSceneNode* camera = addCamera({0, 0, 0}, {0, -1, 1});
        CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
        fps->setVerticalMovement(c.canFly);
        step();
        post(keyEvent(KEY_UP, true));
        step();
        EXPECT_TRUE(near(camera->getPosition(), c.moved)) << "can fly " << c.canFly;
    }
}

// Neither controller may act: one sits on a camera that is not active, the other on a node that is
// no camera and has no scene manager.
TEST_F(CameraBehaviours, FirstPersonSteersOnlyTheActiveProductCamera)
{
    CVelkCameraSceneNode* inactive = addCamera({0, 0, 0}, {0, 0, 1}, false);
    addCamera({5, 0, 0}, {5, 0, 1});
    attach(inactive, new CVelkAnimatorCameraFPS(smgr, cursor));
    scene::ISceneNode* plain = smgr->addEmptySceneNode();
    CVelkAnimatorCameraFPS* onPlain = attach(plain, new CVelkAnimatorCameraFPS(nullptr, cursor));
    // The events go straight to the controllers, because posted input would be routed to the
    // active camera. Two frames follow, so that the result isn't just due to a first frame that
    // only places things.
    onPlain->OnEvent(keyEvent(KEY_UP, true));
    inactive->OnEvent(keyEvent(KEY_UP, true));
    step();
    step();
    EXPECT_TRUE(near(inactive->getPosition(), {0, 0, 0}));
    EXPECT_TRUE(near(plain->getPosition(), {0, 0, 0}));
    EXPECT_EQ(cursor->warps, 0u);
}

// One camera carries the engine's own collision response and this library's, and a single jump has
// to reach both of them.
TEST_F(CameraBehaviours, FirstPersonJumpReachesBothCollisionResponses)
{
    CVelkCameraSceneNode* camera = addCamera({0, 50, 0}, {0, 50, 1});
    CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, nullptr));
    fps->setJumpSpeed(5);
    scene::ISceneNodeAnimatorCollisionResponse* engine = attach(
        camera, smgr->createCollisionResponseAnimator(nullptr, camera, {6, 12, 6}, {0, -1, 0}, {0, 0, 0}));
    CVelkAnimatorCollisionResponse* ours = attach(camera, new CVelkAnimatorCollisionResponse(smgr));
    EXPECT_TRUE(post(keyEvent(KEY_KEY_J, true)));
    // Only the controller is animated, not the whole node. A full frame would run the responses
    // too, and they could change the falling state before it is checked.
    fps->animateNode(camera, now);
    EXPECT_TRUE(engine->isFalling());
    EXPECT_TRUE(ours->isFalling());
    // The default gravity points down with length 1, so a jump speed of 5 gives a velocity of 5
    // straight up.
    EXPECT_TRUE(near(ours->getFallingVelocity(), {0, 5, 0}));
}

TEST_F(CameraBehaviours, FirstPersonJumpsFromTheFloorAndLandsAgain)
{
    addFloor();
    // The camera comes to rest at 15: radius 12 plus an offset of 3. Starting at 15.5 leaves half
    // a unit to fall, for which 100 frames are plenty.
    CVelkCameraSceneNode* camera = addCamera({0, 15.5f, 0}, {0, 15.5f, 20});
    CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
    fps->setJumpSpeed(2);
    CVelkAnimatorCollisionResponse* response = addResponse(camera);
    for (int frame = 0; frame < 100; ++frame)
        step();
    ASSERT_FALSE(response->isFalling());
    const f32 ground = camera->getPosition().Y;

    // J held: a jump only from the ground, so the camera goes up once and comes down again.
    EXPECT_TRUE(post(keyEvent(KEY_KEY_J, true)));
    // Speed 2 less 0.016 per frame gives about 2 x 20 - 0.016 x 210 = 36.6 units in 20 frames,
    // well over the 20 asked for. The peak is tracked frame by frame, in case the camera comes
    // down early.
    f32 highest = ground;
    for (int frame = 0; frame < 20; ++frame)
    {
        step();
        highest = std::max(highest, camera->getPosition().Y);
    }
    EXPECT_GT(highest, ground + 20) << "a jump of speed 2 a frame";
    // J is released while the camera is still in the air. If it were held, landing would start the
    // next jump and the loop below might not see the camera at rest.
    EXPECT_TRUE(post(keyEvent(KEY_KEY_J, false)));
    // The flight lasts about 2 x 2 / 0.016 = 250 frames. The bound of 400 keeps a camera that does
    // not land from looping for ever.
    for (int frame = 0; frame < 400 && response->isFalling(); ++frame)
        step();
    EXPECT_FALSE(response->isFalling());
    EXPECT_NEAR(camera->getPosition().Y, ground, 0.05f) << "back on the floor";

    // Without a jump speed J does nothing.
    fps->setJumpSpeed(0);
    EXPECT_TRUE(post(keyEvent(KEY_KEY_J, true)));
    for (int frame = 0; frame < 10; ++frame)
        step();
    EXPECT_NEAR(camera->getPosition().Y, ground, 0.05f);
}

TEST_F(CameraBehaviours, FirstPersonSettingsThatAreNotNumbersLeaveTheCameraInPlace)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, 0}, {0, 0, 1});
    CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
    step();
    // The key is held from here on, so in the frames below a bad move speed would really be used
    // for a step, just as the cursor offset would use the bad rotate speed.
    post(keyEvent(KEY_UP, true));
    for (f32 bad : {NaN, INF})
    {
        fps->setMoveSpeed(bad);
        fps->setRotateSpeed(bad);
        cursor->relative.set(0.7f, 0.6f);
        step();
        EXPECT_TRUE(near(camera->getPosition(), {0, 0, 0}));
        EXPECT_TRUE(finite(camera->getTarget()));
    }
}

// ---- Model-viewer controller

TEST_F(CameraBehaviours, ModelViewerKeepsItsRadiusWhileOrbiting)
{
    // The camera starts 50 from its target while the default radius is 100, so placing it moves it
    // out along the same line.
    CVelkCameraSceneNode* camera = addCamera({0, 0, -50}, {0, 0, 0});
    attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    step();
    EXPECT_TRUE(near(camera->getPosition(), {0, 0, -100})) << "the first frame only places it";

    cursor->relative.set(0.5f, 0.5f);
    EXPECT_TRUE(post(pressAt(0.5f, 0.5f)));
    // The orbit speed depends on how far the pointer is from the press point, so a pointer held
    // still keeps the camera turning. That differs from the first-person controller, where it
    // turns no further.
    cursor->relative.set(0.6f, 0.55f);
    post(mouseEvent(EMIE_MOUSE_MOVED));
    core::vector3df before = camera->getPosition();
    for (int frame = 0; frame < 5; ++frame)
    {
        step();
        camera->updateAbsolutePosition();
        // Sideways, a frame asks for 0.1 x 300 x 16 = 480 units, several times the radius. The
        // camera must still end up on the sphere and not drift outwards.
        EXPECT_NEAR(camera->getPosition().getDistanceFrom(camera->getTarget()), 100, 0.01f);
        EXPECT_FALSE(near(camera->getPosition(), before)) << "frame " << frame;
        before = camera->getPosition();
    }
    EXPECT_TRUE(near(camera->getTarget(), {0, 0, 0}));
    EXPECT_EQ(cursor->warps, 0u);
}

TEST_F(CameraBehaviours, ModelViewerRefusesStepsOverThePoles)
{
    struct Case
    {
        const char* name;
        core::vector3df start;
        bool moves;
    };
    // Orbit speed 3 upwards (cursor 0.01 above the centre, rotate speed 300) for 16 ms: 48 units.
    const Case cases[] = {
        {"far from the pole", {0, 99, -14.1067f}, true},
        {"within a tenth of the radius of the pole", {0, 99.6f, -8.9219f}, false},
    };
    for (const Case& c : cases)
    {
        smgr->getRootSceneNode()->removeAll();
        CVelkCameraSceneNode* camera = addCamera(c.start, {0, 0, 0});
        CVelkAnimatorCameraModelViewer* viewer =
            attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
        // Without the button mode the cursor is captured: its offset from the centre steers, and
        // the cursor is centred again after use.
        viewer->setLookOnlyWhenMouseDown(false);
        step();
        const core::vector3df placed = camera->getPosition();
        ASSERT_TRUE(near(placed, c.start, 0.01f)) << c.name;
        cursor->relative.set(0.5f, 0.49f);
        step();
        EXPECT_EQ(camera->getPosition().Y > placed.Y + 0.1f, c.moves) << c.name;
        // A refused step leaves the distance right as well, so a camera held at the pole neither
        // sinks in nor moves away.
        EXPECT_NEAR(camera->getPosition().getLength(), 100, 0.01f) << c.name;
        EXPECT_EQ(cursor->relative, core::position2df(0.5f, 0.5f)) << c.name << ": cursor captured";
    }
}

// A release after a drag is consumed, while a release that counts as a click is left for whatever
// else handles clicks. The pointer has to move clearly in both axes before it is a drag: 0.2 in x
// with only 0.002 in y is still a click.
TEST_F(CameraBehaviours, ModelViewerClickPassesDragIsConsumed)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, -100}, {0, 0, 0});
    attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    struct Case
    {
        const char* name;
        core::position2df release;
        bool consumed;
    };
    const Case cases[] = {
        {"click", {0.501f, 0.502f}, false},
        {"drag in one axis", {0.7f, 0.502f}, false},
        {"drag in both axes", {0.7f, 0.6f}, true},
    };
    for (const Case& c : cases)
    {
        cursor->relative.set(0.5f, 0.5f);
        EXPECT_TRUE(post(pressAt(0.5f, 0.5f))) << c.name;
        // A second press without a release in between is not taken, so the press point of the
        // first one stands.
        EXPECT_FALSE(post(pressAt(0.5f, 0.5f))) << c.name << ": already down";
        cursor->relative = c.release;
        post(mouseEvent(EMIE_MOUSE_MOVED));
        EXPECT_EQ(post(mouseEvent(EMIE_LMOUSE_LEFT_UP)), c.consumed) << c.name;
    }
    // In a real window the pointer may have moved on by the time the press is handled, its first
    // move following at once: the press point is the event's, so the drag is still a drag and the
    // release no click.
    cursor->relative.set(0.7f, 0.6f);
    EXPECT_TRUE(post(pressAt(0.5f, 0.5f)));
    post(mouseEvent(EMIE_MOUSE_MOVED));
    EXPECT_TRUE(post(mouseEvent(EMIE_LMOUSE_LEFT_UP))) << "a drag whose first move came at once";
    EXPECT_FALSE(post(keyEvent(KEY_UP, true))) << "keys are not the model viewer's";
}

// A notch forwards multiplies the distance by 0.9 and a notch back divides by it. The result is
// held within a tenth and ten times the radius and also within the camera's near and far planes,
// whichever limit is tighter.
TEST_F(CameraBehaviours, ModelViewerWheelZoomsWithinLimits)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, -100}, {0, 0, 0});
    CVelkAnimatorCameraModelViewer* viewer = attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    step();
    const auto wheel = [&](f32 notches)
    {
        SEvent event = mouseEvent(EMIE_MOUSE_WHEEL);
        event.MouseInput.Wheel = notches;
        // The event only changes the zoom; the camera moves in the frame after it, which is why
        // the distance is measured after a step.
        const bool consumed = post(event);
        step();
        camera->updateAbsolutePosition();
        return consumed;
    };
    const auto distance = [&] { return camera->getPosition().getDistanceFrom(camera->getTarget()); };
    struct Case
    {
        const char* name;
        f32 notches;
        f32 distance;
    };
    // The camera's planes (1 and 3000) lie beyond a tenth and ten times the radius of 100.
    const Case cases[] = {
        {"one notch forwards", 1, 90},
        {"two back", -2, 100 / 0.9f},
        {"far forwards stops at a tenth", 60, 10},
        {"far back stops at ten times", -200, 1000},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(wheel(c.notches)) << c.name << ": the wheel is the viewer's";
        EXPECT_NEAR(distance(), c.distance, 0.01f) << c.name;
        EXPECT_TRUE(near(camera->getTarget(), {0, 0, 0})) << c.name;
    }

    // The far plane is nearer than ten times the radius, the near plane further than a tenth.
    camera->setFarValue(400);
    camera->setNearValue(30);
    // From 1000, five notches back would go further out still, but the far plane now holds the
    // camera at 400. The wheel(100) below is likewise stopped by the near plane at 30 and not by a
    // tenth of the radius.
    wheel(-5);
    EXPECT_NEAR(distance(), 400, 0.01f);
    wheel(100);
    EXPECT_NEAR(distance(), 30, 0.01f);

    // Not the active camera: the wheel waits, and a wheel that is not a number changes nothing.
    addCamera({0, 0, 0}, {0, 0, 1});
    EXPECT_FALSE(wheel(1)) << "the wheel goes to the active camera";
    EXPECT_NEAR(distance(), 30, 0.01f);
    smgr->setActiveCamera(camera);
    wheel(std::numeric_limits<f32>::quiet_NaN());
    EXPECT_NEAR(distance(), 30, 0.01f);
    // The zoom is a factor on the radius: 30 / 100 = 0.3.
    EXPECT_NEAR(viewer->getZoom(), 0.3f, 1e-4f);
}

// The limits are factors of the radius, so with the default radius of 100, limits of 0.5 and 2
// mean distances of 50 and 200. The nearest may be at most 1 and the furthest at least 1, which
// keeps the radius itself within reach.
TEST_F(CameraBehaviours, ModelViewerWheelTakesLimitsOfItsOwn)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, -100}, {0, 0, 0});
    CVelkAnimatorCameraModelViewer* viewer = attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    EXPECT_EQ(viewer->getWheelNearest(), 0.1f);
    EXPECT_EQ(viewer->getWheelFurthest(), 10.0f);
    step();
    const auto wheel = [&](f32 notches)
    {
        SEvent event = mouseEvent(EMIE_MOUSE_WHEEL);
        event.MouseInput.Wheel = notches;
        post(event);
        step();
        camera->updateAbsolutePosition();
        return camera->getPosition().getDistanceFrom(camera->getTarget());
    };
    struct Case
    {
        f32 nearest, furthest;
        f32 nearestDistance, furthestDistance;
    };
    // The camera's planes (1 and 3000) are further out than any of these limits.
    const Case cases[] = {
        {0.5f, 2, 50, 200},
        {1, 1, 100, 100}, // the wheel does nothing
        {0.02f, 25, 2, 2500},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(viewer->setWheelLimits(c.nearest, c.furthest)) << c.nearest << " " << c.furthest;
        EXPECT_NEAR(wheel(500), c.nearestDistance, 0.01f) << c.nearest;
        // Taken as a single factor, 1000 notches back are about 10 to the power of 46, more than
        // an f32 can hold. The distance must still come out as the limit and not as infinity.
        EXPECT_NEAR(wheel(-1000), c.furthestDistance, 0.01f) << c.furthest;
    }
    // A distance set before narrower limits comes within them at once.
    ASSERT_TRUE(viewer->setWheelLimits(0.5f, 3));
    // The last row left the zoom at 25. It is cut to 3 by the setter itself, before any frame, and
    // one notch forwards then gives 3 x 0.9 = 2.7, or a distance of 270.
    EXPECT_NEAR(viewer->getZoom(), 3, 1e-4f);
    EXPECT_NEAR(wheel(1), 270, 0.01f);

    // Limits that would leave the radius outside, or are no numbers, are refused and change nothing.
    const f32 infinity = std::numeric_limits<f32>::infinity();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // In turn: a nearest of zero, below zero and above 1, a furthest below 1, and values that are
    // NaN or infinite. The limits of 0.5 and 3 set above must survive every attempt.
    const f32 refused[][2] = {{0, 2},   {-0.5f, 2},  {1.5f, 2},       {0.5f, 0.9f},
                              {nan, 2}, {0.5f, nan}, {0.5f, infinity}};
    for (const auto& limits : refused)
    {
        EXPECT_FALSE(viewer->setWheelLimits(limits[0], limits[1])) << limits[0] << " " << limits[1];
        EXPECT_EQ(viewer->getWheelNearest(), 0.5f);
        EXPECT_EQ(viewer->getWheelFurthest(), 3.0f);
    }
}

// While another camera is active, the viewer must leave both its camera and the shared cursor
// alone, even though the pointer is off-centre.
TEST_F(CameraBehaviours, ModelViewerOrbitsOnlyTheActiveCamera)
{
    CVelkCameraSceneNode* camera = addCamera({0, 0, -100}, {0, 0, 0}, false);
    addCamera({0, 0, 0}, {0, 0, 1});
    CVelkAnimatorCameraModelViewer* viewer = attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    viewer->setLookOnlyWhenMouseDown(false);
    step();
    cursor->relative.set(0.8f, 0.3f);
    step();
    EXPECT_TRUE(near(camera->getPosition(), {0, 0, -100}));
    EXPECT_EQ(cursor->warps, 0u);

    smgr->setActiveCamera(camera);
    // The pointer is still at (0.8, 0.3) from the inactive time. Taken as steering, that old
    // offset would throw the camera round the target, so the first active frame only centres the
    // cursor.
    step();
    EXPECT_EQ(cursor->warps, 1u) << "becoming active re-centres the captured cursor";
    EXPECT_TRUE(near(camera->getPosition(), {0, 0, -100})) << "without swinging round";
}

// The target is the origin, so the camera's length is its distance. On the target there is no
// direction to keep, yet the camera must reach its radius of 100. A radius of zero is obeyed,
// while NaN and infinity are ignored and the present distance of 50 stays.
TEST_F(CameraBehaviours, ModelViewerWithRadiiThatAreNoDistance)
{
    struct Case
    {
        const char* name;
        core::vector3df start;
        f32 radius;
        f32 distance;
    };
    const Case cases[] = {
        {"camera on its target", {0, 0, 0}, 100, 100},
        {"zero radius", {0, 0, -50}, 0, 0},
        {"radius not a number", {0, 0, -50}, NaN, 50},
        {"infinite radius", {0, 0, -50}, INF, 50},
    };
    for (const Case& c : cases)
    {
        smgr->getRootSceneNode()->removeAll();
        CVelkCameraSceneNode* camera = addCamera(c.start, {0, 0, 0});
        CVelkAnimatorCameraModelViewer* viewer =
            attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
        viewer->setRadius(c.radius);
        viewer->setLookOnlyWhenMouseDown(false);
        step();
        // An orbit step follows the placing frame, because turning is where a zero distance or a
        // bad radius could bring a NaN into the position.
        cursor->relative.set(0.6f, 0.4f);
        step();
        EXPECT_TRUE(finite(camera->getPosition())) << c.name;
        EXPECT_NEAR(camera->getPosition().getLength(), c.distance, 0.01f) << c.name;
    }
}

// ---- Collision response

TEST_F(CameraBehaviours, FallingGainsGravityEveryFrame)
{
    addFloor();
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    node->setPosition({0, 100, 0});
    CVelkAnimatorCollisionResponse* response = addResponse(node);
    step();
    EXPECT_TRUE(near(node->getPosition(), {0, 100, 0})) << "the first frame binds the node";
    f32 fallen = 0;
    // Velocity is in units per frame and grows by gravity times the frame's seconds, 1 x 0.016.
    // The node then moves by the new velocity, so after four frames it has fallen 0.016 x (1 + 2 +
    // 3 + 4) = 0.16 units.
    for (int frame = 1; frame <= 4; ++frame)
    {
        step(16);
        fallen += 0.016f * static_cast<f32>(frame);
        EXPECT_TRUE(near(response->getFallingVelocity(), {0, -0.016f * static_cast<f32>(frame), 0}, 1e-5f))
            << "frame " << frame;
        EXPECT_TRUE(near(node->getPosition(), {0, 100 - fallen, 0}, 1e-4f)) << "frame " << frame;
        EXPECT_TRUE(response->isFalling());
    }
}

// A falling camera must take its target down with it, or the view would tilt upwards on the way.
// The direction is therefore checked in the frames of the fall and again after landing.
TEST_F(CameraBehaviours, CameraLandsOnTheFloorAndStaysThere)
{
    addFloor();
    CVelkCameraSceneNode* camera = addCamera({10, 40, 0}, {10, 30, 20});
    const core::vector3df look = lookDirection(camera);
    attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
    // Attached after the controller, the response runs second in a frame and corrects the position
    // the controller has just set.
    CVelkAnimatorCollisionResponse* response = addResponse(camera);
    for (int frame = 0; frame < 20; ++frame)
    {
        step();
        EXPECT_TRUE(near(lookDirection(camera), look)) << "frame " << frame << " while falling";
    }
    // The 25 units down to the floor take about 56 frames. After 20 the camera is still in the
    // air, and 200 more are ample for it to land and settle.
    ASSERT_TRUE(response->isFalling());
    for (int frame = 0; frame < 200; ++frame)
        step();
    // The ellipsoid (radius 12 in y) rests on the floor; its centre lies 3 below the camera.
    EXPECT_NEAR(camera->getPosition().Y, 15, 0.05f);
    EXPECT_FALSE(response->isFalling());
    const core::vector3df landed = camera->getPosition();
    for (int frame = 0; frame < 20; ++frame)
    {
        step();
        EXPECT_TRUE(near(response->getFallingVelocity(), {0, 0, 0})) << "reset by the ground";
    }
    EXPECT_TRUE(near(camera->getPosition(), landed, 0.01f)) << "standing still on the ground";
    EXPECT_TRUE(near(lookDirection(camera), look));
}

// Under a model viewer the target is the object being looked at, so it stays put while the camera
// falls. This is the opposite of the first-person case, where the view direction is kept.
TEST_F(CameraBehaviours, ModelViewerCameraKeepsItsTargetWhileFalling)
{
    addFloor();
    CVelkCameraSceneNode* camera = addCamera({0, 80, -100}, {0, 80, 0});
    attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    addResponse(camera);
    for (int frame = 0; frame < 30; ++frame)
        step();
    EXPECT_TRUE(near(camera->getTarget(), {0, 80, 0}));
}

// The response works from the node's last position to its new one, so a plain jump from z = 0 to z
// = 80 is treated as a walk into the wall at 50. After restart the next frame binds the node where
// it stands, and nothing lies in between.
TEST_F(CameraBehaviours, WallStopsTheNodeAndRestartTeleportsThrough)
{
    addFloor();
    addWall();
    struct Case
    {
        const char* name;
        bool restart;
        bool beyond;
    };
    for (const Case& c : {Case{"moved", false, false}, Case{"teleported with a restart", true, true}})
    {
        // Only the tested node is replaced. Emptying the root would also delete the mesh nodes
        // from which the world's selectors were made. In the first round no node has this id, and
        // nothing is removed.
        smgr->getRootSceneNode()->removeChild(smgr->getSceneNodeFromId(7));
        scene::ISceneNode* node = smgr->addEmptySceneNode(nullptr, 7);
        node->setPosition({0, 15, 0});
        CVelkAnimatorCollisionResponse* response = addResponse(node);
        step();
        step();
        node->setPosition({0, 15, 80});
        if (c.restart)
            response->restart();
        step();
        step();
        EXPECT_EQ(node->getPosition().Z > 50, c.beyond) << c.name << ": z " << node->getPosition().Z;
    }
}

// At 1.6 units a frame, 100 frames would carry the camera 160 units, far past the wall. It has to
// stop at 50 - 6 = 44, the wall less the ellipsoid's z radius, without climbing, sinking or
// turning.
TEST_F(CameraBehaviours, WalkingIntoAWallStopsAtTheEllipsoid)
{
    addFloor();
    addWall();
    CVelkCameraSceneNode* camera = addCamera({0, 15, 0}, {0, 15, 1});
    attach(camera, new CVelkAnimatorCameraFPS(smgr, nullptr));
    CVelkAnimatorCollisionResponse* response = addResponse(camera);
    post(keyEvent(KEY_UP, true));
    for (int frame = 0; frame < 100; ++frame)
        step();
    EXPECT_LT(camera->getPosition().Z, 44.01f);
    EXPECT_GT(camera->getPosition().Z, 43.5f);
    EXPECT_NEAR(camera->getPosition().Y, 15, 0.05f);
    EXPECT_TRUE(response->collisionOccurred());
    EXPECT_TRUE(near(lookDirection(camera), {0, 0, 1}));
}

// Unusable settings switch the response off instead of spoiling the node's position. The expected
// end (10, 50, 0) shows both halves: the moves get through, and the height stays.
TEST_F(CameraBehaviours, CollisionResponseBadSettings)
{
    addFloor();
    struct Case
    {
        const char* name;
        core::vector3df radius;
        core::vector3df gravity;
        core::vector3df translation;
        f32 slidingSpeed;
        bool withWorld;
        core::vector3df end; // after the node was moved by (1, 0, 0) in each of 10 frames
    };
    const core::vector3df r(6, 12, 6);
    const core::vector3df g(0, -1, 0);
    const core::vector3df t(0, 3, 0);
    // Without a world or an ellipsoid the node goes where it is moved, without falling.
    const core::vector3df free(10, 50, 0);
    const Case cases[] = {
        {"no world", r, g, t, 0.0005f, false, free},
        {"zero radius", {0, 0, 0}, g, t, 0.0005f, true, free},
        {"negative radius", {6, -12, 6}, g, t, 0.0005f, true, free},
        {"radius not a number", {NaN, 12, 6}, g, t, 0.0005f, true, free},
        {"infinite radius", {6, INF, 6}, g, t, 0.0005f, true, free},
        {"gravity not a number", r, {0, NaN, 0}, t, 0.0005f, true, free},
        {"infinite gravity", r, {0, -INF, 0}, t, 0.0005f, true, free},
        {"zero gravity", r, {0, 0, 0}, t, 0.0005f, true, free},
        {"translation not a number", r, g, {NaN, 0, 0}, 0.0005f, true, free},
    };
    for (const Case& c : cases)
    {
        smgr->getRootSceneNode()->removeChild(smgr->getSceneNodeFromId(7));
        scene::ISceneNode* node = smgr->addEmptySceneNode(nullptr, 7);
        node->setPosition({0, 50, 0});
        CVelkAnimatorCollisionResponse* response = attach(node, new CVelkAnimatorCollisionResponse(smgr));
        if (c.withWorld)
            response->setWorld(world);
        response->setEllipsoidRadius(c.radius);
        response->setGravity(c.gravity);
        response->setEllipsoidTranslation(c.translation);
        response->setSlidingSpeed(c.slidingSpeed);
        step();
        // A response that did fall would be 0.016 x 55 = 0.88 units lower after ten frames, far
        // outside the tolerance of 0.001.
        for (int frame = 0; frame < 10; ++frame)
        {
            node->setPosition(node->getPosition() + core::vector3df(1, 0, 0));
            step();
        }
        EXPECT_TRUE(near(node->getPosition(), c.end)) << c.name;
        EXPECT_TRUE(finite(response->getFallingVelocity())) << c.name;
    }

    // Without a scene manager there is no collision manager: the node is left alone.
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    node->setPosition({0, 50, 0});
    CVelkAnimatorCollisionResponse* orphan = attach(node, new CVelkAnimatorCollisionResponse(nullptr));
    orphan->setWorld(world);
    step();
    step();
    EXPECT_TRUE(near(node->getPosition(), {0, 50, 0}));
    // A null node has to be accepted too. There is no expectation here; the call passes by
    // returning.
    orphan->animateNode(nullptr, now);
}

// The jump takes only its direction from gravity. With a gravity of length 10 the speed is still
// the 2 that was asked for, not 20.
TEST_F(CameraBehaviours, JumpPushesAgainstGravity)
{
    // The object lives on the stack and keeps its first reference, so it must not be dropped or
    // handed to attach, which would give that reference away.
    CVelkAnimatorCollisionResponse response(smgr);
    response.setGravity({0, -10, 0});
    response.jump(2);
    EXPECT_TRUE(response.isFalling());
    EXPECT_TRUE(near(response.getFallingVelocity(), {0, 2, 0}));
}

// ---- Records, attributes and clones

TEST_F(CameraBehaviours, RecordsRoundTripInTheNodeRecord)
{
    CVelkCameraSceneNode* camera = addCamera({1, 2, 3}, {1, 2, 10});
    CVelkAnimatorCameraFPS* fps = attach(camera, new CVelkAnimatorCameraFPS(smgr, cursor));
    // The values differ from the defaults, so a field that was not stored or was read in the wrong
    // order shows up as a wrong value in the copy.
    fps->setMaxVerticalAngle(70);
    fps->setMoveSpeed(0.25f);
    fps->setRotateSpeed(150);
    fps->setJumpSpeed(4);
    fps->setVerticalMovement(false);
    fps->setLookOnlyWhenMouseDown(true);
    CVelkAnimatorCameraModelViewer* viewer = attach(camera, new CVelkAnimatorCameraModelViewer(smgr, cursor));
    viewer->setRadius(40);
    viewer->setRotateSpeed(120);
    viewer->setVerticalMovement(false);
    viewer->setLookOnlyWhenMouseDown(false);
    ASSERT_TRUE(viewer->setWheelLimits(0.25f, 4));
    CVelkAnimatorCollisionResponse* response = attach(camera, new CVelkAnimatorCollisionResponse(smgr));
    response->setEllipsoidRadius({1, 2, 3});
    response->setGravity({0, -9, 0});
    response->setEllipsoidTranslation({0, 1, 0});
    response->setFallingVelocity({0, -0.5f, 0});
    response->setSlidingSpeed(0.01f);
    scene::ISceneNode* child = new CVelkCameraSceneNode(camera, smgr, 2);
    child->drop();

    CVelkSerializer out;
    writeNode(out, camera, smgr);
    // This deletes the camera together with the three behaviours, so fps, viewer and response must
    // not be used from here on. It also makes the loaded node the root's only child.
    smgr->getRootSceneNode()->removeAll();
    io::IReadFile* file = testsupport::memoryFile(out.getBytes());
    CVelkDeserializer in(file, device, nullptr);
    file->drop();
    // The header has to be read first, as readNodeRecord takes up the stream just behind it.
    ASSERT_EQ(in.readChunkHeader(), VCID_NODE_RECORD);
    readNodeRecord(in, smgr->getRootSceneNode(), smgr, 1);

    ASSERT_EQ(smgr->getRootSceneNode()->getChildren().size(), 1u);
    scene::ISceneNode* copy = *smgr->getRootSceneNode()->getChildren().begin();
    EXPECT_EQ(copy->getChildren().size(), 1u) << "the child record after the behaviours still loads";
    std::vector<scene::ISceneNodeAnimator*> behaviours;
    for (scene::ISceneNodeAnimator* behaviour : copy->getAnimators())
        behaviours.push_back(behaviour);
    ASSERT_EQ(behaviours.size(), 3u);
    // The behaviours come back in the order they were attached. The casts check the class of each
    // one, and a wrong class gives null and stops the test.
    auto* fpsCopy = dynamic_cast<CVelkAnimatorCameraFPS*>(behaviours[0]);
    auto* viewerCopy = dynamic_cast<CVelkAnimatorCameraModelViewer*>(behaviours[1]);
    auto* responseCopy = dynamic_cast<CVelkAnimatorCollisionResponse*>(behaviours[2]);
    ASSERT_TRUE(fpsCopy && viewerCopy && responseCopy);
    EXPECT_EQ(fpsCopy->getMaxVerticalAngle(), 70);
    EXPECT_EQ(fpsCopy->getMoveSpeed(), 0.25f);
    EXPECT_EQ(fpsCopy->getRotateSpeed(), 150);
    EXPECT_EQ(fpsCopy->getJumpSpeed(), 4);
    EXPECT_FALSE(fpsCopy->getVerticalMovement());
    EXPECT_TRUE(fpsCopy->getLookOnlyWhenMouseDown());
    EXPECT_EQ(viewerCopy->getRadius(), 40);
    EXPECT_EQ(viewerCopy->getRotateSpeed(), 120);
    EXPECT_FALSE(viewerCopy->getVerticalMovement());
    EXPECT_FALSE(viewerCopy->getLookOnlyWhenMouseDown());
    EXPECT_EQ(viewerCopy->getWheelNearest(), 0.25f);
    EXPECT_EQ(viewerCopy->getWheelFurthest(), 4.0f);
    EXPECT_EQ(responseCopy->getEllipsoidRadius(), core::vector3df(1, 2, 3));
    EXPECT_EQ(responseCopy->getGravity(), core::vector3df(0, -9, 0));
    EXPECT_EQ(responseCopy->getEllipsoidTranslation(), core::vector3df(0, 1, 0));
    EXPECT_EQ(responseCopy->getFallingVelocity(), core::vector3df(0, -0.5f, 0));
    EXPECT_EQ(responseCopy->getSlidingSpeed(), 0.01f);
    EXPECT_EQ(responseCopy->getWorld(), nullptr) << "the world comes from the player";
}

// Data already stored depends on these layouts, so a change in size breaks reading it. Fields are
// packed without padding: 4 x 4 + 1 + 4 = 21, 2 x 4 + 1 + 4 = 13 and 4 x 12 + 4 = 52 bytes.
TEST_F(CameraBehaviours, ClassRecordsHaveTheirStoredLayout)
{
    struct Case
    {
        s32 type;
        size_t bytes;
    };
    // First person: four floats, a bool, an int32. Model viewer: two floats, a bool, an int32.
    // Collision response: four vectors and a float.
    for (const Case& c :
         {Case{VBT_CAMERA_FPS, 21}, Case{VBT_CAMERA_MODEL_VIEWER, 13}, Case{VBT_COLLISION_RESPONSE, 52}})
    {
        IVelkSerializationSupport* record = nullptr;
        // The factory hands back one reference, which is released through behaviour. The
        // serialization interface in record is used before that drop and needs no drop of its own.
        scene::ISceneNodeAnimator* behaviour = createBehaviour(c.type, smgr, cursor, &record);
        ASSERT_NE(behaviour, nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(behaviourTypeOf(behaviour), c.type);
        CVelkSerializer out;
        record->serialize(out);
        EXPECT_EQ(out.getBytes().size(), c.bytes) << c.type;
        behaviour->drop();
    }
    // The wheel's own limits follow the model viewer's record as a chunk of their own (id 0x7001,
    // the two factors): a reader that reads the record exactly meets it where it looks for the node
    // record's next chunk, and passes over it.
    {
        CVelkAnimatorCameraModelViewer limited(smgr, nullptr);
        ASSERT_TRUE(limited.setWheelLimits(0.5f, 2));
        CVelkSerializer out;
        limited.serialize(out);
        const std::vector<u8>& bytes = out.getBytes();
        // 13 bytes of record, 6 of chunk header and 8 for two floats. With default limits the loop
        // above got just the 13 bytes, so the chunk is written only when the limits were changed.
        ASSERT_EQ(bytes.size(), 13u + 6 + 8);
        const std::vector<u8> header(bytes.begin() + 13, bytes.begin() + 19);
        // The header is the id in two bytes and the length in four, low byte first: 0x7001 becomes
        // 01 70, and the length 8 becomes 08 00 00 00.
        EXPECT_EQ(header, (std::vector<u8>{0x01, 0x70, 8, 0, 0, 0}));
        f32 factors[2];
        // Copied rather than read through a pointer, since byte 19 of the buffer need not be
        // aligned for an f32.
        std::memcpy(factors, bytes.data() + 19, sizeof factors);
        EXPECT_EQ(factors[0], 0.5f);
        EXPECT_EQ(factors[1], 2.0f);
    }
    // The defaults as stored.
    CVelkAnimatorCameraFPS fps(smgr, nullptr);
    EXPECT_EQ(fps.getMaxVerticalAngle(), 88);
    EXPECT_EQ(fps.getMoveSpeed(), 0.1f);
    EXPECT_EQ(fps.getRotateSpeed(), 300);
    EXPECT_FALSE(fps.getLookOnlyWhenMouseDown());
    CVelkAnimatorCameraModelViewer viewer(smgr, nullptr);
    EXPECT_EQ(viewer.getRadius(), 100);
    EXPECT_TRUE(viewer.getLookOnlyWhenMouseDown());
    CVelkAnimatorCollisionResponse response(smgr);
    EXPECT_EQ(response.getEllipsoidRadius(), core::vector3df(6, 12, 6));
    EXPECT_EQ(response.getGravity(), core::vector3df(0, -1, 0));
    EXPECT_EQ(response.getEllipsoidTranslation(), core::vector3df(0, 3, 0));
    EXPECT_EQ(response.getSlidingSpeed(), 0.0005f);
}

// Attributes carry less than the records do: jump speed, wheel limits, falling velocity and
// sliding speed are not among them. Comparing whole lists also fixes the order of the names.
TEST_F(CameraBehaviours, AttributesBothWays)
{
    struct Case
    {
        s32 type;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {VBT_CAMERA_FPS, {"MoveSpeed", "RotateSpeed", "MaxVerticalAngle", "CanFly", "LookOnlyWhenMouseDown"}},
        {VBT_CAMERA_MODEL_VIEWER,
         {"RotateSpeed", "Radius", "VerticalMovementAllowed", "LookOnlyWhenMouseDown"}},
        {VBT_COLLISION_RESPONSE, {"Size", "Gravity", "RelativePosition"}},
    };
    for (const Case& c : cases)
    {
        IVelkSerializationSupport* record = nullptr;
        scene::ISceneNodeAnimator* behaviour = createBehaviour(c.type, smgr, nullptr, &record);
        io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
        behaviour->serializeAttributes(attributes);
        std::vector<std::string> names;
        for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
            names.push_back(attributes->getAttributeName(static_cast<s32>(i)));
        EXPECT_EQ(names, c.names) << c.type;
        attributes->drop();
        behaviour->drop();
    }

    CVelkAnimatorCameraFPS fps(smgr, nullptr);
    io::IAttributes* in = device->getFileSystem()->createEmptyAttributes();
    in->addFloat("MoveSpeed", 0.5f);
    in->addBool("CanFly", false);
    in->addBool("LookOnlyWhenMouseDown", true);
    fps.deserializeAttributes(in);
    EXPECT_EQ(fps.getMoveSpeed(), 0.5f);
    EXPECT_FALSE(fps.getVerticalMovement());
    EXPECT_TRUE(fps.getLookOnlyWhenMouseDown());
    EXPECT_EQ(fps.getRotateSpeed(), 300) << "attributes not given keep their values";
    // The container is used again for the next class. Without clearing, the viewer would also find
    // the first-person values under names both share, such as LookOnlyWhenMouseDown.
    in->clear();

    CVelkAnimatorCameraModelViewer viewer(smgr, nullptr);
    in->addFloat("Radius", 30);
    in->addBool("VerticalMovementAllowed", false);
    in->addBool("LookOnlyWhenMouseDown", false);
    viewer.deserializeAttributes(in);
    EXPECT_EQ(viewer.getRadius(), 30);
    EXPECT_FALSE(viewer.getVerticalMovement());
    EXPECT_FALSE(viewer.getLookOnlyWhenMouseDown());
    in->clear();

    CVelkAnimatorCollisionResponse response(smgr);
    in->addVector3d("Size", {2, 3, 4});
    in->addVector3d("RelativePosition", {0, 5, 0});
    response.deserializeAttributes(in);
    EXPECT_EQ(response.getEllipsoidRadius(), core::vector3df(2, 3, 4));
    EXPECT_EQ(response.getEllipsoidTranslation(), core::vector3df(0, 5, 0));
    // Gravity was not among the attributes given, so it stays at its default.
    EXPECT_EQ(response.getGravity(), core::vector3df(0, -1, 0));
    in->drop();
}

// A clone doesn't copy every setting. The first-person clone goes back to the default pitch limit
// and button mode; the viewer's clone takes over the rotate speed but not the radius, vertical
// movement or button mode. The collision response's clone keeps its world, gravity, ellipsoid and
// sliding speed.
TEST_F(CameraBehaviours, ClonesCarryWhatTheirClassCarries)
{
    addFloor();
    scene::ISceneManager* other = smgr->createNewSceneManager(false);

    CVelkAnimatorCameraFPS fps(smgr, cursor);
    fps.setMoveSpeed(0.3f);
    fps.setRotateSpeed(100);
    fps.setJumpSpeed(2);
    fps.setVerticalMovement(false);
    fps.setMaxVerticalAngle(45);
    fps.setLookOnlyWhenMouseDown(true);
    SKeyMap map[] = {{EKA_MOVE_FORWARD, KEY_KEY_W}};
    fps.setKeyMap(map, 1);
    auto* fpsClone = static_cast<CVelkAnimatorCameraFPS*>(fps.createClone(nullptr, other));
    EXPECT_EQ(fpsClone->getMoveSpeed(), 0.3f);
    EXPECT_EQ(fpsClone->getRotateSpeed(), 100);
    EXPECT_EQ(fpsClone->getJumpSpeed(), 2);
    EXPECT_FALSE(fpsClone->getVerticalMovement());
    ASSERT_EQ(fpsClone->getKeyMap().size(), 1u);
    EXPECT_EQ(fpsClone->getKeyMap()[0].KeyCode, KEY_KEY_W);
    EXPECT_EQ(fpsClone->getMaxVerticalAngle(), 88);
    EXPECT_FALSE(fpsClone->getLookOnlyWhenMouseDown());
    fpsClone->drop();

    CVelkAnimatorCameraModelViewer viewer(smgr, cursor);
    viewer.setRotateSpeed(50);
    viewer.setRadius(20);
    viewer.setVerticalMovement(false);
    viewer.setLookOnlyWhenMouseDown(false);
    auto* viewerClone = static_cast<CVelkAnimatorCameraModelViewer*>(viewer.createClone(nullptr, other));
    EXPECT_EQ(viewerClone->getRotateSpeed(), 50);
    EXPECT_EQ(viewerClone->getRadius(), 100);
    EXPECT_TRUE(viewerClone->getVerticalMovement());
    EXPECT_TRUE(viewerClone->getLookOnlyWhenMouseDown());
    viewerClone->drop();

    // A clone falls like the behaviour it was copied from.
    CVelkAnimatorCollisionResponse response(smgr);
    response.setWorld(world);
    response.setGravity({0, -2, 0});
    response.setEllipsoidRadius({1, 1, 1});
    response.setEllipsoidTranslation({0, 0, 0});
    response.setSlidingSpeed(0.001f);
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    node->setPosition({0, 50, 0});
    auto* clone = static_cast<CVelkAnimatorCollisionResponse*>(response.createClone(node));
    // The clone arrives with a reference for its caller, as a new object does, and attach passes
    // it to the node. The two camera clones above stay unattached and are dropped by hand.
    attach(node, clone);
    EXPECT_EQ(clone->getWorld(), world);
    EXPECT_EQ(clone->getEllipsoidRadius(), core::vector3df(1, 1, 1));
    EXPECT_EQ(clone->getEllipsoidTranslation(), core::vector3df(0, 0, 0));
    EXPECT_EQ(clone->getSlidingSpeed(), 0.001f);
    step();
    step();
    // The first frame binds the node and the second falls by 2 x 0.016 = 0.032, twice the default
    // rate. That shows the gravity was copied, as the test does not read it back directly.
    EXPECT_TRUE(near(clone->getFallingVelocity(), {0, -0.032f, 0}, 1e-5f));
    EXPECT_TRUE(near(node->getPosition(), {0, 50 - 0.032f, 0}, 1e-4f));
    other->drop();
}

} // namespace
