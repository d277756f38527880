/*
 * Serves behaviours with clock readings and an editor check, and reaches the behaviours attached
 * to scene nodes. The clocks look up the device through the services on each call and cache
 * nothing. Restarting touches one node's animators, while the collision world is handed down the
 * whole subtree.
 */
#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/engine/RealTimeClock.h"
#include "velklib/services/StrovServices.h"

#include <IrrlichtDevice.h>

using namespace irr;

namespace velk
{

u32 engineTimeNow()
{
    strov::StrovServices* services = strov::getServices();
    IrrlichtDevice* device = services ? services->getDevice() : nullptr;
    // Reads 0 when the services, the device or its timer is absent.
    return device && device->getTimer() ? device->getTimer()->getTime() : 0;
}

u32 realTimeNow()
{
    strov::StrovServices* services = strov::getServices();
    IrrlichtDevice* device = services ? services->getDevice() : nullptr;
    return getRealTime(device ? device->getTimer() : nullptr);
}

bool isEditorScene(scene::ISceneManager* smgr)
{
    return smgr && smgr->getParameters() && smgr->getParameters()->getAttributeAsBool("STROV_Editor");
}

void restartBehaviours(scene::ISceneNode* node)
{
    if (!node)
        return;
    // A restart may detach behaviours; the list is copied and each kept alive meanwhile.
    core::array<scene::ISceneNodeAnimator*> behaviours;
    for (scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        animator->grab();
        behaviours.push_back(animator);
    }
    // Behaviours that a restart adds to the node are not in the copy, so this pass does not
    // restart them.
    for (u32 i = 0; i < behaviours.size(); ++i)
    {
        if (IVelkBehaviour* behaviour = asBehaviour(behaviours[i]))
            behaviour->restart();
        // Balances the grab above. If the restart detached this behaviour, this may be the last
        // reference, so it must not be used afterwards.
        behaviours[i]->drop();
    }
}

void handWorldToBehaviours(scene::ISceneNode* root, scene::ITriangleSelector* world)
{
    if (!root)
        return;
    for (scene::ISceneNodeAnimator* animator : root->getAnimators())
    {
        // The type number picks the candidates, and the cast then confirms the interface before
        // the call.
        const s32 type = behaviourTypeOf(animator);
        if (type == VBT_COLLISION_RESPONSE)
        {
            if (auto* response = dynamic_cast<scene::ISceneNodeAnimatorCollisionResponse*>(animator))
                response->setWorld(world);
        }
        else if (type == VBT_ON_CLICK || type == VBT_ON_MOUSE_MOVE || type == VBT_GAME_AI)
        {
            if (auto* user = dynamic_cast<IVelkWorldUser*>(animator))
                user->setWorld(world);
        }
    }
    for (scene::ISceneNode* child : root->getChildren())
        handWorldToBehaviours(child, world);
}

} // namespace velk
