// vlkd-publish: turns a document into one executable: the player, the document, then the trailer
// that tells the player where the document is and how to open its window.

#include "platform/FileReadFile.h"
#include "platform/OutputFile.h"
#include "platform/Platform.h"
#include "player/launcher/PackFormat.h"
#include "tools/common/ToolCommandLine.h"
#include "tools/common/ToolSupport.h"
#include "tools/publish/WebPage.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/DocumentTrailer.h"
#include "velklib/document/SDocumentSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace
{
const char* USAGE =
    "usage: vlkd-publish [options] IN.vlkd OUT\n"
    "       vlkd-publish --web [options] IN.vlkd OUTDIR\n"
    "\n"
    "Writes OUT: the player, the document IN.vlkd and the 48-byte trailer that locates it.\n"
    "The window size, driver and buffer bits come from the document's window settings\n"
    "(settings.window of its description); the options below override them. OUT \"-\" writes\n"
    "the program to the standard output. A document that is cut short or damaged is refused.\n"
    "\n"
    "options:\n"
    "  --player PATH      player program to copy (default: ostrilo-player beside this tool); a\n"
    "                     Windows player (ostrilo-player.exe) makes OUT a Windows program\n"
    "  --windows          the Windows player ostrilo-player.exe beside this tool (scripts/build-windows\n"
    "                     puts it there), as --player would name it\n"
    "  --web              publish a web page instead: OUTDIR (made when missing) gets index.html,\n"
    "                     the web player and the document; serve the folder with any web server\n"
    "  --web-player DIR   the web player's folder (default: web/ beside this tool, where\n"
    "                     scripts/build-web puts it)\n"
    "  --pack             compress the player; a small launcher starts it from memory (the\n"
    "                     default, unless the tools were built with OSTRILO_PACK_PLAYER=OFF)\n"
    "  --no-pack          copy the player as it is (the default of sanitizer builds, whose\n"
    "                     players must stay as their sanitizers know them)\n"
    "  --launcher PATH    launcher of a packed player (default: ostrilo-launcher beside this tool,\n"
    "                     or, installed, in its folder under libexec)\n"
    "  --width W          window width in pixels (the document's; 640 without settings)\n"
    "  --height H         window height in pixels (the document's; 480 without settings)\n"
    "  --fullscreen       open a fullscreen window\n"
    "  --driver N         video driver: 0 null, 1 software, 2 Burning's Video, 3 Direct3D 8,\n"
    "                     4 Direct3D 9, 5 OpenGL (the document's; without settings 4, for\n"
    "                     which the player falls back to OpenGL)\n"
    "  --stencil          ask for a stencil buffer\n"
    "  --vsync            wait for the vertical retrace\n"
    "  --antialias        ask for full-screen anti-aliasing\n"
    "  --depth-bits N     depth buffer bits (the document's; 16 without settings)\n"
    "  --color-bits N     colour bits of a fullscreen mode (the document's; 16 without settings)\n"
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

// Accepts a text that is one whole decimal number from min to max, both included. `value` is
// written even when the result is false, so it means something only after a true result.
bool parseInt(const char* text, long min, long max, long& value)
{
    char* end = nullptr;
    // strtol reports overflow through errno but leaves errno alone on success, so an older error
    // would otherwise reject a good number.
    errno = 0;
    value = std::strtol(text, &end, 10);
    // `end != text` refuses an empty text and `*end == 0` refuses trailing characters: for "12px"
    // the parse stops at the p.
    return errno == 0 && end != text && *end == 0 && value >= min && value <= max;
}

// Hands the exit code back so that main can report and leave in one statement. The message goes to
// standard error, which keeps it out of a program being written to standard output.
int fail(const std::string& message, int code = vlkdtools::TOOL_BAD_INPUT)
{
    std::cerr << "vlkd-publish: " << message << "\n";
    return code;
}

// Both names reach one file (through links too); false when either does not exist.
bool sameFile(const std::string& a, const std::string& b)
{
    // This overload reports a missing path through `code` instead of throwing. An output that does
    // not exist yet thus counts as a different file, which lets a first publish go ahead.
    std::error_code code;
    return std::filesystem::equivalent(a, b, code) && !code;
}

// Every ostrilo player carries this text; it is kept here backwards, so that this tool, which is not
// a player, does not carry it too.
bool isOstriloPlayer(const std::vector<char>& program)
{
    static const char REVERSED[] = "1 rekram margorp reyalp olirtso";
    std::string marker(REVERSED);
    std::reverse(marker.begin(), marker.end());
    // The marker may stand anywhere in the bytes. An empty program gives end() and so false.
    return std::search(program.begin(), program.end(), marker.begin(), marker.end()) != program.end();
}

// Reads the whole document as the player would: a damaged one is refused, and the trailer gets the
// window its settings ask for.
bool readDocument(const std::vector<char>& bytes, velk::SDocumentTrailer& trailer, std::string& problem)
{
    irr::IrrlichtDevice* device = vlkdtools::createToolDevice();
    if (!device)
    {
        problem = "cannot start the engine";
        return false;
    }
    // The memory file gets its own copy of the bytes, because main still needs the originals to
    // write them out unchanged.
    irr::io::IReadFile* file =
        platform::createMemoryReadFile(std::vector<irr::u8>(bytes.begin(), bytes.end()), "archive");
    velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
    const irr::s32 loaded = document->load(file);
    // The order matters: damage is looked at after a successful load, and the trailer is touched
    // only when the document passed both tests.
    if (loaded == velk::VLR_NEWER_VERSION)
        problem = "the document was written for a newer player than this one reads";
    else if (loaded != velk::VLR_OK)
        problem = "not a presentation document";
    else if (!document->getDamage().empty())
        problem = document->getDamage() + "; nothing written";
    else
        velk::applyWindowSettings(document->getSettings().window, trailer);
    // The document was made with the device, so it is released first and the device last, on the
    // failing paths too.
    document->drop();
    file->drop();
    device->drop();
    // The result is read off the message, so `problem` must be empty when the caller passes it in.
    return problem.empty();
}

// `program` becomes the launcher, then the player compressed, then the pack record.
bool packPlayer(const std::vector<char>& launcher, std::vector<char>& program, std::string& error)
{
    // compressBound gives the largest size the compressed data can take, so one buffer is enough.
    // compress2 then replaces this number with the size really used.
    uLongf compressedSize = compressBound(static_cast<uLong>(program.size()));
    std::vector<char> packed(launcher.size() + compressedSize + launcher::PACK_RECORD_SIZE);
    std::copy(launcher.begin(), launcher.end(), packed.begin());
    if (compress2(reinterpret_cast<Bytef*>(packed.data() + launcher.size()), &compressedSize,
                  reinterpret_cast<const Bytef*>(program.data()), static_cast<uLong>(program.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
    {
        error = "cannot compress the player";
        return false;
    }
    // The record is made from the real compressed size, not from the bound, so it must come after
    // compress2.
    const std::string record = launcher::packRecord(compressedSize);
    // The record directly follows the compressed bytes: with a launcher of 50,000 bytes and
    // 400,000 compressed bytes it starts at 450,000. The resize below then cuts off what the bound
    // had reserved beyond it.
    std::copy(record.begin(), record.end(),
              packed.begin() + static_cast<long>(launcher.size() + compressedSize));
    packed.resize(launcher.size() + compressedSize + record.size());
    // `program` changes only here, so a failed compression leaves the player as it was.
    program.swap(packed);
    return true;
}

// The player that `program` holds: a player as it is, or the player of a published presentation,
// packed or not, without the presentation's document. False with a message when it holds none.
bool playerOf(std::vector<char>& program, std::string& error)
{
    // Bounds-checked random access to the program for the launcher's functions. Testing the offset
    // first keeps the subtraction from wrapping: in a program of 100 bytes, 12 bytes at offset 96
    // are refused because only 4 remain.
    const auto read = [&](void* buffer, size_t size, uint64_t offset)
    {
        if (offset > program.size() || size > program.size() - offset)
            return false;
        std::memcpy(buffer, program.data() + offset, size);
        return true;
    };
    launcher::SPackLocation location;
    std::string notPacked;
    // The packed form is tried first, since the marker of a compressed player cannot be expected
    // to be readable in the raw bytes.
    if (!launcher::locatePackedPlayer(program.size(), read, location, notPacked))
    {
        if (!isOstriloPlayer(program))
        {
            error = "is not an ostrilo player (it lacks the player's marker)";
            return false;
        }
        // A published program: its document and trailer are left behind.
        unsigned char trailer[12];
        // The trailer is the last thing in a published program. The size test comes first, because
        // the subtraction in the next line would wrap for a program shorter than a trailer.
        if (program.size() >= velk::TRAILER_SIZE &&
            read(trailer, sizeof trailer, program.size() - velk::TRAILER_SIZE) &&
            launcher::readLittleEndian(trailer, 4) == velk::TRAILER_MAGIC)
        {
            // The number after the magic is the document's offset, which is also the player's
            // length. With a player of 1000 bytes, a document of 200 and a trailer of 48, the
            // trailer is found at 1200 and the first 1000 bytes are kept. The minimum keeps a
            // wrong offset from reaching past the end.
            const auto end = static_cast<std::ptrdiff_t>(
                std::min<uint64_t>(launcher::readLittleEndian(trailer + 4, 4), program.size()));
            std::vector<char> player(program.begin(), program.begin() + end);
            // The shortened copy replaces the program only if the marker is still in it; otherwise
            // the program stays whole.
            if (isOstriloPlayer(player))
                program.swap(player);
        }
        return true;
    }
    std::vector<char> player;
    // Collects the unpacked bytes in memory. Appending keeps them in the order in which they are
    // handed over.
    const auto write = [&](const unsigned char* bytes, size_t size, std::string&)
    {
        player.insert(player.end(), bytes, bytes + size);
        return true;
    };
    std::string damage;
    if (!launcher::inflatePackedPlayer(location, read, write, damage))
    {
        error = "is a packed presentation whose player cannot be read: " + damage;
        return false;
    }
    // Being packed does not prove what was packed, so the marker is looked for again in the
    // unpacked bytes.
    if (!isOstriloPlayer(player))
    {
        error = "is not an ostrilo player (its packed program lacks the player's marker)";
        return false;
    }
    program.swap(player);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // What the options set; the rest comes from the document.
    std::optional<irr::s32> width, height;
    std::optional<irr::s8> driver;
    std::optional<irr::u8> depthBits, colorBits;
    bool fullscreen = false, stencil = false, vsync = false, antialias = false;
    std::string playerPath;
    std::string launcherPath;
    // Packed unless asked otherwise; a Windows player is copied as it is unless --pack says otherwise,
    // which is then refused.
    std::optional<bool> pack;
    bool windows = false;
    bool web = false;
    std::string webPlayerFolder;
    std::vector<std::string> files;

    const auto name = [](std::string& target)
    {
        return [&target](const std::string& value, std::string&)
        {
            target = value;
            return !value.empty();
        };
    };
    const auto flag = [](bool& target, bool to)
    {
        return [&target, to](const std::string&, std::string&)
        {
            target = to;
            return true;
        };
    };
    const auto packing = [&pack](bool to)
    {
        return [&pack, to](const std::string&, std::string&)
        {
            pack = to;
            return true;
        };
    };
    const auto number = [](auto& target, long min, long max)
    {
        return [&target, min, max](const std::string& value, std::string&)
        {
            long parsed = 0;
            if (!parseInt(value.c_str(), min, max, parsed))
                return false;
            target = static_cast<typename std::decay_t<decltype(target)>::value_type>(parsed);
            return true;
        };
    };
    const std::optional<int> end =
        vlkdtools::readToolCommandLine(argc, argv, "vlkd-publish", USAGE,
                                       {{"--player", "the player program's name", name(playerPath)},
                                        {"--launcher", "the launcher program's name", name(launcherPath)},
                                        {"--windows", nullptr, flag(windows, true)},
                                        {"--web", nullptr, flag(web, true)},
                                        {"--web-player", "the web player's folder", name(webPlayerFolder)},
                                        {"--pack", nullptr, packing(true)},
                                        {"--no-pack", nullptr, packing(false)},
                                        {"--width", "a number from 1 to 65535", number(width, 1, 65535)},
                                        {"--height", "a number from 1 to 65535", number(height, 1, 65535)},
                                        {"--driver", "a number from 0 to 5", number(driver, 0, 5)},
                                        {"--depth-bits", "a number from 1 to 255", number(depthBits, 1, 255)},
                                        {"--color-bits", "a number from 1 to 255", number(colorBits, 1, 255)},
                                        {"--fullscreen", nullptr, flag(fullscreen, true)},
                                        {"--stencil", nullptr, flag(stencil, true)},
                                        {"--vsync", nullptr, flag(vsync, true)},
                                        {"--antialias", nullptr, flag(antialias, true)}},
                                       2, files);
    if (end)
        return *end;
    // The window settings the options give, over the document's own.
    auto applyWindowOptions = [&](velk::SDocumentTrailer& trailer)
    {
        if (width)
            trailer.windowWidth = *width;
        if (height)
            trailer.windowHeight = *height;
        if (driver)
            trailer.driverType = *driver;
        if (depthBits)
            trailer.depthBits = *depthBits;
        if (colorBits)
            trailer.colorBits = *colorBits;
        trailer.fullscreen = fullscreen ? 1 : 0;
        trailer.stencilBuffer = stencil ? 1 : 0;
        trailer.verticalSync = vsync ? 1 : 0;
        trailer.antiAliasing = antialias ? 1 : 0;
    };
    const std::string& inPath = files[0];
    const std::string& outPath = files[1];
    const bool toStandardOutput = outPath == "-";

    const std::string self = platform::executablePath();
    const size_t slash = self.find_last_of('/');
    const std::string toolFolder = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
    if (web)
    {
        if (windows || !playerPath.empty() || pack || !launcherPath.empty())
            return fail("--web publishes a page with the web player; --player, --windows, --pack, --no-pack "
                        "and --launcher name a program's parts",
                        vlkdtools::TOOL_BAD_COMMAND_LINE);
        if (toStandardOutput)
            return fail("--web writes a folder, not the standard output", vlkdtools::TOOL_BAD_COMMAND_LINE);
        if (webPlayerFolder.empty())
            webPlayerFolder = toolFolder + "/web";
        std::vector<char> document;
        if (!readFile(inPath, document))
            return fail("cannot read the document " + inPath + ": " + std::strerror(errno));
        if (document.size() < 4 || std::memcmp(document.data(), "vlk", 3) != 0)
            return fail(inPath + " is not a document (it does not start with \"vlkd\")");
        velk::SDocumentTrailer trailer;
        std::string problem;
        if (!readDocument(document, trailer, problem))
            return fail(inPath + ": " + problem);
        applyWindowOptions(trailer);
        std::string title = inPath.substr(inPath.find_last_of('/') + 1);
        if (title.size() > 5 && title.compare(title.size() - 5, 5, ".vlkd") == 0)
            title.resize(title.size() - 5);
        std::string error;
        if (!vlkdtools::publishWebPage(webPlayerFolder, document, trailer, title, outPath, error))
            return fail(error);
        return vlkdtools::TOOL_OK;
    }
    if (!webPlayerFolder.empty())
        return fail("--web-player goes with --web", vlkdtools::TOOL_BAD_COMMAND_LINE);
    if (windows && !playerPath.empty())
        return fail("--windows and --player both name the player; give one",
                    vlkdtools::TOOL_BAD_COMMAND_LINE);
    if (playerPath.empty())
        playerPath = toolFolder + (windows ? "/ostrilo-player.exe" : "/ostrilo-player");
    if (launcherPath.empty())
    {
        // Beside the tool in a build tree; installed, in the launcher's own folder under libexec.
        launcherPath = toolFolder + "/ostrilo-launcher";
        const std::string installed = toolFolder + "/" OSTRILO_INSTALLED_LAUNCHER_FOLDER "/ostrilo-launcher";
        struct stat info;
        if (stat(launcherPath.c_str(), &info) != 0 && stat(installed.c_str(), &info) == 0)
            launcherPath = installed;
    }
    // Writing over the input, the player or the launcher would destroy what is being read, also when
    // the name reaches it through a link.
    if (!toStandardOutput && sameFile(outPath, inPath))
        return fail(outPath + " is the document " + inPath + " itself; name another output");
    if (!toStandardOutput && sameFile(outPath, playerPath))
        return fail(outPath + " is the player " + playerPath + " itself; name another output");
    if (!toStandardOutput && pack.value_or(OSTRILO_PUBLISH_PACKED) && sameFile(outPath, launcherPath))
        return fail(outPath + " is the launcher " + launcherPath + " itself; name another output");

    std::vector<char> program;
    std::vector<char> document;
    if (!readFile(playerPath, program))
        return fail("cannot read the player " + playerPath + ": " + std::strerror(errno));
    std::string error;
    if (!playerOf(program, error))
        return fail(playerPath + " " + error);
    // The launcher that runs a packed player is a Linux program: a Windows player is copied as it is.
    const bool windowsPlayer = program.size() >= 2 && program[0] == 'M' && program[1] == 'Z';
    if (windowsPlayer && pack.value_or(false))
        return fail("--pack: " + playerPath +
                        " is a Windows program, which is published unpacked (the launcher runs on Linux)",
                    vlkdtools::TOOL_BAD_COMMAND_LINE);
    if (!pack)
        pack = OSTRILO_PUBLISH_PACKED && !windowsPlayer;
    if (!readFile(inPath, document))
        return fail("cannot read the document " + inPath + ": " + std::strerror(errno));
    if (*pack)
    {
        std::vector<char> launcher;
        if (!readFile(launcherPath, launcher))
            return fail("cannot read the launcher " + launcherPath + ": " + std::strerror(errno));
        if (!packPlayer(launcher, program, error))
            return fail(error);
    }
    if (document.size() < 4 || std::memcmp(document.data(), "vlk", 3) != 0)
        return fail(inPath + " is not a document (it does not start with \"vlkd\")");
    if (program.size() + document.size() + velk::TRAILER_SIZE > 0xFFFFFFFFu)
        return fail("the published file would exceed 4 GiB, which the trailer cannot address");

    velk::SDocumentTrailer trailer;
    std::string problem;
    if (!readDocument(document, trailer, problem))
        return fail(inPath + ": " + problem);
    applyWindowOptions(trailer);
    trailer.magic = velk::TRAILER_MAGIC;
    trailer.documentOffset = static_cast<irr::u32>(program.size());
    trailer.documentSize = static_cast<irr::u32>(document.size());
    const std::vector<irr::u8> tail = trailer.encode();

    // A published program can be run by whoever may run its player.
    struct stat info;
    const unsigned mode = stat(playerPath.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0755;
    std::string reason;
    if (!platform::writeOutputFile(outPath,
                                   {{program.data(), program.size()},
                                    {document.data(), document.size()},
                                    {tail.data(), tail.size()}},
                                   reason, mode))
        return fail(toStandardOutput ? "cannot write to the standard output: " + reason
                                     : "cannot write " + outPath + ": " + reason);
    return vlkdtools::TOOL_OK;
}
