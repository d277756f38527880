/*
 * Publishes a presentation as a folder that a browser can show: it fills in the player's page
 * template and writes it beside the player files, the document and the fonts. The work falls into
 * two halves. First the template, the player files and the fonts are read into memory and checked;
 * then the files are written, with the page last. The fonts are found by scanning the document's
 * raw bytes for font descriptions, and the same list fills the page's script and decides which
 * files are copied.
 */
#include "tools/publish/WebPage.h"

#include "platform/OutputFile.h"
#include "platform/Platform.h"
#include "platform/text/PageFonts.h"
#include "velklib/nodes/CVelkWin32FontManager.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

namespace vlkdtools
{
namespace
{

// Reads in binary mode so that no line ends are changed; the same function serves the page
// template, the program and the fonts. Earlier content of bytes is replaced.
bool readWhole(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The text as it may stand inside an HTML element.
std::string escapeHtml(const std::string& text)
{
    // Building a new string in one pass keeps the ampersands it adds from being escaped again: "A
    // & B" becomes "A &amp; B".
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The search goes on behind the inserted text, so a replacement that contains the mark itself
// cannot loop forever. The mark must not be empty, as an empty one is found at every position.
void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

std::vector<std::string> webPageFonts(const std::string& playerFolder, const std::vector<char>& document)
{
    // A set, since many descriptions lead to the same file; it also gives the list a fixed, sorted
    // order.
    std::set<std::string> files;
    auto pick = [&](const std::string& face, bool bold, bool italic)
    {
        const platform::SPageFont font = platform::pageFontOf(face, bold, italic);
        const std::string folder = playerFolder + "/" + WEB_FONT_FOLDER + "/";
        std::error_code ignored;
        if (std::filesystem::is_regular_file(folder + font.file, ignored))
            files.insert(font.file);
        else if (std::filesystem::is_regular_file(folder + font.fallback, ignored))
            files.insert(font.fallback);
        else // neither is there: publishing says so when it reads the file
            files.insert(font.file);
    };
    // An overlay stored without a font of its own draws with the default description's face.
    pick("Arial", false, false);
    // A description as the document stores it ends before the next byte that no text holds.
    const std::string_view bytes(document.data(), document.size());
    constexpr std::string_view MARK = "#fnt_";
    constexpr size_t LONGEST = 512;
    // The search resumes right behind the mark, not behind the description, so a second mark
    // within the same stretch of text is examined as well.
    for (size_t at = bytes.find(MARK); at != std::string_view::npos; at = bytes.find(MARK, at + MARK.size()))
    {
        size_t end = at;
        // A description ends at a control byte, a quote, byte 0x7f or after 512 bytes. The cast
        // matters where char is signed: letters above 0x7f would be negative there and end the
        // text too early.
        while (end < bytes.size() && end - at < LONGEST && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
               bytes[end] != '"' && bytes[end] != 0x7f)
            ++end;
        velk::SFontDescription parsed;
        // The mark can turn up in bytes that are no description; those which do not parse are
        // passed over.
        if (velk::CVelkWin32FontManager::parseDescription(std::string(bytes.substr(at, end - at)).c_str(),
                                                          parsed))
            pick(parsed.face.c_str(), parsed.bold, parsed.italic);
    }
    return std::vector<std::string>(files.begin(), files.end());
}

// Each failure returns false with a full message in error. Player files and fonts are read before
// the first file is written, so a missing one leaves at most a newly made, empty folder.
bool publishWebPage(const std::string& playerFolder, const std::vector<char>& document,
                    const velk::SDocumentTrailer& trailer, const std::string& title,
                    const std::string& outFolder, std::string& error)
{
    std::string page;
    const std::string templatePath = playerFolder + "/" + WEB_PAGE_TEMPLATE;
    if (!readWhole(templatePath, page))
    {
        error = "cannot read the web player's page " + templatePath + ": " + std::strerror(errno) +
                " (scripts/build-web makes the web player)";
        return false;
    }
    // Entry i holds the bytes of WEB_PLAYER_FILES[i], and the marker test below relies on entry 1
    // being the .wasm file. Reordering that list means changing the test.
    std::vector<std::string> files(std::size(WEB_PLAYER_FILES));
    for (size_t i = 0; i < files.size(); ++i)
    {
        const std::string path = playerFolder + "/" + WEB_PLAYER_FILES[i];
        if (!readWhole(path, files[i]))
        {
            error = "cannot read the web player's file " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // The marker is searched for in the program's bytes, so that some other file under the same
    // name is not published as the player.
    if (files[1].find("ostrilo player program marker") == std::string::npos)
    {
        error = playerFolder + "/" + WEB_PLAYER_FILES[1] +
                " is not an ostrilo player (it lacks the player's marker)";
        return false;
    }

    std::string reason;
    switch (platform::pathKind(outFolder, &reason))
    {
    case platform::EPathKind::DIRECTORY:
        break;
    case platform::EPathKind::MISSING:
        if (!platform::makeDirectory(outFolder, reason))
        {
            error = "cannot make the folder " + outFolder + ": " + reason;
            return false;
        }
        break;
    default:
        error = outFolder + " is not a folder: a page is published into a folder";
        return false;
    }

    replaceAll(page, "@TITLE@", escapeHtml(title));
    replaceAll(page, "@WIDTH@", std::to_string(trailer.windowWidth));
    replaceAll(page, "@HEIGHT@", std::to_string(trailer.windowHeight));
    // The fonts: their names come from our own list (PageFonts.cpp), plain file names that need no
    // escaping in the page's script.
    const std::vector<std::string> fonts = webPageFonts(playerFolder, document);
    // Runs parallel to fonts: entry i is read here and written under the name fonts[i] further
    // down.
    std::vector<std::string> fontBytes(fonts.size());
    std::string fontList = "[";
    for (size_t i = 0; i < fonts.size(); ++i)
    {
        const std::string path = playerFolder + "/" + WEB_FONT_FOLDER + "/" + fonts[i];
        if (!readWhole(path, fontBytes[i]))
        {
            error = "cannot read the web player's font " + path + ": " + std::strerror(errno);
            return false;
        }
        // Builds a script array, with a comma before each name but the first: two fonts give
        // ["a.ttf", "b.ttf"].
        fontList += (i ? ", \"" : "\"") + fonts[i] + "\"";
    }
    fontList += "]";
    replaceAll(page, "@FONTS@", fontList);

    // A copy keeps the window settings but describes the new file, where the document comes first
    // and the trailer follows. A document of 1000 bytes gets offset 0 and size 1000, and its
    // trailer begins at byte 1000.
    velk::SDocumentTrailer own = trailer;
    own.magic = velk::TRAILER_MAGIC;
    own.documentOffset = 0;
    own.documentSize = static_cast<irr::u32>(document.size());
    const std::vector<irr::u8> tail = own.encode();

    // The parts are written one after another into a single file, which lets the document and its
    // trailer go out without being joined in memory. A name may hold a subfolder, which must exist
    // by then.
    auto write = [&](const std::string& name, const std::vector<platform::SOutputPart>& parts)
    {
        const std::string path = outFolder + "/" + name;
        if (platform::writeOutputFile(path, parts, reason, 0644))
            return true;
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    if (!write(WEB_DOCUMENT, {{document.data(), document.size()}, {tail.data(), tail.size()}}))
        return false;
    for (size_t i = 0; i < files.size(); ++i)
        if (!write(WEB_PLAYER_FILES[i], {{files[i].data(), files[i].size()}}))
            return false;
    // Has to exist before the fonts are written; one left from an earlier publishing is used
    // again.
    const std::string fontFolder = outFolder + "/" + WEB_FONT_FOLDER;
    if (!fonts.empty() && platform::pathKind(fontFolder) != platform::EPathKind::DIRECTORY &&
        !platform::makeDirectory(fontFolder, reason))
    {
        error = "cannot make the folder " + fontFolder + ": " + reason;
        return false;
    }
    for (size_t i = 0; i < fonts.size(); ++i)
        if (!write(std::string(WEB_FONT_FOLDER) + "/" + fonts[i],
                   {{fontBytes[i].data(), fontBytes[i].size()}}))
            return false;
    // The page comes last because it refers to the other files: if one of them fails, no new
    // index.html is written.
    return write("index.html", {{page.data(), page.size()}});
}

} // namespace vlkdtools
