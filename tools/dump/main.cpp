// vlkd-dump: shows a presentation document as the JSON scene description vlkd-build reads.

#include "platform/FileReadFile.h"
#include "platform/OutputFile.h"
#include "tools/common/CVelkJsonWriter.h"
#include "tools/common/ToolCommandLine.h"
#include "tools/common/ToolSupport.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkEngineResources.h"
#include "velklib/document/DocumentTrailer.h"
#include "velklib/document/EmbeddedFileRecord.h"
#include "velklib/document/MeshRecords.h"

#include <irrlicht.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

using vlkdtools::Json;

namespace
{

const char USAGE[] = R"(usage: vlkd-dump [--extract DIR] [-o OUT.json] IN.vlkd

Prints a presentation document as a JSON scene description (see docs/scene-description.md). Meshes
are summarised and embedded files listed. With --extract, meshes and embedded files are written into
DIR and the description names them, so that vlkd-build can build the same document from it. IN may
also be a published program (vlkd-publish): its document is found through the trailer at its end.

A document that is cut short or damaged is described as far as it can be read, and the damage (which
chunk, at which byte, what was lost) is reported on the standard error with exit code 1.

  --extract DIR   write meshes and embedded files into DIR
  -o OUT.json     write the description to OUT.json instead of the standard output (the names of
                  extracted files are relative to its folder); "-o -" is the standard output
  --help          show this text
  --version       show the version
)";

struct SEmbeddedEntry
{
    velk::SEmbeddedFile header;
    // Animated meshes only: the record, whose animation the description shows.
    std::vector<irr::u8> data;
    // Where the file's bytes lie in the document, and how many there are.
    long offset = 0;
    irr::u32 size = 0;
};

// The engine's resources, except that a texture the document names but neither embeds nor has beside
// it is still a texture of that name (an empty stand-in): a name is data, and the description keeps
// it whether or not its file is there.
class CDumpResources : public velk::CVelkEngineResources
{
public:
    explicit CDumpResources(irr::IrrlichtDevice* device)
        : CVelkEngineResources(device, nullptr), m_device(device)
    {
    }

    irr::video::ITexture* getTexture(const irr::core::stringc& name) override
    {
        if (irr::video::ITexture* texture = CVelkEngineResources::getTexture(name))
            return texture;
        irr::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
        if (name.empty() || !driver)
            return nullptr;
        irr::video::IImage* image =
            driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(1, 1));
        irr::video::ITexture* standIn = image ? driver->addTexture(name, image) : nullptr;
        if (image)
            image->drop();
        if (standIn)
            m_missing.insert(name.c_str());
        return standIn;
    }

    // The names kept without their files, in order.
    const std::set<std::string>& missing() const { return m_missing; }

private:
    irr::IrrlichtDevice* m_device;
    std::set<std::string> m_missing;
};

// The entries of the embedded files chunk, read as the player reads them: only when it directly
// follows the document chunk. Only the bytes of animated meshes are read; the others are read one
// file at a time when they are extracted.
std::vector<SEmbeddedEntry> readEmbeddedEntries(irr::io::IReadFile* file)
{
    std::vector<SEmbeddedEntry> entries;
    velk::CVelkDeserializer* in = new velk::CVelkDeserializer(file, nullptr);
    char version[5];
    if (in->readHeader(version) && in->readChunkHeader() == velk::VCID_DOCUMENT)
    {
        in->skipChunk();
        if (!in->isAtEnd() && in->readChunkHeader() == velk::VCID_EMBEDDED_FILES)
        {
            in->readChunkBody(
                [&]
                {
                    in->ioChunks({{velk::VCID_EMBEDDED_FILE, "embeddedFiles", true, 0,
                                   [&](velk::CVelkArchive&, irr::u32)
                                   {
                                       SEmbeddedEntry entry;
                                       velk::describeEmbeddedFile(*in, entry.header);
                                       const irr::u32 size = std::min<irr::u32>(
                                           static_cast<irr::u32>(std::max(0, entry.header.size)),
                                           in->bytesLeftInChunk());
                                       entry.offset = in->getPosition();
                                       entry.size = size;
                                       if (entry.header.kind & velk::VEK_ANIMATED_MESH)
                                           entry.data = in->readBytes(size);
                                       entries.push_back(std::move(entry));
                                   }}});
                });
        }
    }
    in->drop();
    return entries;
}

