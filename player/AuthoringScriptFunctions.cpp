// The player's script functions of this program's own (their names begin with "ost", never with the
// system's "zqb"): presentation variables, the window's size and text drawn in an overlay's font.

#include "player/CPlayer.h"
#include "velklib/document/IZQVariable.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelkWin32FontManager.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"
#include "velklib/scripting/SceneNodeScriptFunctions.h"

#include <squirrel.h>

#include <string>

using namespace irr;

namespace player
{
namespace
{
// Gives null until the player has its device, so one test lets a script function give up early in
// both cases.
CPlayer* player()
{
    CPlayer* current = getPlayer();
    return current && current->getDevice() ? current : nullptr;
}

// The type of argument `index` (0 the first) of the native call running on `vm`.
SQObjectType argumentType(HSQUIRRELVM vm, u32 index)
{
    // Slot 1 holds the environment, the arguments follow.
    const SQInteger slot = 2 + static_cast<SQInteger>(index);
    // A missing argument counts as null instead of being read from beyond the top of the stack.
    return slot <= sq_gettop(vm) ? sq_gettype(vm, slot) : OT_NULL;
}

// Returning 0 tells Squirrel that no value was pushed, so the script gets null for a wrong
// argument count or an unknown variable. The lookup passes false, so reading does not create a
// variable.
SQInteger ostGetVariable(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || call.count() != 1)
        return 0;
    velk::IZQVariable* variable = player()->getVariable(call.text(0).c_str(), false);
    if (!variable)
        return 0;
    if (variable->isString())
        call.engine().pushString(variable->getValueAsString());
    else
    {
        // A number without a fraction goes back as an integer: 3.0 equals its whole part and
        // becomes 3, while 2.5 differs from 2 and stays a float.
        const s32 whole = variable->getValueAsInt();
        const f32 value = variable->getValueAsFloat();
        if (static_cast<f32>(whole) == value)
            call.engine().pushInteger(whole);
        else
            call.engine().pushFloat(value);
    }
    return 1;
}

// Creates the variable if it does not exist yet. An empty name or a wrong argument count changes
// nothing, and the script gets no value back in either case.
SQInteger ostSetVariable(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    if (!player() || call.count() != 2)
        return 0;
    const std::string name = call.text(0);
    if (name.empty())
        return 0;
    velk::IZQVariable* variable = player()->getVariable(name.c_str(), true);
    if (!variable)
        return 0;
    // The type the script passed decides how the value is stored: 3 as an integer, true as 1, 2.5
    // as a float, and the rest, null included, as text.
    switch (argumentType(vm, 1))
    {
    case OT_INTEGER:
        variable->setValueAsInt(call.integer(1));
        break;
    case OT_BOOL:
        variable->setValueAsInt(call.flag(1) ? 1 : 0);
        break;
    case OT_FLOAT:
        variable->setValueAsFloat(call.number(1));
        break;
    default:
        variable->setValueAsString(call.text(1).c_str());
        break;
    }
    return 0;
}

// Shared by the two functions below. The size is read from the video driver at each call, not
// remembered.
SQInteger windowSize(HSQUIRRELVM vm, bool width)
{
    velk::CScriptCall call(vm);
    if (!player())
        return 0;
    const core::dimension2du size = player()->getDevice()->getVideoDriver()->getScreenSize();
    call.engine().pushInteger(static_cast<s32>(width ? size.Width : size.Height));
    return 1;
}

SQInteger ostGetWindowWidth(HSQUIRRELVM vm)
{
    return windowSize(vm, true);
}

SQInteger ostGetWindowHeight(HSQUIRRELVM vm)
{
    return windowSize(vm, false);
}

// ostDrawText(text, font, colour, x1, y1, x2, y2 [, centred]): `font` is an overlay node of the scene
// shown (its font) or a font description as overlays give it.
SQInteger ostDrawText(HSQUIRRELVM vm)
{
    velk::CScriptCall call(vm);
    // Drawing has to fall between the driver's beginScene and endScene, and CPlayer::runFrame()
    // calls the script's frame handler there.
    if (!player() || !player()->isInFrameCallback() || call.count() < 7 || call.count() > 8)
        return 0;
    // A string is taken as a font description. Otherwise the pointer is looked for in the current
    // scene and used only if it is an overlay node. The built-in font stands in when neither way
    // yields a font.
    gui::IGUIFont* font = nullptr;
    if (argumentType(vm, 1) == OT_STRING)
    {
        velk::CVelkWin32FontManager fonts(player()->getDevice()->getVideoDriver(),
                                          player()->getDevice()->getGUIEnvironment());
        font = fonts.getOrCreateFont(call.text(1).c_str());
    }
    else if (auto* overlay = dynamic_cast<velk::CVelk2DOverlayNode*>(
                 velk::findNodeInScene(player()->getCurrentSceneManager(), call.pointer(1))))
        font = overlay->getFont();
    if (!font)
        font = player()->getDevice()->getGUIEnvironment()->getBuiltInFont();
    if (!font)
        return 0;
    const core::recti box(call.integer(3), call.integer(4), call.integer(5), call.integer(6));
    const bool centred = call.count() == 8 && call.flag(7);
    // The box serves as both layout area and clipping rectangle, so long text is cut at its edges.
    // Script integers are signed: the colour 0xFFFFFFFF arrives as -1, and the cast restores the
    // same bits.
    font->draw(velk::decodeDocumentText(call.text(0).c_str()), box,
               video::SColor(static_cast<u32>(call.integer(2))), centred, centred, &box);
    return 0;
}
} // namespace

// The player calls this once its script engine exists and before it runs the document's script,
// which could not find these names otherwise.
void registerAuthoringScriptFunctions(velk::CSquirrelScriptEngine& engine)
{
    engine.registerFunction(ostGetVariable, "ostGetVariable");
    engine.registerFunction(ostSetVariable, "ostSetVariable");
    engine.registerFunction(ostGetWindowWidth, "ostGetWindowWidth");
    engine.registerFunction(ostGetWindowHeight, "ostGetWindowHeight");
    engine.registerFunction(ostDrawText, "ostDrawText");
}

} // namespace player
