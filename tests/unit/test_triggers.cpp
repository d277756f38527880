/*
 * Drives the trigger behaviours (click, mouse over, key, proximity, timer) and the hit test, then
 * checks their stored records, attributes and clones. The firing tests attach a behaviour to a
 * node, give it a list with one recording action, post events or move things, and call frame(),
 * which sets the captured clock and draws the scene; that animates the nodes, and a behaviour that
 * fires puts a node into the test's vector. The clock moves only in frame(), so an event posted
 * between two frames bears the time of the earlier one. The click and key triggers need a first
 * frame on their node before they hear events.
 */
#include "TestSupport.h"

#include "velklib/actions/CZQActionHandler.h"
#include "velklib/behaviours/CVelkAnimatorOnClick.h"
#include "velklib/behaviours/CVelkAnimatorOnCollide.h"
#include "velklib/behaviours/CVelkAnimatorOnKeyPress.h"
#include "velklib/behaviours/CVelkAnimatorOnMouseMove.h"
#include "velklib/behaviours/CVelkAnimatorTimer.h"
#include "velklib/behaviours/CVelkBehaviourFactory.h"
#include "velklib/behaviours/TriggerHitTest.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/RealTimeClock.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

// An action that notes the node each run gets.
class CRecordAction : public CZQActionBase<CRecordAction>
{
public:
    // The vector belongs to the test and is touched only in execute(), so it must outlive the last
    // frame that can run the list, not the action itself. A copy of the action keeps the same
    // pointer, which is why the runs of a cloned node land in the same vector.
    explicit CRecordAction(std::vector<scene::ISceneNode*>* runs) : m_runs(runs) {}
    s32 getType() const override { return 97; }
    void execute(scene::ISceneNode* node, scene::ISceneManager*) override { m_runs->push_back(node); }
    void serializeAttributes(io::IAttributes*, scene::ISceneManager*) const override {}
    void deserializeAttributes(io::IAttributes*, scene::ISceneManager*) override {}
    void describe(CVelkArchive&) override {}

private:
    std::vector<scene::ISceneNode*>* m_runs;
};

// A pointer that stays where the test puts it.
class CTestCursor : public gui::ICursorControl
{
public:
    void setVisible(bool) override {}
    bool isVisible() const override { return true; }
    void setPosition(const core::position2d<f32>&) override {}
    void setPosition(f32, f32) override {}
    void setPosition(const core::position2d<s32>& p) override { position = p; }
    void setPosition(s32 x, s32 y) override { position = core::position2di(x, y); }
    const core::position2d<s32>& getPosition() override { return position; }
    core::position2d<f32> getRelativePosition() override { return core::position2d<f32>(0, 0); }
    void setReferenceRect(core::rect<s32>*) override {}

    // Tests write it directly, and a behaviour sees the change when it next asks. The setters that
    // take floats leave it alone.
    core::position2di position{0, 0};
};

// A square of side 2 * half in the node's plane z = 0, its front towards -z; with `halfOnly` only the
// triangle above the diagonal from (-half, -half) to (half, half).
scene::SMesh* squareMesh(f32 half, bool halfOnly = false)
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    const video::SColor white(255, 255, 255, 255);
    // The corners go lower left, upper left, upper right, lower right. Indices 0, 1, 2 give the
    // triangle above the diagonal and 0, 2, 3 the one below, both clockwise as seen from -z, which
    // Irrlicht takes as the front.
    buffer->Vertices.push_back(video::S3DVertex(-half, -half, 0, 0, 0, -1, white, 0, 1));
    buffer->Vertices.push_back(video::S3DVertex(-half, half, 0, 0, 0, -1, white, 0, 0));
    buffer->Vertices.push_back(video::S3DVertex(half, half, 0, 0, 0, -1, white, 1, 0));
    buffer->Vertices.push_back(video::S3DVertex(half, -half, 0, 0, 0, -1, white, 1, 1));
    for (u16 index : {0, 1, 2})
        buffer->Indices.push_back(index);
    if (!halfOnly)
    {
        for (u16 index : {0, 2, 3})
            buffer->Indices.push_back(index);
    }
    buffer->recalculateBoundingBox();
    // The box stays the whole square, so that the half mesh has a corner of box without triangles.
    buffer->BoundingBox.reset(-half, -half, 0);
    buffer->BoundingBox.addInternalPoint(half, half, 0);
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    // The mesh holds its own reference to the buffer, so the one from `new` is given up.
    buffer->drop();
    // The mesh box is built from the boxes of its buffers, so this has to come after the buffer's
    // box is set.
    mesh->recalculateBoundingBox();
    return mesh;
}

class TriggersTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, so the device exists before the
    // services object and the scene manager that are made from it. The clock is set before
    // anything enters the scene, since a timer counts from its creation.
    TriggersTest()
        : device(testsupport::createNullDevice()), services(new strov::CStrovServices(device, nullptr)),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
        setCaptureRealTime(now);
        // The camera stands 50 units from the origin and looks along +z, so it sees the front of
        // the squares and starts well outside the proximity tests' default distance of 10.
        camera = smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, -50), core::vector3df(0, 0, 0));
        smgr->setActiveCamera(camera);
    }
    ~TriggersTest() override
    {
        clearCaptureRealTime();
        // The data belongs to this scene manager and is looked up by its pointer, so it goes while
        // the manager still exists.
        removeSceneManagerData(smgr);
        smgr->drop();
        services->drop();
        device->drop();
    }

    // One frame at the real time `at`: every node animates its behaviours and the camera takes its
    // view.
    void frame(u32 at)
    {
        // `now` takes the new time, so calls written as frame(now + 10) add up: from 100000 the
        // first gives 100010 and the second 100020.
        now = at;
        setCaptureRealTime(now);
        smgr->drawAll();
    }

    // A list that notes its runs in `runs`.
    IVelkActionList* recordingList(std::vector<scene::ISceneNode*>& runs)
    {
        CZQActionHandler* list = new CZQActionHandler(nullptr, device);
        IZQAction* action = new CRecordAction(&runs);
        list->addAction(action);
        // The list keeps the action alive from here on. The list itself goes back with one
        // reference that the caller must drop.
        action->drop();
        return list;
    }

    template <class T> T* attach(scene::ISceneNode* node, T* behaviour)
    {
        node->addAnimator(behaviour);
        // Ownership passes to the node, so the returned pointer is good only as long as the node
        // keeps the animator.
        behaviour->drop();
        return behaviour;
    }

    template <class T> void giveList(T* behaviour, std::vector<scene::ISceneNode*>& runs)
    {
        IVelkActionList* list = recordingList(runs);
        behaviour->setAction(list);
        // The behaviour now holds the list alone, so the list goes when the behaviour does.
        list->drop();
    }

    CVelkMeshSceneNode* addMesh(scene::SMesh* mesh, const core::vector3df& position, s32 id = -1)
    {
        // The root node holds the new node, so the returned pointer is borrowed. The mesh
        // reference is taken over from the caller, which lets squareMesh() be passed in directly.
        auto* node = new CVelkMeshSceneNode(mesh, smgr->getRootSceneNode(), smgr, id, position);
        node->drop();
        // Puts the position into the absolute transformation at once, so the node can be hit
        // before any frame has been drawn.
        node->updateAbsolutePosition();
        mesh->drop();
        return node;
    }

    core::position2di pixelOf(const core::vector3df& point)
    {
        // Rendering the camera brings its view up to date first, so the result fits its present
        // position even before the first frame.
        camera->render();
        return smgr->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(point, camera);
    }

    static SEvent mouse(EMOUSE_INPUT_EVENT what, core::position2di at = {0, 0})
    {
        // The braces zero the whole event, so fields not set below have a defined value. The
        // default pixel serves tests where only the kind of event matters.
        SEvent event{};
        event.EventType = EET_MOUSE_INPUT_EVENT;
        event.MouseInput.Event = what;
        event.MouseInput.X = at.X;
        event.MouseInput.Y = at.Y;
        return event;
    }

    static SEvent key(EKEY_CODE code, bool down)
    {
        // Only the code and the pressed state are filled in; the character and the Shift and
        // Control flags stay zero.
        SEvent event{};
        event.EventType = EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = code;
        event.KeyInput.PressedDown = down;
        return event;
    }

    void post(const SEvent& event) { postEventFromUser(smgr, event); }

    // Starts far from zero, so the time of a real event cannot be mistaken for the 0 that
    // getClickTime() gives when no click was noted.
    u32 now = 100000;
    IrrlichtDevice* device;
    strov::CStrovServices* services;
    scene::ISceneManager* smgr;
    scene::ICameraSceneNode* camera;
};

// ---- The hit test

TEST_F(TriggersTest, HitTestsByTrianglesOrBoxAndWithOcclusion)
{
    // A half square (the triangle above its diagonal) at the origin, a full wall in front of it that
    // makes the world, and an empty node (no triangles: its box counts) at the origin too.
    CVelkMeshSceneNode* half = addMesh(squareMesh(5, true), core::vector3df(0, 0, 0));
    // The wall stands 30 units from the camera and the half square 50, so the line of sight to
    // (-3, 3) crosses the wall at 0.6 of that, (-1.8, 1.8), well within its 20 units to each side.
    CVelkMeshSceneNode* wall = addMesh(squareMesh(20), core::vector3df(0, 0, -20));
    scene::ISceneNode* empty = smgr->addEmptySceneNode();
    scene::IMetaTriangleSelector* world = smgr->createMetaTriangleSelector();
    scene::ITriangleSelector* wallSelector = smgr->createTriangleSelector(wall->getMesh(), wall);
    world->addTriangleSelector(wallSelector);
    wallSelector->drop();
    // The half square alone as a world: the node is part of it.
    scene::IMetaTriangleSelector* itself = smgr->createMetaTriangleSelector();
    scene::ITriangleSelector* halfSelector = smgr->createTriangleSelector(half->getMesh(), half);
    itself->addTriangleSelector(halfSelector);
    halfSelector->drop();
    frame(now);

    const core::position2di onTriangle = pixelOf(core::vector3df(-3, 3, 0));
    // (3, -3) is within the box of 5 units to each side but below the diagonal, where the half
    // square has no triangle. (8, 0) is outside the box as well.
    const core::position2di besideTriangle = pixelOf(core::vector3df(3, -3, 0));
    const core::position2di outside = pixelOf(core::vector3df(8, 0, 0));
    // Inside the small box of the empty node, and on the triangle.
    const core::position2di nearCentre = pixelOf(core::vector3df(-0.5f, 0.5f, 0));
    struct SCase
    {
        const char* what;
        scene::ISceneNode* node;
        core::position2di pixel;
        bool boxOnly;
        bool occlusion;
        scene::ITriangleSelector* world;
        bool hit;
    };
    // Rows come in pairs that differ in one setting. The wall hides the node only when occlusion
    // is asked for: with the same world and the flag off, the click passes. The row with `itself`
    // shows that a node's own triangles in the world do not hide it.
    const SCase cases[] = {
        {"on a triangle", half, onTriangle, false, false, nullptr, true},
        {"in the box beside the triangles", half, besideTriangle, false, false, nullptr, false},
        {"in the box, box only", half, besideTriangle, true, false, nullptr, true},
        {"outside the box", half, outside, true, false, nullptr, false},
        {"behind a wall", half, onTriangle, false, true, world, false},
        {"behind a wall, occlusion not asked", half, onTriangle, false, false, world, true},
        {"box only behind a wall", half, besideTriangle, true, true, world, false},
        {"part of the world itself", half, onTriangle, false, true, itself, true},
        {"a node without triangles", empty, nearCentre, false, false, nullptr, true},
        {"beside a node without triangles", empty, onTriangle, false, false, nullptr, false},
        {"a node without triangles behind a wall", empty, nearCentre, false, true, world, false},
    };
    for (const SCase& c : cases)
    {
        SHitTestOptions options;
        options.boundingBoxOnly = c.boxOnly;
        options.checkOcclusion = c.occlusion;
        options.world = c.world;
        EXPECT_EQ(hitTestAtPixel(c.node, smgr, c.pixel, options), c.hit) << c.what;
    }

    // Seen from behind, the half square has no face towards the camera: only its box is hit.
    half->setRotation(core::vector3df(0, 180, 0));
    half->updateAbsolutePosition();
    SHitTestOptions plain;
    plain.checkOcclusion = false;
    // Turning by 180 degrees about y moves (x, y) to (-x, y), so the triangle now covers (3, 3).
    // The miss therefore comes from the side that faces the camera, not from the place.
    EXPECT_FALSE(hitTestAtPixel(half, smgr, pixelOf(core::vector3df(3, 3, 0)), plain));
    plain.boundingBoxOnly = true;
    EXPECT_TRUE(hitTestAtPixel(half, smgr, pixelOf(core::vector3df(3, 3, 0)), plain));

    // The node made its own triangle selector from its mesh.
    EXPECT_NE(half->getTriangleSelector(), nullptr);
    world->drop();
    itself->drop();
}

