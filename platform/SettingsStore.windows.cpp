/*
 * Maps each call directly to the registry: the store's location and the key path are joined into
 * one key name, the key is opened, and one value is queried or set. Reading opens existing keys
 * only, while writing creates what is missing. A CKey on the stack holds the handle, so it is
 * closed on each way out of a method. Readers check type and size first and touch the caller's
 * output only once the value is known to be good.
 */
#include "platform/SettingsStore.h"

#include "platform/Utf16.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

namespace platform
{
namespace
{
// A registry key that closes itself.
class CKey
{
public:
    CKey() = default;
    ~CKey()
    {
        if (key)
            RegCloseKey(key);
    }
    // A copy would hold the same handle and close it a second time.
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;
    // The opening functions write the handle straight into this member, so use a CKey for one
    // opening only; a second would overwrite the first handle without closing it.
    HKEY key = nullptr;
};

// The separator goes in only between two non-empty parts: "A" and "B" give "A\B", while an empty
// location gives just "B". A leading backslash would not name a valid key.
std::wstring keyName(const std::string& location, const char* keyPath)
{
    std::string name = location;
    if (!name.empty() && keyPath && *keyPath)
        name += '\\';
    if (keyPath)
        name += keyPath;
    return toUtf16(name);
}

bool openForReading(const std::string& location, const char* keyPath, CKey& key)
{
    return RegOpenKeyExW(HKEY_CURRENT_USER, keyName(location, keyPath).c_str(), 0, KEY_READ, &key.key) ==
           ERROR_SUCCESS;
}

// Opens the key, or creates it along with missing keys above it. Being non-volatile, it is kept on
// disk and survives a restart.
bool openForWriting(const std::string& location, const char* keyPath, CKey& key)
{
    return RegCreateKeyExW(HKEY_CURRENT_USER, keyName(location, keyPath).c_str(), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.key,
                           nullptr) == ERROR_SUCCESS;
}
} // namespace

SettingsStore::SettingsStore(std::string file) : fileName(std::move(file)) {}

std::string SettingsStore::defaultFile()
{
    return std::string();
}

bool SettingsStore::readInt(const char* keyPath, const char* valueName, std::int32_t& value) const
{
    if (!keyPath || !valueName)
        return false;
    CKey key;
    if (!openForReading(fileName, keyPath, key))
        return false;
    DWORD type = 0;
    DWORD number = 0;
    DWORD size = sizeof(number);
    // The size going in is the room available and coming out is the size stored. A value of
    // another type or length fails before value is assigned.
    if (RegQueryValueExW(key.key, toUtf16(valueName).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(number))
        return false;
    // Undoes the cast in writeInt: -1 is stored as 0xFFFFFFFF and comes back as -1.
    value = static_cast<std::int32_t>(number);
    return true;
}

bool SettingsStore::readString(const char* keyPath, const char* valueName, char* buffer,
                               std::size_t bufferSize) const
{
    if (!keyPath || !valueName || !buffer || bufferSize == 0)
        return false;
    CKey key;
    if (!openForReading(fileName, keyPath, key))
        return false;
    const std::wstring name = toUtf16(valueName);
    DWORD type = 0;
    DWORD size = 0;
    // This first query passes no buffer and yields only the type and the size in bytes.
    // REG_EXPAND_SZ is accepted as well, but its %NAME% parts are returned unexpanded.
    if (RegQueryValueExW(key.key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The value holds what is there, with or without a terminating zero.
    std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, L'\0');
    // The last element is held back from the query and stays zero. If the value grew since the
    // first query, the second one fails and so does the read.
    DWORD got = static_cast<DWORD>((wide.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key.key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(wide.data()), &got) !=
        ERROR_SUCCESS)
        return false;
    std::size_t units = got / sizeof(wchar_t);
    // Drops terminating zeros that other writers store: "ab" with its zero is 6 bytes or 3 units,
    // and 2 remain.
    while (units > 0 && wide[units - 1] == L'\0')
        --units;
    const std::string text = toUtf8(wide.data(), static_cast<int>(units));
    // The test is made on the UTF-8 text, whose byte count can exceed the number of UTF-16 units.
    if (text.size() + 1 > bufferSize)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool SettingsStore::writeInt(const char* keyPath, const char* valueName, std::int32_t value) const
{
    if (!keyPath || !valueName)
        return false;
    CKey key;
    if (!openForWriting(fileName, keyPath, key))
        return false;
    const DWORD number = static_cast<DWORD>(value);
    return RegSetValueExW(key.key, toUtf16(valueName).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof(number)) == ERROR_SUCCESS;
}

bool SettingsStore::writeString(const char* keyPath, const char* valueName, const char* text) const
{
    if (!keyPath || !valueName || !text)
        return false;
    CKey key;
    if (!openForWriting(fileName, keyPath, key))
        return false;
    const std::wstring wide = toUtf16(text);
    // The size is in bytes, not units: "ab" is written as 4 bytes.
    return RegSetValueExW(key.key, toUtf16(valueName).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The class declares this for the store that keeps its values as text. Here writeInt and
// writeString set registry values themselves and do not go through it.
bool SettingsStore::write(const char*, const char*, char, const std::string&) const
{
    return false;
}

} // namespace platform
