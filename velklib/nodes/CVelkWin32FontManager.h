#pragma once

#include <irrlicht.h>

namespace velk
{

// What a font description names: "#fnt_<size>;<unused>;<face>;<style>;<weight>;<flag>".
struct SFontDescription
{
    irr::s32 size = 10;
    irr::core::stringc face;
    bool italic = false;
    bool bold = false;
    bool flag = false;
};

// Makes bitmap fonts from font descriptions such as "#fnt_10;Default;Arial;Normal;Normal;False": draws
// the glyphs of the installed face, writes them as a BMP into the private temp folder, loads that as a
// font of the GUI environment and keeps it under the description's cache key, so that every later
// request with the same description gets the same font.
class CVelkWin32FontManager
{
public:
    CVelkWin32FontManager(irr::video::IVideoDriver* driver, irr::gui::IGUIEnvironment* gui);

    // The font of the description (owned by the GUI environment), or null when the description cannot
    // be read or the font cannot be made.
    irr::gui::IGUIFont* getOrCreateFont(const irr::c8* description);
    irr::gui::IGUIFont* rasteriseFont(irr::s32 size, const irr::c8* face, bool bold, bool italic,
                                      const irr::core::stringc& cacheKey);

    // The description trimmed of blanks, tabs and line ends, in ASCII lower case.
    static irr::core::stringc cacheKey(const irr::c8* description);
    // False when one of the five separators is missing.
    static bool parseDescription(const irr::c8* description, SFontDescription& parsed);
    // The name of the font's bitmap file: "ostrilo_<face>_<size>_<t|f>_<t|f>.bmp".
    static irr::core::stringc bitmapFileName(irr::s32 size, const irr::c8* face, bool bold, bool italic);

    // The font cached under the key, without making anything.
    irr::gui::IGUIFont* findCachedFont(const irr::core::stringc& cacheKey) const;

private:
    void log(const irr::core::stringc& text) const;

    irr::video::IVideoDriver* m_driver;
    irr::gui::IGUIEnvironment* m_gui;
};

} // namespace velk
