#pragma once

#include <irrlicht.h>

#include <cmath>

namespace velk
{

// Whether a node drawn with `transform` is scaled: its normals then change length, which drivers that
// light with the normals as given (OpenGL) show as too dark or too bright.
inline bool isScaledTransform(const irr::core::matrix4& transform)
{
    const irr::core::vector3df scale = transform.getScale();
    return std::fabs(scale.X - 1) > 1e-4f || std::fabs(scale.Y - 1) > 1e-4f || std::fabs(scale.Z - 1) > 1e-4f;
}

// Sets the material a node draws with; a lit material of a scaled node normalizes its normals.
inline void setNodeMaterial(irr::video::IVideoDriver* driver, const irr::video::SMaterial& material,
                            bool scaled)
{
    if (!scaled || !material.Lighting || material.NormalizeNormals)
    {
        driver->setMaterial(material);
        return;
    }
    irr::video::SMaterial normalized = material;
    normalized.NormalizeNormals = true;
    driver->setMaterial(normalized);
}

} // namespace velk
