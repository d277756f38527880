/*
 * Draws a range of characters with GDI into one black bitmap and hands it back as RGB bytes
 * together with the cell of each character. The stages depend on each other: correct the size,
 * pick a font, measure and place the cells, draw them with yellow and red corner markers, then
 * copy the pixels out. Measuring comes before the bitmap is made because the layout decides its
 * height. A local holder of the GDI handles releases them on every return, and each failure adds a
 * note before returning false.
 */
#include "platform/text/GlyphSheet.h"

#include "platform/Utf16.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace platform
{
namespace
{
// Releases what GDI handed out, in the reverse order of taking it.
struct SGdi
{
    HDC screen = nullptr;
    HDC memory = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldFont = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    ~SGdi()
    {
        // GDI objects must not be deleted while a device context has them selected, so the old
        // font and bitmap go back in first. Each handle is tested because an early return leaves
        // the later ones null.
        if (memory && oldFont)
            SelectObject(memory, oldFont);
        if (memory && oldBitmap)
            SelectObject(memory, oldBitmap);
        if (memory)
            DeleteDC(memory);
        if (screen)
            ReleaseDC(nullptr, screen);
        if (font)
            DeleteObject(font);
        if (bitmap)
            DeleteObject(bitmap);
    }
};

bool sameFace(const std::string& a, const std::string& b)
{
    // Sizes are compared first, since std::equal would otherwise read past the end of a shorter b.
    // Only A to Z are folded: "arial" matches "Arial", while bytes outside ASCII must be
    // identical.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      { return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y); });
}
} // namespace

bool rasteriseGlyphSheet(int pointSize, const std::string& face, bool bold, bool italic, SGlyphSheet& sheet,
                         std::vector<std::string>& notes)
{
    // Zero becomes 10 and a negative size loses its sign, so -12 is drawn as 12; the result is
    // then held within the limits. A changed size is noted, because the sheet reports the size
    // drawn and not the one asked for.
    int points = pointSize;
    if (points == 0)
        points = 10;
    else if (points < 0)
        points = -points;
    points = std::clamp(points, GLYPH_SHEET_MIN_POINTS, GLYPH_SHEET_MAX_POINTS);
    if (points != pointSize)
        notes.push_back("Font size " + std::to_string(pointSize) + " cannot be drawn; using " +
                        std::to_string(points));

    SGdi gdi;
    gdi.screen = GetDC(nullptr);
    gdi.memory = gdi.screen ? CreateCompatibleDC(gdi.screen) : nullptr;
    if (!gdi.memory)
    {
        notes.push_back("No drawing context for text can be had from Windows");
        return false;
    }
    // A character height in points at the screen's resolution. Windows substitutes an installed face
    // for one it does not know.
    const int height = -MulDiv(points, GetDeviceCaps(gdi.screen, LOGPIXELSY), 72);
    // A negative height makes GDI measure the characters themselves, without the internal leading.
    // For example, 10 points at 96 dots per inch give MulDiv(10, 96, 72) = 13, so -13 is passed.
    gdi.font = CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_DONTCARE, italic ? TRUE : FALSE, FALSE, FALSE,
                           ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, toUtf16(face).c_str());
    if (!gdi.font)
    {
        notes.push_back("No font is installed to draw text with");
        return false;
    }
    gdi.oldFont = SelectObject(gdi.memory, gdi.font);
    wchar_t faceName[LF_FACESIZE] = {};
    // CreateFontW succeeds with a substitute too, so the selected font is asked for its name. If
    // that name cannot be read, the requested face stands and no substitution is noted.
    const int faceLength = GetTextFaceW(gdi.memory, LF_FACESIZE, faceName);
    const std::string family = faceLength > 0 ? toUtf8(faceName) : face;
    if (!sameFace(family, face))
        notes.push_back("Font face \"" + face + "\" is not installed; using \"" + family + "\"");

    // Layout: cells one pixel wider than the character, rows one pixel apart for the lower right markers.
    sheet = SGlyphSheet();
    sheet.family = family;
    sheet.pointSize = points;
    int x = 0;
    int y = 0;
    for (unsigned code = SGlyphSheet::FIRST_CODE; code <= SGlyphSheet::LAST_CODE; ++code)
    {
        const wchar_t character = static_cast<wchar_t>(code);
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(gdi.memory, &character, 1, &extent);
        // A failed measurement leaves 0 and still gives a cell one pixel wide. The upper limit
        // keeps a cell within the sheet's width, so one wrap to a new row is enough.
        int width = std::clamp(static_cast<int>(extent.cx), 0, SGlyphSheet::WIDTH - 1) + 1;
        // The sheet's first three pixels carry the marker colours, so the first cell needs them all.
        if (code == SGlyphSheet::FIRST_CODE)
            width = std::max(width, 3);
        const int cellHeight = std::max(1, static_cast<int>(extent.cy));
        // With cells 16 pixels high the rows start at 0, 17, 34 and so on; the spare pixel line
        // between them takes the red markers, which are drawn at cell.y + cell.height.
        if (x + width > SGlyphSheet::WIDTH)
        {
            y += cellHeight + 1;
            x = 0;
        }
        sheet.cells.push_back({code, width, cellHeight, x, y});
        x += width;
    }
    const SGlyphCell& last = sheet.cells.back();
    // The height is a power of two that holds the last row and its marker line: a last cell at y
    // 51 with height 16 needs 68 lines, so the sheet gets 128.
    int sheetHeight = 1;
    while (sheetHeight < last.y + last.height + 1)
        sheetHeight *= 2;
    sheet.height = sheetHeight;

    // Made to match the screen and not the memory context: a new memory context holds a monochrome
    // bitmap, and one compatible with it could not keep the marker colours.
    gdi.bitmap = CreateCompatibleBitmap(gdi.screen, sheet.width, sheet.height);
    if (!gdi.bitmap)
    {
        notes.push_back("Windows cannot make a bitmap of " + std::to_string(sheet.width) + " x " +
                        std::to_string(sheet.height) + " pixels for the font");
        return false;
    }
    gdi.oldBitmap = SelectObject(gdi.memory, gdi.bitmap);
    const RECT whole = {0, 0, sheet.width, sheet.height};
    FillRect(gdi.memory, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(gdi.memory, RGB(255, 255, 255));
    SetBkMode(gdi.memory, TRANSPARENT);
    for (const SGlyphCell& cell : sheet.cells)
    {
        const wchar_t character = static_cast<wchar_t>(cell.code);
        TextOutW(gdi.memory, cell.x, cell.y, &character, 1);
        SetPixel(gdi.memory, cell.x, cell.y, RGB(255, 255, 0));
        SetPixel(gdi.memory, cell.x + cell.width - 1, cell.y + cell.height, RGB(255, 0, 0));
    }
    // Written after the loop, so that the first character's glyph cannot cover them.
    SetPixel(gdi.memory, 0, 0, RGB(255, 255, 0));
    SetPixel(gdi.memory, 1, 0, RGB(255, 0, 0));
    SetPixel(gdi.memory, 2, 0, RGB(0, 0, 0));

    // The pixels, read back top row first as 24-bit blue, green, red.
    SelectObject(gdi.memory, gdi.oldBitmap);
    // GetDIBits needs the bitmap out of the device context. The null tells the destructor that the
    // old bitmap is already back.
    gdi.oldBitmap = nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = sheet.width;
    // The minus sign asks for the top row first; a positive height would deliver the rows bottom
    // up.
    info.bmiHeader.biHeight = -sheet.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // GDI pads each row to a multiple of four bytes: a width of 5 gives (15 + 3) & ~3 = 16. The
    // sheet's own rows have no padding, hence the copy row by row below.
    const size_t rowBytes = (static_cast<size_t>(sheet.width) * 3 + 3) & ~static_cast<size_t>(3);
    std::vector<std::uint8_t> pixels(rowBytes * sheet.height);
    if (GetDIBits(gdi.memory, gdi.bitmap, 0, static_cast<UINT>(sheet.height), pixels.data(), &info,
                  DIB_RGB_COLORS) != sheet.height)
    {
        notes.push_back("The font bitmap cannot be read back from Windows");
        return false;
    }
    sheet.rgb.resize(static_cast<size_t>(sheet.width) * sheet.height * 3);
    for (int row = 0; row < sheet.height; ++row)
    {
        const std::uint8_t* source = &pixels[rowBytes * row];
        std::uint8_t* target = &sheet.rgb[static_cast<size_t>(row) * sheet.width * 3];
        for (int column = 0; column < sheet.width; ++column)
        {
            target[column * 3] = source[column * 3 + 2];
            target[column * 3 + 1] = source[column * 3 + 1];
            target[column * 3 + 2] = source[column * 3];
        }
    }
    return true;
}

} // namespace platform
