// Turns a JSON scene description and the files it names into a presentation document.

#include "tools/build/DocumentBuilder.h"

#include "platform/FileReadFile.h"
#include "tools/common/CVelkJsonReader.h"
#include "tools/common/DescriptionFile.h"
#include "tools/common/DescriptionChecks.h"
#include "tools/common/MeshImport.h"
#include "tools/common/ToolCommandLine.h"
#include "tools/common/ToolSupport.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/EmbeddedFileRecord.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/nodes/NodeTypes.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

using vlkdtools::Json;

namespace
{

// An embedded file as the description lists it.
struct SEmbedded
{
    irr::s32 kind;
    std::string name;
    std::string path;
    // Animated meshes only: named ranges that replace the file's own, and the mesh's animation speed.
    std::optional<std::vector<velk::SNamedAnimationRange>> ranges;
    std::optional<irr::f32> animationSpeed;
    vlkdtools::EImporter importer = vlkdtools::EImporter::Automatic;
    // "$.embeddedFiles[N]"; empty for images of imported meshes.
    std::string jsonPath;
};

// Nodes of an imported file that have no name are called "#N", N their place among their siblings
// (from 0), so that a description can name them, the same on every build.
void nameUnnamedNodes(Json& list)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        Json& node = list[i];
        if (!node.is_object())
            continue;
        if (node.value("name", "").empty())
        {
            node["name"] = "#" + std::to_string(i);
            // A node that carries its child's transformation shares its child's name.
            if (node.contains("children") && node["children"].size() == 1 &&
                node.value("type", "") == "vdyt" && node["children"][0].value("name", "").empty())
                node["children"][0]["name"] = node["name"];
        }
        if (node.contains("children") && node["children"].is_array())
            nameUnnamedNodes(node["children"]);
    }
}

// What an import says of a texture it could not load (the mesh is kept without it).
bool isMissingTextureWarning(const std::string& warning)
{
    return (warning.rfind("the engine's loader: ", 0) == 0 &&
            warning.find("(the mesh is kept without it)") != std::string::npos) ||
           warning.rfind("cannot read image ", 0) == 0;
}

bool sameBits(irr::f32 a, irr::f32 b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameRanges(const std::vector<velk::SNamedAnimationRange>& mine,
                const std::vector<velk::SNamedAnimationRange>& ranges)
{
    if (mine.size() != ranges.size())
        return false;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const velk::SNamedAnimationRange* own = &mine[i];
        if (own->name != ranges[i].name || !sameBits(own->begin, ranges[i].begin) ||
            !sameBits(own->end, ranges[i].end) || !sameBits(own->speed, ranges[i].speed))
            return false;
    }
    return true;
}

class CBuilder
{
public:
    CBuilder(const std::string& descriptionPath, const vlkdtools::SBuildSettings& settings)
        : m_descriptionPath(descriptionPath), m_folder(vlkdtools::folderOf(descriptionPath)),
          m_timeoutMs(settings.importTimeoutMs), m_strict(settings.strict), m_settings(settings)
    {
    }

    ~CBuilder()
    {
        for (const auto& loaded : m_animatedMeshes)
        {
            velk::forgetSkinnedMesh(loaded.second);
            loaded.second->drop();
        }
        if (m_document)
            m_document->drop();
        for (const auto& standIn : m_missingTextures)
            standIn.second->drop();
        if (m_device)
            m_device->drop();
    }

    // False with the message in m_error.
    bool build(std::vector<irr::u8>& document);
    const std::string& getError() const { return m_error; }
    // The files read, the description first.
    const std::vector<std::string>& getFiles() const { return m_files; }

private:
    // Warnings of textures an import could not load, with where the file was named.
    using STextureWarnings = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // A loss the build can go on from: said on stderr at once; with --strict it fails the build.
    void warn(const std::string& text);
    // The names the embedded animated meshes are found under.
    std::set<std::string> animatedMeshNames() const;
    // Dangling references, duplicates and the like, found node by node as the reader comes to them
    // (each node is parsed once, for the reader) and said after the description was read.
    void checkAsRead(vlkdtools::CDescriptionChecker& checker, const Json& element, const std::string& path);
    // The first check that could not take the description's shape.
    std::exception_ptr m_checkFailure;
    bool takeFindings(const std::vector<vlkdtools::SDescriptionFinding>& findings);
    bool readEmbeddedList(const Json& root);
    // The named ranges and the animation speed that replace those of an animated mesh's file.
    void readAnimatedMeshFields(vlkdtools::CVelkJsonReader& reader, velk::CVelkArchive& ar, const Json& entry,
                                SEmbedded& file);
    // Puts the listed animated meshes into the mesh cache under their stored names, so that animated
    // mesh nodes find them while the description is read.
    bool loadAnimatedMeshes();
    irr::video::ITexture* loadTexture(const std::string& name, std::string& error);
    // Decodes an image that a mesh record names, as the engine would find it, keeping its bytes
    // for embedding.
    void loadRecordTexture(const irr::io::path& name);
    // Adds the image in `bytes` to the driver as `name`; keeps the bytes, which are embedded as
    // they are, under the file's path.
    irr::video::ITexture* addImage(const irr::io::path& name, const std::string& path,
                                   std::vector<irr::u8>&& bytes, std::string& error);
    irr::scene::SMesh* loadMesh(const std::string& file, const std::string& importer, std::string& error);
    // The import of `path` as `kind` with `importer`: each is imported once a build, however many
    // nodes name it. `fresh` tells the first call, which must take its images and warnings.
    vlkdtools::SMeshImport& importOnce(const std::string& path, vlkdtools::EMeshKind kind,
                                       vlkdtools::EImporter importer, bool& fresh);
    // Names the textures of a mesh imported from `meshPath` by their paths through the description's
    // folder: the engine's loaders give a file's real path, which lies outside the description's
    // folder when a folder on the way is a symbolic link. `asked` are the files the importer asked
    // for by the paths it was given, among them the textures by the paths that reach them.
    void nameTexturesThroughLinks(irr::scene::SMesh* mesh, const std::string& meshPath,
                                  const std::vector<std::string>& asked);
    // Says the warnings of textures a static mesh or scene import could not load that still matter
    // once the description is read: a description that gives those buffers textures of its own
    // replaces them.
    void warnOfMissingTextures();
    void sayHeld(const STextureWarnings& held);
    // Takes the images and warnings of an import of `path`.
    // Warnings are said with `jsonPath`, the place that names the file.
    void takeImport(const std::string& jsonPath, const std::string& path, vlkdtools::SMeshImport& imported);
    // A script given as a file becomes the script's text; false with the error when it cannot be read.
    bool readScriptFile(Json& root);
    // False, with the compiler's message and line, when the document's script does not compile.
    bool checkScript();

