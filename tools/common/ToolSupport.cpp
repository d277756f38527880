/*
 * Gives the tools a quiet engine device, whole-file input and output, path handling and a way to
 * turn record bytes back into a mesh. File functions report failure through their return value and
 * put the reason in `error`. The functions that join, shorten or relate paths work on the text
 * alone and do not follow links, while the search that ignores case reads the folder on disk. A
 * mesh record is read through the engine's resources, which can first ask the caller for a missing
 * texture.
 */
#include "tools/common/ToolSupport.h"

#include "platform/AsciiCase.h"
#include "platform/FileReadFile.h"
#include "platform/OutputFile.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkEngineResources.h"
#include "velklib/document/MeshRecords.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vlkdtools
{

irr::IrrlichtDevice* createToolDevice()
{
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    return irr::createDeviceEx(parameters);
}

std::optional<std::vector<irr::u8>> readWholeFile(const std::string& path, std::string& error)
{
    std::error_code code;
    // Opening a folder for reading can succeed on some systems and fail only at the first read, so
    // folders are told apart first. A missing path is no folder and goes on to fopen, whose errno
    // gives the reason.
    if (std::filesystem::is_directory(path, code))
    {
        error = "it is a folder";
        return std::nullopt;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<irr::u8> bytes;
    irr::u8 buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 both at the end and on an error; only ferror, asked before the file is
    // closed, tells a whole file from a partly read one.
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed)
    {
        error = "read error";
        return std::nullopt;
    }
    return bytes;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& error)
{
    return platform::writeOutputFile(path, data, size, error);
}

std::string resolveAgainst(const std::string& folder, const std::string& name)
{
    const std::filesystem::path path(name);
    if (path.is_absolute())
        return path.lexically_normal().string();
    // "../c.png" against "/a/b" gives "/a/c.png".
    return (std::filesystem::path(folder) / path).lexically_normal().string();
}

std::string folderOf(const std::string& file)
{
    std::error_code code;
    std::filesystem::path absolute = std::filesystem::absolute(file, code);
    if (code)
        absolute = file;
    std::string folder = absolute.lexically_normal().parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string relativeTo(const std::string& path, const std::string& folder)
{
    // "/a/b/c.png" against "/a/d" gives "../b/c.png". The result is empty when no relative path
    // can be formed, such as between an absolute and a relative path; `path` is then returned as
    // it came.
    const std::filesystem::path relative = std::filesystem::path(path).lexically_normal().lexically_relative(
        std::filesystem::path(folder).lexically_normal());
    return relative.empty() ? path : relative.generic_string();
}

namespace
{
// The engine's resources, with a loader that may add a texture before they look for it.
class CRecordResources : public velk::CVelkEngineResources
{
public:
    CRecordResources(irr::IrrlichtDevice* device, const RecordTextureLoader& loader)
        : CVelkEngineResources(device, nullptr), m_device(device), m_loader(loader)
    {
    }
    irr::video::ITexture* getTexture(const irr::core::stringc& name) override
    {
        irr::video::IVideoDriver* driver = m_device->getVideoDriver();
        // The driver may hold the texture under the stored name or under its absolute path, so the
        // loader is asked only when both lookups fail. The engine's own lookup follows in every
        // case, whatever the loader did.
        if (!name.empty() && driver && !driver->findTexture(name) &&
            !driver->findTexture(m_device->getFileSystem()->getAbsolutePath(name)))
            m_loader(name);
        return CVelkEngineResources::getTexture(name);
    }

private:
    irr::IrrlichtDevice* m_device;
    // Held by reference, so the caller's loader must outlive this object.
    const RecordTextureLoader& m_loader;
};
} // namespace

irr::scene::SMesh* readStaticMeshRecord(irr::IrrlichtDevice* device, const std::vector<irr::u8>& record,
                                        const RecordTextureLoader& loader)
{
    // A file name without a folder keeps the texture names as the record stores them: the engine's
    // importers name textures by their full paths.
    irr::io::IReadFile* file = platform::createMemoryReadFile(record, "record");
    velk::CVelkDeserializer* reader = nullptr;
    if (loader)
    {
        CRecordResources* resources = new CRecordResources(device, loader);
        reader = new velk::CVelkDeserializer(file, resources);
        // From here on the reader's own reference must keep the resources alive, as it must for
        // the file dropped below: both are still needed while the mesh is read.
        resources->drop();
    }
    else
        reader = new velk::CVelkDeserializer(file, device, nullptr);
    file->drop();
    irr::scene::SMesh* mesh = nullptr;
    velk::describeStaticMesh(*reader, mesh);
    reader->drop();
    return mesh;
}

bool hasExtension(const std::string& name, const char* extension)
{
    const size_t length = std::strlen(extension);
    if (name.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        // Compares from the end: for "a.PNG" and ".png" the first pair is at index 5 - 4 + 0 = 1.
        if (platform::asciiToLower(name[name.size() - length + i]) != platform::asciiToLower(extension[i]))
            return false;
    }
    return true;
}

// An empty result means either that `path` exists as written or that no single match was found, so
// a caller can keep using `path` in both cases.
std::optional<std::string> findIgnoringCase(const std::string& path)
{
    std::error_code code;
    if (std::filesystem::exists(path, code))
        return std::nullopt;
    const std::filesystem::path wanted(path);
    // A bare "red.png" has no parent, so the working folder is searched and a match comes back as
    // "./Red.PNG".
    const std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : ".";
    const std::string name = wanted.filename().string();
    if (name.empty())
        return std::nullopt;
    std::optional<std::string> found;
    std::filesystem::directory_iterator it(folder, code);
    // A folder of a million files is not searched to the end.
    for (size_t seen = 0; !code && it != std::filesystem::directory_iterator() && seen < 100000; ++seen)
    {
        const std::string candidate = it->path().filename().string();
        if (platform::equalsIgnoringAsciiCase(candidate, name) && it->is_regular_file(code))
        {
            if (found)
                return std::nullopt; // "a.png" and "A.png" both there: neither is the one meant
            found = (folder / candidate).string();
        }
        // Advancing with an error code ends the loop on a read failure instead of throwing; a
        // match found before that is still returned.
        it.increment(code);
    }
    return found;
}

} // namespace vlkdtools
