#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

// The material record: the engine material's stored fields and its four texture layers. Reading
// fills `material` over the engine's defaults; thickness and point cloud are not stored.
void describeMaterial(CVelkArchive& ar, irr::video::SMaterial& material);

} // namespace velk
