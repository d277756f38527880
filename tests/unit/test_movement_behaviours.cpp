/*
 * Drives five node behaviours (rotation, straight flight, circular flight, path following and
 * texture flipping) with hand-picked times and compares the node with worked-out values. A fixture
 * builds a null device and a separate scene manager and freezes the timer, so a behaviour that
 * reads the clock gives the same result on every run. Most tests attach a behaviour to a node and
 * call OnAnimate with a time; those that depend on deferred deletion set the timer and call
 * drawAll instead. The later tests send behaviours through node records, attribute lists and
 * clones, and state which settings survive and which fall back to defaults.
 */
#include "TestSupport.h"

#include "velklib/behaviours/CVelkAnimatorAnimateTextures.h"
#include "velklib/behaviours/CVelkAnimatorFlyCircle.h"
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/behaviours/CVelkAnimatorFollowPath.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"
#include "velklib/behaviours/CVelkBehaviourFactory.h"
#include "velklib/behaviours/IVelkGameCharacter.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

// NaN and INF go into hand-written records, to show that damaged numbers never reach a node's
// position or rotation.
constexpr f32 NaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 INF = std::numeric_limits<f32>::infinity();

::testing::AssertionResult near(const core::vector3df& actual, const core::vector3df& expected)
{
    // The tolerance applies per coordinate and absorbs float rounding. It is wide enough that
    // 99.99 and 100 still count as different, which the case just before the end of a flight
    // needs.
    if (actual.equals(expected, 1e-3f))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") instead of (" << expected.X
           << ", " << expected.Y << ", " << expected.Z << ")";
}

bool finite(const core::vector3df& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// A game character as far as a bullet can tell: alive or not, and the hits it took.
class CCharacterDouble : public scene::ISceneNodeAnimator, public IVelkGameCharacter
{
public:
    explicit CCharacterDouble(bool alive) : m_alive(alive) {}
    void animateNode(scene::ISceneNode*, u32) override {}
    // The clone is a new object with its own reference and no damage recorded; it shares just the
    // alive flag.
    scene::ISceneNodeAnimator* createClone(scene::ISceneNode*, scene::ISceneManager*) override
    {
        return new CCharacterDouble(m_alive);
    }
    scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        // The cast lets a behaviour type number of this library pass through Irrlicht's own
        // enumeration type.
        return static_cast<scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_GAME_AI);
    }
    bool isAlive() const override { return m_alive; }
    void takeDamage(s32 damage, scene::ISceneNode* hittingNode) override
    {
        // Damage is added up rather than overwritten, so a bullet that hit twice for 25 would show
        // 50 and fail the test. The hitting node is kept as a bare pointer for comparison and is
        // not grabbed.
        damageTaken += damage;
        hitBy = hittingNode;
    }
    bool isAttacking() const override { return false; }
    void getAttackLine(core::vector3df&, core::vector3df&) const override {}
    scene::ITriangleSelector* getWorld() const override { return nullptr; }

    s32 damageTaken = 0;
    scene::ISceneNode* hitBy = nullptr;

private:
    bool m_alive;
};

// Shared ground for the tests: a device without output, the services and an empty scene of its
// own. Helpers hand out bare pointers that the scene graph owns, so tests take nodes away with
// remove() and do not drop them.
class MovementBehaviours : public ::testing::Test
{
protected:
    // The services and the scene manager are both made from the device, so the device has to come
    // first. Passing false asks for a new scene manager without a copy of the old one's content.
    MovementBehaviours()
        : device(testsupport::createNullDevice()), services(new strov::CStrovServices(device, nullptr)),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
        // Stopping the timer keeps it at the value set next. Time then moves on when a test calls
        // setTime, or when it passes a time straight to OnAnimate.
        device->getTimer()->stop();
        device->getTimer()->setTime(NOW);
    }
    ~MovementBehaviours() override
    {
        // The data kept for the scene manager is looked up by its pointer, so it goes while that
        // pointer is still valid. The device is dropped last because the objects before it were
        // built on it.
        removeSceneManagerData(smgr);
        smgr->drop();
        services->drop();
        device->drop();
    }

    // Not zero, so that a start time taken from the timer can be told from one that was set to 0.
    // The record tests expect NOW, the attribute test for the circle expects 0.
    static constexpr u32 NOW = 50000;

    scene::ISceneNode* root() const { return smgr->getRootSceneNode(); }

    scene::ISceneNode* addNode(const char* name, const core::vector3df& position = {})
    {
        // A null parent puts the cube under the root. Its edge length of 1 gives a box half a unit
        // to each side of its position, which the hit tests count on.
        scene::ISceneNode* node = smgr->addCubeSceneNode(1, nullptr, -1, position);
        node->setName(name);
        return node;
    }

    CVelkCameraSceneNode* addCamera(const char* name)
    {
        auto* camera = new CVelkCameraSceneNode(root(), smgr, -1, core::vector3df(0, 0, -50));
        camera->setName(name);
        // The root took its own reference in the constructor, so this gives up the creation
        // reference. The returned pointer stays good until the camera is removed from the scene.
        camera->drop();
        return camera;
    }

    // Builds a path of four control points and keeps its reference in the scene. Paths made here
    // with different names have the same shape and place, so points asked of one can be compared
    // with a walker on another.
    CVelkPathSceneNode* addPath(const char* name, bool closed = false)
    {
        auto* path = new CVelkPathSceneNode(root(), smgr, -1, core::vector3df(0, 0, 0));
        path->setName(name);
        core::array<core::vector3df> points;
        // Straight along the diagonal of x and z up to the third point, then bending off.
        points.push_back({0, 0, 0});
        points.push_back({10, 0, 10});
        points.push_back({20, 0, 20});
        points.push_back({40, 0, 30});
        path->setControlPoints(points);
        path->setClosedCircle(closed);
        // Tests ask the path for points before the scene has run a frame, so the absolute position
        // has to be current at once.
        path->updateAbsolutePosition();
        path->drop();
        return path;
    }

    // Attaches `behaviour` to `node`, which takes the reference.
    template <class T> T* attach(scene::ISceneNode* node, T* behaviour)
    {
        // Has to come before the drop, which would otherwise destroy the behaviour. Afterwards the
        // node holds the remaining reference, so the returned pointer is valid just as long as the
        // behaviour stays attached; one that takes itself off when done leaves it dangling.
        node->addAnimator(behaviour);
        behaviour->drop();
        return behaviour;
    }

    // Writes `node`'s record (with its behaviours), reads it back under the root and returns the copy's
    // first behaviour of class T.
    template <class T> T* roundTrip(scene::ISceneNode* node)
    {
        CVelkSerializer out;
        writeNode(out, node, smgr);
        return firstBehaviour<T>(readBack(out.getBytes()));
    }

    // Feeds the bytes through the reader as a scene file would be: node records are loaded under
    // the root and other chunks are skipped whole. The file is dropped before reading starts, so
    // this relies on the reader keeping its own hold on it.
    scene::ISceneNode* readBack(const std::vector<u8>& bytes)
    {
        const u32 before = root()->getChildren().size();
        io::IReadFile* file = testsupport::memoryFile(bytes);
        CVelkDeserializer in(file, device, nullptr);
        file->drop();
        while (!in.isAtEnd())
        {
            if (in.readChunkHeader() == VCID_NODE_RECORD)
                readNodeRecord(in, root(), smgr, 1);
            else
                in.skipChunk();
        }
        // The count taken beforehand tells a loaded node from an older one. If the scene held one
        // path and the record added nothing, the last child would be that path, so null is
        // returned instead.
        return root()->getChildren().size() > before ? *root()->getChildren().getLast() : nullptr;
    }

    // Searches in the order of attachment and gives the first match. A null node is accepted and
    // yields null, so the result of readBack can be passed on unchecked and the test can assert
    // once.
    template <class T> static T* firstBehaviour(scene::ISceneNode* node)
    {
        if (!node)
            return nullptr;
        for (scene::ISceneNodeAnimator* animator : node->getAnimators())
            if (T* behaviour = dynamic_cast<T*>(animator))
                return behaviour;
        return nullptr;
    }

    // A node record "holder" whose only behaviour chunk holds type `type` and what `body` writes.
    static std::vector<u8> recordWithBehaviour(s32 type, const std::function<void(CVelkSerializer&)>& body)
    {
        // The record is put together field by field instead of through writeNode, so that `body`
        // can leave a behaviour half written or fill it with bad numbers. The order of the fields
        // has to match what readNodeRecord reads.
        CVelkSerializer out;
        out.beginChunk(VCID_NODE_RECORD);
        out.writeUInt(static_cast<u32>(VNT_DUMMY_TRANSFORMATION));
        out.writeInt(7);
        out.writeString("holder");
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df(1, 1, 1));
        out.writeBool(true);
        out.writeInt(scene::EAC_BOX);
        {
            scene::ISceneManager* none = nullptr;
            // A throwaway node on the stack with neither parent nor scene manager. It serves to
            // write the payload chunk in the form this node type uses itself, and must not be
            // dropped.
            CVelkDummyTransformationSceneNode payload(nullptr, none, -1);
            out.beginChunk(VCID_NODE_PAYLOAD);
            payload.serialize(out);
            out.endChunk();
        }
        out.beginChunk(VCID_BEHAVIOUR);
        out.writeInt(type);
        body(out);
        // Closing the chunk here fixes its length at what `body` wrote, even when that is less
        // than the behaviour class wants to read.
        out.endChunk();
        // A second chunk after the behaviour: a short record must not swallow it.
        out.beginChunk(VCID_BEHAVIOUR);
        out.writeInt(VBT_ROTATION);
        out.writeVector3(core::vector3df(0, 4, 0));
        out.endChunk();
        // Closes the node record opened at the top. Chunks nest, so the behaviour chunk has to be
        // closed before it, and both before the bytes are taken.
        out.endChunk();
        return out.getBytes();
    }

    // The list is newly created, so the caller owns it and has to drop it.
    io::IAttributes* attributesOf(const scene::ISceneNodeAnimator* behaviour)
    {
        io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
        behaviour->serializeAttributes(attributes);
        return attributes;
    }

    // Keeps order and repeated names, so that a comparison also covers the sequence of the
    // attributes and the several entries called \"Texture\".
    static std::vector<std::string> namesOf(io::IAttributes* attributes)
    {
        std::vector<std::string> names;
        for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
            names.push_back(attributes->getAttributeName(static_cast<s32>(i)));
        return names;
    }

    // Members are initialised in the order of declaration, so device has to stay ahead of the two
    // that the constructor builds from it.
    IrrlichtDevice* device;
    strov::CStrovServices* services;
    scene::ISceneManager* smgr;
};

