#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

// The material record: the engine material's stored fields and its four texture layers. Reading
// fills `material` over the engine's defaults; thickness and point cloud are not stored.
void describeMaterial(CVelkArchive& ar, irr::video::SMaterial& material);

// A stored material type as the engine's type, and back. Every number a document can hold survives
// the trip; the engine only ever sees numbers its enumeration holds.
irr::video::E_MATERIAL_TYPE engineMaterialType(irr::s32 stored);
irr::s32 storedMaterialType(irr::video::E_MATERIAL_TYPE type);

} // namespace velk