    // Applies the record's "imported" changes to the nodes `first` onwards of `list`, the nodes just
    // imported from `file`.
    bool applyImportedChanges(const Json& changes, Json& list, size_t first, const std::string& file,
                              const std::string& jsonPath);
    // Replaces the "import" key of the node descriptions below `node` by the nodes of the file it names.
    // Also checks that every record below the root has a type or imports, and the nesting depth.
    bool expandImports(Json& node, const std::string& jsonPath, irr::u32 depth);
    // The name a file reference is stored under: relative to the description's folder when below it,
    // as the document writer stores it.
    std::string storedName(const std::string& name) const;
    bool embedFiles(velk::CVelkSerializer& out);
    bool fileBytes(const SEmbedded& file, std::vector<irr::u8>& bytes);

    // Notes a file the build reads, for those who watch them.
    void noteFile(const std::string& path);
    // Notes the material libraries an OBJ file names, also those that are not there (which the
    // engine's importer only looks for, without asking the file system to open them).
    void noteMaterialLibraries(const std::string& objPath);
    // Notes the files an importer asked for while it read.
    void noteImportedFiles(const vlkdtools::SMeshImport& imported);

    std::string m_descriptionPath;
    std::string m_folder;
    vlkdtools::CDescriptionFile m_description;
    const vlkdtools::ElementResolver m_resolve = [this](const Json& value, Json& storage) -> const Json&
    { return m_description.resolve(value, storage); };
    // Imports expanded so far: a node read from the file is kept only when one was expanded below it.
    size_t m_expandedImports = 0;
    // Where the script came from, for messages: "$.script.text" or "$.script.file".
    std::string m_scriptPath = "$.script.text";
    std::string m_scriptSource = "script";
    unsigned m_timeoutMs;
    bool m_strict;
    const vlkdtools::SBuildSettings& m_settings;
    std::vector<std::string> m_files;
    // The same, to find one at once.
    std::unordered_set<std::string> m_noted;
    // Static mesh and scene imports whose textures could not all be loaded, by file: each import's
    // warnings (one file may be imported with two importers), with where it was named.
    std::map<std::string, STextureWarnings> m_importTextureWarnings;
    // The same for animated meshes, by stored name: the nodes that show one have materials of their
    // own.
    std::map<std::string, STextureWarnings> m_animatedTextureWarnings;
    // The meshes loaded for nodes, with the file they came from (a scene's mesh records are the
    // file's name followed by "#meshN") and the buffers that came without a texture.
    struct SLoadedMesh
    {
        irr::scene::SMesh* mesh;
        std::string file;
        std::vector<irr::u32> untextured;
    };
    std::vector<SLoadedMesh> m_loadedMeshes;
    // Takes the warnings of textures an import of `path` could not load out of `imported` into `held`,
    // to be said once the description is read (it may give those buffers textures of its own).
    void holdMissingTextureWarnings(const std::string& jsonPath, const std::string& path,
                                    vlkdtools::SMeshImport& imported, STextureWarnings& held);
    std::string m_firstWarning;
    // The reader of the description while it reads, for the places warnings name.
    const vlkdtools::CVelkJsonReader* m_reader = nullptr;
    std::string readerPath() const { return m_reader ? m_reader->currentPath() : std::string("$"); }
    irr::IrrlichtDevice* m_device = nullptr;
    velk::CVelkDocument* m_document = nullptr;
    std::vector<SEmbedded> m_embedded;
    // The animated meshes loaded from the list, by stored name; each holds a reference.
    std::map<std::string, irr::scene::ISkinnedMesh*> m_animatedMeshes;
    // Their records as they came from the file or the importer, by stored name.
    std::map<std::string, std::vector<irr::u8>> m_animatedRecords;
    // Disk files of the textures loaded by name, by texture name.
    std::map<std::string, std::string> m_textureFiles;
    // Textures named in the description whose files are not there, by name: empty stand-ins, held here
    // and kept out of the driver's cache (a file that turns up later is loaded then). Stored by name,
    // not embedded.
    std::map<std::string, irr::video::ITexture*> m_missingTextures;
    // The bytes of the image files decoded, by their absolute, lexically normal paths: each file is
    // read and decoded once, and embedded from here.
    std::map<std::string, std::vector<irr::u8>> m_imageBytes;
    // Images that imported meshes name, by texture name, and those of them that animated meshes name.
    std::map<std::string, std::vector<irr::u8>> m_importedImages;
    std::vector<std::string> m_animatedMeshImages;
    // The static mesh records of imported scenes, by the file name their nodes give them.
    std::map<std::string, std::vector<irr::u8>> m_sceneMeshes;
    // Takes the build's imports one after another.
    vlkdtools::CMeshImporter m_importer;
    // Every import of the build, by file, kind and importer.
    std::map<std::tuple<std::string, int, int>, vlkdtools::SMeshImport> m_imports;
    // The node lists of imported scenes, by file.
    std::map<std::string, Json> m_sceneNodes;
    std::string m_error;
    const vlkdtools::RecordTextureLoader m_recordTextureLoader = [this](const irr::io::path& name)
    { loadRecordTexture(name); };
};

void CBuilder::warn(const std::string& text)
{
    const std::string line = m_descriptionPath + ": " + (m_strict ? "error" : "warning") + ": " + text;
    if (m_settings.warning)
        m_settings.warning(line);
    else
        std::cerr << m_settings.programName << ": " << line << "\n";
    if (m_firstWarning.empty())
        m_firstWarning = text;
}

void CBuilder::noteMaterialLibraries(const std::string& objPath)
{
    if (!vlkdtools::hasExtension(objPath, ".obj"))
        return;
    std::string error;
    const std::optional<std::vector<irr::u8>> bytes = vlkdtools::readWholeFile(objPath, error);
    if (!bytes)
        return;
    const std::string folder = std::filesystem::path(objPath).parent_path().string();
    const std::string text(bytes->begin(), bytes->end());
    for (size_t line = 0; line < text.size();)
    {
        size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(line, 7, "mtllib ") == 0)
        {
            std::string names = text.substr(line + 7, end - line - 7);
            if (!names.empty() && names.back() == '\r')
                names.pop_back();
            size_t start = 0;
            while (start < names.size())
            {
                const size_t blank = std::min(names.find(' ', start), names.size());
                if (blank > start)
                    noteFile(vlkdtools::resolveAgainst(folder, names.substr(start, blank - start)));
                start = blank + 1;
            }
        }
        line = end + 1;
    }
}

void CBuilder::noteImportedFiles(const vlkdtools::SMeshImport& imported)
{
    for (const std::string& file : imported.files)
        noteFile(file);
}

void CBuilder::noteFile(const std::string& path)
{
    if (!path.empty() && m_noted.insert(path).second)
        m_files.push_back(path);
}

std::set<std::string> CBuilder::animatedMeshNames() const
{
    std::set<std::string> animatedMeshes;
    for (const SEmbedded& file : m_embedded)
    {
        if (file.kind & velk::VEK_ANIMATED_MESH)
        {
            animatedMeshes.insert(file.name);
            animatedMeshes.insert(storedName(file.name));
        }
    }
    return animatedMeshes;
}

