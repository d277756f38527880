#include "platform/FileReadFile.h"

#include "platform/Utf16.h"

#include <windows.h>

namespace platform
{
namespace
{
// Reads at explicit offsets (an OVERLAPPED offset on a synchronous handle), so that the file position of
// the handle is never shared state.
class CFileReadFile : public irr::io::IReadFile
{
public:
    CFileReadFile(HANDLE file, long size, const std::string& path)
        : m_file(file), m_size(size), m_name(path.c_str())
    {
    }
    ~CFileReadFile() override { CloseHandle(m_file); }

    irr::s32 read(void* buffer, irr::u32 sizeToRead) override
    {
        char* target = static_cast<char*>(buffer);
        irr::u32 done = 0;
        while (done < sizeToRead)
        {
            const unsigned long long at = static_cast<unsigned long long>(m_pos) + done;
            OVERLAPPED where = {};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            DWORD got = 0;
            if (!ReadFile(m_file, target + done, sizeToRead - done, &got, &where) || got == 0)
                break;
            done += got;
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
    HANDLE m_file;
    long m_size;
    long m_pos = 0;
    irr::io::path m_name;
};
} // namespace

irr::io::IReadFile* createFileReadFile(const std::string& path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, which is what we want.
    const HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size;
    // An engine read file measures in long, which is 32 bits on Windows.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF)
    {
        CloseHandle(file);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return nullptr;
    }
    return new CFileReadFile(file, static_cast<long>(size.QuadPart), path);
}

} // namespace platform