// ---- Rotation

TEST_F(MovementBehaviours, RotationStaysWithinATurnAndKeepsItsStepsAfterLongRuns)
{
    scene::ISceneNode* node = addNode("turner");
    // The rotation is given in degrees per 10 ms. After 10000 ms x has turned 0.3 * 1000 = 300
    // degrees, and y -500, which is brought back by one turn to -140. Ten seconds more make x 600
    // and so 240, and y -640 and so -280.
    attach(node, new CVelkAnimatorRotation(0, core::vector3df(0.3f, -0.5f, 0)));
    node->OnAnimate(10000);
    EXPECT_TRUE(near(node->getRotation(), {300, -140, 0}));
    node->OnAnimate(20000);
    EXPECT_TRUE(near(node->getRotation(), {240, -280, 0}));

    // A day later every 16 ms frame still turns the node by 0.48 degrees about x.
    u32 time = 20000 + 24 * 3600 * 1000;
    // Covers the whole day in one step, so the angle has to be reduced by many turns at once. If
    // it kept growing, a float in the millions could no longer hold steps of 0.48 degrees.
    node->OnAnimate(time);
    for (int frame = 0; frame < 10; ++frame)
    {
        const f32 before = node->getRotation().X;
        time += 16;
        node->OnAnimate(time);
        EXPECT_LE(std::fabs(node->getRotation().X), 360.f);
        // Adding two turns before taking the remainder hides the wrap at 360. If x goes from 359.8
        // to 0.28, the difference of -359.52 becomes 360.48 and then the expected 0.48.
        EXPECT_NEAR(std::fmod(node->getRotation().X - before + 720.f, 360.f), 0.48f, 1e-3)
            << "frame " << frame;
    }
}

// ---- Fly-straight

TEST_F(MovementBehaviours, FlyStraightPlacesTheNodeAlongTheWayAndFinishesAtTheEnd)
{
    struct Case
    {
        const char* what;
        u32 timeForWay;
        bool loop;
        u32 elapsed;
        core::vector3df position;
        bool done;
    };
    // The position follows from the elapsed share of the way: 2500 of 10000 ms is a quarter, so
    // (25, 50, 0). A loop uses the remainder: 12500 leaves 2500, and exactly 10000 leaves 0 and so
    // the start again. With no time for the way there is nothing to divide by, and the node goes
    // straight to the end and is done, looping or not.
    const Case cases[] = {
        {"a quarter of the way", 10000, false, 2500, {25, 50, 0}, false},
        {"just before the end", 10000, false, 9999, {99.99f, 199.98f, 0}, false},
        {"exactly at the end", 10000, false, 10000, {100, 200, 0}, true},
        {"long after the end", 10000, false, 90000, {100, 200, 0}, true},
        {"looping, a quarter into the second run", 10000, true, 12500, {25, 50, 0}, false},
        {"looping, at the end of a run", 10000, true, 10000, {0, 0, 0}, false},
        {"no time for the way", 0, false, 0, {100, 200, 0}, true},
        {"no time for the way, looping", 0, true, 5, {100, 200, 0}, true},
    };
    for (const Case& c : cases)
    {
        // Starts off the line from start to end, so a behaviour that never moved the node would
        // fail every case.
        scene::ISceneNode* node = addNode("bullet", {7, 7, 7});
        // The flight starts at 1000 and takes itself off when done. Without a scene manager it
        // cannot delete the node, so the position can still be checked after the end of the run.
        auto* fly = attach(node, new CVelkAnimatorFlyStraight({0, 0, 0}, {100, 200, 0}, c.timeForWay, c.loop,
                                                              1000, true, false, true, nullptr));
        (void)fly;
        // After this call the behaviour may already be gone, so the checks go through the node and
        // not through `fly`.
        node->OnAnimate(1000 + c.elapsed);
        EXPECT_TRUE(near(node->getPosition(), c.position)) << c.what;
        // Done shows as the behaviour taking itself off the node.
        EXPECT_EQ(node->getAnimators().empty(), c.done) << c.what;
        node->remove();
    }
}

TEST_F(MovementBehaviours, FlyStraightMovesACamerasTargetAndLeavesOtherNodesAlone)
{
    CVelkCameraSceneNode* camera = addCamera("camera");
    scene::ISceneNode* other = addNode("other", {1, 2, 3});
    // The cast gives both list elements the same type, without which the loop's element type could
    // not be deduced. Both nodes get a flight that moves a camera target: half of 1000 ms puts the
    // camera's target at z 50, while the plain cube has no target and stays put.
    for (scene::ISceneNode* node : {static_cast<scene::ISceneNode*>(camera), other})
        attach(node, new CVelkAnimatorFlyStraight({0, 0, 0}, {0, 0, 100}, 1000, false, 0, false, true, true,
                                                  nullptr));
    smgr->getRootSceneNode()->OnAnimate(500);
    EXPECT_TRUE(near(camera->getTarget(), {0, 0, 50}));
    EXPECT_TRUE(near(camera->getPosition(), {0, 0, -50}));
    EXPECT_TRUE(near(other->getPosition(), {1, 2, 3}));
}

