/*
 * Runs the game character behaviour and the shoot action in a real scene on a null device and
 * checks states, health, node counts and saved settings. The fixture owns a stopped clock and a
 * scene manager of its own; a test adds actors, hands them action lists and then steps the scene
 * with frame(), which moves the clock before it draws. Small test actions report through shared
 * pointers, so a test can still read what ran after the behaviour that held them is gone.
 * Behaviours take hold of their node in their first frame, which is why several tests draw one
 * before they hurt or shoot anyone.
 */
#include "TestSupport.h"

#include "velklib/actions/CZQActionHandler.h"
#include "velklib/actions/MediaActions.h"
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/behaviours/CVelkAnimatorGameAI.h"
#include "velklib/behaviours/CVelkAnimatorOnCollide.h"
#include "velklib/behaviours/CVelkAnimatorTimer.h"
#include "velklib/behaviours/CVelkBehaviourFactory.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/RealTimeClock.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

// Used for radii and speeds below. A comparison with it is false, so a range check written the
// wrong way round would let it through.
constexpr f32 NaN = std::numeric_limits<f32>::quiet_NaN();

// Counts its runs.
class CCountingAction : public CZQActionBase<CCountingAction>
{
public:
    // The counter is shared with the test, which keeps its own pointer: the number stays readable
    // whatever happens to the action, its list or the actor.
    explicit CCountingAction(std::shared_ptr<int> runs) : runs(std::move(runs)) {}
    // A type borrowed from a real action. No test here writes a counting action to a record, so
    // nothing has to be created again from this number.
    s32 getType() const override { return ZQAT_STOP_SOUND; }
    void execute(scene::ISceneNode*, scene::ISceneManager*) override { ++*runs; }
    void serializeAttributes(io::IAttributes*, scene::ISceneManager*) const override {}
    void deserializeAttributes(io::IAttributes*, scene::ISceneManager*) override {}
    void describe(CVelkArchive&) override {}

    std::shared_ptr<int> runs;
};

// Remembers the node of its last run.
class CNodeRecordingAction : public CZQActionBase<CNodeRecordingAction>
{
public:
    // Copying the action copies the shared pointer, so the action of a cloned behaviour reports
    // into the same slot as the original's. The clone test below relies on this.
    explicit CNodeRecordingAction(std::shared_ptr<scene::ISceneNode*> seen) : seen(std::move(seen)) {}
    s32 getType() const override { return ZQAT_STOP_SOUND; }
    void execute(scene::ISceneNode* node, scene::ISceneManager*) override { *seen = node; }
    void serializeAttributes(io::IAttributes*, scene::ISceneManager*) const override {}
    void deserializeAttributes(io::IAttributes*, scene::ISceneManager*) override {}
    void describe(CVelkArchive&) override {}

    std::shared_ptr<scene::ISceneNode*> seen;
};

