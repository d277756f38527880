/*
 * Notices when the files behind the shown document change on disk and produces the new document's
 * bytes. A path ending in .vlkd is read as it is; any other is taken for a description and built
 * by a module loaded at run time. produce() also renews the list of watched files and their
 * stamps, and changed() compares against that list, so a change is found only relative to the last
 * produce().
 */
#include "player/LiveReload.h"

#include "platform/Platform.h"
#include "tools/build/BuildModule.h"

#include <dlfcn.h>
#include <unistd.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace player
{
namespace
{
// A file time within this many seconds of the clock may be shared by a later write.
constexpr double RECENT_SECONDS = 2.0;

std::int64_t nanoseconds(const timespec& time)
{
    // Widened before multiplying, so the product is 64 bits wide whatever the size of time_t: 1 s
    // and 5 ns give 1000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Only the text is folded to lower case, so the suffix must be given in lower case: "A.VLKD" ends
// with ".vlkd".
bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

std::string folderOfProgram()
{
    const std::string program = platform::executablePath();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}
} // namespace

double systemClockSeconds()
{
    // The real-time clock, because the result is compared with file times, which count from the
    // same epoch.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A file that cannot be queried gives a stamp with `exists` false, so its going and its coming
// back both count as changes. The bytes are hashed only while the file time is recent, which
// spares reading old files at each look.
CFileWatch::SStamp CFileWatch::stampOf(const std::string& path)
{
    SStamp stamp;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified = nanoseconds(info.st_mtim);
    stamp.changed = nanoseconds(info.st_ctim);
    if (recent(stamp))
        stamp.hasDigest = digestOf(path, stamp.digest);
    return stamp;
}

bool CFileWatch::recent(const SStamp& stamp)
{
    // A file time ahead of the clock gives a negative age and counts as recent.
    return systemClockSeconds() - static_cast<double>(stamp.modified) / 1e9 < RECENT_SECONDS;
}

bool CFileWatch::digestOf(const std::string& path, std::uint64_t& digest)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // FNV-1a: enough to tell two versions of a file apart, not meant against anyone.
    std::uint64_t hash = 14695981039346656037ull;
    unsigned char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    {
        for (size_t i = 0; i < got; ++i)
            hash = (hash ^ buffer[i]) * 1099511628211ull;
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and a digest
    // of part of a file must not count.
    const bool read = !std::ferror(file);
    std::fclose(file);
    digest = hash;
    return read;
}

// Replaces the former list and takes the stamps at once, so only later changes are found.
void CFileWatch::watch(const std::vector<std::string>& files)
{
    m_files.clear();
    for (const std::string& path : files)
        m_files.push_back({path, stampOf(path)});
}

// Stops at the first file that differs and renews only its stamp; the files after it are not
// looked at in this call.
std::string CFileWatch::findChange()
{
    for (SWatched& file : m_files)
    {
        const SStamp& was = file.stamp;
        SStamp now = stampOf(file.path);
        bool differs = now.exists != was.exists || now.device != was.device || now.inode != was.inode ||
                       now.size != was.size || now.modified != was.modified || now.changed != was.changed;
        // The same stamp in the same clock tick: only the bytes tell.
        if (!differs && now.hasDigest && was.hasDigest)
            differs = now.digest != was.digest;
        // Without an earlier digest to compare with, the file is hashed a second time. It counts
        // as changed if that fails or if its bytes moved between the two reads.
        if (!differs && now.hasDigest && !was.hasDigest)
        {
            std::uint64_t digest = 0;
            differs = !digestOf(file.path, digest) || digest != now.digest;
        }
        if (!differs)
        {
            // Keeps the digest taken while the time was recent, to compare with the next look.
            if (!was.hasDigest && now.hasDigest)
                file.stamp = now;
            continue;
        }
        // A file that is gone has no time of its own, so the moment of finding out is used.
        m_changeTime = now.exists ? static_cast<double>(now.modified) / 1e9 : systemClockSeconds();
        file.stamp = now;
        return file.path;
    }
    return std::string();
}

CLiveReload::CLiveReload(const std::string& path) : m_path(path), m_description(!endsWith(path, ".vlkd")) {}

CLiveReload::~CLiveReload()
{
    // The module stays loaded: what it allocated for the process (its engine's statics) goes with it.
}

// Does its work once: later calls return at the first test. A failed dlopen leaves m_module null,
// so the next change tries again.
bool CLiveReload::loadModule(std::string& error)
{
    if (m_build)
        return true;
    // Beside the player in a build tree; installed, in the player's folder under libexec.
    std::string file = folderOfProgram() + "/" + OSTRILO_BUILD_MODULE_FILE;
    const std::string installed =
        folderOfProgram() + "/" OSTRILO_INSTALLED_MODULE_FOLDER "/" + OSTRILO_BUILD_MODULE_FILE;
    // The installed place is taken only if the first file is missing and the installed one is
    // there; with neither, the error names the first.
    if (access(file.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0)
        file = installed;
    // RTLD_NOW makes unresolved symbols fail here, with a message, and not in the middle of a
    // build. RTLD_LOCAL keeps the module's symbols from serving other libraries.
    if (!m_module)
        m_module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module)
    {
        const char* reason = dlerror();
        error = "cannot build scene descriptions here: the build module " + file + " cannot be loaded (" +
                (reason ? reason : "unknown reason") + ")";
        return false;
    }
    m_build = dlsym(m_module, OSTRILO_BUILD_MODULE_ENTRY);
    if (!m_build)
    {
        error = "cannot build scene descriptions here: " + file + " is not the player's build module";
        return false;
    }
    return true;
}

// Renews the watch on failure as well, so that saving the file again leads to another try.
bool CLiveReload::produce(std::vector<irr::u8>& document, std::string& error,
                          std::vector<std::string>& warnings)
{
    document.clear();
    if (!m_description)
    {
        // A document file is what it holds; read again as a whole.
        m_watch.watch({m_path});
        // The stamp was taken before this read, so a write that comes during it shows as a change
        // at the next look.
        FILE* file = std::fopen(m_path.c_str(), "rb");
        if (!file)
        {
            error = m_path + ": cannot read: " + std::strerror(errno);
            return false;
        }
        unsigned char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            document.insert(document.end(), buffer, buffer + got);
        const bool read = !std::ferror(file);
        std::fclose(file);
        if (!read)
        {
            error = m_path + ": cannot read: " + std::strerror(errno);
            document.clear();
        }
        return read;
    }
    if (!loadModule(error))
    {
        m_watch.watch({m_path});
        return false;
    }
    vlkdtools::SBuildSettings settings;
    settings.programName = "ostrilo-player";
    // The callback holds a reference to the caller's list, so it is good only while this call
    // lasts.
    settings.warning = [&warnings](const std::string& line) { warnings.push_back(line); };
    vlkdtools::SBuildResult result;
    const bool built = reinterpret_cast<TOstriloBuildDocument>(m_build)(OSTRILO_BUILD_MODULE_VERSION,
                                                                        m_path.c_str(), &settings, &result);
    // The build names the files it used, and a change to one of them starts a new build. If it
    // names none, the description itself is watched.
    m_watch.watch(result.files.empty() ? std::vector<std::string>{m_path} : result.files);
    if (!built)
    {
        error = m_path + ": " + result.error;
        return false;
    }
    document = std::move(result.document);
    return true;
}

// `now` skips the waiting time. The time of the look is noted either way, so a forced look also
// puts off the next timed one.
bool CLiveReload::changed(bool now)
{
    const double clock = systemClockSeconds();
    if (!now && clock - m_lastPoll < POLL_MILLISECONDS / 1000.0)
        return false;
    m_lastPoll = clock;
    m_changedFile = m_watch.findChange();
    return !m_changedFile.empty();
}

} // namespace player
