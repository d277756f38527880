// Every behaviour's class record inside its behaviour chunk, byte by byte: each case reads the type
// id and the record as a node record does, checks every value, then writes the behaviour and
// compares the bytes.

#include "GoldenBytes.h"

#include "velklib/behaviours/CVelkAnimatorAnimateTextures.h"
#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/behaviours/CVelkAnimatorCollisionResponse.h"
#include "velklib/behaviours/CVelkAnimatorFlyCircle.h"
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/behaviours/CVelkAnimatorFollowPath.h"
#include "velklib/behaviours/CVelkAnimatorGameAI.h"
#include "velklib/behaviours/CVelkAnimatorOnClick.h"
#include "velklib/behaviours/CVelkAnimatorOnCollide.h"
#include "velklib/behaviours/CVelkAnimatorOnKeyPress.h"
#include "velklib/behaviours/CVelkAnimatorOnMouseMove.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"
#include "velklib/behaviours/CVelkAnimatorTimer.h"
#include "velklib/behaviours/CVelkBehaviourFactory.h"
#include "velklib/nodes/NodeRecords.h"

#include <gtest/gtest.h>

using namespace velk;
using namespace irr;
using golden::Fields;
using golden::sameBytes;

namespace
{

// The action lists of the records below hold one, two or three actions (quit, switch to scene "B",
// hide node 12), so that a list read into the wrong field shows by its length.
const Fields ROTATION = {
    {"type id (rotation)", "64 00 00 00"},
    {"rotation per 10 ms", "00 00 00 3f 00 00 c0 3f 00 00 20 40"},
};

// The duration c4 09 is 0x09c4, or 2500. The start and end points use six different numbers, 1 to
// 6, so swapped points or components show up.
const Fields FLY_STRAIGHT = {
    {"type id (fly straight)", "65 00 00 00"},
    {"start", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"end", "00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"time for way", "c4 09 00 00"},
    {"loop", "00"},
};

// The center is 1, 2, 3 and the direction 0, 0, 1. The radius 00 00 e0 40 is the float 7 and the
// speed 00 00 80 3e is 0.25, so the two neighbouring floats cannot be exchanged unnoticed.
const Fields FLY_CIRCLE = {
    {"type id (fly circle)", "66 00 00 00"},
    {"center", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"direction", "00 00 00 00 00 00 00 00 00 00 80 3f"},
    {"radius", "00 00 e0 40"},
    {"speed (radians per millisecond)", "00 00 80 3e"},
};

// Negative floats have the top bit set in their last byte: c0 ends -4 in the gravity vector and bf
// ends -0.5 in the falling velocity. The sliding speed is 0.125. All the chosen fractions are
// exact in binary, so the test can compare them with plain equality.
const Fields COLLISION_RESPONSE = {
    {"type id (collision response)", "67 00 00 00"},
    {"radius", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"gravity", "00 00 00 00 00 00 80 c0 00 00 00 00"},
    {"translation", "00 00 a0 40 00 00 c0 40 00 00 e0 40"},
    {"falling velocity", "00 00 00 00 00 00 00 bf 00 00 00 00"},
    {"sliding speed", "00 00 00 3e"},
};

// The vertical movement byte is stored in the negative: 01 means that vertical movement is off.
// The last setting is also a yes or no value but takes four bytes, unlike the single byte before
// it. The floats are 60, 0.5, 150 and 3.
const Fields CAMERA_FPS = {
    {"type id (first-person camera)", "68 00 00 00"},
    {"max vertical angle", "00 00 70 42"},
    {"move speed", "00 00 00 3f"},
    {"rotate speed", "00 00 16 43"},
    {"jump speed", "00 00 40 40"},
    {"no vertical movement", "01"},
    {"look only when mouse down", "00 00 00 00"},
};

// A second record of the same class with both switches the other way round. Together with
// CAMERA_FPS it shows that neither switch is ignored or fixed to one value. The floats are 45, 2,
// 100 and 0.
const Fields CAMERA_FPS_MOUSE = {
    {"type id (first-person camera)", "68 00 00 00"},
    {"max vertical angle", "00 00 34 42"},
    {"move speed", "00 00 00 40"},
    {"rotate speed", "00 00 c8 42"},
    {"jump speed", "00 00 00 00"},
    {"no vertical movement", "00"},
    {"look only when mouse down", "01 00 00 00"},
};

// Ends with the same pair as the first-person camera: a one-byte negated vertical movement switch
// followed by a four-byte mouse switch. The radius is 80 and the rotate speed 250.
const Fields MODEL_VIEWER = {
    {"type id (model viewer camera)", "69 00 00 00"},
    {"radius", "00 00 a0 42"},
    {"rotate speed", "00 00 7a 43"},
    {"no vertical movement", "01"},
    {"look only when mouse down", "00 00 00 00"},
};

// The choice for the end of the path is a single byte, not a four-byte integer like most modes in
// these records, so a reader using the wrong width would misread the count of the camera name
// after it. The time 58 1b is 0x1b58, or 7000, and the additional rotation is 90 about the Y axis.
const Fields FOLLOW_PATH = {
    {"type id (follow path)", "6a 00 00 00"},
    {"time needed", "58 1b 00 00"},
    {"look into movement direction", "01"},
    {"path to follow", "05 00 00 00 'Route'"},
    {"only move when camera active", "00"},
    {"additional rotation", "00 00 00 00 00 00 b4 42 00 00 00 00"},
    {"when end reached (switch to camera)", "02"},
    {"camera", "04 00 00 00 'Cam2'"},
    {"reserved", "00 00 00 00"},
};

// The list is announced by a four-byte 1, followed by one 1d chunk that holds a 1e chunk for each
// action. The two flags before it are single bytes with opposite values.
const Fields ON_CLICK = {
    {"type id (click)", "6b 00 00 00"},
    {"bounding box test only", "01"},
    {"no click when occluded", "00"},
    {"reserved", "00 00 00 00"},
    {"action: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"action chunk", "1e 00 <"},
    {"action type (switch to scene)", "0a 00 00 00"},
    {"scene name", "01 00 00 00 'B'"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
};

// Both flags are reversed compared with ON_CLICK, and the zero at the end takes the place of the
// whole list chunk.
const Fields ON_CLICK_NO_LIST = {
    {"type id (click)", "6b 00 00 00"}, {"bounding box test only", "00"},   {"no click when occluded", "01"},
    {"reserved", "00 00 00 00"},        {"action: no list", "00 00 00 00"},
};

// The first two settings are both 1, so exchanging them would not show here. The distance is the
// float 25 and the node id 0x21, or 33. The test that writes from code reuses the first six rows,
// up to and including the reserved integer, so a row added or removed there has to be matched in
// that test.
const Fields ON_COLLIDE = {
    {"type id (proximity)", "6c 00 00 00"},
    {"triggered when (leaves radius)", "01 00 00 00"},
    {"near to what (a scene node)", "01 00 00 00"},
    {"distance", "00 00 c8 41"},
    {"node id", "21 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"action: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
};

// The count covers empty slots too: texture 1 has a name of length zero and no characters, yet it
// is one of the three. The time per frame 96 is 150.
const Fields ANIMATE_TEXTURES = {
    {"type id (texture animation)", "6d 00 00 00"},
    {"change which material (all)", "00 00 00 00"},
    {"time per frame", "96 00 00 00"},
    {"material index", "03 00 00 00"},
    {"loop", "00"},
    {"texture count", "03 00 00 00"},
    {"texture 0", "05 00 00 00 'a.bmp'"},
    {"texture 1 (none)", "00 00 00 00"},
    {"texture 2", "05 00 00 00 'c.bmp'"},
};

// The list for leaving is stored before the list for entering. They hold one and two actions, so a
// reader that takes them in the opposite order is caught by the counts.
const Fields ON_MOUSE_MOVE = {
    {"type id (mouse over)", "6e 00 00 00"},
    {"bounding box test only", "01"},
    {"no action when occluded", "00"},
    {"reserved", "00 00 00 00"},
    {"action on leave: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
    {"action on enter: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"action chunk", "1e 00 <"},
    {"action type (switch to scene)", "0a 00 00 00"},
    {"scene name", "01 00 00 00 'B'"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
};

// The interval ee 02 is 0x02ee, or 750. Its single action is the scene switch, not the quit action
// used by the other one-entry lists.
const Fields TIMER = {
    {"type id (timer)", "6f 00 00 00"},
    {"interval", "ee 02 00 00"},
    {"reserved", "00 00 00 00"},
    {"action: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (switch to scene)", "0a 00 00 00"},
    {"scene name", "01 00 00 00 'B'"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
};

// The key code is a full integer, 0x42 or 66, which is the letter B. The camera switch after it is
// a single byte.
const Fields ON_KEY_PRESS = {
    {"type id (key)", "70 00 00 00"},      {"key event (key left up)", "01 00 00 00"},
    {"key code (B)", "42 00 00 00"},       {"only if camera active", "00"},
    {"reserved", "00 00 00 00"},           {"action: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},      {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"}, {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},          {"end of action list chunk", ">"},
};

// Four optional lists close this record in the order attack, activate, hit, die. They hold one,
// no, two and three actions, so each slot can be told from the others by its count alone. The
// absent one is just a zero between two present lists, which checks that the reader carries on
// correctly after it. The four animation names come in the order stand, walk, die, attack, and
// each has different text.
const Fields GAME_AI = {
    {"type id (game character)", "71 00 00 00"},
    {"mode (stand still)", "01 00 00 00"},
    {"movement speed", "00 00 20 42"},
    {"activation radius", "00 00 96 43"},
    {"can fly", "01"},
    {"health", "4b 00 00 00"},
    {"tags", "03 00 00 00 'orc'"},
    {"attacks actors with tags", "03 00 00 00 'elf'"},
    {"patrol radius", "00 00 f0 42"},
    {"turn time", "fa 00 00 00"},
    {"additional rotation for looking", "00 00 00 00 00 00 34 43 00 00 00 00"},
    {"stand animation", "04 00 00 00 'idle'"},
    {"walk animation", "04 00 00 00 'walk'"},
    {"die animation", "04 00 00 00 'fall'"},
    {"attack animation", "03 00 00 00 'hit'"},
    {"reserved", "00 00 00 00"},
    {"action on attack: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
    {"action on activate: no list", "00 00 00 00"},
    {"action on hit: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"action chunk", "1e 00 <"},
    {"action type (switch to scene)", "0a 00 00 00"},
    {"scene name", "01 00 00 00 'B'"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
    {"action on die: list follows", "01 00 00 00"},
    {"action list chunk", "1d 00 <"},
    {"action chunk", "1e 00 <"},
    {"action type (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"action chunk", "1e 00 <"},
    {"action type (switch to scene)", "0a 00 00 00"},
    {"scene name", "01 00 00 00 'B'"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"action chunk", "1e 00 <"},
    {"action type (visibility)", "00 00 00 00"},
    {"mode (make invisible)", "00 00 00 00"},
    {"node id", "0c 00 00 00"},
    {"current node", "00"},
    {"reserved", "00 00 00 00"},
    {"end of action chunk", ">"},
    {"end of action list chunk", ">"},
};

// Turns a missing list into zero so that a count check cannot dereference null. Zero therefore
// does not tell a missing list from an empty one, and the cases that expect no list compare the
// pointer with nullptr instead.
u32 countOf(const IVelkActionList* list)
{
    return list ? list->getActionCount() : 0;
}

// Fixture for the behaviour records, with the same cycle as the action fixture: read builds a
// behaviour through the factory and fills it, the test checks the getters, and writesBack compares
// the output with the rows. The scene manager and device come from the base class. Behaviours made
// by read are owned through made, so tests must not drop them.
class GoldenBehaviours : public golden::GoldenRecords
{
protected:
    // Runs before the base class destructor, so the behaviours are released while the base
    // fixture, whose scene manager they were created with, still exists.
    ~GoldenBehaviours() override
    {
        for (scene::ISceneNodeAnimator* behaviour : made)
            behaviour->drop();
    }

    // The behaviour a behaviour chunk with this payload makes: its type id picks the class, whose
    // record is read up to the end of the payload.
    template <class T> T* read(const Fields& payload)
    {
        // Owned by this call, so it is dropped on the failure path as well as at the end.
        CVelkDeserializer* in = reader(payload);
        const s32 type = in->readInt();
        // The factory fills this in with the serialization interface of the object it returns. It
        // is a second view of the same behaviour and not a second reference, so only the behaviour
        // pointer is kept and dropped.
        IVelkSerializationSupport* support = nullptr;
        // The cursor control is passed for any type, since the id alone decides the class and the
        // call cannot know in advance whether it is a camera controller.
        scene::ISceneNodeAnimator* behaviour =
            createBehaviour(type, smgr, device->getCursorControl(), &support);
        EXPECT_NE(behaviour, nullptr) << type;
        // Has to come before support is used, because that pointer is only meaningful once a
        // behaviour was made.
        if (!behaviour)
        {
            in->drop();
            return nullptr;
        }
        // Ownership is recorded before anything else can fail, including the cast to T at the end.
        made.push_back(behaviour);
        // The type id is already consumed, so the class reads from the first byte of its own
        // record.
        support->deserialize(*in);
        // A record with the right values but unread bytes at the end fails here. For types with
        // action lists it also shows that the list chunk was consumed completely.
        EXPECT_EQ(in->getPosition(), in->getSize()) << "the record is read to its end";
        in->drop();
        // Null when the factory made a class other than T for this id, so the caller's ASSERT_NE
        // checks the mapping from id to class as well.
        return dynamic_cast<T*>(behaviour);
    }

    // Accepts the animator interface so that behaviours from read and ones built on the stack can
    // both be passed. The behaviour must also implement IVelkSerializationSupport.
    static ::testing::AssertionResult writesBack(scene::ISceneNodeAnimator* behaviour, const Fields& payload)
    {
        CVelkSerializer out;
        // The class record does not include the type id, so it is written first, as the rows
        // expect. getType returns an enumeration, hence the cast to a 32-bit integer.
        out.writeInt(static_cast<s32>(behaviour->getType()));
        // The two interfaces are not related by inheritance from the animator's point of view, so
        // a dynamic_cast is needed to cross from one to the other inside the same object.
        dynamic_cast<IVelkSerializationSupport*>(behaviour)->serialize(out);
        return sameBytes(payload, out.getBytes());
    }

    // One reference for each behaviour made by read, given back in the destructor.
    std::vector<scene::ISceneNodeAnimator*> made;
};

// Covers the behaviours whose records have no switches stored in the negative and no action lists.
// Exact float comparison works because values such as 1.5 and 0.25 have exact binary forms.
TEST_F(GoldenBehaviours, MovementBehaviours)
{
    CVelkAnimatorRotation* rotation = read<CVelkAnimatorRotation>(ROTATION);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->getRotation(), core::vector3df(0.5f, 1.5f, 2.5f));
    EXPECT_TRUE(writesBack(rotation, ROTATION));

    CVelkAnimatorFlyStraight* straight = read<CVelkAnimatorFlyStraight>(FLY_STRAIGHT);
    ASSERT_NE(straight, nullptr);
    EXPECT_EQ(straight->getStart(), core::vector3df(1, 2, 3));
    EXPECT_EQ(straight->getEnd(), core::vector3df(4, 5, 6));
    // The time is unsigned here, unlike the path's time, so the literal carries a u suffix to
    // avoid a comparison between signed and unsigned values.
    EXPECT_EQ(straight->getTimeForWay(), 2500u);
    EXPECT_FALSE(straight->getLoop());
    EXPECT_TRUE(writesBack(straight, FLY_STRAIGHT));

    CVelkAnimatorFlyCircle* circle = read<CVelkAnimatorFlyCircle>(FLY_CIRCLE);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->getCenter(), core::vector3df(1, 2, 3));
    EXPECT_EQ(circle->getDirection(), core::vector3df(0, 0, 1));
    EXPECT_EQ(circle->getRadius(), 7.0f);
    EXPECT_EQ(circle->getSpeed(), 0.25f);
    EXPECT_TRUE(writesBack(circle, FLY_CIRCLE));

    CVelkAnimatorFollowPath* path = read<CVelkAnimatorFollowPath>(FOLLOW_PATH);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->getTimeNeeded(), 7000);
    EXPECT_TRUE(path->getLookIntoMovementDirection());
    EXPECT_EQ(path->getPathToFollow(), "Route");
    EXPECT_FALSE(path->getOnlyMoveWhenCameraActive());
    EXPECT_EQ(path->getAdditionalRotation(), core::vector3df(0, 90, 0));
    // The value 2 is read from one byte, and the camera name checked next would be wrong if four
    // bytes had been taken.
    EXPECT_EQ(path->getWhenEndReached(), 2);
    EXPECT_EQ(path->getCamera(), "Cam2");
    EXPECT_TRUE(writesBack(path, FOLLOW_PATH));
}

TEST_F(GoldenBehaviours, CollisionResponse)
{
    CVelkAnimatorCollisionResponse* response = read<CVelkAnimatorCollisionResponse>(COLLISION_RESPONSE);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getEllipsoidRadius(), core::vector3df(1, 2, 3));
    EXPECT_EQ(response->getGravity(), core::vector3df(0, -4, 0));
    EXPECT_EQ(response->getEllipsoidTranslation(), core::vector3df(5, 6, 7));
    EXPECT_EQ(response->getFallingVelocity(), core::vector3df(0, -0.5f, 0));
    EXPECT_EQ(response->getSlidingSpeed(), 0.125f);
    EXPECT_TRUE(writesBack(response, COLLISION_RESPONSE));
}

// The getters speak of vertical movement in the positive while the record stores its absence, so
// the expected value is the opposite of the byte: 01 gives false and 00 gives true.
TEST_F(GoldenBehaviours, CameraControllers)
{
    CVelkAnimatorCameraFPS* fps = read<CVelkAnimatorCameraFPS>(CAMERA_FPS);
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->getMaxVerticalAngle(), 60.0f);
    EXPECT_EQ(fps->getMoveSpeed(), 0.5f);
    EXPECT_EQ(fps->getRotateSpeed(), 150.0f);
    EXPECT_EQ(fps->getJumpSpeed(), 3.0f);
    EXPECT_FALSE(fps->getVerticalMovement());
    EXPECT_FALSE(fps->getLookOnlyWhenMouseDown());
    EXPECT_TRUE(writesBack(fps, CAMERA_FPS));

    // The opposite switches matter most here: a reader that forgot the negation in one direction,
    // or a writer that always wrote the same byte, would pass at most one of the two records.
    CVelkAnimatorCameraFPS* mouse = read<CVelkAnimatorCameraFPS>(CAMERA_FPS_MOUSE);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->getMaxVerticalAngle(), 45.0f);
    EXPECT_EQ(mouse->getMoveSpeed(), 2.0f);
    EXPECT_EQ(mouse->getRotateSpeed(), 100.0f);
    EXPECT_EQ(mouse->getJumpSpeed(), 0.0f);
    EXPECT_TRUE(mouse->getVerticalMovement());
    EXPECT_TRUE(mouse->getLookOnlyWhenMouseDown());
    EXPECT_TRUE(writesBack(mouse, CAMERA_FPS_MOUSE));

    CVelkAnimatorCameraModelViewer* viewer = read<CVelkAnimatorCameraModelViewer>(MODEL_VIEWER);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->getRadius(), 80.0f);
    EXPECT_EQ(viewer->getRotateSpeed(), 250.0f);
    EXPECT_FALSE(viewer->getVerticalMovement());
    EXPECT_FALSE(viewer->getLookOnlyWhenMouseDown());
    EXPECT_TRUE(writesBack(viewer, MODEL_VIEWER));
}

TEST_F(GoldenBehaviours, TextureAnimation)
{
    CVelkAnimatorAnimateTextures* flip = read<CVelkAnimatorAnimateTextures>(ANIMATE_TEXTURES);
    ASSERT_NE(flip, nullptr);
    EXPECT_EQ(flip->getChangeWhichMaterial(), 0);
    EXPECT_EQ(flip->getTimePerFrame(), 150);
    EXPECT_EQ(flip->getMaterialIndex(), 3);
    EXPECT_FALSE(flip->getLoop());
    // Checked fatally because the next lines index the array up to 2.
    ASSERT_EQ(flip->getTextures().size(), 3u);
    EXPECT_EQ(flip->getTextures()[0], texture("a.bmp"));
    // An empty name must give a null entry and keep its place, so that c.bmp stays at index 2. The
    // writer then has to turn the null back into a zero length.
    EXPECT_EQ(flip->getTextures()[1], nullptr);
    EXPECT_EQ(flip->getTextures()[2], texture("c.bmp"));
    EXPECT_TRUE(writesBack(flip, ANIMATE_TEXTURES));
}

// Each trigger is checked through the number of actions in its lists, while the content of the
// actions is covered by comparing the written bytes, nested chunks included.
TEST_F(GoldenBehaviours, Triggers)
{
    CVelkAnimatorOnClick* click = read<CVelkAnimatorOnClick>(ON_CLICK);
    ASSERT_NE(click, nullptr);
    EXPECT_TRUE(click->getBoundingBoxTestOnly());
    EXPECT_FALSE(click->getNoClickWhenOccluded());
    EXPECT_EQ(countOf(click->getAction()), 2u);
    EXPECT_TRUE(writesBack(click, ON_CLICK));

    CVelkAnimatorOnClick* bare = read<CVelkAnimatorOnClick>(ON_CLICK_NO_LIST);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->getBoundingBoxTestOnly());
    EXPECT_TRUE(bare->getNoClickWhenOccluded());
    // Compared with nullptr directly because countOf would also return zero for an empty list.
    EXPECT_EQ(bare->getAction(), nullptr);
    EXPECT_TRUE(writesBack(bare, ON_CLICK_NO_LIST));

    CVelkAnimatorOnCollide* near = read<CVelkAnimatorOnCollide>(ON_COLLIDE);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->getTriggeredWhen(), 1);
    EXPECT_EQ(near->getNearToWhat(), 1);
    EXPECT_EQ(near->getDistance(), 25.0f);
    EXPECT_EQ(near->getNodeId(), 33);
    EXPECT_EQ(countOf(near->getAction()), 1u);
    EXPECT_TRUE(writesBack(near, ON_COLLIDE));

    CVelkAnimatorOnMouseMove* over = read<CVelkAnimatorOnMouseMove>(ON_MOUSE_MOVE);
    ASSERT_NE(over, nullptr);
    EXPECT_TRUE(over->getBoundingBoxTestOnly());
    EXPECT_FALSE(over->getNoActionWhenOccluded());
    // One action for leaving and two for entering: the counts would be exchanged if the lists were
    // read in the order in which a pointer enters and leaves.
    EXPECT_EQ(countOf(over->getActionOnLeave()), 1u);
    EXPECT_EQ(countOf(over->getActionOnEnter()), 2u);
    EXPECT_TRUE(writesBack(over, ON_MOUSE_MOVE));

    CVelkAnimatorTimer* timer = read<CVelkAnimatorTimer>(TIMER);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getInterval(), 750);
    EXPECT_EQ(countOf(timer->getAction()), 1u);
    EXPECT_TRUE(writesBack(timer, TIMER));

    CVelkAnimatorOnKeyPress* key = read<CVelkAnimatorOnKeyPress>(ON_KEY_PRESS);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getKeyEvent(), 1);
    EXPECT_EQ(key->getKeyCode(), 66);
    EXPECT_FALSE(key->getOnlyIfCameraActive());
    EXPECT_EQ(countOf(key->getAction()), 1u);
    EXPECT_TRUE(writesBack(key, ON_KEY_PRESS));
}

TEST_F(GoldenBehaviours, GameCharacter)
{
    CVelkAnimatorGameAI* actor = read<CVelkAnimatorGameAI>(GAME_AI);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->getMode(), 1);
    EXPECT_EQ(actor->getMovementSpeed(), 40.0f);
    EXPECT_EQ(actor->getActivationRadius(), 300.0f);
    EXPECT_TRUE(actor->getCanFly());
    EXPECT_EQ(actor->getHealth(), 75);
    EXPECT_EQ(actor->getTags(), "orc");
    EXPECT_EQ(actor->getAttackTags(), "elf");
    EXPECT_EQ(actor->getPatrolRadius(), 120.0f);
    EXPECT_EQ(actor->getTurnTime(), 250);
    EXPECT_EQ(actor->getAdditionalRotation(), core::vector3df(0, 180, 0));
    // The enumerator picks the slot, so these lines tie each named slot to its place in the
    // record. The attack name is the last of the four, after the die name.
    EXPECT_EQ(actor->getAnimationName(CVelkAnimatorGameAI::EA_STAND), "idle");
    EXPECT_EQ(actor->getAnimationName(CVelkAnimatorGameAI::EA_WALK), "walk");
    EXPECT_EQ(actor->getAnimationName(CVelkAnimatorGameAI::EA_DIE), "fall");
    EXPECT_EQ(actor->getAnimationName(CVelkAnimatorGameAI::EA_ATTACK), "hit");
    // The counts 1, none, 2 and 3 identify the slots. If the reader skipped the absent activate
    // list without storing null in its slot, the later lists would move and these checks would
    // fail.
    EXPECT_EQ(countOf(actor->getActionOnAttack()), 1u);
    EXPECT_EQ(actor->getActionOnActivate(), nullptr);
    EXPECT_EQ(countOf(actor->getActionOnHit()), 2u);
    EXPECT_EQ(countOf(actor->getActionOnDie()), 3u);
    EXPECT_TRUE(writesBack(actor, GAME_AI));
}

// A class record is read exactly, and the node record goes on reading chunks from where it ended: a
// behaviour chunk nested inside the tail of a longer one is a behaviour of the node too.
TEST_F(GoldenBehaviours, NodeRecordReadsOnAfterTheClassRecord)
{
    // The outer behaviour chunk has more in it than the rotation record needs. After the type id
    // and three floats the next bytes are 19 00, the header of another behaviour chunk, and only
    // then do both chunks close. The inner timer has the interval 0x01f4, or 500. The six box
    // floats and the node's own fields are plain values, there because the reader needs a complete
    // node before it reaches any behaviour.
    const Fields record = {
        {"node record chunk", "09 00 <"},
        {"type code", "'vbll'"},
        {"id", "07 00 00 00"},
        {"name", "00 00 00 00"},
        {"position", "00 00 00 00 00 00 00 00 00 00 00 00"},
        {"rotation", "00 00 00 00 00 00 00 00 00 00 00 00"},
        {"scale", "00 00 80 3f 00 00 80 3f 00 00 80 3f"},
        {"visible", "01"},
        {"automatic culling", "01 00 00 00"},
        {"node payload chunk", "0a 00 <"},
        {"box", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"width", "00 00 80 3f"},
        {"height", "00 00 80 3f"},
        {"flags", "00"},
        {"end of node payload chunk", ">"},
        {"behaviour chunk", "19 00 <"},
        {"type id (rotation)", "64 00 00 00"},
        {"rotation per 10 ms", "00 00 80 3f 00 00 00 40 00 00 40 40"},
        {"behaviour chunk inside the first one's tail", "19 00 <"},
        {"type id (timer)", "6f 00 00 00"},
        {"interval", "f4 01 00 00"},
        {"reserved", "00 00 00 00"},
        {"action: no list", "00 00 00 00"},
        {"end of the inner behaviour chunk", ">"},
        {"end of behaviour chunk", ">"},
        {"end of node record", ">"},
    };
    CVelkDeserializer* in = reader(record);
    // The header has to be consumed here, since readNodeRecord is called with the position already
    // inside the node record chunk.
    ASSERT_EQ(in->readChunkHeader(), VCID_NODE_RECORD);
    readNodeRecord(*in, smgr->getRootSceneNode(), smgr, 1);
    // Asked before the reader is dropped. It states that the nesting counts as a valid layout and
    // is not reported as damage.
    EXPECT_FALSE(in->getDamage().found);
    in->drop();
    // The new node is attached to the root by the reader, so the scene graph owns it and its
    // behaviours. Nothing here is added to made.
    ASSERT_EQ(smgr->getRootSceneNode()->getChildren().size(), 1u);
    const scene::ISceneNode* node = *smgr->getRootSceneNode()->getChildren().begin();
    // Two animators from one outer chunk: the rotation and the timer found in its tail.
    ASSERT_EQ(node->getAnimators().size(), 2u);
    // The iteration order is the reading order, so the outer behaviour comes first and the nested
    // one second.
    auto behaviour = node->getAnimators().begin();
    const auto* rotation = dynamic_cast<const CVelkAnimatorRotation*>(*behaviour);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->getRotation(), core::vector3df(1, 2, 3));
    // The increment moves to the second animator before it is dereferenced. The size check above
    // makes sure that it exists.
    const auto* timer = dynamic_cast<const CVelkAnimatorTimer*>(*++behaviour);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getInterval(), 500);
}

