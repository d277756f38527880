/*
 * Maps behaviour type ids to new objects and makes that mapping available to the record code.
 * createBehaviour does the work; CBehaviourRecords wraps it in the IBehaviourRecords interface,
 * and a static object registers the wrapper while the program starts up. Records can thus be read
 * without their reader naming the concrete classes. A new behaviour type needs a case in the
 * switch, or its id yields null.
 */
#include "velklib/behaviours/CVelkBehaviourFactory.h"

#include "velklib/behaviours/CVelkAnimatorAnimateTextures.h"
#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/behaviours/CVelkAnimatorCollisionResponse.h"
#include "velklib/behaviours/CVelkAnimatorFlyCircle.h"
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/behaviours/CVelkAnimatorFollowPath.h"
#include "velklib/behaviours/CVelkAnimatorGameAI.h"
#include "velklib/behaviours/CVelkAnimatorOnClick.h"
#include "velklib/behaviours/CVelkAnimatorOnCollide.h"
#include "velklib/behaviours/CVelkAnimatorOnKeyPress.h"
#include "velklib/behaviours/CVelkAnimatorOnMouseMove.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"
#include "velklib/behaviours/CVelkAnimatorTimer.h"

using namespace irr;

// Named by the linker options of programs that link the behaviour library, so that this file (and
// the registration it makes) is always linked in.
extern "C" const int velk_behaviour_records_linked = 1;

namespace velk
{

scene::ISceneNodeAnimator* createBehaviour(s32 type, scene::ISceneManager* smgr,
                                           gui::ICursorControl* cursorControl,
                                           IVelkSerializationSupport** support)
{
    scene::ISceneNodeAnimator* animator = nullptr;
    switch (type)
    {
    case VBT_ROTATION:
        // The current time matters: if it counted from 0, a behaviour made at 60000 ms would turn
        // 0.3 * 6000 = 1800 degrees in its first frame, instead of 0.48 in one 16 ms later.
        animator = new CVelkAnimatorRotation(engineTimeNow());
        break;
    case VBT_FLY_STRAIGHT:
        animator = new CVelkAnimatorFlyStraight(core::vector3df(0, 0, 0), core::vector3df(100, 100, 100),
                                                10000, true, engineTimeNow(), false, false, true, nullptr);
        break;
    case VBT_FLY_CIRCLE:
        animator = new CVelkAnimatorFlyCircle(engineTimeNow());
        break;
    case VBT_COLLISION_RESPONSE:
        animator = new CVelkAnimatorCollisionResponse(smgr);
        break;
    case VBT_CAMERA_FPS:
        animator = new CVelkAnimatorCameraFPS(smgr, cursorControl);
        break;
    case VBT_CAMERA_MODEL_VIEWER:
        animator = new CVelkAnimatorCameraModelViewer(smgr, cursorControl);
        break;
    case VBT_FOLLOW_PATH:
        animator = new CVelkAnimatorFollowPath(smgr);
        break;
    case VBT_ON_CLICK:
        animator = new CVelkAnimatorOnClick(smgr);
        break;
    case VBT_ON_COLLIDE:
        animator = new CVelkAnimatorOnCollide(smgr);
        break;
    case VBT_ANIMATE_TEXTURES:
        animator = new CVelkAnimatorAnimateTextures(smgr);
        break;
    case VBT_ON_MOUSE_MOVE:
        // A null cursor control is accepted here; the behaviour then never looks for the pointer
        // and runs neither list.
        animator = new CVelkAnimatorOnMouseMove(smgr, cursorControl);
        break;
    case VBT_TIMER:
        animator = new CVelkAnimatorTimer(smgr);
        break;
    case VBT_ON_KEY_PRESS:
        animator = new CVelkAnimatorOnKeyPress(smgr);
        break;
    case VBT_GAME_AI:
        animator = new CVelkAnimatorGameAI(smgr);
        break;
    default:
        // An unknown id leaves the pointer null instead of failing, so callers have to test the
        // result.
        break;
    }
    if (support)
        *support = dynamic_cast<IVelkSerializationSupport*>(animator);
    return animator;
}

namespace
{

class CBehaviourRecords : public IBehaviourRecords
{
public:
    scene::ISceneNodeAnimator* createBehaviour(s32 type, scene::ISceneManager* smgr,
                                               gui::ICursorControl* cursorControl,
                                               IVelkSerializationSupport*& support) const override
    {
        // The qualifier is needed because the member of the same name hides the free function.
        return velk::createBehaviour(type, smgr, cursorControl, &support);
    }

    IVelkSerializationSupport* recordOf(scene::ISceneNodeAnimator* animator) const override
    {
        return asBehaviour(animator);
    }
};

// Registered by address, so it has to be an object that lives as long as the program and not a
// local one.
const CBehaviourRecords records;

struct SRegistration
{
    // Runs during static initialization. `records` is defined above it in the same file, so it is
    // ready by then.
    SRegistration() { registerBehaviourRecords(&records); }
} registration;

} // namespace
} // namespace velk