// Holds the device, the services and a separate scene manager for one test. The helpers that build
// actors and cameras leave ownership with the scene, so the pointers they return last only as long
// as the node stays there; listOf(), shot() and wall() return a reference that somebody has to
// drop.
class GameCharacters : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration at the end of the class: the
    // services and the scene manager both need the device, so it must stay declared first.
    GameCharacters()
        : device(testsupport::createNullDevice()), services(new strov::CStrovServices(device, nullptr)),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
        // A stopped timer keeps the time it is given. Without this the real clock would add to
        // each step and the distances and intervals counted in frames below would vary from run to
        // run.
        device->getTimer()->stop();
        setTime(NOW);
    }
    ~GameCharacters() override
    {
        // Taken down from the dependent to what it depends on: the data kept for the scene manager
        // while that manager still exists, then the manager, the services and last the device.
        removeSceneManagerData(smgr);
        smgr->drop();
        services->drop();
        device->drop();
    }

    // Start of the clock in milliseconds. The test of clones that shoot also counts its pinned
    // real time from here, so both clocks show the same value in each of its frames.
    static constexpr u32 NOW = 50000;
    void setTime(u32 t)
    {
        // The copy and the device timer must change together, because frame() computes the next
        // time from the copy. Move the clock through this method only.
        now = t;
        device->getTimer()->setTime(t);
    }
    // A frame of the scene `step` milliseconds on: behaviours run, deleted nodes go.
    void frame(u32 step = 20)
    {
        // The time goes first, since drawing passes the timer's current value to the behaviours.
        // The other way round each frame would run with the time of the one before.
        setTime(now + step);
        smgr->drawAll();
    }
    scene::ISceneNode* root() const { return smgr->getRootSceneNode(); }

    // A cube 10 units wide with a game character behaviour.
    CVelkAnimatorGameAI* addActor(const char* name, const core::vector3df& position, s32 mode,
                                  scene::ISceneNode** made = nullptr)
    {
        // Without a parent the cube hangs under the root. With size 10 it reaches 5 units to each
        // side, so an actor at z = 200 has its near face at z = 195.
        scene::ISceneNode* node = smgr->addCubeSceneNode(10, nullptr, -1, position);
        node->setName(name);
        node->updateAbsolutePosition();
        auto* ai = static_cast<CVelkAnimatorGameAI*>(createBehaviour(VBT_GAME_AI, smgr, nullptr, nullptr));
        ai->setMode(mode);
        node->addAnimator(ai);
        // The node holds the behaviour from addAnimator() on, so the creator's reference can go.
        // Dropping it before that call would destroy the behaviour.
        ai->drop();
        if (made)
            *made = node;
        return ai;
    }
    // Uses up the caller's reference to the action and returns a list with one reference of its
    // own, which give() or the test must drop.
    static IVelkActionList* listOf(IZQAction* action)
    {
        CZQActionHandler* list = new CZQActionHandler(nullptr, nullptr);
        list->addAction(action);
        action->drop();
        return list;
    }
    // The setter comes as a pointer to member, so one helper serves the attack, activate, hit and
    // die slots. The list's reference is used up here; the caller must not touch the list
    // afterwards unless the actor still holds it.
    static void give(CVelkAnimatorGameAI* ai, void (CVelkAnimatorGameAI::*set)(IVelkActionList*),
                     IVelkActionList* list)
    {
        (ai->*set)(list);
        list->drop();
    }
    // Comes with one reference: either listOf() takes it over, or the test runs the action
    // directly and drops it at the end.
    static CZQActionShoot* shot(s32 kind, s32 damage, f32 range)
    {
        auto* shoot = new CZQActionShoot();
        shoot->bulletKind = kind;
        shoot->damage = damage;
        shoot->weaponRange = range;
        return shoot;
    }
    CVelkCameraSceneNode* addCamera(const core::vector3df& position, const core::vector3df& target)
    {
        auto* camera = new CVelkCameraSceneNode(root(), smgr, -1, position);
        camera->setTarget(target);
        camera->updateAbsolutePosition();
        smgr->setActiveCamera(camera);
        // The root, given as parent, keeps the camera alive. Each call therefore leaves one more
        // child under the root, even after another camera has become the active one, and tests
        // that count children must allow for it.
        camera->drop();
        return camera;
    }
    // A square wall across z = `z`, 200 units wide; its front faces -z, or +z when `backwards`.
    scene::ITriangleSelector* wall(f32 z, bool backwards)
    {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        const video::SColor white(255, 255, 255, 255);
        for (const core::vector3df& p : {core::vector3df(-100, -100, z), core::vector3df(-100, 100, z),
                                         core::vector3df(100, 100, z), core::vector3df(100, -100, z)})
            buffer->Vertices.push_back(video::S3DVertex(p, {0, 0, -1}, white, {0, 0}));
        // Only the order of the corners tells front from back; the vertex normals are the same for
        // both. For 0, 1, 2 the edges are (0, 200, 0) and (200, 200, 0), whose cross product has z
        // = -40000 and so points to -z. Swapping the last two corners turns the sign.
        const u16 front[] = {0, 1, 2, 0, 2, 3};
        const u16 back[] = {0, 2, 1, 0, 3, 2};
        for (u16 index : backwards ? back : front)
            buffer->Indices.push_back(index);
        buffer->recalculateBoundingBox();
        scene::SMesh* mesh = new scene::SMesh();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
        // No node is given, so the corner positions count as world positions. The caller owns the
        // selector that comes back.
        scene::ITriangleSelector* selector = smgr->createTriangleSelector(mesh, nullptr);
        mesh->drop();
        return selector;
    }

    IrrlichtDevice* device;
    strov::CStrovServices* services;
    scene::ISceneManager* smgr;
    u32 now = 0;
};

