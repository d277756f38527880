/*
 * Draws a sheet of characters with FreeType from the font file that findFace picks. The glyphs are
 * gone through twice: first to measure them and lay out the cells, then, once the sheet's height
 * is known and its pixels exist, to render them and set the coloured markers. Style the found font
 * lacks is synthesised in both passes. Failures return false with a note, before the caller's
 * sheet is touched.
 */
#include "platform/text/GlyphSheet.h"
#include "platform/text/FontLookup.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform
{
namespace
{

constexpr int DOTS_PER_INCH = 96;

void setPixel(SGlyphSheet& sheet, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    if (x < 0 || y < 0 || x >= sheet.width || y >= sheet.height)
        return;
    std::uint8_t* p = &sheet.rgb[(static_cast<size_t>(y) * sheet.width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

// Releases whatever was created on each return path. The face goes first, because closing the
// library also destroys the faces it still holds.
struct SFreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~SFreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

} // namespace

bool rasteriseGlyphSheet(int pointSize, const std::string& face, bool bold, bool italic, SGlyphSheet& sheet,
                         std::vector<std::string>& notes)
{
    // Zero means 10 points and a negative size counts by its magnitude, so -12 draws at 12 and 100
    // is limited to 64. Each such change leaves a note.
    int points = pointSize;
    if (points == 0)
        points = 10;
    else if (points < 0)
        points = -points;
    points = std::clamp(points, GLYPH_SHEET_MIN_POINTS, GLYPH_SHEET_MAX_POINTS);
    if (points != pointSize)
        notes.push_back("Font size " + std::to_string(pointSize) + " cannot be drawn; using " +
                        std::to_string(points));

    SFoundFace found;
    if (!findFace(face, bold, italic, found))
    {
        notes.push_back("No font is installed to draw text with");
        return false;
    }
    // A font may have several family names and `found` holds only the first, so a differing name
    // alone does not prove a substitution. The installed families are asked before noting one.
    if (strcasecmp(found.family.c_str(), face.c_str()) != 0 && !isInstalledFamily(face))
        notes.push_back("Font face \"" + face + "\" is not installed; using \"" + found.family + "\"");

    SFreeType ft;
    if (FT_Init_FreeType(&ft.library) != 0 ||
        FT_New_Face(ft.library, found.file.c_str(), found.index, &ft.face) != 0)
    {
        notes.push_back("The font file " + found.file + " cannot be read");
        return false;
    }
    FT_Select_Charmap(ft.face, FT_ENCODING_UNICODE);
    // Points at the screen's resolution give the height of a character in pixels.
    const int pixels = (points * DOTS_PER_INCH + 36) / 72;
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixels)) != 0)
    {
        notes.push_back("The font file " + found.file + " has no size " + std::to_string(pixels));
        return false;
    }
    // Synthesised only where the font found lacks the style; otherwise a bold face would be
    // thickened twice.
    const bool embolden = bold && !found.bold;
    const bool slant = italic && !found.italic;
    const FT_Size_Metrics& metrics = ft.face->size->metrics;
    // FreeType's metrics are in 1/64 pixel, with the descender negative below the baseline. Both
    // parts are rounded up so the row does not cut them short: 833 becomes 896 >> 6 = 14.
    const int ascent = static_cast<int>((metrics.ascender + 63) >> 6);
    const int descent = static_cast<int>((-metrics.descender + 63) >> 6);
    const int lineHeight = std::max(1, ascent + descent);

    // Loads a character into the face's single glyph slot, replacing the one before, which is why
    // the drawing pass loads again. A character the font lacks has index 0, the font's
    // missing-glyph shape. Styling happens here so that measuring and drawing see the same
    // outline.
    auto loadGlyph = [&](unsigned code) -> bool
    {
        const FT_UInt index = FT_Get_Char_Index(ft.face, code);
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_DEFAULT) != 0)
            return false;
        if (slant)
            FT_GlyphSlot_Oblique(ft.face->glyph);
        if (embolden)
            FT_GlyphSlot_Embolden(ft.face->glyph);
        return true;
    };

    // Layout: cells one pixel wider than the character, rows one pixel apart for the lower right markers.
    sheet = SGlyphSheet();
    sheet.family = found.family;
    sheet.pointSize = points;
    int x = 0;
    int y = 0;
    for (unsigned code = SGlyphSheet::FIRST_CODE; code <= SGlyphSheet::LAST_CODE; ++code)
    {
        int advance = 0;
        if (loadGlyph(code))
            advance = static_cast<int>((ft.face->glyph->advance.x + 32) >> 6);
        // The clamp keeps a cell between 1 and 512 pixels wide, so it always fits on an empty row.
        // An advance of 8 gives a width of 9; at x = 505 that would reach 514, so the cell moves
        // to the next row.
        int width = std::clamp(advance, 0, SGlyphSheet::WIDTH - 1) + 1;
        // The sheet's first three pixels carry the marker colours, so the first cell needs them all.
        if (code == SGlyphSheet::FIRST_CODE)
            width = std::max(width, 3);
        if (x + width > SGlyphSheet::WIDTH)
        {
            y += lineHeight + 1;
            x = 0;
        }
        sheet.cells.push_back({code, width, lineHeight, x, y});
        x += width;
    }
    const SGlyphCell& last = sheet.cells.back();
    // Takes the smallest power of two that also holds the marker line below the last row: a last
    // cell at y 120 with height 18 needs 139 lines and gets 256.
    int height = 1;
    while (height < last.y + last.height + 1)
        height *= 2;
    sheet.height = height;
    sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 0);

    for (const SGlyphCell& cell : sheet.cells)
    {
        // A glyph that cannot be loaded or rendered leaves its cell black but still gets markers,
        // so the cells after it keep their place in the order of codes.
        if (loadGlyph(cell.code) && FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL) == 0)
        {
            const FT_Bitmap& bitmap = ft.face->glyph->bitmap;
            const int left = cell.x + ft.face->glyph->bitmap_left;
            // The baseline lies `ascent` below the cell's top, and bitmap_top counts upwards from
            // it. Pixels outside the cell are dropped below, so an overhanging glyph cannot spill
            // into its neighbours.
            const int top = cell.y + ascent - ft.face->glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row)
            {
                const int py = top + static_cast<int>(row);
                if (py < cell.y || py >= cell.y + cell.height)
                    continue;
                const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
                for (unsigned column = 0; column < bitmap.width; ++column)
                {
                    const int px = left + static_cast<int>(column);
                    if (px < cell.x || px >= cell.x + cell.width)
                        continue;
                    const std::uint8_t value = source[column];
                    if (value)
                        setPixel(sheet, px, py, value, value, value);
                }
            }
        }
        // Set after the glyph so that its pixels cannot cover the marker.
        setPixel(sheet, cell.x, cell.y, 255, 255, 0);
        setPixel(sheet, cell.x + cell.width - 1, cell.y + cell.height, 255, 0, 0);
    }
    // Written last, over anything drawn there: yellow, red and black, the marker colours and the
    // background, at the start of the sheet.
    setPixel(sheet, 0, 0, 255, 255, 0);
    setPixel(sheet, 1, 0, 255, 0, 0);
    setPixel(sheet, 2, 0, 0, 0, 0);
    return true;
}

} // namespace platform
