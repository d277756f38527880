#pragma once

#include <IFileSystem.h>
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

// Reads the whole file of a UTF-8 name into `bytes`; false when it cannot be opened (a folder
// included: platform::lastErrorText() then says why) or read to its end.
bool readWholeFile(const std::string& path, std::string& bytes);

// Makes the engine's file system open what it is asked for by name (a texture by its path, a script
// file, whatever the engine loads by a name a user or a document gave) by its UTF-8 name, as the
// system spells file names. Linux names files in bytes, which the engine's own calls take as they
// are; on Windows the engine's calls read names in the ANSI code page, so the file system is given a
// first place to look that opens files through the wide calls, relative names from the working
// directory.
void openFilesByUtf8Names(irr::io::IFileSystem* files);

// Makes `path` (UTF-8) the working directory of the process and of the engine's file system; false
// when it cannot be entered.
bool changeWorkingDirectory(irr::io::IFileSystem* files, const std::string& path);

} // namespace platform
