#include "player/CPlayer.h"
#include "player/CommandLine.h"
#include "player/PlayerOptions.h"
#if OSTRILO_WATCH
#include "player/LiveReload.h"
#endif
#include "player/RunLoop.h"
#include "platform/FileReadFile.h"
#include "platform/Platform.h"
#include "player/launcher/PackFormat.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/DocumentTrailer.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// vlkd-publish copies only programs that carry this text: players, not any file named as one.
extern "C" __attribute__((used)) const char OSTRILO_PLAYER_MARKER[] = "ostrilo player program marker 1";

namespace
{
// The capture folder is made when it does not exist yet; anything else in its place is an error.
bool prepareCaptureFolder(const std::string& directory, std::string& error)
{
    const platform::EPathKind kind = platform::pathKind(directory);
    if (kind == platform::EPathKind::DIRECTORY)
        return true;
    if (kind == platform::EPathKind::OTHER)
    {
        error = directory + ": not a folder";
        return false;
    }
    std::string reason;
    if (platform::makeDirectory(directory, reason))
        return true;
    error = directory + ": cannot make the folder: " + reason;
    return false;
}
// A document file named on the command line must be there and hold a document (or be a published
// program): the player would otherwise open an empty window for a typing mistake.
bool checkDocumentFile(const std::string& path, std::string& error)
{
    const platform::EPathKind kind = platform::pathKind(path, &error);
    if (kind == platform::EPathKind::MISSING)
        return false;
    if (kind == platform::EPathKind::DIRECTORY)
    {
        error = "it is a folder, not a document";
        return false;
    }
    irr::io::IReadFile* file = platform::createFileReadFile(path);
    if (!file)
    {
        error = "cannot open: " + platform::lastErrorText();
        return false;
    }
    velk::SDocumentTrailer trailer;
    const bool found = velk::findDocument(file, trailer);
    file->drop();
    if (!found)
        error = "not a presentation document (it does not start with \"vlkd\") nor a published program";
    return found;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments = player::commandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);

    player::SPlayerOptions options;
    std::string error;
    if (!player::parsePlayerOptions(static_cast<int>(arguments.size()), pointers.data(), options, error))
    {
        std::fprintf(stderr, "ostrilo-player: %s\n", error.c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(player::playerUsage(), stdout);
        return 0;
    }
    // As the tools say it: the program, the project's version and the newest document version it reads.
    if (options.version)
    {
        std::printf("ostrilo-player %s (documents up to version %s)\n", OSTRILO_VERSION,
                    velk::VELK_FORMAT_VERSION);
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

    for (const std::string& unknown : options.unknownOptions)
        std::fprintf(stderr, "ostrilo-player: unknown option '%s' ignored (-help lists the options)\n",
                     unknown.c_str());

    // With --watch, the description is built before the window opens: one that does not build is an
    // error, as it is for vlkd-build.
    player::SAuthoringSettings& authoring = options.authoring;
    if (!authoring.watchFile.empty())
    {
#if OSTRILO_WATCH
        authoring.reload = std::make_shared<player::CLiveReload>(authoring.watchFile);
        std::vector<std::string> warnings;
        const bool built = authoring.reload->produce(authoring.document, error, warnings);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "ostrilo-player: %s\n", warning.c_str());
        if (!built)
        {
            std::fprintf(stderr, "ostrilo-player: %s\n", error.c_str());
            return 1;
        }
        options.documentFile = authoring.watchFile;
#else
        std::fprintf(stderr, "ostrilo-player: --watch: this player is built without live reload\n");
        return 2;
#endif
    }
    else if (!options.documentFile.empty() && !checkDocumentFile(options.documentFile, error))
    {
        std::fprintf(stderr, "ostrilo-player: %s: %s\n", options.documentFile.c_str(), error.c_str());
        return 1;
    }

    // Started by the launcher of a packed presentation, the player runs from memory and reads its
    // document from the published file the launcher names, unless the command line names another.
    std::string documentFile = options.documentFile;
    const std::string published = platform::takeEnvironmentVariable(launcher::PUBLISHED_FILE_VARIABLE);
    if (documentFile.empty())
        documentFile = published;
    std::unique_ptr<player::CPlayer> player(new player::CPlayer(
        options.debug, options.windowed, options.scriptFile.empty() ? nullptr : options.scriptFile.c_str(),
        documentFile, options.capture, authoring));
    if (!player->getDevice())
    {
        std::fprintf(stderr, "ostrilo-player: %s\n", player->getDeviceFailure().c_str());
        return 1;
    }
    return player::runToEnd(std::move(player));
}
