/*
 * Holds a cell grid, texture slots and a few settings as one metadata entry. serialize and
 * deserialize both run describe, so a single sequence of calls defines both directions. Texture
 * pointers change only through replaceTexture, which keeps one reference per filled slot. The grid
 * keeps width times height cells, which lets getCell and setCell check just the coordinates.
 */
#include "velklib/nodes/CVelkMetaDataEntryRoomMesh.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"

using namespace irr;

namespace velk
{

CVelkMetaDataEntryRoomMesh::~CVelkMetaDataEntryRoomMesh()
{
    for (video::ITexture*& texture : m_textureSlots)
        replaceTexture(texture, nullptr);
    replaceTexture(m_texture, nullptr);
}

void CVelkMetaDataEntryRoomMesh::replaceTexture(video::ITexture*& slot, video::ITexture* texture)
{
    // The new texture is grabbed first, so putting the same texture back into its slot cannot free
    // it.
    if (texture)
        texture->grab();
    if (slot)
        slot->drop();
    slot = texture;
}

void CVelkMetaDataEntryRoomMesh::serialize(CVelkSerializer& out)
{
    describe(out);
}

void CVelkMetaDataEntryRoomMesh::deserialize(CVelkDeserializer& in)
{
    describe(in);
}

IVelkMetaDataEntry* CVelkMetaDataEntryRoomMesh::createCopy() const
{
    // The caller owns the copy's one reference. Cells are duplicated, while textures are shared,
    // each with a further reference for the copy.
    CVelkMetaDataEntryRoomMesh* copy = new CVelkMetaDataEntryRoomMesh();
    copy->m_gridWidth = m_gridWidth;
    copy->m_gridHeight = m_gridHeight;
    copy->m_cells = m_cells;
    for (u32 i = 0; i < TEXTURE_SLOT_COUNT; ++i)
        replaceTexture(copy->m_textureSlots[i], m_textureSlots[i]);
    copy->m_style = m_style;
    replaceTexture(copy->m_texture, m_texture);
    copy->m_factor = m_factor;
    copy->m_vector = m_vector;
    return copy;
}

void CVelkMetaDataEntryRoomMesh::setGridSize(s32 width, s32 height)
{
    if (width <= 0 || height <= 0)
    {
        m_gridWidth = 0;
        m_gridHeight = 0;
        m_cells.clear();
        return;
    }
    m_gridWidth = width;
    m_gridHeight = height;
    m_cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

u8 CVelkMetaDataEntryRoomMesh::getCell(s32 x, s32 y) const
{
    if (x < 0 || y < 0 || x >= m_gridWidth || y >= m_gridHeight)
        return 0;
    // Rows follow each other: in a grid 4 wide, cell (1, 2) is at 2 * 4 + 1 = 9.
    return m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_gridWidth) + static_cast<size_t>(x)];
}

void CVelkMetaDataEntryRoomMesh::setCell(s32 x, s32 y, u8 value)
{
    if (x < 0 || y < 0 || x >= m_gridWidth || y >= m_gridHeight)
        return;
    m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_gridWidth) + static_cast<size_t>(x)] = value;
}

video::ITexture* CVelkMetaDataEntryRoomMesh::getTextureSlot(u32 slot) const
{
    return (slot > 0 && slot < TEXTURE_SLOT_COUNT) ? m_textureSlots[slot] : nullptr;
}

void CVelkMetaDataEntryRoomMesh::setTextureSlot(u32 slot, video::ITexture* texture)
{
    if (slot > 0 && slot < TEXTURE_SLOT_COUNT)
        replaceTexture(m_textureSlots[slot], texture);
}

void CVelkMetaDataEntryRoomMesh::setStyle(s32 style)
{
    if (style >= 0 && style <= 2)
        m_style = style;
}

void CVelkMetaDataEntryRoomMesh::setTexture(video::ITexture* texture)
{
    replaceTexture(m_texture, texture);
}

void CVelkMetaDataEntryRoomMesh::describe(CVelkArchive& ar)
{
    const bool reading = ar.isReading();
    ar.ioReserved("version");

    // Read into locals, so the members stay as they were until the cell data is known to be there.
    s32 width = m_gridWidth;
    s32 height = m_gridHeight;
    ar.io("gridWidth", width);
    ar.io("gridHeight", height);
    if (!reading)
    {
        if (!m_cells.empty())
            ar.ioRaw("cells", m_cells.data(), m_cells.size());
    }
    else if (width > 0 && height > 0)
    {
        // Multiplied in 64 bits: 65536 by 65536 gives 4294967296, which would wrap to 0 in 32.
        const u64 cellCount = static_cast<u64>(width) * static_cast<u64>(height);
        // A grid larger than the cells that follow is damaged: nothing after it can be read either,
        // and the previous grid stays.
        if (!ar.canReadRaw("cells", cellCount))
            return;
        // With an unchanged size the array already has the right length and is simply overwritten.
        if (width != m_gridWidth || height != m_gridHeight)
            setGridSize(width, height);
        ar.ioRaw("cells", m_cells.data(), m_cells.size());
    }

    ar.ioGroup("textureSlots",
               [&](CVelkArchive& a)
               {
                   // A larger TEXTURE_SLOT_COUNT needs more names here, because the missing ones
                   // would be null pointers.
                   static const char* const SLOT_NAMES[TEXTURE_SLOT_COUNT] = {
                       "slot0",  "slot1",  "slot2",  "slot3",  "slot4",  "slot5",  "slot6",
                       "slot7",  "slot8",  "slot9",  "slot10", "slot11", "slot12", "slot13",
                       "slot14", "slot15", "slot16", "slot17", "slot18", "slot19", "slot20"};
                   for (u32 i = 0; i < TEXTURE_SLOT_COUNT; ++i)
                   {
                       // Slot 0 takes its turn in the archive like the others, but passes null
                       // when writing, and what is read for it is discarded.
                       video::ITexture* texture = i == 0 ? nullptr : m_textureSlots[i];
                       a.ioTexture(SLOT_NAMES[i], texture);
                       if (reading && i > 0)
                           replaceTexture(m_textureSlots[i], texture);
                   }
               });

    s32 style = m_style;
    ar.io("style", style);
    // Goes through the range check: a stored style of 7 is ignored and the present style stays.
    setStyle(style);

    video::ITexture* texture = m_texture;
    ar.ioTexture("texture", texture);
    replaceTexture(m_texture, texture);
    ar.io("factor", m_factor);
    ar.io("vector", m_vector);
}

} // namespace velk
