#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform
{

namespace
{

std::string tempBase()
{
    // A relative TMPDIR would move with the working directory, which the player changes.
    const char* env = std::getenv("TMPDIR");
    if (env && env[0] == '/')
        return env;
    return "/tmp";
}

// True when path is a real directory of ours that nobody else can enter. A directory this process has
// just made gets mode 0700 whatever the umask left; one found in place must already have it.
bool claimDirectory(const std::string& path, bool madeByUs)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok)
        ok = madeByUs ? fchmod(fd, 0700) == 0 : (st.st_mode & 0777) == 0700;
    close(fd);
    return ok;
}

std::string establishDirectory(const std::string& base)
{
    const std::string usual = base + "/ostrilo-player-" + std::to_string(geteuid());
    const bool made = mkdir(usual.c_str(), 0700) == 0;
    if (claimDirectory(usual, made))
        return usual;

    // Someone else holds the usual name (or it is unusable): take a fresh one nobody can predict.
    const std::string pattern = base + "/ostrilo-player-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) && claimDirectory(buffer.data(), true))
        return buffer.data();
    return std::string();
}

} // namespace

std::string executablePath()
{
    std::vector<char> buffer(256);
    for (;;)
    {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string privateTempDirectory()
{
    // A fallback directory from mkdtemp must be reused, or every call would leave a new one behind.
    static std::string cachedBase;
    static std::string cachedDirectory;

    const std::string base = tempBase();
    if (!cachedDirectory.empty() && cachedBase == base && claimDirectory(cachedDirectory, false))
        return cachedDirectory;

    cachedBase = base;
    cachedDirectory = establishDirectory(base);
    return cachedDirectory;
}

int openPrivateTempFile(const std::string& name, std::string* path)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return -1;
    const std::string directory = privateTempDirectory();
    if (directory.empty())
        return -1;
    const std::string fullName = directory + "/" + name;
    const int fd = open(fullName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && path)
        *path = fullName;
    return fd;
}

EPathKind pathKind(const std::string& path, std::string* reason)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        if (reason)
            *reason = std::strerror(errno);
        return EPathKind::MISSING;
    }
    return S_ISDIR(info.st_mode) ? EPathKind::DIRECTORY : EPathKind::OTHER;
}

bool makeDirectory(const std::string& path, std::string& reason)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

std::string noWindowReason(const std::string& triedDrivers)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "no window can be opened: no X display (DISPLAY is not set)";
    return std::string("the X display ") + display +
           " could not be opened or offers no usable video driver (tried " + triedDrivers + ")";
}

bool renameReplacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

std::string lastErrorText()
{
    return std::strerror(errno);
}

std::string takeEnvironmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::string();
    const std::string copy = value;
    unsetenv(name);
    return copy;
}

} // namespace platform
