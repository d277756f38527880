/*
 * Turns a font face name and a style into the name of the font file a page ships for it. A name is
 * sought among the families, then among the aliases, and otherwise gets the default family, so a
 * lookup cannot fail. Single answers and the full list build their names with the same style
 * function, which keeps them in agreement.
 */
#include "platform/text/PageFonts.h"

#include "platform/AsciiCase.h"

namespace platform
{
namespace
{

struct SFamily
{
    const char* family;
    const char* file; // file name without style and extension
    bool dejaVu;      // DejaVu's style names ("-Oblique", no "-Regular")
};

constexpr SFamily FAMILIES[] = {
    {"Liberation Sans", "LiberationSans", false},
    {"Liberation Serif", "LiberationSerif", false},
    {"Liberation Mono", "LiberationMono", false},
    {"DejaVu Sans", "DejaVuSans", true},
};

struct SAlias
{
    const char* name;
    // An index into FAMILIES; reordering that table means changing these numbers and
    // DEFAULT_FAMILY with it.
    int family;
};

constexpr SAlias ALIASES[] = {
    {"Arial", 0},   {"Helvetica", 0}, {"Arimo", 0},     {"Times New Roman", 1},
    {"Times", 1},   {"Tinos", 1},     {"serif", 1},     {"Courier New", 2},
    {"Courier", 2}, {"Cousine", 2},   {"monospace", 2}, {"sans-serif", 3},
};

// The default face, as fontconfig's sans-serif on a Debian desktop with these fonts.
constexpr int DEFAULT_FAMILY = 3;

int familyOf(const std::string& face)
{
    for (int i = 0; i < static_cast<int>(sizeof FAMILIES / sizeof FAMILIES[0]); ++i)
        if (equalsIgnoringAsciiCase(face, FAMILIES[i].family))
            return i;
    // For example, "courier new" is no family but an alias with index 2, Liberation Mono, while an
    // unlisted name falls through to index 3, DejaVu Sans.
    for (const SAlias& alias : ALIASES)
        if (equalsIgnoringAsciiCase(face, alias.name))
            return alias.family;
    return DEFAULT_FAMILY;
}

std::string styleOf(const SFamily& f, bool bold, bool italic)
{
    if (f.dejaVu)
        return bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    return bold ? (italic ? "-BoldItalic" : "-Bold") : (italic ? "-Italic" : "-Regular");
}

} // namespace

SPageFont pageFontOf(const std::string& face, bool bold, bool italic)
{
    const SFamily& f = FAMILIES[familyOf(face)];
    SPageFont font;
    font.file = std::string(f.file) + styleOf(f, bold, italic) + ".ttf";
    // The same name as `file` when neither bold nor italic is asked for. Italic DejaVu Sans gives
    // DejaVuSans-Oblique.ttf with DejaVuSans.ttf to fall back on.
    font.fallback = std::string(f.file) + styleOf(f, false, false) + ".ttf";
    font.family = f.family;
    return font;
}

std::vector<std::string> allPageFontFiles()
{
    std::vector<std::string> files;
    // DejaVu Sans comes upright only (Debian's fonts-dejavu-core): its slanted styles fall back.
    for (const SFamily& f : FAMILIES)
        for (const bool bold : {false, true})
            for (const bool italic : {false, true})
                if (!(f.dejaVu && italic))
                    files.push_back(std::string(f.file) + styleOf(f, bold, italic) + ".ttf");
    return files;
}

} // namespace platform