// A node's place in a scene's tree from its JSON path: the scene, and how deep below the root the node
// lies; nothing for a path that is no node's ("$.scenes[0]" is the scene itself, depth -1).
std::optional<std::pair<size_t, int>> placeOfNode(const std::string& path)
{
    auto number = [&](size_t& at, size_t& value)
    {
        const size_t start = at;
        value = 0;
        while (at < path.size() && path[at] >= '0' && path[at] <= '9' && at - start < 18)
            value = value * 10 + static_cast<size_t>(path[at++] - '0');
        return at > start && at < path.size() && path[at++] == ']';
    };
    static const std::string SCENES = "$.scenes[";
    static const std::string ROOT = ".sceneGraph.root";
    static const std::string CHILDREN = ".children[";
    if (path.compare(0, SCENES.size(), SCENES) != 0)
        return std::nullopt;
    size_t at = SCENES.size();
    size_t scene = 0;
    if (!number(at, scene))
        return std::nullopt;
    if (at == path.size())
        return std::make_pair(scene, -1);
    if (path.compare(at, ROOT.size(), ROOT) != 0)
        return std::nullopt;
    at += ROOT.size();
    int depth = 0;
    while (at < path.size())
    {
        size_t index = 0;
        if (path.compare(at, CHILDREN.size(), CHILDREN) != 0)
            return std::nullopt;
        at += CHILDREN.size();
        if (!number(at, index))
            return std::nullopt;
        ++depth;
    }
    if (depth == 0)
        return std::nullopt;
    return std::make_pair(scene, depth);
}

void CBuilder::checkAsRead(vlkdtools::CDescriptionChecker& checker, const Json& element,
                           const std::string& path)
{
    if (m_checkFailure)
        return;
    const std::optional<std::pair<size_t, int>> place = placeOfNode(path);
    if (!place)
        return;
    try
    {
        if (place->second < 0)
            checker.checkScene(element, place->first);
        else
            checker.checkNode(element, path, static_cast<unsigned>(place->second));
    }
    catch (const std::exception&)
    {
        m_checkFailure = std::current_exception();
    }
}

bool CBuilder::takeFindings(const std::vector<vlkdtools::SDescriptionFinding>& findings)
{
    for (const vlkdtools::SDescriptionFinding& finding : findings)
    {
        if (finding.error)
        {
            m_error = finding.path + ": " + finding.message;
            return false;
        }
        warn(finding.path + ": " + finding.message);
    }
    return true;
}

bool CBuilder::readEmbeddedList(const Json& root)
{
    const auto list = root.find("embeddedFiles");
    if (list == root.end())
        return true;
    // Read on its own, before the document: animated mesh nodes look their meshes up while the
    // description is read.
    Json part = Json::object();
    part["embeddedFiles"] = *list;
    vlkdtools::CVelkJsonReader reader(part);
    reader.read(
        [&](velk::CVelkArchive& ar)
        {
            ar.ioChunks(
                {{velk::VCID_EMBEDDED_FILE, "embeddedFiles", true, 0,
                  [&](velk::CVelkArchive& a, irr::u32 index)
                  {
                      const Json& entry = (*list)[index];
                      velk::SEmbeddedFile header;
                      header.kind = -1;
                      velk::describeEmbeddedFile(a, header);
                      if (reader.failed())
                          return;
                      if (header.kind < 0)
                          return reader.fail("kind", "expected \"image\", \"sound\", \"animatedMesh\" "
                                                     "or a number of kind flags");
                      if (header.file.empty())
                          return reader.fail("file", "expected the name of the file to embed");
                      SEmbedded file;
                      file.jsonPath = "$.embeddedFiles[" + std::to_string(index) + "]";
                      file.kind = header.kind;
                      file.path = vlkdtools::resolveAgainst(m_folder, header.file.c_str());
                      file.name = entry.contains("name") ? header.name.c_str() : header.file.c_str();
                      for (size_t earlier = 0; earlier < m_embedded.size(); ++earlier)
                      {
                          if (m_embedded[earlier].name == file.name)
                              return reader.fail(entry.contains("name") ? "name" : "file",
                                                 "\"" + file.name + "\" is embedded twice (first at " +
                                                     "$.embeddedFiles[" + std::to_string(earlier) +
                                                     "]); a document finds its files by name");
                      }
                      if (file.kind & velk::VEK_ANIMATED_MESH)
                          readAnimatedMeshFields(reader, a, entry, file);
                      m_embedded.push_back(file);
                  }}});
        });
    m_error = reader.getError();
    return !reader.failed();
}

void CBuilder::readAnimatedMeshFields(vlkdtools::CVelkJsonReader& reader, velk::CVelkArchive& ar,
                                      const Json& entry, SEmbedded& file)
{
    std::vector<velk::SNamedAnimationRange> ranges;
    ar.ioChunks({{velk::VCID_NAMED_ANIMATION, "ranges", true, 0,
                  [&](velk::CVelkArchive& a, irr::u32)
                  {
                      velk::SNamedAnimationRange range;
                      velk::describeNamedRange(a, range);
                      if (range.name.empty())
                          reader.fail("name", "a range needs a name");
                      ranges.push_back(range);
                  }}});
    irr::f32 speed = 0;
    ar.io("animationSpeed", speed);
    irr::core::stringc importer = "auto";
    ar.io("importer", importer);
    if (!vlkdtools::importerFromName(importer.c_str(), file.importer))
        reader.fail("importer", "expected \"auto\", \"engine\" or \"assimp\"");
    // Absent, the mesh keeps its own; an empty list removes its ranges.
    if (entry.contains("ranges"))
        file.ranges = ranges;
    if (entry.contains("animationSpeed"))
        file.animationSpeed = speed;
}

bool CBuilder::loadAnimatedMeshes()
{
    for (SEmbedded& file : m_embedded)
    {
        if (!(file.kind & velk::VEK_ANIMATED_MESH))
            continue;
        std::vector<irr::u8> bytes;
        if (!fileBytes(file, bytes))
            return false;
        // Ranges and a speed that the description sets are written into the record, which keeps
        // its vertices and joints byte for byte; ones that say what the record holds already (as in a
        // description from vlkd-dump) leave it as it is.
        irr::f32 ownSpeed = 0;
        std::vector<velk::SNamedAnimationRange> ownRanges;
        {
            irr::io::IReadFile* data = platform::createMemoryReadFile(bytes, "record");
            velk::CVelkDeserializer* reader = new velk::CVelkDeserializer(data, nullptr);
            data->drop();
            velk::readSkinnedMeshAnimation(*reader, ownSpeed, ownRanges);
            reader->drop();
        }
        if (file.ranges && sameRanges(ownRanges, *file.ranges))
            file.ranges.reset();
        if (file.animationSpeed && sameBits(ownSpeed, *file.animationSpeed))
            file.animationSpeed.reset();
        if (file.ranges || file.animationSpeed)
            bytes =
                velk::withSkinnedMeshAnimation(bytes, file.animationSpeed ? &*file.animationSpeed : nullptr,
                                               file.ranges ? &*file.ranges : nullptr);

        irr::io::IReadFile* data = platform::createMemoryReadFile(bytes, "record");
        velk::CVelkDeserializer* reader = new velk::CVelkDeserializer(data, m_device, nullptr);
        data->drop();
        irr::scene::ISkinnedMesh* mesh = reader->readSkinnedMesh(static_cast<irr::u32>(bytes.size()));
        reader->drop();
        if (!mesh)
        {
            m_error = file.jsonPath + ".file: the animated mesh record of " + file.path + " cannot be read";
            return false;
        }
        const std::string name = storedName(file.name);
        m_device->getSceneManager()->getMeshCache()->addMesh(name.c_str(), mesh);
        const auto known = m_animatedMeshes.find(name);
        if (known != m_animatedMeshes.end())
        {
            velk::forgetSkinnedMesh(known->second);
            known->second->drop();
        }
        m_animatedMeshes[name] = mesh;
        m_animatedRecords[name] = std::move(bytes);
    }
    return true;
}

