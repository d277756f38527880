#include "tools/common/MeshImport.h"

#include "tools/common/AssimpImport.h"
#include "tools/common/ToolSupport.h"
#include "velklib/document/MeshRecords.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlkdtools
{
namespace
{

constexpr char STATUS_OK = 0;
constexpr char STATUS_FAILED = 1;
constexpr char IMPORTER_ENGINE = 'e';
constexpr char IMPORTER_ASSIMP = 'a';
// The files of one import that are noted at most: a mesh names a few; a damaged one may name thousands.
constexpr size_t MAX_IMPORT_FILES = 4096;

// An archive's list of files that holds none and notes every name looked for in it: the file
// system's existFile asks every archive's list before it looks at the disk.
class CRecordingFileList : public irr::io::IFileList
{
public:
    explicit CRecordingFileList(SMeshImport& import) : m_import(import) {}

    irr::u32 getFileCount() const override { return 0; }
    const irr::io::path& getFileName(irr::u32) const override { return m_none; }
    const irr::io::path& getFullFileName(irr::u32) const override { return m_none; }
    irr::u32 getFileSize(irr::u32) const override { return 0; }
    irr::u32 getFileOffset(irr::u32) const override { return 0; }
    irr::u32 getID(irr::u32) const override { return 0; }
    bool isDirectory(irr::u32) const override { return false; }
    irr::s32 findFile(const irr::io::path& filename, bool isFolder) const override
    {
        if (!isFolder)
            noteImportFile(m_import, irr::core::stringc(filename).c_str());
        return -1;
    }
    const irr::io::path& getPath() const override { return m_none; }
    irr::u32 addItem(const irr::io::path&, irr::u32, irr::u32, bool, irr::u32) override { return 0; }
    void sort() override {}

private:
    SMeshImport& m_import;
    irr::io::path m_none;
};

// Sees every name the engine's loaders open or look for through the file system (which every loader
// does, for the mesh, its material libraries and its textures alike) and notes it; opens nothing
// itself, so the archives after it and the disk answer as they would without it. Added as the first
// archive.
class CRecordingFiles : public irr::io::IFileArchive
{
public:
    explicit CRecordingFiles(SMeshImport& import) : m_list(new CRecordingFileList(import)), m_import(import)
    {
    }
    ~CRecordingFiles() override { m_list->drop(); }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override
    {
        noteImportFile(m_import, irr::core::stringc(filename).c_str());
        return nullptr;
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return m_list; }

private:
    CRecordingFileList* m_list;
    SMeshImport& m_import;
};

// Finds the files the engine's loaders ask for under a name whose case differs from the file's
// ("IMAGE1.JPG" for "image1.jpg"), and remembers each substitution.
class CCaseInsensitiveFiles : public irr::io::IFileArchive
{
public:
    // The file system is kept without a grab: it owns this archive, so a counted reference back
    // would keep both alive for good. The empty list serves getFileList and is released in the
    // destructor.
    explicit CCaseInsensitiveFiles(irr::io::IFileSystem* files)
        : m_files(files), m_list(files->createEmptyFileList("", false, false))
    {
    }
    ~CCaseInsensitiveFiles() override { m_list->drop(); }

    // Opening the found name goes through the file system again and may come back to this archive;
    // that ends only when findIgnoringCase gives nothing for a name that exists exactly as asked.
    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override
    {
        // Absolute, as the engine opens files when no archive has them.
        const std::string wanted = m_files->getAbsolutePath(filename).c_str();
        const std::optional<std::string> found = findIgnoringCase(wanted);
        if (!found)
            return nullptr;
        if (std::find(substitutions.begin(), substitutions.end(), wanted + "\n" + *found) ==
                substitutions.end() &&
            substitutions.size() < 100)
            substitutions.push_back(wanted + "\n" + *found);
        // The file exists under this name, so this archive passes it on to the engine.
        return m_files->createAndOpenFile(found->c_str());
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return m_list; }

    // "ASKED\nFOUND" for each file found by another case.
    std::vector<std::string> substitutions;

private:
    irr::io::IFileSystem* m_files;
    irr::io::IFileList* m_list;
};

// Keeps the engine's last warning or error, which usually says why a loader gave up, and what it
// said about textures it could not find (the mesh then loads without them).
class CLogCollector : public irr::IEventReceiver
{
public:
    bool OnEvent(const irr::SEvent& event) override
    {
        if (event.EventType == irr::EET_LOG_TEXT_EVENT && event.LogEvent.Level >= irr::ELL_WARNING)
        {
            lastMessage = event.LogEvent.Text;
            if (lastMessage.find("exture") != std::string::npos &&
                std::find(textureMessages.begin(), textureMessages.end(), lastMessage) ==
                    textureMessages.end() &&
                textureMessages.size() < 100)
                textureMessages.push_back(lastMessage);
        }
        return true;
    }
    std::string lastMessage;
    std::vector<std::string> textureMessages;
};

// Over the importer's socket: a peer that went away is an error, never a SIGPIPE.
bool writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The child's answer: a status byte, then sections of a tag byte and two length-prefixed byte strings.
enum ESection : char
{
    SECTION_RECORD = 'R',
    SECTION_IMAGE = 'I',
    SECTION_WARNING = 'W',
    SECTION_ERROR = 'E',
    SECTION_SCENE = 'S',
    SECTION_SCENE_MESH = 'M',
    SECTION_FILE = 'F',
};

// The length is 4 bytes in the machine's own order, which suits a parent and child on one machine.
// On a little-endian one "abc" becomes 3, 0, 0, 0 and the three letters, 7 bytes in all.
void appendBytes(std::vector<irr::u8>& out, const void* data, size_t size)
{
    const irr::u32 length = static_cast<irr::u32>(size);
    const irr::u8* bytes = static_cast<const irr::u8*>(data);
    out.insert(out.end(), reinterpret_cast<const irr::u8*>(&length),
               reinterpret_cast<const irr::u8*>(&length) + 4);
    out.insert(out.end(), bytes, bytes + size);
}

void appendSection(std::vector<irr::u8>& out, char tag, const std::string& name, const void* data,
                   size_t size)
{
    out.push_back(static_cast<irr::u8>(tag));
    appendBytes(out, name.data(), name.size());
    appendBytes(out, data, size);
}

std::vector<irr::u8> encodeReply(const SMeshImport& result)
{
    std::vector<irr::u8> out;
    out.push_back(result.error.empty() ? STATUS_OK : STATUS_FAILED);
    for (const std::string& warning : result.warnings)
        appendSection(out, SECTION_WARNING, "", warning.data(), warning.size());
    // Also after a failure: a file that is missing or damaged now may be mended, and then the import
    // is worth trying again.
    for (const std::string& file : result.files)
        appendSection(out, SECTION_FILE, file, nullptr, 0);
    if (!result.error.empty())
    {
        appendSection(out, SECTION_ERROR, "", result.error.data(), result.error.size());
        return out;
    }
    appendSection(out, SECTION_RECORD, "", result.record.data(), result.record.size());
    for (const SImportedImage& image : result.images)
        appendSection(out, SECTION_IMAGE, image.name, image.bytes.data(), image.bytes.size());
    if (!result.sceneNodes.empty())
        appendSection(out, SECTION_SCENE, "", result.sceneNodes.data(), result.sceneNodes.size());
    for (const std::vector<irr::u8>& mesh : result.sceneMeshes)
        appendSection(out, SECTION_SCENE_MESH, "", mesh.data(), mesh.size());
    return out;
}

// Reads the sections after the status byte; false when they do not add up.
bool decodeReply(const std::vector<irr::u8>& bytes, SMeshImport& result)
{
    size_t at = 1;
    auto take = [&](std::string& text) -> bool
    {
        if (bytes.size() - at < 4)
            return false;
        irr::u32 length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        if (length > bytes.size() - at)
            return false;
        text.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return true;
    };
    while (at < bytes.size())
    {
        const char tag = static_cast<char>(bytes[at++]);
        std::string name;
        std::string data;
        if (!take(name) || !take(data))
            return false;
        switch (tag)
        {
        case SECTION_RECORD:
            result.record.assign(data.begin(), data.end());
            break;
        case SECTION_IMAGE:
            result.images.push_back({name, std::vector<irr::u8>(data.begin(), data.end())});
            break;
        case SECTION_WARNING:
            result.warnings.push_back(data);
            break;
        case SECTION_ERROR:
            result.error = data;
            break;
        case SECTION_SCENE:
            result.sceneNodes = data;
            break;
        case SECTION_SCENE_MESH:
            result.sceneMeshes.emplace_back(data.begin(), data.end());
            break;
        case SECTION_FILE:
            noteImportFile(result, name);
            break;
        default:
            return false;
        }
    }
    return true;
}

// An answer goes as its length and its bytes.
void reply(int fd, const SMeshImport& result)
{
    const std::vector<irr::u8> bytes = encodeReply(result);
    const irr::u32 length = static_cast<irr::u32>(bytes.size());
    writeAll(fd, &length, 4);
    writeAll(fd, bytes.data(), bytes.size());
}

void fail(int fd, const std::string& message)
{
    SMeshImport result;
    result.error = message;
    reply(fd, result);
}

// Whether one of the engine's mesh loaders takes files of this name's extension.
bool engineClaimsExtension(irr::scene::ISceneManager* manager, const std::string& path)
{
    for (irr::u32 i = 0; i < manager->getMeshLoaderCount(); ++i)
    {
        if (manager->getMeshLoader(i)->isALoadableFileExtension(path.c_str()))
            return true;
    }
    return false;
}

void loadWithEngine(irr::IrrlichtDevice* device, const CLogCollector& log, const std::string& path,
                    EMeshKind kind, SMeshImport& result)
{
    irr::scene::IAnimatedMesh* mesh = device->getSceneManager()->getMesh(path.c_str());
    // A mesh without animation has no frames (a skinned mesh with no keys among them); its first
    // frame is still the mesh.
    if (!mesh || !mesh->getMesh(0))
        result.error = "the engine cannot load this mesh" +
                       (log.lastMessage.empty() ? "" : " (" + log.lastMessage + ")");
    else if (kind == EMeshKind::Skinned)
    {
        // The cast is valid only for a mesh that reports EAMT_SKINNED. For the others, a frame
        // count above 1 tells a mesh animated frame by frame from a still one, so each gets its
        // own advice.
        if (mesh->getMeshType() == irr::scene::EAMT_SKINNED)
            result.record = velk::writeSkinnedMeshRecord(static_cast<irr::scene::ISkinnedMesh*>(mesh));
        else if (mesh->getFrameCount() > 1)
            result.error = "this mesh is animated frame by frame (" + std::to_string(mesh->getFrameCount()) +
                           " frames), and a document's animated meshes are skinned meshes (joints and "
                           "weights): import it as a static mesh (a vmsh node) to keep its first frame";
        else
            result.error = "this mesh has no joints: it is not a skinned mesh; import it as a static mesh "
                           "(a vmsh node)";
    }
    else if (kind == EMeshKind::Static)
        result.record = velk::writeStaticMeshRecord(mesh->getMesh(0));
    else
        result.error = "the engine imports no scenes";
    if (result.error.empty())
    {
        for (const std::string& message : log.textureMessages)
            result.warnings.push_back("the engine's loader: " + message + " (the mesh is kept without it)");
    }
}

// Runs in the importer: loads the mesh and writes the answer, the importer chosen first. Paths are
// taken from `workingFolder`, the caller's working folder.
void loadInImporter(const std::string& workingFolder, const std::string& path, EMeshKind kind,
                    EImporter importer, const std::string& documentFolder, int fd, bool& named)
{
    // Some loaders (the engine's own .irrmesh among them) name textures relative to the working
    // folder, meaning the mesh's folder; in the importer that costs nothing.
    const size_t slash = path.find_last_of('/');
    if (::chdir(workingFolder.c_str()) != 0 ||
        (slash != std::string::npos && ::chdir(path.substr(0, slash == 0 ? 1 : slash).c_str()) != 0))
    {
        named = writeAll(fd, &IMPORTER_ENGINE, 1);
        fail(fd, std::string("cannot enter the mesh's folder: ") + std::strerror(errno));
        return;
    }
    CLogCollector log;
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_WARNING;
    parameters.EventReceiver = &log;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (!device)
    {
        named = writeAll(fd, &IMPORTER_ENGINE, 1);
        fail(fd, "cannot start the engine");
        return;
    }
    SMeshImport result;
    // The file system takes the archives' references (it adds without a grab and drops when it ends).
    // The recorder goes first, so that it sees every name, also those the next archive finds.
    irr::io::IFileSystem* files = device->getFileSystem();
    CCaseInsensitiveFiles* caseless = new CCaseInsensitiveFiles(files);
    files->addFileArchive(caseless);
    files->addFileArchive(new CRecordingFiles(result));
    files->moveFileArchive(files->getFileArchiveCount() - 1,
                           -static_cast<irr::s32>(files->getFileArchiveCount() - 1));
    const bool assimp =
        importer == EImporter::Assimp || kind == EMeshKind::Scene ||
        (importer == EImporter::Automatic && !engineClaimsExtension(device->getSceneManager(), path));
    named = writeAll(fd, assimp ? &IMPORTER_ASSIMP : &IMPORTER_ENGINE, 1);
    noteImportFile(result, path);
    if (assimp)
        importWithAssimp(device, path, kind, documentFolder, result);
    else
        loadWithEngine(device, log, path, kind, result);
    for (const std::string& substitution : caseless->substitutions)
    {
        const size_t cut = substitution.find('\n');
        result.warnings.push_back("the file " + substitution.substr(0, cut) + " is not there; " +
                                  substitution.substr(cut + 1) +
                                  ", whose name differs only in case, is used");
    }
    reply(fd, result);
    device->drop();
}

bool readAll(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// A request: the kind and the importer, then the working folder, the path and the document folder,
// each as its length and its bytes.
bool readText(int fd, std::string& text)
{
    irr::u32 length = 0;
    if (!readAll(fd, &length, 4) || length > (1u << 20))
        return false;
    text.resize(length);
    return readAll(fd, text.data(), length);
}

void appendText(std::vector<irr::u8>& out, const std::string& text)
{
    appendBytes(out, text.data(), text.size());
}

// The importer's life: one import after another until the socket closes.
int serveImports(int fd)
{
    for (;;)
    {
        irr::u8 head[2];
        std::string workingFolder;
        std::string path;
        std::string documentFolder;
        if (!readAll(fd, head, 2) || !readText(fd, workingFolder) || !readText(fd, path) ||
            !readText(fd, documentFolder))
            return 0;
        // What a loader throws is its import's answer: it must not unwind into the caller's code, of
        // which the importer holds a copy.
        bool named = false;
        std::string failure;
        try
        {
            loadInImporter(workingFolder, path, static_cast<EMeshKind>(head[0]),
                           static_cast<EImporter>(head[1]), documentFolder, fd, named);
            continue;
        }
        catch (const std::bad_alloc&)
        {
            failure = "the importer ran out of memory on this file";
        }
        catch (const std::exception& error)
        {
            failure = std::string("the importer failed: ") + error.what();
        }
        catch (...)
        {
            failure = "the importer failed";
        }
        if (!named)
            writeAll(fd, &IMPORTER_ENGINE, 1);
        fail(fd, failure);
    }
}

std::string describeExit(const std::string& importer, int status)
{
    if (WIFSIGNALED(status))
        return importer + " crashed (" + strsignal(WTERMSIG(status)) + ")";
    return importer + " stopped without an answer (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
}

} // namespace

void noteImportFile(SMeshImport& import, const std::string& path)
{
    if (path.empty() || import.files.size() >= MAX_IMPORT_FILES)
        return;
    std::error_code code;
    std::filesystem::path absolute = std::filesystem::absolute(path, code);
    if (code)
        return;
    const std::string normal = absolute.lexically_normal().string();
    if (std::find(import.files.begin(), import.files.end(), normal) == import.files.end())
        import.files.push_back(normal);
}

bool importerFromName(const std::string& name, EImporter& importer)
{
    if (name == "auto")
        importer = EImporter::Automatic;
    else if (name == "engine")
        importer = EImporter::Engine;
    else if (name == "assimp")
        importer = EImporter::Assimp;
    else
        return false;
    return true;
}

CMeshImporter::~CMeshImporter()
{
    stop(false);
}

bool CMeshImporter::start(std::string& error)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    {
        error = std::string("cannot start the importer: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
    {
        error = std::string("cannot start the importer: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0)
    {
        ::close(fds[0]);
        // The importer leaves without running the parent's exit handlers or destructors, which belong
        // to the parent.
        int status = 1;
        try
        {
            status = serveImports(fds[1]);
        }
        catch (...)
        {
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    m_process = child;
    m_socket = fds[0];
    ++m_started;
    return true;
}

int CMeshImporter::stop(bool kill)
{
    int status = 0;
    if (m_process < 0)
        return status;
    if (kill)
        ::kill(m_process, SIGKILL);
    // Without more imports to wait for, the importer ends.
    ::close(m_socket);
    while (::waitpid(m_process, &status, 0) < 0 && errno == EINTR)
    {
    }
    m_process = -1;
    m_socket = -1;
    return status;
}

SMeshImport CMeshImporter::import(const std::string& path, EMeshKind kind, unsigned timeoutMs,
                                  EImporter importer, const std::string& documentFolder)
{
    SMeshImport result;
    // An importer that ended between imports (killed from outside) is replaced before it is given one.
    if (m_process >= 0)
    {
        int status = 0;
        if (::waitpid(m_process, &status, WNOHANG) == m_process)
        {
            ::close(m_socket);
            m_process = -1;
            m_socket = -1;
        }
    }
    std::string error;
    if (m_process < 0 && !start(error))
    {
        result.error = error;
        return result;
    }
    char folder[4096];
    std::vector<irr::u8> request = {static_cast<irr::u8>(kind), static_cast<irr::u8>(importer)};
    appendText(request, ::getcwd(folder, sizeof folder) ? std::string(folder) : std::string("."));
    appendText(request, path);
    appendText(request, documentFolder);
    bool sent = writeAll(m_socket, request.data(), request.size());
    if (!sent)
    {
        // It ended after the look above: a new one takes the import.
        stop(false);
        sent = start(error) && writeAll(m_socket, request.data(), request.size());
    }

    // The answer: the importer chosen, the answer's length, the answer.
    std::vector<irr::u8> received;
    size_t wanted = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    while (sent && received.size() < wanted)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd p = {m_socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            timedOut = ready == 0;
            break;
        }
        irr::u8 buffer[65536];
        const size_t room = std::min(sizeof buffer, wanted - received.size());
        const ssize_t got = ::read(m_socket, buffer, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.insert(received.end(), buffer, buffer + got);
        if (received.size() == 5 && wanted == 5)
        {
            irr::u32 length = 0;
            std::memcpy(&length, received.data() + 1, 4);
            wanted = 5 + static_cast<size_t>(length);
        }
    }
    const bool answered = sent && !timedOut && received.size() == wanted && wanted > 5;

    // The first byte names the importer chosen.
    std::string who = "the importer";
    if (!received.empty())
        who = received[0] == IMPORTER_ASSIMP ? "Assimp's importer" : "the engine's importer";
    if (timedOut)
    {
        stop(true);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeoutMs / 1000.0);
        result.error = who + " did not finish within " + seconds + " s and was stopped";
        return result;
    }
    if (!answered)
    {
        result.error = describeExit(who, stop(false));
        return result;
    }
    received.erase(received.begin(), received.begin() + 5);
    if ((received[0] != STATUS_OK && received[0] != STATUS_FAILED) || !decodeReply(received, result))
    {
        result = SMeshImport();
        result.error = who + " gave an answer that cannot be read";
        stop(true);
    }
    else if (received[0] == STATUS_FAILED && result.error.empty())
        result.error = "the importer failed without saying why";
    return result;
}

SMeshImport importMesh(const std::string& path, EMeshKind kind, unsigned timeoutMs, EImporter importer,
                       const std::string& documentFolder)
{
    CMeshImporter importerProcess;
    return importerProcess.import(path, kind, timeoutMs, importer, documentFolder);
}

} // namespace vlkdtools
