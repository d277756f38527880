/*
 * Checks the player against presentation files built during the test: a document is serialized on
 * a throwaway null device, put behind filler bytes and closed with a trailer, and the player must
 * find it again through that trailer. The base fixture makes these files and reads back the
 * player's console; two fixtures built on it add scenes with chosen nodes and a way to run scripts
 * and read their values. Input arrives either by direct event calls or, in capture mode, from a
 * parsed input script replayed by frame number while time moves in fixed steps, which is what lets
 * run() end after a known number of frames. Authored nodes do not survive into the player, which
 * loads its own copies, so tests look them up by id or name.
 */
#include "TestSupport.h"

#include "player/CPlayer.h"
#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/DocumentTrailer.h"
#include "velklib/document/IZQVariable.h"
#include "velklib/engine/RealTimeClock.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkLightSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/CVelkSkyBoxSceneNode.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>

using namespace irr;
using player::CPlayer;
using testsupport::TempDir;
using velk::SDocumentTrailer;

namespace
{

// A published presentation made in the test: some program bytes, the document, the trailer.
class Player : public ::testing::Test
{
protected:
    // One scene to author. The name is a borrowed pointer, so string literals are what the tests
    // pass; the colour is packed as alpha, red, green, blue, so 0xFF112233 is opaque with red
    // 0x11.
    struct SceneSpec
    {
        const char* name;
        u32 color;
    };

    // Authors a document and returns only its serialized bytes, which stay valid after the device
    // and document are gone. The tests therefore see what the player loads, not objects left over
    // from authoring.
    std::vector<u8> documentBytes(const std::vector<SceneSpec>& scenes, s32 startScene = 0)
    {
        IrrlichtDevice* device = testsupport::createNullDevice();
        velk::CVelkDocument* doc = new velk::CVelkDocument(device, nullptr);
        doc->getSettings().title = "Show";
        for (const SceneSpec& spec : scenes)
        {
            // The cast is unchecked and holds only because VST_3D is the kind of scene asked for
            // in the same call.
            velk::CVelk3DScene* scene = static_cast<velk::CVelk3DScene*>(doc->createScene(velk::VST_3D));
            scene->setName(spec.name);
            scene->setBackgroundColor(video::SColor(spec.color));
            // The capture test computes its expected camera path from these two points, and the
            // start scene test compares with them, so a change here must be repeated there. Both
            // have height 20, which keeps forward movement level.
            scene->setDefaultCamera({10, 20, 30}, {0, 20, 0});
            doc->addScene(scene);
            // Gives up the creation reference once the document has the scene; from here on the
            // document's hold keeps it alive for serialize().
            scene->drop();
        }
        // Set after the loop, so the index names a scene that is already in the document.
        doc->setStartSceneIndex(startScene);
        velk::CVelkSerializer out;
        doc->serialize(out);
        // The document goes before the device it was made with.
        doc->drop();
        device->drop();
        return out.getBytes();
    }

    // Takes the trailer by value because it fills in the position: the offset is overwritten in
    // any case, the size only when it is zero. A trailer that must really say zero, or point
    // elsewhere, has to go through publishAs().
    std::string publish(const std::vector<u8>& document, SDocumentTrailer trailer = nullTrailer())
    {
        trailer.documentOffset = PROGRAM_SIZE;
        if (trailer.documentSize == 0)
            trailer.documentSize = static_cast<u32>(document.size());
        return publishAs("presentation", document, trailer);
    }

    // PROGRAM_SIZE bytes that stand for the program, the document and the trailer as given, written to
    // the file `name`. Sized once: GCC 12 at -O3 takes appending to the program's bytes for a write
    // past their end.
    std::string publishAs(const char* name, const std::vector<u8>& document, const SDocumentTrailer& trailer)
    {
        const std::vector<u8> tail = trailer.encode();
        // The whole file starts as filler and two ranges are then overwritten. A document of 1000
        // bytes takes positions 333 to 1332, and the encoded trailer takes the rest up to the end.
        std::vector<u8> file(PROGRAM_SIZE + document.size() + tail.size(), 0x90);
        std::copy(document.begin(), document.end(), file.begin() + PROGRAM_SIZE);
        // Placed by counting back from the end, so the trailer is the last thing in the file
        // whatever the document's length.
        std::copy(tail.begin(), tail.end(), file.end() - tail.size());
        const std::string path = dir.file(name);
        testsupport::writeFile(path, file);
        return path;
    }

    // Serves both as the length of the filler and as the offset publish() writes in the trailer,
    // which keeps the two in step.
    static constexpr u32 PROGRAM_SIZE = 333;

    // The null driver lets a player get a device without opening a window. The size of 300 x 80 is
    // relied on elsewhere: the console must cover it, and the pointer and the projected camera
    // target are expected at its centre, (150, 40). Offset and size of the document are left to
    // the caller.
    static SDocumentTrailer nullTrailer()
    {
        SDocumentTrailer t;
        t.magic = velk::TRAILER_MAGIC;
        t.driverType = video::EDT_NULL;
        t.windowWidth = 300;
        t.windowHeight = 80;
        return t;
    }

    // Returns the console's items from oldest to newest, narrowed for comparison with plain
    // literals. A player made without a console gives an empty list, so calling back() on the
    // result needs one made with the first constructor argument true.
    static std::vector<std::string> consoleLines(const CPlayer& p)
    {
        std::vector<std::string> lines;
        gui::IGUIListBox* console = p.getDebugConsole();
        for (u32 i = 0; console && i < console->getItemCount(); ++i)
            lines.push_back(core::stringc(console->getListItem(i)).c_str());
        return lines;
    }

    // Counts only nodes of the engine's own camera type. Cameras stored in a document have the
    // type velk::VNT_CAMERA and are not counted, so this number tells how many default cameras
    // were added on entering a scene.
    static u32 cameraCount(scene::ISceneManager* smgr)
    {
        core::array<scene::ISceneNode*> cameras;
        smgr->getSceneNodesFromType(scene::ESNT_CAMERA, cameras);
        return cameras.size();
    }

    // The event is zeroed first, so the character and the shift and control flags are unset.
    static SEvent key(EKEY_CODE code, bool pressed)
    {
        SEvent e{};
        e.EventType = EET_KEY_INPUT_EVENT;
        e.KeyInput.Key = code;
        e.KeyInput.PressedDown = pressed;
        return e;
    }