TEST_F(MovementBehaviours, FlyStraightDeletesItsNodeWhenDoneOnlyWithASceneManager)
{
    scene::ISceneNode* kept = addNode("kept");
    scene::ISceneNode* deleted = addNode("deleted");
    // Neither removes itself: a finished run acts on done every frame without harm.
    attach(kept,
           new CVelkAnimatorFlyStraight({0, 0, 0}, {1, 0, 0}, 100, false, NOW, false, false, true, nullptr));
    attach(deleted,
           new CVelkAnimatorFlyStraight({0, 0, 0}, {1, 0, 0}, 100, false, NOW, false, false, true, smgr));
    // Half of the 100 ms run, to show that the node is not deleted early.
    device->getTimer()->setTime(NOW + 50);
    smgr->drawAll();
    EXPECT_NE(smgr->getSceneNodeFromName("deleted"), nullptr);
    device->getTimer()->setTime(NOW + 100);
    // drawAll animates the scene with the timer's time and also empties Irrlicht's deletion queue,
    // which is why these steps do not call OnAnimate directly. The second call lets the finished
    // flight on \"kept\" act once more.
    smgr->drawAll();
    smgr->drawAll();
    EXPECT_EQ(smgr->getSceneNodeFromName("deleted"), nullptr);
    ASSERT_EQ(smgr->getSceneNodeFromName("kept"), kept);
    EXPECT_TRUE(near(kept->getPosition(), {1, 0, 0}));
    // The behaviour was told not to remove itself, so it is still attached after the end.
    EXPECT_EQ(kept->getAnimators().size(), 1u);
}

TEST_F(MovementBehaviours, BulletHitsTheFirstLivingCharacterItTouchesButNotItsShooter)
{
    // Boxes of edge 1: the bullet at the origin touches cubes up to 1 unit away on an axis.
    scene::ISceneNode* shooter = addNode("shooter", {0, 0.5f, 0});
    // The dead and the shooter's cube both overlap the bullet, so they are spared by the rules and
    // not by distance. The far cube spans z 4.5 to 5.5 and is out of reach, since the bullet's box
    // ends at 0.5. The touching cube starts at x 0.5, exactly where the bullet's box ends, so
    // contact alone counts as a hit.
    scene::ISceneNode* dead = addNode("dead", {0, -0.5f, 0});
    scene::ISceneNode* far = addNode("far", {0, 0, 5});
    scene::ISceneNode* touching = addNode("touching", {1, 0, 0});
    // Overlaps the bullet more deeply than \"touching\" but is added after it. That it goes
    // unharmed shows that the deeper overlap does not win.
    scene::ISceneNode* second = addNode("second", {-0.5f, 0, 0});
    scene::ISceneNode* bystander = addNode("bystander", {0, 0, 0.5f});
    auto* shooterBody = attach(shooter, new CCharacterDouble(true));
    auto* deadBody = attach(dead, new CCharacterDouble(false));
    auto* farBody = attach(far, new CCharacterDouble(true));
    auto* touchingBody = attach(touching, new CCharacterDouble(true));
    auto* secondBody = attach(second, new CCharacterDouble(true));
    (void)bystander;
    // Brings the absolute positions of the cubes up to date before the bullet compares boxes with
    // them.
    root()->OnAnimate(0);

    scene::ISceneNode* bullet = addNode("bullet");
    // The way is a thousandth of a unit over 100 seconds, so the bullet practically stays at the
    // origin and the hits depend on the placement of the cubes alone.
    auto* fly = attach(bullet, new CVelkAnimatorFlyStraight({0, 0, 0}, {0, 0, 0.001f}, 100000, false, NOW,
                                                            true, false, true, smgr));
    fly->enableHitTest(shooter, 25);
    bullet->OnAnimate(NOW);

    EXPECT_EQ(shooterBody->damageTaken, 0);
    EXPECT_EQ(deadBody->damageTaken, 0);
    EXPECT_EQ(farBody->damageTaken, 0);
    EXPECT_EQ(touchingBody->damageTaken, 25);
    EXPECT_EQ(touchingBody->hitBy, bullet);
    EXPECT_EQ(secondBody->damageTaken, 0) << "only the first hit counts";
    // The hit ends the flight long before its 100 seconds are over: the behaviour leaves the
    // bullet at once, and the bullet itself goes with the next drawAll.
    EXPECT_TRUE(bullet->getAnimators().empty());
    smgr->drawAll();
    EXPECT_EQ(smgr->getSceneNodeFromName("bullet"), nullptr);
}

TEST_F(MovementBehaviours, BulletWithoutASceneManagerOrTargetFliesOn)
{
    // Target and bullet sit at the same place, so a hit would be certain if the search could run.
    // Without a scene manager there are no nodes to search, and the flight keeps going.
    scene::ISceneNode* target = addNode("target");
    auto* body = attach(target, new CCharacterDouble(true));
    root()->OnAnimate(0);
    scene::ISceneNode* bullet = addNode("bullet");
    auto* fly = attach(bullet, new CVelkAnimatorFlyStraight({0, 0, 0}, {0, 0, 100}, 1000, false, NOW, true,
                                                            false, true, nullptr));
    fly->enableHitTest(nullptr, 5);
    bullet->OnAnimate(NOW);
    EXPECT_EQ(body->damageTaken, 0);
    EXPECT_EQ(bullet->getAnimators().size(), 1u);
}

// ---- Fly-circle

TEST_F(MovementBehaviours, FlyCircleStartsOnTheUAxisAndTurnsTowardsV)
{
    scene::ISceneNode* node = addNode("circler");
    // A quarter turn per second in radians per millisecond. Around y the circle begins at the
    // centre's -x side: 1 - 10 = -9. One second later it is at +z, 3 + 10 = 13, and after two at
    // +x, 1 + 10 = 11.
    const f32 quarterPerSecond = core::PI / 2 / 1000;
    attach(node, new CVelkAnimatorFlyCircle(1000, {1, 2, 3}, 10, quarterPerSecond, {0, 1, 0}));
    node->OnAnimate(1000);
    EXPECT_TRUE(near(node->getPosition(), {-9, 2, 3}));
    node->OnAnimate(2000);
    EXPECT_TRUE(near(node->getPosition(), {1, 2, 13}));
    node->OnAnimate(3000);
    EXPECT_TRUE(near(node->getPosition(), {11, 2, 3}));
}

TEST_F(MovementBehaviours, FlyCircleFromARecordKeepsToThePlaneOfItsDirection)
{
    struct Case
    {
        const char* what;
        core::vector3df direction;
        // The coordinate that stays at the centre's: 0 x, 1 y, 2 z.
        int fixed;
    };
    // The directions differ in length and sign on purpose, as the radius must not depend on them.
    // Without a replacement for the zero direction there would be no plane to circle in.
    const Case cases[] = {
        {"about x", {1, 0, 0}, 0},
        {"about y, not normalised", {0, 5, 0}, 1},
        {"about z", {0, 0, -2}, 2},
        {"zero direction reads as y", {0, 0, 0}, 1},
    };
    for (const Case& c : cases)
    {
        // The body writes centre, direction, radius and speed in the order in which the behaviour
        // reads them.
        const std::vector<u8> bytes = recordWithBehaviour(VBT_FLY_CIRCLE,
                                                          [&](CVelkSerializer& out)
                                                          {
                                                              out.writeVector3({4, 5, 6});
                                                              out.writeVector3(c.direction);
                                                              out.writeFloat(3);
                                                              out.writeFloat(0.002f);
                                                          });
        scene::ISceneNode* holder = readBack(bytes);
        auto* circle = firstBehaviour<CVelkAnimatorFlyCircle>(holder);
        ASSERT_NE(circle, nullptr) << c.what;
        EXPECT_EQ(circle->getStartTime(), NOW) << "the creation time is kept: " << c.what;
        for (u32 t : {0u, 300u, 1000u, 2345u})
        {
            // Called on the behaviour itself and not through the node, so the rotation that
            // follows it in the record does not run as well.
            circle->animateNode(holder, NOW + t);
            const core::vector3df p = holder->getPosition();
            const f32 coordinates[3] = {p.X, p.Y, p.Z};
            const f32 center[3] = {4, 5, 6};
            EXPECT_NEAR(coordinates[c.fixed], center[c.fixed], 1e-4) << c.what << " at " << t;
            // Together with the fixed coordinate above, a distance of 3 from the centre puts the
            // node on the circle. At 0.002 radians per ms the four times reach 0, 0.6, 2 and 4.69
            // radians, spread over one turn.
            EXPECT_NEAR(p.getDistanceFrom({4, 5, 6}), 3, 1e-4) << c.what << " at " << t;
        }
        EXPECT_EQ(firstBehaviour<CVelkAnimatorRotation>(holder) != nullptr, true)
            << "the next chunk still loads";
        holder->remove();
    }
}

// ---- Follow-path

class FollowPath : public MovementBehaviours
{
protected:
    FollowPath()
    {
        path = addPath("path");
        // Path time counts from the scene's start, so the walkers of these tests begin at START
        // and not at 0.
        setSceneStartTime(smgr, START);
    }

