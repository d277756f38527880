/*
 * Builds the UTF-8 arguments from the process's wide command line, falling back to argv only when
 * the split fails.
 */
#include "player/CommandLine.h"

#include "platform/Utf16.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace player
{

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // In text mode each 0x0A byte written would become 0x0D 0x0A, corrupting binary output.
    _setmode(_fileno(stdout), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(platform::toUtf8(wide[i]));
    // One block holds the pointer array and its strings, so a single call frees it, after the
    // copies are made.
    LocalFree(wide);
    return arguments;
}

} // namespace player