// One actor stands still and hunts, the other is moved by the test as a player would move. The
// test logs changes of state and health over 20 seconds of scene time and checks their order, not
// the exact frame they fall in.
TEST_F(GameCharacters, AHunterMeetsATargetWalkingIntoRangeAndShootsItDead)
{
    scene::ISceneNode* hunterNode = nullptr;
    CVelkAnimatorGameAI* hunter =
        addActor("hunter", {0, 0, 0}, CVelkAnimatorGameAI::EM_STAND_STILL, &hunterNode);
    give(hunter, &CVelkAnimatorGameAI::setActionOnAttack,
         listOf(shot(CZQActionShoot::EBK_DIRECT_HIT, 40, 100)));
    auto activations = std::make_shared<int>(0);
    give(hunter, &CVelkAnimatorGameAI::setActionOnActivate, listOf(new CCountingAction(activations)));
    scene::ISceneNode* targetNode = nullptr;
    CVelkAnimatorGameAI* target =
        addActor("target", {400, 0, 0}, CVelkAnimatorGameAI::EM_PLAYER, &targetNode);
    auto hits = std::make_shared<int>(0);
    auto deaths = std::make_shared<int>(0);
    give(target, &CVelkAnimatorGameAI::setActionOnHit, listOf(new CCountingAction(hits)));
    give(target, &CVelkAnimatorGameAI::setActionOnDie, listOf(new CCountingAction(deaths)));

    // Both logs start with the present value and grow only on a change, so neighbouring entries
    // differ and an unchanged frame leaves no trace.
    std::vector<s32> states{hunter->getState()};
    std::vector<s32> health{target->getHealth()};
    // Negative means that no attack has been seen yet; only the first one is measured.
    f32 distanceAtFirstAttack = -1;
    for (int i = 0; i < 1000; ++i)
    {
        // The target walks towards the hunter at 0.25 units per millisecond and stops at x = 60.
        core::vector3df p = targetNode->getPosition();
        // From x = 400 down to 60 in steps of 5 takes 68 frames. The target moves before the frame
        // is drawn, so the hunter decides on its new place.
        if (p.X > 60)
            targetNode->setPosition(p - core::vector3df(5, 0, 0));
        frame();
        if (hunter->getState() != states.back())
        {
            states.push_back(hunter->getState());
            if (states.back() == CVelkAnimatorGameAI::ES_ATTACKING && distanceAtFirstAttack < 0)
                distanceAtFirstAttack = static_cast<f32>(
                    hunterNode->getAbsolutePosition().getDistanceFrom(targetNode->getAbsolutePosition()));
        }
        if (target->getHealth() != health.back())
            health.push_back(target->getHealth());
    }
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], CVelkAnimatorGameAI::ES_IDLE);
    // Found within the activation radius but out of range: the hunter walks up to it first.
    EXPECT_EQ(states[1], CVelkAnimatorGameAI::ES_MOVING);
    EXPECT_NE(std::find(states.begin(), states.end(), CVelkAnimatorGameAI::ES_ATTACKING), states.end());
    EXPECT_GT(distanceAtFirstAttack, 0);
    // The weapon reaches 100 units, so the first attack must come from nearer than that, although
    // the hunter noticed its target earlier.
    EXPECT_LT(distanceAtFirstAttack, 100);
    // Each shot takes 40: 100, 60, 20, and then 0 instead of -20. The third shot kills and runs
    // the die action in place of the hit action, hence two hits and one death.
    EXPECT_EQ(health, (std::vector<s32>{100, 60, 20, 0}));
    EXPECT_EQ(*hits, 2);
    EXPECT_EQ(*deaths, 1);
    EXPECT_EQ(*activations, 1);
    EXPECT_EQ(target->getState(), CVelkAnimatorGameAI::ES_DEAD);
    EXPECT_FALSE(target->isAlive());
    // The player actor never moved by itself, and nothing attacks the dead.
    EXPECT_EQ(hunter->getState(), CVelkAnimatorGameAI::ES_IDLE);
}

// Neither of the first two actors is given tags or a radius, so the defaults alone must make them
// choose each other at 150 units.
TEST_F(GameCharacters, TwoDefaultActorsFightEachOtherAndTagsPickTheEnemy)
{
    scene::ISceneNode* a = nullptr;
    CVelkAnimatorGameAI* first = addActor("a", {0, 0, 0}, CVelkAnimatorGameAI::EM_STAND_STILL, &a);
    CVelkAnimatorGameAI* second = addActor("b", {0, 0, 150}, CVelkAnimatorGameAI::EM_STAND_STILL);
    for (int i = 0; i < 100; ++i)
        frame();
    EXPECT_STREQ(first->getAttackTarget()->getName(), "b");
    EXPECT_EQ(second->getAttackTarget(), a);

    // Attack tags are looked for anywhere in the other's tags.
    CVelkAnimatorGameAI* orc = addActor("orc", {0, 0, -120}, CVelkAnimatorGameAI::EM_STAND_STILL);
    orc->setAttackTags("elf");
    // Wide enough for both others, which start 120 and 270 units away. "elf" occurs inside
    // "woodelfking" but not in "dwarf", so only the first one is an enemy.
    orc->setActivationRadius(1000);
    first->setTags("woodelfking");
    second->setTags("dwarf");
    for (int i = 0; i < 200; ++i)
        frame();
    ASSERT_NE(orc->getAttackTarget(), nullptr);
    EXPECT_EQ(orc->getAttackTarget(), a);
}