    // Attaches a follower that needs 4000 ms for the whole path, so 1000 ms of progress is 0.25 of
    // the parameter. The path is given by name and gets looked up while the node is animated.
    CVelkAnimatorFollowPath* follow(scene::ISceneNode* node,
                                    u8 whenEndReached = CVelkAnimatorFollowPath::START_AGAIN)
    {
        auto* behaviour = attach(node, new CVelkAnimatorFollowPath(smgr));
        behaviour->setPathToFollow("path");
        behaviour->setTimeNeeded(4000);
        behaviour->setWhenEndReached(whenEndReached);
        return behaviour;
    }

    // Expected positions come from the path itself, so the tests check which parameter the
    // follower picks and not the shape of the curve.
    core::vector3df at(f32 parameter) const { return path->getPointOnPath(parameter); }

    static constexpr u32 START = 10000;
    CVelkPathSceneNode* path;
};

TEST_F(FollowPath, EndModesOfAnOpenPathAndTheClosedPath)
{
    struct Case
    {
        const char* what;
        u8 mode;
        bool closed;
        u32 elapsed;
        f32 parameter;
    };
    // 5000 of 4000 ms gives 1.25. Starting again keeps the fraction 0.25, stopping and switching
    // hold at 1, and an unknown mode passes 1.25 on unchanged. A closed path has no end, so the
    // stop mode has no effect there and 1.25 is kept too.
    const Case cases[] = {
        {"start again, half way", CVelkAnimatorFollowPath::START_AGAIN, false, 2000, 0.5f},
        {"start again, past the end", CVelkAnimatorFollowPath::START_AGAIN, false, 5000, 0.25f},
        {"stop, past the end", CVelkAnimatorFollowPath::STOP, false, 5000, 1},
        {"stop, exactly at the end", CVelkAnimatorFollowPath::STOP, false, 4000, 1},
        {"switch, past the end", CVelkAnimatorFollowPath::SWITCH_TO_CAMERA, false, 9000, 1},
        {"unknown mode leaves the parameter", 7, false, 5000, 1.25f},
        {"closed path goes on round", CVelkAnimatorFollowPath::STOP, true, 5000, 1.25f},
    };
    for (const Case& c : cases)
    {
        path->setClosedCircle(c.closed);
        scene::ISceneNode* node = addNode("walker", {-5, -5, -5});
        follow(node, c.mode);
        // This frame makes the behaviour known to its node and moves nothing, so every test here
        // needs it before the frame it wants to check.
        node->OnAnimate(START);
        EXPECT_TRUE(near(node->getPosition(), {-5, -5, -5}))
            << "the first frame only meets the node: " << c.what;
        node->OnAnimate(START + c.elapsed);
        EXPECT_TRUE(near(node->getPosition(), at(c.parameter))) << c.what;
        node->remove();
    }
}

TEST_F(FollowPath, TimeDisplacementAndTheSceneStartTimeSetTheParameter)
{
    scene::ISceneNode* node = addNode("walker");
    CVelkAnimatorFollowPath* behaviour = follow(node);
    // The displacement is added to the elapsed time: 1000 + 1000 of 4000 ms is 0.5 after just one
    // second.
    behaviour->setTimeDisplacement(1000);
    node->OnAnimate(START);
    node->OnAnimate(START + 1000);
    EXPECT_TRUE(near(node->getPosition(), at(0.5f)));
}

TEST_F(FollowPath, CameraWaitsAtTheFirstPointAndStartsWhenActivatedEachTime)
{
    // Moves the path off the origin, so that waiting at its first control point cannot be mistaken
    // for a node left at the origin or at the camera's own starting place.
    path->setPosition({0, 0, 100});
    path->updateAbsolutePosition();
    CVelkCameraSceneNode* camera = addCamera("rider");
    CVelkCameraSceneNode* other = addCamera("other");
    smgr->setActiveCamera(other);
    follow(camera);
    camera->OnAnimate(START);
    camera->OnAnimate(START + 3000);
    EXPECT_TRUE(near(camera->getPosition(), {0, 0, 100})) << "waits at the path's first control point";

    smgr->setActiveCamera(camera);
    // The frame that first sees the camera active becomes time zero of the ride. By the scene
    // clock it would be at 5000 of 4000 ms, but it stands at 0, and 1000 ms later at 0.25.
    camera->OnAnimate(START + 5000);
    EXPECT_TRUE(near(camera->getPosition(), at(0)));
    camera->OnAnimate(START + 6000);
    EXPECT_TRUE(near(camera->getPosition(), at(0.25f)));

    smgr->setActiveCamera(other);
    camera->OnAnimate(START + 7000);
    EXPECT_TRUE(near(camera->getPosition(), {0, 0, 100}));
    smgr->setActiveCamera(camera);
    camera->OnAnimate(START + 8000);
    EXPECT_TRUE(near(camera->getPosition(), at(0))) << "starts from the beginning again";
    // The second ride began at START + 8000, so 2000 ms have passed and the parameter is 0.5;
    // nothing is left over from the first ride.
    camera->OnAnimate(START + 10000);
    EXPECT_TRUE(near(camera->getPosition(), at(0.5f)));
}

TEST_F(FollowPath, SwitchesToTheNamedCameraOnceAtTheEnd)
{
    struct Case
    {
        const char* what;
        const char* camera;
        bool editor;
        bool switched;
    };
    const Case cases[] = {
        {"a camera of ours", "next", false, true},
        {"no such camera", "nobody", false, false},
        {"a node that is no camera", "path", false, false},
        {"while edited", "next", true, false},
    };
    for (const Case& c : cases)
    {
        // The flag belongs to the scene manager and outlives a case, so it is set anew for each
        // one and cleared after the loop.
        smgr->getParameters()->setAttribute("STROV_Editor", c.editor);
        CVelkCameraSceneNode* rider = addCamera("rider");
        CVelkCameraSceneNode* next = addCamera("next");
        smgr->setActiveCamera(rider);
        CVelkAnimatorFollowPath* behaviour = follow(rider, CVelkAnimatorFollowPath::SWITCH_TO_CAMERA);
        behaviour->setCamera(c.camera);
        rider->OnAnimate(START);
        rider->OnAnimate(START + 1000);
        EXPECT_EQ(smgr->getActiveCamera(), rider) << c.what;
        // Just past the end even if the ride is counted from the frame at START + 1000: 4001 of
        // 4000 ms.
        rider->OnAnimate(START + 5001);
        EXPECT_EQ(smgr->getActiveCamera() == next, c.switched) << c.what;
        EXPECT_TRUE(near(rider->getPosition(), at(1))) << c.what;
        // Handled once: switching back is not undone by the next frame past the end.
        smgr->setActiveCamera(rider);
        rider->OnAnimate(START + 5002);
        EXPECT_EQ(smgr->getActiveCamera(), rider) << c.what;
        // The scene manager holds a reference to the active camera, so it is released before the
        // cameras go. They have to be gone before the next case, because the target is found by
        // name and the names repeat.
        smgr->setActiveCamera(nullptr);
        rider->remove();
        next->remove();
    }
    smgr->getParameters()->setAttribute("STROV_Editor", false);
}