TEST_F(TriggersTest, HotspotsAreHitWhereTheirImageIsDrawnAndOverlaysInTheirRectangle)
{
    auto* hotspot = new CVelkHotspotNode(smgr->getRootSceneNode(), smgr, -1, core::vector3df(0, 0, 0));
    hotspot->drop();
    hotspot->setSize(32, 16);
    // At z -100 this hotspot is 50 units behind the camera. It lies on the same line as the first
    // one, so projecting it without regard to depth would give a hit at the centre pixel.
    auto* behind = new CVelkHotspotNode(smgr->getRootSceneNode(), smgr, -1, core::vector3df(0, 0, -100));
    behind->drop();
    frame(now);
    const core::position2di centre = pixelOf(core::vector3df(0, 0, 0));
    SHitTestOptions options;
    // Offsets are from the centre pixel. Half of 32 x 16 is 16 and 8, so (16, 8) is still in,
    // while 17 across or 9 up is out.
    struct SCase
    {
        s32 dx, dy;
        bool hit;
    };
    // The image is 32 x 16 pixels centred on the hotspot's point; its edges count.
    for (const SCase& c : {SCase{0, 0, true}, SCase{16, 8, true}, SCase{-16, -8, true}, SCase{17, 0, false},
                           SCase{0, -9, false}})
        EXPECT_EQ(hitTestAtPixel(hotspot, smgr, centre + core::position2di(c.dx, c.dy), options), c.hit)
            << c.dx << ", " << c.dy;
    EXPECT_FALSE(hitTestAtPixel(behind, smgr, centre, options));

    // An overlay is hit in its rectangle, edges included.
    auto* overlay = new CVelk2DOverlayNode(smgr->getRootSceneNode(), smgr, -1, nullptr, nullptr);
    overlay->drop();
    overlay->pixelMode = true;
    // The rectangle type is used for a position and a size here, not for two corners: the right
    // edge is 10 + 40 = 50 and the lower one 20 + 20 = 40. So (50, 40) is a hit and (51, 40) is
    // not.
    overlay->pixelRect = core::recti(10, 20, 40, 20); // x, y, width, height
    for (const SCase& c :
         {SCase{10, 20, true}, SCase{50, 40, true}, SCase{51, 40, false}, SCase{30, 19, false}})
        EXPECT_EQ(hitTestAtPixel(overlay, smgr, core::position2di(c.dx, c.dy), options), c.hit)
            << "overlay " << c.dx << ", " << c.dy;
}

// ---- Clicks