    // As a fixture member it outlives the players, which are locals of the test bodies. publish()
    // writes to one fixed name in it, so a second call in the same test overwrites the first file.
    TempDir dir;
};

TEST_F(Player, EntersTheStartSceneWithADefaultCamera)
{
    const std::string path = publish(documentBytes({{"A", 0xFF112233}, {"B", 0xFF445566}}, 1));
    // The first argument turns the debug console on, the third names a script file to use, and the
    // fourth is the presentation to read. A fifth, where given, holds the capture settings.
    CPlayer p(false, false, nullptr, path);
    ASSERT_NE(p.getDevice(), nullptr);
    EXPECT_EQ(player::getPlayer(), &p);
    velk::CVelkDocument* doc = p.getDocument();
    ASSERT_EQ(doc->getSceneCount(), 2u);
    // The loaded document is called "archive", not "presentation" after the file it came from.
    EXPECT_EQ(doc->getFileName(), "archive");
    EXPECT_EQ(p.getCurrentSceneManager(), doc->getScene(1)->getSceneManager());
    // The scene has no meshes at all, yet a selector must exist, so callers can query it without
    // asking first whether there is geometry.
    EXPECT_NE(p.getCurrentWorldSelector(), nullptr);
    EXPECT_TRUE(p.getCloseOnEscape());
    EXPECT_EQ(p.getDebugConsole(), nullptr);

    scene::ICameraSceneNode* camera = p.getCurrentSceneManager()->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getPosition(), core::vector3df(10, 20, 30));
    EXPECT_EQ(camera->getTarget(), core::vector3df(0, 20, 0));
    // A scene without a camera of its own gets one at the default position with a single
    // first-person controller. That controller steers by the mouse, which is why the cursor is
    // expected to be hidden.
    ASSERT_EQ(camera->getAnimators().size(), 1u);
    EXPECT_EQ((*camera->getAnimators().begin())->getType(), scene::ESNAT_CAMERA_FPS);
    EXPECT_FALSE(p.getDevice()->getCursorControl()->isVisible());

    EXPECT_EQ(strov::getServices()->getDocument(), doc);
    // The cast selects the interface part of the player, whose address can differ from &p when a
    // class has several bases.
    EXPECT_EQ(strov::getServices()->getControlInterface(), static_cast<velk::IZQControlInterface*>(&p));
}

TEST_F(Player, ScenesAreSwitchedByExactNameAndKeepTheirState)
{
    const std::string path = publish(documentBytes({{"A", 0xFF000001}, {"B", 0xFF000002}}));
    CPlayer p(true, false, nullptr, path);
    velk::CVelkDocument* doc = p.getDocument();
    scene::ISceneManager* a = doc->getScene(0)->getSceneManager();
    scene::ISceneManager* b = doc->getScene(1)->getSceneManager();
    scene::ICameraSceneNode* cameraA = a->getActiveCamera();
    // Moves the camera off its default place as a marker. Had a later switch rebuilt the camera,
    // it would stand at (10, 20, 30) again instead of (1, 2, 3).
    cameraA->setPosition({1, 2, 3});

    p.switchToScene("b");
    // A name that differs only in case finds nothing: the current scene stays and the refusal is
    // written to the console, the reason this player is made with one.
    EXPECT_EQ(p.getCurrentSceneManager(), a);
    EXPECT_EQ(consoleLines(p).back(), "The scene does not exist: b");

    p.switchToScene("B");
    EXPECT_EQ(p.getCurrentSceneManager(), b);
    scene::IMetaTriangleSelector* selectorB = p.getCurrentWorldSelector();
    p.switchToScene("A");
    EXPECT_EQ(p.getCurrentSceneManager(), a);
    EXPECT_EQ(a->getActiveCamera(), cameraA);
    EXPECT_EQ(cameraA->getPosition(), core::vector3df(1, 2, 3));
    // Entering a scene again must reuse the camera made the first time; a second one here would
    // mean the default is added on each visit.
    EXPECT_EQ(cameraCount(a), 1u);
    p.switchToScene("B");
    // The selector is kept with its scene, so a second visit gives the same object and not a
    // rebuilt one.
    EXPECT_EQ(p.getCurrentWorldSelector(), selectorB);
    EXPECT_EQ(cameraCount(b), 1u);

    p.switchToScene(static_cast<const char*>(nullptr));
    // A null name is ignored and leaves the scene shown as it was.
    EXPECT_EQ(p.getCurrentSceneManager(), b);
}

TEST_F(Player, PendingCameraWaitsForItsScene)
{
    const std::string path = publish(documentBytes({{"A", 0}, {"B", 0}}));
    CPlayer p(false, false, nullptr, path);
    scene::ISceneManager* a = p.getDocument()->getScene(0)->getSceneManager();
    scene::ISceneManager* b = p.getDocument()->getScene(1)->getSceneManager();
    // The last argument keeps the engine from activating the new camera itself, so a change of the
    // active camera can only come from the player.
    scene::ICameraSceneNode* first = a->addCameraSceneNode(nullptr, {}, {}, -1, false);
    scene::ISceneNode* holder = a->addEmptySceneNode();
    // Hangs below an empty node, so the player has to accept a camera that is not a direct child
    // of the root.
    scene::ICameraSceneNode* second = a->addCameraSceneNode(holder, {}, {}, -1, false);
    scene::ICameraSceneNode* elsewhere = b->addCameraSceneNode(nullptr, {}, {}, -1, false);

    // Requests are only stored until applyPendingCamera(). The latest one wins, and a null request
    // does not cancel it: `second` must be active afterwards and nothing left pending.
    p.setActiveCamera(first);
    p.setActiveCamera(second);
    p.setActiveCamera(nullptr);
    p.applyPendingCamera();
    EXPECT_EQ(a->getActiveCamera(), second);
    EXPECT_EQ(p.getPendingCamera(), nullptr);

    p.setActiveCamera(elsewhere);
    p.applyPendingCamera();
    EXPECT_EQ(a->getActiveCamera(), second);
    // A camera of a scene that is not shown stays pending across the call instead of being lost,
    // and takes effect once scene B is entered and the request is applied again.
    EXPECT_EQ(p.getPendingCamera(), elsewhere);
    p.switchToScene("B");
    p.applyPendingCamera();
    EXPECT_EQ(b->getActiveCamera(), elsewhere);

    // A camera removed before the end of the frame is never activated.
    scene::ICameraSceneNode* doomed = b->addCameraSceneNode(nullptr, {}, {}, -1, false);
    p.setActiveCamera(doomed);
    doomed->remove();
    p.applyPendingCamera();
    EXPECT_EQ(b->getActiveCamera(), elsewhere);
}

