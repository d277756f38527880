// ostrilo-launcher: the start of a packed published presentation. The file it runs from holds, after
// this program, the player compressed with zlib, a 16-byte pack record, the document and the document
// trailer:
//
//   launcher | compressed player | "OSTRZPK1" + u64 compressed size | document | trailer
//
// The launcher inflates the player into an anonymous memory file and executes it with the same
// arguments, leaving the published file open for it and naming it in OSTRILO_PUBLISHED_FILE, where the
// player looks for its document. Errors go to stderr with exit code 1.

#include "player/launcher/PackFormat.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

// MFD_EXEC, which the C library's headers may not name yet.
constexpr unsigned MEMORY_FILE_EXECUTABLE = 0x0010U;

namespace
{
int fail(const std::string& message)
{
    std::fprintf(stderr, "ostrilo-player: cannot start: %s\n", message.c_str());
    return 1;
}

bool readAt(int fd, void* buffer, size_t size, off_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0)
    {
        const ssize_t got = pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

bool writeAll(int fd, const unsigned char* bytes, size_t size)
{
    while (size > 0)
    {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace

int main(int, char** argv)
{
    // Left open across the exec: the player reads its document through it.
    const int self = open("/proc/self/exe", O_RDONLY);
    if (self < 0)
        return fail(std::string("cannot open the program file: ") + std::strerror(errno));
    struct stat info;
    if (fstat(self, &info) != 0)
        return fail(std::string("cannot read the program file: ") + std::strerror(errno));

    const auto read = [&](void* buffer, size_t size, uint64_t offset)
    { return readAt(self, buffer, size, static_cast<off_t>(offset)); };
    launcher::SPackLocation location;
    std::string error;
    if (!launcher::locatePackedPlayer(static_cast<uint64_t>(info.st_size), read, location, error))
        return fail(error);

    // Kernels from 6.3 on want an executable memory file asked for as one (where the system makes them
    // non-executable by default, it would not run); older kernels refuse the flag.
    int memory = memfd_create("ostrilo-player", MFD_CLOEXEC | MEMORY_FILE_EXECUTABLE);
    if (memory < 0 && errno == EINVAL)
        memory = memfd_create("ostrilo-player", MFD_CLOEXEC);
    if (memory < 0)
        return fail(std::string("cannot make a memory file: ") + std::strerror(errno));
    const auto write = [&](const unsigned char* bytes, size_t size, std::string& problem)
    {
        if (writeAll(memory, bytes, size))
            return true;
        problem = std::string("cannot write the player into memory: ") + std::strerror(errno);
        return false;
    };
    if (!launcher::inflatePackedPlayer(location, read, write, error))
        return fail(error);

    const std::string published = "/proc/self/fd/" + std::to_string(self);
    if (setenv(launcher::PUBLISHED_FILE_VARIABLE, published.c_str(), 1) != 0)
        return fail(std::string("cannot set the environment: ") + std::strerror(errno));
    fexecve(memory, argv, environ);
    return fail(std::string("cannot run the player: ") + std::strerror(errno));
}