// The same holds for action records inside an action list: an action chunk nested in the tail of a
// longer one is the list's next action.
TEST_F(GoldenBehaviours, ActionListReadsOnAfterEachRecord)
{
    // The quit record ends after its reserved integer, but its chunk goes on with the header 1e 00
    // of the scene switch. ON_CLICK holds the same two actions in chunks side by side. The
    // interval e8 03 is 0x03e8, or 1000.
    const Fields timerRecord = {
        {"type id (timer)", "6f 00 00 00"},
        {"interval", "e8 03 00 00"},
        {"reserved", "00 00 00 00"},
        {"action: list follows", "01 00 00 00"},
        {"action list chunk", "1d 00 <"},
        {"action chunk", "1e 00 <"},
        {"action type (quit)", "0e 00 00 00"},
        {"reserved", "00 00 00 00"},
        {"action chunk inside the first one's tail", "1e 00 <"},
        {"action type (switch to scene)", "0a 00 00 00"},
        {"scene name", "01 00 00 00 'B'"},
        {"reserved", "00 00 00 00"},
        {"end of the inner action chunk", ">"},
        {"end of action chunk", ">"},
        {"end of action list chunk", ">"},
    };
    // Going through read also checks that the nested chunks are consumed to the last byte. The
    // bytes are not written back, because the writer puts each action in a chunk beside the
    // previous one, as the ON_CLICK comparison shows, and so would not reproduce this nesting.
    CVelkAnimatorTimer* timer = read<CVelkAnimatorTimer>(timerRecord);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getInterval(), 1000);
    EXPECT_EQ(countOf(timer->getAction()), 2u);
}

