#include "velklib/nodes/CVelkWin32FontManager.h"

#include "platform/Platform.h"
#include "platform/text/GlyphSheet.h"
#include "velklib/services/StrovServices.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

using namespace irr;

namespace velk
{
namespace
{
const c8* const BLANKS = " \t\n\r";
// The id of the element that keeps the fonts; no element of the product uses it.
constexpr s32 FONT_CACHE_ELEMENT_ID = 0x76666E74;

// Fonts kept by cache key for as long as the GUI environment lives: an invisible element under the
// root, so that it goes away with the environment and never outlives it.
class CFontCacheElement : public gui::IGUIElement
{
public:
    explicit CFontCacheElement(gui::IGUIEnvironment* gui)
        : gui::IGUIElement(gui::EGUIET_ELEMENT, gui, gui->getRootGUIElement(), FONT_CACHE_ELEMENT_ID,
                           core::recti(0, 0, 0, 0))
    {
        // Hidden and out of the tab order, the element takes no part in input; as a sub-element it
        // is left out when the GUI is saved.
        setVisible(false);
        setTabStop(false);
        setSubElement(true);
    }
    ~CFontCacheElement() override
    {
        for (auto& entry : m_fonts)
            entry.second->drop();
    }

    // The font is returned without an extra reference, so the caller must not drop it.
    gui::IGUIFont* find(const core::stringc& key) const
    {
        auto it = m_fonts.find(key.c_str());
        return it == m_fonts.end() ? nullptr : it->second;
    }
    void add(const core::stringc& key, gui::IGUIFont* font)
    {
        // Grabbed before the old entry is dropped, so that adding the same font again cannot free
        // it in between.
        font->grab();
        auto it = m_fonts.find(key.c_str());
        if (it != m_fonts.end())
        {
            it->second->drop();
            it->second = font;
        }
        else
            m_fonts.emplace(key.c_str(), font);
    }

private:
    std::map<std::string, gui::IGUIFont*> m_fonts;
};

CFontCacheElement* findCache(gui::IGUIEnvironment* gui, bool create)
{
    if (!gui || !gui->getRootGUIElement())
        return nullptr;
    // Searched anew on each call, so no stale pointer remains if the root's children are cleared.
    // Both the id and the type have to match; another element that happens to use the id is passed
    // over.
    for (gui::IGUIElement* child : gui->getRootGUIElement()->getChildren())
    {
        if (child->getID() == FONT_CACHE_ELEMENT_ID)
        {
            if (CFontCacheElement* cache = dynamic_cast<CFontCacheElement*>(child))
                return cache;
        }
    }
    if (!create)
        return nullptr;
    CFontCacheElement* cache = new CFontCacheElement(gui);
    cache->drop(); // the root holds it
    return cache;
}

core::stringc trimmed(core::stringc text)
{
    return text.trim(BLANKS);
}

bool equalsIgnoringCase(const core::stringc& a, const c8* b)
{
    return a.equals_ignore_case(b);
}
} // namespace

// Both pointers are kept without a grab, so the driver and the environment must outlive the
// manager. A null driver only skips the texture renaming; a null environment means no fonts.
CVelkWin32FontManager::CVelkWin32FontManager(video::IVideoDriver* driver, gui::IGUIEnvironment* gui)
    : m_driver(driver), m_gui(gui)
{
}

core::stringc CVelkWin32FontManager::cacheKey(const c8* description)
{
    // A null description gives an empty key. Blanks inside the text stay, so two descriptions that
    // differ only there parse alike but are cached separately.
    core::stringc key = trimmed(description ? description : "");
    key.make_lower();
    return key;
}

bool CVelkWin32FontManager::parseDescription(const c8* description, SFontDescription& parsed)
{
    if (!description)
        return false;
    const core::stringc text = description;
    s32 separators[5];
    s32 from = 0;
    // All five separators are found before anything is written, so a failed parse leaves the
    // result untouched. Further semicolons become part of the last field.
    for (s32& separator : separators)
    {
        separator = text.findNext(';', static_cast<u32>(from));
        if (separator < 0)
            return false;
        from = separator + 1;
    }
    auto field = [&](int index) -> core::stringc
    {
        // In "#fnt_10;Default;Arial;Normal;Bold;False" the separators are at 7, 15, 21, 28 and 33,
        // so field 2 begins at 16, has length 5 and reads "Arial".
        const s32 begin = index == 0 ? 0 : separators[index - 1] + 1;
        const s32 end = index == 5 ? static_cast<s32>(text.size()) : separators[index];
        return trimmed(text.subString(static_cast<u32>(begin), end - begin));
    };
    core::stringc size = field(0);
    // The prefix is optional but case-sensitive: "12" is read as 12, while "#FNT_12" is no number
    // and gives 0.
    if (size.size() >= 5 && size.subString(0, 5) == "#fnt_")
        size = size.subString(5, size.size() - 5);
    // A number, truncated; text that is no number reads as 0.
    const double value = std::strtod(size.c_str(), nullptr);
    // Limited before the cast, because converting a double outside the range of s32 is undefined:
    // "1e9" gives 1000000.
    parsed.size = value > 1e6 ? 1000000 : value < -1e6 ? -1000000 : static_cast<s32>(value);
    parsed.face = field(2);
    parsed.italic = equalsIgnoringCase(field(3), "italic");
    parsed.bold = equalsIgnoringCase(field(4), "bold");
    parsed.flag = equalsIgnoringCase(field(5), "true");
    return true;
}

core::stringc CVelkWin32FontManager::bitmapFileName(s32 size, const c8* face, bool bold, bool italic)
{
    // The face becomes part of a file name: nothing in it may leave the folder or make the name too long.
    core::stringc safe;
    // "../x" becomes "___x", and the face is cut after 100 characters.
    for (const c8* p = face ? face : ""; *p && safe.size() < 100; ++p)
        safe.append((*p == '/' || *p == '\\' || *p == '.') ? '_' : *p);
    core::stringc name = "ostrilo_";
    name += safe;
    name += "_";
    name += core::stringc(size);
    // Bold comes before italic: size 10, Arial, bold and upright gives "ostrilo_Arial_10_t_f.bmp".
    name += bold ? "_t" : "_f";
    name += italic ? "_t" : "_f";
    name += ".bmp";
    return name;
}

gui::IGUIFont* CVelkWin32FontManager::findCachedFont(const core::stringc& key) const
{
    CFontCacheElement* cache = findCache(m_gui, false);
    return cache ? cache->find(key) : nullptr;
}

gui::IGUIFont* CVelkWin32FontManager::getOrCreateFont(const c8* description)
{
    if (!m_gui)
        return nullptr;
    const core::stringc key = cacheKey(description);
    // Looked up before parsing, so a hit costs neither a parse nor a new bitmap.
    if (gui::IGUIFont* font = findCachedFont(key))
        return font;
    SFontDescription parsed;
    if (!parseDescription(description, parsed))
    {
        log(core::stringc("Font description \"") + (description ? description : "") +
            "\" cannot be read: it needs six fields separated by \";\"");
        return nullptr;
    }
    return rasteriseFont(parsed.size, parsed.face.c_str(), parsed.bold, parsed.italic, key);
}

gui::IGUIFont* CVelkWin32FontManager::rasteriseFont(s32 size, const c8* face, bool bold, bool italic,
                                                    const core::stringc& key)
{
    if (!m_gui)
        return nullptr;
    platform::SGlyphSheet sheet;
    std::vector<std::string> notes;
    const bool drawn = platform::rasteriseGlyphSheet(size, face ? face : "", bold, italic, sheet, notes);
    for (const std::string& note : notes)
        log(note.c_str());
    if (!drawn)
        return nullptr;

    const core::stringc fileName = bitmapFileName(sheet.pointSize, face, bold, italic);
    // Written under a name of this process's own, then renamed over the shared name in one step:
    // players that draw the same font at the same time never read each other's half-written sheet.
    const std::string writtenName = std::string(fileName.c_str()) + "." + std::to_string(getpid()) + ".part";
    std::string writtenPath;
    const int fd = platform::openPrivateTempFile(writtenName, &writtenPath);
    if (fd < 0)
    {
        log(core::stringc("The font bitmap ") + fileName + " cannot be written");
        return nullptr;
    }
    const std::vector<u8> bytes = platform::encodeBmp24(sheet);
    size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    if (written != bytes.size())
    {
        log(core::stringc("The font bitmap ") + writtenPath.c_str() + " cannot be written");
        platform::removeFile(writtenPath);
        return nullptr;
    }
    std::string path = writtenPath.substr(0, writtenPath.size() - (writtenName.size() - fileName.size()));
    if (!platform::renameReplacing(writtenPath, path))
        path = writtenPath;

    gui::IGUIFont* font = m_gui->getFont(path.c_str());
    if (!font)
    {
        log(core::stringc("The font bitmap ") + path.c_str() + " cannot be loaded");
        return nullptr;
    }
    if (CFontCacheElement* cache = findCache(m_gui, true))
        cache->add(key, font);
    if (m_driver)
    {
        if (video::ITexture* texture = m_driver->findTexture(path.c_str()))
        {
            m_driver->renameTexture(texture, key);
            // The engine keeps its textures sorted by name for its look-ups, but renameTexture's re-sort
            // does nothing unless something marked the list unsorted, so the renamed texture would stay
            // where its old name sorted and hide others from findTexture (on Windows, where the temp
            // path sorts among the document's names). Adding a texture marks it and sorts; the helper
            // is removed again at once.
            if (video::ITexture* helper =
                    m_driver->addTexture(core::dimension2d<u32>(1, 1), "ostrilo: texture list sort"))
                m_driver->removeTexture(helper);
        }
    }
    return font;
}

void CVelkWin32FontManager::log(const core::stringc& text) const
{
    // Without services, device or logger the message is dropped silently, so logging cannot make a
    // font request fail.
    strov::StrovServices* services = strov::getServices();
    IrrlichtDevice* device = services ? services->getDevice() : nullptr;
    if (device && device->getLogger())
        device->getLogger()->log(text.c_str(), ELL_INFORMATION);
}

} // namespace velk
