#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

class IVelkSerializationSupport;

// Behaviour type ids: what a behaviour's getType returns and what a behaviour chunk stores.
enum EVelkBehaviourType : irr::s32
{
    VBT_ROTATION = 100,
    VBT_FLY_STRAIGHT = 101,
    VBT_FLY_CIRCLE = 102,
    VBT_COLLISION_RESPONSE = 103,
    VBT_CAMERA_FPS = 104,
    VBT_CAMERA_MODEL_VIEWER = 105,
    VBT_FOLLOW_PATH = 106,
    VBT_ON_CLICK = 107,
    VBT_ON_COLLIDE = 108,
    VBT_ANIMATE_TEXTURES = 109,
    VBT_ON_MOUSE_MOVE = 110,
    VBT_TIMER = 111,
    VBT_ON_KEY_PRESS = 112,
    VBT_GAME_AI = 113,
};

// The readable names of the behaviour types in text forms, ended by a null name.
extern const CVelkArchive::SNamedValue BEHAVIOUR_KIND_NAMES[];

inline irr::s32 behaviourTypeOf(const irr::scene::ISceneNodeAnimator* animator)
{
    return animator ? static_cast<irr::s32>(animator->getType()) : -1;
}

// What reading and writing node records needs from the behaviour classes. The behaviour library sits
// above the nodes, so node records reach it only through this interface, whose one implementation
// the behaviour library registers when it is linked.
class IBehaviourRecords
{
public:
    virtual ~IBehaviourRecords() = default;

    // A new behaviour of `type` with its class defaults (the caller owns the creating reference), and
    // in `support` the interface that reads and writes its record; null for a type with no class.
    virtual irr::scene::ISceneNodeAnimator* createBehaviour(irr::s32 type, irr::scene::ISceneManager* smgr,
                                                            irr::gui::ICursorControl* cursorControl,
                                                            IVelkSerializationSupport*& support) const = 0;

    // The record interface of a behaviour of ours, null for any other animator (the engine's own are
    // not stored).
    virtual IVelkSerializationSupport* recordOf(irr::scene::ISceneNodeAnimator* animator) const = 0;
};

// Called once by the behaviour library as the program starts.
void registerBehaviourRecords(const IBehaviourRecords* records);

// The registered behaviour records. A program that reads or writes scenes without the behaviour
// library is built wrong: it stops here with a message rather than losing every behaviour.
const IBehaviourRecords& behaviourRecords();

} // namespace velk
