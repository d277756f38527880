#pragma once

#include <irrlicht.h>

namespace velk
{

class IVelkSerializationSupport;

// A new behaviour of the given type id with its class defaults (the caller owns the creating
// reference) and, in `support`, the interface that reads its record; null for an id with no class.
// Each class takes from the arguments what it needs: movement behaviours start counting at the
// engine time now, others keep the scene manager, the mouse-driven ones the cursor control.
irr::scene::ISceneNodeAnimator* createBehaviour(irr::s32 type, irr::scene::ISceneManager* smgr,
                                                irr::gui::ICursorControl* cursorControl,
                                                IVelkSerializationSupport** support);

} // namespace velk
