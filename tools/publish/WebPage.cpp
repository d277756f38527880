#include "tools/publish/WebPage.h"

#include "platform/OutputFile.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vlkdtools
{
namespace
{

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

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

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

    velk::SDocumentTrailer own = trailer;
    own.magic = velk::TRAILER_MAGIC;
    own.documentOffset = 0;
    own.documentSize = static_cast<irr::u32>(document.size());
    const std::vector<irr::u8> tail = own.encode();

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
    return write("index.html", {{page.data(), page.size()}});
}

} // namespace vlkdtools
