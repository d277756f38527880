#include "platform/OutputFile.h"

#include "platform/OutputFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

using output::Producer;

bool writeParts(int fd, const Producer& produce, std::string& error)
{
    bool failed = false;
    const OutputSink sink = [&](const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        size_t left = failed ? 0 : size;
        while (left > 0)
        {
            const ssize_t written = ::write(fd, bytes, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                error = written < 0 ? std::strerror(errno) : "nothing could be written";
                failed = true;
                break;
            }
            bytes += written;
            left -= static_cast<size_t>(written);
        }
        return !failed;
    };
    return output::produceInto(produce, sink, failed, error);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows `path` through symbolic links to what it finally names. `exists` tells whether that is
// there; `info` describes it when it is.
bool followLinks(std::string& path, struct stat& info, bool& exists, std::string& error)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        if (lstat(path.c_str(), &info) != 0)
        {
            if (errno != ENOENT)
            {
                error = std::strerror(errno);
                return false;
            }
            exists = false;
            return true;
        }
        if (!S_ISLNK(info.st_mode))
        {
            exists = true;
            return true;
        }
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
        {
            // A link that changed under us is read again on the next hop.
            if (length < 0)
            {
                error = std::strerror(errno);
                return false;
            }
            continue;
        }
        const std::string next(target.data(), static_cast<size_t>(length));
        path = next[0] == '/' ? next : folderOf(path) + "/" + next;
    }
    error = std::strerror(ELOOP);
    return false;
}

bool replaceRegularFile(const std::string& path, const Producer& produce, std::string& error, unsigned mode)
{
    // The new file is made beside the old one, so that the rename stays within one file system. Its
    // name is unique and made with O_EXCL: nothing prepared under a guessed name is ever written.
    std::string name = nameOf(path);
    if (name.size() > 200)
        name.resize(200);
    std::string pattern = folderOf(path) + "/." + name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, static_cast<mode_t>(mode) & ~mask & 07777) == 0;
    if (!ok)
        error = std::strerror(errno);
    ok = ok && writeParts(fd, produce, error);
    if (::close(fd) != 0 && ok)
    {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temporary.data(), path.c_str()) != 0)
    {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temporary.data());
    return ok;
}

} // namespace

namespace output
{

void setStandardOutputBinary()
{
    // Linux has no text mode.
}

bool writeNamedOutput(const std::string& path, const Producer& produce, std::string& error, unsigned mode)
{
    std::string target = path;
    struct stat info;
    bool exists = false;
    if (!followLinks(target, info, exists, error))
        return false;
    if (!exists || S_ISREG(info.st_mode))
        return replaceRegularFile(target, produce, error, mode);
    if (S_ISDIR(info.st_mode))
    {
        error = "it is a folder";
        return false;
    }
    if (S_ISSOCK(info.st_mode))
    {
        error = "it is a socket";
        return false;
    }
    // A device, a FIFO: written through in place. Opening a FIFO waits for its reader, as a shell's
    // redirection does.
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    {
        // Replaced by a plain file between the look and the open: that one is replaced as a whole.
        ::close(fd);
        return replaceRegularFile(target, produce, error, mode);
    }
    bool ok = writeParts(fd, produce, error);
    if (::close(fd) != 0 && ok)
    {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace output

} // namespace platform
