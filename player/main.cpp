#include "player/CPlayer.h"
#include "player/PlayerOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
// The capture folder is made when it does not exist yet; anything else in its place is an error.
bool prepareCaptureFolder(const std::string& directory, std::string& error)
{
    struct stat info;
    if (stat(directory.c_str(), &info) == 0)
    {
        if (S_ISDIR(info.st_mode))
            return true;
        error = directory + ": not a folder";
        return false;
    }
    if (mkdir(directory.c_str(), 0755) == 0)
        return true;
    error = directory + ": cannot make the folder: " + std::strerror(errno);
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    player::SPlayerOptions options;
    std::string error;
    if (!player::parsePlayerOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "ostrilo-player: %s\n", error.c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(player::playerUsage(), stdout);
        return 0;
    }
    // Messages about the events file name the file and line first, as a compiler's do.
    if (!options.eventsFile.empty() &&
        !player::loadEventScript(options.eventsFile, options.capture.events, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!options.capture.directory.empty() && !prepareCaptureFolder(options.capture.directory, error))
    {
        std::fprintf(stderr, "ostrilo-player: %s\n", error.c_str());
        return 2;
    }

    player::CPlayer player(options.debug, options.windowed,
                           options.scriptFile.empty() ? nullptr : options.scriptFile.c_str(), "",
                           options.capture);
    if (!player.getDevice())
        std::fprintf(stderr, "ostrilo-player: %s\n", player.getDeviceFailure().c_str());
    player.run();
    return player.getExitCode();
}
