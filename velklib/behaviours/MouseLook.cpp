/*
 * Turns mouse events into a cursor position, press point and button state, which the caller keeps
 * between calls, and reports whether each event is used up.
 */
#include "velklib/behaviours/MouseLook.h"

#include <cmath>

using namespace irr;

namespace velk
{

core::dimension2du screenSizeOf(scene::ISceneManager* smgr)
{
    video::IVideoDriver* driver = smgr ? smgr->getVideoDriver() : nullptr;
    return driver ? driver->getScreenSize() : core::dimension2du(0, 0);
}

bool handleMouseLookEvent(const SEvent::SMouseInput& input, gui::ICursorControl* cursorControl,
                          const core::dimension2du& screen, bool lookOnlyWhenMouseDown,
                          core::position2df& cursorPos, core::position2df& pressPos, bool& mouseDown)
{
    switch (input.Event)
    {
    case EMIE_MOUSE_MOVED:
        if (cursorControl)
            cursorPos = cursorControl->getRelativePosition();
        return true;
    case EMIE_LMOUSE_PRESSED_DOWN:
    {
        if (screen.Width > 0 && screen.Height > 0)
            pressPos.set(static_cast<f32>(input.X) / static_cast<f32>(screen.Width),
                         static_cast<f32>(input.Y) / static_cast<f32>(screen.Height));
        else if (cursorControl)
            pressPos = cursorControl->getRelativePosition();
        // A second press without a release between moves the press point but is not consumed.
        const bool consumed = !mouseDown && lookOnlyWhenMouseDown;
        mouseDown = true;
        return consumed;
    }
    case EMIE_LMOUSE_LEFT_UP:
    {
        const bool wasDown = mouseDown;
        mouseDown = false;
        // cursorPos dates from the last move event, not from this release. Both axes must pass the
        // limit: offsets of 0.01 and 0.002 give 6 and 1.2, so that is no drag, while 0.01 and
        // 0.005 give 6 and 3, which is.
        const bool dragged = std::fabs(cursorPos.X - pressPos.X) * 600.0f > 2.0f &&
                             std::fabs(cursorPos.Y - pressPos.Y) * 600.0f > 2.0f;
        return wasDown && lookOnlyWhenMouseDown && dragged;
    }
    default:
        return false;
    }
}

} // namespace velk