TEST_F(TriggersTest, AClickFiresWithinItsWindowOnceAndOnlyOnAVisibleNode)
{
    CVelkMeshSceneNode* half = addMesh(squareMesh(5, true), core::vector3df(0, 0, 0));
    std::vector<scene::ISceneNode*> runs;
    auto* click = attach(half, new CVelkAnimatorOnClick(smgr));
    giveList(click, runs);

    // Before its node animated it, the behaviour neither listens nor fires.
    const core::position2di on = pixelOf(core::vector3df(-3, 3, 0));
    post(mouse(EMIE_LMOUSE_LEFT_UP, on));
    EXPECT_EQ(click->getClickTime(), 0u);
    frame(now + 10);
    // The first animation is what registers the behaviour. The release posted before that is lost
    // rather than kept for later, so this frame runs nothing.
    EXPECT_TRUE(click->isRegistered());
    EXPECT_TRUE(runs.empty());

    // A press is no click; a release 1499 ms before the frame fires, with the node.
    post(mouse(EMIE_LMOUSE_PRESSED_DOWN, on));
    frame(now + 10);
    EXPECT_TRUE(runs.empty());
    post(mouse(EMIE_LMOUSE_LEFT_UP, on));
    // The release bears the time of the frame before, so adding 1499 makes it exactly that old.
    // The window ends below 1500.
    frame(now + 1499);
    EXPECT_EQ(runs, std::vector<scene::ISceneNode*>{half});
    // Consumed: the next frame does not fire again.
    frame(now + 10);
    EXPECT_EQ(runs.size(), 1u);

    // 1500 ms is too late.
    post(mouse(EMIE_LMOUSE_LEFT_UP, on));
    frame(now + 1500);
    EXPECT_EQ(runs.size(), 1u);

    // Two clicks in one frame fire once, where the later one fell.
    post(mouse(EMIE_LMOUSE_LEFT_UP, on));
    post(mouse(EMIE_LMOUSE_LEFT_UP, pixelOf(core::vector3df(3, -3, 0))));
    // Only the latest click is kept. It fell beside the triangle, so the earlier one on the
    // triangle is lost too.
    frame(now + 10);
    EXPECT_EQ(runs.size(), 1u);
    // The same two clicks in the other order: now the last one is on the triangle, and the pair
    // still gives a single run.
    post(mouse(EMIE_LMOUSE_LEFT_UP, pixelOf(core::vector3df(3, -3, 0))));
    post(mouse(EMIE_LMOUSE_LEFT_UP, on));
    frame(now + 10);
    EXPECT_EQ(runs.size(), 2u);

    // A node hidden between the release and the next frame does nothing, and the click is used up.
    post(mouse(EMIE_LMOUSE_LEFT_UP, on));
    half->setVisible(false);
    // Irrlicht does not animate hidden nodes, so a frame would never reach the behaviour; the
    // direct call does. The node is shown again before the next frame, which proves that the click
    // was used up and not just put off.
    click->animateNode(half, 0);
    half->setVisible(true);
    frame(now + 10);
    EXPECT_EQ(runs.size(), 2u);

    // A clone fires for clicks on the clone as soon as the clone is animated, on its own.
    // The clone belongs to the original's parent.
    scene::ISceneNode* copy = half->clone();
    copy->setPosition(core::vector3df(20, 0, 0));
    frame(now + 10);
    // The clone stands at x = 20, so (17, 3) is its own (-3, 3), a point on the triangle. The
    // original reaches only to x = 5 and is not hit. The frame before this let the clone register.
    post(mouse(EMIE_LMOUSE_LEFT_UP, pixelOf(core::vector3df(17, 3, 0))));
    frame(now + 10);
    EXPECT_EQ(runs, (std::vector<scene::ISceneNode*>{half, half, copy}));
}

TEST_F(TriggersTest, ATriggerWhoseNodeGoesWhileAnEventIsLatchedIsLetGo)
{
    CVelkMeshSceneNode* half = addMesh(squareMesh(5, true), core::vector3df(0, 0, 0));
    std::vector<scene::ISceneNode*> runs;
    IVelkActionList* list = recordingList(runs);
    auto* click = attach(half, new CVelkAnimatorOnClick(smgr));
    click->setAction(list);
    auto* keys = attach(half, new CVelkAnimatorOnKeyPress(smgr));
    keys->setAction(list);
    frame(now);
    // One reference is the test's own and one belongs to each of the two behaviours.
    EXPECT_EQ(list->getReferenceCount(), 3);

    post(mouse(EMIE_LMOUSE_LEFT_UP, pixelOf(core::vector3df(-3, 3, 0))));
    post(key(KEY_KEY_A, true));
    // The node goes while a click and a key press are both waiting. The frame that follows must
    // not run the list for a node that no longer exists.
    half->remove();
    frame(now + 10);
    // The next event finds the triggers held by nobody else and lets them go, with their lists.
    post(key(KEY_KEY_A, false));
    // Falling from 3 to 1 leaves just the test's reference, so both behaviours have let go of the
    // list.
    EXPECT_EQ(list->getReferenceCount(), 1);
    EXPECT_TRUE(runs.empty());
    list->drop();
}

// ---- Mouse over

TEST_F(TriggersTest, MouseOverLooksEvery200MsAndOnlyNotesTheFirstLook)
{
    CVelkMeshSceneNode* half = addMesh(squareMesh(5, true), core::vector3df(0, 0, 0));
    CTestCursor* cursor = new CTestCursor();
    const core::position2di on = pixelOf(core::vector3df(-3, 3, 0));
    const core::position2di off = pixelOf(core::vector3df(8, 0, 0));
    cursor->position = on;
    std::vector<scene::ISceneNode*> enters, leaves;
    auto* hover = attach(half, new CVelkAnimatorOnMouseMove(smgr, cursor));
    // The behaviour holds the cursor from here on, and the test goes on moving it through the
    // plain pointer. That works only while `hover` is alive.
    cursor->drop();
    IVelkActionList* enter = recordingList(enters);
    IVelkActionList* leave = recordingList(leaves);
    hover->setActionOnEnter(enter);
    hover->setActionOnLeave(leave);
    enter->drop();
    leave->drop();

    // The first look finds the pointer over the node and runs nothing.
    frame(now);
    EXPECT_TRUE(hover->wasOver());
    EXPECT_TRUE(enters.empty());

    // Off and on again within 200 ms: nothing noticed.
    const u32 start = now;
    cursor->position = off;
    frame(start + 100);
    cursor->position = on;
    // A look needs more than 200 ms since the last one, and the last one was at `start`. So
    // neither of these two frames looks, and the short trip off the node goes unseen.
    frame(start + 200);
    EXPECT_TRUE(leaves.empty());

    // Off, looked at 201 ms after the last look: the leave list; then the enter list.
    cursor->position = off;
    frame(start + 201);
    EXPECT_EQ(leaves, std::vector<scene::ISceneNode*>{half});
    cursor->position = on;
    // This is again 201 ms after the last look, which was at start + 201.
    frame(start + 402);
    EXPECT_EQ(enters, std::vector<scene::ISceneNode*>{half});
    // Late enough for another look, but the pointer has not changed sides. The lists run on a
    // change, not while a state lasts.
    frame(start + 800);
    EXPECT_EQ(enters.size(), 1u);
    EXPECT_EQ(leaves.size(), 1u);
}

// ---- Keys