TEST_F(Player, DebugConsoleCoversSmallWindowsAndKeepsThirtyOneLines)
{
    CPlayer p(true, false, nullptr, publish(documentBytes({{"A", 0}})));
    gui::IGUIListBox* console = p.getDebugConsole();
    ASSERT_NE(console, nullptr);
    // The window is small enough for the console to cover it whole, from corner to corner.
    EXPECT_EQ(console->getRelativePosition(), core::rect<s32>(0, 0, 300, 80));
    // A machine without an audio device says so, once.
    const std::vector<std::string> start = consoleLines(p);
    ASSERT_GE(start.size(), 1u);
    ASSERT_LE(start.size(), 2u);
    EXPECT_EQ(start[0], "Ostrilo Debug Console");
    if (start.size() == 2)
    {
        EXPECT_EQ(start[1].rfind("Sound is off: ", 0), 0u) << start[1];
    }
    // The title line alone leaves the console hidden. The sound message, where there is one, opens
    // it, just as the log event does further down.
    EXPECT_EQ(console->isVisible(), start.size() == 2);

    SEvent log{};
    log.EventType = EET_LOG_TEXT_EVENT;
    log.LogEvent.Text = "engine says hi";
    log.LogEvent.Level = ELL_INFORMATION;
    // The return value says that the event was consumed; the engine's text has become a console
    // line.
    EXPECT_TRUE(p.OnEvent(log));
    EXPECT_TRUE(console->isVisible());
    // At this point there are start.size() + 1 lines. With one starting line that is 2, and i runs
    // from 2 to 30 and adds 29, which makes exactly 31: the console is full but nothing has been
    // pushed out yet.
    for (size_t i = start.size() + 1; i < 31; ++i)
        p.printToConsole(core::stringw(static_cast<s32>(i)).c_str());
    EXPECT_EQ(console->getItemCount(), 31u);
    p.printToConsole(L"newest");
    const std::vector<std::string> lines = consoleLines(p);
    ASSERT_EQ(lines.size(), 31u);
    // The 32nd line removes the oldest, the title, so the front is whatever came second: the sound
    // message if there was one, otherwise the engine's line.
    EXPECT_EQ(lines.front(), start.size() == 2 ? start[1] : "engine says hi");
    EXPECT_EQ(lines.back(), "newest");
    // Selection moves to the newest line, index 30 counted from zero.
    EXPECT_EQ(console->getSelected(), 30);
}

TEST_F(Player, EscapeClosesOnlyWhileCloseOnEscapeIsSet)
{
    CPlayer p(false, false, nullptr, publish(documentBytes({{"A", 0}})));
    p.setCloseOnEscape(false);
    p.OnEvent(key(KEY_ESCAPE, true));
    // run() on the device returns false once it has been told to close, so true here means that
    // Escape did nothing.
    EXPECT_TRUE(p.getDevice()->run());
    p.setCloseOnEscape(true);
    // Other keys are passed on unconsumed and do not close the device.
    EXPECT_FALSE(p.OnEvent(key(KEY_KEY_A, true)));
    EXPECT_TRUE(p.getDevice()->run());
    // A release is enough to close; no press came before it while the option was set.
    EXPECT_TRUE(p.OnEvent(key(KEY_ESCAPE, false)));
    EXPECT_FALSE(p.getDevice()->run());
}

TEST_F(Player, VariablesAreFoundWithoutRegardToCase)
{
    CPlayer p(false, false, nullptr, publish(documentBytes({{"A", 0}})));
    // Without the second argument a lookup creates nothing and gives null. With it, a missing
    // variable is made and keeps the spelling it was first asked for.
    EXPECT_EQ(p.getVariable("Score", false), nullptr);
    velk::IZQVariable* score = p.getVariable("Score", true);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(p.getVariable("SCORE", false), score);
    EXPECT_STREQ(score->getName(), "Score");
    // A null name gives null even when creation is requested.
    EXPECT_EQ(p.getVariable(nullptr, true), nullptr);
}

TEST_F(Player, ScriptFileReplacesTheDocumentScript)
{
    const std::string script = dir.file("run.nut");
    const std::string empty = dir.file("empty.nut");
    // The zero byte ends the script: only "p()" is taken over, and the x behind it is dropped.
    testsupport::writeFile(script, {'p', '(', ')', 0, 'x'});
    testsupport::writeFile(empty, {});
    const std::string path = publish(documentBytes({{"A", 0}}));
    {
        // Each player lives in its own block and is destroyed before the next is made, since
        // getPlayer() and the services hand out a single current one. All three read the same
        // presentation file.
        CPlayer p(true, false, script.c_str(), path);
        EXPECT_EQ(p.getDocument()->getScript(), "p()");
    }
    {
        CPlayer p(true, false, empty.c_str(), path);
        EXPECT_EQ(p.getDocument()->getScript(), "");
    }
    {
        const std::string missing = dir.file("missing.nut");
        CPlayer p(true, false, missing.c_str(), path);
        // A script file that cannot be opened does not stop the player; the warning is the last
        // thing written during construction.
        EXPECT_EQ(consoleLines(p).back(), "Warning: could not open script file " + missing);
    }
}

