#pragma once

namespace platform
{

// A mouse pointer of the program's own, for runs that must not depend on the user's real one.
//
// Linux: while it is on, the window system's pointer queries and warps made by anyone in this process
// (the engine's cursor control among them) see and move this pointer instead: the real pointer is
// neither read nor moved. Positions are in pixels of the window the query names. Off by default.
// Windows: the engine's cursor control reads and moves the system pointer itself (GetCursorPos,
// SetCursorPos), which a capture drives through that cursor control; what is kept here is the state
// that the capture sets (on, buttons), and the system's pointer is left to the engine.
void setVirtualPointerEnabled(bool enabled);

// Pointer button mask reported by queries (the window system's Button1Mask.. bits).
void setVirtualPointerButtons(unsigned int mask);

} // namespace platform
