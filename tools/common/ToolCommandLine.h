#pragma once

#include "velklib/document/CVelkDeserializer.h"

#include <iostream>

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

} // namespace vlkdtools
