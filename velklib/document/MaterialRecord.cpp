#include "velklib/document/MaterialRecord.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace velk
{
namespace
{
// Stored numbers the engine's material type cannot hold (the negative ones, and those of the band
// that stands in for them) are given to the engine as a number of this band: a custom material type
// that no driver has a renderer for, which the drivers pass over as they do any unknown type. The
// band's numbers index the table of the stored numbers, so writing gives back what was read.
constexpr irr::u32 STAND_IN_FIRST = 0x7FFF0000;
constexpr irr::u32 STAND_IN_COUNT = 0xFFFF;

struct SStandIns
{
    std::mutex lock;
    std::vector<irr::s32> stored;
    std::unordered_map<irr::s32, irr::u32> index;
};

SStandIns& standIns()
{
    static SStandIns table;
    return table;
}
} // namespace

irr::video::E_MATERIAL_TYPE engineMaterialType(irr::s32 stored)
{
    if (stored >= 0 && static_cast<irr::u32>(stored) < STAND_IN_FIRST)
        return static_cast<irr::video::E_MATERIAL_TYPE>(stored);
    SStandIns& table = standIns();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.index.find(stored);
    if (it == table.index.end())
    {
        // Past the band's room, which only hostile documents reach, the number is lost.
        if (table.stored.size() >= STAND_IN_COUNT)
            return irr::video::EMT_SOLID;
        it = table.index.emplace(stored, static_cast<irr::u32>(table.stored.size())).first;
        table.stored.push_back(stored);
    }
    return static_cast<irr::video::E_MATERIAL_TYPE>(STAND_IN_FIRST + it->second);
}

irr::s32 storedMaterialType(irr::video::E_MATERIAL_TYPE type)
{
    const irr::u32 number = static_cast<irr::u32>(type);
    if (number < STAND_IN_FIRST)
        return static_cast<irr::s32>(number);
    SStandIns& table = standIns();
    std::lock_guard<std::mutex> hold(table.lock);
    const irr::u32 slot = number - STAND_IN_FIRST;
    return slot < table.stored.size() ? table.stored[slot] : static_cast<irr::s32>(number);
}

namespace
{
// The engine keeps a layer's clamp mode in four bits per direction and knows the modes 0 to 7
// (repeat to mirror-clamp-to-border). A stored value outside them is given to the engine as a pair of
// modes with U in 8 to 15, which every driver draws as repeat; U's low three bits and V's four index
// the table of such stored values, so writing gives back what was read.
constexpr irr::u8 WRAP_MODE_COUNT = irr::video::ETC_MIRROR_CLAMP_TO_BORDER + 1;
constexpr irr::u32 WRAP_STAND_IN_COUNT = 128;

struct SWrapStandIns
{
    std::mutex lock;
    std::vector<irr::s16> stored;
    std::unordered_map<irr::s16, irr::u32> index;
};

SWrapStandIns& wrapStandIns()
{
    static SWrapStandIns table;
    return table;
}

void engineWrap(irr::s16 stored, irr::video::SMaterialLayer& layer)
{
    if (stored >= 0 && stored < WRAP_MODE_COUNT)
    {
        layer.TextureWrapU = static_cast<irr::u8>(stored);
        layer.TextureWrapV = static_cast<irr::u8>(stored);
        return;
    }
    SWrapStandIns& table = wrapStandIns();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.index.find(stored);
    if (it == table.index.end())
    {
        // Past the table's room, which only hostile documents reach, the value is lost: repeat.
        if (table.stored.size() >= WRAP_STAND_IN_COUNT)
        {
            layer.TextureWrapU = layer.TextureWrapV = irr::video::ETC_REPEAT;
            return;
        }
        it = table.index.emplace(stored, static_cast<irr::u32>(table.stored.size())).first;
        table.stored.push_back(stored);
    }
    layer.TextureWrapU = static_cast<irr::u8>(WRAP_MODE_COUNT + (it->second & 7));
    layer.TextureWrapV = static_cast<irr::u8>(it->second >> 3);
}

irr::s16 storedWrap(const irr::video::SMaterialLayer& layer)
{
    const irr::u8 u = layer.TextureWrapU;
    if (u < WRAP_MODE_COUNT)
        return static_cast<irr::s16>(u);
    SWrapStandIns& table = wrapStandIns();
    std::lock_guard<std::mutex> hold(table.lock);
    const irr::u32 slot =
        static_cast<irr::u32>(u - WRAP_MODE_COUNT) | (static_cast<irr::u32>(layer.TextureWrapV) << 3);
    return slot < table.stored.size() ? table.stored[slot] : static_cast<irr::s16>(u);
}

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
    // The stored value is one number for both directions.
    irr::s16 wrap = storedWrap(layer);
    ar.io("textureWrap", wrap);
    engineWrap(wrap, layer);
}
} // namespace

void describeMaterial(CVelkArchive& ar, irr::video::SMaterial& m)
{
    irr::s32 type = storedMaterialType(m.MaterialType);
    ar.io("type", type);
    m.MaterialType = engineMaterialType(type);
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