irr::video::ITexture* CBuilder::loadTexture(const std::string& name, std::string& error)
{
    irr::video::IVideoDriver* driver = m_device->getVideoDriver();
    if (irr::video::ITexture* texture = driver->findTexture(name.c_str()))
        return texture;
    std::string path;
    for (const SEmbedded& file : m_embedded)
    {
        if (file.name == name && (file.kind & velk::VEK_IMAGE))
        {
            path = file.path;
            break;
        }
    }
    if (path.empty())
        path = vlkdtools::resolveAgainst(m_folder, name);
    if (const std::optional<std::string> other = vlkdtools::findIgnoringCase(path))
    {
        warn(readerPath() + ": the file " + path + " is not there; " + *other +
             ", whose name differs only in case, is used");
        path = *other;
    }
    noteFile(path);
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
    {
        // A name is data: the document keeps it (the file may be put beside the document later),
        // though there is nothing to embed.
        const auto known = m_missingTextures.find(name);
        if (known != m_missingTextures.end())
            return known->second;
        irr::video::IImage* image =
            driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(1, 1));
        irr::video::ITexture* standIn = nullptr;
        if (image)
        {
            image->fill(irr::video::SColor(0));
            standIn = driver->addTexture(name.c_str(), image);
            image->drop();
        }
        if (!standIn)
        {
            error = "cannot read texture " + path + ": there is no such file";
            return nullptr;
        }
        standIn->grab();
        driver->removeTexture(standIn);
        m_missingTextures[name] = standIn;
        warn(readerPath() + ": cannot read texture " + path +
             ": there is no such file; the document names it without embedding it");
        return standIn;
    }
    std::optional<std::vector<irr::u8>> bytes = vlkdtools::readWholeFile(path, error);
    if (!bytes)
    {
        error = "cannot read texture " + path + ": " + error;
        return nullptr;
    }
    // The texture takes the name the description gives it, which is also the name it is stored and
    // embedded under.
    std::string reason;
    irr::video::ITexture* texture = addImage(name.c_str(), path, std::move(*bytes), reason);
    if (!texture)
    {
        error = "cannot load the image " + path + ": " + reason;
        return nullptr;
    }
    m_textureFiles[name] = path;
    return texture;
}

void CBuilder::nameTexturesThroughLinks(irr::scene::SMesh* mesh, const std::string& meshPath,
                                        const std::vector<std::string>& asked)
{
    namespace fs = std::filesystem;
    std::error_code code;
    const std::string meshFolder = fs::path(meshPath).parent_path().string();
    // Real folders and the paths that reach them from the description.
    std::vector<std::pair<std::string, std::string>> folders;
    for (const std::string& folder : {meshFolder, m_folder})
    {
        const std::string real = fs::weakly_canonical(folder, code).string();
        if (!code && !real.empty() && real != folder)
            folders.push_back({real + "/", folder + "/"});
    }
    // Real files and the paths below the description's folder the importer reached them by (a link
    // further down, a folder of textures beside the mesh's).
    std::map<std::string, std::string> files;
    for (const std::string& path : asked)
    {
        if (path.compare(0, m_folder.size() + 1, m_folder + "/") != 0)
            continue;
        const std::string real = fs::weakly_canonical(path, code).string();
        if (!code && real != path)
            files.emplace(real, path);
    }
    if (folders.empty() && files.empty())
        return;
    irr::video::IVideoDriver* driver = m_device->getVideoDriver();
    for (irr::u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        irr::video::SMaterial& material = mesh->getMeshBuffer(i)->getMaterial();
        for (irr::u32 layer = 0; layer < irr::video::MATERIAL_MAX_TEXTURES; ++layer)
        {
            irr::video::ITexture* texture = material.getTexture(layer);
            if (!texture)
                continue;
            const std::string name = texture->getName().getPath().c_str();
            if (name.compare(0, m_folder.size() + 1, m_folder + "/") == 0)
                continue;
            std::string through;
            const auto file = files.find(name);
            if (file != files.end())
                through = file->second;
            for (const auto& [real, reached] : folders)
            {
                if (through.empty() && name.compare(0, real.size(), real) == 0)
                    through = reached + name.substr(real.size());
            }
            if (through.empty())
                continue;
            if (irr::video::ITexture* known = driver->findTexture(through.c_str()))
                material.setTexture(layer, known);
            else
                driver->renameTexture(texture, through.c_str());
        }
    }
}

void CBuilder::holdMissingTextureWarnings(const std::string& jsonPath, const std::string& path,
                                          vlkdtools::SMeshImport& imported, STextureWarnings& held)
{
    std::vector<std::string> missing;
    for (auto warning = imported.warnings.begin(); warning != imported.warnings.end();)
    {
        if (isMissingTextureWarning(*warning))
        {
            missing.push_back(path + ": " + *warning);
            warning = imported.warnings.erase(warning);
        }
        else
            ++warning;
    }
    if (!missing.empty())
        held.push_back({jsonPath, std::move(missing)});
}