// Where an extracted file goes inside the extraction folder: its stored name when that is a plain
// relative path, else the name's parts below "embedded/" (stored names may be absolute paths of the
// machine that wrote the document, or climb out with "..").
std::string extractedName(const std::string& name)
{
    std::string cleaned = name;
    std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
    std::replace(cleaned.begin(), cleaned.end(), ':', '/');
    std::string result;
    // A name that the replacements above changed is not plain. So "C:\a\b.png" becomes
    // "C//a/b.png", loses its empty part and ends as "embedded/C/a/b.png", while
    // "textures/red.png" stays as it is.
    bool plain = !cleaned.empty() && cleaned[0] != '/' && cleaned == name;
    size_t start = 0;
    // The bound includes size() so that a trailing slash yields one last empty part; substr
    // accepts a start equal to the size.
    while (start <= cleaned.size())
    {
        const size_t slash = std::min(cleaned.find('/', start), cleaned.size());
        const std::string part = cleaned.substr(start, slash - start);
        // Empty, "." and ".." parts are left out of the result, so it cannot climb out of the
        // extraction folder. Each also makes the name not plain, except the empty part after a
        // trailing slash: "../x.png" gives "embedded/x.png" and "a//b" gives "embedded/a/b", but
        // "a/" gives just "a".
        if (part.empty() || part == "." || part == "..")
            plain = plain && part.empty() && slash == cleaned.size();
        else
            result += (result.empty() ? "" : "/") + part;
        start = slash + 1;
    }
    // Names such as "", "/" or ".." leave no usable part and end as "embedded/file"; extract tells
    // several of them apart by number.
    if (result.empty())
        result = "file";
    return plain ? result : "embedded/" + result;
}

// The animation speed and the named ranges of an animated mesh record, shown with its entry so that a
// build from the description keeps them (or changes them, when edited).
void describeAnimation(velk::CVelkArchive& ar, const std::vector<irr::u8>& record)
{
    // Works in two halves: a reader of its own fills speed and ranges from the record, then both
    // are put out through `ar`. The caller has just described the entry's header to the same
    // archive, so these values join that entry.
    irr::f32 speed = 0;
    std::vector<velk::SNamedAnimationRange> ranges;
    irr::io::IReadFile* file = platform::createMemoryReadFile(record, "record");
    velk::CVelkDeserializer* in = new velk::CVelkDeserializer(file, nullptr);
    // Gives up only the reference that came with creating the file; the reader goes on using it
    // until it is dropped itself.
    file->drop();
    velk::readSkinnedMeshAnimation(*in, speed, ranges);
    in->drop();
    ar.ioChunks(
        {{velk::VCID_NAMED_ANIMATION, "ranges", true, static_cast<irr::u32>(ranges.size()),
          [&](velk::CVelkArchive& a, irr::u32 index) { velk::describeNamedRange(a, ranges[index]); }}});
    ar.io("animationSpeed", speed);
}

class CDumper
{
public:
    CDumper(const std::string& extractDir, const std::string& jsonFolder)
        : m_extractDir(extractDir), m_jsonFolder(jsonFolder)
    {
    }

    // Writes the description to `sink` as it goes.
    bool dump(const std::string& inPath, const vlkdtools::CVelkJsonWriter::TextSink& sink);
    const std::string& getError() const { return m_error; }
    // What the document lacked; empty when it was whole.
    const std::string& getDamage() const { return m_damage; }
    // Textures the document names whose files are neither embedded nor beside it.
    const std::set<std::string>& getMissingTextures() const { return m_missingTextures; }

private:
    // Writes bytes to `relative` inside the extraction folder, a new name if it is taken; returns the
    // name relative to the JSON's folder, or "" after an error.
    std::string extract(const std::string& relative, const std::vector<irr::u8>& bytes);

    std::string m_extractDir;
    std::string m_jsonFolder;
    std::set<std::string> m_taken;
    irr::u32 m_meshCount = 0;
    std::string m_error;
    std::string m_damage;
    std::set<std::string> m_missingTextures;
};

std::string CDumper::extract(const std::string& relative, const std::vector<irr::u8>& bytes)
{
    std::string name = relative;
    // Each try is built from the name asked for, not from the last try: "embedded/red.png" is
    // followed by "embedded/red-2.png" and "embedded/red-3.png", never by "red-2-3.png". The
    // number goes before the extension, which therefore still tells the kind of file.
    for (int n = 2; m_taken.count(name); ++n)
    {
        const std::filesystem::path path(relative);
        name = (path.parent_path() /
                (path.stem().string() + "-" + std::to_string(n) + path.extension().string()))
                   .generic_string();
    }
    m_taken.insert(name);
    const std::filesystem::path target =
        std::filesystem::absolute(std::filesystem::path(m_extractDir) / name);
    std::error_code code;
    std::filesystem::create_directories(target.parent_path(), code);
    std::string error;
    // When the folder could not be made, `code` is set and the write is not tried; the message
    // below picks its text by the same test.
    if (code || !vlkdtools::writeWholeFile(target.string(), bytes.data(), bytes.size(), error))
    {
        if (m_error.empty())
            m_error = "cannot write " + target.string() + ": " + (code ? code.message() : error);
        // A failure does not stop the description: the caller goes on with an empty name, and dump
        // reports the kept error at its end.
        return "";
    }
    return vlkdtools::relativeTo(target.lexically_normal().string(), m_jsonFolder);
}

