#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

// The header of an embedded file (payload of an embedded file chunk). In a document the data follows
// the header up to the end of the chunk; text forms name the file that holds it instead.
struct SEmbeddedFile
{
    irr::s32 kind = 0; // EVelkEmbeddedKind flags
    irr::core::stringc name;
    // The size as stored; a reader takes only what its chunk really holds.
    irr::s32 size = 0;
    // Text forms only: the file with the data.
    irr::core::stringc file;
};

void describeEmbeddedFile(CVelkArchive& ar, SEmbeddedFile& file);

} // namespace velk