void CBuilder::warnOfMissingTextures()
{
    for (const auto& [path, missing] : m_importTextureWarnings)
    {
        // The warnings stand while a node shows one of the buffers that came without a texture
        // without one still (or while no node shows the file's meshes at all).
        const std::string sceneMeshes = path + "#mesh";
        bool stands = true;
        bool shown = false;
        for (const SLoadedMesh& loaded : m_loadedMeshes)
        {
            if (loaded.file != path && loaded.file.compare(0, sceneMeshes.size(), sceneMeshes) != 0)
                continue;
            if (!shown)
                stands = false;
            shown = true;
            for (irr::u32 buffer : loaded.untextured)
            {
                if (buffer < loaded.mesh->getMeshBufferCount() &&
                    !loaded.mesh->getMeshBuffer(buffer)->getMaterial().getTexture(0))
                    stands = true;
            }
        }
        if (stands)
            sayHeld(missing);
    }
    for (const auto& [name, missing] : m_animatedTextureWarnings)
    {
        // Likewise for the animated mesh nodes that show the mesh, with their materials.
        const auto loaded = m_animatedMeshes.find(name);
        bool stands = true;
        bool shown = false;
        for (irr::u32 i = 0; loaded != m_animatedMeshes.end() && i < m_document->getSceneCount(); ++i)
        {
            const velk::CVelkScene* scene = m_document->getScene(static_cast<irr::s32>(i));
            irr::scene::ISceneManager* smgr = scene ? scene->getSceneManager() : nullptr;
            if (!smgr)
                continue;
            irr::core::array<irr::scene::ISceneNode*> nodes;
            smgr->getSceneNodesFromType(velk::VNT_ANIMATED_MESH, nodes);
            for (irr::u32 n = 0; n < nodes.size(); ++n)
            {
                irr::scene::IAnimatedMeshSceneNode* node =
                    static_cast<irr::scene::IAnimatedMeshSceneNode*>(nodes[n]);
                irr::scene::ISkinnedMesh* mesh = loaded->second;
                if (node->getMesh() != mesh)
                    continue;
                if (!shown)
                    stands = false;
                shown = true;
                for (irr::u32 b = 0; b < mesh->getMeshBufferCount(); ++b)
                {
                    if (!mesh->getMeshBuffer(b)->getMaterial().getTexture(0) &&
                        (b >= node->getMaterialCount() || !node->getMaterial(b).getTexture(0)))
                        stands = true;
                }
            }
        }
        if (stands)
            sayHeld(missing);
    }
}

void CBuilder::sayHeld(const STextureWarnings& held)
{
    for (const auto& [jsonPath, warnings] : held)
    {
        for (const std::string& warning : warnings)
            warn(jsonPath + ": " + warning);
    }
}

irr::video::ITexture* CBuilder::addImage(const irr::io::path& name, const std::string& path,
                                         std::vector<irr::u8>&& bytes, std::string& error)
{
    irr::video::IVideoDriver* driver = m_device->getVideoDriver();
    irr::video::IImage* image = velk::decodeImage(driver, bytes.data(), bytes.size(), name, error);
    if (!image)
        return nullptr;
    irr::video::ITexture* texture = driver->addTexture(name, image);
    image->drop();
    if (!texture)
    {
        error = "the video driver made no texture of it";
        return nullptr;
    }
    m_imageBytes[std::filesystem::path(path).lexically_normal().string()] = std::move(bytes);
    return texture;
}

void CBuilder::loadRecordTexture(const irr::io::path& name)
{
    // Opened as the engine opens a texture by name, so the texture gets the name it would get.
    irr::io::IFileSystem* files = m_device->getFileSystem();
    irr::io::IReadFile* file = files->createAndOpenFile(name);
    if (!file)
        file = files->createAndOpenFile(files->getAbsolutePath(name));
    if (!file)
    {
        // Watched while it is missing, where the engine looked for it: it is shown once it is there.
        std::error_code code;
        const std::filesystem::path looked =
            std::filesystem::absolute(irr::core::stringc(name).c_str(), code);
        if (!code)
            noteFile(looked.lexically_normal().string());
        return;
    }
    noteFile(irr::core::stringc(file->getFileName()).c_str());
    const irr::io::path opened = file->getFileName();
    std::vector<irr::u8> bytes;
    const bool read = !m_device->getVideoDriver()->findTexture(opened) &&
                      velk::readAllBytes(file, bytes, velk::VELK_MAX_IMAGE_BYTES);
    file->drop();
    std::string ignored;
    // What cannot be decoded is left to the record's reader, which says so as it always does.
    if (read)
        addImage(opened, irr::core::stringc(files->getAbsolutePath(opened)).c_str(), std::move(bytes),
                 ignored);
}

void CBuilder::takeImport(const std::string& jsonPath, const std::string& path,
                          vlkdtools::SMeshImport& imported)
{
    for (const std::string& warning : imported.warnings)
        warn(jsonPath + ": " + path + ": " + warning);
    irr::video::IVideoDriver* driver = m_device->getVideoDriver();
    for (vlkdtools::SImportedImage& image : imported.images)
    {
        if (m_importedImages.count(image.name) || driver->findTexture(image.name.c_str()))
            continue;
        // Registered under the name the mesh's textures carry, which is also the name it is embedded under.
        irr::io::IReadFile* file = platform::createMemoryReadFile(image.bytes, image.name);
        std::string ignored;
        velk::addTextureFromFile(driver, file, image.name.c_str(), ignored);
        file->drop();
        m_importedImages[image.name] = std::move(image.bytes);
    }
}

bool CBuilder::expandImports(Json& node, const std::string& jsonPath, irr::u32 depth)
{
    if (!node.is_object())
        return true;
    if (depth >= velk::VELK_MAX_NODE_DEPTH)
    {
        m_error = jsonPath + ": nodes nest at most " + std::to_string(velk::VELK_MAX_NODE_DEPTH) + " deep";
        return false;
    }
    // Only a record that imports a file may leave its type out: the imported nodes go to its parent.
    if (depth > 0 && !node.contains("type"))
    {
        if (!node.contains("import"))
        {
            m_error = jsonPath + ".type: a node needs a type";
            return false;
        }
        for (auto it = node.begin(); it != node.end(); ++it)
        {
            if (it.key() != "import" && it.key() != "imported" && it.key() != "children")
            {
                m_error = jsonPath + "." + it.key() +
                          ": a record without \"type\" only adds what it imports to its parent; give it a "
                          "type to keep this field";
                return false;
            }
        }
    }
    const auto children = node.find("children");
    if (children != node.end() && children->is_array())
    {
        for (size_t i = 0; i < children->size(); ++i)
        {
            const std::string childPath = jsonPath + ".children[" + std::to_string(i) + "]";
            // A node with its type and no import below it has nothing to expand or to report here.
            if (vlkdtools::CDescriptionFile::isPlainNode((*children)[i],
                                                         velk::VELK_MAX_NODE_DEPTH - depth - 1))
                continue;
            if (!vlkdtools::CDescriptionFile::isPlaceholder((*children)[i]))
            {
                if (!expandImports((*children)[i], childPath, depth + 1))
                    return false;
                continue;
            }
            Json child;
            m_description.resolve((*children)[i], child);
            const size_t before = m_expandedImports;
            if (!expandImports(child, childPath, depth + 1))
                return false;
            if (m_expandedImports != before)
                (*children)[i] = std::move(child);
        }
    }
    const auto import = node.find("import");
    if (import == node.end())
        return true;
    if (!import->is_string() || import->get_ref<const std::string&>().empty())
    {
        m_error = jsonPath + ".import: expected the name of a file to import";
        return false;
    }
    const std::string path = vlkdtools::resolveAgainst(m_folder, import->get<std::string>());
    if (!m_sceneNodes.count(path))
    {
        noteFile(path);
        std::error_code code;
        if (!std::filesystem::is_regular_file(path, code))
        {
            m_error = jsonPath + ".import: cannot read " + path + ": no such file";
            return false;
        }
        vlkdtools::SMeshImport imported = m_importer.import(path, vlkdtools::EMeshKind::Scene, m_timeoutMs,
                                                            vlkdtools::EImporter::Assimp, m_folder);
        noteImportedFiles(imported);
        Json nodes;
        if (imported.error.empty())
        {
            try
            {
                nodes = Json::parse(imported.sceneNodes);
            }
            catch (const Json::parse_error&)
            {
                imported.error = "the importer's answer is not readable";
            }
        }
        if (!imported.error.empty() || !nodes.is_array())
        {
            m_error = jsonPath + ".import: cannot import " + path + ": " +
                      (imported.error.empty() ? "the importer's answer is not readable" : imported.error);
            return false;
        }
        holdMissingTextureWarnings(jsonPath + ".import", path, imported, m_importTextureWarnings[path]);
        takeImport(jsonPath + ".import", path, imported);
        // Mesh nodes name their records by the file and their place in it.
        std::function<void(Json&)> rename = [&](Json& list)
        {
            for (Json& child : list)
            {
                if (child.contains("payload") && child["payload"].contains("mesh"))
                {
                    Json& file = child["payload"]["mesh"]["mesh"]["file"];
                    const std::string local = file.get<std::string>();
                    const size_t index = std::strtoul(local.c_str() + std::strlen("#mesh"), nullptr, 10);
                    if (index < imported.sceneMeshes.size())
                    {
                        file = path + local;
                        m_sceneMeshes[path + local] = imported.sceneMeshes[index];
                    }
                }
                if (child.contains("children"))
                    rename(child["children"]);
            }
        };
        rename(nodes);
        nameUnnamedNodes(nodes);
        m_sceneNodes[path] = std::move(nodes);
    }
    // Taken before the record changes: its keys are kept in order, and a change moves them.
    const std::string file = import->get<std::string>();
    Json& list = node["children"];
    if (!list.is_array())
        list = Json::array();
    const size_t first = list.size();
    for (const Json& imported : m_sceneNodes[path])
        list.push_back(imported);
    node.erase("import");
    ++m_expandedImports;
    const auto changes = node.find("imported");
    if (changes != node.end())
    {
        if (!applyImportedChanges(*changes, node["children"], first, file, jsonPath + ".imported"))
            return false;
        node.erase("imported");
    }
    return true;
}