bool CDumper::dump(const std::string& inPath, const vlkdtools::CVelkJsonWriter::TextSink& sink)
{
    irr::IrrlichtDevice* device = vlkdtools::createToolDevice();
    if (!device)
    {
        m_error = "cannot start the engine";
        return false;
    }
    irr::io::IReadFile* disk = device->getFileSystem()->createAndOpenFile(inPath.c_str());
    std::error_code code;
    if (!disk || std::filesystem::is_directory(inPath, code))
    {
        if (disk)
            disk->drop();
        device->drop();
        m_error = "cannot open the file";
        return false;
    }
    // A published program carries its document before the trailer at its end.
    velk::SDocumentTrailer trailer;
    velk::readDocumentTrailer(disk, trailer);
    velk::SDocumentWindow window{0, disk->getSize()};
    if (trailer.hasDocument())
        window = velk::documentWindow(trailer, disk->getSize());
    // Named as the player names it, so stored names stay as they are and find their embedded files.
    irr::io::IReadFile* file =
        device->getFileSystem()->createLimitReadFile("archive", disk, window.offset, window.size);
    disk->drop();

    velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
    CDumpResources* resources = new CDumpResources(device);
    const irr::s32 loaded = document->load(file, resources);
    m_missingTextures = resources->missing();
    if (loaded == velk::VLR_OK)
    {
        vlkdtools::CVelkJsonWriter writer;
        writer.streamTo(sink);
        if (!m_extractDir.empty())
        {
            writer.setMeshExtractor(
                [this](irr::scene::SMesh* mesh)
                {
                    const std::string name = "meshes/mesh" + std::to_string(m_meshCount++) +
                                             vlkdtools::STATIC_MESH_RECORD_EXTENSION;
                    return extract(name, velk::writeStaticMeshRecord(mesh));
                });
        }
        document->describe(writer);

        std::vector<SEmbeddedEntry> entries = readEmbeddedEntries(file);
        writer.ioChunks(
            {{velk::VCID_EMBEDDED_FILE, "embeddedFiles", true, static_cast<irr::u32>(entries.size()),
              [&](velk::CVelkArchive& a, irr::u32 index)
              {
                  SEmbeddedEntry& entry = entries[index];
                  if (!m_extractDir.empty())
                  {
                      std::string name = extractedName(entry.header.name.c_str());
                      if (entry.header.kind & velk::VEK_ANIMATED_MESH)
                          name += vlkdtools::ANIMATED_MESH_RECORD_EXTENSION;
                      std::vector<irr::u8> bytes = entry.data;
                      if (!(entry.header.kind & velk::VEK_ANIMATED_MESH))
                      {
                          // As many of the bytes as the document really holds (a cut document has fewer).
                          const long there = std::max(0L, file->getSize() - entry.offset);
                          bytes.resize(std::min<size_t>(entry.size, static_cast<size_t>(there)));
                          const irr::s32 got =
                              file->seek(entry.offset)
                                  ? file->read(bytes.data(), static_cast<irr::u32>(bytes.size()))
                                  : 0;
                          bytes.resize(static_cast<size_t>(std::max(0, got)));
                      }
                      entry.header.file = extract(name, bytes).c_str();
                  }
                  velk::describeEmbeddedFile(a, entry.header);
                  if (entry.header.kind & velk::VEK_ANIMATED_MESH)
                      describeAnimation(a, entry.data);
              }}});
        if (!writer.finishStream() && m_error.empty())
            m_error = "cannot write the description";
    }
    if (loaded == velk::VLR_OK)
        m_damage = document->getDamage();
    else if (loaded == velk::VLR_NEWER_VERSION)
        m_error = "the document was written for a newer player than this tool reads (version " +
                  std::string(velk::VELK_FORMAT_VERSION) + ")";
    else
        m_error = "not a presentation document (it does not start with \"vlkd\" and a document chunk, "
                  "and it is no published program with a document)";
    document->drop();
    resources->drop();
    file->drop();
    device->drop();
    return m_error.empty();
}

} // namespace

