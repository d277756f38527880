#pragma once

#include <irrlicht.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlkdtools
{

// The engine on its null driver, quiet: the tools read and write documents and never draw.
irr::IrrlichtDevice* createToolDevice();

// The whole file, or nothing when it cannot be read (`error` says why).
std::optional<std::vector<irr::u8>> readWholeFile(const std::string& path, std::string& error);
// Writes the bytes as platform::writeOutputFile does: "-" is the standard output, a device or FIFO is
// written through, a file is replaced as a whole.
bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& error);

// `name` as a path: unchanged when absolute, else below `folder`.
std::string resolveAgainst(const std::string& folder, const std::string& name);
// The absolute, lexically normal folder of a file.
std::string folderOf(const std::string& file);
// `path` relative to `folder` (both absolute), with "/" separators.
std::string relativeTo(const std::string& path, const std::string& folder);

// When no file `path` exists but its folder holds exactly one whose name differs only in case ("Red.PNG"
// for "red.png"), that file's path: assets often come from systems whose file names ignore case.
std::optional<std::string> findIgnoringCase(const std::string& path);

// Adds the texture a record names to the driver, when it can, before the record's reader looks for it.
using RecordTextureLoader = std::function<void(const irr::io::path& name)>;

// A static mesh from the bytes of a static mesh record; the caller owns it. Its textures are found or
// loaded by the names the record stores; `loader`, when given, is asked first for each texture the
// driver does not have yet.
irr::scene::SMesh* readStaticMeshRecord(irr::IrrlichtDevice* device, const std::vector<irr::u8>& record,
                                        const RecordTextureLoader& loader = {});

// File name extensions of mesh records written out by vlkd-dump and read back by vlkd-build.
constexpr const char* STATIC_MESH_RECORD_EXTENSION = ".vlkmesh";
constexpr const char* ANIMATED_MESH_RECORD_EXTENSION = ".vlkanim";
bool hasExtension(const std::string& name, const char* extension);

} // namespace vlkdtools
