/*
 * Checks the scripted actions end to end: building lists of them, saving and reading them as
 * chunks, cloning, running, and exchanging their properties with an editor. A fixture gives each
 * test a null-driver device, a separate scene manager and a services object that passes calls on
 * to a recording control, so what an action did is read back from nodes, variables, scene switches
 * and the camera request. Most tests build a list with a helper, run it on a node and scene
 * manager, compare the result and drop the list. Ownership follows Irrlicht reference counting
 * throughout: whoever creates a list or action drops it, and a container holds its own reference.
 * Two parameterised tables cover variable arithmetic and the comparisons of the If action, and the
 * last tests stress depth, names and objects that vanish during a run.
 */
#include "TestSupport.h"

#include "velklib/actions/CZQActionHandler.h"
#include "velklib/actions/FlowActions.h"
#include "velklib/actions/MediaActions.h"
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/CVelkVariable.h"
#include "velklib/services/CStrovServices.h"
#include "velklib/services/IZQControlInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

// The player's side of what actions call, kept in the test: variables as the player keeps them, and
// a record of scene switches and camera requests.
class CTestControl : public IZQControlInterface
{
public:
    // The variables made through getVariable stay alive until this point, so a pointer a test
    // looked up remains usable for the rest of that test.
    ~CTestControl() override { dropVariables(variables); }
    // A null name is recorded as an empty string, because building a std::string from a null
    // pointer is undefined.
    void switchToScene(const char* name) override { switches.push_back(name ? name : ""); }
    // Keeps the bare pointer without taking a reference. The tests compare it for identity, and
    // the scene manager owns the camera.
    void setActiveCamera(scene::ISceneNode* camera) override { camera_ = camera; }
    IZQVariable* getVariable(const char* name, bool create) override
    {
        // With create false an absent name gives null, which the tests use to tell whether an
        // action made a variable. Names match regardless of case: a variable set as "v" is found
        // as "V".
        return findOrCreateVariable(variables, name, create);
    }

    // Public so that a test can count the variables after a run.
    CVelkVariableList variables;
    std::vector<std::string> switches;
    scene::ISceneNode* camera_ = nullptr;
};

// Each test gets a fresh instance, so variables, recorded switches and nodes do not carry over
// from one test, or one table row, to the next.
class ActionsTest : public ::testing::Test
{
protected:
    // The initialisers use device, so it has to be declared ahead of services and smgr: members
    // are initialised in declaration order, whatever order is written here. The scene manager is a
    // new one made from the device's own, which keeps the test nodes apart.
    ActionsTest()
        : device(testsupport::createNullDevice()), services(new strov::CStrovServices(device, nullptr)),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
        // Needed before any list runs, since this is how variable, scene and camera requests reach
        // the test's own control.
        services->setControlInterface(&control);
    }
    // Tears down in reverse: the control is detached first because it is a plain member that dies
    // after this body, then the scene manager and services go, and the device they were made from
    // goes last.
    ~ActionsTest() override
    {
        services->setControlInterface(nullptr);
        smgr->drop();
        services->drop();
        device->drop();
    }

    // The scene manager's root holds the node, so the returned pointer is borrowed and must not be
    // dropped. The id is what an action's target refers to.
    scene::ISceneNode* addNode(s32 id, const char* name)
    {
        scene::ISceneNode* node = smgr->addEmptySceneNode(nullptr, id);
        node->setName(name);
        return node;
    }

    // A list with one new action of `type`, which `setup` adjusts.
    template <class T> CZQActionHandler* listWith(s32 type, const std::function<void(T&)>& setup)
    {
        // Made with the fixture's device, which createAction can hand to the actions that need
        // one. The caller owns the list and drops it.
        CZQActionHandler* list = new CZQActionHandler(nullptr, device);
        IZQAction* action = list->createAction(type);
        // T has to be the class that createAction makes for this type number. A mismatch makes the
        // cast give null, and the dereference then fails at once rather than testing the wrong
        // action.
        setup(*dynamic_cast<T*>(action));
        list->addAction(action);
        // createAction returned a reference of its own and addAction took another. Dropping ours
        // leaves the list as sole owner, so dropping the list later frees the action too.
        action->drop();
        return list;
    }

    // The bytes are the list's complete serialised form, which lets tests compare two lists field
    // by field without naming the fields.
    static std::vector<u8> write(IZQActionHandler& list)
    {
        CVelkSerializer out;
        list.serialize(out);
        return out.getBytes();
    }

    // A new list read from `bytes`, and in `end` where reading stopped.
    CZQActionHandler* read(const std::vector<u8>& bytes, long* end = nullptr)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes);
        // The null argument is cast to pick the constructor that takes a resource sink. With no
        // sink, the lists read here carry no loaded resources.
        CVelkDeserializer in(file, static_cast<IVelkResourceSink*>(nullptr));
        // The deserializer goes on reading after this drop, so it depends on holding its own
        // reference to the file.
        file->drop();
        // No device is given, so a list read back this way tests the data alone. The caller drops
        // it.
        CZQActionHandler* list = new CZQActionHandler(nullptr, nullptr);
        list->deserialize(in);
        // Lets a test check that reading ended exactly behind the list's chunk, even when the
        // contents were refused.
        if (end)
            *end = in.getPosition();
        return list;
    }

    // Looks up without creating. Using create true here would make every check for a missing
    // variable pass or fail by its own side effect.
    IZQVariable* variable(const char* name) { return control.getVariable(name, false); }

    // Keep the order of device, services and smgr: the constructor's initialisers rely on device
    // being set first.
    IrrlichtDevice* device;
    strov::CStrovServices* services;
    scene::ISceneManager* smgr;
    CTestControl control;
};

// An action chunk written by hand: the type id, then `body`.
void actionChunk(CVelkSerializer& out, s32 type, const std::function<void(CVelkSerializer&)>& body)
{
    // The chunk's extent is closed after body returns, so body may write fewer bytes than the
    // action type expects, or none. That is how the tests make truncated and unknown records.
    out.beginChunk(VCID_ACTION);
    out.writeInt(type);
    body(out);
    out.endChunk();
}

