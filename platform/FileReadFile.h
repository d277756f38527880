#pragma once

#include <IReadFile.h>

#include <string>
#include <vector>

namespace platform
{

// Opens a file for reading as an engine read file without needing an engine device (the player
// reads its own executable before it creates one). Null when the file cannot be opened.
irr::io::IReadFile* createFileReadFile(const std::string& path);

// A read file over `bytes`, which it keeps, named `name`; no engine device needed. The caller drops it.
irr::io::IReadFile* createMemoryReadFile(std::vector<irr::u8> bytes, const std::string& name);

} // namespace platform
