#pragma once

#include <irrlicht.h>

namespace velk
{

// The mouse handling both camera controllers share: a move updates the cursor position, the left
// button's press remembers where it went down, and its release ends a drag. Returns whether the
// event is consumed: a press when looking only while the button is held, a release that ended a drag
// in that mode (the pointer went further than 2 pixels of a 600-pixel window from the press point,
// in both directions), and every move.
bool handleMouseLookEvent(const irr::SEvent::SMouseInput& input, irr::gui::ICursorControl* cursorControl,
                          bool lookOnlyWhenMouseDown, irr::core::position2df& cursorPos,
                          irr::core::position2df& pressPos, bool& mouseDown);

} // namespace velk
