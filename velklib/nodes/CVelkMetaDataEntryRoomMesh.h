#pragma once

#include "velklib/nodes/IVelkMetaDataContainer.h"

#include <irrlicht.h>

#include <vector>

namespace velk
{

// What the scene editor remembers of a mesh it generated from a floor grid: the grid, the textures
// it painted with and a few settings. The player only keeps, copies and writes it.
class CVelkMetaDataEntryRoomMesh : public IVelkMetaDataEntry
{
public:
    static constexpr irr::u32 TEXTURE_SLOT_COUNT = 21;

    CVelkMetaDataEntryRoomMesh() = default;
    ~CVelkMetaDataEntryRoomMesh() override;

    CVelkMetaDataEntryRoomMesh(const CVelkMetaDataEntryRoomMesh&) = delete;
    CVelkMetaDataEntryRoomMesh& operator=(const CVelkMetaDataEntryRoomMesh&) = delete;

    irr::s32 getEntryType() const override { return 0; }
    void serialize(CVelkSerializer& out) override;
    void deserialize(CVelkDeserializer& in) override;
    IVelkMetaDataEntry* createCopy() const override;
    void describe(CVelkArchive& ar) override;

    irr::s32 getGridWidth() const { return m_gridWidth; }
    irr::s32 getGridHeight() const { return m_gridHeight; }
    // A new zeroed grid; a zero or negative size removes the grid.
    void setGridSize(irr::s32 width, irr::s32 height);
    // Cell (x, y); 0 outside the grid.
    irr::u8 getCell(irr::s32 x, irr::s32 y) const;
    void setCell(irr::s32 x, irr::s32 y, irr::u8 value);

    // Slots 1 to 20 hold textures; slot 0 is never used.
    irr::video::ITexture* getTextureSlot(irr::u32 slot) const;
    void setTextureSlot(irr::u32 slot, irr::video::ITexture* texture);

    irr::s32 getStyle() const { return m_style; }
    // Only the styles 0, 1 and 2 exist; other values are ignored.
    void setStyle(irr::s32 style);
    irr::video::ITexture* getTexture() const { return m_texture; }
    void setTexture(irr::video::ITexture* texture);
    irr::f32 getFactor() const { return m_factor; }
    void setFactor(irr::f32 factor) { m_factor = factor; }
    const irr::core::vector3df& getVector() const { return m_vector; }
    void setVector(const irr::core::vector3df& vector) { m_vector = vector; }

private:
    static void replaceTexture(irr::video::ITexture*& slot, irr::video::ITexture* texture);

    irr::s32 m_gridWidth = 0;
    irr::s32 m_gridHeight = 0;
    std::vector<irr::u8> m_cells;
    irr::video::ITexture* m_textureSlots[TEXTURE_SLOT_COUNT] = {};
    irr::s32 m_style = 0;
    irr::video::ITexture* m_texture = nullptr;
    irr::f32 m_factor = 1.5f;
    irr::core::vector3df m_vector;
};

} // namespace velk