int main(int argc, char** argv)
{
    std::string extractDir;
    std::string outPath;
    std::vector<std::string> files;
    const auto name = [](std::string& target)
    {
        return [&target](const std::string& value, std::string&)
        {
            target = value;
            return !value.empty();
        };
    };
    const std::optional<int> end = vlkdtools::readToolCommandLine(
        argc, argv, "vlkd-dump", USAGE,
        {{"--extract", "a name", name(extractDir)}, {"-o", "a name", name(outPath)}}, 1, files);
    if (end)
        return *end;
    const std::string jsonFolder = (outPath.empty() || outPath == "-")
                                       ? std::filesystem::current_path().string()
                                       : vlkdtools::folderOf(outPath);
    if (!extractDir.empty())
    {
        // The extraction folder is made first: the description may be written into it.
        std::error_code code;
        std::filesystem::create_directories(extractDir, code);
        if (code)
        {
            std::cerr << "vlkd-dump: cannot write into " << extractDir << ": " << code.message() << "\n";
            return vlkdtools::TOOL_BAD_INPUT;
        }
    }
    CDumper dumper(extractDir, jsonFolder);
    const bool toStandardOutput = outPath.empty() || outPath == "-";
    // A failed dump writes nothing, whatever OUT.json names. A regular file (or a new name) is
    // replaced only once its new content is whole, so the description goes straight into it; anything
    // else (the standard output, a device) gets it from a temporary file once the dump has succeeded.
    std::error_code code;
    const std::filesystem::file_status target =
        toStandardOutput ? std::filesystem::file_status() : std::filesystem::status(outPath, code);
    const bool direct = !toStandardOutput && (std::filesystem::is_regular_file(target) ||
                                              target.type() == std::filesystem::file_type::not_found);
    bool dumped = false;
    // Whether the dump ran: a file that cannot be made (a missing folder) stops it before it starts.
    bool ran = !direct;
    bool written = false;
    std::string error;
    if (direct)
    {
        written = platform::writeOutputFile(
            outPath,
            [&](const platform::OutputSink& sink)
            {
                ran = true;
                dumped =
                    dumper.dump(files[0], [&](const char* text, size_t size) { return sink(text, size); });
                return dumped;
            },
            error);
    }
    FILE* made = nullptr;
    if (!direct)
    {
        made = std::tmpfile();
        if (!made)
        {
            std::cerr << "vlkd-dump: cannot make a temporary file: " << std::strerror(errno) << "\n";
            return vlkdtools::TOOL_BAD_INPUT;
        }
        dumped = dumper.dump(files[0], [&](const char* text, size_t size)
                             { return std::fwrite(text, 1, size, made) == size; });
    }
    if (!dumped && ran)
    {
        if (made)
            std::fclose(made);
        std::cerr << "vlkd-dump: " << files[0] << ": " << dumper.getError() << "\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    // In a damaged document the damage says what was lost; in a whole one, names without files are told.
    for (const std::string& name :
         dumper.getDamage().empty() ? dumper.getMissingTextures() : std::set<std::string>())
        std::cerr << "vlkd-dump: " << files[0] << ": note: the texture " << name
                  << " is neither embedded nor beside the document; the description keeps its name\n";
    // What could be read is written all the same: it is what a damaged document still holds.
    const int status = dumper.getDamage().empty() ? vlkdtools::TOOL_OK : vlkdtools::TOOL_BAD_INPUT;
    if (!dumper.getDamage().empty())
        std::cerr << "vlkd-dump: " << files[0] << ": " << dumper.getDamage() << "\n";
    if (made)
    {
        written = std::fflush(made) == 0 && std::fseek(made, 0, SEEK_SET) == 0 &&
                  platform::writeOutputFile(
                      toStandardOutput ? "-" : outPath,
                      [&](const platform::OutputSink& sink)
                      {
                          std::vector<char> buffer(1 << 16);
                          size_t got = 0;
                          while ((got = std::fread(buffer.data(), 1, buffer.size(), made)) > 0)
                          {
                              if (!sink(buffer.data(), got))
                                  return false;
                          }
                          return !std::ferror(made);
                      },
                      error);
        std::fclose(made);
    }
    if (!written)
    {
        if (toStandardOutput)
            std::cerr << "vlkd-dump: cannot write to the standard output\n";
        else
            std::cerr << "vlkd-dump: cannot write " << outPath << ": " << error << "\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    return status;
}