TEST_F(Player, TrailersPointingOutsideTheFileGiveAnEmptyDocument)
{
    const std::vector<u8> document = documentBytes({{"A", 0}});
    // An offset of 0 in the table stands for the correct one, so those rows test the size alone.
    struct Case
    {
        const char* name;
        u32 offset;
        u32 size;
    };
    // The large values are picked for arithmetic that can go wrong in 32 bits: 0x7FFFFFF0 + 100 is
    // 0x80000054, negative as a signed number, and 0xFFFFFFFF + 0xFFFFFFFF wraps to 0xFFFFFFFE.
    const Case cases[] = {
        {"offset past the end", 0x7FFFFFF0u, 100},
        {"size zero", 0, 0},
        {"size past the end", 0, 0xFFFFFFFFu},
        {"offset inside the trailer", 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SDocumentTrailer t = nullTrailer();
        t.documentOffset = c.offset ? c.offset : PROGRAM_SIZE;
        t.documentSize = c.size;
        // Goes through publishAs() because publish() would replace both the offset and a size of
        // zero.
        CPlayer p(false, false, nullptr, publishAs("odd", document, t));
        ASSERT_NE(p.getDevice(), nullptr) << c.name;
        // With the right offset, a size reaching beyond the file still loads the one scene. A
        // wrong offset or a zero size gives a document without scenes and no current scene
        // manager, but a device in either case.
        const bool readable = c.offset == 0 && c.size != 0;
        EXPECT_EQ(p.getDocument()->getSceneCount(), readable ? 1u : 0u) << c.name;
        EXPECT_EQ(p.getCurrentSceneManager() != nullptr, readable) << c.name;
    }
}

#ifndef _WIN32
// (Windows always has a display to open a window on.)
TEST_F(Player, WithoutADisplayThereIsNoDeviceAndRunReturns)
{
    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv(), because the pointer from getenv() refers to the environment that
    // is about to change.
    const std::string saved = display ? display : "";
    // This changes the environment of the whole test process, so the old value is put back at the
    // end, after the player has been destroyed.
    unsetenv("DISPLAY");
    {
        // Nothing appended: the defaults ask for a 640 x 480 window.
        testsupport::writeFile(dir.file("bare"), std::vector<u8>(100, 1));
        CPlayer p(false, false, nullptr, dir.file("bare"));
        // A file without a trailer does not ask for the null driver the other tests use, so here a
        // real window is needed and cannot be had.
        EXPECT_EQ(p.getDevice(), nullptr);
        EXPECT_EQ(p.getTrailer().windowWidth, 640);
        EXPECT_NE(p.getDeviceFailure().find("DISPLAY"), std::string::npos);
        // Must simply return: without a device there is nothing to draw and no loop to run.
        p.run();
    }
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
}
#endif

// Capture mode on the null driver: engine time and the real-time clock move by the step per frame,
// replayed input drives the default camera exactly, and input from anywhere else is ignored.
TEST_F(Player, CaptureStepsTimeAndReplaysInputThroughTheCameraRoute)
{
    player::SCaptureSettings capture;
    capture.enabled = true;
    capture.frames = 5;
    capture.stepMilliseconds = 40;
    std::string error;
    u32 line = 0;
    // Each line of an input script is a frame number, then the device, the action and what it
    // applies to. On failure, `line` and `error` tell where and why.
    ASSERT_TRUE(player::parseEventScript("1 key down Up\n3 key up Up\n", capture.events, line, error));
    CPlayer p(false, false, nullptr, publish(documentBytes({{"A", 0}})), capture);
    ASSERT_NE(p.getDevice(), nullptr);
    EXPECT_EQ(p.getDevice()->getTimer()->getTime(), 0u);
    // Both clocks are already under the capture's control before the first frame: engine time at
    // zero, the real-time clock at a fixed constant, so results do not depend on when the test
    // runs.
    EXPECT_EQ(velk::getRealTime(p.getDevice()->getTimer()), CPlayer::CAPTURE_REAL_TIME_START);

    // What does not come from the script never reaches the scene, Escape included.
    p.getDevice()->postEventFromUser(key(KEY_ESCAPE, true));
    // If these two got through, Escape would end the capture before its fifth frame, and the early
    // Up would carry the camera further than the script asks for.
    p.getDevice()->postEventFromUser(key(KEY_UP, true));

    scene::ICameraSceneNode* camera = p.getCurrentSceneManager()->getActiveCamera();
    p.run();
    EXPECT_EQ(p.getCapturedFrameCount(), 5u);
    EXPECT_EQ(p.getExitCode(), 0);
    // Five frames have only four steps between them: the first is drawn at time 0 and the last at
    // 160 ms.
    EXPECT_EQ(p.getDevice()->getTimer()->getTime(), 4u * 40u);
    EXPECT_EQ(velk::getRealTime(p.getDevice()->getTimer()), CPlayer::CAPTURE_REAL_TIME_START + 4u * 40u);
    // Held from frame 1 to frame 3: two steps of 40 ms at 0.5 units per ms from the default position
    // towards the default target.
    const core::vector3df expected =
        core::vector3df(10, 20, 30) +
        (core::vector3df(0, 20, 0) - core::vector3df(10, 20, 30)).normalize() * 40.f;
    // The direction is (-10, 0, -30) scaled to length 1, about (-0.316, 0, -0.949), so 40 units
    // lead to roughly (-2.65, 20, -7.95). That lies beyond the default target, which is only 31.6
    // units away.
    const core::vector3df position = camera->getPosition();
    EXPECT_NEAR(position.X, expected.X, 1e-3f);
    EXPECT_NEAR(position.Y, expected.Y, 1e-3f);
    EXPECT_NEAR(position.Z, expected.Z, 1e-3f);
}

#ifndef _WIN32
// (On Windows the pointer is the system's, moved by the engine's cursor control over the player's window,
// which the null device does not open.)
TEST_F(Player, ReplayedEscapeEndsTheCaptureAndThePointerIsVirtual)
{
    player::SCaptureSettings capture;
    capture.enabled = true;
    capture.frames = 10;
    std::string error;
    u32 line = 0;
    // The move goes 100 pixels right of the centre and 30 above it; the button press after it in
    // the same frame does not hinder the turn.
    ASSERT_TRUE(player::parseEventScript("1 mouse move 250 10\n1 mouse down left\n3 key down Escape\n",
                                         capture.events, line, error));
    CPlayer p(false, false, nullptr, publish(documentBytes({{"A", 0}})), capture);
    ASSERT_NE(p.getDevice(), nullptr);
    // The pointer starts in the middle of the 300 x 80 window.
    EXPECT_EQ(p.getDevice()->getCursorControl()->getPosition(), core::position2d<s32>(150, 40));
    scene::ICameraSceneNode* camera = p.getCurrentSceneManager()->getActiveCamera();
    // Taken before run(), as a unit vector, so the dot product further down is the cosine of the
    // angle turned.
    const core::vector3df before = (camera->getTarget() - camera->getPosition()).normalize();
    p.run();
    // Frames 0, 1 and 2 were drawn; Escape at the start of frame 3 closed the window.
    EXPECT_EQ(p.getCapturedFrameCount(), 3u);
    // The move to the right turned the first-person camera, which then centred the pointer again.
    const core::vector3df after = (camera->getTarget() - camera->getPosition()).normalize();
    // A cosine below 0.99 means a turn of more than about 8 degrees, far more than rounding could
    // produce.
    EXPECT_LT(before.dotProduct(after), 0.99f);
    EXPECT_EQ(p.getDevice()->getCursorControl()->getPosition(), core::position2d<s32>(150, 40));
}
#endif

TEST_F(Player, RealTimeClockIsTheTimersOutsideACapture)
{
    CPlayer p(false, false, nullptr, publish(documentBytes({{"A", 0}})));
    ASSERT_NE(p.getDevice(), nullptr);
    EXPECT_FALSE(velk::isCaptureClockRunning());
    const u32 before = p.getDevice()->getTimer()->getRealTime();
    const u32 now = velk::getRealTime(p.getDevice()->getTimer());
    // Checked before the subtraction below, which is unsigned and would wrap to a huge number if
    // `now` were smaller. The upper bound of a minute leaves room for a busy machine.
    EXPECT_GE(now, before);
    EXPECT_LE(now - before, 60000u);
}

// A behaviour of some other type id that offers the camera controllers' mouse option among its
// attributes: only the controllers themselves are asked.
class ControllerStandIn : public scene::ISceneNodeAnimator
{
public:
    // The type id is free to choose, so the object can claim to be something other than the
    // controllers while still offering their option.
    ControllerStandIn(s32 type, bool lookOnlyWhenMouseDown)
        : m_type(type), m_lookOnlyWhenMouseDown(lookOnlyWhenMouseDown)
    {
    }
    void animateNode(scene::ISceneNode*, u32) override {}
    // Has no copy to offer, which suffices here because the animator is only attached to a camera
    // that is never cloned.
    scene::ISceneNodeAnimator* createClone(scene::ISceneNode*, scene::ISceneManager*) override
    {
        return nullptr;
    }
    scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<scene::ESCENE_NODE_ANIMATOR_TYPE>(m_type);
    }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const override
    {
        out->addBool("LookOnlyWhenMouseDown", m_lookOnlyWhenMouseDown);
    }

private:
    s32 m_type;
    bool m_lookOnlyWhenMouseDown;
};

