/*
 * Plays a parsed input script into an Irrlicht device. replayFrame walks the events with m_next,
 * which only moves forward, and post turns each one into an engine event. Shift, Control and the
 * pressed buttons live in members because they carry over from one event, and one frame, to the
 * next. State is brought up to date before the event goes out, so a handler that asks for the
 * pointer sees what the event describes.
 */
#include "player/InputReplay.h"

#include "platform/VirtualPointer.h"

#include <irrlicht.h>

using namespace irr;

namespace player
{
namespace
{
bool isShift(s32 key)
{
    return key == KEY_SHIFT || key == KEY_LSHIFT || key == KEY_RSHIFT;
}

bool isControl(s32 key)
{
    return key == KEY_CONTROL || key == KEY_LCONTROL || key == KEY_RCONTROL;
}

// The window system's pointer-state bits of a pressed button (Button1Mask, Button2Mask, Button3Mask).
u32 windowSystemButtonBits(u32 engineButtons)
{
    // Mapped one by one because the orders differ: the engine puts right before middle, the window
    // system middle before right. Left and right together (engine mask 3) become 0x500.
    u32 bits = 0;
    if (engineButtons & EMBSM_LEFT)
        bits |= 1u << 8;
    if (engineButtons & EMBSM_MIDDLE)
        bits |= 1u << 9;
    if (engineButtons & EMBSM_RIGHT)
        bits |= 1u << 10;
    return bits;
}
} // namespace

CInputReplay::CInputReplay(std::vector<SScriptedEvent> events) : m_events(std::move(events)) {}

void CInputReplay::replayFrame(u32 frame, IrrlichtDevice* device)
{
    // Using <= also picks up events of frames that were skipped. With events at 12, 12 and 40, a
    // call for frame 12 posts two and leaves m_next at 2.
    while (m_next < m_events.size() && m_events[m_next].frame <= frame)
    {
        // Posting may end the run (Escape); the remaining events of the frame still go in, as they
        // would reach a window that is closing.
        const SScriptedEvent scripted = m_events[m_next++];
        // Without a device the event still counts as done, since m_next has already moved on.
        if (device)
            post(scripted, device);
    }
}

void CInputReplay::post(const SScriptedEvent& scripted, IrrlichtDevice* device)
{
    SEvent event = {};
    gui::ICursorControl* cursor = device->getCursorControl();

    switch (scripted.input)
    {
    case EScriptedInput::KEY_DOWN:
    case EScriptedInput::KEY_UP:
    {
        // The flags change before the event is filled, so a Shift press itself carries Shift set
        // and its release carries it clear.
        const bool down = scripted.input == EScriptedInput::KEY_DOWN;
        if (isShift(scripted.key))
            m_shift = down;
        if (isControl(scripted.key))
            m_control = down;
        event.EventType = EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = static_cast<EKEY_CODE>(scripted.key);
        event.KeyInput.PressedDown = down;
        // Key events carry no text; a script that wants a letter typed needs a 'char' line.
        event.KeyInput.Char = 0;
        event.KeyInput.Shift = m_shift;
        event.KeyInput.Control = m_control;
        device->postEventFromUser(event);
        return;
    }
    case EScriptedInput::CHARACTER:
        // A typed character carries no key of the key table: it is text, as an input method delivers.
        event.EventType = EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = static_cast<EKEY_CODE>(0);
        event.KeyInput.PressedDown = true;
        event.KeyInput.Char = scripted.character;
        event.KeyInput.Shift = m_shift;
        event.KeyInput.Control = m_control;
        device->postEventFromUser(event);
        return;
    default:
        break;
    }

    event.EventType = EET_MOUSE_INPUT_EVENT;
    // The cursor moves before the event is posted, and later button and wheel events take their
    // place from it.
    if (scripted.input == EScriptedInput::MOUSE_MOVE && cursor)
        cursor->setPosition(scripted.x, scripted.y);
    // A move reports its own coordinates. Button and wheel lines have none, so they use the
    // cursor's position.
    core::position2d<s32> at(scripted.x, scripted.y);
    if (cursor && scripted.input != EScriptedInput::MOUSE_MOVE)
        at = cursor->getPosition();

    // Moves and wheel steps leave `button` at its default, so this bit matters only in the two
    // button cases.
    const u32 buttonBit = scripted.button == EScriptedButton::LEFT    ? EMBSM_LEFT
                          : scripted.button == EScriptedButton::RIGHT ? EMBSM_RIGHT
                                                                      : EMBSM_MIDDLE;
    switch (scripted.input)
    {
    case EScriptedInput::MOUSE_MOVE:
        event.MouseInput.Event = EMIE_MOUSE_MOVED;
        break;
    case EScriptedInput::MOUSE_DOWN:
        // Set before posting: a press includes its own button in ButtonStates, and a release no
        // longer does.
        m_buttons |= buttonBit;
        event.MouseInput.Event = scripted.button == EScriptedButton::LEFT    ? EMIE_LMOUSE_PRESSED_DOWN
                                 : scripted.button == EScriptedButton::RIGHT ? EMIE_RMOUSE_PRESSED_DOWN
                                                                             : EMIE_MMOUSE_PRESSED_DOWN;
        break;
    case EScriptedInput::MOUSE_UP:
        m_buttons &= ~buttonBit;
        event.MouseInput.Event = scripted.button == EScriptedButton::LEFT    ? EMIE_LMOUSE_LEFT_UP
                                 : scripted.button == EScriptedButton::RIGHT ? EMIE_RMOUSE_LEFT_UP
                                                                             : EMIE_MMOUSE_LEFT_UP;
        break;
    // Only the wheel gets here, as key and character events have returned above.
    default:
        event.MouseInput.Event = EMIE_MOUSE_WHEEL;
        event.MouseInput.Wheel = static_cast<f32>(scripted.wheel);
        break;
    }
    platform::setVirtualPointerButtons(windowSystemButtonBits(m_buttons));
    event.MouseInput.X = at.X;
    event.MouseInput.Y = at.Y;
    event.MouseInput.Shift = m_shift;
    event.MouseInput.Control = m_control;
    event.MouseInput.ButtonStates = m_buttons;
    device->postEventFromUser(event);
}

} // namespace player
