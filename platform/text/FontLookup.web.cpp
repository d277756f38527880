#include "platform/text/FontLookup.h"

#include <strings.h>
#include <sys/stat.h>

namespace platform
{
namespace
{

// The page has no font configuration: it ships the fonts a Debian desktop draws the usual faces with
// (the Liberation families, metric twins of Arial, Times New Roman and Courier New, and DejaVu Sans,
// the default face) in this folder of its file system, and the names below pick among them as
// fontconfig's aliases do.
constexpr const char* FONT_FOLDER = "/fonts/";

struct SFamily
{
    const char* family;
    const char* file;   // file name without style and extension
    const char* styles; // "Regular", "Bold", "Italic", "BoldItalic" or DejaVu's names
    bool dejaVu;
};

constexpr SFamily FAMILIES[] = {
    {"Liberation Sans", "LiberationSans", nullptr, false},
    {"Liberation Serif", "LiberationSerif", nullptr, false},
    {"Liberation Mono", "LiberationMono", nullptr, false},
    {"DejaVu Sans", "DejaVuSans", nullptr, true},
};

struct SAlias
{
    const char* name;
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
        if (strcasecmp(face.c_str(), FAMILIES[i].family) == 0)
            return i;
    for (const SAlias& alias : ALIASES)
        if (strcasecmp(face.c_str(), alias.name) == 0)
            return alias.family;
    return -1;
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool findFace(const std::string& face, bool bold, bool italic, SFoundFace& found)
{
    int family = familyOf(face);
    if (family < 0)
        family = DEFAULT_FAMILY;
    const SFamily& f = FAMILIES[family];
    std::string style;
    if (f.dejaVu)
        style = bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    else
        style = bold ? (italic ? "-BoldItalic" : "-Bold") : (italic ? "-Italic" : "-Regular");
    // A style the page does not carry is drawn from the family's upright regular face.
    std::string file = std::string(FONT_FOLDER) + f.file + style + ".ttf";
    bool styled = true;
    if (!exists(file))
    {
        file = std::string(FONT_FOLDER) + f.file + (f.dejaVu ? "" : "-Regular") + ".ttf";
        styled = false;
        if (!exists(file))
            return false;
    }
    found.file = file;
    found.index = 0;
    found.family = f.family;
    found.bold = bold && styled;
    found.italic = italic && styled;
    return true;
}

bool isInstalledFamily(const std::string& face)
{
    for (const SFamily& f : FAMILIES)
        if (strcasecmp(face.c_str(), f.family) == 0)
            return true;
    return false;
}

} // namespace platform