// Adds scenes whose content the test decides, for cases where an empty scene with its default
// camera is not enough.
class PlayerScenes : public Player
{
protected:
    // Scene "A" with the nodes `fill` adds, then scene "B" without nodes; `startScene` is entered first.
    std::string publishWith(const std::function<void(scene::ISceneManager*)>& fill, s32 startScene = 0)
    {
        IrrlichtDevice* device = testsupport::createNullDevice();
        velk::CVelkDocument* doc = new velk::CVelkDocument(device, nullptr);
        for (const char* name : {"A", "B"})
        {
            velk::CVelkScene* scene = doc->createScene(velk::VST_3D);
            scene->setName(name);
            // Runs while the document is being authored, before it is serialized. Pointers to
            // nodes made in `fill` are dead once publishWith() returns. Scene B stays empty and
            // thus gets a first-person camera when entered.
            if (std::string(name) == "A")
                fill(scene->getSceneManager());
            doc->addScene(scene);
            scene->drop();
        }
        doc->setStartSceneIndex(startScene);
        velk::CVelkSerializer out;
        doc->serialize(out);
        doc->drop();
        device->drop();
        return publish(out.getBytes());
    }

    // The parent takes its own reference when the node is constructed, so dropping the creation
    // reference leaves the parent as owner and the returned pointer is borrowed. The active flag
    // is what the player looks at when it picks a camera on entering the scene.
    static velk::CVelkCameraSceneNode* addCamera(scene::ISceneManager* smgr, scene::ISceneNode* parent,
                                                 s32 id, bool active)
    {
        velk::CVelkCameraSceneNode* camera = new velk::CVelkCameraSceneNode(parent, smgr, id);
        camera->setActive(active);
        camera->drop();
        return camera;
    }

    // A static mesh node whose document mesh has `triangles` triangles.
    static velk::CVelkMeshSceneNode* addMeshNode(scene::ISceneManager* smgr, s32 id, u32 triangles,
                                                 bool collision)
    {
        velk::CVelkMeshSceneNode* node =
            new velk::CVelkMeshSceneNode(nullptr, smgr->getRootSceneNode(), smgr, id);
        // The root node already holds the new node, so it stays valid after this.
        node->drop();
        node->setCollision(collision);
        // Zero triangles means a node with no mesh at all, not one with an empty mesh.
        if (triangles == 0)
            return node;
        scene::SMesh* mesh = new scene::SMesh();
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        for (u32 t = 0; t < triangles; ++t)
        {
            // Triangle t has its corners at (t, 0, 0), (t, 0, 1) and (t + 1, 0, 0), so they form a
            // row along X in the plane y = 0. Two of them span x from 0 to 2 and z from 0 to 1,
            // which the collision test relies on; the order of the corners makes them face up.
            const f32 x = static_cast<f32>(t);
            buffer->Vertices.push_back(video::S3DVertex(x, 0, 0, 0, 1, 0, video::SColor(0xFFFFFFFF), 0, 0));
            buffer->Vertices.push_back(video::S3DVertex(x, 0, 1, 0, 1, 0, video::SColor(0xFFFFFFFF), 0, 1));
            buffer->Vertices.push_back(
                video::S3DVertex(x + 1, 0, 0, 0, 1, 0, video::SColor(0xFFFFFFFF), 1, 0));
            // Indices are 16 bits wide, so a mesh made here can have at most 21845 triangles
            // before t * 3 + k no longer fits.
            for (u16 k = 0; k < 3; ++k)
                buffer->Indices.push_back(static_cast<u16>(t * 3 + k));
        }
        // The buffer's box comes first, because the mesh's box further down is put together from
        // those of its buffers.
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
        mesh->recalculateBoundingBox();
        // The node has to have the mesh before the local reference is dropped on the next line.
        node->setOwnedMesh(mesh);
        mesh->drop();
        return node;
    }
};

TEST_F(PlayerScenes, StartCameraIsTheFirstActiveProductCameraInSearchOrder)
{
    const std::string path = publishWith(
        [](scene::ISceneManager* smgr)
        {
            scene::ISceneNode* root = smgr->getRootSceneNode();
            // This camera comes first but is not active, so it must be passed over. The search
            // goes down into children before it moves to the next sibling: camera 3 below the lamp
            // is reached before camera 2, although 2 is nearer to the root.
            addCamera(smgr, root, 1, false);
            velk::CVelkLightSceneNode* lamp =
                new velk::CVelkLightSceneNode(root, smgr, 10, {}, video::SColorf(1, 1, 1, 1), 100);
            lamp->drop();
            addCamera(smgr, lamp, 3, true);
            addCamera(smgr, root, 2, true);
        },
        1);
    CPlayer p(false, false, nullptr, path);
    EXPECT_FALSE(p.getDevice()->getCursorControl()->isVisible()) << "scene B has a first-person camera";

    // Scene B was entered first and hid the cursor, so this switch also proves that the cursor is
    // shown again for a scene that does not steer by the mouse.
    p.switchToScene("A");
    scene::ISceneManager* a = p.getCurrentSceneManager();
    scene::ICameraSceneNode* camera = a->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getID(), 3);
    EXPECT_EQ(camera->getType(), velk::VNT_CAMERA);
    EXPECT_TRUE(camera->getTargetAndRotationBinding());
    EXPECT_EQ(cameraCount(a), 0u) << "no first-person camera was added";
    EXPECT_TRUE(p.getDevice()->getCursorControl()->isVisible());
}

TEST_F(PlayerScenes, CameraControllersThatSteerByMouseHideTheCursor)
{
    CPlayer p(
        false, false, nullptr,
        publishWith([](scene::ISceneManager* smgr) { addCamera(smgr, smgr->getRootSceneNode(), 1, true); }));
    scene::ICameraSceneNode* camera = p.getCurrentSceneManager()->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    struct Case
    {
        s32 type;
        bool lookOnlyWhenMouseDown;
        bool visible;
    };
    // Only a controller that captures the cursor hides it; one that looks while the button is held
    // needs the pointer to be seen.
    const Case cases[] = {
        {105, true, true}, {105, false, false}, {104, true, true}, {104, false, false}, {106, false, true}};
    for (const Case& c : cases)
    {
        // The same camera serves for all the cases, so the controller of the previous one has to
        // go first.
        camera->removeAnimators();
        scene::ISceneManager* smgr = p.getCurrentSceneManager();
        gui::ICursorControl* cursor = p.getDevice()->getCursorControl();
        scene::ISceneNodeAnimator* controller = nullptr;
        if (c.type == 104)
        {
            auto* fps = new velk::CVelkAnimatorCameraFPS(smgr, cursor);
            fps->setLookOnlyWhenMouseDown(c.lookOnlyWhenMouseDown);
            controller = fps;
        }
        else if (c.type == 105)
        {
            auto* viewer = new velk::CVelkAnimatorCameraModelViewer(smgr, cursor);
            viewer->setLookOnlyWhenMouseDown(c.lookOnlyWhenMouseDown);
            controller = viewer;
        }
        else
            controller = new ControllerStandIn(c.type, c.lookOnlyWhenMouseDown);
        camera->addAnimator(controller);
        // The camera holds its own reference after addAnimator().
        controller->drop();
        // Cursor visibility is decided when a scene is entered, so the new controller counts only
        // after leaving and coming back. Scene B hides the cursor, so a visible result means that
        // entering A showed it again.
        p.switchToScene("B");
        p.switchToScene("A");
        EXPECT_EQ(p.getDevice()->getCursorControl()->isVisible(), c.visible)
            << c.type << " " << c.lookOnlyWhenMouseDown;
    }
}

