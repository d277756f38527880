#ifndef OSTRILO_PLATFORM_FILEREADFILE_H
#define OSTRILO_PLATFORM_FILEREADFILE_H

#include <IReadFile.h>

#include <string>

namespace platform
{

/** Opens a file for reading as an engine read file without needing an engine device (the player
    reads its own executable before it creates one). Null when the file cannot be opened. */
irr::io::IReadFile* createFileReadFile(const std::string& path);

} // namespace platform

#endif
