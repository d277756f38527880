#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

namespace vlkdtools
{

enum class EMeshKind
{
    // One static mesh: every mesh of the file, placed by its node.
    Static,
    // One skinned mesh with joints and animations.
    Skinned,
    // The file's node tree (Assimp only).
    Scene,
};

enum class EImporter
{
    // The engine's loaders for the formats they claim, Assimp for the others.
    Automatic,
    Engine,
    Assimp,
};

// An image that the imported mesh names, under the name its textures carry.
struct SImportedImage
{
    std::string name;
    std::vector<irr::u8> bytes;
};

struct SMeshImport
{
    // The record bytes (static or animated mesh record); empty on failure and for scenes.
    std::vector<irr::u8> record;
    // The images the records' textures name (Assimp imports only: the engine's loaders name files).
    std::vector<SImportedImage> images;
    // What the import left out, in words for the user.
    std::vector<std::string> warnings;
    // Scenes: the file's nodes as a JSON array of node descriptions. A mesh node's mesh file is
    // "#mesh<N>", static mesh record N of `sceneMeshes`.
    std::string sceneNodes;
    std::vector<std::vector<irr::u8>> sceneMeshes;
    // Why the import failed, in words for the user.
    std::string error;
    // Every file the importer asked for while it read (the mesh file, material libraries, textures,
    // external buffers and images; also those it asked for and did not find), absolute and lexically
    // normal, each once: what the import depends on. Kept when the import fails, too.
    std::vector<std::string> files;
};

// Notes that the importer asked for `path` (relative to the working folder): adds it to `import.files`
// unless it is there already. A damaged file cannot make the list grow without bound.
void noteImportFile(SMeshImport& import, const std::string& path);

// Imports mesh files one after another in an importer process of its own, started at the first
// import and given each import over a socket: some importers crash or never return on files they do
// not understand, and neither may take the tool with it. An importer that has not answered within
// `timeoutMs` is killed; the import after a crash or a timeout starts a new one. The importer ends
// with this object.
class CMeshImporter
{
public:
    CMeshImporter() = default;
    ~CMeshImporter();
    CMeshImporter(const CMeshImporter&) = delete;
    CMeshImporter& operator=(const CMeshImporter&) = delete;

    // Imports a mesh file and returns it as record bytes. Texture names of Assimp imports are relative
    // to `documentFolder` when the images lie below it.
    SMeshImport import(const std::string& path, EMeshKind kind, unsigned timeoutMs,
                       EImporter importer = EImporter::Automatic, const std::string& documentFolder = "");

    // How many importer processes were started so far, and the one running now (-1 for none).
    unsigned processesStarted() const { return m_started; }
    int processId() const { return m_process; }

private:
    bool start(std::string& error);
    // Stops the importer: with `kill`, at once; otherwise it ends when it sees no more imports come.
    // The exit status, as waitpid gives it.
    int stop(bool kill);

    int m_process = -1;
    int m_socket = -1;
    unsigned m_started = 0;
};

// One import in an importer process of its own (see CMeshImporter).
SMeshImport importMesh(const std::string& path, EMeshKind kind, unsigned timeoutMs,
                       EImporter importer = EImporter::Automatic, const std::string& documentFolder = "");

// "auto", "engine" or "assimp"; false for anything else.
bool importerFromName(const std::string& name, EImporter& importer);

} // namespace vlkdtools
