#include "player/RunLoop.h"

namespace player
{

int runToEnd(std::unique_ptr<CPlayer> player)
{
    player->run();
    return player->getExitCode();
}

} // namespace player
