#pragma once

#include <cstddef>
#include <string>

namespace platform
{

// Where the settings store (SettingsStore.linux.cpp, which the web shares) keeps its text, whole.
//
// Linux: a file of that name. Web: the page's local storage (the browser keeps it for the page's site),
// under "ostrilo-player:" and the name; each byte of the text is one character there.

// The name the default store is kept under (SettingsStore::defaultFile()).
std::string defaultSettingsName();

// True and content set to the stored text; false when there is none, it cannot be read, or it is
// larger than maxSize bytes (content is then empty).
bool readSettingsText(const std::string& name, std::size_t maxSize, std::string& content);

// Replaces the stored text whole: a crash leaves the old text or the new one.
bool writeSettingsText(const std::string& name, const std::string& content);

} // namespace platform