// Watches a patrol for 1500 frames, 30 seconds of scene time, with no other character in the scene
// to distract it.
TEST_F(GameCharacters, PatrolPicksGoalsInsideTheAreaAtMostEveryIntervalAndTheWalkIsTimed)
{
    scene::ISceneNode* node = nullptr;
    CVelkAnimatorGameAI* walker =
        addActor("walker", {100, 5, 100}, CVelkAnimatorGameAI::EM_RANDOMLY_PATROL, &node);
    walker->setActivationRadius(0);
    std::vector<u32> goalTimes;
    core::vector3df lastGoal;
    for (int i = 0; i < 1500; ++i)
    {
        frame();
        // A goal counts once, when it differs from the last one. The first is sure to differ:
        // lastGoal starts at the origin, and x = 0 lies outside the patrol area, which runs from
        // 25 to 175.
        if (walker->getState() == CVelkAnimatorGameAI::ES_MOVING && walker->getGoal() != lastGoal)
        {
            lastGoal = walker->getGoal();
            goalTimes.push_back(now);
            EXPECT_LE(std::fabs(lastGoal.X - 100), 75.f);
            EXPECT_LE(std::fabs(lastGoal.Z - 100), 75.f);
            EXPECT_EQ(lastGoal.Y, 5.f);
        }
        // Never farther from home than the area and the cube's radius.
        EXPECT_LE(std::fabs(node->getPosition().X - 100), 75.f + 15.f);
    }
    // Three goals give the loop below at least two intervals to check; with fewer it could pass
    // without comparing anything.
    ASSERT_GE(goalTimes.size(), 3u);
    for (size_t i = 1; i < goalTimes.size(); ++i)
        EXPECT_GT(goalTimes[i] - goalTimes[i - 1], 3000u);
}

// Covers the edges of takeDamage(): no node yet, more damage than health, a second blow after
// death, and amounts at both ends of the 32-bit range.
TEST_F(GameCharacters, DamageKillsOnceAndTheDeadStayDead)
{
    scene::ISceneNode* node = nullptr;
    CVelkAnimatorGameAI* player = addActor("player", {0, 0, 0}, CVelkAnimatorGameAI::EM_PLAYER, &node);
    auto hits = std::make_shared<int>(0);
    auto deaths = std::make_shared<int>(0);
    give(player, &CVelkAnimatorGameAI::setActionOnHit, listOf(new CCountingAction(hits)));
    give(player, &CVelkAnimatorGameAI::setActionOnDie, listOf(new CCountingAction(deaths)));
    // Not yet bound to a node: nothing to hurt.
    player->takeDamage(10, nullptr);
    EXPECT_EQ(player->getHealth(), 100);
    // This frame binds the behaviour to its node; from here on damage counts.
    frame();
    // 100 - 150 must end at 0, not at -50, and a blow that kills runs the die action without the
    // hit action.
    player->takeDamage(150, nullptr);
    EXPECT_EQ(player->getHealth(), 0);
    EXPECT_EQ(*deaths, 1);
    EXPECT_EQ(*hits, 0);
    player->takeDamage(10, nullptr);
    EXPECT_EQ(*deaths, 1);
    EXPECT_EQ(player->getState(), CVelkAnimatorGameAI::ES_DEAD);
    // Huge damage either way neither overflows nor revives.
    CVelkAnimatorGameAI* other = addActor("other", {50, 0, 0}, CVelkAnimatorGameAI::EM_PLAYER);
    frame();
    // The lowest 32-bit value, written as a difference because 2147483648 does not fit an int
    // literal. Negative damage heals, and 100 + 2147483648 would overflow, so health has to stop
    // at 2147483647. The next blow takes exactly that much and ends at 0.
    other->takeDamage(-2147483647 - 1, nullptr);
    EXPECT_EQ(other->getHealth(), 2147483647);
    other->takeDamage(2147483647, nullptr);
    EXPECT_EQ(other->getHealth(), 0);
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
}