TEST_F(TriggersTest, KeysAndButtonsMapToTheirEvents)
{
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    // A keyEvent of 0 waits for the press and 1 for the release. Mouse buttons are chosen by key
    // code too, although they arrive as mouse events.
    struct SCase
    {
        s32 code;
        s32 keyEvent;
        SEvent event;
        bool fires;
    };
    const SCase cases[] = {
        {KEY_LBUTTON, 0, mouse(EMIE_LMOUSE_PRESSED_DOWN), true},
        {KEY_LBUTTON, 0, mouse(EMIE_LMOUSE_LEFT_UP), false},
        {KEY_LBUTTON, 1, mouse(EMIE_LMOUSE_LEFT_UP), true},
        {KEY_LBUTTON, 0, mouse(EMIE_RMOUSE_PRESSED_DOWN), false},
        {KEY_RBUTTON, 0, mouse(EMIE_RMOUSE_PRESSED_DOWN), true},
        {KEY_RBUTTON, 1, mouse(EMIE_RMOUSE_LEFT_UP), true},
        {KEY_RBUTTON, 1, mouse(EMIE_LMOUSE_LEFT_UP), false},
        {KEY_KEY_P, 0, key(KEY_KEY_P, true), true},
        {KEY_KEY_P, 0, key(KEY_KEY_P, false), false},
        {KEY_KEY_P, 1, key(KEY_KEY_P, false), true},
        {KEY_KEY_P, 0, key(KEY_KEY_Q, true), false},
        {KEY_SPACE, 0, mouse(EMIE_MOUSE_MOVED), false},
    };
    for (const SCase& c : cases)
    {
        std::vector<scene::ISceneNode*> runs;
        auto* keys = attach(node, new CVelkAnimatorOnKeyPress(smgr));
        keys->setKeyCode(c.code);
        keys->setKeyEvent(c.keyEvent);
        giveList(keys, runs);
        // Animates the new behaviour once without moving the clock, so that it is registered
        // before the event is posted.
        frame(now);
        post(c.event);
        frame(now + 1);
        EXPECT_EQ(runs.size(), c.fires ? 1u : 0u) << c.code << " " << c.keyEvent;
        // Each row puts its own behaviour on the same node. It is taken off before the row's
        // vector goes out of scope, so no later frame can write into that vector or fire twice.
        node->removeAnimator(keys);
    }
}

TEST_F(TriggersTest, AKeyFiresWithin1000MsAndAnOlderOneNeverDoes)
{
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    std::vector<scene::ISceneNode*> runs;
    auto* keys = attach(node, new CVelkAnimatorOnKeyPress(smgr));
    // No key is chosen, so the behaviour works with its defaults: pressing A.
    giveList(keys, runs);
    frame(now);
    post(key(KEY_KEY_A, true));
    frame(now + 999);
    EXPECT_EQ(runs.size(), 1u);
    frame(now + 1);
    EXPECT_EQ(runs.size(), 1u);

    post(key(KEY_KEY_A, true));
    const u32 pressed = now;
    frame(pressed + 1000);
    // At exactly 1000 ms the press is too old to run. Its time is still noted afterwards, but its
    // age can only grow, so the next frame does not run it either.
    EXPECT_EQ(keys->getTriggerTime(), pressed);
    frame(now + 1);
    EXPECT_EQ(runs.size(), 1u);

    // In the editor, keys do nothing.
    smgr->getParameters()->setAttribute("STROV_Editor", true);
    // This press is 1 ms old when the frame comes and would fire otherwise, so the parameter is
    // what stops it.
    post(key(KEY_KEY_A, true));
    frame(now + 1);
    EXPECT_EQ(runs.size(), 1u);
    smgr->getParameters()->setAttribute("STROV_Editor", false);
}

// ---- Proximity and timers

TEST_F(TriggersTest, ProximityFiresOnEnteringAndLeavingWithTheOtherNode)
{
    scene::ISceneNode* door = smgr->addEmptySceneNode();
    scene::ISceneNode* visitor = smgr->addEmptySceneNode(nullptr, 30);
    visitor->setPosition(core::vector3df(100, 0, 0));
    // Absolute positions are brought up to date by hand after each move. The result then does not
    // depend on whether the door or the moved node is animated first within the frame.
    visitor->updateAbsolutePosition();
    std::vector<scene::ISceneNode*> byCamera, leaving, byVisitor;
    // Left at its defaults: it watches the camera, fires on entering, and its distance is 10.
    auto* enters = attach(door, new CVelkAnimatorOnCollide(smgr));
    giveList(enters, byCamera);
    auto* leaves = attach(door, new CVelkAnimatorOnCollide(smgr));
    leaves->setTriggeredWhen(CVelkAnimatorOnCollide::LEAVES_RADIUS);
    giveList(leaves, leaving);
    auto* near = attach(door, new CVelkAnimatorOnCollide(smgr));
    near->setNearToWhat(CVelkAnimatorOnCollide::NEAR_SCENE_NODE);
    near->setNodeId(30);
    // A wider distance than the default, so this behaviour can fire at a place where the other two
    // would still count as outside.
    near->setDistance(20);
    giveList(near, byVisitor);

    // Far, then within 10 units: the camera entered, and the list runs with the camera.
    frame(now);
    EXPECT_TRUE(byCamera.empty());
    camera->setPosition(core::vector3df(0, 0, -9.9f));
    camera->updateAbsolutePosition();
    frame(now + 10);
    EXPECT_EQ(byCamera, std::vector<scene::ISceneNode*>{camera});
    frame(now + 10);
    EXPECT_EQ(byCamera.size(), 1u);
    EXPECT_TRUE(leaving.empty());
    camera->setPosition(core::vector3df(0, 0, -10));
    camera->updateAbsolutePosition();
    // A distance of exactly 10 is already outside: 9.9 counted as entering, and 10 counts as
    // leaving. The leave list stayed empty until now, although the camera began outside, because
    // it has to have been inside first.
    frame(now + 10);
    EXPECT_EQ(leaving, std::vector<scene::ISceneNode*>{camera});

    // The chosen node, already inside in its first frame.
    visitor->setPosition(core::vector3df(19, 0, 0));
    visitor->updateAbsolutePosition();
    // 19 units is inside this behaviour's distance of 20.
    frame(now + 10);
    EXPECT_EQ(byVisitor, std::vector<scene::ISceneNode*>{visitor});
    // A node id that names nothing, and none: nothing happens.
    visitor->setPosition(core::vector3df(100, 0, 0));
    visitor->updateAbsolutePosition();
    near->setNodeId(31);
    frame(now + 10);
    near->setNodeId(-1);
    visitor->setPosition(core::vector3df(0, 0, 0));
    visitor->updateAbsolutePosition();
    // The visitor now stands right on the door, so the missing id is what keeps the list from
    // running again.
    frame(now + 10);
    EXPECT_EQ(byVisitor.size(), 1u);
}

