#include "velklib/behaviours/CVelkBehaviourFactory.h"

#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/behaviours/CVelkAnimatorCollisionResponse.h"
#include "velklib/behaviours/CVelkAnimatorRotation.h"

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
    (void)smgr, (void)cursorControl;
    scene::ISceneNodeAnimator* animator = nullptr;
    switch (type)
    {
    case VBT_ROTATION:
        animator = new CVelkAnimatorRotation(engineTimeNow());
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
    default:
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
        return velk::createBehaviour(type, smgr, cursorControl, &support);
    }

    IVelkSerializationSupport* recordOf(scene::ISceneNodeAnimator* animator) const override
    {
        return asBehaviour(animator);
    }
};

const CBehaviourRecords records;

struct SRegistration
{
    SRegistration() { registerBehaviourRecords(&records); }
} registration;

} // namespace
} // namespace velk