TEST_F(PlayerScenes, WorldSelectorHoldsTheStaticMeshesThatCollide)
{
    CPlayer p(false, false, nullptr,
              publishWith(
                  [](scene::ISceneManager* smgr)
                  {
                      addMeshNode(smgr, 1, 100, true);
                      addMeshNode(smgr, 2, 10, true);
                      addMeshNode(smgr, 3, 5, false);
                      addMeshNode(smgr, 4, 0, true);
                      velk::CVelkSkyBoxSceneNode* sky =
                          new velk::CVelkSkyBoxSceneNode(smgr->getRootSceneNode(), smgr, 5);
                      sky->drop();
                  }));
    scene::IMetaTriangleSelector* world = p.getCurrentWorldSelector();
    ASSERT_NE(world, nullptr);
    // Only nodes 1 and 2 count: 100 + 10. Node 3 has collision switched off, node 4 has no mesh,
    // and the sky box is no part of the world.
    EXPECT_EQ(world->getTriangleCount(), 110);

    scene::ISceneManager* smgr = p.getCurrentSceneManager();
    scene::ITriangleSelector* big = smgr->getSceneNodeFromId(1)->getTriangleSelector();
    scene::ITriangleSelector* small = smgr->getSceneNodeFromId(2)->getTriangleSelector();
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    // A mesh of 100 triangles gets an octree selector and one of 10 a plain one, so the limit lies
    // somewhere between. The class is recognised by its type name because the interface does not
    // tell which kind it is.
    EXPECT_NE(std::string(typeid(*big).name()).find("Octree"), std::string::npos);
    EXPECT_EQ(std::string(typeid(*small).name()).find("Octree"), std::string::npos);
    EXPECT_EQ(smgr->getSceneNodeFromId(3)->getTriangleSelector(), nullptr);
    EXPECT_EQ(smgr->getSceneNodeFromId(5)->getTriangleSelector(), nullptr);
}

TEST_F(PlayerScenes, NodesStandInTheirPlacesBeforeTheFirstFrame)
{
    // What runs in the first frame (a game character seeking its enemy) reads other nodes' places.
    CPlayer p(false, false, nullptr,
              publishWith(
                  [](scene::ISceneManager* smgr)
                  {
                      scene::ISceneNode* parent = addMeshNode(smgr, 1, 0, false);
                      parent->setPosition({100, 0, 0});
                      scene::ISceneNode* child = addMeshNode(smgr, 2, 0, false);
                      // Moves the child from the root to `parent`; the position set next is
                      // relative to that parent.
                      parent->addChild(child);
                      child->setPosition({0, 5, 7});
                  }));
    scene::ISceneManager* smgr = p.getCurrentSceneManager();
    // run() is not called, so loading or entering the scene must have computed the absolute
    // positions: (100, 0, 0) + (0, 5, 7). Without that, a child would still report a place that
    // ignores its parent.
    EXPECT_EQ(smgr->getSceneNodeFromId(2)->getAbsolutePosition(), core::vector3df(100, 5, 7));
}

// The player's script functions and handlers, driven the way the device drives them.
class PlayerScripts : public PlayerScenes
{
protected:
    // The fixed file name lets tests expect "main.nut" in error messages. Another call overwrites
    // the file, so a player must be made from one script before the next is written.
    std::string scriptFile(const std::string& text)
    {
        const std::string path = dir.file("main.nut");
        testsupport::writeFile(path, std::vector<u8>(text.begin(), text.end()));
        return path;
    }

    // The text form of a script expression, evaluated in the player's engine.
    static std::string evaluate(CPlayer& p, const std::string& expression)
    {
        velk::CSquirrelScriptEngine* engine = p.getScriptEngine();
        // The expression is stored in a root table slot by running a small script, and the slot is
        // then read through the VM. The `<-` operator creates the slot or replaces the value of
        // the previous call.
        if (!engine->executeScript(("__result <- " + expression + ";").c_str()))
            return "<failed>";
        HSQUIRRELVM vm = engine->getVM();
        // The stack height is saved here and restored at the end, which removes the table, the
        // value and its text form in one go.
        const SQInteger top = sq_gettop(vm);
        sq_pushroottable(vm);
        sq_pushstring(vm, "__result", -1);
        sq_rawget(vm, -2);
        std::string text = "null";
        // A null value, like a slot that could not be read as text, must not be handed to the
        // conversion; it keeps the preset "null".
        if (sq_gettype(vm, -1) != OT_NULL)
        {
            sq_tostring(vm, -1);
            const SQChar* value = "";
            sq_getstring(vm, -1, &value);
            // Copied at once: the characters belong to the VM and may be gone when the stack is
            // cut back below.
            text = value;
        }
        sq_settop(vm, top);
        return text;
    }

    static SEvent mouse(EMOUSE_INPUT_EVENT kind)
    {
        SEvent e{};
        e.EventType = EET_MOUSE_INPUT_EVENT;
        e.MouseInput.Event = kind;
        return e;
    }

    // A capture of `count` frames whose input comes from an input script.
    static player::SCaptureSettings frames(u32 count, const std::string& input = "")
    {
        player::SCaptureSettings capture;
        capture.enabled = true;
        capture.frames = count;
        std::string error;
        u32 line = 0;
        // A fatal assertion is not possible in a function that returns a value, so a bad script is
        // reported here and the capture is still returned.
        EXPECT_TRUE(player::parseEventScript(input, capture.events, line, error)) << error;
        return capture;
    }
};

