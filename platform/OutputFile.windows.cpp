#include "platform/OutputFile.h"

#include "platform/OutputFileSystem.h"

#include "platform/Utf16.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace platform
{

namespace
{

using output::Producer;

bool writeParts(HANDLE file, const Producer& produce, std::string& error)
{
    bool failed = false;
    const OutputSink sink = [&](const void* bytes, size_t size)
    {
        const char* data = static_cast<const char*>(bytes);
        while (!failed && size > 0)
        {
            const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            {
                error = windowsErrorText(GetLastError());
                failed = true;
                break;
            }
            data += written;
            size -= written;
        }
        return !failed;
    };
    return output::produceInto(produce, sink, failed, error);
}

// Writes a new file beside `path` and moves it over `path` in one step (MoveFileExW replaces what is
// there, where a plain rename would fail).
bool replaceRegularFile(const std::wstring& path, const Producer& parts, std::string& error)
{
    const std::wstring temporary = path + L".part-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = windowsErrorText(GetLastError());
        return false;
    }
    bool ok = writeParts(file, parts, error);
    if (ok && !FlushFileBuffers(file))
    {
        error = windowsErrorText(GetLastError());
        ok = false;
    }
    CloseHandle(file);
    if (ok &&
        !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        error = windowsErrorText(GetLastError());
        ok = false;
    }
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

// The file a link (a symbolic link or junction on the way included) leads to; the path itself when it
// is none.
std::wstring finalPath(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::wstring result = path;
    wchar_t buffer[32768];
    const DWORD length = GetFinalPathNameByHandleW(file, buffer, 32768, FILE_NAME_NORMALIZED);
    if (length > 0 && length < 32768)
        result.assign(buffer, length);
    CloseHandle(file);
    return result;
}

} // namespace

namespace output
{

void setStandardOutputBinary()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

bool writeNamedOutput(const std::string& path, const Producer& parts, std::string& error, unsigned)
{
    const std::wstring wide = toUtf16(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        const DWORD code = GetLastError();
        // Nothing there yet: a new file (its folder must exist). Device names such as NUL report no
        // attributes either and are written through below.
        if (code == ERROR_FILE_NOT_FOUND)
            return replaceRegularFile(wide, parts, error);
        if (code == ERROR_PATH_NOT_FOUND)
        {
            error = windowsErrorText(code);
            return false;
        }
    }
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    {
        error = "it is a folder";
        return false;
    }
    // What is there: a disk file is replaced as a whole (through a link, its target); a device or a
    // pipe is written through in place.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = windowsErrorText(GetLastError());
        return false;
    }
    if (GetFileType(file) == FILE_TYPE_DISK)
    {
        CloseHandle(file);
        const std::wstring target =
            (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ? finalPath(wide)
                : wide;
        return replaceRegularFile(target, parts, error);
    }
    const bool ok = writeParts(file, parts, error);
    CloseHandle(file);
    return ok;
}

} // namespace output

} // namespace platform
