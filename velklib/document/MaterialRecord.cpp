#include "velklib/document/MaterialRecord.h"

namespace velk
{
namespace
{
// Engine material flags are bit fields; the archive works on whole values.
template <class Set> void ioFlag(CVelkArchive& ar, const char* name, bool value, Set set)
{
    ar.io(name, value);
    set(value);
}

void describeLayer(CVelkArchive& ar, irr::video::SMaterialLayer& layer)
{
    ar.ioTexture("texture", layer.Texture);
    ioFlag(ar, "bilinearFilter", layer.BilinearFilter, [&](bool v) { layer.BilinearFilter = v; });
    ioFlag(ar, "trilinearFilter", layer.TrilinearFilter, [&](bool v) { layer.TrilinearFilter = v; });
    ioFlag(ar, "anisotropicFilter", layer.AnisotropicFilter != 0,
           [&](bool v) { layer.AnisotropicFilter = v ? 0xFF : 0; });
    // This engine keeps the clamp mode in four bits per direction; the stored value is one number
    // for both directions.
    irr::s16 wrap = static_cast<irr::s16>(layer.TextureWrapU);
    ar.io("textureWrap", wrap);
    layer.TextureWrapU = static_cast<irr::u8>(wrap);
    layer.TextureWrapV = static_cast<irr::u8>(wrap);
}
} // namespace

void describeMaterial(CVelkArchive& ar, irr::video::SMaterial& m)
{
    irr::s32 type = m.MaterialType;
    ar.io("type", type);
    m.MaterialType = static_cast<irr::video::E_MATERIAL_TYPE>(type);
    ar.io("ambient", m.AmbientColor);
    ar.io("diffuse", m.DiffuseColor);
    ar.io("emissive", m.EmissiveColor);
    ar.io("specular", m.SpecularColor);
    ar.io("shininess", m.Shininess);
    ar.io("typeParam", m.MaterialTypeParam);
    ar.io("typeParam2", m.MaterialTypeParam2);
    ioFlag(ar, "wireframe", m.Wireframe, [&](bool v) { m.Wireframe = v; });
    ioFlag(ar, "gouraudShading", m.GouraudShading, [&](bool v) { m.GouraudShading = v; });
    ioFlag(ar, "lighting", m.Lighting, [&](bool v) { m.Lighting = v; });
    ioFlag(ar, "zWrite", m.ZWriteEnable, [&](bool v) { m.ZWriteEnable = v; });
    ar.io("zBuffer", m.ZBuffer);
    ioFlag(ar, "backfaceCulling", m.BackfaceCulling, [&](bool v) { m.BackfaceCulling = v; });
    ioFlag(ar, "frontfaceCulling", m.FrontfaceCulling, [&](bool v) { m.FrontfaceCulling = v; });
    ioFlag(ar, "fog", m.FogEnable, [&](bool v) { m.FogEnable = v; });
    ioFlag(ar, "normalizeNormals", m.NormalizeNormals, [&](bool v) { m.NormalizeNormals = v; });
    static const char* const LAYER_NAMES[] = {"layer0", "layer1", "layer2", "layer3"};
    for (irr::u32 i = 0; i < 4; ++i)
        ar.ioGroup(LAYER_NAMES[i], [&](CVelkArchive& a) { describeLayer(a, m.TextureLayer[i]); });
}

} // namespace velk