// The writer on its own: behaviours set up in code, never read, write the bytes of their rows.
TEST_F(GoldenBehaviours, WrittenFromValuesSetInCode)
{
    // Built on the stack and kept out of made, so no reference is dropped for it.
    CVelkAnimatorCameraFPS fps(smgr, device->getCursorControl());
    fps.setMaxVerticalAngle(60);
    fps.setMoveSpeed(0.5f);
    fps.setRotateSpeed(150);
    fps.setJumpSpeed(3);
    // Has to come out as the byte 01, because the record stores that there is no vertical
    // movement. This checks the negation in the writer without the reader having had a chance to
    // cancel out the same mistake.
    fps.setVerticalMovement(false);
    fps.setLookOnlyWhenMouseDown(false);
    EXPECT_TRUE(writesBack(&fps, CAMERA_FPS));

    CVelkAnimatorCollisionResponse response(smgr);
    response.setEllipsoidRadius({1, 2, 3});
    response.setGravity({0, -4, 0});
    response.setEllipsoidTranslation({5, 6, 7});
    response.setFallingVelocity({0, -0.5f, 0});
    response.setSlidingSpeed(0.125f);
    EXPECT_TRUE(writesBack(&response, COLLISION_RESPONSE));

    // No action is assigned, so this case covers the absent list for a class whose rows above only
    // show a present one.
    CVelkAnimatorOnCollide near(smgr);
    near.setTriggeredWhen(1);
    near.setNearToWhat(1);
    near.setDistance(25);
    near.setNodeId(33);
    // Keeps the six rows from the type id to the reserved integer and replaces everything after
    // them, the list marker and its chunks, with a single zero. Building the rows from ON_COLLIDE
    // keeps the shared part in one place.
    const Fields withoutList =
        Fields(ON_COLLIDE.begin(), ON_COLLIDE.begin() + 6) + Fields{{"action: no list", "00 00 00 00"}};
    EXPECT_TRUE(writesBack(&near, withoutList));
}

} // namespace