bool CBuilder::applyImportedChanges(const Json& changes, Json& list, size_t first, const std::string& file,
                                    const std::string& jsonPath)
{
    if (!changes.is_object())
    {
        m_error = jsonPath + ": expected an object of changes by node name or path (\"Body/Door\": {...})";
        return false;
    }
    // Every imported node with its path in the file's tree; a node that only carries its child's
    // transformation (same name, one child) is not a step of the path.
    struct SPlaced
    {
        Json* node;
        std::string path;
    };
    std::vector<SPlaced> placed;
    std::function<void(Json&, const std::string&)> walk = [&](Json& node, const std::string& parentPath)
    {
        const std::string name = node.value("name", "");
        Json* children =
            node.contains("children") && node["children"].is_array() ? &node["children"] : nullptr;
        const bool carrier = node.value("type", "") == "vdyt" && children && children->size() == 1 &&
                             (*children)[0].value("name", "") == name && node.contains("payload") &&
                             node["payload"].contains("matrix");
        if (carrier)
        {
            walk((*children)[0], parentPath);
            return;
        }
        const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
        placed.push_back({&node, path});
        if (children)
        {
            for (Json& child : *children)
                walk(child, path);
        }
    };
    for (size_t i = first; i < list.size(); ++i)
        walk(list[i], "");

    static const std::set<std::string> KEYS = {"id",         "name",      "visible",
                                               "behaviours", "materials", "collision"};
    std::vector<std::pair<Json*, const Json*>> work;
    for (auto change = changes.begin(); change != changes.end(); ++change)
    {
        const std::string& key = change.key();
        const std::string place = jsonPath + "[" + Json(key).dump() + "]";
        if (!change->is_object())
        {
            m_error = place + ": expected an object of the fields to give the node (" +
                      "id, name, visible, behaviours, materials, collision)";
            return false;
        }
        for (auto field = change->begin(); field != change->end(); ++field)
        {
            if (!KEYS.count(field.key()))
            {
                m_error = place + "." + field.key() +
                          ": an imported node takes id, name, visible, behaviours, materials and collision";
                return false;
            }
        }
        // A path names the node from the top of the file's tree; a name alone every node of that name.
        const bool isPath = key.find('/') != std::string::npos;
        size_t matches = 0;
        for (const SPlaced& candidate : placed)
        {
            const size_t slash = candidate.path.rfind('/');
            const std::string name =
                slash == std::string::npos ? candidate.path : candidate.path.substr(slash + 1);
            if (isPath ? candidate.path != key : name != key)
                continue;
            ++matches;
            const std::string type = candidate.node->value("type", "");
            if ((change->contains("collision") || change->contains("materials")) && type != "vmsh")
            {
                m_error = place + ": " + candidate.path + " of " + file + " is a " + type +
                          " node; collision and materials belong to mesh nodes (vmsh)";
                return false;
            }
            work.push_back({candidate.node, &*change});
        }
        if (matches == 0)
        {
            std::string known;
            for (size_t i = 0; i < placed.size() && i < 12; ++i)
                known += (i ? ", " : "") + placed[i].path;
            if (placed.size() > 12)
                known += ", ...";
            m_error = place + ": no node of " + file + " has the " + (isPath ? "path " : "name ") + key +
                      (placed.empty() ? std::string(" (it has no nodes)") : " (its nodes: " + known + ")");
            return false;
        }
    }
    // All nodes were found by their names in the file before any is renamed.
    for (const auto& [node, change] : work)
    {
        for (auto field = change->begin(); field != change->end(); ++field)
        {
            const std::string& key = field.key();
            if (key == "collision")
                (*node)["payload"]["collision"] = *field;
            else if (key == "materials")
            {
                if (!field->is_array())
                {
                    m_error = jsonPath + "[" + Json(node->value("name", "")).dump() +
                              "].materials: expected an array of materials, one per buffer of the mesh";
                    return false;
                }
                Json& buffers = (*node)["payload"]["mesh"]["mesh"]["buffers"];
                if (!buffers.is_array())
                    buffers = Json::array();
                for (size_t i = 0; i < field->size(); ++i)
                {
                    while (buffers.size() <= i)
                        buffers.push_back(Json::object());
                    Json& material = buffers[i]["material"];
                    if (!material.is_object())
                        material = Json::object();
                    if ((*field)[i].is_object())
                    {
                        for (auto setting = (*field)[i].begin(); setting != (*field)[i].end(); ++setting)
                            material[setting.key()] = *setting;
                    }
                    else
                        material = (*field)[i];
                }
            }
            else
                (*node)[key] = *field;
        }
    }
    return true;
}

