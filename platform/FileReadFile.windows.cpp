#include "platform/FileReadFile.h"

#include "platform/Utf16.h"

#include <IFileArchive.h>
#include <IFileList.h>

#include <windows.h>

#include <vector>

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

// The full UTF-16 path of a name, relative ones from the working directory; empty when there is none.
std::wstring fullPath(const std::wstring& name)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        const DWORD length =
            GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            return std::wstring();
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

// The absolute path of a UTF-8 name with forward slashes, as the engine names the files it opens;
// empty for a name that is not UTF-8 (an ANSI one, left to the engine's own calls) or has no full path.
std::string absoluteName(const irr::io::path& filename)
{
    const std::string name(filename.c_str(), filename.size());
    if (name.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                            static_cast<int>(name.size()), nullptr, 0) == 0)
        return std::string();
    const std::wstring full = fullPath(toUtf16(name));
    std::string absolute = toUtf8(full.c_str(), static_cast<int>(full.size()));
    for (char& c : absolute)
    {
        if (c == '\\')
            c = '/';
    }
    return absolute;
}

// What the engine asks an archive's list when it wants to know whether a file exists: a file of that
// UTF-8 name on the disk. The list holds the last file so found.
class CUtf8NameList : public irr::io::IFileList
{
public:
    irr::u32 getFileCount() const override { return m_found.empty() ? 0 : 1; }
    const irr::io::path& getFileName(irr::u32) const override { return m_found; }
    const irr::io::path& getFullFileName(irr::u32) const override { return m_found; }
    irr::u32 getFileSize(irr::u32) const override { return 0; }
    irr::u32 getFileOffset(irr::u32) const override { return 0; }
    irr::u32 getID(irr::u32) const override { return 0; }
    bool isDirectory(irr::u32) const override { return m_folder; }
    irr::s32 findFile(const irr::io::path& filename, bool isFolder) const override
    {
        const std::string absolute = absoluteName(filename);
        const DWORD attributes =
            absolute.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(toUtf16(absolute).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != isFolder)
            return -1;
        m_found = absolute.c_str();
        m_folder = isFolder;
        return 0;
    }
    const irr::io::path& getPath() const override { return m_path; }
    irr::u32 addItem(const irr::io::path&, irr::u32, irr::u32, bool, irr::u32) override { return 0; }
    void sort() override {}

private:
    mutable irr::io::path m_found;
    mutable bool m_folder = false;
    irr::io::path m_path;
};

// The first place the engine's file system looks for a file it opens by name: the file of that UTF-8
// name, through the wide calls. A name that is not UTF-8 or names no file here is left to the
// engine's own narrow calls.
class CUtf8NameArchive : public irr::io::IFileArchive
{
public:
    CUtf8NameArchive() : m_list(new CUtf8NameList) {}
    ~CUtf8NameArchive() override { m_list->drop(); }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override
    {
        const std::string absolute = absoluteName(filename);
        return absolute.empty() ? nullptr : createFileReadFile(absolute);
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return m_list; }

private:
    CUtf8NameList* m_list;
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

void openFilesByUtf8Names(irr::io::IFileSystem* files)
{
    if (!files)
        return;
    // After the archives added so far, as the engine looks in archives before the disk.
    // The file system keeps the reference it is given (it drops its archives, and grabs none).
    files->addFileArchive(new CUtf8NameArchive());
}

bool changeWorkingDirectory(irr::io::IFileSystem*, const std::string& path)
{
    // The engine's working directory is the process's, which it reads back each time it is asked.
    return !path.empty() && SetCurrentDirectoryW(toUtf16(path).c_str());
}

} // namespace platform
