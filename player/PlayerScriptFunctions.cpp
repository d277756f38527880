/*
 * Gives a presentation's scripts their way to steer the player: cloning nodes, setting event
 * handlers, switching scenes, drawing in 2D, cameras and picking. A function typically wraps the
 * VM in a CScriptCall, checks the player and the argument count, then works on the player's
 * device, current scene or handler names. Returning 1 hands the pushed value to the script, while
 * 0 gives it null, so a refused call raises no script error. The table at the end binds the
 * functions to an engine by name.
 */
#include "player/CPlayer.h"
#include "velklib/engine/FrontFacingCollision.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/nodes/NodeTypes.h"
#include "velklib/scripting/SceneNodeScriptFunctions.h"

#include <string>
#include <unordered_set>

using namespace irr;

namespace player
{
namespace
{

// The player's functions reach the one player of the process; without it (or its device) they do
// nothing.
CPlayer* player()
{
    CPlayer* current = getPlayer();
    // A player without a device counts as no player, so callers that pass this test can use
    // getDevice() without checking it again.
    return current && current->getDevice() ? current : nullptr;
}

// A node of the player's current scene, or null.
scene::ISceneNode* nodeArgument(const velk::CScriptCall& call, u32 index)
{
    // A missing argument gives null, the same answer as a node that is not found.
    if (index >= call.count())
        return nullptr;
    // The caller must have tested player() already. The script's pointer is only looked up in the
    // current scene here, not used as a node.
    return velk::findNodeInScene(player()->getCurrentSceneManager(), call.pointer(index));
}

SQInteger zqbCloneSceneNode(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || call.count() != 1)
        return 0;
    scene::ISceneNode* node = nodeArgument(call, 0);
    // The root has no parent to hold a copy.
    if (!node || !node->getParent())
        return 0;
    // With null for both arguments Irrlicht puts the copy under the node's own parent and in the
    // same scene manager. The parent then holds the reference, so there is nothing to drop here.
    scene::ISceneNode* copy = node->clone(nullptr, nullptr);
    // Irrlicht's default clone() returns null, which is what a node type without its own copying
    // gives.
    if (!copy)
        return 0;
    call.engine().pushUserPointer(copy);
    return 1;
}

// The member pointer picks which handler string is overwritten, so the five register functions
// share this body. A later registration replaces the earlier one, and a call without arguments
// leaves it as it was.
SQInteger registerHandler(HSQUIRRELVM vm, std::string SScriptHandlers::*handler)
{
    velk::CScriptCall call(vm);
    if (player() && call.count() >= 1)
        player()->getScriptHandlers().*handler = call.text(0);
    return 0;
}

SQInteger zqbRegisterKeyDownEvent(HSQUIRRELVM vm)
{
    return registerHandler(vm, &SScriptHandlers::keyDown);
}

SQInteger zqbRegisterKeyUpEvent(HSQUIRRELVM vm)
{
    return registerHandler(vm, &SScriptHandlers::keyUp);
}

SQInteger zqbRegisterMouseDownEvent(HSQUIRRELVM vm)
{
    return registerHandler(vm, &SScriptHandlers::mouseDown);
}

SQInteger zqbRegisterMouseUpEvent(HSQUIRRELVM vm)
{
    return registerHandler(vm, &SScriptHandlers::mouseUp);
}

SQInteger zqbRegisterOnFrameEvent(HSQUIRRELVM vm)
{
    return registerHandler(vm, &SScriptHandlers::frame);
}

SQInteger zqbSwitchToScene(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (player() && call.count() >= 1)
    {
        // Done before the switch, so that nothing remembered about the old scene's nodes is
        // carried into the new one.
        call.engine().forgetCheckedNodes();
        player()->switchToScene(call.text(0).c_str());
    }
    return 0;
}

// Shared by both axis functions; the script gets null when the device has no cursor control.
SQInteger mousePosition(HSQUIRRELVM vm, bool x)
{
    velk::CScriptCall call(vm);
    gui::ICursorControl* cursor = player() ? player()->getDevice()->getCursorControl() : nullptr;
    if (!cursor)
        return 0;
    const core::position2di position = cursor->getPosition();
    call.engine().pushInteger(x ? position.X : position.Y);
    return 1;
}

SQInteger zqbGetMousePosX(HSQUIRRELVM vm)
{
    return mousePosition(vm, true);
}

SQInteger zqbGetMousePosY(HSQUIRRELVM vm)
{
    return mousePosition(vm, false);
}

// Takes arguments 1 to 4 as left, top, right and bottom; argument 0 is the colour or texture name.
// Values 10, 20, 110, 70 give a rectangle 100 wide and 50 high. Callers check for exactly five
// arguments first.
core::rect<s32> rectangleArgument(const velk::CScriptCall& call)
{
    return core::rect<s32>(call.integer(1), call.integer(2), call.integer(3), call.integer(4));
}

SQInteger zqbDrawColoredRectangle(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || !player()->isInFrameCallback() || call.count() != 5)
        return 0;
    // The cast keeps the bits, so a colour that is negative as a signed number still reads as
    // alpha, red, green, blue: 0x80FF0000 is half-transparent red.
    player()->getDevice()->getVideoDriver()->draw2DRectangle(video::SColor(static_cast<u32>(call.integer(0))),
                                                             rectangleArgument(call), nullptr);
    return 0;
}