irr::scene::SMesh* CBuilder::loadMesh(const std::string& file, const std::string& importerName,
                                      std::string& error)
{
    const std::string path = vlkdtools::resolveAgainst(m_folder, file);
    const std::vector<irr::u8>* record = nullptr;
    std::optional<std::vector<irr::u8>> read;
    // The files the importer asked for, when the mesh was imported.
    static const std::vector<std::string> NONE;
    const std::vector<std::string>* asked = &NONE;
    vlkdtools::EImporter importer = vlkdtools::EImporter::Automatic;
    if (!vlkdtools::importerFromName(importerName, importer))
    {
        error = "the importer must be \"auto\", \"engine\" or \"assimp\", not \"" + importerName + "\"";
        return nullptr;
    }
    const auto fromScene = m_sceneMeshes.find(file);
    if (fromScene == m_sceneMeshes.end())
        noteFile(path);
    if (fromScene != m_sceneMeshes.end())
        record = &fromScene->second;
    else if (vlkdtools::hasExtension(path, vlkdtools::STATIC_MESH_RECORD_EXTENSION))
    {
        read = vlkdtools::readWholeFile(path, error);
        if (!read)
        {
            error = "cannot read mesh " + path + ": " + error;
            return nullptr;
        }
        record = &*read;
    }
    else
    {
        std::error_code code;
        if (!std::filesystem::is_regular_file(path, code))
        {
            error = "cannot read mesh " + path + ": no such file";
            return nullptr;
        }
        bool fresh = false;
        vlkdtools::SMeshImport& imported = importOnce(path, vlkdtools::EMeshKind::Static, importer, fresh);
        if (imported.record.empty())
        {
            error = "cannot import mesh " + path + ": " + imported.error;
            return nullptr;
        }
        if (fresh)
        {
            noteMaterialLibraries(path);
            holdMissingTextureWarnings(readerPath() + ".file", path, imported, m_importTextureWarnings[path]);
            takeImport(readerPath() + ".file", path, imported);
        }
        record = &imported.record;
        asked = &imported.files;
    }
    irr::scene::SMesh* mesh = vlkdtools::readStaticMeshRecord(m_device, *record, m_recordTextureLoader);
    if (!mesh)
    {
        error = "the mesh record of " + path + " cannot be read";
        return nullptr;
    }
    if (mesh->getMeshBufferCount() == 0)
        warn(readerPath() + ".file: " + path + " holds no geometry: the node shows nothing");
    if (fromScene == m_sceneMeshes.end())
        nameTexturesThroughLinks(mesh, path, *asked);
    std::vector<irr::u32> untextured;
    for (irr::u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        if (!mesh->getMeshBuffer(i)->getMaterial().getTexture(0))
            untextured.push_back(i);
    }
    m_loadedMeshes.push_back({mesh, path, std::move(untextured)});
    return mesh;
}

vlkdtools::SMeshImport& CBuilder::importOnce(const std::string& path, vlkdtools::EMeshKind kind,
                                             vlkdtools::EImporter importer, bool& fresh)
{
    const auto key = std::make_tuple(path, static_cast<int>(kind), static_cast<int>(importer));
    auto known = m_imports.find(key);
    fresh = known == m_imports.end();
    if (fresh)
    {
        known = m_imports.emplace(key, m_importer.import(path, kind, m_timeoutMs, importer, m_folder)).first;
        noteImportedFiles(known->second);
    }
    return known->second;
}

std::string CBuilder::storedName(const std::string& name) const
{
    std::string stored = name;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    const std::string folder = m_folder + "/";
    if (stored.size() > folder.size() && stored.compare(0, folder.size(), folder) == 0)
        return stored.substr(folder.size());
    return name;
}

bool CBuilder::fileBytes(const SEmbedded& file, std::vector<irr::u8>& bytes)
{
    std::string error;
    // Images of imported meshes have no file of their own.
    if (file.path.empty())
    {
        bytes = m_importedImages[file.name];
        return true;
    }
    noteFile(file.path);
    // A loaded animated mesh is stored as the record it was read from, never written from the mesh:
    // a finished mesh holds its vertices as skinned, and a record written from it would move them by
    // rounding on every build.
    const auto loaded = m_animatedRecords.find(file.name);
    if (file.kind & velk::VEK_ANIMATED_MESH && loaded != m_animatedRecords.end())
    {
        bytes = loaded->second;
        return true;
    }
    if (file.kind & velk::VEK_ANIMATED_MESH &&
        !vlkdtools::hasExtension(file.path, vlkdtools::ANIMATED_MESH_RECORD_EXTENSION))
    {
        bool fresh = false;
        vlkdtools::SMeshImport& imported =
            importOnce(file.path, vlkdtools::EMeshKind::Skinned, file.importer, fresh);
        if (imported.record.empty())
        {
            m_error =
                file.jsonPath + ".file: cannot import animated mesh " + file.path + ": " + imported.error;
            return false;
        }
        if (fresh)
        {
            for (const vlkdtools::SImportedImage& image : imported.images)
                m_animatedMeshImages.push_back(image.name);
            holdMissingTextureWarnings(file.jsonPath + ".file", file.path, imported,
                                       m_animatedTextureWarnings[storedName(file.name)]);
            takeImport(file.jsonPath + ".file", file.path, imported);
        }
        bytes = imported.record;
        return true;
    }
    if (file.kind & velk::VEK_IMAGE)
    {
        const auto decoded = m_imageBytes.find(std::filesystem::path(file.path).lexically_normal().string());
        if (decoded != m_imageBytes.end())
        {
            bytes = decoded->second;
            return true;
        }
    }
    const std::optional<std::vector<irr::u8>> read = vlkdtools::readWholeFile(file.path, error);
    if (!read)
    {
        m_error = file.jsonPath + ".file: cannot read " + file.path + " to embed it as \"" + file.name +
                  "\": " + error;
        return false;
    }
    bytes = *read;
    return true;
}

bool CBuilder::embedFiles(velk::CVelkSerializer& out)
{
    std::vector<SEmbedded> files;
    for (const SEmbedded& file : m_embedded)
        files.push_back({file.kind, storedName(file.name), file.path, file.ranges, file.animationSpeed,
                         file.importer, file.jsonPath});
    for (const velk::SReferencedFile& reference : out.getReferencedFiles())
    {
        const std::string name = reference.name.c_str();
        const std::string stored = storedName(name);
        bool listed = false;
        for (const SEmbedded& file : files)
            listed = listed || (file.name == stored && (file.kind & reference.kind));
        if (listed)
            continue;
        if ((reference.kind & velk::VEK_IMAGE) && m_missingTextures.count(name))
            continue;
        const auto known = m_textureFiles.find(name);
        std::string path =
            known != m_textureFiles.end() ? known->second : vlkdtools::resolveAgainst(m_folder, name);
        if ((reference.kind & velk::VEK_IMAGE) && m_importedImages.count(name))
            path.clear();
        files.push_back({reference.kind, stored, path, {}, {}, vlkdtools::EImporter::Automatic, ""});
    }
    // The images that animated meshes name: their records are embedded as they are, so nothing refers to
    // them in the document.
    for (const std::string& name : m_animatedMeshImages)
    {
        bool listed = false;
        for (const SEmbedded& file : files)
            listed = listed || (file.name == name && (file.kind & velk::VEK_IMAGE));
        if (!listed)
            files.push_back({velk::VEK_IMAGE, name, "", {}, {}, vlkdtools::EImporter::Automatic, ""});
    }

    out.beginChunk(velk::VCID_EMBEDDED_FILES);
    for (const SEmbedded& file : files)
    {
        std::vector<irr::u8> bytes;
        if (!fileBytes(file, bytes))
            return false;
        out.writeEmbeddedFile(file.kind, file.name.c_str(), bytes.data(), bytes.size());
    }
    out.endChunk();
    return true;
}