TEST_F(FollowPath, LooksIntoTheDirectionOfMovementButNotBeyondTheEnd)
{
    scene::ISceneNode* node = addNode("boat");
    CVelkAnimatorFollowPath* behaviour = follow(node, CVelkAnimatorFollowPath::STOP);
    behaviour->setLookIntoMovementDirection(true);
    node->OnAnimate(START);
    // On the straight first part of the path the boat heads along the diagonal: 45 degrees about y.
    node->OnAnimate(START + 400);
    EXPECT_TRUE(near(node->getRotation(), {0, 45, 0}));

    // The extra rotation comes after the heading: a roll about the boat's own length, which still
    // points along the diagonal.
    behaviour->setAdditionalRotation({0, 0, 30});
    // The same time again, so the heading is unchanged and just the extra rotation can make a
    // difference.
    node->OnAnimate(START + 400);
    // Combined turns have no single set of angles to compare with, so the result is checked on
    // vectors. Forward still points along the diagonal, and up leans by 30 degrees, which leaves
    // it a height of cos 30 = 0.866.
    core::matrix4 turned;
    turned.setRotationDegrees(node->getRotation());
    core::vector3df forward(0, 0, 1);
    turned.rotateVect(forward);
    EXPECT_TRUE(near(forward, core::vector3df(1, 0, 1).normalize()));
    core::vector3df up(0, 1, 0);
    turned.rotateVect(up);
    EXPECT_NEAR(up.Y, std::cos(core::PI / 6), 1e-4);

    // Marker values: with the parameter held at 1 there is no point ahead to look at, so the
    // rotation has to stay as it was set here.
    node->setRotation({1, 2, 3});
    node->OnAnimate(START + 9000);
    EXPECT_TRUE(near(node->getPosition(), at(1)));
    EXPECT_TRUE(near(node->getRotation(), {1, 2, 3})) << "no direction at the very end";

    CVelkCameraSceneNode* camera = addCamera("camera");
    smgr->setActiveCamera(camera);
    CVelkAnimatorFollowPath* riding = follow(camera);
    riding->setLookIntoMovementDirection(true);
    // Lets the camera use the scene clock like any other node, so 400 of 4000 ms is 0.1 of the
    // path.
    riding->setOnlyMoveWhenCameraActive(false);
    camera->OnAnimate(START);
    camera->OnAnimate(START + 400);
    // A camera is aimed by its target and not by its rotation: the target lies 100 units ahead of
    // its position in the direction of movement.
    EXPECT_TRUE(near(camera->getTarget(), at(0.1f) + core::vector3df(1, 0, 1).normalize() * 100));
}

TEST_F(FollowPath, FindsItsPathByNameEveryFrameAndIgnoresWhatIsNoPath)
{
    scene::ISceneNode* node = addNode("walker", {-1, -1, -1});
    CVelkAnimatorFollowPath* behaviour = follow(node);
    behaviour->setPathToFollow("later");
    node->OnAnimate(START);
    node->OnAnimate(START + 1000);
    EXPECT_TRUE(near(node->getPosition(), {-1, -1, -1})) << "names nothing";

    scene::ISceneNode* impostor = addNode("later");
    node->OnAnimate(START + 1500);
    EXPECT_TRUE(near(node->getPosition(), {-1, -1, -1})) << "names a node that is not a path";
    EXPECT_EQ(behaviour->getPathNode(), nullptr);

    // A lookup by name returns the first match, so the cube has to go before a path of the same
    // name can be found.
    impostor->remove();
    CVelkPathSceneNode* later = addPath("later");
    node->OnAnimate(START + 2000);
    EXPECT_EQ(behaviour->getPathNode(), later);
    // The new path has the same points and place as the fixture's, so at() also gives the right
    // point for it. The time counts from the scene's start and not from when the path appeared:
    // 2000 of 4000 ms.
    EXPECT_TRUE(near(node->getPosition(), at(0.5f)));
}

TEST_F(FollowPath, DoesNothingWithoutTimeOrSceneManager)
{
    scene::ISceneNode* node = addNode("walker", {-1, -1, -1});
    // Two followers share the node, one without time for the path and one without a scene manager
    // to look the name up in. Three frames are run, so the idle first frame cannot be the reason
    // that nothing moves.
    follow(node)->setTimeNeeded(0);
    auto* alone = attach(node, new CVelkAnimatorFollowPath(nullptr));
    alone->setPathToFollow("path");
    for (u32 t : {START, START + 1000, START + 2000})
        node->OnAnimate(t);
    EXPECT_TRUE(near(node->getPosition(), {-1, -1, -1}));
}

// ---- Texture animation

class AnimateTextures : public MovementBehaviours
{
protected:
    AnimateTextures()
    {
        // The textures are blank and are told apart by pointer. The driver keeps them, so the
        // array can hold bare pointers.
        for (const char* name : {"frame0.bmp", "frame1.bmp", "frame2.bmp"})
            frames.push_back(device->getVideoDriver()->addTexture({2, 2}, name));
        setSceneStartTime(smgr, START);
    }

    // A mesh node with `materials` materials.
    scene::IMeshSceneNode* addMeshNode(u32 materials)
    {
        scene::SMesh* mesh = new scene::SMesh;
        // A mesh node has one material per mesh buffer, so empty buffers are enough to set the
        // number. Each creation reference is dropped once the mesh, and later the node, has taken
        // its own.
        for (u32 i = 0; i < materials; ++i)
        {
            scene::SMeshBuffer* buffer = new scene::SMeshBuffer;
            mesh->addMeshBuffer(buffer);
            buffer->drop();
        }
        scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh);
        mesh->drop();
        return node;
    }

    CVelkAnimatorAnimateTextures* flipBook(scene::ISceneNode* node, bool loop = true, s32 timePerFrame = 200)
    {
        auto* behaviour = attach(node, new CVelkAnimatorAnimateTextures(smgr));
        behaviour->setTextures(frames);
        behaviour->setLoop(loop);
        behaviour->setTimePerFrame(timePerFrame);
        return behaviour;
    }

    // Gives the index of the frame in the first texture layer, -1 if the layer is empty and -2 for
    // a texture that is not among the frames, so a failed test tells these apart.
    s32 frameShown(scene::ISceneNode* node, u32 material = 0) const
    {
        const video::ITexture* texture = node->getMaterial(material).getTexture(0);
        for (u32 i = 0; i < frames.size(); ++i)
            if (frames[i] == texture)
                return static_cast<s32>(i);
        return texture ? -2 : -1;
    }

    static constexpr u32 START = 3000;
    core::array<video::ITexture*> frames;
};

TEST_F(AnimateTextures, FramesFollowTheSceneClock)
{
    struct Case
    {
        bool loop;
        s32 timePerFrame;
        u32 elapsed;
        s32 frame;
    };
    // The frame is the elapsed time divided by the time per frame: 599 / 200 is 2, and 600 / 200
    // is 3, one past the last. A loop wraps that to 0 and a single run stays on 2. A time per
    // frame of zero or less cannot be divided by and shows frame 0.
    const Case cases[] = {
        {true, 200, 0, 0},    {true, 200, 200, 1},  {true, 200, 599, 2},   {true, 200, 600, 0},
        {false, 200, 599, 2}, {false, 200, 600, 2}, {false, 200, 5000, 2}, {true, 0, 0, 0},
        {true, 0, 123456, 0}, {true, -5, 1000, 0},
    };
    for (const Case& c : cases)
    {
        scene::IMeshSceneNode* node = addMeshNode(1);
        flipBook(node, c.loop, c.timePerFrame);
        node->OnAnimate(START + c.elapsed);
        EXPECT_EQ(frameShown(node), c.frame)
            << "loop " << c.loop << ", " << c.timePerFrame << " ms per frame, at " << c.elapsed << " ms";
        node->remove();
    }
}

TEST_F(AnimateTextures, RestartShowsTheFirstFrameFromNow)
{
    scene::IMeshSceneNode* node = addMeshNode(1);
    CVelkAnimatorAnimateTextures* behaviour = flipBook(node);
    node->OnAnimate(START + 200);
    EXPECT_EQ(frameShown(node), 1);
    // restart takes no time and reads the timer, so the timer has to agree with the times passed
    // to OnAnimate.
    device->getTimer()->setTime(START + 500);
    behaviour->restart();
    node->OnAnimate(START + 500);
    EXPECT_EQ(frameShown(node), 0);
    // 200 ms after the restart is frame 1, whereas the scene clock would give 700 / 200 = 3 and
    // wrap to 0. At 1100 it is 600 ms since the restart, so frame 3 wraps to 0.
    node->OnAnimate(START + 700);
    EXPECT_EQ(frameShown(node), 1);
    node->OnAnimate(START + 1100);
    EXPECT_EQ(frameShown(node), 0);
}