// The camera looks along +z and the actors stand on its line, apart from one 100 units to the
// side. The same shot is then repeated with a shorter range, with walls and without a camera.
TEST_F(GameCharacters, DirectShotsHitTheNearestLivingCharacterBeforeTheWall)
{
    addCamera({0, 0, 0}, {0, 0, 1});
    CVelkAnimatorGameAI* shooter = addActor("shooter", {0, 0, 50}, CVelkAnimatorGameAI::EM_PLAYER);
    scene::ISceneNode* shooterNode = smgr->getSceneNodeFromName("shooter");
    CVelkAnimatorGameAI* dead = addActor("dead", {0, 0, 100}, CVelkAnimatorGameAI::EM_PLAYER);
    // With no health left it stands in the line of fire at z = 100 but must not catch the shot
    // meant for the one behind it.
    dead->setHealth(0);
    CVelkAnimatorGameAI* near = addActor("near", {0, 0, 200}, CVelkAnimatorGameAI::EM_PLAYER);
    CVelkAnimatorGameAI* far = addActor("far", {0, 0, 400}, CVelkAnimatorGameAI::EM_PLAYER);
    CVelkAnimatorGameAI* aside = addActor("aside", {100, 0, 150}, CVelkAnimatorGameAI::EM_PLAYER);
    // Binds the behaviours to their nodes before the first shot; damage to an unbound one would be
    // ignored.
    frame();
    CZQActionShoot* shoot = shot(CZQActionShoot::EBK_DIRECT_HIT, 25, 1000);
    shoot->execute(shooterNode, smgr);
    EXPECT_EQ(shooter->getHealth(), 100);
    EXPECT_EQ(near->getHealth(), 75);
    EXPECT_EQ(far->getHealth(), 100);
    EXPECT_EQ(aside->getHealth(), 100);

    // Out of range.
    shoot->weaponRange = 150;
    // The near face of the nearest living target is at z = 195, so a range of 150 from the camera
    // falls short.
    shoot->execute(shooterNode, smgr);
    EXPECT_EQ(near->getHealth(), 75);
    shoot->weaponRange = 1000;

    // A wall facing the shot stops it; one that turns its back lets it through.
    scene::ITriangleSelector* facing = wall(150, false);
    scene::ITriangleSelector* away = wall(150, true);
    // The wall at z = 150 stands between the shooter and the target. Its front faces -z, towards
    // the camera, so health stays at 75; the second wall turns the other way and the same shot
    // brings it down to 50.
    handWorldToBehaviours(root(), facing);
    shoot->execute(shooterNode, smgr);
    EXPECT_EQ(near->getHealth(), 75);
    handWorldToBehaviours(root(), away);
    shoot->execute(shooterNode, smgr);
    EXPECT_EQ(near->getHealth(), 50);
    facing->drop();
    away->drop();

    // Without a camera and a character that aims, and without a node or scene: nothing.
    smgr->setActiveCamera(nullptr);
    shoot->execute(shooterNode, smgr);
    shoot->execute(nullptr, smgr);
    shoot->execute(shooterNode, nullptr);
    EXPECT_EQ(near->getHealth(), 50);
    shoot->drop();
}

// A bullet is a copy of a model node that gets a flight behaviour. The test counts the children of
// the root to see bullets come and go, and times the flight in frames of 20 milliseconds.
TEST_F(GameCharacters, BulletsAreFreshClonesThatFlyTheShotAndHurtWhatTheyMeet)
{
    addCamera({0, 0, -50}, {0, 0, 0});
    scene::ISceneNode* model = smgr->addCubeSceneNode(1, nullptr, 7, {500, 500, 500});
    model->setName("ball");
    model->setVisible(false);
    CVelkAnimatorGameAI* target = addActor("target", {0, 0, 200}, CVelkAnimatorGameAI::EM_PLAYER);
    frame();
    // Camera, model and target are already counted, so a difference from here on is a bullet or a
    // camera added later.
    const u32 before = root()->getChildren().size();

    CZQActionShoot* shoot = shot(CZQActionShoot::EBK_NODE_CLONE, 30, 500);
    shoot->bulletNodeId = 7;
    // Without a node to shoot from no bullet appears, even though a camera is active.
    shoot->execute(nullptr, smgr);
    EXPECT_EQ(root()->getChildren().size(), before);
    shoot->execute(smgr->getActiveCamera(), smgr);
    ASSERT_EQ(root()->getChildren().size(), before + 1);
    scene::ISceneNode* bullet = *root()->getChildren().getLast();
    // The copy must not keep the model's id, or a later search for node 7 could meet a bullet. Nor
    // may it keep the name or the hidden state.
    EXPECT_EQ(bullet->getID(), -1);
    EXPECT_STREQ(bullet->getName(), "");
    EXPECT_TRUE(bullet->isVisible());
    ASSERT_EQ(bullet->getAnimators().size(), 1u);
    auto* flight = dynamic_cast<CVelkAnimatorFlyStraight*>(*bullet->getAnimators().begin());
    ASSERT_NE(flight, nullptr);
    // 500 units at 0.1 units per millisecond, truncated (0.1 has no exact float).
    EXPECT_NEAR(flight->getTimeForWay(), 5000u, 1u);
    EXPECT_TRUE(flight->isHitTestEnabled());
    EXPECT_EQ(model->getPosition(), core::vector3df(500, 500, 500));

    // 0.1 units per millisecond: the target's face at z = 195 is 245 units away.
    for (int i = 0; i < 120; ++i)
        frame();
    // 120 frames are 2400 milliseconds or 240 units, just short of the face. At 245 units, after
    // 2450 milliseconds, the bullet arrives, which the next ten frames cover. The hit takes 30
    // health and the bullet goes with it.
    EXPECT_EQ(target->getHealth(), 100);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(target->getHealth(), 70);
    EXPECT_EQ(root()->getChildren().size(), before);

    // A bullet that meets nothing flies the whole way (at speed 0, 1 unit per millisecond) and goes.
    shoot->bulletSpeed = 0;
    // Looks straight up, away from the target. The new camera is a child of the root as well, so
    // the count below is two higher with the bullet and one higher after it has gone.
    addCamera({0, 0, -50}, {0, 100, -50});
    shoot->execute(smgr->getActiveCamera(), smgr);
    ASSERT_EQ(root()->getChildren().size(), before + 2);
    bullet = *root()->getChildren().getLast();
    EXPECT_EQ(static_cast<CVelkAnimatorFlyStraight*>(*bullet->getAnimators().begin())->getTimeForWay(), 500u);
    // 600 milliseconds, a little more than the 500 the whole way takes.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(root()->getChildren().size(), before + 1);
    EXPECT_EQ(target->getHealth(), 70);

    // No such node: no bullet.
    shoot->bulletNodeId = 99;
    shoot->execute(smgr->getActiveCamera(), smgr);
    EXPECT_EQ(root()->getChildren().size(), before + 1);
    shoot->drop();
}

