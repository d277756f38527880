#pragma once

#include "velklib/document/CVelkDeserializer.h"

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace vlkdtools
{

// Every tool ends with one of these, so that scripts can tell a bad file from a bad call.
enum EToolExit : int
{
    TOOL_OK = 0,
    // A file that cannot be read, understood or written.
    TOOL_BAD_INPUT = 1,
    // Options or file names the tool does not take.
    TOOL_BAD_COMMAND_LINE = 2,
};

// What --version prints: the tool, the project's version and the newest document version it reads.
inline int printVersion(const char* tool)
{
    std::cout << tool << " " << OSTRILO_VERSION << " (documents up to version " << velk::VELK_FORMAT_VERSION
              << ")\n";
    return TOOL_OK;
}

// One option a tool takes besides --help and --version.
struct SToolOption
{
    // "--strict", "-o".
    const char* name;
    // What must follow the option ("a number of seconds"), or null for an option that stands alone.
    const char* value;
    // Takes the option with its value (empty for one that stands alone); false, with the reason in
    // `error`, for a value the tool cannot take.
    std::function<bool(const std::string& value, std::string& error)> take;
};

// Reads a tool's command line the same way for every tool: "--help" and "-h" print `usage` on the
// standard output, "--version" the version; "--option=value" stands for "--option value"; an option the
// tool does not take, one without its value, a value it refuses, or not exactly `fileCount` other
// arguments (the files, "-" among them) are told on stderr as "TOOL: ..." and end the tool with
// TOOL_BAD_COMMAND_LINE. Returns the exit code when the tool is to end at once, nothing when it is to
// go on with `files`.
std::optional<int> readToolCommandLine(int argc, char** argv, const char* tool, const char* usage,
                                       const std::vector<SToolOption>& options, size_t fileCount,
                                       std::vector<std::string>& files);

} // namespace vlkdtools