TEST_F(AnimateTextures, ChangesOneMaterialOrAll)
{
    scene::IMeshSceneNode* node = addMeshNode(4);
    CVelkAnimatorAnimateTextures* behaviour = flipBook(node);
    behaviour->setMaterialIndex(2);
    node->OnAnimate(START + 200);
    EXPECT_EQ(std::vector<s32>(
                  {frameShown(node, 0), frameShown(node, 1), frameShown(node, 2), frameShown(node, 3)}),
              std::vector<s32>({-1, -1, 1, -1}));

    // Four materials make 3 the last valid index. The clock has moved on to frame 2, so a material
    // still showing 1 proves that nothing was written.
    for (s32 outside : {4, -1})
    {
        behaviour->setMaterialIndex(outside);
        node->OnAnimate(START + 400);
        EXPECT_EQ(frameShown(node, 2), 1) << "index " << outside << " changes nothing";
    }

    for (s32 mode : {static_cast<s32>(CVelkAnimatorAnimateTextures::CHANGE_ALL_MATERIALS), 5})
    {
        behaviour->setChangeWhichMaterial(mode);
        // The unknown mode runs one frame later than the known one, at 600 ms and so frame 0. All
        // materials still show 2 from the first round, which makes the second round's change
        // visible.
        node->OnAnimate(START + 400 + 200 * static_cast<u32>(mode == 5));
        const s32 frame = mode == 5 ? 0 : 2;
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(frameShown(node, i), frame) << "mode " << mode << ", material " << i;
    }
}

TEST_F(AnimateTextures, EmptyFramesClearTheTextureAndAnEmptyListChangesNothing)
{
    scene::IMeshSceneNode* node = addMeshNode(1);
    CVelkAnimatorAnimateTextures* behaviour = flipBook(node);
    core::array<video::ITexture*> withGap = frames;
    // A null entry keeps its turn in the sequence: at 200 ms it is due and clears the texture,
    // where skipping it would show the next picture.
    withGap[1] = nullptr;
    behaviour->setTextures(withGap);
    node->OnAnimate(START);
    EXPECT_EQ(frameShown(node), 0);
    node->OnAnimate(START + 200);
    EXPECT_EQ(frameShown(node), -1);

    // Set by hand so that a texture left alone can be told from one that was cleared.
    node->getMaterial(0).setTexture(0, frames[2]);
    behaviour->setTextures({});
    node->OnAnimate(START + 400);
    EXPECT_EQ(frameShown(node), 2);
}

// ---- Records, attributes and clones

TEST_F(MovementBehaviours, RecordsRoundTripThroughTheNodeRecord)
{
    scene::ISceneNode* node = new CVelkDummyTransformationSceneNode(root(), smgr, 3);
    node->setName("holder");
    node->drop();
    // The values mostly differ from the defaults, so a field that was skipped or read out of order
    // shows up in the comparison. The flags behind the start time are set against the factory's
    // defaults for the opposite reason: they must not come back.
    attach(node, new CVelkAnimatorFlyStraight({1, 2, 3}, {4, 5, 6}, 789, false, 0, true, true, false, smgr));
    attach(node, new CVelkAnimatorFlyCircle(0, {7, 8, 9}, 2.5f, 0.25f, {0, 0, 3}));
    auto* path = attach(node, new CVelkAnimatorFollowPath(smgr));
    path->setTimeNeeded(1234);
    path->setLookIntoMovementDirection(true);
    path->setPathToFollow("the path");
    path->setOnlyMoveWhenCameraActive(false);
    path->setAdditionalRotation({10, 20, 30});
    path->setWhenEndReached(CVelkAnimatorFollowPath::SWITCH_TO_CAMERA);
    path->setCamera("the camera");
    path->setTimeDisplacement(55);
    auto* textures = attach(node, new CVelkAnimatorAnimateTextures(smgr));
    core::array<video::ITexture*> frames;
    frames.push_back(device->getVideoDriver()->addTexture({2, 2}, "a.bmp"));
    // A null frame in the middle has to survive in its place, or the last frame would move up and
    // change the timing.
    frames.push_back(nullptr);
    frames.push_back(device->getVideoDriver()->addTexture({2, 2}, "b.bmp"));
    textures->setTextures(frames);
    textures->setLoop(false);
    textures->setTimePerFrame(33);
    textures->setChangeWhichMaterial(CVelkAnimatorAnimateTextures::CHANGE_ALL_MATERIALS);
    textures->setMaterialIndex(3);

    CVelkSerializer out;
    writeNode(out, node, smgr);
    // The original goes first, so the checks cannot pick it up in place of the copy.
    node->remove();
    scene::ISceneNode* copy = readBack(out.getBytes());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getAnimators().size(), 4u);

    const auto* fly = firstBehaviour<CVelkAnimatorFlyStraight>(copy);
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->getStart(), core::vector3df(1, 2, 3));
    EXPECT_EQ(fly->getEnd(), core::vector3df(4, 5, 6));
    EXPECT_EQ(fly->getTimeForWay(), 789u);
    EXPECT_FALSE(fly->getLoop());
    // Run-time settings are not stored: the factory's defaults come back.
    EXPECT_EQ(fly->getStartTime(), NOW);
    EXPECT_FALSE(fly->getRemoveWhenDone());
    EXPECT_FALSE(fly->getAnimateCameraTarget());
    EXPECT_TRUE(fly->getDeleteNodeWhenDone());

    const auto* circle = firstBehaviour<CVelkAnimatorFlyCircle>(copy);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->getCenter(), core::vector3df(7, 8, 9));
    // The direction was given as (0, 0, 3) and comes back with length 1.
    EXPECT_TRUE(near(circle->getDirection(), {0, 0, 1}));
    EXPECT_EQ(circle->getRadius(), 2.5f);
    EXPECT_EQ(circle->getSpeed(), 0.25f);

    const auto* follow = firstBehaviour<CVelkAnimatorFollowPath>(copy);
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->getTimeNeeded(), 1234);
    EXPECT_TRUE(follow->getLookIntoMovementDirection());
    EXPECT_EQ(follow->getPathToFollow(), "the path");
    EXPECT_FALSE(follow->getOnlyMoveWhenCameraActive());
    EXPECT_EQ(follow->getAdditionalRotation(), core::vector3df(10, 20, 30));
    EXPECT_EQ(follow->getWhenEndReached(), CVelkAnimatorFollowPath::SWITCH_TO_CAMERA);
    EXPECT_EQ(follow->getCamera(), "the camera");
    EXPECT_EQ(follow->getTimeDisplacement(), 0) << "an attribute only";

    const auto* flip = firstBehaviour<CVelkAnimatorAnimateTextures>(copy);
    ASSERT_NE(flip, nullptr);
    EXPECT_EQ(flip->getChangeWhichMaterial(), CVelkAnimatorAnimateTextures::CHANGE_ALL_MATERIALS);
    EXPECT_EQ(flip->getTimePerFrame(), 33);
    EXPECT_EQ(flip->getMaterialIndex(), 3);
    EXPECT_FALSE(flip->getLoop());
    ASSERT_EQ(flip->getTextures().size(), 3u);
    // A record names its textures, and the driver already holds these names, so the very same
    // objects are found again without any image file.
    EXPECT_EQ(flip->getTextures()[0], frames[0]);
    EXPECT_EQ(flip->getTextures()[1], nullptr);
    EXPECT_EQ(flip->getTextures()[2], frames[2]);
}

