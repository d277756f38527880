#include "player/CPlayer.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    bool debug = false;
    bool windowed = false;
    std::string scriptFile;
    static const char scriptOption[] = "-script:";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-debug") == 0)
            debug = true;
        else if (std::strcmp(argv[i], "-windowed") == 0)
            windowed = true;
        else if (std::strncmp(argv[i], scriptOption, sizeof scriptOption - 1) == 0)
            scriptFile = argv[i] + sizeof scriptOption - 1;
    }

    player::CPlayer player(debug, windowed, scriptFile.empty() ? nullptr : scriptFile.c_str());
    if (!player.getDevice())
        std::fprintf(stderr, "ostrilo-player: %s\n", player.getDeviceFailure().c_str());
    player.run();
    return 0;
}
