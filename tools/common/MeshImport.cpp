#include "tools/common/MeshImport.h"

#include "velklib/document/MeshRecords.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlkdtools
{
namespace
{

constexpr char STATUS_OK = 0;
constexpr char STATUS_FAILED = 1;

// Keeps the engine's last warning or error, which usually says why a loader gave up.
class CLogCollector : public irr::IEventReceiver
{
public:
    bool OnEvent(const irr::SEvent& event) override
    {
        if (event.EventType == irr::EET_LOG_TEXT_EVENT && event.LogEvent.Level >= irr::ELL_WARNING)
            lastMessage = event.LogEvent.Text;
        return true;
    }
    std::string lastMessage;
};

bool writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void reply(int fd, char status, const void* data, size_t size)
{
    writeAll(fd, &status, 1);
    writeAll(fd, data, size);
}

// Runs in the child: loads the mesh and writes the status byte and the record (or the message).
int loadInChild(const std::string& path, EMeshKind kind, int fd)
{
    // Some loaders (the engine's own .irrmesh among them) name textures relative to the working
    // folder, meaning the mesh's folder; in the child that costs nothing.
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && ::chdir(path.substr(0, slash == 0 ? 1 : slash).c_str()) != 0)
    {
        const std::string message = std::string("cannot enter the mesh's folder: ") + std::strerror(errno);
        reply(fd, STATUS_FAILED, message.data(), message.size());
        return 1;
    }
    CLogCollector log;
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_WARNING;
    parameters.EventReceiver = &log;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (!device)
    {
        const std::string message = "cannot start the engine";
        reply(fd, STATUS_FAILED, message.data(), message.size());
        return 1;
    }
    irr::scene::IAnimatedMesh* mesh = device->getSceneManager()->getMesh(path.c_str());
    std::string message;
    std::vector<irr::u8> record;
    if (!mesh || mesh->getFrameCount() == 0 || !mesh->getMesh(0))
        message = "the engine cannot load this mesh" +
                  (log.lastMessage.empty() ? "" : " (" + log.lastMessage + ")");
    else if (kind == EMeshKind::Skinned)
    {
        if (mesh->getMeshType() == irr::scene::EAMT_SKINNED)
            record = velk::writeSkinnedMeshRecord(static_cast<irr::scene::ISkinnedMesh*>(mesh));
        else
            message = "this mesh has no joints: it is not a skinned mesh";
    }
    else
        record = velk::writeStaticMeshRecord(mesh->getMesh(0));
    if (message.empty())
        reply(fd, STATUS_OK, record.data(), record.size());
    else
        reply(fd, STATUS_FAILED, message.data(), message.size());
    device->drop();
    return message.empty() ? 0 : 1;
}

std::string describeExit(int status)
{
    if (WIFSIGNALED(status))
        return std::string("the engine's importer crashed (") + strsignal(WTERMSIG(status)) + ")";
    return "the engine's importer stopped without an answer (exit code " +
           std::to_string(WEXITSTATUS(status)) + ")";
}

} // namespace

SMeshImport importMesh(const std::string& path, EMeshKind kind, unsigned timeoutMs)
{
    SMeshImport result;
    int fds[2];
    if (::pipe(fds) != 0)
    {
        result.error = std::string("cannot start the importer: ") + std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
    {
        result.error = std::string("cannot start the importer: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (child == 0)
    {
        ::close(fds[0]);
        // The child leaves without running the parent's exit handlers or destructors, which belong to
        // the parent.
        ::_exit(loadInChild(path, kind, fds[1]));
    }
    ::close(fds[1]);

    std::vector<irr::u8> received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            timedOut = ready == 0;
            break;
        }
        irr::u8 buffer[65536];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.insert(received.end(), buffer, buffer + got);
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (timedOut)
    {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeoutMs / 1000.0);
        result.error =
            std::string("the engine's importer did not finish within ") + seconds + " s and was stopped";
        return result;
    }
    if (received.empty())
    {
        result.error = describeExit(status);
        return result;
    }
    if (received[0] == STATUS_OK && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        result.record.assign(received.begin() + 1, received.end());
    else if (received[0] == STATUS_FAILED)
        result.error.assign(received.begin() + 1, received.end());
    else
        result.error = describeExit(status);
    return result;
}

} // namespace vlkdtools
