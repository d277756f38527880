#pragma once

#include "player/CPlayer.h"

#include <memory>

namespace player
{

// Plays the presentation to its end and gives the program's exit code. On the desktop the loop is
// this call's own; in a browser page the page owns the loop, so frames run from its animation
// callback, the call returns at once, and the exit code reaches the page when the presentation ends.
int runToEnd(std::unique_ptr<CPlayer> player);

// Before a frame that -wait: names. The desktop says so on the standard output and waits for a line on
// the standard input (or its end). A page holds its loop before that frame instead, until the page goes
// on (its ostriloGoOn()), so that nothing blocks the browser: this returns at once there.
void waitForGoAhead(irr::u32 frame);

} // namespace player
