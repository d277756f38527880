// Every action record inside its action chunk, byte by byte: each case reads the type id and the
// record as an action list does, checks every value, then writes the action and compares the bytes.

#include "GoldenBytes.h"

#include "velklib/actions/CZQActionHandler.h"
#include "velklib/actions/FlowActions.h"
#include "velklib/actions/MediaActions.h"
#include "velklib/actions/SceneNodeActions.h"

#include <gtest/gtest.h>

using namespace velk;
using namespace irr;
using golden::Fields;
using golden::sameBytes;

namespace
{

// Integers are laid out least significant byte first, so the node id 15 00 00 00 is 0x15, or 21.
// The current-node flag is a single byte, while mode, id and the reserved value take four, so the
// whole payload is 17 bytes.
const Fields VISIBILITY = {
    {"type id (visibility)", "00 00 00 00"},
    {"mode (make visible)", "01 00 00 00"},
    {"node id", "15 00 00 00"},
    {"current node", "01"},
    {"reserved", "00 00 00 00"},
};

// The two node references are laid out in opposite order: the moved node has its id before its
// flag, the reference node its flag before its id. The vector is three IEEE floats, 1, 2 and 3.
// The duration dc 05 is 0x05dc, or 1500, and is present because the flags value is 1.
const Fields POSITION_ANIMATED = {
    {"type id (position)", "01 00 00 00"},
    {"mode (relative to a scene node)", "02 00 00 00"},
    {"node id", "16 00 00 00"},
    {"current node", "00"},
    {"vector", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"relative current node", "01"},
    {"relative node id", "17 00 00 00"},
    {"flags (move animated)", "01 00 00 00"},
    {"duration", "dc 05 00 00"},
};

// The counterpart of the animated record. With flags at zero the payload ends right there, four
// bytes shorter. The relative id ff ff ff ff is -1 as a signed 32-bit integer.
const Fields POSITION_AT_ONCE = {
    {"type id (position)", "01 00 00 00"},
    {"mode (move by a vector)", "01 00 00 00"},
    {"node id", "18 00 00 00"},
    {"current node", "01"},
    {"vector", "00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"relative current node", "00"},
    {"relative node id", "ff ff ff ff"},
    {"flags (at once: no duration follows)", "00 00 00 00"},
};

// Unlike the position record, nothing follows the vector but one reserved integer: no reference
// node, flags or duration. The floats are 10, 20 and 30.
const Fields ROTATION = {
    {"type id (rotation)", "02 00 00 00"},
    {"mode (rotate by)", "01 00 00 00"},
    {"node id", "19 00 00 00"},
    {"current node", "00"},
    {"vector", "00 00 20 41 00 00 a0 41 00 00 f0 41"},
    {"reserved", "00 00 00 00"},
};

// Same layout as ROTATION with different values in each row that is compared: mode 0, node 26,
// flag set, and the vector 2, 3, 4.
const Fields SCALE = {
    {"type id (scale)", "03 00 00 00"},
    {"mode (absolute)", "00 00 00 00"},
    {"node id", "1a 00 00 00"},
    {"current node", "01"},
    {"vector", "00 00 00 40 00 00 40 40 00 00 80 40"},
    {"reserved", "00 00 00 00"},
};

// A string is stored as a four-byte character count followed by the characters without a
// terminator, so 'b.bmp' has the count 5. The extra value 4d is 77 and comes before the node id.
const Fields TEXTURE = {
    {"type id (texture)", "04 00 00 00"}, {"extra value", "4d 00 00 00"},
    {"node id", "1b 00 00 00"},           {"current node", "00"},
    {"texture", "05 00 00 00 'b.bmp'"},   {"reserved", "00 00 00 00"},
};

// The sound name comes first, with 0a counting its ten characters, and the position vector last.
// Distances are the floats 30 and 300, and the volume is 0.5. The reference node puts its id
// (0x1c, or 28) before its flag, the other way round from the reference node of the position
// records.
const Fields PLAY_SOUND = {
    {"type id (play sound)", "05 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"sound file name", "0a 00 00 00 's/bell.wav'"},
    {"minimum distance", "00 00 f0 41"},
    {"maximum distance", "00 00 96 43"},
    {"volume", "00 00 00 3f"},
    {"play as 2D", "00"},
    {"relative node id", "1c 00 00 00"},
    {"relative to current node", "01"},
    {"position", "00 00 e0 40 00 00 00 41 00 00 10 41"},
};

// This record has no reserved integer: the stop mode is its whole content, so the payload is eight
// bytes.
const Fields STOP_SOUND = {
    {"type id (stop sound)", "06 00 00 00"},
    {"stop mode", "03 00 00 00"},
};

const Fields EXECUTE_SCRIPT = {
    {"type id (execute script)", "07 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"script text", "03 00 00 00 'f()'"},
};

const Fields OPEN_WEBPAGE = {
    {"type id (open web page)", "08 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"URL", "08 00 00 00 'http://z'"},
    {"target window", "05 00 00 00 '_self'"},
};

// Two one-byte flags stand side by side, current node 00 and loop 01. They hold different values
// so that reading them in the wrong order fails the checks.
const Fields ANIMATION = {
    {"type id (animation)", "09 00 00 00"},
    {"node id", "1d 00 00 00"},
    {"current node", "00"},
    {"loop", "01"},
    {"animation name", "03 00 00 00 'run'"},
    {"reserved", "00 00 00 00"},
};

// The reserved integer follows the name here, whereas the script and web page records put it in
// front of their strings.
const Fields SWITCH_SCENE = {
    {"type id (switch to scene)", "0a 00 00 00"},
    {"scene name", "04 00 00 00 'Hall'"},
    {"reserved", "00 00 00 00"},
};

const Fields ACTIVE_CAMERA = {
    {"type id (active camera)", "0b 00 00 00"},
    {"camera node id", "1e 00 00 00"},
    {"reserved", "00 00 00 00"},
};

// The rows follow the same order as the position records, up to the duration that depends on the
// flags. The vector is 0.5, 0.25 and 2, and 90 01 is 0x0190, or 400. The reference node has an id
// of 32 although its current-node flag is clear, so both values are shown to be kept.
const Fields CAMERA_TARGET = {
    {"type id (camera target)", "0c 00 00 00"},
    {"mode (fixed position)", "00 00 00 00"},
    {"camera node id", "1f 00 00 00"},
    {"current node", "01"},
    {"vector", "00 00 00 3f 00 00 80 3e 00 00 00 40"},
    {"relative current node", "00"},
    {"relative node id", "20 00 00 00"},
    {"flags (move animated)", "01 00 00 00"},
    {"duration", "90 01 00 00"},
};

// Integers and floats alternate here, and all are four bytes wide, so a swapped pair would still
// fit the length and shows only in the values: damage 15, speed 0.5, bullet node 34, range 250.
const Fields SHOOT = {
    {"type id (shoot)", "0d 00 00 00"}, {"bullet kind (clone a node)", "01 00 00 00"},
    {"damage", "0f 00 00 00"},          {"bullet speed", "00 00 00 3f"},
    {"bullet node id", "22 00 00 00"},  {"weapon range", "00 00 7a 43"},
    {"reserved", "00 00 00 00"},
};

const Fields QUIT = {
    {"type id (quit)", "0e 00 00 00"},
    {"reserved", "00 00 00 00"},
};

// The reserved integer comes before the node id in this record, not at the end as in the other
// records that begin with a node.
const Fields OVERLAY_TEXT = {
    {"type id (overlay text)", "0f 00 00 00"}, {"reserved", "00 00 00 00"},
    {"overlay node id", "23 00 00 00"},        {"current node", "01"},
    {"text", "05 00 00 00 'Hello'"},
};

// The value is stored as a string, and the value type in front of it tells how to take it. With
// type 1 the text 'bonus' is the name of another variable.
const Fields VARIABLE = {
    {"type id (set or change a variable)", "10 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"variable name", "05 00 00 00 'score'"},
    {"operation (multiply)", "05 00 00 00"},
    {"value type (variable)", "01 00 00 00"},
    {"value", "05 00 00 00 'bonus'"},
};

// The nested list starts after a four-byte has-actions value. A chunk row gives a two-byte chunk
// id and opens the chunk with a less-than sign, and the matching greater-than row closes it. Each
// action sits in its own 1e chunk inside the single 1d chunk, so the openings and closings must
// stay balanced when rows are added.
const Fields IF_WITH_ACTIONS = {
    {"type id (if)", "11 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"variable name", "05 00 00 00 'lives'"},
    {"comparison (is smaller than)", "03 00 00 00"},
    {"value type (variable)", "01 00 00 00"},
    {"value", "03 00 00 00 'max'"},
    {"has actions", "01 00 00 00"},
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

// A zero in the has-actions row ends the record, with no empty list chunk after it. The value '2'
// is a counted string even though its type is a plain value.
const Fields IF_WITHOUT_ACTIONS = {
    {"type id (if)", "11 00 00 00"},
    {"reserved", "00 00 00 00"},
    {"variable name", "04 00 00 00 'door'"},
    {"comparison (is not equal to)", "01 00 00 00"},
    {"value type (value)", "00 00 00 00"},
    {"value", "01 00 00 00 '2'"},
    {"has actions (none follow)", "00 00 00 00"},
};

const Fields RESTART = {
    {"type id (restart behaviours)", "12 00 00 00"},
    {"node id", "24 00 00 00"},
    {"current node", "01"},
    {"reserved", "00 00 00 00"},
};

// Fixture for the action records. A test passes its rows to read, which builds the action through
// the handler and keeps it in made, then checks the fields and hands the same action to
// writesBack. The byte reader comes from the base class. The pointers that read returns are
// borrowed and stay valid until the fixture is destroyed.
class GoldenActions : public golden::GoldenRecords
{
protected:
    // The handler gets two null pointers because the tests here create, read and write actions but
    // do not execute them.
    GoldenActions() : list(nullptr, nullptr) {}
    // A derived destructor body runs before the members and the base class are destroyed, so the
    // actions are released while the handler and the base fixture still exist.
    ~GoldenActions() override
    {
        // Gives back the one reference that read took over from createAction. This also happens
        // when a failed ASSERT leaves the test early.
        for (IZQAction* action : made)
            action->drop();
    }

    // The action an action chunk with this payload makes: its type id picks the class, whose record
    // is read up to the end of the payload.
    template <class T> T* read(const Fields& payload)
    {
        // The reader is reference counted and belongs to this call, so both ways out have to drop
        // it.
        CVelkDeserializer* in = reader(payload);
        // The type id must be taken off first: deserialize expects the position to be at the first
        // byte after it.
        const s32 type = in->readInt();
        IZQAction* action = list.createAction(type);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. The streamed type shows which id produced no action.
        EXPECT_NE(action, nullptr) << type;
        // The failure is already recorded, so the null result just lets the caller's ASSERT_NE
        // stop the test.
        if (!action)
        {
            in->drop();
            return nullptr;
        }
        // Stored before the record is read and before the cast, so the action is released even if
        // it turns out to be of another class than T.
        made.push_back(action);
        action->deserialize(*in);
        // Catches a reader that stops short: the values checked afterwards could all be right
        // while trailing bytes, such as a reserved integer, were left unread.
        EXPECT_EQ(in->getPosition(), in->getSize()) << "the record is read to its end";
        in->drop();
        // Yields null if the type id made an action of a class other than T, which the caller's
        // ASSERT_NE then reports.
        return dynamic_cast<T*>(action);
    }

    // Works on any action, read or built in code, and needs no fixture state. It returns an
    // assertion result instead of a bool so that EXPECT_TRUE can print the explanation that comes
    // with a mismatch.
    static ::testing::AssertionResult writesBack(IZQAction* action, const Fields& payload)
    {
        CVelkSerializer out;
        // The payload begins with the type id but serialize writes only the record, so the id is
        // written here. Taking it from the action also checks that getType agrees with the id in
        // the rows.
        out.writeInt(action->getType());
        action->serialize(out);
        return sameBytes(payload, out.getBytes());
    }

    CZQActionHandler list;
    // Holds one reference to each action made by read, released by the destructor.
    std::vector<IZQAction*> made;
};

// Each block is independent and uses its own action. ASSERT_NE guards the pointer before it is
// used, while the value checks go on after a failure, so one run shows every wrong field of a
// record.
TEST_F(GoldenActions, SceneNodeActions)
{
    auto* visibility = read<CZQActionMakeSceneNodeInvisible>(VISIBILITY);
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(visibility->mode, 1);
    EXPECT_EQ(visibility->target.id, 21);
    EXPECT_TRUE(visibility->target.current);
    EXPECT_TRUE(writesBack(visibility, VISIBILITY));

    auto* animated = read<CZQActionChangeSceneNodePosition>(POSITION_ANIMATED);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->change.mode, 2);
    EXPECT_EQ(animated->change.target.id, 22);
    EXPECT_FALSE(animated->change.target.current);
    EXPECT_EQ(animated->change.vector, core::vector3df(1, 2, 3));
    EXPECT_TRUE(animated->change.relativeTo.current);
    EXPECT_EQ(animated->change.relativeTo.id, 23);
    // The flags integer is seen here as a bool. When it is true, the reader must go on to take the
    // four duration bytes.
    EXPECT_TRUE(animated->change.animated);
    EXPECT_EQ(animated->change.duration, 1500);
    EXPECT_TRUE(writesBack(animated, POSITION_ANIMATED));

    auto* atOnce = read<CZQActionChangeSceneNodePosition>(POSITION_AT_ONCE);
    ASSERT_NE(atOnce, nullptr);
    EXPECT_EQ(atOnce->change.mode, 1);
    EXPECT_EQ(atOnce->change.target.id, 24);
    EXPECT_TRUE(atOnce->change.target.current);
    EXPECT_EQ(atOnce->change.vector, core::vector3df(4, 5, 6));
    EXPECT_FALSE(atOnce->change.relativeTo.current);
    EXPECT_EQ(atOnce->change.relativeTo.id, -1);
    // The duration is left unchecked because this record does not carry one.
    EXPECT_FALSE(atOnce->change.animated);
    EXPECT_TRUE(writesBack(atOnce, POSITION_AT_ONCE));

    auto* rotation = read<CZQActionChangeSceneNodeRotation>(ROTATION);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->mode, 1);
    EXPECT_EQ(rotation->target.id, 25);
    EXPECT_FALSE(rotation->target.current);
    EXPECT_EQ(rotation->vector, core::vector3df(10, 20, 30));
    EXPECT_TRUE(writesBack(rotation, ROTATION));

    auto* scale = read<CZQActionChangeSceneNodeScale>(SCALE);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->mode, 0);
    EXPECT_EQ(scale->target.id, 26);
    EXPECT_TRUE(scale->target.current);
    EXPECT_EQ(scale->vector, core::vector3df(2, 3, 4));
    EXPECT_TRUE(writesBack(scale, SCALE));

    auto* texture = read<CZQActionChangeSceneNodeTexture>(TEXTURE);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->extraValue, 77);
    EXPECT_EQ(texture->target.id, 27);
    EXPECT_FALSE(texture->target.current);
    // The local variable named texture hides the fixture's method of that name, so the call needs
    // this->. The pointers are compared, which means the action must hold the same texture object
    // that the fixture returns for that name.
    EXPECT_EQ(texture->getTexture(), this->texture("b.bmp"));
    EXPECT_TRUE(writesBack(texture, TEXTURE));

    auto* animation = read<CZQActionSetSceneNodeAnimation>(ANIMATION);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->target.id, 29);
    EXPECT_FALSE(animation->target.current);
    EXPECT_TRUE(animation->loop);
    EXPECT_EQ(animation->animationName, "run");
    EXPECT_TRUE(writesBack(animation, ANIMATION));
}

TEST_F(GoldenActions, MediaActions)
{
    auto* play = read<CZQActionPlaySound>(PLAY_SOUND);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->fileName, "s/bell.wav");
    EXPECT_EQ(play->minDistance, 30.0f);
    EXPECT_EQ(play->maxDistance, 300.0f);
    EXPECT_EQ(play->volume, 0.5f);
    EXPECT_FALSE(play->playAs2D);
    EXPECT_EQ(play->relativeTo.id, 28);
    EXPECT_TRUE(play->relativeTo.current);
    EXPECT_EQ(play->position, core::vector3df(7, 8, 9));
    // No row of PLAY_SOUND is named for looping, so the check states that an action read from this
    // record has the flag off.
    EXPECT_FALSE(play->looped);
    EXPECT_TRUE(writesBack(play, PLAY_SOUND));

    auto* stop = read<CZQActionStopSound>(STOP_SOUND);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->stopMode, 3);
    EXPECT_TRUE(writesBack(stop, STOP_SOUND));

    auto* script = read<CZQActionExecuteJavaScript>(EXECUTE_SCRIPT);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->script, "f()");
    EXPECT_TRUE(writesBack(script, EXECUTE_SCRIPT));

