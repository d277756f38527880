#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

// Where one character was drawn on a glyph sheet.
struct SGlyphCell
{
    unsigned code;
    int width;
    int height;
    int x;
    int y;
};

// A sheet of glyphs in the engine's bitmap-font layout: characters 32 to 380 in order, on rows 512
// pixels wide, white on black, each cell marked with a yellow pixel at its top left corner and a red one
// just below its lower right corner.
struct SGlyphSheet
{
    static constexpr int WIDTH = 512;
    static constexpr unsigned FIRST_CODE = 32;
    static constexpr unsigned LAST_CODE = 380;

    int width = WIDTH;
    int height = 0;
    // Top row first, 3 bytes (red, green, blue) per pixel.
    std::vector<std::uint8_t> rgb;
    std::vector<SGlyphCell> cells;
    // The family of the face that was drawn, which differs from the one asked for when that face is not
    // installed.
    std::string family;
    // The size in points that was drawn (sizes outside the usable range are brought into it).
    int pointSize = 0;
};

// Sizes in points a sheet is drawn at: smaller sizes have cells too narrow for the markers, larger ones
// make sheets taller than textures can be.
constexpr int GLYPH_SHEET_MIN_POINTS = 6;
constexpr int GLYPH_SHEET_MAX_POINTS = 64;

// Draws a sheet with the installed font that fontconfig finds for the face name, at 96 dots per inch.
// Messages worth a console line (a face that is not installed, a size out of range) are appended to
// `notes`. False when no font at all could be opened.
bool rasteriseGlyphSheet(int pointSize, const std::string& face, bool bold, bool italic, SGlyphSheet& sheet,
                         std::vector<std::string>& notes);

// The sheet as an uncompressed 24-bit BMP file.
std::vector<std::uint8_t> encodeBmp24(const SGlyphSheet& sheet);

} // namespace platform