// A node whose triggers shoot clones of itself (one when a node comes near, which its clones do at
// once, and one every millisecond): each frame acts on the nodes that were there when it began, and
// the clones it makes start acting in the next. Before, the first frame that shot never ended.
TEST_F(GameCharacters, ClonesShotInAFrameStartActingInTheNext)
{
    // Pins the real clock too. It is moved by 20 milliseconds along with the scene clock, so the
    // number of shots does not depend on how fast the machine runs the loop.
    setCaptureRealTime(NOW);
    addCamera({0, 0, -50}, {0, 0, 0});
    scene::ISceneNode* gun = smgr->addCubeSceneNode(1, nullptr, 5, {0, 0, -45});
    // Builds a new list at each call, so the two behaviours share no action. Id 5 is the gun
    // itself, so what it shoots is a copy of the gun.
    auto bulletOfItself = [&]
    {
        CZQActionShoot* shoot = shot(CZQActionShoot::EBK_NODE_CLONE, 1, 1000);
        shoot->bulletNodeId = 5;
        return listOf(shoot);
    };
    auto* nearby = new CVelkAnimatorOnCollide(smgr);
    nearby->setNearToWhat(CVelkAnimatorOnCollide::NEAR_SCENE_NODE);
    nearby->setNodeId(5);
    IVelkActionList* list = bulletOfItself();
    nearby->setAction(list);
    list->drop();
    gun->addAnimator(nearby);
    nearby->drop();
    auto* ticking = new CVelkAnimatorTimer(smgr);
    ticking->setInterval(1);
    list = bulletOfItself();
    ticking->setAction(list);
    list->drop();
    gun->addAnimator(ticking);
    ticking->drop();

    size_t count = root()->getChildren().size();
    for (int i = 0; i < 6; ++i)
    {
        setCaptureRealTime(NOW + 20 * (i + 1));
        frame();
        // This is the number of nodes and hides the fixture's clock of the same name inside the
        // loop. With at most two shots per node the count can at most triple: from 2 to 6, then to
        // 18.
        const size_t now = root()->getChildren().size();
        // Each node there shoots at most twice (the timer and one arrival).
        EXPECT_LE(now, count * 3) << "frame " << i;
        count = now;
    }
    // The pinned clock is not part of the fixture, whose destructor leaves it alone; left set, it
    // would reach into later tests.
    clearCaptureRealTime();
    // Camera and gun plus one shot in each of six frames make 8. More than that shows further
    // shots beyond a single one per frame.
    EXPECT_GT(count, 8u);
}

TEST_F(GameCharacters, BadSettingsNeitherCrashNorMove)
{
    struct SCase
    {
        const char* what;
        f32 radius;
        const char* attackTags;
        f32 speed;
    };
    // 1048576 letters. Doubled and with one letter changed in the middle of each half, the longest
    // run of "a" is 1048575, one short of a match.
    const std::string huge(1 << 20, 'a');
    for (const SCase& c :
         {SCase{"radius 0", 0, "anyactor", 50}, SCase{"radius NaN", NaN, "anyactor", 50},
          SCase{"no attack tags", 200, "", 50}, SCase{"huge attack tags", 200, huge.c_str(), 50}})
    {
        CVelkAnimatorGameAI* lonely = addActor("lonely", {0, 0, 0}, CVelkAnimatorGameAI::EM_STAND_STILL);
        lonely->setActivationRadius(c.radius);
        lonely->setAttackTags(c.attackTags);
        lonely->setMovementSpeed(c.speed);
        CVelkAnimatorGameAI* other = addActor("other", {0, 0, 50}, CVelkAnimatorGameAI::EM_PLAYER);
        // Almost the attack tags, twice over: a search that compares from every position would take
        // hours here.
        std::string almost = huge + huge;
        almost[huge.size() / 2] = 'b';
        almost[huge.size() + huge.size() / 2] = 'b';
        other->setTags(almost.c_str());
        for (int i = 0; i < 100; ++i)
            frame();
        EXPECT_EQ(lonely->getState(), CVelkAnimatorGameAI::ES_IDLE) << c.what;
        EXPECT_FALSE(lonely->isActivated()) << c.what;
        // Clears both actors before the next case. The pointers to them are dead from here on.
        root()->removeAll();
    }
    // A speed that is not a number patrols nowhere.
    scene::ISceneNode* node = nullptr;
    CVelkAnimatorGameAI* broken =
        addActor("broken", {0, 0, 0}, CVelkAnimatorGameAI::EM_RANDOMLY_PATROL, &node);
    broken->setMovementSpeed(NaN);
    broken->setPatrolRadius(NaN);
    broken->setTurnTime(0);
    // 100 frames of 700 milliseconds make 70 seconds, time enough for many patrol goals. A NaN
    // that reached the position would fail the check below as well, since it equals nothing.
    for (int i = 0; i < 100; ++i)
        frame(700);
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
}