TEST_F(TriggersTest, TimersRunEveryIntervalFromTheirCreationAndNeverWithoutOne)
{
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    // Nothing has been drawn yet. The timer counts from its construction at this time, not from
    // its first frame.
    const u32 created = now;
    std::vector<scene::ISceneNode*> runs, never;
    auto* timer = attach(node, new CVelkAnimatorTimer(smgr));
    timer->setInterval(100);
    giveList(timer, runs);
    for (s32 interval : {0, -5})
    {
        auto* idle = attach(node, new CVelkAnimatorTimer(smgr));
        idle->setInterval(interval);
        giveList(idle, never);
    }
    // The interval has to be exceeded, not just reached: nothing happens at 100, and the first run
    // comes at 101.
    frame(created + 100);
    EXPECT_TRUE(runs.empty());
    frame(created + 101);
    EXPECT_EQ(runs.size(), 1u);
    // Counted from the last run at 101, this is exactly 100 ms, so the second run waits until 202.
    frame(created + 201);
    EXPECT_EQ(runs.size(), 1u);
    frame(created + 202);
    // 9798 ms have passed since the last run, yet this gives one run and not 97: missed intervals
    // are not made up for.
    frame(created + 10000);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_TRUE(never.empty());
}

// ---- Records, attributes, clones

// The bytes of a list with one action (a variable set), as the document stores it.
std::vector<u8> oneActionList(IrrlichtDevice* device)
{
    // The bytes come from the list's own serialize(), so the record test below depends on where a
    // list stands in a record and not on how a list is laid out.
    CZQActionHandler list(nullptr, device);
    IZQAction* action = list.createAction(ZQAT_SET_OR_CHANGE_A_VARIABLE);
    list.addAction(action);
    action->drop();
    CVelkSerializer out;
    list.serialize(out);
    return out.getBytes();
}

TEST_F(TriggersTest, RecordsAreReadExactlyAndWrittenBackInTheirOrder)
{
    const std::vector<u8> list = oneActionList(device);
    CTestCursor* cursor = new CTestCursor();
    // `body` writes a record by hand, field by field, and `check` looks at the behaviour that was
    // read from it. The same bytes are later compared with what the behaviour writes.
    struct SCase
    {
        s32 type;
        std::function<void(CVelkSerializer&)> body;
        std::function<void(scene::ISceneNodeAnimator*)> check;
    };
    auto withList = [&](CVelkSerializer& out)
    {
        // A 1 announces that a list follows. The records without a list write 0 in this place, and
        // their behaviours end up with a null list.
        out.writeInt(1);
        out.writeBytes(list.data(), list.size());
    };
    const SCase cases[] = {
        {VBT_ON_CLICK,
         [&](CVelkSerializer& out)
         {
             // Both flags are the opposite of what a new behaviour has, false and true, so a field
             // that was not read would show.
             out.writeBool(true);  // bounding box test only
             out.writeBool(false); // no click when occluded
             out.writeInt(0);
             withList(out);
         },
         [](scene::ISceneNodeAnimator* b)
         {
             auto* click = dynamic_cast<CVelkAnimatorOnClick*>(b);
             EXPECT_TRUE(click->getBoundingBoxTestOnly());
             EXPECT_FALSE(click->getNoClickWhenOccluded());
             ASSERT_NE(click->getAction(), nullptr);
             EXPECT_EQ(click->getAction()->getActionCount(), 1u);
         }},
        {VBT_ON_MOUSE_MOVE,
         [&](CVelkSerializer& out)
         {
             out.writeBool(false);
             out.writeBool(true);
             out.writeInt(0);
             out.writeInt(0); // no leave list
             withList(out);   // the enter list
         },
         [](scene::ISceneNodeAnimator* b)
         {
             auto* hover = dynamic_cast<CVelkAnimatorOnMouseMove*>(b);
             EXPECT_TRUE(hover->getNoActionWhenOccluded());
             EXPECT_EQ(hover->getActionOnLeave(), nullptr);
             ASSERT_NE(hover->getActionOnEnter(), nullptr);
         }},
        {VBT_ON_KEY_PRESS,
         [&](CVelkSerializer& out)
         {
             out.writeInt(1);  // key left up
             out.writeInt(32); // Space
             out.writeBool(false);
             out.writeInt(0);
             withList(out);
         },
         [](scene::ISceneNodeAnimator* b)
         {
             auto* keys = dynamic_cast<CVelkAnimatorOnKeyPress*>(b);
             EXPECT_EQ(keys->getKeyEvent(), 1);
             EXPECT_EQ(keys->getKeyCode(), 32);
             EXPECT_FALSE(keys->getOnlyIfCameraActive());
             EXPECT_NE(keys->getAction(), nullptr);
         }},
        {VBT_ON_COLLIDE,
         [&](CVelkSerializer& out)
         {
             // None of the four settings is at its default of 0, 0, 10 and -1, so each check
             // proves that its field was read.
             out.writeInt(1); // leaves radius
             out.writeInt(1); // near a scene node
             out.writeFloat(42.5f);
             out.writeInt(77);
             out.writeInt(0);
             out.writeInt(0); // no list
         },
         [](scene::ISceneNodeAnimator* b)
         {
             auto* proximity = dynamic_cast<CVelkAnimatorOnCollide*>(b);
             EXPECT_EQ(proximity->getTriggeredWhen(), 1);
             EXPECT_EQ(proximity->getNearToWhat(), 1);
             EXPECT_FLOAT_EQ(proximity->getDistance(), 42.5f);
             EXPECT_EQ(proximity->getNodeId(), 77);
             EXPECT_EQ(proximity->getAction(), nullptr);
         }},
        {VBT_TIMER,
         [&](CVelkSerializer& out)
         {
             out.writeInt(750);
             out.writeInt(0);
             withList(out);
         },
         [](scene::ISceneNodeAnimator* b)
         {
             auto* timer = dynamic_cast<CVelkAnimatorTimer*>(b);
             EXPECT_EQ(timer->getInterval(), 750);
             EXPECT_NE(timer->getAction(), nullptr);
         }},
    };
    for (const SCase& c : cases)
    {
        CVelkSerializer record;
        c.body(record);
        const std::vector<u8> bytes = record.getBytes();
        std::vector<u8> withSentinel = bytes;
        // Four bytes follow the record, so reading too far finds data instead of the end of the
        // file. The position check then shows the overrun.
        for (u8 b : {0xEF, 0xBE, 0xAD, 0xDE})
            withSentinel.push_back(b);

        IVelkSerializationSupport* support = nullptr;
        // `support` is a second view of the same object and not a reference of its own, which is
        // why only `behaviour` is dropped.
        scene::ISceneNodeAnimator* behaviour = createBehaviour(c.type, smgr, cursor, &support);
        ASSERT_NE(behaviour, nullptr) << c.type;
        EXPECT_EQ(behaviourTypeOf(behaviour), c.type);
        io::IReadFile* file = testsupport::memoryFile(withSentinel);
        CVelkDeserializer in(file, device, nullptr);
        file->drop();
        support->deserialize(in);
        // Read exactly: the next field starts where the record ends.
        EXPECT_EQ(in.getPosition(), static_cast<long>(bytes.size())) << c.type;
        c.check(behaviour);

        CVelkSerializer out;
        support->serialize(out);
        // Byte for byte equality also fixes the order of the fields, which reading back values
        // alone would not show.
        EXPECT_EQ(out.getBytes(), bytes) << c.type;
        behaviour->drop();
    }
    cursor->drop();
}

