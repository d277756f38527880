/*
 * Gives scripts global functions that find, read, change and remove nodes of the current Irrlicht
 * scene, handle their materials and animation, load textures, play sounds and set the working
 * directory. Each function wraps its call in a CScriptCall, which counts the arguments, converts
 * them on demand and accepts a node pointer only once it is known to belong to the scene. Results
 * go back through the engine's push methods, and the native function's own return value tells the
 * VM whether one was pushed (1) or not (0). The calls share the engine's memory of checked nodes:
 * lookups add to it, and functions that may free or rebuild nodes clear it before they act.
 */
#include "velklib/scripting/SceneNodeScriptFunctions.h"

#include "platform/AsciiCase.h"
#include "platform/FileReadFile.h"
#include "platform/sound/ISoundEngine.h"
#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/nodes/BehaviourRecords.h"
#include "velklib/nodes/NodeTypes.h"

#include <vector>

using namespace irr;

namespace velk
{

scene::ISceneNode* findNodeInScene(scene::ISceneManager* smgr, const void* pointer)
{
    if (!smgr || !pointer)
        return nullptr;
    // Depth first without recursion: a deep tree must not run the stack out. Scripts check nodes many
    // times a frame, so the list keeps its memory from one search to the next (main thread only).
    static std::vector<scene::ISceneNode*> pending;
    // An earlier search that found its node returned at once and left the rest of its list here;
    // those entries may point to nodes freed since, so they must go before the loop reads any.
    pending.clear();
    pending.push_back(smgr->getRootSceneNode());
    while (!pending.empty())
    {
        scene::ISceneNode* node = pending.back();
        pending.pop_back();
        // Only addresses are compared. The unverified pointer is never read through, and what is
        // returned is the tree's own node.
        if (node == pointer)
            return node;
        // Children go on the end and are taken from the end, so the last child's branch is
        // searched first. The order does not affect the result, since a node is matched by
        // identity.
        for (scene::ISceneNode* child : node->getChildren())
            pending.push_back(child);
    }
    return nullptr;
}

// Works out where the arguments start and how many there are; no value is converted yet. Without a
// device the count stays 0, so each reader gives its default and never reaches the parameter list,
// which would be null.
CScriptCall::CScriptCall(HSQUIRRELVM vm) : m_vm(vm), m_engine(CSquirrelScriptEngine::fromVM(vm))
{
    // The same arguments as the engine's call parameters: none without a device.
    if (!m_engine->getDevice())
        return;
    const SQInteger top = sq_gettop(vm);
    // A table in slot 1 is taken as the call's environment. With it and three arguments the top is
    // 4, so the first argument is in slot 2 and the count is 4 - 2 + 1 = 3; with anything else in
    // slot 1, counting starts there.
    if (top >= 1 && sq_gettype(vm, 1) == OT_TABLE)
        m_first = 2;
    // The comparison keeps an empty call from going negative before the cast to unsigned.
    m_count = top >= m_first ? static_cast<u32>(top - m_first + 1) : 0;
}

CScriptCall::~CScriptCall()
{
    // The list from getCallParameters belongs to its caller, and it exists only if some reader
    // needed a conversion.
    if (m_parameters)
        m_parameters->drop();
}

// Builds the list on first use and keeps it for the rest of the call, so several converting reads
// share one. The member is mutable because the readers are const.
io::IAttributes* CScriptCall::parameters() const
{
    if (!m_parameters)
        m_parameters = m_engine->getCallParameters();
    return m_parameters;
}

// Maps an argument index to its stack slot: with the first argument in slot 2, index 1 is slot 3.
// Squirrel numbers slots from 1, so 0 is free to mean "out of range or another type", and the
// readers can test the result directly.
SQInteger CScriptCall::slotOf(u32 index, SQObjectType type) const
{
    if (index >= m_count)
        return 0;
    const SQInteger slot = m_first + static_cast<SQInteger>(index);
    return sq_gettype(m_vm, slot) == type ? slot : 0;
}

// An integer is taken straight from the stack and narrowed to 32 bits; another type, such as a
// float, is converted by the attribute list. A missing argument reads as 0, so callers that must
// tell the two apart check the count first.
s32 CScriptCall::integer(u32 index) const
{
    if (const SQInteger slot = slotOf(index, OT_INTEGER))
    {
        SQInteger value = 0;
        sq_getinteger(m_vm, slot, &value);
        return static_cast<s32>(value);
    }
    return index < count() ? parameters()->getAttributeAsInt(static_cast<s32>(index)) : 0;
}

// Scripts often write 5 where 5.0 is meant. Such an integer does not match OT_FLOAT and takes the
// slower way through the attribute list, which converts it.
f32 CScriptCall::number(u32 index) const
{
    if (const SQInteger slot = slotOf(index, OT_FLOAT))
    {
        SQFloat value = 0;
        sq_getfloat(m_vm, slot, &value);
        return static_cast<f32>(value);
    }
    return index < count() ? parameters()->getAttributeAsFloat(static_cast<s32>(index)) : 0.f;
}

bool CScriptCall::flag(u32 index) const
{
    if (const SQInteger slot = slotOf(index, OT_BOOL))
    {
        SQBool value = SQFalse;
        sq_getbool(m_vm, slot, &value);
        return value != SQFalse;
    }
    return index < count() && parameters()->getAttributeAsBool(static_cast<s32>(index));
}

// Returns a copy, so the text stays valid whatever the VM later does with its own string.
std::string CScriptCall::text(u32 index) const
{
    if (const SQInteger slot = slotOf(index, OT_STRING))
    {
        const SQChar* value = "";
        sq_getstring(m_vm, slot, &value);
        // As the engine's string attributes keep it: up to the first zero byte.
        return value;
    }
    if (index >= count())
        return std::string();
    return parameters()->getAttributeAsString(static_cast<s32>(index)).c_str();
}

// The result is whatever address the script passed and may be stale; for scene nodes use node(),
// which checks it.
void* CScriptCall::pointer(u32 index) const
{
    if (const SQInteger slot = slotOf(index, OT_USERPOINTER))
    {
        SQUserPointer value = nullptr;
        sq_getuserpointer(m_vm, slot, &value);
        return value;
    }
    return index < count() ? parameters()->getAttributeAsUserPointer(static_cast<s32>(index)) : nullptr;
}

// Asks the engine's memory of checked nodes first and walks the tree only on a miss. A successful
// search is remembered, so later calls on the same node skip the walk; a failed one is not, so a
// stale pointer is searched for again each time.
scene::ISceneNode* CScriptCall::node(u32 index) const
{
    const void* candidate = pointer(index);
    if (!candidate)
        return nullptr;
    scene::ISceneManager* smgr = m_engine->getSceneManager();
    if (scene::ISceneNode* known = m_engine->findCheckedNode(smgr, candidate))
        return known;
    scene::ISceneNode* found = findNodeInScene(smgr, candidate);
    if (found)
        m_engine->rememberCheckedNode(smgr, found);
    return found;
}

// Callers may pass the result of findAttribute unchecked, as its -1 for "not found" is refused
// here. False means the stack is untouched, so the caller can still push a fallback and keep to
// one result.
bool CScriptCall::pushAttribute(io::IAttributes* attributes, s32 index) const
{
    if (!attributes || index < 0 || index >= static_cast<s32>(attributes->getAttributeCount()))
        return false;
    switch (attributes->getAttributeType(index))
    {
    case io::EAT_INT:
        m_engine->pushInteger(attributes->getAttributeAsInt(index));
        return true;
    case io::EAT_FLOAT:
        m_engine->pushFloat(attributes->getAttributeAsFloat(index));
        return true;
    // Enumerations and textures reach the script as their text form, not as a number or a pointer.
    case io::EAT_STRING:
    case io::EAT_ENUM:
    case io::EAT_TEXTURE:
        m_engine->pushString(attributes->getAttributeAsString(index).c_str());
        return true;
    case io::EAT_BOOL:
        m_engine->pushBool(attributes->getAttributeAsBool(index));
        return true;
    case io::EAT_COLOR:
    case io::EAT_COLORF:
    {
        // Scripts have no colour type, so red, green and blue travel as a vector's x, y and z;
        // alpha is lost.
        const video::SColorf colour = attributes->getAttributeAsColorf(index);
        m_engine->pushVector3d(colour.r, colour.g, colour.b);
        return true;
    }
    case io::EAT_VECTOR3D:
    {
        const core::vector3df v = attributes->getAttributeAsVector3d(index);
        m_engine->pushVector3d(v.X, v.Y, v.Z);
        return true;
    }
    default:
        return false;
    }
}

namespace
{

// Whether the call has `expected` arguments; when not, logs "<action>, wrong amount of parameters.".
bool hasArguments(const CScriptCall& call, u32 expected, const char* action)
{
    if (call.count() == expected)
        return true;
    call.engine().log((std::string(action) + ", wrong amount of parameters.").c_str());
    return false;
}

// The node of argument 0 in the current scene, or null after logging
// "<action>, provided scene node is invalid.".
scene::ISceneNode* nodeArgument(const CScriptCall& call, const char* action)
{
    scene::ISceneNode* node = call.node(0);
    if (!node)
        call.engine().log((std::string(action) + ", provided scene node is invalid.").c_str());
    return node;
}

// Both checks for a call of `expected` arguments that starts with a node.
scene::ISceneNode* checkedNode(const CScriptCall& call, u32 expected, const char* action)
{
    // The count is checked first, so a call with the wrong number of arguments logs one message
    // and not a second about the node.
    return hasArguments(call, expected, action) ? nodeArgument(call, action) : nullptr;
}

// The node's presentation attributes, with the index of the property that argument 1 names, or -1
// after logging that there is none; the caller drops the list.
io::IAttributes* namedProperty(const CScriptCall& call, scene::ISceneNode* node, s32& index)
{
    // No null check is needed on the device: a node was found in argument 0, and without a device
    // the call would have had no arguments.
    IrrlichtDevice* device = call.engine().getDevice();
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes(device->getVideoDriver());
    node->serializeAttributes(attributes, nullptr);
    const std::string name = call.text(1);
    index = attributes->findAttribute(name.c_str());
    if (index < 0)
        call.engine().log("Property does not exist", name.c_str());
    return attributes;
}

// Guards the downcast in animatedNodeOf. Both codes are compared as plain numbers because they
// come from different enumerations.
bool isAnimatedMesh(const scene::ISceneNode* node)
{
    const u32 type = static_cast<u32>(node->getType());
    return type == static_cast<u32>(scene::ESNT_ANIMATED_MESH) || type == static_cast<u32>(VNT_ANIMATED_MESH);
}

// Pushes the first node the scene manager finds under that name, or null when the name is missing
// or unknown. Arguments after the first are ignored.
SQInteger zqbGetSceneNodeFromName(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    scene::ISceneManager* smgr = call.engine().getSceneManager();
    scene::ISceneNode* node =
        call.count() >= 1 && smgr ? smgr->getSceneNodeFromName(call.text(0).c_str()) : nullptr;
    // Found in the scene: the calls that go on to use it need not search for it again.
    call.engine().rememberCheckedNode(smgr, node);
    call.engine().pushUserPointer(node);
    return 1;
}

// Takes node, name and value, or node, name, x, y and z. The node's settings are written to a
// list, one entry is changed there, and the whole list is read back into the node.
SQInteger zqbSetSceneNodeProperty(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    const char* const action = "Could not set property";
    // hasArguments runs only when the count is not 3, so its message appears just when the count
    // is neither 3 nor 5.
    if (call.count() != 3 && !hasArguments(call, 5, action))
        return 0;
    scene::ISceneNode* node = nodeArgument(call, action);
    if (!node)
        return 0;
    s32 index = -1;
    io::IAttributes* attributes = namedProperty(call, node, index);
    if (index >= 0)
    {
        // Three numbers are used only for a vector property. In the other cases argument 2 is
        // passed as text and the attribute parses it into its own type, so a vector can also be
        // set from one string; with five arguments on a non-vector property, the last two are
        // ignored.
        if (attributes->getAttributeType(index) == io::EAT_VECTOR3D && call.count() == 5)
            attributes->setAttribute(index, core::vector3df(call.number(2), call.number(3), call.number(4)));
        else
            attributes->setAttribute(index, call.text(2).c_str());
        // A node that takes new settings may rebuild what hangs below it.
        call.engine().forgetCheckedNodes();
        node->deserializeAttributes(attributes, nullptr);
    }
    attributes->drop();
    return 0;
}

// Returns the value or, after any failure, false. A script therefore cannot tell a boolean
// property that is false from a failed read.
SQInteger zqbGetSceneNodeProperty(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    bool pushed = false;
    // The message for a wrong count is worded so.
    if (hasArguments(call, 2, "Could get property"))
    {
        if (scene::ISceneNode* node = nodeArgument(call, "Could not get property"))
        {
            s32 index = -1;
            io::IAttributes* attributes = namedProperty(call, node, index);
            // An unknown name arrives here as index -1, which pushAttribute refuses, leaving the
            // false below to be pushed.
            pushed = call.pushAttribute(attributes, index);
            attributes->drop();
        }
    }
    if (!pushed)
        call.engine().pushBool(false);
    return 1;
}

SQInteger zqbGetRootSceneNode(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    scene::ISceneManager* smgr = call.engine().getSceneManager();
    // The root is not added to the checked nodes; a later check of it ends at the first
    // comparison, as findNodeInScene starts there.
    call.engine().pushUserPointer(smgr ? smgr->getRootSceneNode() : nullptr);
    return 1;
}

SQInteger zqbGetSceneNodeChildCount(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    s32 children = 0;
    if (scene::ISceneNode* node = checkedNode(call, 1, "Could not get child count"))
        children = static_cast<s32>(node->getChildren().size());
    call.engine().pushInteger(children);
    return 1;
}

// Pushes the child at a zero-based index, or null after a logged failure.
SQInteger zqbGetChildSceneNode(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    scene::ISceneNode* child = nullptr;
    if (scene::ISceneNode* node = checkedNode(call, 2, "Could not get child"))
    {
        const s32 index = call.integer(1);
        const core::list<scene::ISceneNode*>& children = node->getChildren();
        // This bound protects the iterator below: stepping past the end of the list would leave
        // nothing to read. For a node without children it refuses every index.
        if (index < 0 || index >= static_cast<s32>(children.size()))
            call.engine().log("Could not get child, provided index is invalid.");
        else
        {
            // Irrlicht's list is linked and has no access by index, so the iterator walks there
            // step by step.
            core::list<scene::ISceneNode*>::ConstIterator it = children.begin();
            it += index;
            child = *it;
            // A child of a node already checked is in the same scene, so it can be remembered
            // without a search.
            call.engine().rememberCheckedNode(call.engine().getSceneManager(), child);
        }
    }
    call.engine().pushUserPointer(child);
    return 1;
}

SQInteger zqbRemoveSceneNode(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    if (scene::ISceneNode* node = checkedNode(call, 1, "Could not remove node"))
    {
        // Must come before the removal: the node and its children may be freed by it, and a
        // remembered address would then still pass as valid.
        call.engine().forgetCheckedNodes();
        node->remove();
    }
    return 0;
}

SQInteger zqbLoadTexture(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    if (!hasArguments(call, 1, "Could not load texture"))
    {
        call.engine().pushBool(false);
        return 1;
    }
    IrrlichtDevice* device = call.engine().getDevice();
    const std::string name = call.text(0);
    std::string error;
    // The script learns only whether the texture could be loaded. An empty name gives false
    // without an attempt.
    call.engine().pushBool(
        device && !name.empty() &&
        velk::getTextureSafely(device->getVideoDriver(), device->getFileSystem(), name.c_str(), error));
    return 1;
}

SQInteger zqbGetSceneNodeMaterialCount(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    s32 materials = 0;
    if (scene::ISceneNode* node = checkedNode(call, 1, "Could not get material count"))
        materials = static_cast<s32>(node->getMaterialCount());
    call.engine().pushInteger(materials);
    return 1;
}

// The node's material at the index of argument 1, or null after logging why not.
video::SMaterial* materialOf(CScriptCall& call, u32 expectedCount, const char* action)
{
    // Argument 1 is the index in both the reading call (3 arguments) and the writing call (4). The
    // pointer returned leads into the node's own material, so changes through it take effect
    // directly, and it must not outlive the node.
    scene::ISceneNode* node = checkedNode(call, expectedCount, action);
    if (!node)
        return nullptr;
    const s32 index = call.integer(1);
    if (index < 0 || index >= static_cast<s32>(node->getMaterialCount()))
    {
        call.engine().log((std::string(action) + ", invalid material index.").c_str());
        return nullptr;
    }
    return &node->getMaterial(static_cast<u32>(index));
}

// Reads from a list the driver makes out of the material. A bad node, a bad index, an unknown
// property or a type without a script form all end in false.
SQInteger zqbGetSceneNodeMaterialProperty(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    bool pushed = false;
    if (video::SMaterial* material = materialOf(call, 3, "Could not get material property"))
    {
        video::IVideoDriver* driver = call.engine().getDevice()->getVideoDriver();
        if (io::IAttributes* attributes = driver->createAttributesFromMaterial(*material))
        {
            pushed = call.pushAttribute(attributes, attributes->findAttribute(call.text(2).c_str()));
            attributes->drop();
        }
    }
    if (!pushed)
        call.engine().pushBool(false);
    return 1;
}

// Takes node, material index, property name and value as text. An unknown property name changes
// nothing and logs nothing.
SQInteger zqbSetSceneNodeMaterialProperty(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    if (video::SMaterial* material = materialOf(call, 4, "Could not set material property"))
    {
        video::IVideoDriver* driver = call.engine().getDevice()->getVideoDriver();
        if (io::IAttributes* attributes = driver->createAttributesFromMaterial(*material))
        {
            const s32 index = attributes->findAttribute(call.text(2).c_str());
            if (index >= 0)
            {
                attributes->setAttribute(index, call.text(3).c_str());
                // The list made above is a copy, so the new value reaches the node's material only
                // through this step, which writes back all the listed properties.
                driver->fillMaterialStructureFromAttributes(*material, attributes);
            }
            attributes->drop();
        }
    }
    return 0;
}

SQInteger zqbPlaySound(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    if (call.count() != 1)
    {
        // This message has no full stop.
        call.engine().log("Could not play sound, wrong amount of parameters");
        return 0;
    }
    // When the program runs without sound there is no engine, and the call quietly does nothing.
    if (sound::ISoundEngine* sounds = call.engine().getSoundEngine())
        sounds->play2D(call.text(0).c_str(), false, false, false);
    return 0;
}

SQInteger zqbGetSceneNodeType(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    scene::ISceneNode* node = checkedNode(call, 1, "Could not get scene node type");
    // Returning 0 without a push gives the script null, unlike the property readers, which answer
    // false.
    if (!node)
        return 0;
    // The engine names only its own node types; the product's are given as their four-letter codes.
    const scene::ESCENE_NODE_TYPE type = node->getType();
    const c8* name = call.engine().getSceneManager()->getSceneNodeTypeName(type);
    if (name && *name)
    {
        call.engine().pushString(name);
        return 1;
    }
    // The code holds its first letter in the lowest byte: 0x64636261 gives the bytes 61, 62, 63,
    // 64 and so "abcd". The fifth element ends the string.
    const u32 code = static_cast<u32>(type);
    char text[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                    static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF), 0};
    call.engine().pushString(text);
    return 1;
}

SQInteger zqbSetWorkingDirectory(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    if (!hasArguments(call, 1, "Could not set working directory"))
        return 0;
    const std::string directory = call.text(0);
    if (platform::changeWorkingDirectory(call.engine().getDevice()->getFileSystem(), directory))
        call.engine().log("Set working directory to", directory.c_str());
    else
        call.engine().log("Could not set working directory to", directory.c_str());
    return 0;
}

// Takes node, x, y and z, restarts the node's collision responses and then moves it, so the jump
// is not treated as a step through the scene.
SQInteger zqbSetSceneNodePositionWithoutCollision(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    scene::ISceneNode* node = checkedNode(call, 4, "Could not set property");
    if (!node)
        return 0;
    // The behaviours restarted here run code of their own.
    call.engine().forgetCheckedNodes();
    // The jump is not a movement to collide along: the collision response starts afresh from here.
    core::array<scene::ISceneNodeAnimator*> responses;
    // The responses are gathered before any is restarted, since a restart may change the node's
    // animator list while it is being walked. Each is grabbed so that it stays alive until its
    // turn.
    for (scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        if (static_cast<s32>(animator->getType()) == VBT_COLLISION_RESPONSE)
        {
            animator->grab();
            responses.push_back(animator);
        }
    }
    for (u32 i = 0; i < responses.size(); ++i)
    {
        if (IVelkBehaviour* behaviour = asBehaviour(responses[i]))
            behaviour->restart();
        // Balances the grab above, whether or not the animator turned out to be a behaviour.
        responses[i]->drop();
    }
    node->setPosition(core::vector3df(call.number(1), call.number(2), call.number(3)));
    // setPosition changes only the relative position. Updating here lets code that runs later in
    // the same frame read the new absolute one.
    node->updateAbsolutePosition();
    return 0;
}

// The animated mesh node of argument 0, or null after logging why not (other node types are left
// alone without a message).
scene::IAnimatedMeshSceneNode* animatedNodeOf(CScriptCall& call)
{
    // Shared by the three animation setters, which all take the node and one value.
    scene::ISceneNode* node = checkedNode(call, 2, "Could not set animation");
    return node && isAnimatedMesh(node) ? static_cast<scene::IAnimatedMeshSceneNode*>(node) : nullptr;
}

// Plays a named range of a skinned mesh, or handles the words "All" (the whole mesh) and "None"
// (held at frame 0) in any ASCII letter case. An unmatched name leaves the animation as it is,
// without a message.
SQInteger zqbSetSceneNodeAnimation(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    scene::IAnimatedMeshSceneNode* animated = animatedNodeOf(call);
    scene::IAnimatedMesh* mesh = animated ? animated->getMesh() : nullptr;
    if (!mesh || mesh->getMeshType() != scene::EAMT_SKINNED)
        return 0;
    scene::ISkinnedMesh* skinned = static_cast<scene::ISkinnedMesh*>(mesh);
    const std::string name = call.text(1);
    // Ranges stored with the mesh are tried first, so a range that is itself called "All" or
    // "None" wins over the built-in word.
    if (const SNamedAnimationRange* range = findNamedRange(skinned, name.c_str(), true))
    {
        animated->setFrameLoop(static_cast<s32>(range->begin), static_cast<s32>(range->end));
        // A speed of 0 means the range has none of its own; the node then keeps its current speed
        // and does not freeze.
        if (range->speed != 0)
            animated->setAnimationSpeed(range->speed);
    }
    else if (platform::equalsIgnoringAsciiCase(name.c_str(), name.size(), "All"))
    {
        animated->setFrameLoop(0, static_cast<s32>(mesh->getFrameCount()));
        const f32 speed = getMeshAnimationSpeed(skinned);
        // As with a named range, a mesh speed of 0 leaves the node's speed alone.
        if (speed != 0)
            animated->setAnimationSpeed(speed);
    }
    else if (platform::equalsIgnoringAsciiCase(name.c_str(), name.size(), "None"))
        animated->setFrameLoop(0, 0);
    return 0;
}

SQInteger zqbSetSceneNodeAnimationLoop(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    if (scene::IAnimatedMeshSceneNode* animated = animatedNodeOf(call))
        animated->setLoopMode(call.flag(1));
    return 0;
}

SQInteger zqbSetSceneNodeAnimationSpeed(HSQUIRRELVM vm)
{
    CScriptCall call(vm);
    // The speed is in frames per second, and an integer argument works too, because number()
    // converts it.
    if (scene::IAnimatedMeshSceneNode* animated = animatedNodeOf(call))
        animated->setAnimationSpeed(call.number(1));
    return 0;
}

} // namespace