TEST_F(PlayerScripts, HandlersGetKeysButtonsAndFrames)
{
    // Handlers are registered by function name, and an empty name removes the registration. The
    // frame handler reads `stopAtTwo`, so the text of the case, which defines it, has to be put in
    // front.
    const std::string handlers = R"(
        seen <- "";
        function down(k) { seen += "d" + k + " "; }
        function up(k) { seen += "u" + k + " "; }
        function press(b) { seen += "p" + b + " "; }
        function release(b) { seen += "r" + b + " "; }
        frames <- 0;
        function frame() { frames++; if (frames == 2 && stopAtTwo) zqbRegisterOnFrameEvent(""); }
        zqbRegisterKeyDownEvent("down");
        zqbRegisterKeyUpEvent("up");
        zqbRegisterMouseDownEvent("press");
        zqbRegisterMouseUpEvent("release");
        zqbRegisterOnFrameEvent("frame");
    )";
    // Expected values follow from the replay. Buttons are numbered 0 left, 1 right, 2 middle;
    // moves and the wheel have no handler and leave no trace. Escape in frame 1 ends the run after
    // frame 0, so one frame is drawn and one frame call made. In the last case the handler removes
    // itself in its second call while drawing goes on to four.
    const struct
    {
        const char* setup;
        const char* input;
        const char* seen;
        const char* frameCalls;
        u32 framesDrawn;
    } cases[] = {
        {"stopAtTwo <- false;",
         "0 key down 65\n0 key up 65\n0 mouse down left\n0 mouse up right\n0 mouse up middle\n"
         "0 mouse move 10 10\n0 mouse wheel 1\n1 mouse down middle\n",
         "d65 u65 p0 r1 r2 p2 ", "4", 4},
        // Escape closes at once while close-on-escape is set, and the script never sees it.
        {"stopAtTwo <- false;", "1 key down 27\n", "", "1", 1},
        {"stopAtTwo <- false; zqbSetCloseOnEscapePressed(false);", "1 key down 27\n2 key up 27\n", "d27 u27 ",
         "4", 4},
        {"stopAtTwo <- true;", "", "", "2", 4},
    };
    const std::string path = publish(documentBytes({{"A", 0}}));
    for (const auto& c : cases)
    {
        const std::string script = scriptFile(std::string(c.setup) + handlers);
        CPlayer p(false, false, script.c_str(), path, frames(4, c.input));
        ASSERT_NE(p.getScriptEngine(), nullptr);
        p.run();
        EXPECT_EQ(p.getCapturedFrameCount(), c.framesDrawn) << c.setup << c.input;
        // The engine still works after run() has returned, so the script's variables can be read
        // then.
        EXPECT_EQ(evaluate(p, "seen"), c.seen) << c.setup << c.input;
        EXPECT_EQ(evaluate(p, "frames"), c.frameCalls) << c.setup << c.input;
    }
}

TEST_F(PlayerScripts, RunawayAndFailingHandlersLeaveThePlayerRunning)
{
    const std::string script = scriptFile(R"(
        frames <- 0;
        function spin() { frames++; if (frames == 2) while (true) {} }
        function fail(k) { throw "bad key " + k; }
        zqbRegisterOnFrameEvent("spin");
        zqbRegisterKeyDownEvent("fail");
    )");
    // Thirty equal errors in one frame would nearly fill the console if each were reported in
    // full, which is what the counts below rule out.
    std::string input;
    for (int i = 0; i < 30; ++i)
        input += "0 key down 66\n";
    CPlayer p(true, false, script.c_str(), publish(documentBytes({{"A", 0}})), frames(5, input));
    // Must be set before run(), where the endless loop starts; it is kept short because the test
    // waits for it to run out.
    p.getScriptEngine()->setTimeBudget(100);
    p.run();
    EXPECT_EQ(p.getCapturedFrameCount(), 5u);
    // Stopped on the second frame and no longer called.
    EXPECT_EQ(evaluate(p, "frames"), "2");
    // The two kinds of failure are treated differently: a handler that overran its time loses its
    // registration, while one that merely threw keeps it and is called for the next key.
    EXPECT_TRUE(p.getScriptHandlers().frame.empty());
    EXPECT_EQ(p.getScriptHandlers().keyDown, "fail");
    const std::vector<std::string> lines = consoleLines(p);
    auto count = [&](const std::string& text)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // Of the thirty errors only the first is printed in full; later ones are summed up in a line
    // giving the count.
    EXPECT_EQ(count("AN ERROR HAS OCCURED [bad key 66]"), 1);
    EXPECT_EQ(count("The last script error happened again, 10 times so far"), 1);
    EXPECT_EQ(count("The script function spin ran too long and no longer gets events"), 1);
}

// A script that overflows its stack, takes a gigabyte a frame, or logs a line of a million characters
// leaves the player running: each error is reported with its text, the long line comes in linear
// time and the console keeps its end.
TEST_F(PlayerScripts, StackMemoryAndLongLinesLeaveThePlayerRunning)
{
    const std::string path = publish(documentBytes({{"A", 0}}));
    auto count = [](const std::vector<std::string>& lines, const std::string& text)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    {
        // Run from a frame handler, so that the time budget can be long enough for filling the stack
        // on a busy machine under a sanitizer.
        const std::string script = scriptFile("function r(n) { return 1 + r(n + 1); }\n"
                                              "function frame() { zqbRegisterOnFrameEvent(\"\"); r(0); }\n"
                                              "zqbRegisterOnFrameEvent(\"frame\");\n");
        CPlayer p(true, false, script.c_str(), path, frames(2));
        // The budget must be generous here, otherwise the recursion would be stopped for taking
        // too long before it could fill the stack. The handler removes itself before recursing, so
        // the overflow happens once.
        p.getScriptEngine()->setTimeBudget(120000);
        p.run();
        EXPECT_EQ(p.getCapturedFrameCount(), 2u);
        EXPECT_EQ(p.getScriptEngine()->getLastError().describe(),
                  dir.file("main.nut") + " line 1: stack overflow");
        const std::vector<std::string> lines = consoleLines(p);
        // The console's 31 lines show the end of the report: the levels below the cut, the locals.
        EXPECT_EQ(count(lines, " more levels"), 1);
        EXPECT_GE(count(lines, "[n] "), 5);
    }
    // 1 << 26 is 67,108,864 slots, which at 16 bytes each is 1 GiB, twice the 512 MB allowed.
    // Doubling "y" twenty times gives 1,048,576 characters for the property name that ends up in
    // the console line.
    const std::string script = scriptFile(R"(
        kept <- [];
        frames <- 0;
        function frame() { frames++; kept.push(array(1 << 26)); }
        zqbRegisterOnFrameEvent("frame");
        local name = "y";
        for (local i = 0; i < 20; i++) name += name;
        zqbSetSceneNodeProperty(zqbGetRootSceneNode(), name + "end", 1);
    )");
    CPlayer p(true, false, script.c_str(), path, frames(3));
    p.run();
    EXPECT_EQ(p.getCapturedFrameCount(), 3u);
    // Running out of memory does not cost a handler its registration: it is called in all three
    // frames, though the error is printed once.
    EXPECT_EQ(evaluate(p, "frames"), "3");
    const std::vector<std::string> lines = consoleLines(p);
    EXPECT_EQ(count(lines, "AN ERROR HAS OCCURED [out of memory]"), 1);
    EXPECT_EQ(count(lines, "The script used more than 512 MB of memory and was stopped"), 1);
    const auto property = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("...yyy", 0) == 0; });
    ASSERT_NE(property, lines.end());
    // A long line is cut to 1000 characters, the leading "..." included, so 997 characters of the
    // original's end remain, and "end" is among them.
    EXPECT_EQ(property->size(), 1000u);
    EXPECT_EQ(property->substr(property->size() - 3), "end");
}

