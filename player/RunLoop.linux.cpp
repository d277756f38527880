/*
 * Runs the player inside a blocking call; RunLoop.windows.cpp includes this same code.
 */
#include "player/RunLoop.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace player
{

int runToEnd(std::unique_ptr<CPlayer> player)
{
    player->run();
    return player->getExitCode();
}

void waitForGoAhead(irr::u32 frame)
{
    std::printf("ostrilo-player: waiting before frame %u\n", frame);
    // A piped stdout is buffered, so its reader might otherwise never see the line.
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

} // namespace player
