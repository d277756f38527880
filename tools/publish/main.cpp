// vlkd-publish: turns a document into one executable: the player, the document, then the trailer
// that tells the player where the document is and how to open its window.

#include "platform/Platform.h"
#include "tools/common/ToolCommandLine.h"
#include "velklib/document/DocumentTrailer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
const char* USAGE =
    "usage: vlkd-publish [options] IN.vlkd OUT\n"
    "\n"
    "Writes OUT: the player, the document IN.vlkd and the 48-byte trailer that locates it.\n"
    "\n"
    "options:\n"
    "  --player PATH      player program to copy (default: ostrilo-player beside this tool)\n"
    "  --width W          window width in pixels (default 640)\n"
    "  --height H         window height in pixels (default 480)\n"
    "  --fullscreen       open a fullscreen window\n"
    "  --driver N         video driver: 0 null, 1 software, 2 Burning's Video, 3 Direct3D 8,\n"
    "                     4 Direct3D 9, 5 OpenGL (default 5)\n"
    "  --stencil          ask for a stencil buffer\n"
    "  --vsync            wait for the vertical retrace\n"
    "  --antialias        ask for full-screen anti-aliasing\n"
    "  --depth-bits N     depth buffer bits (default 16)\n"
    "  --color-bits N     colour bits of a fullscreen mode (default 16)\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

bool readFile(const std::string& path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool parseInt(const char* text, long min, long max, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == 0 && value >= min && value <= max;
}

int fail(const std::string& message, int code = vlkdtools::TOOL_BAD_INPUT)
{
    std::cerr << "vlkd-publish: " << message << "\n";
    return code;
}

int badCommandLine(const std::string& message)
{
    return fail(message, vlkdtools::TOOL_BAD_COMMAND_LINE);
}
} // namespace

int main(int rawArgc, char** rawArgv)
{
    vlkdtools::CToolArguments arguments(
        rawArgc, rawArgv, {"--player", "--width", "--height", "--driver", "--depth-bits", "--color-bits"});
    const int argc = arguments.argc();
    char** argv = arguments.argv();
    velk::SDocumentTrailer trailer;
    trailer.driverType = 5;
    std::string playerPath;
    std::vector<std::string> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto number = [&](long min, long max, long& value)
        {
            if (i + 1 >= argc || !parseInt(argv[i + 1], min, max, value))
                return false;
            ++i;
            return true;
        };
        long value = 0;
        if (arg == "--help" || arg == "-h")
        {
            std::cout << USAGE;
            return vlkdtools::TOOL_OK;
        }
        else if (arg == "--version")
            return vlkdtools::printVersion("vlkd-publish");
        else if (arg == "--player")
        {
            if (i + 1 >= argc)
                return badCommandLine("--player needs the player program's name");
            playerPath = argv[++i];
        }
        else if (arg == "--width" || arg == "--height")
        {
            if (!number(1, 65535, value))
                return badCommandLine(arg + " needs a number from 1 to 65535");
            (arg == "--width" ? trailer.windowWidth : trailer.windowHeight) = static_cast<irr::s32>(value);
        }
        else if (arg == "--driver")
        {
            if (!number(0, 5, value))
                return badCommandLine("--driver needs a number from 0 to 5");
            trailer.driverType = static_cast<irr::s8>(value);
        }
        else if (arg == "--depth-bits" || arg == "--color-bits")
        {
            if (!number(1, 255, value))
                return badCommandLine(arg + " needs a number from 1 to 255");
            (arg == "--depth-bits" ? trailer.depthBits : trailer.colorBits) = static_cast<irr::u8>(value);
        }
        else if (arg == "--fullscreen")
            trailer.fullscreen = 1;
        else if (arg == "--stencil")
            trailer.stencilBuffer = 1;
        else if (arg == "--vsync")
            trailer.verticalSync = 1;
        else if (arg == "--antialias")
            trailer.antiAliasing = 1;
        else if (!arg.empty() && arg[0] == '-' && arg.size() > 1)
            return badCommandLine("unknown option " + arg + " (see --help)");
        else
            files.push_back(arg);
    }
    if (files.size() != 2)
    {
        std::cerr << USAGE;
        return vlkdtools::TOOL_BAD_COMMAND_LINE;
    }

    if (playerPath.empty())
    {
        std::string self = platform::executablePath();
        const size_t slash = self.find_last_of('/');
        playerPath =
            (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/ostrilo-player";
    }

    std::vector<char> program;
    std::vector<char> document;
    if (!readFile(playerPath, program))
        return fail("cannot read the player " + playerPath + ": " + std::strerror(errno));
    if (!readFile(files[0], document))
        return fail("cannot read the document " + files[0] + ": " + std::strerror(errno));
    if (document.size() < 4 || std::memcmp(document.data(), "vlk", 3) != 0)
        return fail(files[0] + " is not a document (it does not start with \"vlkd\")");
    if (program.size() + document.size() + velk::TRAILER_SIZE > 0xFFFFFFFFu)
        return fail("the published file would exceed 4 GiB, which the trailer cannot address");

    trailer.magic = velk::TRAILER_MAGIC;
    trailer.documentOffset = static_cast<irr::u32>(program.size());
    trailer.documentSize = static_cast<irr::u32>(document.size());
    const std::vector<irr::u8> tail = trailer.encode();

    struct stat info;
    const mode_t mode = stat(playerPath.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0755;
    const std::string temporary = files[1] + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(program.data(), static_cast<std::streamsize>(program.size()));
        out.write(document.data(), static_cast<std::streamsize>(document.size()));
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        out.close();
        if (!out)
        {
            std::remove(temporary.c_str());
            return fail("cannot write " + files[1]);
        }
    }
    if (chmod(temporary.c_str(), mode) != 0 || std::rename(temporary.c_str(), files[1].c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return fail("cannot write " + files[1] + ": " + std::strerror(errno));
    }
    return vlkdtools::TOOL_OK;
}
