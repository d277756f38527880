#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

#include <functional>
#include <string>

namespace vlkdtools
{

// Writes a mesh out to a file and returns the name the text gives it ("" when there is no file).
using MeshExtractor = std::function<std::string(irr::scene::SMesh* mesh)>;
// Imports the mesh of a file named in the text with the importer it names ("auto", "engine" or
// "assimp"); null with `error` set when it cannot. The caller owns the returned reference.
using MeshLoader = std::function<irr::scene::SMesh*(const std::string& file, const std::string& importer,
                                                    std::string& error)>;

// The text form of a static mesh: the file that holds it (written by `extract`, read by `load`, with
// the importer the text may name), its box, and per buffer the vertex format, the vertex and index counts,
// the box and the material. The counts describe the file, so on reading a mismatch means the text names
// another mesh; boxes and materials read replace those of the file. Reading replaces `mesh` (dropping the one
// it held).
void describeMeshText(velk::CVelkArchive& ar, irr::scene::SMesh*& mesh, const MeshExtractor& extract,
                      const MeshLoader& load);

} // namespace vlkdtools
