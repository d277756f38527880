#pragma once

#include "player/CPlayer.h"

#include <memory>

namespace player
{

// Plays the presentation to its end and gives the program's exit code. On the desktop the loop is
// this call's own; in a browser page the page owns the loop, so frames run from its animation
// callback, the call returns at once, and the exit code reaches the page when the presentation ends.
int runToEnd(std::unique_ptr<CPlayer> player);

} // namespace player