    auto* page = read<CZQActionOpenWebpage>(OPEN_WEBPAGE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->url, "http://z");
    EXPECT_EQ(page->target, "_self");
    EXPECT_TRUE(writesBack(page, OPEN_WEBPAGE));

    auto* text = read<CZQActionSetOverlayText>(OVERLAY_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->target.id, 35);
    EXPECT_TRUE(text->target.current);
    EXPECT_EQ(text->text, "Hello");
    EXPECT_TRUE(writesBack(text, OVERLAY_TEXT));

    auto* shoot = read<CZQActionShoot>(SHOOT);
    ASSERT_NE(shoot, nullptr);
    EXPECT_EQ(shoot->bulletKind, 1);
    EXPECT_EQ(shoot->damage, 15);
    EXPECT_EQ(shoot->bulletSpeed, 0.5f);
    EXPECT_EQ(shoot->bulletNodeId, 34);
    EXPECT_EQ(shoot->weaponRange, 250.0f);
    EXPECT_TRUE(writesBack(shoot, SHOOT));
}

TEST_F(GoldenActions, FlowVariableCameraAndSceneActions)
{
    auto* scene = read<CZQActionSwitchToScene>(SWITCH_SCENE);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->sceneName, "Hall");
    EXPECT_TRUE(writesBack(scene, SWITCH_SCENE));

    auto* camera = read<CZQActionSetActiveCamera>(ACTIVE_CAMERA);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->cameraId, 30);
    EXPECT_TRUE(writesBack(camera, ACTIVE_CAMERA));

    auto* target = read<CZQActionSetCameraTarget>(CAMERA_TARGET);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->change.mode, 0);
    EXPECT_EQ(target->change.target.id, 31);
    EXPECT_TRUE(target->change.target.current);
    EXPECT_EQ(target->change.vector, core::vector3df(0.5f, 0.25f, 2));
    EXPECT_FALSE(target->change.relativeTo.current);
    EXPECT_EQ(target->change.relativeTo.id, 32);
    EXPECT_TRUE(target->change.animated);
    EXPECT_EQ(target->change.duration, 400);
    EXPECT_TRUE(writesBack(target, CAMERA_TARGET));

    auto* quit = read<CZQActionQuitApplication>(QUIT);
    // The record holds nothing but a reserved integer, so there is no value to check beyond the
    // class and the bytes.
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(writesBack(quit, QUIT));

    auto* variable = read<CZQActionSetOrChangeAVariable>(VARIABLE);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->variableName, "score");
    EXPECT_EQ(variable->operation, 5);
    EXPECT_EQ(variable->valueType, 1);
    EXPECT_EQ(variable->value, "bonus");
    EXPECT_TRUE(writesBack(variable, VARIABLE));

    auto* test = read<CZQActionIf>(IF_WITH_ACTIONS);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->variableName, "lives");
    EXPECT_EQ(test->comparison, 3);
    EXPECT_EQ(test->valueType, 1);
    EXPECT_EQ(test->value, "max");
    // Both conditions must hold before the actions are indexed: a list has to exist and has to
    // contain exactly two entries.
    ASSERT_NE(test->getActions(), nullptr);
    ASSERT_EQ(test->getActions()->getActionCount(), 2u);
    // The order in the list has to be the order of the chunks, quit first and then the scene
    // switch.
    EXPECT_EQ(test->getActions()->getAction(0)->getType(), ZQAT_QUIT_APPLICATION);
    EXPECT_EQ(test->getActions()->getAction(1)->getType(), ZQAT_SWITCH_TO_SCENE);
    EXPECT_TRUE(writesBack(test, IF_WITH_ACTIONS));

    auto* bare = read<CZQActionIf>(IF_WITHOUT_ACTIONS);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->variableName, "door");
    EXPECT_EQ(bare->comparison, 1);
    EXPECT_EQ(bare->valueType, 0);
    EXPECT_EQ(bare->value, "2");
    // Without a stored list the pointer stays null. An empty list object would not pass.
    EXPECT_EQ(bare->getActions(), nullptr);
    EXPECT_TRUE(writesBack(bare, IF_WITHOUT_ACTIONS));

    auto* restart = read<CZQActionRestartBehaviors>(RESTART);
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->target.id, 36);
    EXPECT_TRUE(restart->target.current);
    EXPECT_TRUE(writesBack(restart, RESTART));
}