// A texture file that could not be loaded is looked for once, not every frame.
std::unordered_set<std::string>& missingTextures()
{
    // Lives as long as the process and serves both texture functions, so a name that failed once
    // stays skipped even if its file appears later.
    static std::unordered_set<std::string> names;
    return names;
}

SQInteger drawTexture(HSQUIRRELVM vm, bool useAlpha)
{
    velk::CScriptCall call(vm);
    if (!player() || !player()->isInFrameCallback() || call.count() != 5)
        return 0;
    const std::string name = call.text(0);
    if (name.empty() || missingTextures().count(name))
        return 0;
    video::IVideoDriver* driver = player()->getDevice()->getVideoDriver();
    std::string error;
    video::ITexture* texture =
        velk::getTextureSafely(driver, player()->getDevice()->getFileSystem(), name.c_str(), error);
    if (!texture)
    {
        // The error text is dropped; from now on the name is turned away by the check above,
        // before any file access.
        missingTextures().insert(name);
        return 0;
    }
    const core::dimension2d<u32> size = texture->getSize();
    // The source is the whole image, so it is stretched to the target: a 64 by 64 texture drawn to
    // 10, 20, 110, 70 comes out 100 by 50.
    driver->draw2DImage(texture, rectangleArgument(call),
                        core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)),
                        nullptr, nullptr, useAlpha);
    return 0;
}

SQInteger zqbDrawTextureRectangle(HSQUIRRELVM vm)
{
    return drawTexture(vm, false);
}

SQInteger zqbDrawTextureRectangleWithAlpha(HSQUIRRELVM vm)
{
    return drawTexture(vm, true);
}

SQInteger zqbEndProgram(HSQUIRRELVM)
{
    // This asks the device to close; the running script still continues to its own end.
    if (player())
        player()->getDevice()->closeDevice();
    return 0;
}

SQInteger zqbSetCloseOnEscapePressed(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || call.count() != 1)
        return 0;
    // Set before the caption is updated, so the update runs with the new setting in place.
    player()->setCloseOnEscape(call.flag(0));
    player()->updateCaption(false);
    return 0;
}

SQInteger zqbSetCursorVisible(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    gui::ICursorControl* cursor = player() ? player()->getDevice()->getCursorControl() : nullptr;
    if (cursor && call.count() == 1)
        cursor->setVisible(call.flag(0));
    return 0;
}

SQInteger zqbSetActiveCamera(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || call.count() != 1)
        return 0;
    scene::ISceneNode* node = nodeArgument(call, 0);
    // static_cast checks nothing at run time, so the type test must come first. Another kind of
    // node leaves the active camera unchanged.
    if (node && (node->getType() == scene::ESNT_CAMERA || node->getType() == velk::VNT_CAMERA))
        player()->getCurrentSceneManager()->setActiveCamera(static_cast<scene::ICameraSceneNode*>(node));
    return 0;
}

SQInteger zqbGetActiveCamera(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    scene::ISceneManager* smgr = player() ? player()->getCurrentSceneManager() : nullptr;
    if (!smgr)
        return 0;
    call.engine().pushUserPointer(smgr->getActiveCamera());
    return 1;
}

SQInteger zqbGet3DPosFrom2DPos(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    scene::ISceneManager* smgr = player() ? player()->getCurrentSceneManager() : nullptr;
    if (!smgr || call.count() != 2)
        return 0;
    const core::line3df ray = smgr->getSceneCollisionManager()->getRayFromScreenCoordinates(
        core::position2di(call.integer(0), call.integer(1)), smgr->getActiveCamera());
    // The ray's end lies on the camera's far plane, not on an object under the cursor. A script
    // that wants a hit has to test a line towards this point.
    call.engine().pushVector3d(ray.end.X, ray.end.Y, ray.end.Z);
    return 1;
}

