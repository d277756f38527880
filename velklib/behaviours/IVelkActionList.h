#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

// An ordered list of actions that a trigger runs. The action classes sit above the behaviours (they
// create and restart behaviours), so behaviours hold their lists through this interface, whose one
// implementation the action library registers when it is linked.
class IVelkActionList : public irr::IReferenceCounted
{
public:
    // Runs every action in order with the current node and the scene manager (either may be null).
    virtual void run(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) = 0;
    // A new list with copies of the actions (the caller owns the creating reference).
    virtual IVelkActionList* cloneList() const = 0;
    virtual irr::u32 getActionCount() const = 0;
    // The range of the list's first shoot action; false when the list has none.
    virtual bool findWeaponRange(irr::f32& range) const = 0;
    // The list's own chunk (an action list chunk holding one chunk per action); `name` names the list
    // in text forms, where it is an array of actions.
    virtual void describeList(CVelkArchive& ar, const char* name) = 0;
};

// Makes action lists for the behaviours.
class IActionLists
{
public:
    virtual ~IActionLists() = default;
    // A new empty list (the caller owns the creating reference).
    virtual IVelkActionList* createActionList() const = 0;
};

// Called once by the action library as the program starts.
void registerActionLists(const IActionLists* lists);

// A new empty list from the registered action library. A program that reads behaviours without the
// action library is built wrong: it stops here with a message rather than losing every action.
IVelkActionList* createActionList();

// The action list field of a behaviour record: an int32 flag, then the list's own chunk when the flag
// is set. Reading replaces `list` (dropping the one it held) with a new list, or null when the flag is
// clear; the field then holds the only reference.
void describeActionListField(CVelkArchive& ar, const char* name, IVelkActionList*& list);

} // namespace velk