// The writer on its own: actions set up in code, never read, write the bytes of their rows. The
// position record stores its duration only when the move is animated, the If record its list only
// when it has one.
TEST_F(GoldenActions, WrittenFromValuesSetInCode)
{
    // These actions live on the stack and are not added to made, so the destructor does not drop
    // them. Their lifetime ends with the scope.
    CZQActionMakeSceneNodeInvisible visibility;
    visibility.mode = 1;
    visibility.target.id = 21;
    visibility.target.current = true;
    EXPECT_TRUE(writesBack(&visibility, VISIBILITY));

    // The reference node and the animated flag are deliberately not set here. The expected bytes
    // therefore also fix their defaults: not the current node, id -1 and not animated.
    CZQActionChangeSceneNodePosition atOnce;
    atOnce.change.mode = 1;
    atOnce.change.target.id = 24;
    atOnce.change.target.current = true;
    atOnce.change.vector.set(4, 5, 6);
    // A duration that must not reach the output. If it were written regardless of the animated
    // flag, e7 03 00 00 would follow the flags and the comparison would fail.
    atOnce.change.duration = 999;
    EXPECT_TRUE(writesBack(&atOnce, POSITION_AT_ONCE));

    // The animated case for the writer: with the flag on, the duration 400 has to appear as 90 01
    // 00 00. The reference node's current flag is left at its default, which must be false.
    CZQActionSetCameraTarget target;
    target.change.mode = 0;
    target.change.target.id = 31;
    target.change.target.current = true;
    target.change.vector.set(0.5f, 0.25f, 2);
    target.change.relativeTo.id = 32;
    target.change.animated = true;
    target.change.duration = 400;
    EXPECT_TRUE(writesBack(&target, CAMERA_TARGET));

    // No action list is given to this action, so the writer has to end the record with a zero
    // has-actions value.
    CZQActionIf bare;
    bare.variableName = "door";
    bare.comparison = 1;
    bare.valueType = 0;
    bare.value = "2";
    EXPECT_TRUE(writesBack(&bare, IF_WITHOUT_ACTIONS));

    CZQActionShoot shoot;
    shoot.bulletKind = 1;
    shoot.damage = 15;
    shoot.bulletSpeed = 0.5f;
    shoot.bulletNodeId = 34;
    shoot.weaponRange = 250;
    EXPECT_TRUE(writesBack(&shoot, SHOOT));
}

} // namespace
