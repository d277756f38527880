#include "platform/text/FontLookup.h"

#include "platform/AsciiCase.h"
#include "platform/text/PageFonts.h"

#include <sys/stat.h>

namespace platform
{
namespace
{

// The page has no font configuration: the fonts its document can pick (PageFonts.h) are put into this
// folder of its file system before the player starts.
constexpr const char* FONT_FOLDER = "/fonts/";

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool findFace(const std::string& face, bool bold, bool italic, SFoundFace& found)
{
    const SPageFont font = pageFontOf(face, bold, italic);
    // A style the page does not carry is drawn from the family's upright regular face.
    std::string file = FONT_FOLDER + font.file;
    bool styled = true;
    if (!exists(file))
    {
        file = FONT_FOLDER + font.fallback;
        styled = false;
        if (!exists(file))
            return false;
    }
    found.file = file;
    found.index = 0;
    found.family = font.family;
    found.bold = bold && styled;
    found.italic = italic && styled;
    return true;
}

bool isInstalledFamily(const std::string& face)
{
    return equalsIgnoringAsciiCase(pageFontOf(face, false, false).family, face);
}

} // namespace platform
