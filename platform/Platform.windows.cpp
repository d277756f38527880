/*
 * Serves the platform functions through the wide-character Windows API: paths and names come in as
 * UTF-8, pass through toUtf16 for the call, and results go back through toUtf8. Failure is
 * reported in the return value, as an empty string, -1, false or MISSING, with the system's text
 * where the caller asks for it. Private temporary files are built in layers: the system's
 * temporary folder, a player folder below it that is remembered between calls, and a file opened
 * inside that folder.
 */
#include "platform/Platform.h"

#include "platform/Utf16.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace platform
{

namespace
{

// True when the path is a folder of its own, not a link, junction or other reparse point.
bool isRealFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Returns the folder without trailing separators, because callers append "\\name" themselves:
// "C:\Temp\" becomes "C:\Temp". Empty when the system gives none.
std::wstring temporaryFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;)
    {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return std::wstring();
        // On success the length excludes the terminating zero, so it is below the buffer size.
        // Otherwise it is the size needed, and the loop tries again with a larger buffer.
        if (length < buffer.size())
        {
            std::wstring folder(buffer.data(), length);
            while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
                folder.pop_back();
            return folder;
        }
        buffer.resize(length + 1);
    }
}

std::wstring establishFolder(const std::wstring& base)
{
    const std::wstring usual = base + L"\\ostrilo-player";
    // ERROR_ALREADY_EXISTS is also what a plain file or a link under this name gives, so
    // isRealFolder decides whether the name can be used.
    if (CreateDirectoryW(usual.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    {
        if (isRealFolder(usual))
            return usual;
    }
    // Something else holds the usual name: a fresh folder nobody can predict.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        wchar_t suffix[64];
        // Adding the attempt number makes the name differ on each round even if the counter has
        // not advanced between two of them.
        std::swprintf(suffix, 64, L"\\ostrilo-player-%lx-%llx", GetCurrentProcessId(),
                      static_cast<unsigned long long>(counter.QuadPart) + attempt);
        const std::wstring fresh = base + suffix;
        // Here the folder must have been created by this very call; one that already exists only
        // leads to the next attempt.
        if (CreateDirectoryW(fresh.c_str(), nullptr) && isRealFolder(fresh))
            return fresh;
    }
    return std::wstring();
}

} // namespace

std::string executablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        // A path that does not fit is cut and the length equals the buffer size, so only a smaller
        // length proves the path complete. The buffer then doubles, 260 to 520 and so on.
        if (length < buffer.size())
            return toUtf8(buffer.data(), static_cast<int>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string privateTempDirectory()
{
    // A fresh folder made in place of the usual one must be reused, or every call would leave one behind.
    static std::wstring cachedBase;
    static std::wstring cachedFolder;

    const std::wstring base = temporaryFolder();
    if (base.empty())
        return std::string();
    // The remembered folder is checked on each call, so one that was deleted, or a changed
    // temporary folder, leads to a new one. After a failure cachedFolder is empty and the next
    // call tries again.
    if (!cachedFolder.empty() && cachedBase == base && isRealFolder(cachedFolder))
        return toUtf8(cachedFolder.c_str());
    cachedBase = base;
    cachedFolder = establishFolder(base);
    return cachedFolder.empty() ? std::string() : toUtf8(cachedFolder.c_str());
}

int openPrivateTempFile(const std::string& name, std::string* path)
{
    // The name must stay a single component inside the private folder. The colon is refused
    // because it introduces a drive or an alternate stream.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
        return -1;
    const std::string directory = privateTempDirectory();
    if (directory.empty())
        return -1;
    const std::string fullName = directory + "\\" + name;
    const std::wstring wide = toUtf16(fullName);
    // A link planted under the name is opened as itself (never followed) and then refused.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION info;
    // OPEN_ALWAYS keeps the contents of an existing file, so SetEndOfFile empties it at position
    // 0. It stands last in the chain so that nothing is cut before the other checks have passed.
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        GetFileType(file) != FILE_TYPE_DISK || !SetEndOfFile(file))
    {
        CloseHandle(file);
        return -1;
    }
    // On success the descriptor owns the handle, and closing the descriptor closes both. Only when
    // this fails must the handle be closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0)
    {
        CloseHandle(file);
        return -1;
    }
    if (path)
        *path = fullName;
    return fd;
}

EPathKind pathKind(const std::string& path, std::string* reason)
{
    const DWORD attributes = GetFileAttributesW(toUtf16(path).c_str());
    // Any failure to read the attributes counts as MISSING, not just an absent path; the reason
    // text tells them apart.
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        if (reason)
            *reason = windowsErrorText(GetLastError());
        return EPathKind::MISSING;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EPathKind::DIRECTORY : EPathKind::OTHER;
}

bool makeDirectory(const std::string& path, std::string& reason)
{
    if (CreateDirectoryW(toUtf16(path).c_str(), nullptr))
        return true;
    reason = windowsErrorText(GetLastError());
    return false;
}

std::FILE* openFile(const std::string& path, const char* mode)
{
    std::wstring wideMode = toUtf16(mode);
    // Without "b" the C runtime would translate line ends. "r" becomes "rb" and "r+" becomes
    // "r+b", so bytes pass unchanged as on Linux.
    if (wideMode.find(L'b') == std::wstring::npos)
        wideMode += L'b';
    return _wfopen(toUtf16(path).c_str(), wideMode.c_str());
}

bool renameReplacing(const std::string& from, const std::string& to)
{
    // Without the flag the move would fail when the target exists, whereas rename on Linux
    // replaces it.
    return MoveFileExW(toUtf16(from).c_str(), toUtf16(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& path)
{
    return DeleteFileW(toUtf16(path).c_str()) != 0;
}

std::string noWindowReason(const std::string& triedDrivers)
{
    return "no window can be opened on this desktop, or it offers no usable video driver (tried " +
           triedDrivers + ")";
}

std::string lastErrorText()
{
    // The Windows code takes precedence and errno counts only when that code is zero. Call this
    // directly after the failure, since later calls can overwrite either value.
    const DWORD code = GetLastError();
    return code ? windowsErrorText(code) : std::string(std::strerror(errno));
}

std::string takeEnvironmentVariable(const char* name)
{
    const std::wstring wideName = toUtf16(name);
    // Asked with no buffer, the call returns the size including the terminating zero; the second
    // call returns the length without it. For "abc" that is 4, then 3, so got < length marks a
    // complete copy.
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0)
        return std::string();
    std::vector<wchar_t> value(length);
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), length);
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
    return got < length ? toUtf8(value.data(), static_cast<int>(got)) : std::string();
}

} // namespace platform