SQInteger zqbGet2DPosFrom3DPos(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    scene::ISceneManager* smgr = player() ? player()->getCurrentSceneManager() : nullptr;
    if (!smgr || call.count() != 3)
        return 0;
    const core::position2di screen = smgr->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(
        core::vector3df(call.number(0), call.number(1), call.number(2)), smgr->getActiveCamera());
    // The pixel position travels as a vector with z always 0, since one call returns one value.
    call.engine().pushVector3d(static_cast<f32>(screen.X), static_cast<f32>(screen.Y), 0.f);
    return 1;
}

// Reads the start point, then the end point, from six arguments beginning at `first`. Callers
// check the count: 1 + 6 = 7 when a node comes first, 6 when the line stands alone.
core::line3df lineArgument(const velk::CScriptCall& call, u32 first)
{
    return core::line3df(call.number(first), call.number(first + 1), call.number(first + 2),
                         call.number(first + 3), call.number(first + 4), call.number(first + 5));
}

SQInteger zqbDoesLineCollideWithBoundingBoxOfSceneNode(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || call.count() != 7)
        return 0;
    scene::ISceneNode* node = nodeArgument(call, 0);
    if (!node)
        return 0;
    // The box is aligned to the world axes, so the line must be in world coordinates, and a
    // rotated node can report a hit beside its visible shape. A miss gives false, an unknown node
    // null.
    call.engine().pushBool(node->getTransformedBoundingBox().intersectsWithLine(lineArgument(call, 1)));
    return 1;
}

SQInteger zqbGetCollisionPointOfWorldWithLine(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    scene::ISceneManager* smgr = player() ? player()->getCurrentSceneManager() : nullptr;
    scene::ITriangleSelector* world = player() ? player()->getCurrentWorldSelector() : nullptr;
    if (!smgr || !world || call.count() != 6)
        return 0;
    core::vector3df hit;
    core::triangle3df triangle;
    // A miss returns null rather than a vector, so the script can tell it from a hit at the
    // origin. The triangle is filled in but not passed on.
    if (!velk::getFrontFacingCollisionPoint(world, lineArgument(call, 0), hit, triangle))
        return 0;
    call.engine().pushVector3d(hit.X, hit.Y, hit.Z);
    return 1;
}

} // namespace

// Scripts find a function only by the name listed here, so a new one needs an entry, and changing
// a name breaks presentations that call it.
void registerPlayerScriptFunctions(velk::CSquirrelScriptEngine& engine)
{
    static const struct
    {
        const char* name;
        SQFUNCTION function;
    } functions[] = {
        {"zqbCloneSceneNode", zqbCloneSceneNode},
        {"zqbRegisterKeyDownEvent", zqbRegisterKeyDownEvent},
        {"zqbRegisterKeyUpEvent", zqbRegisterKeyUpEvent},
        {"zqbRegisterMouseDownEvent", zqbRegisterMouseDownEvent},
        {"zqbRegisterMouseUpEvent", zqbRegisterMouseUpEvent},
        {"zqbRegisterOnFrameEvent", zqbRegisterOnFrameEvent},
        {"zqbSwitchToScene", zqbSwitchToScene},
        {"zqbGetMousePosX", zqbGetMousePosX},
        {"zqbGetMousePosY", zqbGetMousePosY},
        {"zqbDrawColoredRectangle", zqbDrawColoredRectangle},
        {"zqbDrawTextureRectangle", zqbDrawTextureRectangle},
        {"zqbDrawTextureRectangleWithAlpha", zqbDrawTextureRectangleWithAlpha},
        {"zqbEndProgram", zqbEndProgram},
        {"zqbSetCloseOnEscapePressed", zqbSetCloseOnEscapePressed},
        {"zqbSetCursorVisible", zqbSetCursorVisible},
        {"zqbSetActiveCamera", zqbSetActiveCamera},
        {"zqbGetActiveCamera", zqbGetActiveCamera},
        {"zqbGet3DPosFrom2DPos", zqbGet3DPosFrom2DPos},
        {"zqbGet2DPosFrom3DPos", zqbGet2DPosFrom3DPos},
        {"zqbDoesLineCollideWithBoundingBoxOfSceneNode", zqbDoesLineCollideWithBoundingBoxOfSceneNode},
        {"zqbGetCollisionPointOfWorldWithLine", zqbGetCollisionPointOfWorldWithLine},
    };
    for (const auto& entry : functions)
        engine.registerFunction(entry.function, entry.name);
}

} // namespace player
