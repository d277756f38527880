#pragma once

#include "velklib/document/DocumentTrailer.h"

#include <string>
#include <vector>

namespace vlkdtools
{

// The files of the web player that a published page carries, found in `playerFolder`:
// ostrilo-player.js, .wasm and .data, and the page ostrilo-player.html whose @TITLE@, @WIDTH@ and
// @HEIGHT@ the page gets filled in.
constexpr const char* WEB_PLAYER_FILES[] = {"ostrilo-player.js", "ostrilo-player.wasm",
                                            "ostrilo-player.data"};
constexpr const char* WEB_PAGE_TEMPLATE = "ostrilo-player.html";
// The document's name in the published folder, which the page fetches.
constexpr const char* WEB_DOCUMENT = "presentation.vlkd";

// Writes the folder `outFolder` (made when missing): index.html, the web player's files and the
// document with a trailer of its own, whose window settings the player takes as for a published
// program (the canvas gets the window's size). False with the reason in `error`.
bool publishWebPage(const std::string& playerFolder, const std::vector<char>& document,
                    const velk::SDocumentTrailer& trailer, const std::string& title,
                    const std::string& outFolder, std::string& error);

} // namespace vlkdtools
