#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform
{

// Per-user values kept by (key path, value name), each a 32-bit integer or a text.
//
// Windows: the current user's registry. The store's location is a key below HKEY_CURRENT_USER that the
// key paths are taken below (empty: HKEY_CURRENT_USER itself, which defaultFile() gives); integers are
// REG_DWORD values and texts REG_SZ values written without their terminating zero. Every key opened is
// closed again.
//
// Web: the Linux store's text, kept in the page's local storage in place of a file (SettingsText.h).
//
// Linux: a file. Key paths and value names compare without regard to ASCII letter case, as registry keys do;
// the spelling of the first write is kept. Every call reads the file afresh, and every write replaces it
// whole through a temporary file and a rename, so a crash leaves either the old or the new file. A file
// that cannot be parsed reads as empty.
// File format, one record per line: the line "ostrilo-settings 1", then one line per value of four
// tab-separated fields: "i" or "s" (integer or text), key path, value name, value. A backslash, a tab,
// a line break and every other control byte inside a field are written as "\xHH" (two hex digits),
// so fields never contain separators. Integers are written in decimal.
class SettingsStore
{
public:
    // The store kept in file; it need not exist yet.
    explicit SettingsStore(std::string file);

    // Linux: "$XDG_CONFIG_HOME/ostrilo-player/settings", with ~/.config when XDG_CONFIG_HOME is unset or
    // not absolute; empty when no home directory is known. Windows: empty (HKEY_CURRENT_USER). Web:
    // "settings" (the local storage item "ostrilo-player:settings").
    static std::string defaultFile();

    // True and value set when an integer is stored under the name; value unchanged otherwise.
    bool readInt(const char* keyPath, const char* valueName, std::int32_t& value) const;

    // True when a text is stored under the name and fits into buffer with its terminating zero; the
    // buffer is left unchanged otherwise.
    bool readString(const char* keyPath, const char* valueName, char* buffer, std::size_t bufferSize) const;

    // Stores the value, replacing one of either kind under the same name; creates folders and file.
    bool writeInt(const char* keyPath, const char* valueName, std::int32_t value) const;
    bool writeString(const char* keyPath, const char* valueName, const char* text) const;

private:
    bool write(const char* keyPath, const char* valueName, char kind, const std::string& value) const;

    std::string fileName;
};

} // namespace platform
