#include "platform/SettingsStore.h"

#include "platform/AsciiCase.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

const char header[] = "ostrilo-settings 1\n";

// Anything larger was not written by us; reading it whole could exhaust memory.
const off_t maxFileSize = 16 * 1024 * 1024;

struct Entry
{
    char kind;
    std::string keyPath;
    std::string valueName;
    std::string value;
};

std::string escape(const std::string& field)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(field.size());
    for (const char c : field)
    {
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
        if (i + 3 >= field.size() || field[i + 1] != 'x')
            return false;
        const int high = hexValue(field[i + 2]);
        const int low = hexValue(field[i + 3]);
        if (high < 0 || low < 0)
            return false;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0')
            return false;
        out += byte;
        i += 3;
    }
    return true;
}

bool parseInt(const std::string& text, std::int32_t& value)
{
    // Only the form written by writeInt: an optional minus and decimal digits, nothing around them.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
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
        if (last != (tab == std::string::npos))
            return false;
        const std::size_t end = last ? line.size() : tab;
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
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    struct stat st;
    std::string content;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxFileSize;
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
            if (content.size() > static_cast<std::size_t>(maxFileSize))
            {
                ok = false;
                break;
            }
        }
    }
    close(fd);
    if (!ok || !parse(content, entries))
        entries.clear();
    return entries;
}

// Index of the first entry stored under the names, or the number of entries when there is none.
std::size_t find(const std::vector<Entry>& entries, const char* keyPath, const char* valueName)
{
    std::size_t i = 0;
    while (i < entries.size() && !(platform::equalsIgnoringAsciiCase(entries[i].keyPath, keyPath) &&
                                   platform::equalsIgnoringAsciiCase(entries[i].valueName, valueName)))
        ++i;
    return i;
}

// Makes every missing folder of the file's parent, private to the user like the XDG folders.
bool makeParentFolders(const std::string& fileName)
{
    const std::size_t lastSlash = fileName.rfind('/');
    if (lastSlash == std::string::npos || lastSlash == 0)
        return true;
    const std::string parent = fileName.substr(0, lastSlash);
    for (std::size_t slash = parent.find('/', 1);; slash = parent.find('/', slash + 1))
    {
        const std::string prefix = parent.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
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
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool replaceFile(const std::string& fileName, const std::string& content)
{
    std::string pattern = fileName + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data must be on disk before the rename makes it the file, or a crash could leave it empty.
    bool ok = writeAll(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.data(), fileName.c_str()) == 0;
    if (!ok)
        unlink(temporary.data());
    return ok;
}

} // namespace

SettingsStore::SettingsStore(std::string file) : fileName(std::move(file)) {}

std::string SettingsStore::defaultFile()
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
            const passwd* user = getpwuid(geteuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/ostrilo-player/settings";
}

bool SettingsStore::readInt(const char* keyPath, const char* valueName, std::int32_t& value) const
{
    if (!keyPath || !valueName || fileName.empty())
        return false;
    const std::vector<Entry> entries = load(fileName);
    const std::size_t i = find(entries, keyPath, valueName);
    return i < entries.size() && entries[i].kind == 'i' && parseInt(entries[i].value, value);
}

bool SettingsStore::readString(const char* keyPath, const char* valueName, char* buffer,
                               std::size_t bufferSize) const
{
    if (!keyPath || !valueName || !buffer || fileName.empty())
        return false;
    const std::vector<Entry> entries = load(fileName);
    const std::size_t i = find(entries, keyPath, valueName);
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
    return text && write(keyPath, valueName, 's', text);
}

bool SettingsStore::write(const char* keyPath, const char* valueName, char kind,
                          const std::string& value) const
{
    if (!keyPath || !valueName || fileName.empty() || !makeParentFolders(fileName))
        return false;
    std::vector<Entry> entries = load(fileName);
    const std::size_t i = find(entries, keyPath, valueName);
    if (i < entries.size())
    {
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
    return replaceFile(fileName, content);
}

} // namespace platform
