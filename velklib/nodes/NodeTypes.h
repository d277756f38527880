#pragma once

#include <irrlicht.h>

namespace velk
{

// Type codes of the product's nodes: four characters, stored little-endian.
constexpr irr::scene::ESCENE_NODE_TYPE VNT_MESH =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'm', 's', 'h'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_SKY_BOX =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 's', 'k', 'y'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_ANIMATED_MESH =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'a', 'n', 'm'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_CAMERA =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'c', 'a', 'm'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_LIGHT =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'l', 'g', 'h'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_BILLBOARD =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'b', 'l', 'l'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_PATH =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'p', 't', 'h'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_DUMMY_TRANSFORMATION =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'd', 'y', 't'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_2D_OVERLAY =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', '2', 'd', 'o'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_3D_SOUND =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', '3', 'd', 's'));
constexpr irr::scene::ESCENE_NODE_TYPE VNT_HOTSPOT =
    static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('h', 's', 'p', 't'));

// The fields every node record starts with.
struct SNodeRecordFields
{
    irr::u32 type = irr::scene::ESNT_UNKNOWN;
    irr::s32 id = -1;
    irr::core::stringc name;
    irr::core::vector3df position;
    irr::core::vector3df rotation;
    irr::core::vector3df scale{1, 1, 1};
    bool visible = true;
    irr::s32 automaticCulling = irr::scene::EAC_BOX;
};

// Culling modes as node records and attributes number them (0 off, 1 box, 2 frustum box, 3 frustum
// sphere) and as the engine does (frustum sphere is its bit 4). The engine's 3 (box and frustum box
// together) takes the stored 4 in exchange, so that every number a record holds comes back.
inline irr::u32 engineCulling(irr::s32 stored)
{
    if (stored == 3)
        return irr::scene::EAC_FRUSTUM_SPHERE;
    if (stored == 4)
        return 3;
    return static_cast<irr::u32>(stored);
}
inline irr::s32 storedCulling(irr::u32 engine)
{
    if (engine == irr::scene::EAC_FRUSTUM_SPHERE)
        return 3;
    if (engine == 3)
        return 4;
    return static_cast<irr::s32>(engine);
}

// Whether attribute calls with these options address the engine attribute set (option flag 8) rather
// than the presentation set that scripts see.
inline bool usesEngineAttributeSet(const irr::io::SAttributeReadWriteOptions* options)
{
    return options && (options->Flags & 8);
}

// The attributes every node shares, in their export order, for the chosen set.
void serializeCommonAttributes(const irr::scene::ISceneNode* node, irr::io::IAttributes* out,
                               irr::io::SAttributeReadWriteOptions* options);
void deserializeCommonAttributes(irr::scene::ISceneNode* node, irr::io::IAttributes* in,
                                 irr::io::SAttributeReadWriteOptions* options);

} // namespace velk
