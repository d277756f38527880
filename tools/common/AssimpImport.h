#pragma once

#include "tools/common/MeshImport.h"

#include <irrlicht.h>

#include <string>

namespace vlkdtools
{

// Reads `path` with Assimp (glTF 2.0, Collada, FBX, OBJ and the other formats it knows) and fills
// `result` as `importMesh` describes it; on failure only `error` (and perhaps warnings). Meant to run in
// the importer's child process: a malformed file may take it down. Texture names are the names the
// images are stored under: relative to `documentFolder` when they lie below it.
void importWithAssimp(irr::IrrlichtDevice* device, const std::string& path, EMeshKind kind,
                      const std::string& documentFolder, SMeshImport& result);

} // namespace vlkdtools
