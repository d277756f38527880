/*
 * Changes visibility, position, rotation, scale, texture or animation of a scene node. execute()
 * first resolves the target from the node it runs on and does nothing if there is none. describe()
 * moves the fields through an archive both ways, and the attribute methods exchange them as
 * labelled properties, with modes shown as texts from the tables below. The two enumeration
 * helpers behind those texts are also used by other action files.
 */
#include "velklib/actions/SceneNodeActions.h"

#include "velklib/actions/ActionSupport.h"
#include "velklib/actions/FlowActions.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/nodes/NodeTypes.h"

#include "platform/AsciiCase.h"

using namespace irr;

namespace velk
{
namespace
{

// Names for the archive, apart from the property texts that follow; the null name closes the list.
const CVelkArchive::SNamedValue VISIBILITY_MODE_NAMES[] = {
    {CZQActionMakeSceneNodeInvisible::EM_INVISIBLE, "invisible"},
    {CZQActionMakeSceneNodeInvisible::EM_VISIBLE, "visible"},
    {CZQActionMakeSceneNodeInvisible::EM_TOGGLE, "toggle"},
    {0, nullptr},
};
// The index in this table is the mode itself, both when exporting and when importing, so entries
// cannot be reordered alone.
const c8* const VISIBILITY_MODE_TEXTS[] = {"Make Invisible", "Make Visible", "Toggle Visibility", nullptr};

const CVelkArchive::SNamedValue POSITION_MODE_NAMES[] = {
    {SPositionChange::EM_FIXED, "fixed"},
    {SPositionChange::EM_MOVE_BY, "moveBy"},
    {SPositionChange::EM_RELATIVE_TO_NODE, "relativeToNode"},
    {0, nullptr},
};
const c8* const POSITION_MODE_TEXTS[] = {"Set fixed 3D Position", "Move by a vector",
                                         "Set relative to a scene node", nullptr};

// The flags field of a position record: bit 0 is a timed move.
const CVelkArchive::SNamedValue MOVE_FLAG_NAMES[] = {{0, "atOnce"}, {1, "animated"}, {0, nullptr}};

// Rotation and scale share these names, as both are the same template with the same two modes.
const CVelkArchive::SNamedValue VECTOR_MODE_NAMES[] = {{0, "absolute"}, {1, "relative"}, {0, nullptr}};
const c8* const ROTATION_MODE_TEXTS[] = {"Set absolute rotation", "Rotate by the rotation", nullptr};
const c8* const SCALE_MODE_TEXTS[] = {"Set absolute scale", "Scale by the vector", nullptr};

// The index of `text` among `literals` (ended by null), or -1.
s32 indexOf(const c8* const* literals, const core::stringc& text)
{
    // Compares the whole text including case; the first match counts.
    for (s32 i = 0; literals[i]; ++i)
        if (text == literals[i])
            return i;
    return -1;
}

// An enumeration property's index, or `fallback` when it is missing or names no entry.
s32 importEnum(io::IAttributes* in, const char* label, const c8* const* literals, s32 fallback)
{
    if (!in->existsAttribute(label))
        return fallback;
    const s32 index = indexOf(literals, in->getAttributeAsString(label));
    // A misspelt or unknown text therefore leaves the mode as it was.
    return index >= 0 ? index : fallback;
}

const c8* enumText(const c8* const* literals, s32 count, s32 index)
{
    // An index outside the table yields an empty text, since a mode read from an archive may be a
    // number without an entry.
    return (index >= 0 && index < count) ? literals[index] : "";
}

} // namespace

// Shared with the other action files.
s32 importEnumeration(io::IAttributes* in, const char* label, const c8* const* literals, s32 fallback)
{
    // importEnum() is local to this file because of the unnamed namespace; this wrapper makes it
    // callable from elsewhere.
    return importEnum(in, label, literals, fallback);
}

const c8* enumerationText(const c8* const* literals, s32 index)
{
    // The count leaves out the closing null. VISIBILITY_MODE_TEXTS gives 3, so index 3 comes back
    // as an empty text and not as a null pointer.
    s32 count = 0;
    while (literals[count])
        ++count;
    return enumText(literals, count, index);
}

// Visibility

void CZQActionMakeSceneNodeInvisible::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* t = target.resolve(node, smgr);
    if (!t)
        return;
    // An unknown mode leaves the node alone. Toggling looks at the node's own flag, not at whether
    // a parent hides it.
    if (mode == EM_INVISIBLE)
        t->setVisible(false);
    else if (mode == EM_VISIBLE)
        t->setVisible(true);
    else if (mode == EM_TOGGLE)
        t->setVisible(!t->isVisible());
}