// Sends one set of unusual values through the three ways a behaviour is copied: the binary record,
// createClone() and the attributes. They differ in what they carry, and the checks pin down those
// differences.
TEST_F(GameCharacters, RecordCloneAndAttributesCarryTheSettings)
{
    scene::ISceneNode* node = nullptr;
    CVelkAnimatorGameAI* ai = addActor("source", {0, 0, 0}, CVelkAnimatorGameAI::EM_STAND_STILL, &node);
    ai->setMovementSpeed(12);
    ai->setActivationRadius(345);
    ai->setCanFly(true);
    ai->setHealth(77);
    ai->setTags("orc big");
    ai->setAttackTags("elf");
    ai->setPatrolRadius(66);
    ai->setTurnTime(900);
    ai->setAdditionalRotation({0, 90, 0});
    ai->setAnimationName(CVelkAnimatorGameAI::EA_STAND, "stand");
    ai->setAnimationName(CVelkAnimatorGameAI::EA_WALK, "walk");
    ai->setAnimationName(CVelkAnimatorGameAI::EA_ATTACK, "mine");
    ai->setAnimationName(CVelkAnimatorGameAI::EA_DIE, "die");
    give(ai, &CVelkAnimatorGameAI::setActionOnAttack, listOf(shot(CZQActionShoot::EBK_DIRECT_HIT, 5, 321)));
    give(ai, &CVelkAnimatorGameAI::setActionOnDie, listOf(shot(CZQActionShoot::EBK_DIRECT_HIT, 5, 1)));

    // The turn time is a parameter because the record keeps the 900 set above while a clone comes
    // out with 500. A failed ASSERT in here leaves only the lambda; the test itself goes on.
    auto check = [](const CVelkAnimatorGameAI* copy, s32 turnTime)
    {
        EXPECT_EQ(copy->getMode(), CVelkAnimatorGameAI::EM_STAND_STILL);
        EXPECT_EQ(copy->getMovementSpeed(), 12.f);
        EXPECT_EQ(copy->getActivationRadius(), 345.f);
        EXPECT_TRUE(copy->getCanFly());
        EXPECT_EQ(copy->getHealth(), 77);
        EXPECT_EQ(copy->getTags(), core::stringc("orc big"));
        EXPECT_EQ(copy->getAttackTags(), core::stringc("elf"));
        EXPECT_EQ(copy->getPatrolRadius(), 66.f);
        EXPECT_EQ(copy->getTurnTime(), turnTime);
        EXPECT_EQ(copy->getAdditionalRotation(), core::vector3df(0, 90, 0));
        EXPECT_EQ(copy->getAnimationName(CVelkAnimatorGameAI::EA_ATTACK), core::stringc("mine"));
        EXPECT_EQ(copy->getAnimationName(CVelkAnimatorGameAI::EA_DIE), core::stringc("die"));
        ASSERT_NE(copy->getActionOnAttack(), nullptr);
        // The attack list must answer with its own 321, not with the 1 of the shot in the die
        // list.
        f32 range = 0;
        EXPECT_TRUE(copy->getActionOnAttack()->findWeaponRange(range));
        EXPECT_EQ(range, 321.f);
        EXPECT_EQ(copy->getActionOnActivate(), nullptr);
        EXPECT_EQ(copy->getActionOnHit(), nullptr);
        ASSERT_NE(copy->getActionOnDie(), nullptr);
        EXPECT_EQ(copy->getActionOnDie()->getActionCount(), 1u);
    };

    CVelkSerializer out;
    ai->serialize(out);
    io::IReadFile* file = testsupport::memoryFile(out.getBytes());
    {
        // The inner block ends the deserializer before the file it reads from is dropped.
        CVelkDeserializer in(file, device, nullptr);
        auto* read = static_cast<CVelkAnimatorGameAI*>(createBehaviour(VBT_GAME_AI, smgr, nullptr, nullptr));
        read->deserialize(in);
        // Reader and writer must agree on the whole layout: a field written but not read would
        // leave bytes over, even if the values checked below were right.
        EXPECT_TRUE(in.isAtEnd());
        check(read, 900);
        read->drop();
    }
    file->drop();

    scene::ISceneNodeAnimator* clone = ai->createClone(node, nullptr);
    check(static_cast<CVelkAnimatorGameAI*>(clone), 500);
    // A clone gets an action list of its own, while the import from attributes further down ends
    // up with the very same list object as the source.
    EXPECT_NE(static_cast<CVelkAnimatorGameAI*>(clone)->getActionOnAttack(), ai->getActionOnAttack());
    clone->drop();

    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    ai->serializeAttributes(attributes);
    // The patrol radius is not among the attributes, so this way of copying does not carry the 66.
    EXPECT_FALSE(attributes->existsAttribute("PatrolRadius"));
    attributes->setAttribute("AttacksActorsWithTags", " \t dwarf\r\n");
    attributes->setAttribute("Mode", "Randomly Patrol");
    auto* imported = static_cast<CVelkAnimatorGameAI*>(createBehaviour(VBT_GAME_AI, smgr, nullptr, nullptr));
    imported->deserializeAttributes(attributes);
    // Blanks, tabs and line ends around the imported tags are cut off.
    EXPECT_EQ(imported->getAttackTags(), core::stringc("dwarf"));
    EXPECT_EQ(imported->getMode(), CVelkAnimatorGameAI::EM_RANDOMLY_PATROL);
    EXPECT_EQ(imported->getHealth(), 77);
    EXPECT_EQ(imported->getAnimationName(CVelkAnimatorGameAI::EA_WALK), core::stringc("walk"));
    EXPECT_EQ(imported->getActionOnAttack(), ai->getActionOnAttack());
    imported->drop();
    attributes->drop();
}