TEST_F(TriggersTest, AttributesGoBothWaysUnderTheirNames)
{
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes(device->getVideoDriver());
    std::vector<scene::ISceneNode*> runs;
    IVelkActionList* list = recordingList(runs);

    // Keys: by name; a code outside the table writes an empty name, a name outside it reads as 255.
    CVelkAnimatorOnKeyPress keys(smgr);
    // The behaviours in this test live on the stack, so they must not be dropped, and a node must
    // not be left holding one.
    keys.setKeyCode(KEY_KEY_Z);
    keys.setKeyEvent(1);
    keys.serializeAttributes(attributes);
    EXPECT_STREQ(attributes->getAttributeAsString("Key").c_str(), "Z");
    EXPECT_STREQ(attributes->getAttributeAsString("KeyEvent").c_str(), "Key Left Up");
    // Not a camera: no camera setting.
    EXPECT_FALSE(attributes->existsAttribute("OnlyIfCameraActive"));
    // Cleared between the steps, so that an attribute left from an earlier write cannot pass for a
    // new one.
    attributes->clear();
    keys.setKeyCode(KEY_F1);
    keys.serializeAttributes(attributes);
    EXPECT_STREQ(attributes->getAttributeAsString("Key").c_str(), "");
    attributes->setAttribute("Key", "Left Mouse Button");
    attributes->setAttribute("KeyEvent", "Key Pressed Down");
    // A list travels as a plain pointer, and the behaviour takes that very list, not a copy of it.
    attributes->setAttribute("Action", static_cast<void*>(list));
    keys.deserializeAttributes(attributes);
    EXPECT_EQ(keys.getKeyCode(), KEY_LBUTTON);
    EXPECT_EQ(keys.getKeyEvent(), 0);
    EXPECT_EQ(keys.getAction(), list);
    attributes->setAttribute("Key", "Hyper");
    keys.deserializeAttributes(attributes);
    EXPECT_EQ(keys.getKeyCode(), 255);
    attributes->clear();

    // A camera of the scene shows its camera setting.
    auto* lens = new CVelkCameraSceneNode(smgr->getRootSceneNode(), smgr, -1);
    lens->drop();
    CVelkAnimatorOnKeyPress onCamera(smgr, lens);
    onCamera.serializeAttributes(attributes);
    EXPECT_TRUE(attributes->getAttributeAsBool("OnlyIfCameraActive"));
    attributes->clear();
    // A trigger made with both a node and a scene manager listens at once. This one is detached
    // before it goes out of scope, so that no event is sent to an object that has ended.
    onCamera.setAttachedNode(nullptr);

    // Proximity: the distance as its size, the node by name or by an id of 10 or more.
    scene::ISceneNode* door = smgr->addEmptySceneNode(nullptr, 40);
    door->setName("Door");
    CVelkAnimatorOnCollide proximity(smgr);
    proximity.serializeAttributes(attributes);
    // The node is written only when the behaviour is near a scene node. A new one watches the
    // camera, so the attribute is absent here and appears as "Door" further down.
    EXPECT_FALSE(attributes->existsAttribute("Near to which SceneNode"));
    attributes->setAttribute("Distance", -25.f);
    attributes->setAttribute("Near to what", "A scene node");
    attributes->setAttribute("Near to which SceneNode", "40");
    attributes->setAttribute("Triggered when", "Leaves Radius");
    // The number 40 is taken as an id because it is at least 10, and -25 becomes 25. When written
    // again, the id turns into the name of the node that has it.
    proximity.deserializeAttributes(attributes);
    EXPECT_FLOAT_EQ(proximity.getDistance(), 25.f);
    EXPECT_EQ(proximity.getNearToWhat(), 1);
    EXPECT_EQ(proximity.getNodeId(), 40);
    EXPECT_EQ(proximity.getTriggeredWhen(), 1);
    attributes->clear();
    proximity.serializeAttributes(attributes);
    EXPECT_STREQ(attributes->getAttributeAsString("Near to which SceneNode").c_str(), "Door");
    // The same name keeps the id, another name or a small number clears it.
    for (auto [text, id] : {std::pair{"Door", 40}, std::pair{"Window", -1}})
    {
        // Set again in each turn, so both texts meet the same id: "Door" is the name of node 40
        // and keeps it, while "Window" leads to -1.
        proximity.setNodeId(40);
        attributes->setAttribute("Near to which SceneNode", text);
        proximity.deserializeAttributes(attributes);
        EXPECT_EQ(proximity.getNodeId(), id) << text;
    }
    attributes->setAttribute("Near to which SceneNode", "9");
    proximity.deserializeAttributes(attributes);
    EXPECT_EQ(proximity.getNodeId(), -1);
    attributes->clear();

    // The other three.
    CVelkAnimatorOnClick click(smgr);
    click.serializeAttributes(attributes);
    EXPECT_TRUE(attributes->getAttributeAsBool("NoClickWhenOccluded"));
    EXPECT_FALSE(attributes->getAttributeAsBool("BoundingBoxTestOnly"));
    EXPECT_EQ(attributes->getAttributeAsUserPointer("Action"), nullptr);
    attributes->clear();
    CTestCursor* cursor = new CTestCursor();
    CVelkAnimatorOnMouseMove hover(smgr, cursor);
    cursor->drop();
    attributes->setAttribute("NoActionWhenOccluded", false);
    attributes->setAttribute("ActionOnEnterMouse", static_cast<void*>(list));
    hover.deserializeAttributes(attributes);
    EXPECT_FALSE(hover.getNoActionWhenOccluded());
    EXPECT_EQ(hover.getActionOnEnter(), list);
    // The attributes held no leave list, so it stays null after reading.
    EXPECT_EQ(hover.getActionOnLeave(), nullptr);
    attributes->clear();
    CVelkAnimatorTimer timer(smgr);
    attributes->setAttribute("IntervalMS", 1234);
    timer.deserializeAttributes(attributes);
    EXPECT_EQ(timer.getInterval(), 1234);

    list->drop();
    attributes->drop();
}