void CZQActionMakeSceneNodeInvisible::serializeAttributes(io::IAttributes* out,
                                                          scene::ISceneManager* smgr) const
{
    out->addEnum("Visibility change type", enumerationText(VISIBILITY_MODE_TEXTS, mode),
                 VISIBILITY_MODE_TEXTS);
    target.exportAttribute(out, "Change which SceneNode", smgr);
}

void CZQActionMakeSceneNodeInvisible::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    // The mode already held is the fallback.
    mode = importEnum(in, "Visibility change type", VISIBILITY_MODE_TEXTS, mode);
    target.importAttribute(in, "Change which SceneNode", smgr);
}

void CZQActionMakeSceneNodeInvisible::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("mode", mode, VISIBILITY_MODE_NAMES);
    target.describe(ar);
    ar.ioReserved("reserved");
}

// Position and camera target

void SPositionChange::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("mode", mode, POSITION_MODE_NAMES);
    target.describe(ar);
    ar.io("vector", vector);
    ar.io("relativeToCurrentNode", relativeTo.current);
    ar.ioNodeReference("relativeToNode", relativeTo.id);
    // The bool travels as bit 0 of a number. When reading, the archive replaces the local value
    // and the bit is taken from it, ignoring the others.
    s32 flags = animated ? 1 : 0;
    ar.ioNamedValue("move", flags, MOVE_FLAG_NAMES);
    if (ar.isReading())
        animated = (flags & 1) != 0;
    // The duration is part of the record only for a timed move, so animated must be settled first;
    // otherwise reading and writing would disagree on the fields that follow.
    if (animated)
        ar.io("durationMs", duration);
}

// Works out where a move ends. `own` is the base for moving by a vector, and `start` is the answer
// when there is nowhere to go, which leaves things in place.
core::vector3df SPositionChange::goal(const core::vector3df& start, const core::vector3df& own,
                                      scene::ISceneNode* currentNode, scene::ISceneManager* smgr) const
{
    switch (mode)
    {
    case EM_FIXED:
        return vector;
    case EM_MOVE_BY:
        // With `own` at (1, 0, 0) and a vector of (0, 5, 0) the goal is (1, 5, 0).
        return own + vector;
    case EM_RELATIVE_TO_NODE:
        // Uses the reference's position relative to its parent, not its absolute one. If the
        // reference finds no node, the result is `start`.
        if (scene::ISceneNode* reference = relativeTo.resolve(currentNode, smgr))
            return reference->getPosition() + vector;
        return start;
    default:
        return start;
    }
}

void SPositionChange::serializeAttributes(io::IAttributes* out, scene::ISceneManager* smgr,
                                          const char* targetLabel) const
{
    out->addEnum("Set position type", enumerationText(POSITION_MODE_TEXTS, mode), POSITION_MODE_TEXTS);
    target.exportAttribute(out, targetLabel, smgr);
    // The label follows the mode, and deserializeAttributes() accepts both.
    out->addVector3d(mode == EM_MOVE_BY ? "Vector" : "Position", vector);
    if (mode == EM_RELATIVE_TO_NODE)
        relativeTo.exportAttribute(out, "Relative to which SceneNode", smgr);
    out->addBool("Move Animated", animated);
    if (animated)
        out->addInt("Time to move (ms)", duration);
}

void SPositionChange::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr,
                                            const char* targetLabel)
{
    mode = importEnum(in, "Set position type", POSITION_MODE_TEXTS, mode);
    target.importAttribute(in, targetLabel, smgr);
    // "Vector" takes precedence if both labels are present; with neither, the old vector stays.
    if (in->existsAttribute("Vector"))
        vector = in->getAttributeAsVector3d("Vector");
    else if (in->existsAttribute("Position"))
        vector = in->getAttributeAsVector3d("Position");
    if (in->existsAttribute("Relative to which SceneNode"))
        relativeTo.importAttribute(in, "Relative to which SceneNode", smgr);
    if (in->existsAttribute("Move Animated"))
        animated = in->getAttributeAsBool("Move Animated");
    // Depends on the animated flag read just above; for an immediate move a given time is ignored.
    if (animated && in->existsAttribute("Time to move (ms)"))
    {
        const s32 time = in->getAttributeAsInt("Time to move (ms)");
        // Negative times become 0, because execute() casts the duration to u32, where -1 would
        // turn into 4294967295.
        duration = time < 0 ? 0 : time;
    }
}