// Follows one clone from its creation, through the removal of its source, to its first frame.
// Three blows of 30 take its health from 100 to 70, 40 and 10, and the recording action tells
// which node each blow was handled for.
TEST_F(GameCharacters, ACloneActsForItsSourcesNodeUntilItsOwnFirstFrame)
{
    scene::ISceneNode* source = nullptr;
    CVelkAnimatorGameAI* ai = addActor("source", {10, 0, 0}, CVelkAnimatorGameAI::EM_STAND_STILL, &source);
    auto seen = std::make_shared<scene::ISceneNode*>(nullptr);
    give(ai, &CVelkAnimatorGameAI::setActionOnHit, listOf(new CNodeRecordingAction(seen)));
    // Binds the source to its node; the clone made below takes that binding over.
    frame();

    // The engine clones a node's behaviours for the new node; the copy has not seen a frame yet.
    scene::ISceneNode* copyNode = smgr->addCubeSceneNode(10, nullptr, -1, {0, 0, 300});
    auto* copy = static_cast<CVelkAnimatorGameAI*>(ai->createClone(copyNode, nullptr));
    copy->takeDamage(30, nullptr);
    EXPECT_EQ(copy->getHealth(), 70);
    EXPECT_EQ(*seen, source);

    // The source goes away before the copy's first frame: the copy still reaches it safely.
    source->remove();
    copy->takeDamage(30, nullptr);
    EXPECT_EQ(copy->getHealth(), 40);
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    copy->serializeAttributes(attributes);
    EXPECT_EQ(attributes->getAttributeAsInt("Health"), 40);
    attributes->drop();

    // Its first frame binds the node it belongs to, with that node's place as home, and the source's
    // node is let go.
    copyNode->addAnimator(copy);
    // The new node holds the copy now, and the reference from createClone() is given back.
    copy->drop();
    frame();
    EXPECT_EQ(copy->getHome(), core::vector3df(0, 0, 300));
    copy->takeDamage(30, nullptr);
    EXPECT_EQ(*seen, copyNode);
    EXPECT_EQ(copy->getHealth(), 10);

    // A copy of a behaviour that never had a node has none either: nothing to hurt.
    auto* unbound = static_cast<CVelkAnimatorGameAI*>(createBehaviour(VBT_GAME_AI, smgr, nullptr, nullptr));
    auto* copyOfUnbound = static_cast<CVelkAnimatorGameAI*>(unbound->createClone(copyNode, nullptr));
    copyOfUnbound->takeDamage(30, nullptr);
    EXPECT_EQ(copyOfUnbound->getHealth(), 100);
    copyOfUnbound->drop();
    unbound->drop();
}

} // namespace
