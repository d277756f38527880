#pragma once

#include "velklib/behaviours/IVelkActionList.h"

#include <irrlicht.h>

namespace velk
{

// The node a trigger that receives user events learnt from animateNode, and its registration as an
// event receiver with its scene manager. The node is not held: it is only compared with the node
// that animates the trigger, and looked at only while that node animates it.
class CTriggerAttachment
{
public:
    explicit CTriggerAttachment(irr::scene::ISceneManager* smgr) : m_smgr(smgr) {}

    // Remembers `node`. With a node and a scene manager, registers `owner` with the scene manager
    // unless it is registered already; with no node, unregisters it if it is registered. The scene
    // manager holds `owner` while it is registered.
    void attach(irr::scene::ISceneNodeAnimator* owner, irr::scene::ISceneNode* node);

    irr::scene::ISceneNode* node() const { return m_node; }
    irr::scene::ISceneManager* sceneManager() const { return m_smgr; }
    bool isRegistered() const { return m_registered; }

private:
    irr::scene::ISceneManager* m_smgr;
    irr::scene::ISceneNode* m_node = nullptr;
    bool m_registered = false;
};

// Replaces the list held in `slot` by `list` (either may be null), holding the new one.
void holdActionList(IVelkActionList*& slot, IVelkActionList* list);

// A copy of the list, or null for none (the caller owns it).
IVelkActionList* copyActionList(const IVelkActionList* list);

// Runs the list, if there is one, with the node and the scene manager. A trigger calls this last in
// animateNode: the actions may take the trigger's node, and with it the trigger, away.
void runActionList(IVelkActionList* list, irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr);

// An action list as an attribute: a user pointer to the IVelkActionList (null for none). Importing
// takes a non-null list (holding it) and leaves the one held when the attribute is absent or null.
void exportActionList(irr::io::IAttributes* out, const char* name, IVelkActionList* list);
void importActionList(irr::io::IAttributes* in, const char* name, IVelkActionList*& slot);

// An enumeration attribute read back as an index into `names` (ended by null): `current` when it is
// absent or names no entry.
irr::s32 importEnumIndex(irr::io::IAttributes* in, const char* name, const char* const* names,
                         irr::s32 current);

// Nodes made while a frame animates (a shot's bullet, cloned from a node that carries triggers) join
// the tree the engine is walking and would be animated in the same pass, their triggers firing and
// making more: a frame would never end. Such a node is marked as new in the frame of engine time
// `engineTimeNow()`, and the triggers below it, and game characters, start acting in the next frame,
// so that a frame's work stays bounded by what existed when it began.
void markNewThisFrame(irr::scene::ISceneNode* node);
// Whether `node`, or a node above it, was marked new in the frame now animating.
bool isNewThisFrame(const irr::scene::ISceneNode* node);

// Whether `node` is `root` or lies below it; the address is compared only, so a node that has gone
// away may be asked about.
bool treeContains(const irr::scene::ISceneNode* root, const irr::scene::ISceneNode* node);

} // namespace velk