void CZQActionChangeSceneNodePosition::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* t = change.target.resolve(node, smgr);
    if (!t)
        return;
    const core::vector3df start = t->getPosition();
    // The node's position is both the start and the base of the move, so a goal that cannot be
    // found means staying put.
    const core::vector3df goal = change.goal(start, start, node, smgr);
    // A timed move is handed over with its start and goal; otherwise the node jumps there right
    // away.
    if (change.movesInTime())
        startTimedMove(t, start, goal, static_cast<u32>(change.duration), false);
    else
        t->setPosition(goal);
}

// Rotation and scale

template <bool scale>
void CZQActionChangeSceneNodeVector<scale>::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* t = target.resolve(node, smgr);
    if (!t)
        return;
    // `scale` is fixed at compile time, so an instance uses just one of these branches.
    if (scale)
    {
        if (mode == EM_ABSOLUTE)
            t->setScale(vector);
        else if (mode == EM_RELATIVE)
            t->setScale(t->getScale() * vector);
    }
    else
    {
        if (mode == EM_ABSOLUTE)
            t->setRotation(vector);
        else if (mode == EM_RELATIVE)
            t->setRotation(t->getRotation() + vector);
    }
}

template <bool scale>
void CZQActionChangeSceneNodeVector<scale>::serializeAttributes(io::IAttributes* out,
                                                                scene::ISceneManager* smgr) const
{
    const c8* const* texts = scale ? SCALE_MODE_TEXTS : ROTATION_MODE_TEXTS;
    // The scale action uses this rotation label too. deserializeAttributes() looks for the same
    // one, so both have to change together.
    out->addEnum("Set rotation type", enumerationText(texts, mode), texts);
    target.exportAttribute(out, "Change which SceneNode", smgr);
    out->addVector3d("Vector", vector);
}

template <bool scale>
void CZQActionChangeSceneNodeVector<scale>::deserializeAttributes(io::IAttributes* in,
                                                                  scene::ISceneManager* smgr)
{
    mode = importEnum(in, "Set rotation type", scale ? SCALE_MODE_TEXTS : ROTATION_MODE_TEXTS, mode);
    target.importAttribute(in, "Change which SceneNode", smgr);
    if (in->existsAttribute("Vector"))
        vector = in->getAttributeAsVector3d("Vector");
}

template <bool scale> void CZQActionChangeSceneNodeVector<scale>::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("mode", mode, VECTOR_MODE_NAMES);
    target.describe(ar);
    ar.io("vector", vector);
    ar.ioReserved("reserved");
}

// The template's bodies are in this file, so both variants are instantiated here for other files
// to link against.
template class CZQActionChangeSceneNodeVector<false>;
template class CZQActionChangeSceneNodeVector<true>;

// Texture

CZQActionChangeSceneNodeTexture::CZQActionChangeSceneNodeTexture(const CZQActionChangeSceneNodeTexture& other)
    : CZQActionBase(other), extraValue(other.extraValue), target(other.target)
{
    // Goes through setTexture() so that the copy counts its own reference. That function drops
    // what m_texture holds, so the member has to be null at this point.
    setTexture(other.m_texture);
}

CZQActionChangeSceneNodeTexture::~CZQActionChangeSceneNodeTexture()
{
    // Passing null releases the held texture without taking a new one.
    setTexture(nullptr);
}

void CZQActionChangeSceneNodeTexture::setTexture(video::ITexture* texture)
{
    // The new texture is grabbed before the old one is dropped. If both are the same and this is
    // the last reference, the reverse order would destroy it in between.
    if (texture)
        texture->grab();
    if (m_texture)
        m_texture->drop();
    m_texture = texture;
}

void CZQActionChangeSceneNodeTexture::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* t = target.resolve(node, smgr);
    if (!t)
        return;
    // Replaces the first texture layer of every material; a null texture clears that layer.
    for (u32 i = 0; i < t->getMaterialCount(); ++i)
        t->getMaterial(i).setTexture(0, m_texture);
}

void CZQActionChangeSceneNodeTexture::serializeAttributes(io::IAttributes* out,
                                                          scene::ISceneManager* smgr) const
{
    target.exportAttribute(out, "Change which SceneNode", smgr);
    out->addTexture("Texture", m_texture);
}

void CZQActionChangeSceneNodeTexture::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    target.importAttribute(in, "Change which SceneNode", smgr);
    if (in->existsAttribute("Texture"))
        setTexture(in->getAttributeAsTexture("Texture"));
}

void CZQActionChangeSceneNodeTexture::describe(CVelkArchive& ar)
{
    ar.io("extraValue", extraValue);
    target.describe(ar);
    // The archive works on a local pointer, so it cannot overwrite the counted member. After
    // reading, setTexture() takes the new reference and drops the old one; when writing, the
    // member stays untouched.
    video::ITexture* texture = m_texture;
    ar.ioTexture("texture", texture);
    if (ar.isReading())
        setTexture(texture);
    ar.ioReserved("reserved");
}

