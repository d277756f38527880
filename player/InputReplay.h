#pragma once

#include "player/EventScript.h"

#include <vector>

namespace irr
{
class IrrlichtDevice;
}

namespace player
{

// Feeds an input script to a device, frame by frame, as the window would: each event goes through the
// device's postEventFromUser, mouse positions through its cursor control, and the keyboard modifiers
// and pressed buttons are tracked as a window system tracks them.
class CInputReplay
{
public:
    explicit CInputReplay(std::vector<SScriptedEvent> events);

    // Posts every event of `frame` and of earlier frames not yet posted, in the script's order.
    void replayFrame(irr::u32 frame, irr::IrrlichtDevice* device);

    // Events that have not been posted yet.
    size_t pendingCount() const { return m_events.size() - m_next; }

private:
    void post(const SScriptedEvent& scripted, irr::IrrlichtDevice* device);

    std::vector<SScriptedEvent> m_events;
    size_t m_next = 0;
    bool m_shift = false;
    bool m_control = false;
    // Pressed buttons as the engine's E_MOUSE_BUTTON_STATE_MASK.
    irr::u32 m_buttons = 0;
};

} // namespace player
