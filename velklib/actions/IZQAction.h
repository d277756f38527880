#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"

#include <irrlicht.h>

namespace velk
{

// Action type ids: what an action's getType returns and what an action chunk stores first.
enum EZQActionType : irr::s32
{
    ZQAT_MAKE_SCENE_NODE_INVISIBLE = 0,
    ZQAT_CHANGE_SCENE_NODE_POSITION = 1,
    ZQAT_CHANGE_SCENE_NODE_ROTATION = 2,
    ZQAT_CHANGE_SCENE_NODE_SCALE = 3,
    ZQAT_CHANGE_SCENE_NODE_TEXTURE = 4,
    ZQAT_PLAY_SOUND = 5,
    ZQAT_STOP_SOUND = 6,
    ZQAT_EXECUTE_JAVASCRIPT = 7,
    ZQAT_OPEN_WEBPAGE = 8,
    ZQAT_SET_SCENE_NODE_ANIMATION = 9,
    ZQAT_SWITCH_TO_SCENE = 10,
    ZQAT_SET_ACTIVE_CAMERA = 11,
    ZQAT_SET_CAMERA_TARGET = 12,
    ZQAT_SHOOT = 13,
    ZQAT_QUIT_APPLICATION = 14,
    ZQAT_SET_OVERLAY_TEXT = 15,
    ZQAT_SET_OR_CHANGE_A_VARIABLE = 16,
    ZQAT_IF = 17,
    ZQAT_RESTART_BEHAVIORS = 18,
};

// The readable names of the action types in text forms, ended by a null name.
extern const CVelkArchive::SNamedValue ACTION_KIND_NAMES[];

// A stored command that an action list runs: its record, a copy of it, running it, and the properties
// the editing tool shows.
class IZQAction : public irr::IReferenceCounted, public IVelkSerializationSupport
{
public:
    virtual irr::s32 getType() const = 0;
    // A new action of the same class with the same settings (the caller owns the creating reference).
    virtual IZQAction* clone() const = 0;
    // Runs the action with the current node and the scene manager (either may be null).
    virtual void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) = 0;
    // The editable properties; the scene manager only serves to look node names up.
    virtual void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const = 0;
    virtual void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) = 0;

    // Actions have no materials; the record is only the action's fields.
    bool storesMaterials() const override { return false; }
};

// The base of every action class: a copy starts with a reference count of its own.
template <class Derived> class CZQActionBase : public IZQAction
{
public:
    CZQActionBase() = default;
    CZQActionBase(const CZQActionBase&) : IZQAction() {}
    CZQActionBase& operator=(const CZQActionBase&) = delete;

    IZQAction* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

// How an action names its target: a node id (-1 for none) and a flag that picks the node the list runs
// with instead.
struct SNodeReference
{
    irr::s32 id = -1;
    bool current = false;

    // The target: null when either argument is null, when the id is -1, or when no node has the id.
    irr::scene::ISceneNode* resolve(irr::scene::ISceneNode* currentNode,
                                    irr::scene::ISceneManager* smgr) const;

    // The fields in their stored order (id, then the flag).
    void describe(CVelkArchive& ar, const char* idName = "node", const char* currentName = "currentNode");

    // The property: an enumeration of "", "<select>", "[the current scene node]" (only with
    // `offerCurrent`) and the referenced node's name when it exists.
    void exportAttribute(irr::io::IAttributes* out, const char* label, irr::scene::ISceneManager* smgr,
                         bool offerCurrent = true) const;
    // Takes the property back: a number from 10 is a node id; the name of the node already referenced
    // keeps it; anything else clears the id, and "[the current scene node]" sets the flag.
    void importAttribute(irr::io::IAttributes* in, const char* label, irr::scene::ISceneManager* smgr,
                         bool offerCurrent = true);
};

} // namespace velk
