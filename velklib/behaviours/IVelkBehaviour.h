#pragma once

#include "velklib/behaviours/IVelkAnimationDrawerSupport.h"
#include "velklib/nodes/BehaviourRecords.h"
#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// What every behaviour of ours adds to the engine's scene node animator: its record, its guide
// drawing and a restart. Each class derives from the engine's animator interface (or from one of the
// engine's interfaces over it) first and from this second.
class IVelkBehaviour : public IVelkSerializationSupport, public IVelkAnimationDrawerSupport
{
public:
    // Resets time bases and run-time state, as the restart action asks. Most classes have nothing to
    // reset.
    virtual void restart() {}

    // Behaviours have no materials; the record is only the class record.
    bool storesMaterials() const override { return false; }
};

// The behaviour interface of an animator of ours, null for the engine's own animators.
inline IVelkBehaviour* asBehaviour(irr::scene::ISceneNodeAnimator* animator)
{
    return dynamic_cast<IVelkBehaviour*>(animator);
}

// The engine's virtual time now (what animateNode receives this frame); 0 without a host device.
irr::u32 engineTimeNow();

// The real-time clock now, in milliseconds: what triggers time-stamp events with and measure their
// windows and intervals against. A capture drives it in fixed steps per frame.
irr::u32 realTimeNow();

// Whether the scene is being edited rather than played (the "STROV_Editor" parameter). The player
// never sets it.
bool isEditorScene(irr::scene::ISceneManager* smgr);

// Whether the node is one of the product's cameras.
inline bool isProductCamera(const irr::scene::ISceneNode* node)
{
    return node && node->getType() == VNT_CAMERA;
}

// Calls restart on every behaviour of the node, in attachment order.
void restartBehaviours(irr::scene::ISceneNode* node);

// Hands the scene's collision world to every behaviour below `root` (the root included) that walks
// against it or tests what hides its node: collision responses, click and mouse-over triggers, game
// characters.
void handWorldToBehaviours(irr::scene::ISceneNode* root, irr::scene::ITriangleSelector* world);

// Behaviours other than the collision response that use the world take it through this interface.
class IVelkWorldUser
{
public:
    virtual ~IVelkWorldUser() = default;
    virtual void setWorld(irr::scene::ITriangleSelector* world) = 0;
    virtual irr::scene::ITriangleSelector* getWorld() const = 0;
};

} // namespace velk