TEST_F(TriggersTest, ClonesCarryTheirSettingsAndACopyOfTheirLists)
{
    scene::ISceneNode* node = smgr->addEmptySceneNode();
    std::vector<scene::ISceneNode*> runs;
    CVelkAnimatorOnCollide proximity(smgr);
    // All four settings are moved away from their defaults of 10, 0, -1 and 0, so the checks can
    // tell a copied value from a fresh one.
    proximity.setDistance(33);
    proximity.setNearToWhat(1);
    proximity.setNodeId(12);
    proximity.setTriggeredWhen(1);
    giveList(&proximity, runs);
    // A proximity copy keeps only the list (a copy of it), and the source's scene manager even when it
    // is given another: the rest starts at the defaults.
    scene::ISceneManager* other = smgr->createNewSceneManager(false);
    auto* copy = dynamic_cast<CVelkAnimatorOnCollide*>(proximity.createClone(node, other));
    EXPECT_FLOAT_EQ(copy->getDistance(), 10);
    EXPECT_EQ(copy->getNodeId(), -1);
    EXPECT_EQ(copy->getTriggeredWhen(), 0);
    EXPECT_EQ(copy->getNearToWhat(), 0);
    ASSERT_NE(copy->getAction(), nullptr);
    // Another pointer with the same number of actions: the list is duplicated, not shared, so
    // changing one list leaves the other alone.
    EXPECT_NE(copy->getAction(), proximity.getAction());
    EXPECT_EQ(copy->getAction()->getActionCount(), proximity.getAction()->getActionCount());
    EXPECT_EQ(copy->getSceneManager(), smgr);
    copy->drop();
    other->drop();

    CVelkAnimatorTimer timer(smgr);
    timer.setInterval(300);
    // Moves the clock 5000 ms past the creation of `timer`. The copy's last run then equals `now`,
    // which shows that its interval starts at the cloning and is not carried over from the source.
    frame(now + 5000);
    auto* timerCopy = dynamic_cast<CVelkAnimatorTimer*>(timer.createClone(node));
    EXPECT_EQ(timerCopy->getInterval(), 300);
    EXPECT_EQ(timerCopy->getLastRun(), now);
    timerCopy->drop();

    CVelkAnimatorOnKeyPress keys(smgr);
    keys.setKeyCode(KEY_KEY_K);
    keys.setKeyEvent(1);
    auto* keysCopy = dynamic_cast<CVelkAnimatorOnKeyPress*>(keys.createClone(node));
    EXPECT_EQ(keysCopy->getKeyCode(), KEY_KEY_K);
    EXPECT_EQ(keysCopy->getKeyEvent(), 1);
    // Made with a node and a scene manager, the copy listens at once.
    EXPECT_TRUE(keysCopy->isRegistered());
    // While it is registered, a trigger is also held by the side that delivers events. Detaching
    // it first ends that, so the drop() gives up the last reference.
    keysCopy->setAttachedNode(nullptr);
    keysCopy->drop();
}

} // namespace
