#pragma once

#include "velklib/document/DocumentTrailer.h"

#include <string>
#include <vector>

namespace vlkdtools
{

// The files of the web player that a published page carries, found in `playerFolder`:
// ostrilo-player.js and .wasm, the fonts the document can pick from its fonts/ folder, and the page
// ostrilo-player.html whose @TITLE@, @WIDTH@, @HEIGHT@ and @FONTS@ the page gets filled in.
constexpr const char* WEB_PLAYER_FILES[] = {"ostrilo-player.js", "ostrilo-player.wasm"};
constexpr const char* WEB_FONT_FOLDER = "fonts";
constexpr const char* WEB_PAGE_TEMPLATE = "ostrilo-player.html";
// The document's name in the published folder, which the page fetches.
constexpr const char* WEB_DOCUMENT = "presentation.vlkd";

// Writes the folder `outFolder` (made when missing): index.html, the web player's files and the
// document with a trailer of its own, whose window settings the player takes as for a published
// program (the canvas gets the window's size). False with the reason in `error`.
// The font files (names in the web player's fonts/ folder) that the document can pick, as the page's
// font lookup picks them (platform/text/PageFonts.h): the face of every font description the document
// holds (its overlays', and those its scripts name as text), and the overlays' default face.
std::vector<std::string> webPageFonts(const std::string& playerFolder, const std::vector<char>& document);

bool publishWebPage(const std::string& playerFolder, const std::vector<char>& document,
                    const velk::SDocumentTrailer& trailer, const std::string& title,
                    const std::string& outFolder, std::string& error);

} // namespace vlkdtools
