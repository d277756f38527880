/*
 * Keeps the settings text as one file below the user's configuration folder. Reading takes the
 * file whole or not at all, within the caller's size limit. Writing makes the parent folders,
 * fills a temporary file beside the target, flushes it and renames it over the target, and that
 * order is what protects the old text until the new one is complete.
 */
#include "platform/SettingsText.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform
{
namespace
{

// Makes every missing folder of the file's parent, private to the user like the XDG folders.
bool makeParentFolders(const std::string& fileName)
{
    // A bare name lies in the working directory and "/name" in the root, so there is no folder to
    // make.
    const std::size_t lastSlash = fileName.rfind('/');
    if (lastSlash == std::string::npos || lastSlash == 0)
        return true;
    const std::string parent = fileName.substr(0, lastSlash);
    // The search starts at 1 to skip the leading slash. For "/a/b/file" the parent is "/a/b", and
    // the rounds make "/a", then "/a/b" when no further slash is found.
    for (std::size_t slash = parent.find('/', 1);; slash = parent.find('/', slash + 1))
    {
        const std::string prefix = parent.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also given for a plain file of that name, so the result must be checked to be a
    // folder.
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size())
    {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        // write may store only part of the data, hence the loop; a result of zero counts as
        // failure so that it cannot spin forever.
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

std::string defaultSettingsName()
{
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        base = config;
    else
    {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
        {
            // The entry lies in storage that later lookups may overwrite; the path is copied into
            // base before another one can happen.
            const passwd* user = getpwuid(geteuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/ostrilo-player/settings";
}

bool readSettingsText(const std::string& name, std::size_t maxSize, std::string& content)
{
    content.clear();
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= maxSize;
    if (ok)
    {
        char chunk[4096];
        for (;;)
        {
            const ssize_t got = read(fd, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                ok = got == 0;
                break;
            }
            content.append(chunk, static_cast<std::size_t>(got));
            // The file can grow after fstat, so the limit is enforced again on what was really
            // read.
            if (content.size() > maxSize)
            {
                ok = false;
                break;
            }
        }
    }
    close(fd);
    if (!ok)
        content.clear();
    return ok;
}

bool writeSettingsText(const std::string& name, const std::string& content)
{
    if (!makeParentFolders(name))
        return false;
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    std::string pattern = name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // mkostemp writes the chosen name over the X characters, so the buffer must be writable and
    // afterwards names the real file.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data must be on disk before the rename makes it the file, or a crash could leave it empty.
    bool ok = writeAll(fd, content) && fsync(fd) == 0;
    // close stands first so that the descriptor is released even after a failed write, and its own
    // error still counts.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.data(), name.c_str()) == 0;
    if (!ok)
        unlink(temporary.data());
    return ok;
}

} // namespace platform