// Round trip through the byte format: build, write, read, compare selected fields, then write
// again. The final byte comparison also covers the fields that are not checked by name.
TEST_F(ActionsTest, EveryTypeReadsBackInOrderWithItsFields)
{
    // Every type once, in mixed order, with fields away from their defaults where it shows.
    CZQActionHandler source(nullptr, device);
    // Types 0 to 18 all appear and 5 comes a second time at the end, giving 20 entries. The
    // getAction indices below are positions in this array, so index 7 is type 1 and index 6 is
    // type 8; reordering it means renumbering them.
    const s32 order[] = {17, 5, 0, 12, 3, 18, 8, 1, 14, 9, 2, 16, 4, 11, 7, 15, 10, 6, 13, 5};
    for (s32 type : order)
    {
        IZQAction* action = source.createAction(type);
        // An assertion rather than an expectation, because the action is dropped and later cast
        // through its index; a null would crash the test instead of reporting the type.
        ASSERT_NE(action, nullptr) << type;
        source.addAction(action);
        action->drop();
    }
    // Target id, reference id, vector and duration all get different values, so two fields swapped
    // on reading would show up.
    auto* position = dynamic_cast<CZQActionChangeSceneNodePosition*>(source.getAction(7));
    position->change.mode = SPositionChange::EM_RELATIVE_TO_NODE;
    position->change.target.id = 42;
    position->change.relativeTo.id = 5;
    position->change.vector.set(1, 2, 3);
    position->change.animated = true;
    position->change.duration = 250;
    auto* iff = dynamic_cast<CZQActionIf*>(source.getAction(0));
    iff->variableName = "clicks";
    iff->comparison = CZQActionIf::EC_BIGGER;
    // The nested list goes inside the If action, which proves that a list chunk within an action
    // chunk is read back with its own contents.
    CZQActionHandler* nested = new CZQActionHandler(nullptr, nullptr);
    IZQAction* inner = nested->createAction(ZQAT_SWITCH_TO_SCENE);
    dynamic_cast<CZQActionSwitchToScene*>(inner)->sceneName = "Garden";
    nested->addAction(inner);
    inner->drop();
    // The If action takes its own reference, which is why nested is dropped straight afterwards
    // while the If keeps the list alive.
    iff->setActions(nested);
    nested->drop();
    dynamic_cast<CZQActionOpenWebpage*>(source.getAction(6))->url = "http://example.org/";
    dynamic_cast<CZQActionSetSceneNodeAnimation*>(source.getAction(9))->animationName = "walk";
    // 0.5 has an exact binary form, so the value read back can be compared with plain equality.
    dynamic_cast<CZQActionPlaySound*>(source.getAction(1))->volume = 0.5f;

    const std::vector<u8> bytes = write(source);
    CZQActionHandler* copy = read(bytes);
    // Stops here when the count is wrong, since the casts below index up to 9 and would
    // dereference null.
    ASSERT_EQ(copy->getActionCount(), 20u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(copy->getAction(static_cast<s32>(i))->getType(), order[i]) << i;
    // Type 5 sits at positions 1 and 19, so this also shows that the lookup returns the first
    // match.
    EXPECT_EQ(copy->getActionOfType(ZQAT_PLAY_SOUND), copy->getAction(1));

    auto* readPosition = dynamic_cast<CZQActionChangeSceneNodePosition*>(copy->getAction(7));
    EXPECT_EQ(readPosition->change.mode, SPositionChange::EM_RELATIVE_TO_NODE);
    EXPECT_EQ(readPosition->change.target.id, 42);
    EXPECT_EQ(readPosition->change.relativeTo.id, 5);
    EXPECT_EQ(readPosition->change.vector, core::vector3df(1, 2, 3));
    EXPECT_TRUE(readPosition->change.animated);
    EXPECT_EQ(readPosition->change.duration, 250);
    auto* readIf = dynamic_cast<CZQActionIf*>(copy->getAction(0));
    EXPECT_EQ(readIf->variableName, "clicks");
    EXPECT_EQ(readIf->comparison, CZQActionIf::EC_BIGGER);
    // Checked before use: the two lines after it go through the nested list.
    ASSERT_NE(readIf->getActions(), nullptr);
    ASSERT_EQ(readIf->getActions()->getActionCount(), 1u);
    EXPECT_EQ(dynamic_cast<CZQActionSwitchToScene*>(readIf->getActions()->getAction(0))->sceneName, "Garden");
    EXPECT_EQ(dynamic_cast<CZQActionOpenWebpage*>(copy->getAction(6))->url, "http://example.org/");
    EXPECT_EQ(dynamic_cast<CZQActionSetSceneNodeAnimation*>(copy->getAction(9))->animationName, "walk");
    EXPECT_EQ(dynamic_cast<CZQActionPlaySound*>(copy->getAction(1))->volume, 0.5f);
    // Written again, the list is the same bytes.
    EXPECT_EQ(write(*copy), bytes);
    copy->drop();
}

// Compares two records that differ in nothing but the animated flag, so any difference in size
// comes from that flag.
TEST_F(ActionsTest, ThePositionRecordHoldsTheDurationOnlyWhenAnimated)
{
    auto size = [&](bool animated)
    {
        CZQActionHandler* list = listWith<CZQActionChangeSceneNodePosition>(
            ZQAT_CHANGE_SCENE_NODE_POSITION, [&](auto& a) { a.change.animated = animated; });
        const size_t bytes = write(*list).size();
        list->drop();
        return bytes;
    };
    // The four extra bytes are the 32-bit duration. A reader has to look at the flag before it
    // knows whether to expect them.
    EXPECT_EQ(size(true), size(false) + 4);
}

// Mixes good records with ones the reader must step over. Skipping relies on the chunk bounds: a
// reader that lost its place in one record would misread those behind it.
TEST_F(ActionsTest, UnknownChunksAndTypesArePassedOverAndTheRestIsRead)
{
    CVelkSerializer out;
    out.beginChunk(VCID_ACTION_LIST);
    // One above the highest known type, 18. The integer in its body must be skipped with the chunk
    // and not taken for the next record.
    actionChunk(out, 19, [](CVelkSerializer& o) { o.writeInt(123); });
    actionChunk(out, ZQAT_QUIT_APPLICATION, [](CVelkSerializer& o) { o.writeInt(0); });
    // A chunk that is not an action at all, placed between two valid actions.
    out.beginChunk(77);
    out.writeInt(5);
    out.endChunk();
    // A negative type with an empty body checks the lower bound as well, and a chunk that ends
    // right after its type id.
    actionChunk(out, -1, [](CVelkSerializer&) {});
    actionChunk(out, ZQAT_SWITCH_TO_SCENE,
                [](CVelkSerializer& o)
                {
                    o.writeString("Cellar");
                    o.writeInt(0);
                });
    // A record cut short reads what is there; the next action still comes from its own chunk.
    actionChunk(out, ZQAT_SET_ACTIVE_CAMERA, [](CVelkSerializer& o) { o.writeShort(1); });
    actionChunk(out, ZQAT_RESTART_BEHAVIORS,
                [](CVelkSerializer& o)
                {
                    // This first integer comes back as the target id, 31. Reading it correctly
                    // after the shortened record before it shows that the reader returned to the
                    // chunk boundary.
                    o.writeInt(31);
                    o.writeBool(false);
                    o.writeInt(0);
                });
    out.endChunk();
    CZQActionHandler* list = read(out.getBytes());
    // Six action chunks and one foreign chunk went in. Types 19 and -1 and chunk 77 fall away,
    // leaving quit, scene switch, camera and restart in that order.
    ASSERT_EQ(list->getActionCount(), 4u);
    EXPECT_EQ(list->getAction(0)->getType(), ZQAT_QUIT_APPLICATION);
    EXPECT_EQ(dynamic_cast<CZQActionSwitchToScene*>(list->getAction(1))->sceneName, "Cellar");
    // The type alone is checked: the record was cut to two bytes, so its field value is not
    // something to rely on.
    EXPECT_EQ(list->getAction(2)->getType(), ZQAT_SET_ACTIVE_CAMERA);
    EXPECT_EQ(dynamic_cast<CZQActionRestartBehaviors*>(list->getAction(3))->target.id, 31);
    list->drop();
}

// A list stored under the wrong chunk id must give no actions, yet still be consumed, so that
// whatever follows in the document is read from the right place.
TEST_F(ActionsTest, AChunkThatIsNoActionListGivesAnEmptyListAndIsPassedOver)
{
    CVelkSerializer out;
    out.beginChunk(VCID_BEHAVIOUR);
    // A valid action inside the wrong chunk: if the reader ignored the outer id and went in, the
    // count would be 1 instead of 0.
    actionChunk(out, ZQAT_QUIT_APPLICATION, [](CVelkSerializer& o) { o.writeInt(0); });
    out.endChunk();
    // Four bytes behind the chunk act as a marker for where reading should stop.
    out.writeInt(0x12345678);
    long end = 0;
    CZQActionHandler* list = read(out.getBytes(), &end);
    EXPECT_EQ(list->getActionCount(), 0u);
    // The total less the four marker bytes is the position just behind the chunk: neither short of
    // its end nor into the marker.
    EXPECT_EQ(end, static_cast<long>(out.getBytes().size()) - 4);
    list->drop();
}

// Walks one small list through adding, lookup and removal, with out-of-range and null arguments
// mixed in that must leave it unchanged.
TEST_F(ActionsTest, ListOperationsKeepOrderAndIgnoreBadArguments)
{
    // This list lives on the stack and keeps the single reference it was made with, so it must not
    // be dropped.
    CZQActionHandler list(nullptr, nullptr);
    list.addAction(nullptr);
    IZQAction* a = list.createAction(ZQAT_MAKE_SCENE_NODE_INVISIBLE);
    IZQAction* b = list.createAction(ZQAT_QUIT_APPLICATION);
    IZQAction* c = list.createAction(ZQAT_MAKE_SCENE_NODE_INVISIBLE);
    // Valid types run from 0 to 18, so 19 and -1 test both sides of the range.
    EXPECT_EQ(list.createAction(19), nullptr);
    EXPECT_EQ(list.createAction(-1), nullptr);
    // The local references are kept until the end of the test. Without them, removing a from the
    // list would free it and the later pointer comparisons would use a dead object.
    for (IZQAction* action : {a, b, c})
        list.addAction(action);
    // Three, not four: the null added at the start was ignored.
    EXPECT_EQ(list.getActionCount(), 3u);
    EXPECT_EQ(list.getAction(-1), nullptr);
    EXPECT_EQ(list.getAction(3), nullptr);
    list.removeAction(7);
    list.removeAction(-2);
    // The cast names the pointer overload, so a null action is tested here and not an index.
    list.removeAction(static_cast<IZQAction*>(nullptr));
    // Both a and c have this type, and a was added first. Once a is removed the same lookup gives
    // c.
    EXPECT_EQ(list.getActionOfType(ZQAT_MAKE_SCENE_NODE_INVISIBLE), a);
    list.removeAction(a);
    EXPECT_EQ(list.getActionOfType(ZQAT_MAKE_SCENE_NODE_INVISIBLE), c);
    // A literal 0 matches the index overload exactly, so this removes the first remaining action,
    // b, and leaves c at index 0.
    list.removeAction(0);
    ASSERT_EQ(list.getActionCount(), 1u);
    EXPECT_EQ(list.getAction(0), c);
    EXPECT_EQ(list.getActionOfType(ZQAT_IF), nullptr);
    // Releases the creation references. c is still held by the list until that goes out of scope.
    for (IZQAction* action : {a, b, c})
        action->drop();
}

// Cloning must copy the actions themselves, not share pointers to them, while what each action
// refers to outside itself may be shared.
TEST_F(ActionsTest, ACloneIsIndependentAndSharesTheSoundEngineButNotTheDevice)
{
    CZQActionHandler* source =
        listWith<CZQActionMakeSceneNodeInvisible>(ZQAT_MAKE_SCENE_NODE_INVISIBLE, [](auto& a)
                                                  { a.mode = CZQActionMakeSceneNodeInvisible::EM_VISIBLE; });
    IZQAction* quit = source->createAction(ZQAT_QUIT_APPLICATION);
    source->addAction(quit);
    quit->drop();
    IZQActionHandler* copy = source->clone();
    // Counts of exactly 1 show that nothing is leaked: the caller alone holds the copy, and the
    // copied list alone holds its action, so cloning gave back its creation reference.
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(copy->getAction(0)->getReferenceCount(), 1);
    ASSERT_NE(copy->getAction(0), source->getAction(0));
    // Changes the copy from 1 to 0. The source still reading 1 afterwards shows that the mode is
    // not shared.
    dynamic_cast<CZQActionMakeSceneNodeInvisible*>(copy->getAction(0))->mode = 0;
    EXPECT_EQ(dynamic_cast<CZQActionMakeSceneNodeInvisible*>(source->getAction(0))->mode, 1);
    // The copied list itself has no device, so creating a device-dependent action through it would
    // differ from doing so through the source.
    EXPECT_EQ(dynamic_cast<CZQActionHandler*>(copy)->getDevice(), nullptr);
    // The quit action keeps the device it was made with.
    EXPECT_EQ(dynamic_cast<CZQActionQuitApplication*>(copy->getAction(1))->getDevice(), device);
    copy->drop();
    source->drop();
}

// Runs the four kinds of change on one door node in sequence. Each block starts from the state the
// previous one left, so moving a block alters the expected numbers.
TEST_F(ActionsTest, SceneNodeActionsChangeTheirTarget)
{
    scene::ISceneNode* door = addNode(20, "Door");
    scene::ISceneNode* anchor = addNode(21, "Anchor");
    anchor->setPosition(core::vector3df(100, 0, 0));

    // Visibility: the default toggle run twice gives the node back as it was.
    CZQActionHandler* toggle = listWith<CZQActionMakeSceneNodeInvisible>(ZQAT_MAKE_SCENE_NODE_INVISIBLE,
                                                                         [](auto& a) { a.target.id = 20; });
    // Runs with anchor as the current node while the target id names the door, so the door
    // changing proves that the id decides.
    toggle->run(anchor, smgr);
    EXPECT_FALSE(door->isVisible());
    toggle->run(anchor, smgr);
    EXPECT_TRUE(door->isVisible());
    toggle->drop();

    // Position mode 1 three times moves by three vectors.
    CZQActionHandler* up = listWith<CZQActionChangeSceneNodePosition>(ZQAT_CHANGE_SCENE_NODE_POSITION,
                                                                      [](auto& a)
                                                                      {
                                                                          a.change.mode =
                                                                              SPositionChange::EM_MOVE_BY;
                                                                          // Targets whichever node is passed to run, in
                                                                          // contrast to the id used above. Three runs of (0,
                                                                          // 10, 0) add up to (0, 30, 0).
                                                                          a.change.target.current = true;
                                                                          a.change.vector.set(0, 10, 0);
                                                                      });
    for (int i = 0; i < 3; ++i)
        up->run(door, smgr);
    EXPECT_EQ(door->getPosition(), core::vector3df(0, 30, 0));
    up->drop();

    // Mode 2 relative to a node; a missing reference leaves the node where it is; duration 0 is at once.
    auto relative = [&](s32 referenceId)
    {
        // Each call builds, runs and drops its own list, so the two reference ids are tried under
        // equal settings.
        CZQActionHandler* list =
            listWith<CZQActionChangeSceneNodePosition>(ZQAT_CHANGE_SCENE_NODE_POSITION,
                                                       [&](auto& a)
                                                       {
                                                           a.change.mode =
                                                               SPositionChange::EM_RELATIVE_TO_NODE;
                                                           a.change.target.id = 20;
                                                           a.change.relativeTo.id = referenceId;
                                                           a.change.vector.set(0, 0, 5);
                                                           a.change.animated = true;
                                                           a.change.duration = 0;
                                                       });
        list->run(door, smgr);
        list->drop();
    };
    // No node has id 99, so the move has no origin to start from and the door stays at (0, 30, 0).
    relative(99);
    EXPECT_EQ(door->getPosition(), core::vector3df(0, 30, 0));
    // The result is the anchor's position plus the vector, (100, 0, 0) + (0, 0, 5) = (100, 0, 5).
    // The door's former height of 30 plays no part.
    relative(21);
    EXPECT_EQ(door->getPosition(), core::vector3df(100, 0, 5));

    // Uneven factors show that mode 1 multiplies per axis: (1, 0.5, 3) times 2 is (2, 1, 6), where
    // adding 2 would give (3, 2.5, 5).
    door->setScale(core::vector3df(1, 0.5f, 3));
    CZQActionHandler* scale = listWith<CZQActionChangeSceneNodeScale>(ZQAT_CHANGE_SCENE_NODE_SCALE,
                                                                      [](auto& a)
                                                                      {
                                                                          a.mode = 1;
                                                                          a.target.id = 20;
                                                                          a.vector.set(2, 2, 2);
                                                                      });
    scale->run(door, smgr);
    EXPECT_EQ(door->getScale(), core::vector3df(2, 1, 6));
    scale->drop();

    // Mode 1 adds the angles per axis, (10, 0, 0) + (5, 90, 0) = (15, 90, 0); the rotations are
    // not combined as matrices.
    door->setRotation(core::vector3df(10, 0, 0));
    CZQActionHandler* rotate = listWith<CZQActionChangeSceneNodeRotation>(ZQAT_CHANGE_SCENE_NODE_ROTATION,
                                                                          [](auto& a)
                                                                          {
                                                                              a.mode = 1;
                                                                              a.target.id = 20;
                                                                              a.vector.set(5, 90, 0);
                                                                          });
    rotate->run(door, smgr);
    EXPECT_EQ(door->getRotation(), core::vector3df(15, 90, 0));
    rotate->drop();
}

// Drives two animated moves of different length by hand-fed times, so the result does not hang on
// how fast the test runs.
TEST_F(ActionsTest, AnimatedMovesGoToTheGoalInTheirTimeAndThenLeave)
{
    scene::ISceneNode* door = addNode(20, "Door");
    // The camera looks towards negative z at first. Its target must end relative to its own
    // position, so the old target has to differ from the expected one.
    scene::ICameraSceneNode* camera =
        smgr->addCameraSceneNode(nullptr, core::vector3df(5, 0, 0), core::vector3df(5, 0, -10), 40);
    // Fixes the clock the actions read when they start, which makes 1000 the start time that the
    // later times are measured from.
    device->getTimer()->setTime(1000);
    CZQActionHandler* list = listWith<CZQActionChangeSceneNodePosition>(ZQAT_CHANGE_SCENE_NODE_POSITION,
                                                                        [](auto& a)
                                                                        {
                                                                            a.change.mode =
                                                                                SPositionChange::EM_MOVE_BY;
                                                                            a.change.target.id = 20;
                                                                            a.change.vector.set(0, 0, 80);
                                                                            a.change.animated = true;
                                                                            a.change.duration = 2000;
                                                                        });
    IZQAction* aim = list->createAction(ZQAT_SET_CAMERA_TARGET);
    // A reference into the action, so filling it in changes the action directly before it is added
    // to the list.
    SPositionChange& change = dynamic_cast<CZQActionSetCameraTarget*>(aim)->change;
    change.mode = SPositionChange::EM_MOVE_BY;
    change.target.id = 40;
    change.vector.set(0, 0, 10);
    change.animated = true;
    change.duration = 1000;
    list->addAction(aim);
    aim->drop();
    list->run(door, smgr);
    // Nothing moves before time passes.
    EXPECT_EQ(door->getPosition(), core::vector3df(0, 0, 0));
    // Exactly one animator, asserted because the next line dereferences the start of the list.
    ASSERT_EQ(door->getAnimators().size(), 1u);
    const auto* fly = dynamic_cast<const CVelkAnimatorFlyStraight*>(*door->getAnimators().begin());
    ASSERT_NE(fly, nullptr);
    // An animator that looped would bring the door back to its start, and one that stayed would go
    // on overriding later position changes.
    EXPECT_FALSE(fly->getLoop());
    EXPECT_TRUE(fly->getRemoveWhenDone());
    EXPECT_EQ(fly->getStartTime(), 1000u);

    // Halfway for the door: 1000 of 2000 ms have passed, so 80 * 0.5 = 40. The camera's aim takes
    // 1000 ms and is already at its goal.
    smgr->getRootSceneNode()->OnAnimate(2000);
    EXPECT_TRUE(door->getPosition().equals(core::vector3df(0, 0, 40)));
    // The goal is the camera's position plus the vector, (5, 0, 0) + (0, 0, 10). Adding to the old
    // target would give (5, 0, 0) instead.
    EXPECT_TRUE(camera->getTarget().equals(core::vector3df(5, 0, 10)));
    EXPECT_EQ(camera->getPosition(), core::vector3df(5, 0, 0));
    // 1000 + 2000 is the end of the longer move, so the door is at its goal and both nodes must be
    // free of animators.
    smgr->getRootSceneNode()->OnAnimate(3000);
    EXPECT_TRUE(door->getPosition().equals(core::vector3df(0, 0, 80)));
    EXPECT_TRUE(door->getAnimators().empty());
    EXPECT_TRUE(camera->getAnimators().empty());
    // The node is only moved, never deleted.
    EXPECT_EQ(smgr->getSceneNodeFromId(20), door);
    list->drop();
}

// Uses two textures so that the test can tell replacing the first layer from overwriting the
// second as well.
TEST_F(ActionsTest, TextureGoesIntoTheFirstLayerOfEveryMaterialOnly)
{
    scene::IMeshSceneNode* cube = smgr->addCubeSceneNode(10, nullptr, 30);
    video::IImage* image =
        device->getVideoDriver()->createImage(video::ECF_A8R8G8B8, core::dimension2du(2, 2));
    video::ITexture* paint = device->getVideoDriver()->addTexture("paint", image);
    video::ITexture* light = device->getVideoDriver()->addTexture("light", image);
    // Both textures have been made from the image, so the creation reference is no longer needed.
    // The textures belong to the driver.
    image->drop();
    // Placed in the second layer beforehand, as a light map would be, to show that the action
    // leaves it alone.
    cube->getMaterial(0).setTexture(1, light);
    CZQActionHandler* list = listWith<CZQActionChangeSceneNodeTexture>(ZQAT_CHANGE_SCENE_NODE_TEXTURE,
                                                                       [&](auto& a)
                                                                       {
                                                                           a.target.id = 30;
                                                                           a.setTexture(paint);
                                                                       });
    list->run(cube, smgr);
    for (u32 i = 0; i < cube->getMaterialCount(); ++i)
        EXPECT_EQ(cube->getMaterial(i).getTexture(0), paint);
    EXPECT_EQ(cube->getMaterial(0).getTexture(1), light);
    // A copy shares the texture; dropping the list lets it go again.
    IZQActionHandler* copy = list->clone();
    // Counted after cloning, so it includes the references of both lists. Dropping one list must
    // lower it by exactly one, leaving the copy's reference in place.
    const s32 held = paint->getReferenceCount();
    list->drop();
    EXPECT_EQ(paint->getReferenceCount(), held - 1);
    copy->drop();
}

// The variable table: an operation on a variable with a constant operand.
struct SVariableCase
{
    // Becomes the name of the test instance, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* label;
    const char* start; // set with Set (=) first; null leaves the variable new
    // Held as a plain number rather than an enumerator so that a row can also pass a value that
    // names no operation.
    s32 operation;
    const char* operand;
    // Tells a stored text from a stored number: "5" set as a constant is text, while the same
    // digits after arithmetic are not.
    bool isString;
    const char* text; // the variable's value as text afterwards
};

class VariableOperations : public ActionsTest, public ::testing::WithParamInterface<SVariableCase>
{
};

// Each row applies one operation to the variable "v", optionally after setting it, and checks both
// the kind and the text of the result.
TEST_P(VariableOperations, GiveTheirExactResult)
{
    const SVariableCase& c = GetParam();
    // Goes through a real action for the starting value too, so arithmetic begins from what Set
    // leaves behind, which is text.
    auto change = [&](s32 operation, const char* operand)
    {
        CZQActionHandler* list = listWith<CZQActionSetOrChangeAVariable>(ZQAT_SET_OR_CHANGE_A_VARIABLE,
                                                                         [&](auto& a)
                                                                         {
                                                                             a.variableName = "v";
                                                                             a.operation = operation;
                                                                             a.value = operand;
                                                                         });
        // The node and scene manager play no part.
        list->run(nullptr, nullptr);
        list->drop();
    };
    // Rows without a start run the operation on a variable that does not exist yet, which must be
    // created and count as zero: 0 + 2.5 = 2.5.
    if (c.start)
        change(CZQActionSetOrChangeAVariable::EO_SET, c.start);
    change(c.operation, c.operand);
    // Looked up in upper case on purpose, to show that names ignore case.
    IZQVariable* v = variable("V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isString(), c.isString);
    EXPECT_STREQ(v->getValueAsString(), c.text);
}

// One action list that sets 32,000 distinct variables, read as a document holds it and run: each
// variable is found by its name in constant time (a search through the list made this quadratic).
TEST_F(ActionsTest, AListOf32000VariablesRunsInTimeLinearInItsLength)
{
    // Written and read back first, so the run uses a list as a document would supply it and not
    // one still holding its construction state.
    CZQActionHandler* written = new CZQActionHandler(nullptr, device);
    for (int i = 0; i < 32000; ++i)
    {
        auto* action =
            static_cast<CZQActionSetOrChangeAVariable*>(written->createAction(ZQAT_SET_OR_CHANGE_A_VARIABLE));
        // The temporary std::string ends with this statement, so the field has to hold a copy of
        // the characters and not the pointer.
        action->variableName = ("Var" + std::to_string(i)).c_str();
        action->value = std::to_string(i * 2).c_str();
        written->addAction(action);
        action->drop();
    }
    const std::vector<u8> bytes = write(*written);
    written->drop();
    CZQActionHandler* list = read(bytes);
    list->run(nullptr, nullptr);
    // The second run must find the variables of the first. If it made new ones, the count below
    // would be 64000.
    list->run(nullptr, nullptr);
    list->drop();
    EXPECT_EQ(control.variables.size(), 32000u);
    // Samples the first two, one from the middle and the last. The lookups use a different case
    // from the stored names, so the quick search has to ignore case as well.
    for (int i : {0, 1, 17777, 31999})
    {
        IZQVariable* v = variable(("vAR" + std::to_string(i)).c_str());
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(std::string(v->getValueAsString()), std::to_string(i * 2));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VariableOperations,
    ::testing::Values(SVariableCase{"set_constant_is_text", nullptr, 0, "5", true, "5"},
                      SVariableCase{"add_after_set_is_float", "5", 1, "1", false, "6"},
                      SVariableCase{"add_to_new", nullptr, 1, "2.5", false, "2.500000"},
                      SVariableCase{"subtract", "10", 2, "12", false, "-2"},
                      SVariableCase{"divide", "7", 3, "2", false, "3.500000"},
                      SVariableCase{"divide_by_zero", "7", 3, "0", false, "0"},
                      SVariableCase{"divide_int", "7", 4, "2", false, "3"},
                      SVariableCase{"divide_int_negative", "-7", 4, "2", false, "-3"},
                      SVariableCase{"divide_int_floats", "7.9", 4, "1.9", false, "4"},
                      SVariableCase{"divide_int_by_zero", "7", 4, "0", false, "0"},
                      SVariableCase{"multiply", "1.5", 5, "3", false, "4.500000"},
                      SVariableCase{"multiply_int", "2.5", 6, "2.5", false, "6"},
                      SVariableCase{"multiply_int_negative", "-2.5", 6, "1.5", false, "-3"},
                      SVariableCase{"text_operand_reads_as_number", "4", 1, "abc", false, "4"},
                      SVariableCase{"unknown_operation", "4", 7, "1", true, "4"}),
    [](const auto& info) { return std::string(info.param.label); });

// Checks integer division through the number getters, and what happens when its result does not
// fit an integer.
TEST_F(ActionsTest, IntegerResultsKeepTheirKind)
{
    CZQActionHandler* list = listWith<CZQActionSetOrChangeAVariable>(ZQAT_SET_OR_CHANGE_A_VARIABLE,
                                                                     [](auto& a)
                                                                     {
                                                                         a.variableName = "n";
                                                                         a.operation = 4;
                                                                         a.value = "2";
                                                                     });
    list->run(nullptr, nullptr);
    // The variable is new, so it counts as zero and 0 / 2 = 0. Reading it as integer and as float
    // must agree.
    EXPECT_EQ(variable("n")->getValueAsInt(), 0);
    EXPECT_EQ(variable("n")->getValueAsFloat(), 0.0f);
    control.getVariable("n", false)->setValueAsFloat(1e30f);
    list->run(nullptr, nullptr);
    // 1e30 / 2 is far beyond 32 bits, so the result is held at the largest integer. A bare
    // conversion from such a float would be undefined.
    EXPECT_EQ(variable("n")->getValueAsInt(), 2147483647);
    list->drop();
}

// The If table: tested variable, comparison, operand, whether the nested list runs.
struct SIfCase
{
    // Names the test instance, so the same rule holds as for the variable table: unique, with
    // letters, digits and underscores.
    const char* label;
    std::function<void(IZQVariable*)> set; // null leaves the variable unset
    // In the rows below 0 tests equal, 1 not equal, 2 bigger and 3 smaller; 4 stands for none of
    // them.
    s32 comparison;
    // Decides how value is read: 0 takes it as a constant, 1 as the name of another variable.
    s32 valueType;
    const char* value;
    bool runs;
};

class IfComparisons : public ActionsTest, public ::testing::WithParamInterface<SIfCase>
{
};

// Puts a marker action inside the If and judges the comparison by whether that marker ran.
TEST_P(IfComparisons, RunTheNestedListWhenTheyHold)
{
    const SIfCase& c = GetParam();
    // These two serve the rows whose operand is a variable. The first is text that reads as a
    // number, so it can be compared with an integer.
    control.getVariable("other", true)->setValueAsString("10");
    control.getVariable("otherText", true)->setValueAsString("abc");
    // Not creating the variable for rows without a setter matters: the action itself must cope
    // with a name it has not met.
    if (c.set)
        c.set(control.getVariable("tested", true));
    CZQActionHandler* list =
        listWith<CZQActionIf>(ZQAT_IF,
                              [&](CZQActionIf& a)
                              {
                                  a.variableName = "tested";
                                  a.comparison = c.comparison;
                                  a.valueType = c.valueType;
                                  a.value = c.value;
                                  CZQActionHandler* nested = new CZQActionHandler(nullptr, nullptr);
                                  IZQAction* mark = nested->createAction(ZQAT_SET_OR_CHANGE_A_VARIABLE);
                                  // Setting "ran" is the marker. Its mere existence afterwards is
                                  // the signal, so the value does not matter.
                                  dynamic_cast<CZQActionSetOrChangeAVariable*>(mark)->variableName = "ran";
                                  dynamic_cast<CZQActionSetOrChangeAVariable*>(mark)->value = "yes";
                                  nested->addAction(mark);
                                  mark->drop();
                                  a.setActions(nested);
                                  nested->drop();
                              });
    list->run(nullptr, nullptr);
    // The fixture is new for each row, so "ran" cannot be left over from an earlier one.
    EXPECT_EQ(variable("ran") != nullptr, c.runs);
    // The tested variable exists afterwards, whatever the result.
    EXPECT_NE(variable("tested"), nullptr);
    list->drop();
}

INSTANTIATE_TEST_SUITE_P(
    Table, IfComparisons,
    ::testing::Values(
        SIfCase{"new_variable_is_zero_not_one", nullptr, 0, 0, "1", false},
        SIfCase{"new_variable_equals_zero", nullptr, 0, 0, "0", true},
        SIfCase{"text_case_matters", [](IZQVariable* v) { v->setValueAsString("abc"); }, 0, 0, "ABC", false},
        SIfCase{"text_case_not_equal", [](IZQVariable* v) { v->setValueAsString("abc"); }, 1, 0, "ABC", true},
        SIfCase{"float_within_tolerance", [](IZQVariable* v) { v->setValueAsFloat(0.1f); }, 0, 0, "0.1000005",
                true},
        SIfCase{"float_beyond_tolerance", [](IZQVariable* v) { v->setValueAsFloat(0.1f); }, 0, 0, "0.10001",
                false},
        SIfCase{"text_bigger_as_number", [](IZQVariable* v) { v->setValueAsString("10"); }, 2, 0, "9", true},
        SIfCase{"integer_smaller", [](IZQVariable* v) { v->setValueAsInt(3); }, 3, 0, "3.5", true},
        SIfCase{"integer_equals_text_number", [](IZQVariable* v) { v->setValueAsInt(10); }, 0, 0, "10.0",
                true},
        SIfCase{"text_vs_text_exactly", [](IZQVariable* v) { v->setValueAsString("10"); }, 0, 0, "10.0",
                false},
        SIfCase{"variable_operand", [](IZQVariable* v) { v->setValueAsInt(10); }, 0, 1, "OTHER", true},
        SIfCase{"text_variable_operand", [](IZQVariable* v) { v->setValueAsString("abc"); }, 0, 1,
                "otherText", true},
        SIfCase{"missing_operand_variable", [](IZQVariable* v) { v->setValueAsInt(0); }, 0, 1, "nowhere",
                false},
        SIfCase{"unknown_comparison", [](IZQVariable* v) { v->setValueAsInt(1); }, 4, 0, "1", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Covers aiming a camera at once and choosing the active one, each also with a node that is not a
// camera.
TEST_F(ActionsTest, CameraActions)
{
    // The starting target is far off on all axes. The expected (5, 0, 10) can come from the
    // position plus the vector alone, since the old target plus the vector would be (-50, 3, 17).
    scene::ICameraSceneNode* camera =
        smgr->addCameraSceneNode(nullptr, core::vector3df(5, 0, 0), core::vector3df(-50, 3, 7), 40);
    scene::ISceneNode* mesh = smgr->addCubeSceneNode(1, nullptr, 41);
    CZQActionHandler* aim = listWith<CZQActionSetCameraTarget>(ZQAT_SET_CAMERA_TARGET,
                                                               [](auto& a)
                                                               {
                                                                   a.change.mode =
                                                                       SPositionChange::EM_MOVE_BY;
                                                                   a.change.target.id = 40;
                                                                   a.change.vector.set(0, 0, 10);
                                                               });
    aim->run(mesh, smgr);
    EXPECT_EQ(camera->getTarget(), core::vector3df(5, 0, 10));
    aim->drop();

    // Aiming something that is no camera does nothing.
    CZQActionHandler* aimMesh = listWith<CZQActionSetCameraTarget>(ZQAT_SET_CAMERA_TARGET, [](auto& a)
                                                                   { a.change.target.current = true; });
    // There is nothing to compare afterwards; the point is that the run gets through with a mesh
    // where a camera is wanted.
    aimMesh->run(mesh, smgr);
    aimMesh->drop();

    // Each call uses a new list, and the control keeps the last camera requested.
    auto activate = [&](s32 id)
    {
        CZQActionHandler* list =
            listWith<CZQActionSetActiveCamera>(ZQAT_SET_ACTIVE_CAMERA, [&](auto& a) { a.cameraId = id; });
        list->run(mesh, smgr);
        list->drop();
    };
    // The refused ids come first, while the recorded camera is still null. After a successful
    // request a wrongly ignored one could not be told apart.
    activate(41);
    EXPECT_EQ(control.camera_, nullptr);
    activate(-1);
    EXPECT_EQ(control.camera_, nullptr);
    activate(40);
    EXPECT_EQ(control.camera_, camera);
}

// Runs one action of each type with no current node, then looks for the effects that should and
// should not have happened.
TEST_F(ActionsTest, WithoutACurrentNodeOnlyQuitIfAndVariablesRun)
{
    scene::ISceneNode* door = addNode(20, "Door");
    CZQActionHandler list(nullptr, device);
    for (s32 type = 0; type <= 18; ++type)
    {
        IZQAction* action = list.createAction(type);
        // The cast gives null for the other types, so each block adjusts just its own kind. The
        // target is named by id, so the node could be found; it is the missing current node that
        // stops the action.
        if (auto* hide = dynamic_cast<CZQActionMakeSceneNodeInvisible*>(action))
            hide->target.id = 20;
        if (auto* scene = dynamic_cast<CZQActionSwitchToScene*>(action))
            scene->sceneName = "Garden";
        if (auto* set = dynamic_cast<CZQActionSetOrChangeAVariable*>(action))
            set->variableName = "touched";
        list.addAction(action);
        action->drop();
    }
    // The scene manager is valid here, so the missing node is the single reason for actions to be
    // left out.
    list.run(nullptr, smgr);
    EXPECT_TRUE(door->isVisible());
    EXPECT_TRUE(control.switches.empty());
    EXPECT_NE(variable("touched"), nullptr);
    // The device reports that it should stop, which shows that the quit action ran.
    EXPECT_FALSE(device->run());

    // A quit action made by a list without a device does nothing.
    IrrlichtDevice* other = testsupport::createNullDevice();
    // This list's device is null. The fixture's device has already been closed above, so a second
    // running device is used for the check.
    CZQActionHandler quietList(nullptr, nullptr);
    IZQAction* quit = quietList.createAction(ZQAT_QUIT_APPLICATION);
    quietList.addAction(quit);
    quit->drop();
    // A current node is supplied this time, which leaves the missing device as the reason nothing
    // happens.
    quietList.run(door, smgr);
    EXPECT_TRUE(other->run());
    other->drop();
}

// Removes the node it runs with from the scene: no action of ours does, but triggers and bullets may
// delete nodes while a list that names them runs.
class CRemoveNodeAction : public CZQActionBase<CRemoveNodeAction>
{
public:
    // Lies outside the known types 0 to 18, so a lookup by type cannot confuse it with a real
    // action.
    s32 getType() const override { return 99; }
    void execute(scene::ISceneNode* node, scene::ISceneManager*) override
    {
        // Detaches the node from its parent, which gives up the scene's reference and may delete
        // the node if nobody else holds one.
        if (node)
            node->remove();
    }
    // The property and archive methods have nothing to do, as this action is run but not saved or
    // edited.
    void serializeAttributes(io::IAttributes*, scene::ISceneManager*) const override {}
    void deserializeAttributes(io::IAttributes*, scene::ISceneManager*) override {}
    void describe(CVelkArchive&) override {}
};

// Holds a list and drops it when run: as a trigger does whose node goes away.
class CDropOwnerAction : public CZQActionBase<CDropOwnerAction>
{
public:
    // Differs from the other test action's 99 as well as from the real types.
    s32 getType() const override { return 98; }
    void execute(scene::ISceneNode*, scene::ISceneManager*) override
    {
        // May give up the last outside reference to the very list that is running this action.
        if (owned)
            owned->drop();
        // Cleared so that a second run does not drop the list again. Writing the member after the
        // drop also depends on the running list keeping itself, and so this action, alive.
        owned = nullptr;
    }
    void serializeAttributes(io::IAttributes*, scene::ISceneManager*) const override {}
    void deserializeAttributes(io::IAttributes*, scene::ISceneManager*) override {}
    void describe(CVelkArchive&) override {}
    // Takes over a reference without adding one: whoever sets it hands over the duty to drop the
    // list.
    IZQActionHandler* owned = nullptr;
};

// Four separate blocks, each changing something under a running list or feeding it extreme names.
// Reaching the end without a crash is part of the check.
TEST_F(ActionsTest, BadInputAndChangesDuringARunDoNoHarm)
{
    scene::ISceneNode* door = addNode(20, "Door");
    // Gives the restart action a behaviour to work on. The node takes its own reference, so ours
    // is dropped.
    scene::ISceneNodeAnimator* rotation = new CVelkAnimatorRotation(0);
    door->addAnimator(rotation);
    rotation->drop();

    // A node removed by an earlier action: the later actions still run with it, and nothing dangles.
    {
        CZQActionHandler* list = new CZQActionHandler(nullptr, device);
        // Must be first in the list, so the three actions after it meet a node that has already
        // left the scene.
        IZQAction* remove = new CRemoveNodeAction();
        list->addAction(remove);
        remove->drop();
        for (s32 type :
             {ZQAT_MAKE_SCENE_NODE_INVISIBLE, ZQAT_CHANGE_SCENE_NODE_POSITION, ZQAT_RESTART_BEHAVIORS})
        {
            IZQAction* action = list->createAction(type);
            list->addAction(action);
            action->drop();
        }
        // Index 0 is the removing action, so the three added ones start at 1. Two of them use the
        // current node, now detached, and the position action searches for id 20, which is gone.
        dynamic_cast<CZQActionMakeSceneNodeInvisible*>(list->getAction(1))->target.current = true;
        dynamic_cast<CZQActionChangeSceneNodePosition*>(list->getAction(2))->change.target.id = 20;
        dynamic_cast<CZQActionRestartBehaviors*>(list->getAction(3))->target.current = true;
        // The scene held the sole lasting reference to the door, so the run has to hold one itself
        // for the later actions. The door pointer must not be used after this call.
        list->run(door, smgr);
        // Asks by id rather than through the door pointer, which may be dangling by now.
        EXPECT_EQ(smgr->getSceneNodeFromId(20), nullptr);
        list->drop();
    }

    // A list whose owner lets it go while it runs finishes its run.
    {
        CZQActionHandler* list = new CZQActionHandler(nullptr, device);
        CDropOwnerAction* dropOwner = new CDropOwnerAction();
        // Hands over the test's one reference to the list, which is why this block has no
        // list->drop() at the end.
        dropOwner->owned = list;
        list->addAction(dropOwner);
        IZQAction* set = list->createAction(ZQAT_SET_OR_CHANGE_A_VARIABLE);
        dynamic_cast<CZQActionSetOrChangeAVariable*>(set)->variableName = "after";
        list->addAction(set);
        set->drop();
        dropOwner->drop();
        // The first action drops the list, the second must still run, and the list is freed as the
        // run ends. Touching list after this line would use freed memory.
        list->run(nullptr, smgr);
        EXPECT_NE(variable("after"), nullptr);
    }

    // A scene switch in the middle of a list: the rest runs on the scene it began with.
    {
        scene::ISceneNode* lamp = addNode(22, "Lamp");
        CZQActionHandler* list =
            listWith<CZQActionSwitchToScene>(ZQAT_SWITCH_TO_SCENE, [](auto& a) { a.sceneName = "Garden"; });
        IZQAction* hide = list->createAction(ZQAT_MAKE_SCENE_NODE_INVISIBLE);
        // Placed behind the scene switch, so the lamp turning invisible shows that the list went
        // on after it.
        dynamic_cast<CZQActionMakeSceneNodeInvisible*>(hide)->target.id = 22;
        list->addAction(hide);
        hide->drop();
        list->run(lamp, smgr);
        // The control merely records the request, so the comparison also proves that it was made
        // exactly once.
        EXPECT_EQ(control.switches, std::vector<std::string>{"Garden"});
        EXPECT_FALSE(lamp->isVisible());
        list->drop();
    }

    // Variable names that are empty or huge.
    {
        // 1 << 20 is 1,048,576 characters.
        const std::string huge(1 << 20, 'x');
        for (const std::string& name : {std::string(), huge})
        {
            CZQActionHandler* list = listWith<CZQActionSetOrChangeAVariable>(
                ZQAT_SET_OR_CHANGE_A_VARIABLE, [&](auto& a) { a.variableName = name.c_str(); });
            IZQAction* test = list->createAction(ZQAT_IF);
            // The If tests the same name that the first action sets, so both the writing and the
            // reading path meet the unusual name. It has no nested list, which must do no harm
            // either.
            dynamic_cast<CZQActionIf*>(test)->variableName = name.c_str();
            list->addAction(test);
            test->drop();
            list->run(nullptr, nullptr);
            list->drop();
        }
        // An empty name must create nothing, whereas the huge one must be stored and found by its
        // full length.
        EXPECT_EQ(variable(""), nullptr);
        EXPECT_NE(variable(huge.c_str()), nullptr);
    }
}

// Builds the nested document by hand, because making it from action objects would itself nest
// 20000 levels deep.
TEST_F(ActionsTest, DeeplyNestedIfsAreCutAtTheDepthLimit)
{
    // Far more levels than any stack takes if each were read or run by recursion.
    const u32 levels = 20000;
    CVelkSerializer out;
    for (u32 i = 0; i < levels; ++i)
    {
        // Both chunks stay open here, so the next pass writes its list inside this action.
        out.beginChunk(VCID_ACTION_LIST);
        out.beginChunk(VCID_ACTION);
        out.writeInt(ZQAT_IF);
        out.writeInt(0);
        out.writeString("depth");
        out.writeInt(CZQActionIf::EC_EQUAL);
        out.writeInt(ZQVT_VALUE);
        // The variable is new and counts as zero, so comparing it with "0" holds at each level and
        // a run really goes down to the limit.
        out.writeString("0");
        out.writeInt(1);
    }
    // Closes the 40000 open chunks from the inside out: for each level first the action, then its
    // list.
    for (u32 i = 0; i < levels; ++i)
    {
        out.endChunk();
        out.endChunk();
    }
    CZQActionHandler* list = read(out.getBytes());
    // Walks down without recursion, counting a list for each step. It ends at a null nested list
    // or at one that does not hold exactly one action.
    u32 depth = 0;
    for (IZQActionHandler* level = list; level && level->getActionCount() == 1; ++depth)
        level = dynamic_cast<CZQActionIf*>(level->getAction(0))->getActions();
    EXPECT_EQ(depth, ZQ_MAX_ACTION_LIST_DEPTH); // lists, the outermost included
    list->run(nullptr, nullptr);
    list->drop();

    // A list that holds itself (as the editor's properties could make it) stops at the same depth.
    CZQActionHandler* loop = listWith<CZQActionIf>(ZQAT_IF,
                                                   [](CZQActionIf& a)
                                                   {
                                                       a.variableName = "depth";
                                                       a.value = "0";
                                                   });
    // The list now holds the If and the If holds the list, so their reference counts keep each
    // other above zero.
    dynamic_cast<CZQActionIf*>(loop->getAction(0))->setActions(loop);
    // The condition holds on each pass, so without the depth limit this call would recurse until
    // the stack ran out.
    loop->run(nullptr, nullptr);
    // Breaks the circle first. With it in place, the drop below would leave both objects alive for
    // good.
    dynamic_cast<CZQActionIf*>(loop->getAction(0))->setActions(nullptr);
    loop->drop();
}

// Covers the text form of node references in both directions, then sends each action type through
// its editable properties.
TEST_F(ActionsTest, NodeReferencePropertiesFollowTheEditorsRules)
{
    addNode(20, "Door");
    addNode(5, "Five");
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes(device->getVideoDriver());
    SNodeReference reference{20, false};
    // Writes the reference as an enumeration, with the target's name as the selected entry rather
    // than its id.
    reference.exportAttribute(attributes, "Change which SceneNode", smgr);
    EXPECT_STREQ(attributes->getAttributeAsEnumeration("Change which SceneNode"), "Door");
    core::array<core::stringc> literals;
    attributes->getAttributeEnumerationLiteralsOfEnumeration("Change which SceneNode", literals);
    ASSERT_EQ(literals.size(), 4u);
    EXPECT_EQ(literals[2], "[the current scene node]");

    // One text typed or picked in the editor, with the reference it must turn into from a given
    // starting id.
    struct SCase
    {
        const char* text;
        s32 startId;
        s32 id;
        bool current;
    };
    // A number of 10 or more is taken as an id without a node having to exist, as with 42, and a
    // name is turned into its node's id. Text that matches nothing, like "Window", resets the id
    // to -1 rather than keeping the old 20. The bracketed entry sets current and likewise clears
    // the id.
    const SCase cases[] = {
        {"42", 20, 42, false},     {"Door", 20, 20, false}, {"[the current scene node]", 20, -1, true},
        {"Window", 20, -1, false}, {"5", 20, -1, false}, // ids below 10 cannot be chosen here
    };
    for (const SCase& c : cases)
    {
        // The attribute set is reused, so the previous case's entry has to go before a new one
        // with the same name is added.
        attributes->clear();
        attributes->addString("Change which SceneNode", c.text);
        SNodeReference r{c.startId, false};
        r.importAttribute(attributes, "Change which SceneNode", smgr);
        EXPECT_EQ(r.id, c.id) << c.text;
        EXPECT_EQ(r.current, c.current) << c.text;
    }
    // An id below 10 read from a document still works.
    SNodeReference five{5, false};
    // The limit applies to what can be entered as a property, not to looking a node up by an id
    // that is already stored.
    EXPECT_EQ(five.resolve(smgr->getRootSceneNode(), smgr), smgr->getSceneNodeFromId(5));

    // Every action exports its properties and takes them back unchanged.
    CZQActionHandler list(nullptr, device);
    for (s32 type = 0; type <= 18; ++type)
    {
        IZQAction* action = list.createAction(type);
        attributes->clear();
        action->serializeAttributes(attributes, smgr);
        // The copy starts out equal to the action, so any difference afterwards comes from the
        // trip through the properties.
        IZQAction* copy = action->clone();
        copy->deserializeAttributes(attributes, smgr);
        CVelkSerializer a;
        CVelkSerializer b;
        // Describing into a serializer turns the fields into bytes, which allows one comparison to
        // serve all 19 types.
        action->describe(a);
        copy->describe(b);
        EXPECT_EQ(a.getBytes(), b.getBytes()) << type;
        copy->drop();
        action->drop();
    }
    attributes->drop();
}

} // namespace