TEST_F(PlayerScripts, StartupErrorsReachStandardErrorWithFileAndLine)
{
    const std::string path = publish(documentBytes({{"A", 0}}));
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"local a = 1;\nlocal b = ;\n", "main.nut line 2 column "},
        {"local a = 1;\n\nthrow \"stop\";\n", "main.nut line 3: stop"},
    };
    for (const auto& c : cases)
    {
        const std::string script = scriptFile(c.text);
        // Capturing starts before the player is made because its constructor runs the script.
        testing::internal::CaptureStderr();
        CPlayer p(true, false, script.c_str(), path);
        const std::string err = testing::internal::GetCapturedStderr();
        // dir.file() puts the directory in front of the expected text, which yields the full
        // script path followed by the line information.
        EXPECT_NE(err.find("ostrilo-player: script error in " + dir.file(c.expected)), std::string::npos)
            << err;
        EXPECT_FALSE(consoleLines(p).empty());
    }
}

TEST_F(PlayerScripts, CameraConversionsAndCollisions)
{
    // fabs() keeps a hit at minus zero from printing as "-0.00"; the floor lies at y = 0, where
    // either sign can come out.
    const std::string script = scriptFile(R"(
        function hitText(h)
        {
            return h == null ? "none" : format("%.2f %.2f %.2f", h.x, fabs(h.y), h.z);
        }
    )");
    CPlayer p(false, false, script.c_str(),
              publishWith(
                  [](scene::ISceneManager* smgr)
                  {
                      velk::CVelkMeshSceneNode* floor = addMeshNode(smgr, 1, 2, true);
                      floor->setName("floor");
                      // Not active, so the scene still starts with a default camera and "spare" is
                      // left for the script to switch to.
                      addCamera(smgr, smgr->getRootSceneNode(), 7, false)->setName("spare");
                  }),
              frames(1));
    // One frame: the camera's matrices and the nodes' boxes are where drawing put them.
    p.run();
    scene::ISceneManager* smgr = p.getCurrentSceneManager();
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(evaluate(p, "zqbGetActiveCamera() != null"), "true");
    const core::vector3df target = camera->getTarget();
    char call[128];
    std::snprintf(call, sizeof call, "zqbGet2DPosFrom3DPos(%f, %f, %f)", target.X, target.Y, target.Z);
    // The point a camera looks at projects to the middle of the window, and 300 x 80 halves to
    // (150, 40).
    EXPECT_EQ(evaluate(p, call), "(150, 40, 0)");
    // Too few numbers give null, not a script error.
    EXPECT_EQ(evaluate(p, "zqbGet2DPosFrom3DPos(0, 20)"), "null");
    EXPECT_EQ(evaluate(p, "zqbGet3DPosFrom2DPos(150, 40) instanceof vector3d"), "true");

    // Front faces only: the floor's triangles face up.
    const struct
    {
        // The point (0.25, 0.25) lies within the floor's first triangle. The line counts as a
        // segment: from y = 5 to y = 1 it stops above the floor and misses. Going up from below it
        // meets the back of the triangle and also misses. For the box test, (0.5, 0.5) is inside
        // the floor's extent and (9, 9) well outside.
        const char* call;
        const char* result;
    } cases[] = {
        {"hitText(zqbGetCollisionPointOfWorldWithLine(0.25, 5, 0.25, 0.25, -5, 0.25))", "0.25 0.00 0.25"},
        {"hitText(zqbGetCollisionPointOfWorldWithLine(0.25, -5, 0.25, 0.25, 5, 0.25))", "none"},
        {"hitText(zqbGetCollisionPointOfWorldWithLine(0.25, 5, 0.25, 0.25, 1, 0.25))", "none"},
        {"hitText(zqbGetCollisionPointOfWorldWithLine(0.25, 5, 0.25, 0.25, -5))", "none"},
        {"zqbDoesLineCollideWithBoundingBoxOfSceneNode(zqbGetSceneNodeFromName(\"floor\"), 0.5, 5, 0.5, 0.5, "
         "-5, 0.5)",
         "true"},
        {"zqbDoesLineCollideWithBoundingBoxOfSceneNode(zqbGetSceneNodeFromName(\"floor\"), 9, 5, 9, 9, -5, "
         "9)",
         "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(p, c.call), c.result) << c.call;

    // Cameras change at once; other nodes are not cameras.
    ASSERT_TRUE(
        p.getScriptEngine()->executeScript("zqbSetActiveCamera(zqbGetSceneNodeFromName(\"floor\"));"));
    // Asking for a node that is no camera is no script error; the request is ignored and the old
    // camera stays.
    EXPECT_EQ(smgr->getActiveCamera(), camera);
    ASSERT_TRUE(
        p.getScriptEngine()->executeScript("zqbSetActiveCamera(zqbGetSceneNodeFromName(\"spare\"));"));
    EXPECT_EQ(smgr->getActiveCamera(), smgr->getSceneNodeFromName("spare"));

    // Copies join the parent of their source.
    const u32 before = smgr->getRootSceneNode()->getChildren().size();
    EXPECT_EQ(evaluate(p, "zqbCloneSceneNode(zqbGetSceneNodeFromName(\"floor\")) != null"), "true");
    EXPECT_EQ(smgr->getRootSceneNode()->getChildren().size(), before + 1);
    // Cloning this camera node gives null, unlike the mesh node above.
    EXPECT_EQ(evaluate(p, "zqbCloneSceneNode(zqbGetSceneNodeFromName(\"spare\"))"), "null");

    // A node kept across a scene switch is no node of the scene shown.
    ASSERT_TRUE(p.getScriptEngine()->executeScript(
        "kept <- zqbGetSceneNodeFromName(\"floor\"); zqbSwitchToScene(\"B\");"));
    // The switch has taken effect by the time the script call returns, with no frame in between.
    EXPECT_NE(p.getCurrentSceneManager(), smgr);
    // `kept` still refers to the floor in scene A, and the same line hit its box while that scene
    // was shown. The script functions accept only nodes of the current scene, so the answer is now
    // null, neither true nor false.
    EXPECT_EQ(evaluate(p, "zqbDoesLineCollideWithBoundingBoxOfSceneNode(kept, 0.5, 5, 0.5, 0.5, -5, 0.5)"),
              "null");
    EXPECT_EQ(evaluate(p, "zqbCloneSceneNode(kept)"), "null");
    // Scene B has no meshes, so its world selector finds nothing on the line that hit the floor in
    // scene A.
    EXPECT_EQ(evaluate(p, "hitText(zqbGetCollisionPointOfWorldWithLine(0.25, 5, 0.25, 0.25, -5, 0.25))"),
              "none");
}
} // namespace