TEST_F(MovementBehaviours, ShortAndDamagedRecordsReadWhatIsThereAndHarmNothing)
{
    struct Case
    {
        const char* what;
        s32 type;
        std::function<void(CVelkSerializer&)> body;
    };
    // Each body follows the order in which its class reads the fields, then stops early or puts in
    // values that no arithmetic should touch. The node must come out with finite coordinates, and
    // the behaviour after the damaged one must still load.
    const Case cases[] = {
        {"fly-straight cut after the start", VBT_FLY_STRAIGHT,
         [](CVelkSerializer& o) {
             o.writeVector3({1, 1, 1});
         }},
        {"fly-straight with infinite and NaN points", VBT_FLY_STRAIGHT,
         [](CVelkSerializer& o)
         {
             o.writeVector3({INF, 0, 0});
             o.writeVector3({NaN, 0, 0});
             o.writeInt(100);
             o.writeBool(true);
         }},
        {"fly-circle cut inside the direction", VBT_FLY_CIRCLE,
         [](CVelkSerializer& o)
         {
             o.writeVector3({1, 1, 1});
             // One float where the direction's three are expected, so the chunk ends after the
             // first coordinate.
             o.writeFloat(1);
         }},
        {"fly-circle with NaN direction and infinite speed", VBT_FLY_CIRCLE,
         [](CVelkSerializer& o)
         {
             o.writeVector3({0, 0, 0});
             o.writeVector3({NaN, 1, 0});
             o.writeFloat(INF);
             o.writeFloat(INF);
         }},
        {"fly-circle of radius 0", VBT_FLY_CIRCLE,
         [](CVelkSerializer& o)
         {
             o.writeVector3({2, 2, 2});
             o.writeVector3({0, 1, 0});
             o.writeFloat(0);
             o.writeFloat(1);
         }},
        {"follow-path cut inside the path name", VBT_FOLLOW_PATH,
         [](CVelkSerializer& o)
         {
             o.writeInt(100);
             o.writeBool(true);
             // Stands where the complete follow-path record below has its name, with four bytes
             // after it. Taken as a length, it claims far more than the chunk holds.
             o.writeInt(1000);
             o.writeUInt(0x61616161);
         }},
        {"follow-path with NaN rotation", VBT_FOLLOW_PATH,
         [](CVelkSerializer& o)
         {
             o.writeInt(100);
             o.writeBool(true);
             o.writeString("path");
             o.writeBool(false);
             o.writeVector3({NaN, INF, 0});
             o.writeByte(1);
             o.writeString("");
             o.writeInt(0);
         }},
        {"texture animation claiming a million frames", VBT_ANIMATE_TEXTURES,
         [](CVelkSerializer& o)
         {
             o.writeInt(0);
             o.writeInt(200);
             o.writeInt(0);
             o.writeBool(true);
             // One name follows this count, so reading has to stop at the end of the chunk and
             // must not trust the number, for instance to reserve memory.
             o.writeInt(1000000);
             o.writeString("frame.bmp");
         }},
        {"texture animation with a negative count", VBT_ANIMATE_TEXTURES,
         [](CVelkSerializer& o)
         {
             o.writeInt(1);
             o.writeInt(0);
             o.writeInt(-3);
             o.writeBool(false);
             o.writeInt(-1);
         }},
    };
    // The follow-path record with the bad rotation names this path, so it really moves the holder
    // and its rotation comes into use.
    addPath("path");
    setSceneStartTime(smgr, NOW);
    for (const Case& c : cases)
    {
        scene::ISceneNode* holder = readBack(recordWithBehaviour(c.type, c.body));
        ASSERT_NE(holder, nullptr) << c.what;
        // The damaged behaviour and the rotation written after it. A short read that ran on into
        // the next chunk would lose the second one.
        ASSERT_EQ(holder->getAnimators().size(), 2u) << c.what;
        EXPECT_EQ(behaviourTypeOf(*holder->getAnimators().begin()), c.type) << c.what;
        // Several frames are needed because some behaviours do nothing on the first one, and bad
        // values could show up as late as a second run of a loop.
        for (u32 t = 0; t < 5000; t += 1000)
            holder->OnAnimate(NOW + t);
        EXPECT_TRUE(finite(holder->getPosition())) << c.what;
        EXPECT_TRUE(finite(holder->getRotation())) << c.what;
        holder->remove();
    }
}

TEST_F(MovementBehaviours, AttributesGoBothWays)
{
    auto* fly = new CVelkAnimatorFlyStraight({1, 2, 3}, {1, 2, 13}, 500, false);
    io::IAttributes* attributes = attributesOf(fly);
    EXPECT_EQ(namesOf(attributes), (std::vector<std::string>{"Start", "End", "TimeForWay", "Loop"}));
    auto* flyCopy = new CVelkAnimatorFlyStraight();
    flyCopy->deserializeAttributes(attributes);
    attributes->drop();
    scene::ISceneNode* node = addNode("flyer");
    // The copy was built with defaults and starts at time 0, so 250 of 500 ms is half the way: z 3
    // + 5 = 8. A direction or length still computed from the default points would put it
    // elsewhere.
    flyCopy->animateNode(node, 250);
    EXPECT_TRUE(near(node->getPosition(), {1, 2, 8})) << "the derived values follow the attributes";
    fly->drop();
    flyCopy->drop();

    auto* circle = new CVelkAnimatorFlyCircle(NOW, {1, 1, 1}, 4, 0.5f, {1, 0, 0});
    attributes = attributesOf(circle);
    EXPECT_EQ(namesOf(attributes), (std::vector<std::string>{"Center", "Radius", "Speed", "Direction"}));
    // Replaces a valid direction with zero, to show that reading attributes applies the same
    // fallback to y as reading a record.
    attributes->setAttribute("Direction", core::vector3df(0, 0, 0));
    auto* circleCopy = new CVelkAnimatorFlyCircle(NOW);
    circleCopy->deserializeAttributes(attributes);
    attributes->drop();
    // The copy was created with NOW, so reading the attributes has set its start time back to 0.
    // Around y at time 0 it therefore stands at x 1 - 4 = -3.
    EXPECT_EQ(circleCopy->getStartTime(), 0u);
    EXPECT_EQ(circleCopy->getDirection(), core::vector3df(0, 1, 0));
    EXPECT_EQ(circleCopy->getRadius(), 4.f);
    circleCopy->animateNode(node, 0);
    EXPECT_TRUE(near(node->getPosition(), {-3, 1, 1}));
    circle->drop();
    circleCopy->drop();

    auto* textures = new CVelkAnimatorAnimateTextures(smgr);
    core::array<video::ITexture*> frames;
    frames.push_back(device->getVideoDriver()->addTexture({2, 2}, "a.bmp"));
    frames.push_back(device->getVideoDriver()->addTexture({2, 2}, "b.bmp"));
    textures->setTextures(frames);
    textures->setTimePerFrame(40);
    attributes = attributesOf(textures);
    // Two frames give three texture entries, the last one empty. It does not become a frame when
    // read back, as the copy has two textures again.
    EXPECT_EQ(namesOf(attributes),
              (std::vector<std::string>{"TimePerFrame", "Change which material", "Material Index to change",
                                        "Texture", "Texture", "Texture"}));
    attributes->setAttribute("Change which material", "Change all materials of node");
    auto* texturesCopy = new CVelkAnimatorAnimateTextures(smgr);
    texturesCopy->deserializeAttributes(attributes);
    attributes->drop();
    EXPECT_EQ(texturesCopy->getTimePerFrame(), 40);
    EXPECT_EQ(texturesCopy->getChangeWhichMaterial(), CVelkAnimatorAnimateTextures::CHANGE_ALL_MATERIALS);
    ASSERT_EQ(texturesCopy->getTextures().size(), 2u);
    EXPECT_EQ(texturesCopy->getTextures()[1], frames[1]);
    attributes = attributesOf(texturesCopy);
    // With all materials changing, the index has no meaning and is left out of the list.
    EXPECT_EQ(namesOf(attributes), (std::vector<std::string>{"TimePerFrame", "Change which material",
                                                             "Texture", "Texture", "Texture"}));
    attributes->drop();
    textures->drop();
    texturesCopy->drop();
}