void registerSceneNodeScriptFunctions(CSquirrelScriptEngine& engine)
{
    // Scripts call the functions by these names, so renaming an entry breaks the scripts that use
    // it. A new function needs a row here to become callable.
    static const struct
    {
        const char* name;
        SQFUNCTION function;
    } functions[] = {
        {"zqbGetSceneNodeFromName", zqbGetSceneNodeFromName},
        {"zqbSetSceneNodeProperty", zqbSetSceneNodeProperty},
        {"zqbGetSceneNodeProperty", zqbGetSceneNodeProperty},
        {"zqbGetRootSceneNode", zqbGetRootSceneNode},
        {"zqbGetSceneNodeChildCount", zqbGetSceneNodeChildCount},
        {"zqbGetChildSceneNode", zqbGetChildSceneNode},
        {"zqbRemoveSceneNode", zqbRemoveSceneNode},
        {"zqbLoadTexture", zqbLoadTexture},
        {"zqbGetSceneNodeMaterialCount", zqbGetSceneNodeMaterialCount},
        {"zqbGetSceneNodeMaterialProperty", zqbGetSceneNodeMaterialProperty},
        {"zqbSetSceneNodeMaterialProperty", zqbSetSceneNodeMaterialProperty},
        {"zqbPlaySound", zqbPlaySound},
        {"zqbGetSceneNodeType", zqbGetSceneNodeType},
        {"zqbSetWorkingDirectory", zqbSetWorkingDirectory},
        {"zqbSetSceneNodePositionWithoutCollision", zqbSetSceneNodePositionWithoutCollision},
        {"zqbSetSceneNodeAnimation", zqbSetSceneNodeAnimation},
        {"zqbSetSceneNodeAnimationLoop", zqbSetSceneNodeAnimationLoop},
        {"zqbSetSceneNodeAnimationSpeed", zqbSetSceneNodeAnimationSpeed},
    };
    // This form of registerFunction sets up no parameter check in the VM, which is why the
    // functions have to check their own argument counts.
    for (const auto& entry : functions)
        engine.registerFunction(entry.function, entry.name);
}

} // namespace velk