// Animation

void CZQActionSetSceneNodeAnimation::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* t = target.resolve(node, smgr);
    if (!t)
        return;
    // static_cast checks nothing at run time, so the type must be tested before the cast below.
    // The two constants come from different enumerations and are compared as plain numbers.
    const u32 type = static_cast<u32>(t->getType());
    if (type != static_cast<u32>(scene::ESNT_ANIMATED_MESH) && type != static_cast<u32>(VNT_ANIMATED_MESH))
        return;
    scene::IAnimatedMeshSceneNode* animated = static_cast<scene::IAnimatedMeshSceneNode*>(t);
    scene::IAnimatedMesh* mesh = animated->getMesh();
    // The cast to ISkinnedMesh and the named ranges both need a skinned mesh.
    if (!mesh || mesh->getMeshType() != scene::EAMT_SKINNED)
        return;
    scene::ISkinnedMesh* skinned = static_cast<scene::ISkinnedMesh*>(mesh);
    // Named ranges are tried first, so a range that is itself called "All" or "None" wins over the
    // built-in meaning. A name matching nothing leaves the animation as it is.
    if (const SNamedAnimationRange* range = findNamedRange(skinned, animationName.c_str(), true))
    {
        animated->setFrameLoop(static_cast<s32>(range->begin), static_cast<s32>(range->end));
        // A speed of 0 means the range sets none, and the node keeps its current one.
        if (range->speed != 0)
            animated->setAnimationSpeed(range->speed);
        animated->setLoopMode(loop);
    }
    else if (platform::equalsIgnoringAsciiCase(animationName.c_str(), animationName.size(), "All"))
    {
        animated->setFrameLoop(0, static_cast<s32>(mesh->getFrameCount()));
        const f32 speed = getMeshAnimationSpeed(skinned);
        if (speed != 0)
            animated->setAnimationSpeed(speed);
        animated->setLoopMode(loop);
    }
    else if (platform::equalsIgnoringAsciiCase(animationName.c_str(), animationName.size(), "None"))
    {
        // Start and end at frame 0 hold the node still.
        animated->setFrameLoop(0, 0);
        animated->setLoopMode(loop);
    }
}

void CZQActionSetSceneNodeAnimation::serializeAttributes(io::IAttributes* out,
                                                         scene::ISceneManager* smgr) const
{
    target.exportAttribute(out, "Change which SceneNode", smgr);
    // Only a fixed id can be looked up here, as the current node is not known until the action
    // runs.
    scene::ISceneNode* t =
        (smgr && target.id != -1 && !target.current) ? smgr->getSceneNodeFromId(target.id) : nullptr;
    scene::IAnimatedMesh* mesh = nullptr;
    if (t && (static_cast<u32>(t->getType()) == static_cast<u32>(scene::ESNT_ANIMATED_MESH) ||
              static_cast<u32>(t->getType()) == static_cast<u32>(VNT_ANIMATED_MESH)))
        mesh = static_cast<scene::IAnimatedMeshSceneNode*>(t)->getMesh();
    if (mesh && mesh->getMeshType() == scene::EAMT_SKINNED)
    {
        const scene::ISkinnedMesh* skinned = static_cast<const scene::ISkinnedMesh*>(mesh);
        // The list borrows its strings from the mesh's ranges and is used only for the call below.
        core::array<const c8*> literals;
        for (u32 i = 0; i < getNamedRangeCount(skinned); ++i)
            literals.push_back(getNamedRange(skinned, i)->name.c_str());
        literals.push_back(nullptr);
        out->addEnum("Animation Name", animationName.c_str(), literals.const_pointer());
    }
    else
    {
        // Without a skinned mesh there are no names to offer, so it becomes a free text. Import
        // reads both forms as a string.
        out->addString("Animation Name", animationName.c_str());
    }
    out->addBool("Loop", loop);
}

void CZQActionSetSceneNodeAnimation::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    target.importAttribute(in, "Change which SceneNode", smgr);
    // The name is taken over unchecked, since execute() compares it with the mesh's ranges each
    // time it runs.
    if (in->existsAttribute("Animation Name"))
        animationName = in->getAttributeAsString("Animation Name");
    if (in->existsAttribute("Loop"))
        loop = in->getAttributeAsBool("Loop");
}

void CZQActionSetSceneNodeAnimation::describe(CVelkArchive& ar)
{
    target.describe(ar);
    ar.io("loop", loop);
    ar.io("animation", animationName);
    ar.ioReserved("reserved");
}

} // namespace velk
