#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

namespace vlkdtools
{

enum class EMeshKind
{
    Static,
    Skinned,
};

struct SMeshImport
{
    // The record bytes (static or animated mesh record); empty on failure.
    std::vector<irr::u8> record;
    // Why the import failed, in words for the user.
    std::string error;
};

// Imports a mesh file with the engine's loaders and returns it as record bytes. The loaders run in a
// child process: some of them crash or never return on files they do not understand, and neither
// may take the tool with it. A child that has not answered within `timeoutMs` is killed.
SMeshImport importMesh(const std::string& path, EMeshKind kind, unsigned timeoutMs);

} // namespace vlkdtools