TEST_F(FollowPath, AttributesDependOnTheNodeAndThePath)
{
    struct Case
    {
        const char* what;
        bool camera;
        bool look;
        bool wait;
        u8 mode;
        bool closed;
        std::vector<std::string> names;
    };
    const std::string P = "PathToFollow", T = "TimeNeeded(ms)", L = "LookIntoMovementDirection",
                      A = "AdditionalRotation", O = "OnlyMoveWhenCameraActive", D = "TimeDisplacement",
                      W = "WhenEndReached", C = "Camera";
    // The extra rotation is listed for a node that looks ahead, and the waiting flag for a camera.
    // A camera that waits has no displacement, since its ride starts on activation. A closed path
    // has no end mode, and therefore no camera to switch to even in mode 2, which an open path
    // does list.
    const Case cases[] = {
        {"plain node", false, false, true, 0, false, {P, T, L, D, W}},
        {"node looking ahead", false, true, true, 0, false, {P, T, L, A, D, W}},
        {"closed path", false, false, true, 2, true, {P, T, L, D}},
        {"camera switch", false, false, true, 2, false, {P, T, L, D, W, C}},
        {"waiting camera", true, true, true, 0, false, {P, T, L, O, W}},
        {"camera that does not wait", true, false, false, 0, false, {P, T, L, O, D, W}},
    };
    for (const Case& c : cases)
    {
        path->setClosedCircle(c.closed);
        scene::ISceneNode* node =
            c.camera ? static_cast<scene::ISceneNode*>(addCamera("rider")) : addNode("rider");
        smgr->setActiveCamera(c.camera ? static_cast<scene::ICameraSceneNode*>(node) : nullptr);
        CVelkAnimatorFollowPath* behaviour = follow(node, c.mode);
        behaviour->setLookIntoMovementDirection(c.look);
        behaviour->setOnlyMoveWhenCameraActive(c.wait);
        node->OnAnimate(START);
        // The behaviour learns about its node in the first frame and finds its path in the next,
        // and the list depends on both, so two frames have to run before it is asked for.
        node->OnAnimate(START + 1);
        io::IAttributes* attributes = attributesOf(behaviour);
        EXPECT_EQ(namesOf(attributes), c.names) << c.what;
        attributes->drop();
        node->remove();
        smgr->setActiveCamera(nullptr);
    }

    // The enumerations offer the scene's paths and cameras; reading takes what is present.
    addCamera("cam A");
    addPath("second path");
    scene::ISceneNode* node = addNode("walker");
    CVelkAnimatorFollowPath* behaviour = follow(node, CVelkAnimatorFollowPath::SWITCH_TO_CAMERA);
    behaviour->setCamera("cam A");
    node->OnAnimate(START);
    node->OnAnimate(START + 1);
    io::IAttributes* attributes = attributesOf(behaviour);
    core::array<core::stringc> paths;
    attributes->getAttributeEnumerationLiteralsOfEnumeration("PathToFollow", paths);
    // The fixture's path and the one just added, in scene order. The riders of the loop were
    // removed, which is why a single camera remains in the other list.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "path");
    EXPECT_EQ(paths[1], "second path");
    core::array<core::stringc> cameras;
    attributes->getAttributeEnumerationLiteralsOfEnumeration("Camera", cameras);
    EXPECT_EQ(cameras.size(), 1u);
    EXPECT_STREQ(attributes->getAttributeAsString("Camera").c_str(), "cam A");

    io::IAttributes* changes = device->getFileSystem()->createEmptyAttributes();
    changes->addString("PathToFollow", "second path");
    changes->addInt("TimeNeeded(ms)", 800);
    changes->addEnum("WhenEndReached", "Stop", CVelkAnimatorFollowPath::END_MODE_NAMES);
    // The node is a plain cube, so this entry is passed over and the flag keeps its default of
    // true.
    changes->addBool("OnlyMoveWhenCameraActive", false);
    behaviour->deserializeAttributes(changes);
    EXPECT_EQ(behaviour->getPathToFollow(), "second path");
    EXPECT_EQ(behaviour->getTimeNeeded(), 800);
    EXPECT_EQ(behaviour->getWhenEndReached(), CVelkAnimatorFollowPath::STOP);
    EXPECT_TRUE(behaviour->getOnlyMoveWhenCameraActive()) << "read only for a camera";
    EXPECT_EQ(behaviour->getCamera(), "cam A") << "absent attributes keep their value";
    changes->clear();
    changes->addString("PathToFollow", "");
    behaviour->deserializeAttributes(changes);
    changes->drop();
    attributes->drop();
    EXPECT_EQ(behaviour->getPathNode(), nullptr);
}

TEST_F(FollowPath, ClonesCarryThePathAndNothingElse)
{
    scene::ISceneNode* node = addNode("walker");
    CVelkAnimatorFollowPath* behaviour = follow(node, CVelkAnimatorFollowPath::STOP);
    behaviour->setLookIntoMovementDirection(true);
    behaviour->setTimeDisplacement(100);
    node->OnAnimate(START);
    node->OnAnimate(START + 1);
    ASSERT_EQ(behaviour->getPathNode(), path);

    scene::ISceneNode* twin = addNode("twin");
    auto* copy = static_cast<CVelkAnimatorFollowPath*>(behaviour->createClone(twin, smgr));
    twin->addAnimator(copy);
    copy->drop();
    // The source goes away with its behaviour, so the checks that follow show that the clone does
    // not lean on either.
    node->remove();
    EXPECT_EQ(copy->getPathNode(), path);
    EXPECT_EQ(copy->getPathToFollow(), "path");
    // The default and not the source's 4000. The walk at the end confirms it: 2500 of 5000 ms is
    // 0.5, where 4000 would give 0.625.
    EXPECT_EQ(copy->getTimeNeeded(), 5000);
    EXPECT_FALSE(copy->getLookIntoMovementDirection());
    EXPECT_EQ(copy->getWhenEndReached(), CVelkAnimatorFollowPath::START_AGAIN);
    EXPECT_EQ(copy->getTimeDisplacement(), 0);
    twin->OnAnimate(START);
    twin->OnAnimate(START + 2500);
    EXPECT_TRUE(near(twin->getPosition(), at(0.5f)));
}

TEST_F(MovementBehaviours, ClonesOfTheOtherClassesCarryTheirSettings)
{
    scene::ISceneNode* node = addNode("source");
    auto* fly = new CVelkAnimatorFlyStraight({1, 0, 0}, {2, 0, 0}, 300, false, 77, true, true, false, smgr);
    fly->enableHitTest(node, 3);
    auto* flyCopy = static_cast<CVelkAnimatorFlyStraight*>(fly->createClone(node, smgr));
    EXPECT_EQ(flyCopy->getStart(), core::vector3df(1, 0, 0));
    EXPECT_EQ(flyCopy->getEnd(), core::vector3df(2, 0, 0));
    EXPECT_EQ(flyCopy->getTimeForWay(), 300u);
    EXPECT_FALSE(flyCopy->getLoop());
    EXPECT_EQ(flyCopy->getStartTime(), 77u);
    EXPECT_TRUE(flyCopy->getRemoveWhenDone());
    EXPECT_TRUE(flyCopy->getAnimateCameraTarget());
    EXPECT_TRUE(flyCopy->getDeleteNodeWhenDone());
    // The hit test refers to a particular shooter and is not passed on; a clone that should hit
    // something has to have it enabled again.
    EXPECT_FALSE(flyCopy->isHitTestEnabled());
    fly->drop();
    flyCopy->drop();

    auto* circle = new CVelkAnimatorFlyCircle(123, {1, 2, 3}, 4, 0.01f, {0, 0, 1});
    auto* circleCopy = static_cast<CVelkAnimatorFlyCircle*>(circle->createClone(node, smgr));
    scene::ISceneNode* other = addNode("other");
    for (u32 t : {123u, 500u, 999u})
    {
        circle->animateNode(node, t);
        circleCopy->animateNode(other, t);
        // Exact equality is fair here, as both run the same arithmetic on the same settings. It
        // also covers the start time and the circle's axes.
        EXPECT_EQ(node->getPosition(), other->getPosition()) << t;
    }
    circle->drop();
    circleCopy->drop();

    auto* textures = new CVelkAnimatorAnimateTextures(smgr);
    core::array<video::ITexture*> frames;
    frames.push_back(device->getVideoDriver()->addTexture({2, 2}, "a.bmp"));
    textures->setTextures(frames);
    textures->setTimePerFrame(10);
    auto* texturesCopy = static_cast<CVelkAnimatorAnimateTextures*>(textures->createClone(node, smgr));
    // The clone of a texture animation comes with defaults: no frames, and 200 ms per frame
    // instead of 10.
    EXPECT_TRUE(texturesCopy->getTextures().empty());
    EXPECT_EQ(texturesCopy->getTimePerFrame(), 200);
    textures->drop();
    texturesCopy->drop();
}

TEST(MovementBehaviourFactory, GivesEachClassWhatItNeeds)
{
    IVelkSerializationSupport* support = nullptr;
    for (s32 type : {VBT_FLY_STRAIGHT, VBT_FLY_CIRCLE, VBT_FOLLOW_PATH, VBT_ANIMATE_TEXTURES})
    {
        // Neither scene manager nor services are given, so construction must not depend on them.
        // The result carries a reference for the caller, hence the drop, while the serialization
        // interface comes back through the pointer argument and is not dropped on its own.
        scene::ISceneNodeAnimator* behaviour = createBehaviour(type, nullptr, nullptr, &support);
        ASSERT_NE(behaviour, nullptr) << type;
        EXPECT_EQ(behaviourTypeOf(behaviour), type);
        EXPECT_NE(support, nullptr) << type;
        behaviour->drop();
    }
}

} // namespace