bool CBuilder::readScriptFile(Json& root)
{
    const auto script = root.find("script");
    if (script == root.end())
        return true;
    if (!script->is_object())
    {
        m_error = "$.script: expected an object with \"text\" or \"file\"";
        return false;
    }
    const auto file = script->find("file");
    if (file == script->end())
        return true;
    if (!file->is_string() || file->get<std::string>().empty())
    {
        m_error = "$.script.file: expected a file name";
        return false;
    }
    if (script->contains("text"))
    {
        m_error = "$.script: give the script as \"text\" or as \"file\", not both";
        return false;
    }
    const std::string name = file->get<std::string>();
    std::string error;
    noteFile(vlkdtools::resolveAgainst(m_folder, name));
    const std::optional<std::vector<irr::u8>> bytes =
        vlkdtools::readWholeFile(vlkdtools::resolveAgainst(m_folder, name), error);
    if (!bytes)
    {
        m_error = "$.script.file: cannot read " + name + ": " + error;
        return false;
    }
    // The document keeps the script as a text that ends at its first zero byte.
    if (std::find(bytes->begin(), bytes->end(), 0) != bytes->end())
    {
        m_error = "$.script.file: " + name + " contains a zero byte, which a script text cannot hold";
        return false;
    }
    (*script)["text"] = std::string(bytes->begin(), bytes->end());
    script->erase("file");
    m_scriptPath = "$.script.file";
    m_scriptSource = name;
    return true;
}

bool CBuilder::checkScript()
{
    const irr::core::stringc& script = m_document->getScript();
    if (script.empty())
        return true;
    // A bare engine compiles without running anything: the player must not be the first to find a
    // syntax error.
    velk::CSquirrelScriptEngine* engine = new velk::CSquirrelScriptEngine(nullptr, nullptr, false, false);
    const bool compiles = engine->compileScript(script.c_str(), m_scriptSource.c_str());
    if (!compiles)
        m_error = m_scriptPath + ": the script does not compile: " + engine->getLastError().describe();
    engine->drop();
    return compiles;
}

bool CBuilder::build(std::vector<irr::u8>& document)
{
    std::string error;
    noteFile(m_descriptionPath);
    // The nodes stay in the file until they are looked at, one at a time.
    std::optional<Json> parsed = m_description.parse(m_descriptionPath, error);
    if (!parsed)
    {
        m_error = error;
        return false;
    }
    Json root = std::move(*parsed);
    if (!root.is_object())
    {
        m_error = "$: expected an object";
        return false;
    }
    if (!readEmbeddedList(root) || !readScriptFile(root))
        return false;

    m_device = vlkdtools::createToolDevice();
    if (!m_device)
    {
        m_error = "cannot start the engine";
        return false;
    }
    const auto scenes = root.find("scenes");
    if (scenes != root.end() && scenes->is_array())
    {
        for (size_t i = 0; i < scenes->size(); ++i)
        {
            Json& scene = (*scenes)[i];
            if (scene.is_object() && scene.contains("sceneGraph") && scene["sceneGraph"].is_object() &&
                scene["sceneGraph"].contains("root") &&
                !expandImports(scene["sceneGraph"]["root"],
                               "$.scenes[" + std::to_string(i) + "].sceneGraph.root", 0))
                return false;
        }
    }
    if (!loadAnimatedMeshes())
        return false;
    m_document = new velk::CVelkDocument(m_device, nullptr);
    // A description that names no start scene starts with its first one.
    m_document->setStartSceneIndex(0);

    // A description whose shape the checks cannot take is reported as the reader reports it, when
    // it can; otherwise as the checks found it, after the read.
    std::optional<vlkdtools::CDescriptionChecker> checker;
    try
    {
        checker.emplace(root, animatedMeshNames());
    }
    catch (const std::exception&)
    {
        m_checkFailure = std::current_exception();
    }
    vlkdtools::CVelkJsonReader reader(std::move(root));
    reader.setElementResolver(m_resolve);
    if (checker)
        reader.setElementObserver([&](const Json& element, const std::string& path)
                                  { checkAsRead(*checker, element, path); });
    reader.allowRootKey("embeddedFiles");
    reader.setTextureLoader([this](const std::string& name, std::string& e) { return loadTexture(name, e); });
    reader.setMeshLoader([this](const std::string& file, const std::string& importer, std::string& e)
                         { return loadMesh(file, importer, e); });
    m_reader = &reader;
    const bool read = reader.read([&](velk::CVelkArchive& ar) { m_document->describe(ar); });
    m_reader = nullptr;
    if (!read)
    {
        m_error = reader.getError();
        return false;
    }
    warnOfMissingTextures();
    const irr::s32 start = m_document->getStartSceneIndex();
    if (m_document->getSceneCount() == 0)
    {
        m_error = "$.scenes: a document needs at least one scene";
        return false;
    }
    if (start < 0 || start >= static_cast<irr::s32>(m_document->getSceneCount()))
    {
        m_error = "$.startScene.index: there is no scene " + std::to_string(start) + " (the document has " +
                  std::to_string(m_document->getSceneCount()) + ")";
        return false;
    }
    if (!checkScript())
        return false;
    if (m_checkFailure)
        std::rethrow_exception(m_checkFailure);
    if (!takeFindings(checker->findings()))
        return false;
    if (m_strict && !m_firstWarning.empty())
    {
        m_error = "nothing written: --strict makes warnings errors (the first: " + m_firstWarning + ")";
        return false;
    }

    velk::CVelkSerializer* out = new velk::CVelkSerializer();
    out->setDocumentFolder(m_folder.c_str());
    m_document->serialize(*out);
    const bool done = embedFiles(*out);
    if (done)
        document = out->takeBytes();
    out->drop();
    return done;
}

} // namespace

namespace vlkdtools
{

bool buildDocument(const std::string& descriptionPath, const SBuildSettings& settings, SBuildResult& result)
{
    result = SBuildResult();
    CBuilder builder(descriptionPath, settings);
    bool built = false;
    try
    {
        built = builder.build(result.document);
        if (!built)
            result.error = builder.getError();
    }
    catch (const std::exception& error)
    {
        // A description that reaches a check this builder lacks is still bad input, not a crash.
        result.error = error.what();
    }
    if (!built)
        result.document.clear();
    result.files = builder.getFiles();
    return built;
}

} // namespace vlkdtools
