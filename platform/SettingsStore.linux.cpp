/*
 * Keeps the settings as a list of typed entries that is rebuilt from text on each call. Reading
 * loads and parses the whole text, then searches the list; writing does the same, changes or
 * appends one entry, and turns the full list back into text. Where that text lives is left to
 * readSettingsText and writeSettingsText. Escaping on the way out and strict parsing on the way in
 * must stay exact counterparts, because one bad line makes the whole text count as empty.
 */
#include "platform/SettingsStore.h"

#include "platform/AsciiCase.h"
#include "platform/SettingsText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform
{

namespace
{

// Must match byte for byte, line break included; a text that starts differently loads as no
// entries.
const char header[] = "ostrilo-settings 1\n";

// Anything larger was not written by us; reading it whole could exhaust memory.
const std::size_t maxFileSize = 16 * 1024 * 1024;

// One stored value with its fields already unescaped. kind is 'i' or 's', and an integer is held
// as its decimal text.
struct Entry
{
    char kind;
    std::string keyPath;
    std::string valueName;
    std::string value;
};

// The backslash is escaped too, so that unescape can take each backslash as the start of an
// escape. A tab becomes "\x09"; bytes from 0x80 up, as in UTF-8 text, stay as they are.
std::string escape(const std::string& field)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(field.size());
    for (const char c : field)
    {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // bytes below.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte < 0x20 || byte == 0x7f)
        {
            out += "\\x";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xf];
        }
        else
            out += c;
    }
    return out;
}

// Returns 0 to 15, or -1 for anything that is not a hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& field, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] != '\\')
        {
            out += field[i];
            continue;
        }
        // An escape takes four characters, so index i + 3 must exist; a cut one such as "\x0" at
        // the end of a field is refused.
        if (i + 3 >= field.size() || field[i + 1] != 'x')
            return false;
        const int high = hexValue(field[i + 2]);
        const int low = hexValue(field[i + 3]);
        if (high < 0 || low < 0)
            return false;
        // For "\x5c" this is 5 * 16 + 12 = 92, the backslash.
        const char byte = static_cast<char>(high * 16 + low);
        // Names and values are handed on as C strings, which a zero byte would cut short.
        if (byte == '\0')
            return false;
        out += byte;
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
    }
    return true;
}

bool parseInt(const std::string& text, std::int32_t& value)
{
    // Only the form written by writeInt: an optional minus and decimal digits, nothing around them.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise count against this number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // A lone "-" converts nothing and leaves end at the minus, so it is refused here, as is "12x".
    // value is not touched on failure.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

bool parseLine(const std::string& line, Entry& entry)
{
    std::string fields[4];
    std::size_t start = 0;
    for (int f = 0; f < 4; ++f)
    {
        const std::size_t tab = line.find('\t', start);
        const bool last = f == 3;
        // The first three fields must end at a tab and the fourth must contain none, so a line
        // with three or five fields fails.
        if (last != (tab == std::string::npos))
            return false;
        const std::size_t end = last ? line.size() : tab;
        // Unescaping comes after the split, so a tab written as "\x09" cannot be taken for a
        // separator.
        if (!unescape(line.substr(start, end - start), fields[f]))
            return false;
        start = end + 1;
    }
    std::int32_t number;
    if (fields[0] != "s" && !(fields[0] == "i" && parseInt(fields[3], number)))
        return false;
    entry = {fields[0][0], fields[1], fields[2], fields[3]};
    return true;
}

bool parse(const std::string& content, std::vector<Entry>& entries)
{
    const std::size_t headerLength = sizeof(header) - 1;
    if (content.compare(0, headerLength, header) != 0)
        return false;
    for (std::size_t lineStart = headerLength; lineStart < content.size();)
    {
        const std::size_t lineEnd = content.find('\n', lineStart);
        Entry entry;
        // A last line without its line break is refused, which catches a text that was cut off.
        // Entries added before a failure remain in the list, and load clears them.
        if (lineEnd == std::string::npos || !parseLine(content.substr(lineStart, lineEnd - lineStart), entry))
            return false;
        entries.push_back(entry);
        lineStart = lineEnd + 1;
    }
    return true;
}

// The entries of the file; none when it is missing, unreadable or not ours.
std::vector<Entry> load(const std::string& fileName)
{
    std::vector<Entry> entries;
    std::string content;
    if (!readSettingsText(fileName, maxFileSize, content) || !parse(content, entries))
        entries.clear();
    return entries;
}

// Index of the first entry stored under the names, or the number of entries when there is none.
std::size_t find(const std::vector<Entry>& entries, const char* keyPath, const char* valueName)
{
    // If names occur twice, the first entry is the one read and also the one write changes.
    std::size_t i = 0;
    while (i < entries.size() && !(platform::equalsIgnoringAsciiCase(entries[i].keyPath, keyPath) &&
                                   platform::equalsIgnoringAsciiCase(entries[i].valueName, valueName)))
        ++i;
    return i;
}

} // namespace

SettingsStore::SettingsStore(std::string file) : fileName(std::move(file)) {}

std::string SettingsStore::defaultFile()
{
    return defaultSettingsName();
}

bool SettingsStore::readInt(const char* keyPath, const char* valueName, std::int32_t& value) const
{
    if (!keyPath || !valueName || fileName.empty())
        return false;
    const std::vector<Entry> entries = load(fileName);
    const std::size_t i = find(entries, keyPath, valueName);
    // An entry of the other kind does not count, even a text made of digits.
    return i < entries.size() && entries[i].kind == 'i' && parseInt(entries[i].value, value);
}

bool SettingsStore::readString(const char* keyPath, const char* valueName, char* buffer,
                               std::size_t bufferSize) const
{
    if (!keyPath || !valueName || !buffer || fileName.empty())
        return false;
    const std::vector<Entry> entries = load(fileName);
    const std::size_t i = find(entries, keyPath, valueName);
    // The size must be strictly smaller to leave room for the terminating zero: "abc" needs a
    // buffer of 4.
    if (i == entries.size() || entries[i].kind != 's' || entries[i].value.size() >= bufferSize)
        return false;
    std::memcpy(buffer, entries[i].value.c_str(), entries[i].value.size() + 1);
    return true;
}

bool SettingsStore::writeInt(const char* keyPath, const char* valueName, std::int32_t value) const
{
    return write(keyPath, valueName, 'i', std::to_string(value));
}

bool SettingsStore::writeString(const char* keyPath, const char* valueName, const char* text) const
{
    // The null test must come first, because building a std::string from a null pointer is
    // undefined.
    return text && write(keyPath, valueName, 's', text);
}

bool SettingsStore::write(const char* keyPath, const char* valueName, char kind,
                          const std::string& value) const
{
    if (!keyPath || !valueName || fileName.empty())
        return false;
    std::vector<Entry> entries = load(fileName);
    const std::size_t i = find(entries, keyPath, valueName);
    if (i < entries.size())
    {
        // The names are left alone, so the entry keeps its place and its first spelling.
        entries[i].kind = kind;
        entries[i].value = value;
    }
    else
        entries.push_back({kind, keyPath, valueName, value});

    std::string content = header;
    for (const Entry& e : entries)
    {
        content += e.kind;
        content += '\t' + escape(e.keyPath) + '\t' + escape(e.valueName) + '\t' + escape(e.value) + '\n';
    }
    return writeSettingsText(fileName, content);
}

} // namespace platform
