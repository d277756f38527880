/*
 * Opens regular files as engine read files over a descriptor, which the reader owns until its
 * destructor closes it. The size is taken once at opening and bounds every seek, while reads go by
 * the reader's own position and leave the descriptor's offset alone. A failed open returns null
 * with the reason in errno.
 */
#include "platform/FileReadFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{
class CFileReadFile : public irr::io::IReadFile
{
public:
    CFileReadFile(int fd, long size, const std::string& path) : m_fd(fd), m_size(size), m_name(path.c_str())
    {
    }
    ~CFileReadFile() override { ::close(m_fd); }

    irr::s32 read(void* buffer, irr::u32 sizeToRead) override
    {
        char* target = static_cast<char*>(buffer);
        irr::u32 done = 0;
        // One pread may give less than was asked, so the rest is asked for again; the end of the
        // file or an error ends the loop with the bytes gathered so far.
        while (done < sizeToRead)
        {
            // m_pos moves only after the loop: from position 100, once 30 bytes have come, the
            // next call reads at 130 into target + 30.
            const ssize_t got = ::pread(m_fd, target + done, sizeToRead - done, m_pos + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<irr::u32>(got);
        }
        m_pos += done;
        return static_cast<irr::s32>(done);
    }

    bool seek(long finalPos, bool relativeMovement) override
    {
        const long target = relativeMovement ? m_pos + finalPos : finalPos;
        if (target < 0 || target > m_size)
            return false;
        m_pos = target;
        return true;
    }

    long getSize() const override { return m_size; }
    long getPos() const override { return m_pos; }
    const irr::io::path& getFileName() const override { return m_name; }

private:
    int m_fd;
    long m_size;
    long m_pos = 0;
    irr::io::path m_name;
};

} // namespace

irr::io::IReadFile* createFileReadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    const bool examined = ::fstat(fd, &info) == 0;
    // A read-only open of a folder succeeds on Linux, so the type is checked on the descriptor
    // itself.
    if (!examined || !S_ISREG(info.st_mode))
    {
        // Kept aside because close may overwrite errno, which the caller reads for the reason.
        const int reason = !examined ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = reason;
        return nullptr;
    }
    return new CFileReadFile(fd, static_cast<long>(info.st_size), path);
}

void openFilesByUtf8Names(irr::io::IFileSystem*)
{
    // The engine's own calls take UTF-8 names as the bytes they are.
}

bool changeWorkingDirectory(irr::io::IFileSystem* files, const std::string& path)
{
    return files && files->changeWorkingDirectoryTo(path.c_str());
}

} // namespace platform
