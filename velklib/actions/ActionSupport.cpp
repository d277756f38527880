/*
 * Small helpers shared by the actions: one starts a timed move on a node, the others reach the
 * host's control interface and log through its services, doing without them when no services
 * exist.
 */
#include "velklib/actions/ActionSupport.h"

#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/services/StrovServices.h"

#include <IrrlichtDevice.h>

using namespace irr;

namespace velk
{

void startTimedMove(scene::ISceneNode* node, const core::vector3df& start, const core::vector3df& goal,
                    u32 duration, bool cameraTarget)
{
    // Without a scene manager the behaviour never deletes the node it moves.
    scene::ISceneNodeAnimator* move = new CVelkAnimatorFlyStraight(
        start, goal, duration, false, engineTimeNow(), true, cameraTarget, true, nullptr);
    node->addAnimator(move);
    // The node holds its own reference after addAnimator, so the one from `new` is given back and
    // the move lives as long as the node keeps it.
    move->drop();
}

IZQControlInterface* controlInterface()
{
    strov::StrovServices* services = strov::getServices();
    return services ? services->getControlInterface() : nullptr;
}

void logLine(const core::stringc& text)
{
    strov::StrovServices* services = strov::getServices();
    IrrlichtDevice* device = services ? services->getDevice() : nullptr;
    if (device && device->getLogger())
        device->getLogger()->log(text.c_str(), ELL_INFORMATION);
}

} // namespace velk
