#pragma once

#include <irrlicht.h>

#include <vector>

namespace velk
{

// The stock engine's scene manager cannot carry the per-scene state the product needs (background
// colour, start time, event-receiving behaviours, overlays), so it lives here, keyed by the scene
// manager. The registry holds a reference to every scene manager it knows: an address can therefore
// never be reused by a new scene manager while an old entry still names it. The owner of the scene
// (the scene object) removes the entry when it lets the scene manager go.
struct SSceneManagerData
{
    irr::video::SColor backgroundColor{0};
    irr::u32 sceneStartTime = 0;
    // Behaviours that asked for events, in registration order, each held with a reference.
    std::vector<irr::scene::ISceneNodeAnimator*> eventReceivers;
    // Overlay nodes collected during the registration pass, drawn after the 3D passes; each held with a
    // reference until it is drawn.
    std::vector<irr::scene::ISceneNode*> overlays;
};

// The entry of a scene manager, created on first use. Null for a null scene manager.
SSceneManagerData* getSceneManagerData(irr::scene::ISceneManager* smgr);
// The entry if one exists, without creating it.
SSceneManagerData* findSceneManagerData(const irr::scene::ISceneManager* smgr);
// Forgets the scene manager and releases the registry's reference to it.
void removeSceneManagerData(irr::scene::ISceneManager* smgr);

void setBackgroundColor(irr::scene::ISceneManager* smgr, irr::video::SColor color);
// 0 when nothing was stored or there is no scene manager.
irr::video::SColor getBackgroundColor(const irr::scene::ISceneManager* smgr);

void setSceneStartTime(irr::scene::ISceneManager* smgr, irr::u32 time);
irr::u32 getSceneStartTime(const irr::scene::ISceneManager* smgr);

// Appends the behaviour to the scene's event receivers unless it is there already; the scene holds a
// reference to it until it unregisters or the scene is forgotten.
void registerEventReceiver(irr::scene::ISceneManager* smgr, irr::scene::ISceneNodeAnimator* receiver);
// Removes every entry of the behaviour, dropping a reference for each.
void unregisterEventReceiver(irr::scene::ISceneManager* smgr, irr::scene::ISceneNodeAnimator* receiver);

// Appends the node to the scene's overlay pass of this frame (the node is held until it is drawn).
void registerOverlay(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* overlay);
// Draws the overlays registered since the last call, in registration order, and empties the list. Called
// right after the scene manager's drawAll.
void drawOverlays(irr::scene::ISceneManager* smgr);

// Offers the event to the scene manager itself (its active camera), then, when that did not absorb
// it, to the registered receivers in registration order. True when someone absorbed it. Receivers
// that nobody but the registry holds any more (their node let them go, or was destroyed) are let go
// first: they can never be animated again, so nothing they latch could ever run.
bool postEventFromUser(irr::scene::ISceneManager* smgr, const irr::SEvent& event);

} // namespace velk
