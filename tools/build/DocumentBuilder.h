#pragma once

#include <irrlicht.h>

#include <functional>
#include <string>
#include <vector>

namespace vlkdtools
{

struct SBuildSettings
{
    // A mesh not imported after this long is given up on.
    unsigned importTimeoutMs = 30000;
    // Warnings are errors: nothing is built.
    bool strict = false;
    // Gets each warning as it is found, already in its words ("FILE: warning: PATH: text"); unset, they
    // go to stderr after the program's name.
    std::function<void(const std::string&)> warning;
    // The program named in front of warnings said on stderr.
    std::string programName = "vlkd-build";
};

struct SBuildResult
{
    // The document's bytes; empty when the build failed.
    std::vector<irr::u8> document;
    // Why the build failed, "JSON.PATH: message" where a place in the description is to blame.
    std::string error;
    // The files the description named and the build read, the description first, each once.
    std::vector<std::string> files;
};

// Builds a presentation document from the JSON scene description at `descriptionPath` (see
// docs/scene-description.md) in this process. False with `result.error` set when it cannot be built.
bool buildDocument(const std::string& descriptionPath, const SBuildSettings& settings, SBuildResult& result);

} // namespace vlkdtools
