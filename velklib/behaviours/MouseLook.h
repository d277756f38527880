#pragma once

#include <irrlicht.h>

namespace velk
{

// The mouse handling both camera controllers share: a move updates the cursor position, the left
// button's press remembers where it went down, and its release ends a drag. Returns whether the
// event is consumed: a press when looking only while the button is held, a release that ended a drag
// in that mode (the pointer went further than 2 pixels of a 600-pixel window from the press point,
// in both directions), and every move.
// The press point is where the event says the button went down, as a fraction of `screen` (the
// pointer may have moved on by the time the event is handled); without a screen size, the pointer's
// position then.
bool handleMouseLookEvent(const irr::SEvent::SMouseInput& input, irr::gui::ICursorControl* cursorControl,
                          const irr::core::dimension2du& screen, bool lookOnlyWhenMouseDown,
                          irr::core::position2df& cursorPos, irr::core::position2df& pressPos,
                          bool& mouseDown);

// The size of the picture the scene manager draws into; 0 by 0 without a video driver.
irr::core::dimension2du screenSizeOf(irr::scene::ISceneManager* smgr);

} // namespace velk
